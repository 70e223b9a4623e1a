/*
 * Maps Qt's grid, counted from 0, onto the sheet's cells, counted from 1. Each data call reads the
 * cell's text, bold flag and number alignment straight from the sheet, and edits go back through
 * SetCell. The constructor sizes the grid and registers CellChanged as the sheet's change handler;
 * the destructor clears that handler, so the sheet never calls into a destroyed model. A reported
 * change first runs Grow, so the changed cell lies inside the announced rows and columns, and then
 * emits dataChanged for that one cell.
 */
#include "ui/workbook/SheetTableModel.h"

#include <QFont>

#include <algorithm>

#include "sheets/DelimitedText.h"

namespace sarvenna {

namespace {

constexpr int MinimumRows = 100;
constexpr int MinimumColumns = 26;
constexpr int MarginRows = 50;
constexpr int MarginColumns = 10;

}  // namespace

TSheetTableModel::TSheetTableModel(TWorkbookSheet& sheet, QObject* parent)
    : QAbstractTableModel(parent), sheet_(sheet) {
  // An empty sheet gives max(100, 0 + 50) = 100 rows, and a sheet of 120 rows shows 170.
  shownRows_ = std::max(MinimumRows, sheet_.RowCount() + MarginRows);
  shownColumns_ = std::max(MinimumColumns, sheet_.ColumnCount() + MarginColumns);
  sheet_.SetChangeHandler([this](int row, int column) { CellChanged(row, column); });
}

TSheetTableModel::~TSheetTableModel() {
  sheet_.SetChangeHandler({});
}

int TSheetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int TSheetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownColumns_;
}

QVariant TSheetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row() + 1;
  const int column = index.column() + 1;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(sheet_.Cell(row, column).AsText());
    case Qt::FontRole:
      if (sheet_.IsBold(row, column)) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(sheet_.Cell(row, column).IsNumber()
                                     ? Qt::AlignRight | Qt::AlignVCenter
                                     : Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

bool TSheetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  sheet_.SetCell(index.row() + 1, index.column() + 1, CellFromText(value.toString().toStdString()));
  return true;
}

QVariant TSheetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  return orientation == Qt::Horizontal ? ColumnName(section + 1) : QString::number(section + 1);
}

Qt::ItemFlags TSheetTableModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QString TSheetTableModel::ColumnName(int column) {
  QString name;
  // Base 26 with no zero digit: 28 gives (27 % 26) = 1 → "B", then 27 / 26 = 1 gives "A", so "AB".
  // A column of 0 or less gives an empty name.
  for (; column > 0; column = (column - 1) / 26)
    name.prepend(QChar(static_cast<char16_t>(u'A' + (column - 1) % 26)));
  return name;
}

void TSheetTableModel::CellChanged(int row, int column) {
  Grow();
  const QModelIndex cell = index(row - 1, column - 1);
  emit dataChanged(cell, cell);
}

void TSheetTableModel::Grow() {
  const int rows = sheet_.RowCount() + MarginRows;
  if (rows > shownRows_) {
    // shownRows_ never shrinks here: 60 sheet rows on a 100-row grid give 110, which inserts rows
    // 100 to 109.
    beginInsertRows({}, shownRows_, rows - 1);
    shownRows_ = rows;
    endInsertRows();
  }
  const int columns = sheet_.ColumnCount() + MarginColumns;
  if (columns > shownColumns_) {
    beginInsertColumns({}, shownColumns_, columns - 1);
    shownColumns_ = columns;
    endInsertColumns();
  }
}

}  // namespace sarvenna
