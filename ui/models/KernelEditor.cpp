/*
 * Shows a probability model's smoothing matrix in an editable square grid, with the parameter
 * names on both headers, and writes it back with the two switches when Save is pressed. ShowKernel
 * must come first: it remembers the model and unstandardises it so the grid shows its own units.
 * The filling_ flag stops CellChanged from mirroring while the grid is being filled or while a
 * mirror cell is being set. Save runs Accept, which calls StoreKernel. If that fails, the failure
 * text goes into the red message label and the dialog stays open. StoreKernel parses every cell
 * before touching the model, and it puts back the previous matrix and switches if rebuilding the
 * smoothing fails.
 */
#include "ui/models/KernelEditor.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "numerics/Exceptions.h"
#include "numerics/NumberFormat.h"
#include "numerics/SqMatrix.h"
#include "probability/KernelPDF.h"

namespace sarvenna {

const char* const kInvalidCovarianceMatrix = "Error: Invalid covariance matrix";

namespace {

// Matrix cells take only what can make a number.
class TNumberDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The validator lets through only digits, signs, a point and E, in any order, so a typed "1e-3"
  // is accepted. Text such as "+-" also passes, so the parse in StoreKernel still decides what
  // counts as a number.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      // The validator is parented to the line edit, so it is deleted along with the editor.
      edit->setValidator(new QRegularExpressionValidator(
          QRegularExpression(QStringLiteral("[-+.0-9Ee]*")), edit));
    }
    return editor;
  }
};

}  // namespace

TfmEditKernel::TfmEditKernel(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Edit Kernel"));
  sgCovar_ = new QTableWidget(this);
  sgCovar_->setToolTip(QStringLiteral("The covariance matrix used to smooth the probability"));
  sgCovar_->setItemDelegate(new TNumberDelegate(sgCovar_));
  auto* switches = new QGroupBox(QStringLiteral("Switches"), this);
  cbRecalculate_ = new QCheckBox(QStringLiteral("Recalculate covariance matrix"), switches);
  cbRecalculate_->setToolTip(QStringLiteral("Recalculate the covariance matrix from the data"));
  cbFitSmooth_ = new QCheckBox(QStringLiteral("Fit smoothing parameters"), switches);
  cbFitSmooth_->setToolTip(
      QStringLiteral("Fit a smoothing parameter rather than use the raw covariance matrix."));
  auto* switchLayout = new QVBoxLayout(switches);
  switchLayout->addWidget(cbRecalculate_);
  switchLayout->addWidget(cbFitSmooth_);
  fixedNotice_ = new QLabel(
      QStringLiteral("The smoothing is fixed: fits keep this matrix as it stands."), this);
  fixedNotice_->setWordWrap(true);
  message_ = new QLabel(this);
  message_->setStyleSheet(QStringLiteral("color: #a00000"));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
  save->setToolTip(QStringLiteral("Save the changes"));
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setToolTip(QStringLiteral("Discard the changes"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TfmEditKernel::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(sgCovar_, 1);
  layout->addWidget(switches);
  layout->addWidget(fixedNotice_);
  layout->addWidget(message_);
  layout->addWidget(buttons);

  connect(sgCovar_, &QTableWidget::cellChanged, this, &TfmEditKernel::CellChanged);
  // This keeps the notice in step with the box while the user ticks it. ShowKernel sets the notice
  // directly because it sets the box while the model is being shown.
  connect(cbRecalculate_, &QCheckBox::toggled, this,
          [this](bool recalculate) { fixedNotice_->setVisible(!recalculate); });
}

void TfmEditKernel::ShowKernel(TKernelPDF& model) {
  model_ = &model;
  model.Unstandardise();
  const int n = model.Count();
  // Setting items fires cellChanged for each one, and this flag makes CellChanged ignore those
  // signals while the grid is filled.
  filling_ = true;
  sgCovar_->clear();
  sgCovar_->setRowCount(n);
  sgCovar_->setColumnCount(n);
  QStringList names;
  for (int i = 0; i < n; ++i) names << QString::fromStdString(model.ParameterName(i));
  sgCovar_->setHorizontalHeaderLabels(names);
  sgCovar_->setVerticalHeaderLabels(names);
  const TSqMatrix& h = model.Covariance();
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // A matrix smaller than the parameter count leaves the extra cells blank. For example, 3
      // parameters with a 2x2 matrix give a blank third row and column. Missing values also show
      // as blank.
      const double x = r < h.Dimension() && c < h.Dimension() ? h.GetValue(r, c) : Missing;
      auto* item = new QTableWidgetItem(IsMissing(x) ? QString()
                                                     : QString::fromStdString(FloatToStr(x)));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      sgCovar_->setItem(r, c, item);
    }
  }
  filling_ = false;
  // Recalculate is ticked exactly when the smoothing is not fixed. StoreKernel inverts the box in
  // the same way.
  cbRecalculate_->setChecked(!model.SmoothingFixed());
  cbFitSmooth_->setChecked(model.FitBandwidths());
  fixedNotice_->setVisible(model.SmoothingFixed());
  message_->clear();
}

void TfmEditKernel::CellChanged(int row, int column) {
  // The diagonal has no mirror. Setting the mirror fires cellChanged for (column, row), which
  // returns here because filling_ is set, so the mirroring does not recurse.
  if (filling_ || row == column) return;
  const QTableWidgetItem* edited = sgCovar_->item(row, column);
  QTableWidgetItem* mirror = sgCovar_->item(column, row);
  if (!edited || !mirror || mirror->text() == edited->text()) return;
  filling_ = true;
  mirror->setText(edited->text());
  filling_ = false;
}

void TfmEditKernel::StoreKernel() {
  if (!model_) return;
  const int n = sgCovar_->rowCount();
  // The matrix is built apart from the model, so a bad cell throws before anything in the model
  // changes.
  TSqMatrix h(n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const QTableWidgetItem* item = sgCovar_->item(r, c);
      // A cell with no item counts as no number, just as text that does not parse does.
      const auto x = item ? TryStrToFloat(item->text().toStdString()) : std::nullopt;
      if (!x) throw ESarvenna(kInvalidCovarianceMatrix);
      h.SetValue(r, c, *x);
    }
  }
  TKernelPDF& model = *model_;
  // Unstandardising first makes the saved copy of the old matrix be in own units, the same units
  // the grid and h use.
  model.Unstandardise();
  // A matrix the smoothing cannot be built from leaves the model with its old one.
  const TSqMatrix previous(model.Covariance());
  const bool fit = model.FitBandwidths();
  const bool fixed = model.SmoothingFixed();
  try {
    // The switches are set before Standardise and BuildSmoothing so that the rebuild uses the new
    // settings.
    h.CopyTo(&model.Covariance());
    model.SetFitBandwidths(cbFitSmooth_->isChecked());
    model.SetSmoothingFixed(!cbRecalculate_->isChecked());
    model.Standardise();
    model.BuildSmoothing();
  } catch (...) {
    model.Unstandardise();
    previous.CopyTo(&model.Covariance());
    model.SetFitBandwidths(fit);
    model.SetSmoothingFixed(fixed);
    model.Standardise();
    model.BuildSmoothing();
    throw;
  }
}

void TfmEditKernel::Accept() {
  try {
    StoreKernel();
  } catch (const std::exception& failure) {
    message_->setText(QString::fromStdString(failure.what()));
    return;
  }
  accept();
}

}  // namespace sarvenna
