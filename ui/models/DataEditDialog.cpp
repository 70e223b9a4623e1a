/*
 * Edits the data of one model of the document in a grid dialog: a linear model, a stock, a
 * community's effort table, a fishery interview, a kernel density or a density list. Each Edit
 * method calls Begin to reset the dialog, then writes the model's data as string columns, with
 * grid column 0 left empty and the header rows first. It then sets the column formats and puts the
 * cursor on the first data cell. Save finishes the cell edit in progress and checks cells while
 * the table is shown. HandBack then reads the columns back into the model kind Begin recorded.
 * Only when that succeeds are the data columns renumbered, the dialog accepted and the saved_
 * handler run.
 */
#include "ui/models/DataEditDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/MemorySheet.h"
#include "numerics/NumberFormat.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/LinearModel.h"
#include "statistics/P1GLM.h"
#include "stock/Community.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"
#include "ui/widgets/DataGrid.h"
#include "ui/widgets/DataGridModel.h"

namespace sarvenna {

namespace {

// Numbers every data column of the document from 1, as a save does, so that the models'
// table exchanges can tell their columns apart.
void NumberColumns(TOrvelCatchEffort& document) {
  // Ids start from 1.
  int counter = 1;
  document.ProbabilityModels().AssignColumnIds(counter);
}

// The grid's lists (from grid row 0) padded to the longest, with the empty row the grid
// keeps at its end.
std::vector<TStringArray> WithEmptyRow(std::vector<TStringArray> lists) {
  // Example: lists of 3, 5 and 0 strings all become 6 long, which is the longest plus the empty
  // last row. Shorter lists are padded with default (empty) entries.
  std::size_t rows = 0;
  for (const TStringArray& list : lists) rows = std::max(rows, list.size());
  for (TStringArray& list : lists) list.resize(rows + 1);
  return lists;
}

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfmDataEdit::TfmDataEdit(TOrvelCatchEffort& document, QWidget* parent)
    : QDialog(parent), document_(document) {
  setWindowTitle(QStringLiteral("Data Edit"));
  resize(720, 520);

  grid_ = new TfrmDataGrid(this);

  gpInterview_ = new QGroupBox(QStringLiteral("Fishery Information Interview"), this);
  cbMainGear_ = new QComboBox(gpInterview_);
  sgTotalEffort_ = new QTableWidget(2, 1, gpInterview_);
  sgTotalEffort_->setToolTip(QStringLiteral("Total effort by gear applied in the fishery"));
  sgTotalEffort_->horizontalHeader()->hide();
  sgTotalEffort_->verticalHeader()->hide();
  sgTotalEffort_->setMaximumHeight(60);
  cbEquilibrium_ = new QCheckBox(QStringLiteral("Assume Equilibrium"), gpInterview_);
  // The box stays hidden, yet EditInterview sets it from the interview and HandBackInterview takes
  // its state back.
  cbEquilibrium_->setVisible(false);
  auto* interviewLayout = new QHBoxLayout(gpInterview_);
  interviewLayout->addWidget(new QLabel(QStringLiteral("Main Gear"), gpInterview_));
  interviewLayout->addWidget(cbMainGear_);
  interviewLayout->addWidget(new QLabel(QStringLiteral("Total Effort"), gpInterview_));
  interviewLayout->addWidget(sgTotalEffort_, 1);
  interviewLayout->addWidget(cbEquilibrium_);
  // Only EditInterview shows this group; Begin hides it again for every other edit.
  gpInterview_->setVisible(false);

  auto* tools = new QToolBar(this);
  tools->addAction(grid_->PasteAction());
  tools->addAction(grid_->PasteWorkbookAction());
  tools->addAction(grid_->InsertRowAction());
  tools->addAction(grid_->DeleteRowAction());
  addVariable_ = grid_->AddVariableAction();
  tools->addAction(addVariable_);
  grid_->SetWorkbook(nullptr);

  auto* save = new QPushButton(QStringLiteral("Save"), this);
  save->setToolTip(QStringLiteral("Save and exit"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setToolTip(QStringLiteral("Close without saving"));
  // Save returns false and leaves the dialog open when a cell is bad or reading back fails; the
  // reason appears in the status bar.
  connect(save, &QPushButton::clicked, this, &TfmDataEdit::Save);
  connect(cancel, &QPushButton::clicked, this, &TfmDataEdit::CloseForm);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(cancel);

  status_ = new QStatusBar(this);
  statusLabel_ = new QLabel(status_);
  status_->addWidget(statusLabel_, 1);
  status_->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gpInterview_);
  layout->addWidget(tools);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  layout->addWidget(status_);

  // The grid model's status messages show in the dialog's status label.
  connect(&grid_->Model(), &TDataGridModel::StatusChanged, this, &TfmDataEdit::SetStatus);
}

QString TfmDataEdit::StatusText() const { return statusLabel_->text(); }

void TfmDataEdit::SetStatus(const QString& text) { statusLabel_->setText(text); }

void TfmDataEdit::Begin(TEdited kind, TModel* model, bool nameRow, bool typeRow,
                        bool transformRow) {
  // Every per-edit field is reset here, so one dialog can edit one model after another. The kind
  // and model decide what HandBack casts to. ownerDensity_ is set only by EditInterview, and
  // rowMaps_ is filled only by EditLinearModel. showTable_ starts true, so Save checks cells
  // unless EditInterview hides the table.
  edited_ = kind;
  editedModel_ = model;
  ownerDensity_ = nullptr;
  showTable_ = true;
  rowMaps_.clear();
  grid_->setVisible(true);
  gpInterview_->setVisible(false);
  SetStatus({});
  grid_->Model().Initialise(nameRow, typeRow, transformRow);
  // Adding variables stays off unless the Edit method turns it back on.
  addVariable_->setEnabled(false);
  // Columns are numbered both before the table is written and again after a successful Save.
  NumberColumns(document_);
}

void TfmDataEdit::EditLinearModel(TLinearModel& model) {
  Begin(TEdited::LinearModel, &model, true, true, true);
  TDataGridModel& grid = grid_->Model();
  std::vector<TStringArray> lists;
  // The row maps written here are the ones HandBack hands to ReadDataTable, so they must survive
  // until Save.
  model.WriteDataTable(lists, rowMaps_, grid.HeaderRows(), 1);
  grid.SetColumns(WithEmptyRow(std::move(lists)));
  grid.HeaderEditable = true;
  // Column 0 gets an integer format and an empty level list, so the model appends its own entries
  // starting at grid column 1.
  FormatArray formats(1, ftInteger);
  model.AppendFormats(formats, 1);
  grid.SetFormats(formats);
  std::vector<TLevelList> levels(1);
  model.AppendLevelLists(levels, 1);
  grid.SetLevelLists(std::move(levels));
  // New variables may be added for any linear model except a TP1GLM.
  addVariable_->setEnabled(dynamic_cast<TP1GLM*>(&model) == nullptr);
  grid_->SetCurrentCell(grid.HeaderRows(), 1);
}

void TfmDataEdit::EditStock(TMSStock& stock) {
  Begin(TEdited::Stock, &stock, true, true, true);
  TDataGridModel& grid = grid_->Model();
  std::vector<TStringArray> lists;
  stock.WriteStrings(lists, 1, grid.HeaderRows());
  // The model's columns are shifted right by one empty column 0, matching ColumnsFrom(1) in
  // HandBack.
  lists.insert(lists.begin(), TStringArray{});
  grid.SetColumns(WithEmptyRow(std::move(lists)));
  FormatArray formats(1, ftInteger);
  stock.AppendFormats(formats, 1);
  grid.SetFormats(formats);
  grid_->SetCurrentCell(grid.HeaderRows(), 1);
}

void TfmDataEdit::EditCommunity(TSpAbModel& community) {
  Begin(TEdited::Community, &community, true, true, true);
  TDataGridModel& grid = grid_->Model();
  std::vector<TStringArray> lists;
  community.WriteEffortStrings(lists, 1, grid.HeaderRows());
  // Same shift as for a stock: an empty column 0 so the effort columns start at grid column 1.
  lists.insert(lists.begin(), TStringArray{});
  grid.SetColumns(WithEmptyRow(std::move(lists)));
  FormatArray formats(1, ftInteger);
  community.AppendFormats(formats, 1);
  grid.SetFormats(formats);
  grid_->SetCurrentCell(grid.HeaderRows(), 1);
}

void TfmDataEdit::EditInterview(TStockAssessmentInterview& interview, TKernelPDF& density,
                                bool showTable) {
  Begin(TEdited::Interview, &interview, true, false, false);
  ownerDensity_ = &density;
  showTable_ = showTable;
  const TStringArray& gears = document_.GearNames();
  if (interview.GearNames() != &gears) {
    // Taking the gear list resets the CPUE columns; the answers typed so far are kept.
    const int columns = interview.NumberOfCPUEColumns();
    // Each fisher's CPUE and the total effort are copied out before SetGearNames and written back
    // afterwards. The CPUE goes back fisher by fisher through SetCurrent.
    std::vector<TVariateArray> cpue;
    for (int i = 0; i < interview.NumberOfFishers(); ++i) cpue.push_back(interview.Fisher(i).CPUE);
    const TVariateArray effort = interview.TotalEffort();
    interview.SetGearNames(&gears);
    interview.SetNumberOfCPUEColumns(columns);
    for (int i = 0; i < interview.NumberOfFishers(); ++i) {
      interview.SetCurrent(i);
      interview.CPUE() = cpue[i];
    }
    interview.TotalEffort() = effort;
  }
  cbMainGear_->clear();
  for (const std::string& gear : gears) cbMainGear_->addItem(ToQ(gear));
  // The main gear is an index into the document's gear list, and HandBackInterview takes the
  // combo's current index back.
  cbMainGear_->setCurrentIndex(interview.Gear());
  cbEquilibrium_->setChecked(interview.Equilibrium);
  const int columns = interview.NumberOfCPUEColumns();
  sgTotalEffort_->setColumnCount(columns);
  TStringArray efforts;
  interview.WriteTotalEffort(efforts);
  // Row 0 holds the gear names, read-only (enabled only), and row 1 the editable effort texts. A
  // column past the end of either list gets empty text.
  for (int c = 0; c < columns; ++c) {
    auto* name = new QTableWidgetItem(c < static_cast<int>(gears.size()) ? ToQ(gears[c]) : QString());
    name->setFlags(Qt::ItemIsEnabled);
    sgTotalEffort_->setItem(0, c, name);
    sgTotalEffort_->setItem(1, c, new QTableWidgetItem(c < static_cast<int>(efforts.size())
                                                           ? ToQ(efforts[c])
                                                           : QString()));
  }
  gpInterview_->setVisible(true);
  grid_->setVisible(showTable);
  // With the table hidden, showTable_ is false, so Save skips the cell checks and
  // HandBackInterview reads only the effort, gear and equilibrium.
  if (!showTable) return;

  // The answers: one row per fisher under the column headings.
  TDataGridModel& grid = grid_->Model();
  // Column 0 plus one per interview column; each column opens with an empty row and then its
  // heading.
  const int width = interview.NumberOfColumns() + 1;
  std::vector<TStringArray> lists(static_cast<std::size_t>(width));
  TStringArray headings;
  interview.Headings(headings);
  for (int c = 0; c < width; ++c) {
    lists[c].push_back("");
    lists[c].push_back(c < static_cast<int>(headings.size()) ? headings[c] : "");
  }
  // SetCurrent moves the interview's current fisher; First afterwards puts it back on the first
  // one.
  for (int i = 0; i < interview.NumberOfFishers(); ++i) {
    interview.SetCurrent(i);
    TStringArray record;
    interview.WriteRecord(record);
    lists[0].push_back("");
    for (int c = 1; c < width; ++c) {
      lists[c].push_back(c - 1 < static_cast<int>(record.size()) ? record[c - 1] : "");
    }
  }
  interview.First();
  grid.SetColumns(WithEmptyRow(std::move(lists)));
  grid.FixedWidth = true;
  FormatArray formats(1, ftInteger);
  interview.AppendFormats(formats, 1);
  grid.SetFormats(formats);
  grid_->SetCurrentCell(grid.HeaderRows(), 1);
}

void TfmDataEdit::EditDensity(TKernelPDF& density) {
  Begin(TEdited::Density, &density, true, false, false);
  // The table in the parameters' own units, whatever the density's working units.
  density.PrepareRows();
  const TVariateMatrix& rows = density.RowCache();
  std::vector<TStringArray> lists(static_cast<std::size_t>(density.Count() + 1));
  for (int c = 0; c <= density.Count(); ++c) {
    lists[c].push_back("");
    lists[c].push_back(c == 0 ? "" : density.ParameterName(c - 1));
  }
  // Rows stop at both UsedRows and the cache size; a missing value shows as empty text.
  for (int r = 0; r < density.UsedRows() && r < static_cast<int>(rows.size()); ++r) {
    lists[0].push_back("");
    for (int i = 0; i < density.Count(); ++i) {
      const double x = rows[r][i];
      lists[i + 1].push_back(IsMissing(x) ? "" : FloatToStr(x));
    }
  }
  TDataGridModel& grid = grid_->Model();
  grid.SetColumns(WithEmptyRow(std::move(lists)));
  grid.FixedWidth = true;
  // Every column is a float column, column 0 included.
  grid.SetFormats(FormatArray(static_cast<std::size_t>(density.Count() + 1), ftFloat));
  grid_->SetCurrentCell(grid.HeaderRows(), 1);
}

void TfmDataEdit::EditDensityList(TKernelPDFList& list) {
  Begin(TEdited::DensityList, &list, true, false, false);
  // Column 0 holds only its two empty header entries. A parameter without data is skipped, so grid
  // columns need not match parameter indexes.
  std::vector<TStringArray> lists(1, TStringArray{"", ""});
  for (int i = 0; i < list.Count(); ++i) {
    const TDataVector* column = list.ParameterData(i);
    if (!column) continue;
    TStringArray values{""};
    column->WriteColumn(values, 0, -1, -1);
    // The parameter's name replaces the second entry, the row the grid uses for names.
    values[1] = list.ParameterName(i);
    lists.push_back(std::move(values));
  }
  TDataGridModel& grid = grid_->Model();
  grid.SetColumns(WithEmptyRow(std::move(lists)));
  grid.SetFormats(FormatArray(grid.GridColumnCount(), ftFloat));
  addVariable_->setEnabled(true);
  grid_->SetCurrentCell(grid.HeaderRows(), 1);
}

void TfmDataEdit::ShowFailure(const QString& text) {
  SetStatus(text);
}

bool TfmDataEdit::Save() {
  // Finishing the edit first makes sure a value still being typed is part of what is checked and
  // read back.
  grid_->FinishEditing();
  if (edited_ == TEdited::None) return false;
  TDataGridModel& grid = grid_->Model();
  if (showTable_) {
    // The first bad cell is selected and its message shown; the model is left untouched.
    if (const std::optional<TBadCell> bad = grid.FindBadCell()) {
      grid_->SetCurrentCell(bad->Row, bad->Column);
      ShowFailure(bad->Message);
      return false;
    }
  }
  // Any exception while reading back keeps the dialog open, with the exception's text as status.
  try {
    HandBack();
  } catch (const std::exception& failure) {
    ShowFailure(QString::fromStdString(failure.what()));
    return false;
  }
  NumberColumns(document_);
  // The dialog is accepted before the saved_ handler runs.
  accept();
  if (saved_) saved_();
  return true;
}

void TfmDataEdit::CloseForm() { reject(); }

void TfmDataEdit::HandBack() {
  TDataGridModel& grid = grid_->Model();
  // The static_casts rely on Begin having recorded the kind that matches the model it was given;
  // ColumnsFrom(1) leaves out grid column 0.
  switch (edited_) {
    case TEdited::LinearModel:
      static_cast<TLinearModel*>(editedModel_)->ReadDataTable(grid.ColumnsFrom(1), rowMaps_);
      break;
    case TEdited::Stock:
      static_cast<TMSStock*>(editedModel_)->ReadStrings(grid.ColumnsFrom(1));
      break;
    case TEdited::Community:
      static_cast<TSpAbModel*>(editedModel_)->ReadEffortStrings(grid.ColumnsFrom(1));
      break;
    case TEdited::Interview:
      HandBackInterview();
      break;
    case TEdited::Density:
    case TEdited::DensityList:
      ReadDensityTable();
      break;
    case TEdited::None:
      break;
  }
}

void TfmDataEdit::HandBackInterview() {
  auto& interview = *static_cast<TStockAssessmentInterview*>(editedModel_);
  // Every total effort must be a number before anything changes.
  TStringArray efforts;
  // Empty cells pass. Example: "abc" in the first column throws 'Total effort, column 1: "abc" is
  // not a number' before the interview is touched.
  for (int c = 0; c < sgTotalEffort_->columnCount(); ++c) {
    const QTableWidgetItem* item = sgTotalEffort_->item(1, c);
    const std::string text = item ? item->text().trimmed().toStdString() : std::string();
    if (!text.empty() && !TryStrToFloat(text)) {
      throw EModel(QStringLiteral("Total effort, column %1: \"%2\" is not a number")
                       .arg(c + 1)
                       .arg(ToQ(text))
                       .toStdString());
    }
    efforts.push_back(text);
  }
  interview.Equilibrium = cbEquilibrium_->isChecked();
  interview.ReadTotalEffort(efforts, 0);
  interview.SetGear(cbMainGear_->currentIndex());
  if (showTable_) {
    const TDataGridModel& grid = grid_->Model();
    const std::vector<TStringArray> columns = grid.ColumnsFrom(1);
    // The fisher count is the first data column's length less the header rows, never below 0. Each
    // record takes row i from every column, in column order.
    const int fishers = columns.empty() ? 0
                                        : static_cast<int>(columns[0].size()) - grid.HeaderRows();
    interview.SetNumberOfFishers(std::max(fishers, 0));
    interview.First();
    for (int i = 0; i < fishers; ++i) {
      TStringArray record;
      for (const TStringArray& column : columns) record.push_back(column[grid.HeaderRows() + i]);
      interview.ReadRecord(record, 0);
      interview.Next();
    }
    interview.First();
  }
  // The owner density gets one used row per fisher. Its standardisation is dropped before Estimate
  // runs and its columns refreshed after it. Finally the document's combination of models is
  // rebuilt.
  ownerDensity_->SetUsedRows(interview.NumberOfFishers());
  ownerDensity_->DropStandardisation();
  interview.Estimate();
  ownerDensity_->RefreshColumns();
  document_.ProbabilityModels().RebuildCombination();
}

void TfmDataEdit::ReadDensityTable() {
  const TDataGridModel& grid = grid_->Model();
  const std::vector<TStringArray> columns = grid.ColumnsFrom(1);
  const int rows = columns.empty() ? 0 : static_cast<int>(columns[0].size()) - grid.HeaderRows();
  // An in-memory sheet with the names in row 1 and the values from row 2. Example: 3 data rows in
  // 2 columns give a 4 by 2 sheet and the range (1,1) to (4,2).
  TMemorySheet sheet(rows + 1, static_cast<int>(columns.size()));
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const int column = static_cast<int>(c) + 1;
    sheet.SetText(1, column, columns[c][grid.NameRow()]);
    for (int r = 0; r < rows; ++r) {
      // A cell that does not read as a number is left unset on the sheet.
      if (const auto x = TryStrToFloat(columns[c][grid.HeaderRows() + r])) {
        sheet.SetNumber(r + 2, column, *x);
      }
    }
  }
  const TMemoryRange range(sheet, 1, 1, rows + 1, static_cast<int>(columns.size()));
  if (edited_ == TEdited::DensityList) {
    // A density list only loads its parameter data; no row reset or combination rebuild follows.
    static_cast<TKernelPDFList*>(editedModel_)->LoadParameterData(range);
    return;
  }
  auto& density = *static_cast<TKernelPDF*>(editedModel_);
  density.AddDataFromSheet(range);
  // Rows cached in own units belong to the old table.
  density.ResetRows();
  // Missing-value factors are worked out again for the new data, and then the document's
  // combination is rebuilt from the changed density.
  density.MissingValueFactors();
  document_.ProbabilityModels().RebuildCombination();
}

}  // namespace sarvenna
