/*
 * Dialog for linking probability-model parameters to source-model parameters through a transform.
 * ShowLinks fills the three choosers and the link list from a probability model and a links array
 * indexed like the source parameter names. The user then adds or deletes rows with AddLink and
 * DeleteLink. TakeLinks rebuilds the links array from the rows by matching each row's
 * source-parameter column against the same names. A failure in AddLink is shown as a warning
 * instead of leaving the slot.
 */
#include "ui/models/ParamLinks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include "numerics/Exceptions.h"
#include "numerics/MathFunctions.h"
#include "statistics/Model.h"

namespace sarvenna {

const char* const kSelectBothParameters =
    "You must select both a decision and statistical model parameters";

namespace {

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfmParamLinks::TfmParamLinks(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Parameter Links"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  lbKernelParam_ = new QListWidget(this);
  lbKernelParam_->setToolTip(QStringLiteral("Choose a parameter from the probability model"));
  lbModelParam_ = new QListWidget(this);
  lbModelParam_->setToolTip(QStringLiteral("Select the parameter from the source model"));
  lbTransform_ = new QListWidget(this);
  lbTransform_->setToolTip(QStringLiteral("Choose a transform for the link"));
  // The transform rows follow TransformNames' order, so row trNone is the no-transform entry that
  // ShowLinks selects.
  for (const char* name : TransformNames) lbTransform_->addItem(QString::fromLatin1(name));
  lbLinks_ = new QTreeWidget(this);
  lbLinks_->setRootIsDecorated(false);
  lbLinks_->setHeaderLabels({QStringLiteral("Decision Model"), QStringLiteral("Transform"),
                             QStringLiteral("Statistical Model")});

  auto* add = new QPushButton(QStringLiteral("Add"), this);
  add->setToolTip(QStringLiteral("Add the new link to the list"));
  auto* remove = new QPushButton(QStringLiteral("Delete"), this);
  remove->setToolTip(QStringLiteral("Delete the selected link"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setToolTip(QStringLiteral("Save"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  // AddLink throws ESarvenna when either parameter list has no current item. The lambda turns that
  // into a warning box titled like the dialog.
  connect(add, &QPushButton::clicked, this, [this] {
    try {
      AddLink();
    } catch (const std::exception& failure) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(failure.what()));
    }
  });
  connect(remove, &QPushButton::clicked, this, &TfmParamLinks::DeleteLink);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Probability Model"), this), 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Transform"), this), 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Source Model"), this), 0, 2);
  layout->addWidget(lbKernelParam_, 1, 0);
  layout->addWidget(lbTransform_, 1, 1);
  layout->addWidget(lbModelParam_, 1, 2);
  auto* linkButtons = new QHBoxLayout;
  linkButtons->addWidget(add);
  linkButtons->addWidget(remove);
  linkButtons->addStretch(1);
  layout->addLayout(linkButtons, 2, 0, 1, 3);
  layout->addWidget(lbLinks_, 3, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 4, 0, 1, 3);
}

void TfmParamLinks::ShowLinks(const TModel& kernel, const TParameterLinks& links,
                              const TStringArray& modelNames) {
  lbKernelParam_->clear();
  for (int i = 0; i < kernel.Count(); ++i) lbKernelParam_->addItem(ToQ(kernel.ParameterName(i)));
  lbModelParam_->clear();
  for (const std::string& name : modelNames) lbModelParam_->addItem(ToQ(name));
  lbLinks_->clear();
  lbTransform_->setCurrentRow(trNone);
  // links[i] belongs to modelNames[i], and the loop stops at the shorter of the two. An empty
  // link, or one naming a parameter the probability model lacks, gets no row.
  for (std::size_t i = 0; i < modelNames.size() && i < links.size(); ++i) {
    if (links[i].Kernel.empty()) continue;
    const int a = kernel.IndexOfName(links[i].Kernel);
    if (a < 0) continue;
    // The transform the link has now: that of the probability model's column.
    const int transform = kernel.Column(a).GetTransform();
    lbLinks_->addTopLevelItem(new QTreeWidgetItem(
        {ToQ(kernel.ParameterName(a)), QString::fromLatin1(TransformNames[transform]),
         ToQ(modelNames[i])}));
  }
}

void TfmParamLinks::TakeLinks(TParameterLinks& links, const TStringArray& modelNames) const {
  // Every entry is reset to an empty link first, so a source parameter with no row ends up
  // unlinked. For example, with names {a, b} and one row (k1, none, b), the result is {{}, {k1,
  // none}}. A row naming no listed source parameter is dropped. If two rows name the same source
  // parameter, the later row wins.
  links.assign(modelNames.size(), TParameterLink{});
  for (int k = 0; k < lbLinks_->topLevelItemCount(); ++k) {
    const QTreeWidgetItem* row = lbLinks_->topLevelItem(k);
    const std::string model = row->text(2).toStdString();
    for (std::size_t i = 0; i < modelNames.size(); ++i) {
      // With duplicate source names, only the first matching entry receives the link.
      if (modelNames[i] != model) continue;
      // The link keeps the probability-model parameter's name and the transform's display text.
      links[i] = {row->text(0).toStdString(), row->text(1).toStdString()};
      break;
    }
  }
}

void TfmParamLinks::AddLink() {
  const QListWidgetItem* kernel = lbKernelParam_->currentItem();
  const QListWidgetItem* model = lbModelParam_->currentItem();
  if (!kernel || !model) throw ESarvenna(kSelectBothParameters);
  const QListWidgetItem* transform = lbTransform_->currentItem();
  // When no transform is selected, trNone's name is used.
  const QStringList row = {kernel->text(),
                           transform ? transform->text() : QString::fromLatin1(TransformNames[trNone]),
                           model->text()};
  // Only an exact repeat of all three texts is ignored. The same pair of parameters with another
  // transform is added as a second row.
  for (int k = 0; k < lbLinks_->topLevelItemCount(); ++k) {
    const QTreeWidgetItem* item = lbLinks_->topLevelItem(k);
    if (item->text(0) == row[0] && item->text(1) == row[1] && item->text(2) == row[2]) return;
  }
  lbLinks_->addTopLevelItem(new QTreeWidgetItem(row));
}

void TfmParamLinks::DeleteLink() {
  // Deleting a tree item removes it from lbLinks_. When nothing is current, the null pointer makes
  // this a no-op.
  delete lbLinks_->currentItem();
}

}  // namespace sarvenna
