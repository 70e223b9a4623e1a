/*
 * A dialog that lists a model's parameter names as checkable items and turns the ticked rows into
 * a kernel's parameter map. ListParameters rebuilds the list from the model. DefineKernel reads
 * only the items as they stand, so it reflects ListParameters and any later ticks made by hand or
 * through the All and None buttons.
 */
#include "ui/models/ParameterChooser.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "probability/KernelPDF.h"

namespace sarvenna {

TfmParameters::TfmParameters(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Parameters"));
  lbParam_ = new QListWidget;
  lbParam_->setToolTip(tr("Tick the parameters which the frequency will contact"));
  auto* checkAll = new QToolButton;
  checkAll->setText(tr("All"));
  checkAll->setToolTip(tr("Select all parameters"));
  connect(checkAll, &QToolButton::clicked, this, &TfmParameters::CheckAll);
  auto* uncheckAll = new QToolButton;
  uncheckAll->setText(tr("None"));
  uncheckAll->setToolTip(tr("De-select all parameters"));
  connect(uncheckAll, &QToolButton::clicked, this, &TfmParameters::UncheckAll);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* ticks = new QHBoxLayout;
  ticks->addWidget(checkAll);
  ticks->addWidget(uncheckAll);
  ticks->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbParam_, 1);
  layout->addLayout(ticks);
  layout->addWidget(buttons);
}

void TfmParameters::ListParameters(const TModel& model) {
  lbParam_->clear();
  for (int i = 0; i < model.Count(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(model.ParameterName(i)), lbParam_);
    // Items are not checkable by default; the flag plus an explicit Unchecked state is what makes
    // each tick box appear.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

void TfmParameters::DefineKernel(TKernelPDF& kernel) const {
  std::vector<int> ticked;
  for (int i = 0; i < lbParam_->count(); ++i)
    if (lbParam_->item(i)->checkState() == Qt::Checked) ticked.push_back(i);
  // The ticked rows are gathered first so that SetCount gets the final count before any
  // MapParameter call; ticks on rows 0, 2 and 5 give a count of 3.
  kernel.SetCount(static_cast<int>(ticked.size()));
  for (std::size_t j = 0; j < ticked.size(); ++j) kernel.MapParameter(static_cast<int>(j), ticked[j]);
}

void TfmParameters::CheckAll() {
  SetAll(true);
}

void TfmParameters::UncheckAll() {
  SetAll(false);
}

// SetAll is shared by the All and None buttons and only changes the ticks; nothing is sent to a
// kernel until DefineKernel.
void TfmParameters::SetAll(bool checked) {
  for (int i = 0; i < lbParam_->count(); ++i)
    lbParam_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace sarvenna
