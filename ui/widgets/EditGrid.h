#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QTableWidget>

namespace sarvenna {

// A string grid whose cell edit in progress can be finished from outside: an action that
// reads the grid first takes over what is being typed, as the user would expect.
class TEditGrid : public QTableWidget {
  Q_OBJECT

 public:
  explicit TEditGrid(QWidget* parent = nullptr);

  // Commits the open cell editor, if any, to its item and closes it.
  void FinishEditing();
  // True while a cell editor is open.
  bool IsEditing() const { return state() == EditingState; }
  // Makes (row, column) current and opens its editor.
  void EditCell(int row, int column);
  // Cell editors of column accept only text matching pattern (a regular expression);
  // column -1 sets it for every column without one of its own.
  void SetInputPattern(int column, const QString& pattern) { patterns_[column] = pattern; }

 private:
  QPointer<QWidget> editor_;  // the open cell editor; owned by the view
  QMap<int, QString> patterns_;
};

}  // namespace sarvenna
