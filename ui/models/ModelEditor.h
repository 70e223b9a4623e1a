#pragma once

#include <QDialog>
#include <QStringList>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <string>

#include "ui/models/ParamLinks.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTreeWidget;

namespace sarvenna {

class TKernelPDF;
class TModel;
class TMSStock;
class TOrvelCatchEffort;

// The kinds of source model a probability model's parameters can come from, in the order
// the kind chooser lists them.
enum TEditorKind : int {
  ekNone = 0,
  ekDependent = 1,
  ekCommunity = 2,
  ekStock = 3,
  ekGLM = 4,
  ekInterview = 5
};
inline constexpr int kSourceKindCount = 6;
extern const std::array<const char*, kSourceKindCount> SourceKindNames;
using TSourceKinds = std::bitset<kSourceKindCount>;

// The kind of model (ekNone for none and for a model of no source kind).
int KindOf(const TModel* model);
// The kind 1..5 named exactly text; ekNone otherwise.
int KindFromName(const std::string& text);

// "Error: Internal model structure": the edited model does not fit where it belongs.
extern const char* const kInternalModelStructure;
// "You can only delete added nuisance parameters.": Delete on a parameter the probability
// model has.
extern const char* const kOnlyNuisanceParameters;
// "Accuracy must be a positive number".
extern const char* const kAccuracyNotANumber;
// Followed by the parameter's name and " is not a number".
extern const char* const kParameterValue;

// "Edit Model": the kind and settings of a source model, its parameters' names and
// values and the links from the probability model's parameters to them. The form is
// previewed on a working model of the editor's own; the edited model changes only in
// StoreModel, so closing with Cancel leaves it as it was.
class TfmModelEdit : public QDialog {
  Q_OBJECT

 public:
  // document: the gear and species lists a new model starts from. It must outlive the
  // dialog.
  explicit TfmModelEdit(TOrvelCatchEffort& document, QWidget* parent = nullptr);
  ~TfmModelEdit() override;

  // Prepares the dialog for model (null: a new source model) serving kernel. stock is the
  // stock model the edited model belongs to, or null. With no offered kinds the kind
  // cannot be changed. kernel, stock and model must outlive the dialog's use of them.
  void SetupEditor(TKernelPDF& kernel, TMSStock* stock, TSourceKinds offered, TModel* model);
  // SetupEditor for a new model made by the caller (a new index model of stock), which the
  // editor keeps until StoreModel hands it back or puts it into the stock.
  void SetupNewModel(TKernelPDF& kernel, TMSStock* stock, TSourceKinds offered,
                     std::unique_ptr<TModel> model);
  // Takes the form over into model and applies the links. Returns the new model when none
  // was given or when the kind changed (the caller puts it in place of the old one);
  // otherwise model was updated and the result is null. A new GLM under a stock goes into
  // the stock and the result is null. A value that is not a number raises ESarvenna
  // naming it, and nothing changes.
  std::unique_ptr<TModel> StoreModel(TMSStock* stock, TModel* model);

  // Parameter list buttons.
  void AddParameter();
  // Raises ESarvenna kOnlyNuisanceParameters for a parameter the probability model has.
  void DeleteParameter();
  void ClearLinks();
  void AutoLinkParameters();
  void EditParamLinks();
  // Gear and species list buttons.
  void AddGear();
  void DeleteGear();
  void AddSpecies();
  void DeleteSpecies();

  int Kind() const { return kind_; }
  // The links shown, one per parameter row (an empty Kernel: no link).
  const TParameterLinks& Links() const { return links_; }
  // The model the form is previewed on; null until a setting changed.
  const TModel* WorkingModel() const { return working_.get(); }

