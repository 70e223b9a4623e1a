/*
 * Holds the data edit grid's cells as one std::string list per grid column and shows them to Qt
 * views shifted by one row and one column, so grid row 0 and the label column 0 never appear as
 * cells. Every change path ends by relabelling column 0. The paths are typing through setData and
 * SetCellText, pasting through Paste or PasteRange into PasteLines, inserting or deleting rows,
 * and widening. Where value rows change, KeepEmptyLastRow then adds an empty row below a filled
 * last row. Bad numbers are worked out on demand from the stored text and the column's format, and
 * they drive cell colours, tooltips and StatusChanged.
 */
#include "ui/widgets/DataGridModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"

namespace sarvenna {

// Defined outside the unnamed namespace so the header's extern declaration links to it; it serves
// both as status text and as the bad-cell tooltip.
const char* const kNumberTypedIncorrectly = "A number has been typed incorrectly";

namespace {

// Cell returns a reference, so out-of-range reads need an object of static storage to refer to.
const std::string kEmpty;

// Only spaces and tabs count as filling; an empty string is blank as well, so IsBadCell and the
// empty-row checks treat "  " and "" alike.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

// Tab-separated pieces of one line; a carriage return at its end is dropped.
TStringArray SplitLine(const QString& line, bool atTabs) {
  // Dropping the carriage return lets text copied with CRLF line ends paste without a trailing \r
  // in the last piece of each line.
  QString text = line;
  if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  TStringArray pieces;
  // Without tabs the whole line becomes exactly one piece, which PasteLines relies on when it
  // reads front().
  if (!atTabs) {
    pieces.push_back(text.toStdString());
    return pieces;
  }
  for (const QString& piece : text.split(QLatin1Char('\t'))) pieces.push_back(piece.toStdString());
  return pieces;
}

}  // namespace

TDataGridModel::TDataGridModel(QObject* parent) : QAbstractTableModel(parent) {
  Initialise(true, true, true);
}

// Header rows are numbered in order after the spacer row 0. With all three on, Name is row 1, Type
// 2, Tran 3 and HeaderRows is 4; with only the Type row, it is row 1 and HeaderRows is 2. One
// value row follows, which is the grid's empty last row.
void TDataGridModel::Initialise(bool nameRow, bool typeRow, bool transformRow) {
  beginResetModel();
  headerRows_ = 1;
  nameRow_ = nameRow ? headerRows_++ : -1;
  typeRow_ = typeRow ? headerRows_++ : -1;
  transformRow_ = transformRow ? headerRows_++ : -1;
  rows_ = headerRows_ + 1;
  columns_.assign(2, TStringArray(static_cast<std::size_t>(rows_)));
  formats_.assign(2, ftFloat);
  // Column 0 holds the numbered row labels; SetFormats forces the same ftInteger on it.
  formats_[0] = ftInteger;
  levelLists_.clear();
  FixedWidth = false;
  HeaderEditable = false;
  NumberRows();
  endResetModel();
}

const std::string& TDataGridModel::Cell(int row, int column) const {
  // Any row or column outside the grid, negative ones included, reads as the shared empty string.
  if (column < 0 || column >= GridColumnCount() || row < 0 || row >= rows_) return kEmpty;
  return columns_[column][row];
}

void TDataGridModel::SetColumns(std::vector<TStringArray> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  // An empty vector still leaves one (label) column, so GridColumnCount never drops to 0.
  if (columns_.empty()) columns_.emplace_back();
  // The height is the longest list but never fewer than the header rows; shorter lists are then
  // padded with empty cells.
  rows_ = headerRows_;
  for (const TStringArray& list : columns_) rows_ = std::max(rows_, static_cast<int>(list.size()));
  for (TStringArray& list : columns_) list.resize(static_cast<std::size_t>(rows_));
  formats_.resize(columns_.size(), ftFloat);
  if (levelLists_.size() > columns_.size()) levelLists_.resize(columns_.size());
  NumberRows();
  endResetModel();
}

std::vector<TStringArray> TDataGridModel::ColumnsFrom(int first) const {
  // last starts just above the value rows, and each scanned column can only push it lower, so it
  // ends at the deepest non-blank value row of any column from max(first, 1). Example: HeaderRows
  // 4, column 1 last filled at row 5 and column 2 at row 6 give last 6 and lists of 7 entries
  // each, spacer and header rows included. The label column is never scanned, so its row numbers
  // cannot lengthen the cut.
  int last = headerRows_ - 1;
  for (int c = std::max(first, 1); c < GridColumnCount(); ++c) {
    for (int r = rows_ - 1; r > last; --r) {
      if (!IsBlank(columns_[c][r])) {
        last = r;
        break;
      }
    }
  }
  std::vector<TStringArray> lists;
  // When first is 0 the label column is returned too, cut at the same row.
  for (int c = std::max(first, 0); c < GridColumnCount(); ++c) {
    lists.emplace_back(columns_[c].begin(), columns_[c].begin() + last + 1);
  }
  return lists;
}

void TDataGridModel::Resize(int rows, int columns) {
  beginResetModel();
  // Height and width have floors: the header rows and the label column always remain.
  rows_ = std::max(rows, headerRows_);
  columns_.resize(static_cast<std::size_t>(std::max(columns, 1)));
  for (TStringArray& list : columns_) list.resize(static_cast<std::size_t>(rows_));
  formats_.resize(columns_.size(), ftFloat);
  if (levelLists_.size() > columns_.size()) levelLists_.resize(columns_.size());
  NumberRows();
  endResetModel();
}

void TDataGridModel::NumberRows() {
  if (columns_.empty()) return;
  if (nameRow_ >= 0) columns_[0][nameRow_] = "Name";
  if (typeRow_ >= 0) columns_[0][typeRow_] = "Type";
  if (transformRow_ >= 0) columns_[0][transformRow_] = "Tran";
  // Value rows are labelled from 1: the row at HeaderRows gets "1".
  for (int r = headerRows_; r < rows_; ++r) columns_[0][r] = IntToStr(r - headerRows_ + 1);
  if (rows_ > headerRows_) {
    // View sections are grid row - 1, so this range covers the sections of grid rows HeaderRows to
    // rows_ - 1, the value rows just relabelled.
    emit headerDataChanged(Qt::Vertical, headerRows_ - 1, rows_ - 2);
  }
}

void TDataGridModel::SetFormats(const FormatArray& formats) {
  // The list is fitted to the current width (extra formats dropped, missing ones ftFloat). The
  // whole view is reported changed because alignment and bad-cell colouring depend on the format.
  formats_ = formats;
  formats_.resize(columns_.size(), ftFloat);
  if (!formats_.empty()) formats_[0] = ftInteger;
  if (rowCount() > 0 && columnCount() > 0) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
}

FormatTypes TDataGridModel::Format(int column) const {
  // Columns past the format list read as ftFloat.
  if (column < 0 || column >= static_cast<int>(formats_.size())) return ftFloat;
  return formats_[column];
}

void TDataGridModel::SetLevelLists(std::vector<TLevelList> lists) {
  levelLists_ = std::move(lists);
}

TLevelList TDataGridModel::LevelList(int column) const {
  // Columns without a list read as null, every column when the vector is empty.
  if (column < 0 || column >= static_cast<int>(levelLists_.size())) return nullptr;
  return levelLists_[column];
}

bool TDataGridModel::IsNumberColumn(int column) const {
  const FormatTypes format = Format(column);
  return format == ftFloat || format == ftInteger;
}

bool TDataGridModel::IsBadCell(int row, int column) const {
  // Header rows, the label column, non-number columns and blank cells are never bad; integer
  // columns are checked with the integer parser, float columns with the float parser.
  if (row < headerRows_ || column < 1 || !IsNumberColumn(column)) return false;
  const std::string& text = Cell(row, column);
  if (IsBlank(text)) return false;
  if (Format(column) == ftInteger) return !TryStrToInt(text).has_value();
  return !TryStrToFloat(text).has_value();
}

// Scans row by row, left to right, so the first bad cell in reading order is returned. The message
// gives the value-row number, not the grid row: with HeaderRows 4, grid row 6 and column 2 named
// Depth holding "abc" give Row 3, column 2 (Depth): "abc" is not a number. The name is added only
// when a Name row is shown and filled.
std::optional<TBadCell> TDataGridModel::FindBadCell() const {
  for (int r = headerRows_; r < rows_; ++r) {
    for (int c = 1; c < GridColumnCount(); ++c) {
      if (!IsBadCell(r, c)) continue;
      QString column = QString::number(c);
      if (nameRow_ >= 0 && !IsBlank(Cell(nameRow_, c))) {
        column += QStringLiteral(" (%1)").arg(QString::fromStdString(Cell(nameRow_, c)));
      }
      TBadCell bad;
      bad.Row = r;
      bad.Column = c;
      bad.Message = QStringLiteral("Row %1, column %2: \"%3\" is not a number")
                        .arg(r - headerRows_ + 1)
                        .arg(column, QString::fromStdString(Cell(r, c)));
      return bad;
    }
  }
  return std::nullopt;
}

bool TDataGridModel::SetCellText(int row, int column, const QString& text) {
  // Row 0 (the spacer) and column 0 (the labels) are never writable.
  if (row < 1 || row >= rows_ || column < 1 || column >= GridColumnCount()) return false;
  if (IsHeaderRow(row) && !HeaderEditable) return false;
  const std::string typed = text.toStdString();
  // Text that is not a number is stored as typed; it is flagged, never rejected here.
  columns_[column][row] = typed;
  // The view position is the grid position less one in each direction.
  const QModelIndex changed = index(row - 1, column - 1);
  emit dataChanged(changed, changed);
  // Header edits neither set the typing status nor grow the grid.
  if (IsHeaderRow(row)) return true;
  if (IsNumberColumn(column)) {
    // Every edit of a number cell overwrites the status, so a good entry clears an earlier
    // warning.
    emit StatusChanged(IsBadCell(row, column) ? QString::fromLatin1(kNumberTypedIncorrectly)
                                              : QString());
  }
  KeepEmptyLastRow();
  return true;
}

void TDataGridModel::KeepEmptyLastRow() {
  // Only columns from 1 on are checked, since the label column always holds a number. Example:
  // with HeaderRows 4 and rows_ 6, typing into grid row 5 makes rows_ 7 and labels the new row 6
  // as "3".
  const int last = rows_ - 1;
  // With no value rows at all, nothing is added.
  if (last < headerRows_) return;
  bool filled = false;
  for (int c = 1; c < GridColumnCount() && !filled; ++c) filled = !IsBlank(columns_[c][last]);
  if (!filled) return;
  // The new grid row, index rows_ before the increment, is view row rows_ - 1.
  beginInsertRows({}, rows_ - 1, rows_ - 1);
  ++rows_;
  for (TStringArray& list : columns_) list.emplace_back();
  columns_[0][last + 1] = IntToStr(last + 1 - headerRows_ + 1);
  endInsertRows();
}

void TDataGridModel::Widen(int columns) {
  const int first = GridColumnCount();
  // Asking for no more columns than exist does nothing; new columns take view columns first - 1 to
  // columns - 2, with rows_ empty cells each and format ftFloat.
  if (columns <= first) return;
  beginInsertColumns({}, first - 1, columns - 2);
  columns_.resize(static_cast<std::size_t>(columns), TStringArray(static_cast<std::size_t>(rows_)));
  formats_.resize(columns_.size(), ftFloat);
  // An empty level-list vector stays empty, since LevelList reads missing entries as null anyway;
  // otherwise the new columns get null lists.
  if (!levelLists_.empty()) levelLists_.resize(columns_.size());
  for (int c = first; c < columns; ++c) {
    // Type and Tran cells are filled only where those header rows are shown.
    if (typeRow_ >= 0) columns_[c][typeRow_] = VariableKindName(varCovariate);
    if (transformRow_ >= 0) columns_[c][transformRow_] = TransformNames[trNone];
  }
  endInsertColumns();
}

void TDataGridModel::AddVariable() { Widen(GridColumnCount() + 1); }

void TDataGridModel::Paste(const QString& text, int row, int column) {
  QStringList lines = text.split(QLatin1Char('\n'));
  // A block copied from a table ends with a line break, which starts no line of its own.
  if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return;
  // Whether to paste across or as whole lines is decided from the first line alone; every line is
  // then split the same way.
  const bool across = lines.first().contains(QLatin1Char('\t'));
  std::vector<TStringArray> split;
  split.reserve(static_cast<std::size_t>(lines.size()));
  for (const QString& line : lines) split.push_back(SplitLine(line, across));
  PasteLines(split, across, row, column);
}

void TDataGridModel::PasteRange(const TSheetRange& range, int row) {
  // Range cells are addressed from 1; each range row becomes one line of pieces, always pasted
  // across from grid column 1.
  std::vector<TStringArray> lines(static_cast<std::size_t>(range.RowCount()));
  for (int r = 1; r <= range.RowCount(); ++r) {
    for (int c = 1; c <= range.ColumnCount(); ++c) lines[r - 1].push_back(range.Cell(r, c).AsText());
  }
  // An empty range pastes nothing and leaves the status as it was.
  if (!lines.empty()) PasteLines(lines, true, row, 1);
}

void TDataGridModel::PasteLines(const std::vector<TStringArray>& lines, bool across, int row,
                                int column) {
  // A paste aimed at the spacer or a header row lands on the first value row.
  if (row < headerRows_) row = headerRows_;
  column = std::max(column, 1);
  std::size_t widest = 0;
  for (const TStringArray& line : lines) widest = std::max(widest, line.size());
  // Widening comes before beginResetModel because Widen announces its own column insertion, which
  // must not be nested inside a reset. A whole-line paste widens to the target column even with
  // FixedWidth.
  if (across && !FixedWidth) Widen(static_cast<int>(widest) + 1);
  if (!across) Widen(column + 1);
  beginResetModel();
  // Room for every pasted line plus one empty row below it: pasting 3 lines at grid row 4 needs 8
  // rows, with rows 4 to 6 filled and row 7 empty. The grid never shrinks here.
  const int needed = row + static_cast<int>(lines.size()) + 1;
  if (rows_ < needed) {
    rows_ = needed;
    for (TStringArray& list : columns_) list.resize(static_cast<std::size_t>(rows_));
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const int r = row + static_cast<int>(k);
    // A whole-line paste writes into the chosen column; an across paste ignores column and starts
    // at grid column 1.
    if (!across) {
      columns_[column][r] = lines[k].front();
      continue;
    }
    for (std::size_t p = 0; p < lines[k].size(); ++p) {
      const int c = static_cast<int>(p) + 1;
      // Pieces past the last column are dropped; without FixedWidth the grid was already widened
      // to the widest line, so this only trims under FixedWidth.
      if (c >= GridColumnCount()) break;
      columns_[c][r] = lines[k][p];
    }
  }
  NumberRows();
  endResetModel();
  // Called after endResetModel because it announces a row insertion of its own.
  KeepEmptyLastRow();
  // The status reflects the whole grid after the paste, not only the pasted cells.
  const std::optional<TBadCell> bad = FindBadCell();
  emit StatusChanged(bad ? QString::fromLatin1(kNumberTypedIncorrectly) : QString());
}

void TDataGridModel::InsertRows(int row, int count) {
  if (count <= 0) return;
  // The position is clamped to the value rows; rows_ itself is allowed and appends after the last
  // row.
  row = std::clamp(row, headerRows_, rows_);
  beginInsertRows({}, row - 1, row - 1 + count - 1);
  for (TStringArray& list : columns_) {
    list.insert(list.begin() + row, static_cast<std::size_t>(count), std::string());
  }
  rows_ += count;
  endInsertRows();
  // Labels are rewritten after the insertion, so the rows below the new ones are renumbered.
  NumberRows();
}

void TDataGridModel::DeleteRows(int row, int count) {
  // Only a value row may start the deletion, and count is cut to the rows that exist.
  if (row < headerRows_ || row >= rows_) return;
  count = std::min(count, rows_ - row);
  if (count <= 0) return;
  beginRemoveRows({}, row - 1, row - 1 + count - 1);
  for (TStringArray& list : columns_) {
    list.erase(list.begin() + row, list.begin() + row + count);
  }
  rows_ -= count;
  endRemoveRows();
  NumberRows();
  // Deleting every value row puts one empty row back, so the grid keeps the shape Initialise gives
  // it.
  if (rows_ == headerRows_) {
    beginInsertRows({}, rows_ - 1, rows_ - 1);
    ++rows_;
    for (TStringArray& list : columns_) list.emplace_back();
    endInsertRows();
    NumberRows();
  }
  // If the deleted rows included the empty last row and the new last row holds data, a fresh empty
  // row is appended.
  KeepEmptyLastRow();
}

// -- QAbstractTableModel ---------------------------------------------------------------------

int TDataGridModel::rowCount(const QModelIndex& parent) const {
  // Grid row 0 is not shown, so the view sees one row fewer.
  return parent.isValid() ? 0 : std::max(rows_ - 1, 0);
}

int TDataGridModel::columnCount(const QModelIndex& parent) const {
  // The label column is not a cell; headerData shows its text instead.
  return parent.isValid() ? 0 : std::max(GridColumnCount() - 1, 0);
}

QVariant TDataGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // View positions map back to grid positions by adding one.
  const int row = index.row() + 1;
  const int column = index.column() + 1;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(Cell(row, column));
    case Qt::TextAlignmentRole:
      // Numbers line up on their last digit; names and factor levels read from the left.
      if (!IsHeaderRow(row) && (Format(column) == ftString || Format(column) == ftFactors)) {
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
      }
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::FontRole:
      if (IsHeaderRow(row)) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::BackgroundRole:
      // The bad-cell colour is tested first; header rows cannot be bad, so the two colours never
      // meet.
      if (IsBadCell(row, column)) return QBrush(QColor(255, 205, 205));
      if (IsHeaderRow(row)) return QBrush(QColor(230, 230, 230));
      return {};
    case Qt::ForegroundRole:
      if (IsBadCell(row, column)) return QBrush(QColor(160, 0, 0));
      return {};
    case Qt::ToolTipRole:
      if (IsBadCell(row, column)) return QString::fromLatin1(kNumberTypedIncorrectly);
      return {};
    default:
      return {};
  }
}

bool TDataGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // Only edit-role changes are taken, and they follow the same path as typed text.
  return SetCellText(index.row() + 1, index.column() + 1, value.toString());
}

QVariant TDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::DisplayRole) {
    // Vertical sections show the label column, so header rows read Name, Type and Tran and value
    // rows their numbers. Horizontal sections show the grid column number, which starts at 1.
    if (orientation == Qt::Vertical) return QString::fromStdString(Cell(section + 1, 0));
    return QString::number(section + 1);
  }
  if (role == Qt::FontRole && orientation == Qt::Vertical && IsHeaderRow(section + 1)) {
    QFont font;
    font.setBold(true);
    return font;
  }
  return {};
}

Qt::ItemFlags TDataGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Header cells are editable only while HeaderEditable is set; changing the flag does not itself
  // refresh a view.
  if (!IsHeaderRow(index.row() + 1) || HeaderEditable) flags |= Qt::ItemIsEditable;
  return flags;
}

}  // namespace sarvenna
