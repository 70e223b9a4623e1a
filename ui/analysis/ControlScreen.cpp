/*
 * Builds the controls dialog: a control-type combo box and three five-row grids for effort per
 * gear, catch quota per species and proportion of area closed. Refresh reads the document into the
 * combo and the grids, and sets filling_ meanwhile so the combo's change signal is ignored.
 * UpdateScenario parses every value cell of all three grids before it writes anything, so a
 * refused update leaves the document as it was. A new control type is set only after the grids
 * have been committed, and then everything is refilled from the document.
 */
#include "ui/analysis/ControlScreen.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "numerics/NumberFormat.h"
#include "ui/widgets/EditGrid.h"

namespace sarvenna {

namespace {

// Titles of value rows 1 to 4, in the order current, maximum, minimum, new. Each four-value array
// passed to FillGrid and read back by UpdateScenario uses the same order.
const char* const kRowTitles[] = {"Current", "Maximum", "Minimum", "New / Max"};
// Tooltips for the effort grid's value rows, indexed like kRowTitles.
const char* const kEffortHints[] = {"Current effort with this gear for whole fishery",
                                    "Maximum effort control tested",
                                    "Minimum effort control tested",
                                    "New effort set for projection if not current control "};

// Row 0 holds the column titles and rows 1 to 4 the four values. The headers are hidden because
// the titles live in the cells themselves.
TEditGrid* NewGrid(QWidget* parent) {
  auto* grid = new TEditGrid(parent);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->setRowCount(5);
  return grid;
}

QGroupBox* Group(const QString& title, QWidget* grid) {
  auto* group = new QGroupBox(title);
  group->setToolTip(QObject::tr("Record the range, current and new controls for the simulation"));
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(grid);
  return group;
}

}  // namespace

// Text is trimmed before parsing, and an absent item is parsed as an empty string. UpdateScenario
// refuses a cell whenever this returns none.
std::optional<double> CellNumber(const QTableWidget& grid, int row, int column) {
  const QTableWidgetItem* item = grid.item(row, column);
  const auto value = TryStrToFloat(item ? item->text().trimmed().toStdString() : std::string());
  // Infinities and NaN are refused even when the text parsed.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

TfmControl::TfmControl(TOrvelCatchEffort& document, QWidget* parent)
    : QDialog(parent), document_(document) {
  setWindowTitle(tr("Controls"));
  auto* layout = new QVBoxLayout(this);
  auto* typeLabel = new QLabel(tr("Control type"), this);
  cbControlType_ = new QComboBox(this);
  cbControlType_->setToolTip(tr("Set the type of control to be tested"));
  typeLabel->setBuddy(cbControlType_);
  layout->addWidget(typeLabel);
  layout->addWidget(cbControlType_);
  gdEffort_ = NewGrid(this);
  gdQuota_ = NewGrid(this);
  gdRefuge_ = NewGrid(this);
  layout->addWidget(Group(tr("Effort"), gdEffort_));
  layout->addWidget(Group(tr("Catch Quota"), gdQuota_));
  layout->addWidget(Group(tr("Closed Area"), gdRefuge_));
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* update = buttons->addButton(tr("Update"), QDialogButtonBox::ApplyRole);
  QPushButton* save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  // Update writes the grids and keeps the dialog open. Save writes them and closes only when every
  // cell parsed.
  connect(update, &QPushButton::clicked, this, [this] { UpdateScenario(); });
  connect(save, &QPushButton::clicked, this, &TfmControl::Save);
  connect(cancel, &QPushButton::clicked, this, &TfmControl::Cancel);
  layout->addWidget(buttons);
  // Refresh's clear and addItem calls also emit this signal, and filling_ guards against that.
  connect(cbControlType_, &QComboBox::currentIndexChanged, this, &TfmControl::ControlTypeChanged);
  resize(640, 560);
}

// Refreshing on every show makes the grids reflect any document change made since the dialog was
// last open.
void TfmControl::showEvent(QShowEvent* event) {
  Refresh();
  QDialog::showEvent(event);
}

// Column 0 holds the row titles and column c+1 holds entity c, with values[c][r] in kRowTitles
// order. values needs at least titles.size() entries. clear() removes the items but keeps the five
// rows. For example, two gears give three columns.
void TfmControl::FillGrid(TEditGrid& grid, const QString& first, const QStringList& titles,
                          const std::vector<std::array<double, 4>>& values, bool twoDecimals) {
  grid.clear();
  grid.setColumnCount(static_cast<int>(titles.size()) + 1);
  const auto fixed = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Title cells are enabled only, so they cannot be selected or edited. Only value cells take
    // typing.
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    return item;
  };
  grid.setItem(0, 0, fixed(first));
  for (int r = 0; r < 4; ++r) grid.setItem(r + 1, 0, fixed(tr(kRowTitles[r])));
  for (int c = 0; c < static_cast<int>(titles.size()); ++c) {
    grid.setItem(0, c + 1, fixed(titles[c]));
    for (int r = 0; r < 4; ++r) {
      const double value = values[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
      // Two decimals are used only for the closed-area proportion: 0.3 shows as "0.30".
      auto* item = new QTableWidgetItem(
          twoDecimals ? QString::number(value, 'f', 2)
                      : QString::fromStdString(FloatToStr(value)));
      // The address comparison picks out the effort grid, so only its cells get hints.
      if (&grid == gdEffort_) item->setToolTip(tr(kEffortHints[r]));
      grid.setItem(r + 1, c + 1, item);
    }
  }
  grid.resizeColumnsToContents();
}

void TfmControl::Refresh() {
  filling_ = true;
  cbControlType_->clear();
  // Only allowed types are listed. Each item's data is the type number because the combo index
  // drifts from the type once a type is skipped: with type 1 not allowed, type 2 sits at index 1.
  for (int type = 0; type < static_cast<int>(ControlTypeNames.size()); ++type)
    if (document_.ControlTypeAllowed(type))
      cbControlType_->addItem(QString::fromUtf8(ControlTypeNames[static_cast<std::size_t>(type)]), type);
  // findData gives -1 when the document's type is not listed, which leaves the combo with no
  // selection.
  cbControlType_->setCurrentIndex(cbControlType_->findData(document_.ControlType()));

  QStringList gears, species;
  std::vector<std::array<double, 4>> efforts, quotas;
  for (int g = 0; g < document_.NumberOfGears(); ++g) {
    gears << QString::fromStdString(document_.GearName(g));
    efforts.push_back({document_.EffortCurrent(g), document_.EffortMaximum(g),
                       document_.EffortMinimum(g), document_.EffortNew(g)});
  }
  for (int s = 0; s < document_.NumberOfSpecies(); ++s) {
    species << QString::fromStdString(document_.SpeciesName(s));
    quotas.push_back({document_.QuotaCurrent(s), document_.QuotaMaximum(s),
                      document_.QuotaMinimum(s), document_.QuotaNew(s)});
  }
  FillGrid(*gdEffort_, tr("Gear"), gears, efforts, false);
  FillGrid(*gdQuota_, tr("Species"), species, quotas, false);
  FillGrid(*gdRefuge_, tr("Closed Area"), {tr("Proportion Area Closed")},
           {{document_.RefugeCurrent(), document_.RefugeMaximum(), document_.RefugeMinimum(),
             document_.RefugeNew()}},
           true);
  filling_ = false;
}

// lastError_ stays set until an update succeeds, and LastError reports it.
void TfmControl::Fail(const QString& message) {
  lastError_ = message;
  // Not modal: the grids stay as typed, for the user to mend the named cell.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool TfmControl::UpdateScenario() {
  for (TEditGrid* grid : {gdEffort_, gdQuota_, gdRefuge_}) grid->FinishEditing();
  // Every cell is checked before anything is written, so a bad cell changes nothing.
  struct TGridValues {
    TEditGrid* Grid;
    std::vector<std::array<double, 4>> Values;
  };
  // The order effort, quota, refuge fixes the indices 0, 1 and 2 used in the write-back below.
  std::array<TGridValues, 3> grids{{{gdEffort_, {}}, {gdQuota_, {}}, {gdRefuge_, {}}}};
  for (TGridValues& entry : grids) {
    QTableWidget& grid = *entry.Grid;
    // Column 0 holds titles, so grid column c becomes Values entry c-1, which is gear or species
    // c-1.
    for (int c = 1; c < grid.columnCount(); ++c) {
      std::array<double, 4> column{};
      for (int r = 1; r <= 4; ++r) {
        const auto value = CellNumber(grid, r, c);
        if (!value) {
          // The message joins the row title, the column title and the cell text, for example
          // "Maximum of Trawl: 'abc' is not a number".
          Fail(tr("%1 of %2: '%3' is not a number")
                   .arg(grid.item(r, 0)->text(), grid.item(0, c)->text(),
                        grid.item(r, c) ? grid.item(r, c)->text() : QString()));
          return false;
        }
        column[static_cast<std::size_t>(r - 1)] = *value;
      }
      entry.Values.push_back(column);
    }
  }
  // The number of gears written equals the effort grid's column count minus one, as laid out by
  // the last Refresh.
  for (std::size_t g = 0; g < grids[0].Values.size(); ++g) {
    const auto& v = grids[0].Values[g];
    const int i = static_cast<int>(g);
    document_.SetEffortCurrent(i, v[0]);
    document_.SetEffortMaximum(i, v[1]);
    document_.SetEffortMinimum(i, v[2]);
    document_.SetEffortNew(i, v[3]);
  }
  for (std::size_t s = 0; s < grids[1].Values.size(); ++s) {
    const auto& v = grids[1].Values[s];
    const int i = static_cast<int>(s);
    document_.SetQuotaCurrent(i, v[0]);
    document_.SetQuotaMaximum(i, v[1]);
    document_.SetQuotaMinimum(i, v[2]);
    document_.SetQuotaNew(i, v[3]);
  }
  // The closed-area grid has a single value column, so only its first entry is used.
  if (!grids[2].Values.empty()) {
    const auto& v = grids[2].Values.front();
    document_.SetRefugeCurrent(v[0]);
    document_.SetRefugeMaximum(v[1]);
    document_.SetRefugeMinimum(v[2]);
    document_.SetRefugeNew(v[3]);
  }
  // After a successful update LastError is empty.
  lastError_.clear();
  return true;
}

void TfmControl::ControlTypeChanged(int item) {
  // An index below zero comes from a cleared combo or one with no selection.
  if (filling_ || item < 0) return;
  const int type = cbControlType_->itemData(item).toInt();
  // When the type is unchanged or a cell fails to parse, no type is set, and the Refresh below
  // puts the combo back on the document's type.
  if (type != document_.ControlType() && UpdateScenario()) {
    // An exception from SetControlType is shown in the warning box instead of leaving the slot.
    try {
      document_.SetControlType(type);
    } catch (const std::exception& error) {
      Fail(QString::fromStdString(error.what()));
    }
  }
  // This runs on every outcome, so the combo and the grids always match the document afterwards.
  Refresh();
}

void TfmControl::Save() {
  if (UpdateScenario()) accept();
}

void TfmControl::Cancel() {
  // Edits not yet taken by Update are dropped. Values that Update already wrote stay in the
  // document.
  Refresh();
  reject();
}

}  // namespace sarvenna
