/*
 * Gives a QTableWidget a delegate that records each cell editor it opens and puts the column's
 * input pattern on it as a validator, so FinishEditing can commit and close whatever is being
 * typed.
 */
#include "ui/widgets/EditGrid.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

namespace sarvenna {

namespace {

// Reports every editor it creates, so that the grid can commit it on demand.
class TTrackingDelegate : public QStyledItemDelegate {
 public:
  // The references point at the grid's own editor pointer and pattern map, so later
  // SetInputPattern calls apply to editors opened afterwards.
  TTrackingDelegate(QPointer<QWidget>& editor, const QMap<int, QString>& patterns, QObject* parent)
      : QStyledItemDelegate(parent), editor_(editor), patterns_(patterns) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor_ = editor;
    // A column's own pattern wins; otherwise the -1 entry applies, and with neither no validator
    // is set. Only line-edit editors get one.
    const QString pattern = patterns_.value(index.column(), patterns_.value(-1));
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line && !pattern.isEmpty()) {
      line->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), line));
    }
    return editor;
  }

 private:
  QPointer<QWidget>& editor_;
  const QMap<int, QString>& patterns_;
};

}  // namespace

TEditGrid::TEditGrid(QWidget* parent) : QTableWidget(parent) {
  setItemDelegate(new TTrackingDelegate(editor_, patterns_, this));
}

void TEditGrid::FinishEditing() {
  if (!editor_ || !IsEditing()) return;
  QWidget* editor = editor_;
  // The record is cleared before the commit and close, so a repeated call does nothing.
  editor_ = nullptr;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TEditGrid::EditCell(int row, int column) {
  QTableWidgetItem* cell = item(row, column);
  if (!cell) return;
  setCurrentItem(cell);
  editItem(cell);
}

}  // namespace sarvenna
