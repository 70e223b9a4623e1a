#pragma once

#include <QAbstractTableModel>

#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// The grid's view of one workbook sheet: Qt rows and columns from 0 are the sheet's from 1.
// It shows a margin of empty rows and columns beyond the sheet's extent to type into and
// grows as the sheet grows. Edits go through CellFromText, so numbers are recognised with
// "." as decimal point whatever the user's locale. Bold cells show in a bold font.
// The sheet is not owned and must outlive the model; the model listens to its changes.
class TSheetTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TSheetTableModel(TWorkbookSheet& sheet, QObject* parent = nullptr);
  ~TSheetTableModel() override;

  TWorkbookSheet& Sheet() const { return sheet_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Letters of a sheet column counted from 1: 1 → "A", 27 → "AA".
  static QString ColumnName(int column);

 private:
  void CellChanged(int row, int column);
  // Extends the shown rows and columns to the sheet's extent plus the margin.
  void Grow();

  TWorkbookSheet& sheet_;
  int shownRows_ = 0;
  int shownColumns_ = 0;
};

}  // namespace sarvenna
