#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"

class QListWidget;
class QTreeWidget;

namespace sarvenna {

class TModel;

// "You must select both a decision and statistical model parameters": Add without a
// parameter chosen on each side.
extern const char* const kSelectBothParameters;

// The link of one source-model parameter: the probability model's parameter its data
// comes from and the transform on the way; an empty Kernel is no link.
struct TParameterLink {
  std::string Kernel;
  std::string Transform;
  bool operator==(const TParameterLink&) const = default;
};
using TParameterLinks = std::vector<TParameterLink>;

// "Parameter Links": the links between a probability model's parameters and a source
// model's parameters as a list of pairs, each with its transform. ShowLinks fills the
// dialog; TakeLinks reads the pairs back, one link per source parameter.
class TfmParamLinks : public QDialog {
  Q_OBJECT

 public:
  explicit TfmParamLinks(QWidget* parent = nullptr);

  // kernel: the probability model (its parameter names and the transforms of its
  // columns); links: one entry per source parameter, named by modelNames.
  void ShowLinks(const TModel& kernel, const TParameterLinks& links, const TStringArray& modelNames);
  // One link per source parameter; of two pairs naming the same source parameter the later
  // one wins.
  void TakeLinks(TParameterLinks& links, const TStringArray& modelNames) const;

  // Adds the chosen pair with the chosen transform unless it is listed already. Without a
  // parameter chosen on both sides raises ESarvenna kSelectBothParameters.
  void AddLink();
  void DeleteLink();

  QListWidget* KernelList() const { return lbKernelParam_; }
  QListWidget* ModelList() const { return lbModelParam_; }
  QListWidget* TransformList() const { return lbTransform_; }
  QTreeWidget* Links() const { return lbLinks_; }

 private:
  QListWidget* lbKernelParam_ = nullptr;
  QListWidget* lbModelParam_ = nullptr;
  QListWidget* lbTransform_ = nullptr;
  QTreeWidget* lbLinks_ = nullptr;
};

}  // namespace sarvenna