  QComboBox* ModelTypeBox() const { return cbModelType_; }
  QGroupBox* ModelTypeGroup() const { return gbModelType_; }
  QLineEdit* NameEdit() const { return edName_; }
  QLineEdit* AccuracyEdit() const { return edAccuracy_; }
  QComboBox* PopModelBox() const { return cbPopModel_; }
  QComboBox* AbundanceBox() const { return cbSpeciesAbundance_; }
  QSpinBox* ExtraSpeciesEdit() const { return edExtraSpecies_; }
  QComboBox* LinearModelBox() const { return cbLinearModel_; }
  QCheckBox* ConstantBox() const { return cbConstant_; }
  QSpinBox* CovariatesEdit() const { return edNoofCov_; }
  QComboBox* PopVarTypeBox() const { return cbPopVarType_; }
  QComboBox* PopTransformBox() const { return cbPopTransform_; }
  QListWidget* GearList() const { return gearList_; }
  QListWidget* SpeciesList() const { return speciesList_; }
  // Row 0 holds the titles; row q + 1 parameter q's name and value.
  QTableWidget* Parameters() const { return vlParameters_; }
  QTreeWidget* KernelParameters() const { return lbKernelParam_; }
  QGroupBox* StockGroup() const { return gbStock_; }
  QGroupBox* CommunityGroup() const { return gbCommunity_; }
  QGroupBox* GLMGroup() const { return gbGLM_; }
  QGroupBox* GearGroup() const { return gbGears_; }
  QGroupBox* SpeciesGroup() const { return gbSpecies_; }
  QGroupBox* ParameterGroup() const { return gbParameters_; }

 private:
  void BuildForm();
  void SelectKind(int k);
  void KindChosen();
  void UpdateForm();
  // Creates model when null (for kinds that are built from the form) and writes the form's
  // settings into it.
  void BuildModel(std::unique_ptr<TModel>& created, TModel* model);
  void ShowSettings(const TModel* model);
  void ShowLinksColumn();
  void SetListEntries(QListWidget* list, const TStringArray& entries);
  TStringArray ListEntries(const QListWidget* list) const;
  void ListChanged();
  std::string ParameterKey(int q) const;
  int ParameterRows() const;
  void AppendParameterRow(const std::string& name, const std::string& value);
  void RunAndShowFailure(const std::function<void()>& action);

  TOrvelCatchEffort& document_;
  TKernelPDF* kernel_ = nullptr;  // not owned
  int kind_ = -1;
  std::unique_ptr<TModel> working_;
  std::unique_ptr<TModel> adopted_;  // the new model of SetupEditor, until stored
  bool underStock_ = false;
  TMSStock* stock_ = nullptr;  // not owned; the stock of SetupEditor
  TModel* edited_ = nullptr;   // not owned; the model of SetupEditor
  std::string nameSuffix_;
  int populationRow_ = -1;
  int speciesCount_ = 0;
  int gearCount_ = 0;
  bool updating_ = false;
  TParameterLinks links_;
  QStringList shownValues_;  // the value texts the parameter rows were filled with
  TfmParamLinks* linksDialog_ = nullptr;

  QGroupBox* gbModelType_ = nullptr;
  QComboBox* cbModelType_ = nullptr;
  QLineEdit* edName_ = nullptr;
  QLineEdit* edAccuracy_ = nullptr;
  QGroupBox* gbStock_ = nullptr;
  QComboBox* cbPopModel_ = nullptr;
  QGroupBox* gbCommunity_ = nullptr;
  QComboBox* cbSpeciesAbundance_ = nullptr;
  QComboBox* cbComPopModel_ = nullptr;
  QSpinBox* edExtraSpecies_ = nullptr;
  QWidget* extraSpeciesRow_ = nullptr;
  QGroupBox* gbGLM_ = nullptr;
  QComboBox* cbLinearModel_ = nullptr;
  QCheckBox* cbConstant_ = nullptr;
  QSpinBox* edNoofCov_ = nullptr;
  QGroupBox* gbPopulation_ = nullptr;
  QComboBox* cbPopVarType_ = nullptr;
  QComboBox* cbPopTransform_ = nullptr;
  QGroupBox* gbGears_ = nullptr;
  QListWidget* gearList_ = nullptr;
  QPushButton* addGear_ = nullptr;
  QPushButton* deleteGear_ = nullptr;
  QGroupBox* gbSpecies_ = nullptr;
  QListWidget* speciesList_ = nullptr;
  QPushButton* addSpecies_ = nullptr;
  QPushButton* deleteSpecies_ = nullptr;
  QGroupBox* gbParameters_ = nullptr;
  QTableWidget* vlParameters_ = nullptr;
  QTreeWidget* lbKernelParam_ = nullptr;
  QPushButton* clearLinks_ = nullptr;
  QPushButton* editLinks_ = nullptr;
  QPushButton* autoLink_ = nullptr;
  QPushButton* addParameter_ = nullptr;
  QPushButton* deleteParameter_ = nullptr;
};

}  // namespace sarvenna
