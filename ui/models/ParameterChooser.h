#pragma once

#include <QDialog>

class QListWidget;

namespace sarvenna {

class TKernelPDF;
class TModel;

// "Parameters": ticks which parameters of a probability model list a new probability
// model covers.
class TfmParameters : public QDialog {
  Q_OBJECT

 public:
  explicit TfmParameters(QWidget* parent = nullptr);

  // One unticked item per parameter name of model, in order.
  void ListParameters(const TModel& model);
  // kernel gets one parameter per ticked item, mapped to the list parameter it names
  // (the j-th ticked item i: MapParameter (j, i)). Nothing ticked: no parameters.
  void DefineKernel(TKernelPDF& kernel) const;
  void CheckAll();
  void UncheckAll();

  QListWidget* ParameterList() const { return lbParam_; }

 private:
  void SetAll(bool checked);

  QListWidget* lbParam_ = nullptr;
};

}  // namespace sarvenna
