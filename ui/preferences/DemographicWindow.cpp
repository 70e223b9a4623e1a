/*
 * Draws one control level of the current scenario's results as a 10 × 10 grid of person icons with
 * a caption, with a slider that steps through the levels. Activate fills the per-level preference
 * and indifference counts from the scenario, unpacking it first if needed, and resets the slider.
 * Each slider move calls ShowLevel, which picks that level's counts and caption text and pushes
 * them into TPeopleGrid, which repaints. The grid holds only the two counts and the caption and
 * never reads the document.
 */
#include "ui/preferences/DemographicWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
#include "probability/ChartSeries.h"
#include "ui/main/MainWindow.h"

namespace sarvenna {

namespace {

// Cells per side; IconAt numbers the 100 cells down each column, so a prefer count of 100 or more
// fills the whole grid with icon 0.
constexpr int kGridSide = 10;
constexpr const char* kCaption = "How many people would prefer the level of control: ";

// Icons 0 and 1 take the two colour constants, unpacked with red in the low byte and blue in bits
// 16 to 23; icon 2 is light grey, and any other value gets the inside colour.
QColor IconColour(int icon) {
  const int colour = icon == 0 ? kOutsideColour : kInsideColour;
  if (icon == 2) return QColor(225, 225, 225);
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace

TPeopleGrid::TPeopleGrid(QWidget* parent) : QWidget(parent) {
  setMinimumSize(300, 380);
}

int TPeopleGrid::IconAt(int column, int row) const {
  // Cells are numbered down the columns: with prefer 23 and indifferent 10, columns 0 and 1 plus
  // rows 0 to 2 of column 2 are icon 0, cells 23 to 32 are icon 1, and the rest are icon 2.
  const int index = row + kGridSide * column;
  if (index < prefer_) return 0;
  // The indifferent follow the fishers who prefer the level.
  if (index < prefer_ + indifferent_) return 1;
  return 2;
}

void TPeopleGrid::SetCounts(int prefer, int indifferent) {
  prefer_ = prefer;
  indifferent_ = indifferent;
  update();
}

void TPeopleGrid::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TPeopleGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), Qt::white);
  // Square cells sized to fit, leaving 80 pixels under the grid for the caption and never smaller
  // than 8 pixels: at the minimum 300 × 380 size, min(300, 300) / 10 gives 30.
  const int cell = std::max(8, std::min(width(), height() - 80) / kGridSide);
  for (int column = 0; column < kGridSide; ++column) {
    for (int row = 0; row < kGridSide; ++row) {
      const QRectF box(column * cell, row * cell, cell, cell);
      const QColor colour = IconColour(IconAt(column, row));
      painter.setPen(colour.darker(130));
      painter.setBrush(colour);
      // A head and shoulders.
      const double head = cell * 0.26;
      painter.drawEllipse(QPointF(box.center().x(), box.top() + cell * 0.3), head / 2 + 1,
                          head / 2 + 1);
      QPainterPath body;
      body.addRoundedRect(
          QRectF(box.left() + cell * 0.22, box.top() + cell * 0.48, cell * 0.56, cell * 0.42),
          cell * 0.18, cell * 0.18);
      painter.drawPath(body);
    }
  }
  painter.setPen(Qt::black);
  // The caption box starts just below the last row of icons and wraps across the widget's width.
  painter.drawText(QRect(5, kGridSide * cell + 5, width() - 10, height() - kGridSide * cell - 5),
                   Qt::TextWordWrap, caption_);
}

TfmDemographic::TfmDemographic(TfmMain& main, QWidget* parent)
    : QWidget(parent, Qt::Window), main_(main) {
  setWindowTitle(tr("Demographic"));
  grid_ = new TPeopleGrid;
  edValue_ = new QDoubleSpinBox;
  edValue_->setDecimals(0);
  edValue_->setToolTip(tr("Current control to be applied"));
  edValue_->setVisible(false);
  trackBar_ = new QSlider(Qt::Horizontal);
  trackBar_->setTickPosition(QSlider::TicksBelow);
  copy_ = new QAction(tr("&Copy"), this);
  copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copy_->setToolTip(tr("Copies the graphic and puts it on the Clipboard"));
  addAction(copy_);
  connect(copy_, &QAction::triggered, this, &TfmDemographic::CopyPicture);
  auto* copyButton = new QPushButton(tr("Copy"));
  copyButton->setToolTip(copy_->toolTip());
  connect(copyButton, &QPushButton::clicked, copy_, &QAction::trigger);
  connect(trackBar_, &QSlider::valueChanged, this, &TfmDemographic::ShowLevel);
  auto* controls = new QHBoxLayout;
  controls->addWidget(trackBar_, 1);
  controls->addWidget(edValue_);
  controls->addWidget(copyButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(controls);
  resize(440, 600);
}

void TfmDemographic::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Activate();
}

void TfmDemographic::Activate() {
  // Cleared first, so a missing scenario or one without results leaves both counts empty, which
  // ShowLevel reports as no results.
  prefer_.clear();
  indifferent_.clear();
  TScenario* scenario = main_.Document().CurrentScenarioRecord();
  // A packed scenario is unpacked before its results are read.
  if (scenario && scenario->Packed()) scenario->Unpack();
  if (scenario && scenario->HasResults()) scenario->PreferenceCounts(prefer_, indifferent_);
  const int increments = scenario ? scenario->Increments() : 0;
  const auto& levels = main_.Document().ControlLevels();
  if (!levels.empty()) {
    edValue_->setRange(levels.front(), levels.back());
    // The box's step comes from the gap between the first two levels only.
    if (levels.size() > 1) edValue_->setSingleStep(levels[1] - levels[0]);
  }
  // Signals are blocked so that resizing and resetting the slider do not call ShowLevel midway;
  // the single explicit call below then shows level 0. With no scenario the range is 0 to 0.
  trackBar_->blockSignals(true);
  trackBar_->setRange(0, increments);
  trackBar_->setValue(0);
  trackBar_->blockSignals(false);
  ShowLevel(0);
}

void TfmDemographic::ShowLevel(int p) {
  const auto& levels = main_.Document().ControlLevels();
  const std::size_t at = static_cast<std::size_t>(p);
  // Any index past the end of the levels or counts reads as 0, so a slider range longer than the
  // data shows zeros rather than failing.
  const double value = at < levels.size() ? levels[at] : 0.0;
  edValue_->setValue(value);
  const int prefer = at < prefer_.size() ? prefer_[at] : 0;
  const int indifferent = at < indifferent_.size() ? indifferent_[at] : 0;
  caption_ = tr(kCaption) + QString::fromStdString(FormatGeneral(value, 5));
  if (prefer_.empty()) {
    caption_ += tr("\nNo analysis results: run the analysis first.");
  } else {
    caption_ += tr("\n%1 prefer it, %2 are indifferent.").arg(prefer).arg(indifferent);
  }
  grid_->SetCounts(prefer, indifferent);
  grid_->SetCaption(caption_);
}

void TfmDemographic::CopyPicture() {
  // Copies only the icon grid and its caption, not the slider or the buttons.
  QApplication::clipboard()->setImage(grid_->grab().toImage());
}

}  // namespace sarvenna
