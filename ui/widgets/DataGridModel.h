#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/MathFunctions.h"
#include "statistics/DataVectors.h"

namespace sarvenna {

class TSheetRange;

// "A number has been typed incorrectly": the status text while a number cell holds text.
extern const char* const kNumberTypedIncorrectly;

// A value cell that does not hold what its column's format needs.
struct TBadCell {
  int Row = 0;     // grid row
  int Column = 0;  // grid column
  QString Message;  // names the row, the column and the text
};

// The table of a data edit grid, kept as one string list per grid column in the layout the
// models exchange: grid row 0 is an empty spacer, then the header rows shown ("Name",
// "Type", "Tran"), then the value rows from HeaderRows on; grid column 0 holds the row
// labels. The view sees grid rows from 1 and grid columns from 1 (row r + 1, column c + 1
// of the grid at view position (r, c)); column 0's labels are the vertical header.
//
// Typing follows the column's format: a number column reports text that is not a number
// through StatusChanged (kNumberTypedIncorrectly) and keeps it, so that it is shown and
// refused when the table is saved. The grid always ends with one empty row.
class TDataGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDataGridModel(QObject* parent = nullptr);

  // Chooses the header rows; the grid becomes two columns and HeaderRows + 1 rows, labelled,
  // with no formats, no level lists, FixedWidth and header editing off.
  void Initialise(bool nameRow, bool typeRow, bool transformRow);
  int HeaderRows() const { return headerRows_; }
  // The grid row of each header line; -1 when it is not shown.
  int NameRow() const { return nameRow_; }
  int TypeRow() const { return typeRow_; }
  int TransformRow() const { return transformRow_; }

  int GridRowCount() const { return rows_; }
  int GridColumnCount() const { return static_cast<int>(columns_.size()); }
  const std::string& Cell(int row, int column) const;

  // Replaces the whole grid by lists (one per grid column, column 0 the labels; shorter
  // lists are padded with empty cells) and renumbers the value rows. Formats and level
  // lists beyond the new width are dropped, missing ones become ftFloat and none.
  void SetColumns(std::vector<TStringArray> columns);
  // The grid columns from `first` on, each cut to the value rows down to the last row
  // that holds anything in any of these columns (so the grid's empty last row is left out).
  std::vector<TStringArray> ColumnsFrom(int first) const;
  // Grid size; new cells are empty. The value rows are renumbered.
  void Resize(int rows, int columns);
  // Labels the header rows and every value row with its number from 1.
  void NumberRows();

  // Format of each grid column (column 0 is the labels); columns without one are ftFloat.
  void SetFormats(const FormatArray& formats);
  FormatTypes Format(int column) const;
  // The level lists of factor columns, by grid column (null for other columns).
  void SetLevelLists(std::vector<TLevelList> lists);
  TLevelList LevelList(int column) const;

  // Pasting never widens the grid (a fixed table such as interview answers).
  bool FixedWidth = false;
  // The header rows may be typed into (a linear model's names, kinds and transforms).
  bool HeaderEditable = false;

  // The text typed into a cell, with the typing rules above. Returns false outside the
  // value and editable header cells.
  bool SetCellText(int row, int column, const QString& text);
  // Pastes text: lines from `row` (HeaderRows when row is a header row). With a tab in the
  // first line every line goes across columns 1, 2, ... (widening the grid unless
  // FixedWidth, when surplus pieces are dropped); otherwise every line goes whole into
  // `column`. The grid grows to hold every line and one empty row.
  void Paste(const QString& text, int row, int column);
  // A rectangle of cells (a workbook selection) pasted as tab-separated lines would be.
  void PasteRange(const TSheetRange& range, int row);
  // Inserts `count` empty value rows before grid row `row`, respectively deletes value
  // rows row..row + count - 1 (the last empty row stays); header rows are never touched.
  void InsertRows(int row, int count);
  void DeleteRows(int row, int count);
  // One more grid column: "X Covariate" in the Type row and "None" in the Tran row when
  // shown, format ftFloat.
  void AddVariable();

  // The first value cell of a number column that holds text other than a number.
  std::optional<TBadCell> FindBadCell() const;
  // True when the cell is a value cell of a number column holding something else.
  bool IsBadCell(int row, int column) const;

  // -- QAbstractTableModel -------------------------------------------------------------------
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The typing status: kNumberTypedIncorrectly, or empty when the last typed number was good.
  void StatusChanged(const QString& text);

 private:
  bool IsNumberColumn(int column) const;
  bool IsHeaderRow(int row) const { return row < headerRows_; }
  // Appends one empty row when the last row holds something.
  void KeepEmptyLastRow();
  // Widens the grid to `columns` columns with the AddVariable header texts.
  void Widen(int columns);
  // Writes lines (already split) from grid row `row`; see Paste.
  void PasteLines(const std::vector<TStringArray>& lines, bool across, int row, int column);

  std::vector<TStringArray> columns_;  // one list per grid column, rows_ entries each
  int rows_ = 0;
  int headerRows_ = 1;
  int nameRow_ = -1;
  int typeRow_ = -1;
  int transformRow_ = -1;
  FormatArray formats_;
  std::vector<TLevelList> levelLists_;
};

}  // namespace sarvenna
