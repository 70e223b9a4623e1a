/*
 * The Edit Model dialog: one form whose groups are shown or hidden by model kind (dependent
 * probability, community, stock, GLM, interview), a parameter table, and a column of links from
 * the model's parameters to a kernel's parameters. SetupEditor fills the form from a model;
 * SetupNewModel does the same for a fresh model and hands its ownership to the dialog. Changes to
 * the combo boxes, the check box, the counts or the list sizes call UpdateForm, which rebuilds a
 * preview model in working_ through BuildModel and shows its parameters again. The updating_ flag
 * keeps the widgets' own signals from re-entering while the form is being filled. StoreModel
 * checks everything typed, then either builds into the edited model or takes the preview when the
 * kind changed, writes the parameter values, and attaches or detaches kernel columns according to
 * links_.
 */
#include "ui/models/ModelEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/Exceptions.h"
#include "numerics/MathFunctions.h"
#include "numerics/NumberFormat.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/DataVectors.h"
#include "statistics/GLM.h"
#include "statistics/LinearModel.h"
#include "stock/Community.h"
#include "stock/MSStock.h"
#include "stock/Population.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {

// The ek kind constants index into this array. KindFromName matches on this text, and SetupEditor
// fills the kind combo from it.
const std::array<const char*, kSourceKindCount> SourceKindNames = {
    "None", "Dependent Probability", "Multispecies Abundance", "Single Population", "GLM",
    "Interview"};

const char* const kInternalModelStructure = "Error: Internal model structure";
const char* const kOnlyNuisanceParameters = "You can only delete added nuisance parameters.";
const char* const kAccuracyNotANumber = "Accuracy must be a positive number";
const char* const kParameterValue = "The value of parameter ";

namespace {

constexpr double kDefaultAccuracy = 0.001;
// At this count the Add buttons are disabled and AddGear and AddSpecies refuse to add.
constexpr int kListLimit = 10;
// The abundance models a community can be given, by their index in AbundanceModelNames.
constexpr int kOfferedAbundance[] = {0, 1, 2, 4};
// The Population group's variable kinds: item 0 the time index (the population is an
// explanatory column), item 1 the offset (binomial trials).
constexpr int kPopVarKinds[] = {5, 2};

QString ToQ(const std::string& text) { return QString::fromStdString(text); }
std::string FromQ(const QString& text) { return text.toStdString(); }

QSpinBox* CountEdit(QWidget* parent) {
  auto* edit = new QSpinBox(parent);
  edit->setRange(0, 10);
  edit->setSingleStep(1);
  return edit;
}

}  // namespace

// The first cast that matches decides the kind, and a model that matches none of the four gives
// ekNone.
int KindOf(const TModel* model) {
  if (dynamic_cast<const TSpAbModel*>(model)) return ekCommunity;
  if (dynamic_cast<const TMSStock*>(model)) return ekStock;
  if (dynamic_cast<const TLinearModel*>(model)) return ekGLM;
  if (dynamic_cast<const TStockAssessmentInterview*>(model)) return ekInterview;
  return ekNone;
}

int KindFromName(const std::string& text) {
  // The search starts at 1, so the name "None" and any unknown text both give ekNone.
  for (int k = 1; k < kSourceKindCount; ++k) {
    if (text == SourceKindNames[k]) return k;
  }
  return ekNone;
}

TfmModelEdit::TfmModelEdit(TOrvelCatchEffort& document, QWidget* parent)
    : QDialog(parent), document_(document) {
  setWindowTitle(QStringLiteral("Edit Model"));
  BuildForm();
  linksDialog_ = new TfmParamLinks(this);
  SelectKind(ekNone);
  ShowSettings(nullptr);
}

TfmModelEdit::~TfmModelEdit() = default;

void TfmModelEdit::BuildForm() {
  gbModelType_ = new QGroupBox(QStringLiteral("Model Type"), this);
  cbModelType_ = new QComboBox(gbModelType_);
  cbModelType_->setToolTip(QStringLiteral("Type of model from list available"));
  (new QVBoxLayout(gbModelType_))->addWidget(cbModelType_);

  auto* global = new QGroupBox(QStringLiteral("Global Settings"), this);
  edName_ = new QLineEdit(global);
  edName_->setToolTip(QStringLiteral("Model name for identification"));
  edAccuracy_ = new QLineEdit(global);
  edAccuracy_->setMaxLength(7);
  edAccuracy_->setToolTip(QStringLiteral(
      "Accuracy for estimation: Smaller accuracy takes longer to run fitting procedures"));
  auto* globalLayout = new QFormLayout(global);
  globalLayout->addRow(QStringLiteral("Name"), edName_);
  globalLayout->addRow(QStringLiteral("Accuracy"), edAccuracy_);

  gbStock_ = new QGroupBox(QStringLiteral("Stock Model"), this);
  cbPopModel_ = new QComboBox(gbStock_);
  for (int k = 0; k < 4; ++k) cbPopModel_->addItem(QString::fromLatin1(PopulationKindNames[k]));
  (new QFormLayout(gbStock_))->addRow(QStringLiteral("Model Type"), cbPopModel_);

  gbCommunity_ = new QGroupBox(QStringLiteral("Community Model"), this);
  cbSpeciesAbundance_ = new QComboBox(gbCommunity_);
  // The combo holds only the offered types, so its item index is not the type's index. That is why
  // the code reads and sets this box by its text.
  for (int type : kOfferedAbundance)
    cbSpeciesAbundance_->addItem(QString::fromLatin1(AbundanceModelNames[type]));
  cbComPopModel_ = new QComboBox(gbCommunity_);
  // A community can be given only the first population kind.
  cbComPopModel_->addItem(QString::fromLatin1(PopulationKindNames[0]));
  edExtraSpecies_ = CountEdit(gbCommunity_);
  auto* communityLayout = new QFormLayout(gbCommunity_);
  communityLayout->addRow(QStringLiteral("Species Abundance Model"), cbSpeciesAbundance_);
  communityLayout->addRow(QStringLiteral("Populaton Model Type"), cbComPopModel_);
  communityLayout->addRow(QStringLiteral("Unseen species"), edExtraSpecies_);
  // extraSpeciesRow_ is the spin box itself, so enabling or disabling it in ShowSettings affects
  // only the edit and not its label.
  extraSpeciesRow_ = edExtraSpecies_;

  gbGLM_ = new QGroupBox(QStringLiteral("Generalized Linear Model"), this);
  cbLinearModel_ = new QComboBox(gbGLM_);
  cbLinearModel_->setToolTip(QStringLiteral("Type of generalized linear model"));
  for (const char* name : GLMFamilyNames) cbLinearModel_->addItem(QString::fromLatin1(name));
  cbConstant_ = new QCheckBox(QStringLiteral("Model Constant"), gbGLM_);
  cbConstant_->setToolTip(QStringLiteral("Whether linear model has a constant or not"));
  edNoofCov_ = CountEdit(gbGLM_);
  edNoofCov_->setToolTip(QStringLiteral("Number of X covariates in the model"));
  gbPopulation_ = new QGroupBox(QStringLiteral("Population"), gbGLM_);
  cbPopVarType_ = new QComboBox(gbPopulation_);
  for (int kind : kPopVarKinds) cbPopVarType_->addItem(QString::fromLatin1(VariableKindNames[kind]));
  cbPopTransform_ = new QComboBox(gbPopulation_);
  for (const char* name : TransformNames) cbPopTransform_->addItem(QString::fromLatin1(name));
  auto* populationLayout = new QFormLayout(gbPopulation_);
  populationLayout->addRow(QStringLiteral("Variable used"), cbPopVarType_);
  populationLayout->addRow(QStringLiteral("Transform"), cbPopTransform_);
  auto* glmLayout = new QFormLayout(gbGLM_);
  glmLayout->addRow(QStringLiteral("Model Type"), cbLinearModel_);
  glmLayout->addRow(cbConstant_);
  glmLayout->addRow(QStringLiteral("Number of covariates"), edNoofCov_);
  glmLayout->addRow(gbPopulation_);

  // Each call builds one list group and hands back the list and buttons through the reference
  // parameters. itemChanged fires for renames as well as additions, and ListChanged sorts these
  // apart.
  auto listGroup = [this](const QString& title, const QString& hint, QListWidget*& list,
                          QPushButton*& add, const QString& addHint, QPushButton*& remove,
                          const QString& removeHint) {
    auto* group = new QGroupBox(title, this);
    group->setToolTip(hint);
    list = new QListWidget(group);
    add = new QPushButton(QStringLiteral("Add"), group);
    add->setToolTip(addHint);
    remove = new QPushButton(QStringLiteral("Delete"), group);
    remove->setToolTip(removeHint);
    auto* layout = new QGridLayout(group);
    layout->addWidget(list, 0, 0, 1, 2);
    layout->addWidget(add, 1, 0);
    layout->addWidget(remove, 1, 1);
    connect(list, &QListWidget::itemChanged, this, [this] { ListChanged(); });
    return group;
  };
  gbGears_ = listGroup(QStringLiteral("Gears"), QStringLiteral("Names of gears occuring in the model"),
                       gearList_, addGear_, QStringLiteral("Add a new gear to the list"),
                       deleteGear_, QStringLiteral("Delete the last gear in the list"));
  gbSpecies_ = listGroup(QStringLiteral("Species"),
                         QStringLiteral("Names of species occuring in the model"), speciesList_,
                         addSpecies_, QStringLiteral("Add a new species to the list"),
                         deleteSpecies_, QStringLiteral("Delete last species in the list"));

  gbParameters_ = new QGroupBox(QStringLiteral("Parameter List"), this);
  // The header views are hidden, so row 0 holds the column titles as plain items. Parameter q is
  // therefore shown at row q + 1.
  vlParameters_ = new QTableWidget(0, 2, gbParameters_);
  vlParameters_->setToolTip(QStringLiteral("Press F2 to edit values"));
  vlParameters_->horizontalHeader()->hide();
  vlParameters_->verticalHeader()->hide();
  vlParameters_->horizontalHeader()->setStretchLastSection(true);
  lbKernelParam_ = new QTreeWidget(gbParameters_);
  lbKernelParam_->setToolTip(QStringLiteral("Kernel parameters linked to model"));
  lbKernelParam_->setRootIsDecorated(false);
  lbKernelParam_->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Transform")});
  auto button = [this](const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, gbParameters_);
    b->setToolTip(hint);
    return b;
  };
  clearLinks_ = button(QStringLiteral("Clear"), QStringLiteral("Clear parameter links"));
  editLinks_ = button(QStringLiteral("Edit"), QStringLiteral("Edit parameter links"));
  autoLink_ = button(QStringLiteral("Auto"), QStringLiteral("Auto-link parameters by name"));
  addParameter_ = button(QStringLiteral("Add"), QStringLiteral("Add a new parameter to the list"));
  deleteParameter_ = button(QStringLiteral("Delete"), QStringLiteral("Delete the selected parameter"));
  auto* parameterLayout = new QGridLayout(gbParameters_);
  parameterLayout->addWidget(vlParameters_, 0, 0, 1, 5);
  parameterLayout->addWidget(lbKernelParam_, 0, 5, 1, 3);
  parameterLayout->addWidget(addParameter_, 1, 0);
  parameterLayout->addWidget(deleteParameter_, 1, 1);
  parameterLayout->addWidget(clearLinks_, 1, 5);
  parameterLayout->addWidget(editLinks_, 1, 6);
  parameterLayout->addWidget(autoLink_, 1, 7);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QGridLayout(this);
  layout->addWidget(gbModelType_, 0, 0);
  layout->addWidget(global, 1, 0);
  layout->addWidget(gbStock_, 2, 0);
  layout->addWidget(gbCommunity_, 3, 0);
  layout->addWidget(gbGLM_, 4, 0);
  layout->addWidget(gbGears_, 0, 1, 3, 1);
  layout->addWidget(gbSpecies_, 3, 1, 2, 1);
  layout->addWidget(gbParameters_, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 6, 0, 1, 2);

  // Only the kind combo goes to KindChosen, which drops the preview. The other settings just
  // rebuild the preview they already have.
  connect(cbModelType_, &QComboBox::currentIndexChanged, this, [this] { KindChosen(); });
  for (QComboBox* box : {cbPopModel_, cbSpeciesAbundance_, cbComPopModel_, cbLinearModel_,
                         cbPopVarType_, cbPopTransform_})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { UpdateForm(); });
  connect(cbConstant_, &QCheckBox::toggled, this, [this] { UpdateForm(); });
  for (QSpinBox* edit : {edExtraSpecies_, edNoofCov_})
    connect(edit, &QSpinBox::valueChanged, this, [this] { UpdateForm(); });
  connect(addGear_, &QPushButton::clicked, this, &TfmModelEdit::AddGear);
  connect(deleteGear_, &QPushButton::clicked, this, &TfmModelEdit::DeleteGear);
  connect(addSpecies_, &QPushButton::clicked, this, &TfmModelEdit::AddSpecies);
  connect(deleteSpecies_, &QPushButton::clicked, this, &TfmModelEdit::DeleteSpecies);
  connect(clearLinks_, &QPushButton::clicked, this, &TfmModelEdit::ClearLinks);
  connect(autoLink_, &QPushButton::clicked, this, &TfmModelEdit::AutoLinkParameters);
  connect(editLinks_, &QPushButton::clicked, this, &TfmModelEdit::EditParamLinks);
  connect(addParameter_, &QPushButton::clicked, this, &TfmModelEdit::AddParameter);
  // DeleteParameter throws for parameters the kernel supplies, and the wrapper turns that into a
  // warning box.
  connect(deleteParameter_, &QPushButton::clicked, this,
          [this] { RunAndShowFailure([this] { DeleteParameter(); }); });
}

// A std::exception becomes a warning box titled with the dialog's title. Any other exception
// passes through.
void TfmModelEdit::RunAndShowFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(failure.what()));
  }
}

// -- Kind -------------------------------------------------------------------------------------

void TfmModelEdit::SelectKind(int k) {
  // Showing the same kind again does nothing, so SetupEditor sets kind_ to -1 to force the groups
  // to be arranged.
  if (k == kind_) return;
  kind_ = k;
  setProperty("helpContext", 5100 + 10 * k);
  gbStock_->setVisible(k == ekStock);
  gbGLM_->setVisible(k == ekGLM);
  gbCommunity_->setVisible(k == ekCommunity);
  // Gears are shown for a community, a stock or an interview, but they can be edited only for a
  // community or a stock. The interview's gears are the document's own.
  gbGears_->setVisible(k == ekCommunity || k == ekStock || k == ekInterview);
  gbGears_->setEnabled(k != ekGLM && k != ekInterview);
  gbSpecies_->setVisible(k == ekCommunity);
  gbParameters_->setVisible(k != ekNone);
  // Adding and deleting parameters is offered only for a dependent probability model. The link
  // buttons are offered only for the other kinds.
  addParameter_->setVisible(k == ekDependent);
  deleteParameter_->setVisible(k == ekDependent);
  for (QPushButton* b : {autoLink_, editLinks_, clearLinks_}) b->setVisible(k != ekDependent);
  // Under a stock the population kind belongs to the stock, so it cannot be changed here. The
  // Population group appears only for a GLM inside a stock.
  cbPopModel_->setEnabled(!underStock_);
  gbPopulation_->setVisible(k == ekGLM && underStock_);
}

void TfmModelEdit::KindChosen() {
  // SetupEditor sets updating_ while it fills the kind combo, so its setCurrentText does not
  // arrive here.
  if (updating_) return;
  const int k = KindFromName(FromQ(cbModelType_->currentText()));
  if (k == kind_) return;
  // Picking a kind by hand leaves the stock context. Dropping the preview makes the next
  // BuildModel create a fresh model of the new kind.
  underStock_ = false;
  SelectKind(k);
  working_.reset();
  TStringArray gears;
  // A new community, stock or interview starts with the gear names, and for a community also the
  // species names, that the document holds for the kernel.
  if (kernel_ && (k == ekCommunity || k == ekStock || k == ekInterview))
    document_.ModelGears(*kernel_, gears);
  if (k == ekCommunity) {
    TStringArray species;
    if (kernel_) document_.ModelSpecies(*kernel_, species);
    SetListEntries(speciesList_, species);
  }
  SetListEntries(gearList_, gears);
  speciesCount_ = speciesList_->count();
  gearCount_ = gearList_->count();
  UpdateForm();
}

void TfmModelEdit::SetupEditor(TKernelPDF& kernel, TMSStock* stock, TSourceKinds offered,
                               TModel* model) {
  kernel_ = &kernel;
  stock_ = stock;
  // The adopted model is kept only when it is the one being edited, as SetupNewModel arranges. Any
  // other leftover new model is freed here.
  if (model != adopted_.get()) adopted_.reset();
  edited_ = model;
  working_.reset();
  links_.clear();
  const int k = KindOf(model);
  // The groups are arranged anew even for the same kind.
  kind_ = -1;
  // underStock_ stays false while the form is filled and is set only afterwards, from the stock
  // argument.
  underStock_ = false;
  SelectKind(k);
  updating_ = true;
  cbModelType_->clear();
  gbModelType_->setVisible(offered.any());
  // The kind combo lists the offered kinds plus the model's own kind, so the current kind can
  // always be shown.
  if (offered.any()) {
    for (int i = 0; i < kSourceKindCount; ++i) {
      if (offered[i] || i == k) cbModelType_->addItem(QString::fromLatin1(SourceKindNames[i]));
    }
    cbModelType_->setCurrentText(QString::fromLatin1(SourceKindNames[k]));
  }
  ShowSettings(model);
  updating_ = false;
  speciesCount_ = speciesList_->count();
  gearCount_ = gearList_->count();
  underStock_ = stock != nullptr;
  nameSuffix_.clear();
  populationRow_ = -1;
  cbPopModel_->setEnabled(!underStock_);
  gbPopulation_->setVisible(k == ekGLM && underStock_);
  if (underStock_ && k == ekStock) {
    nameSuffix_ = IntToStr(stock->Number());
  } else if (underStock_ && k == ekGLM) {
    // A GLM that is not found in the stock will be appended, so it takes index NumberOfGLMs. For
    // example, a stock numbered 3 with 2 GLMs gives the suffix "2" when the stock has fewer than 2
    // populations, and "3,2" otherwise.
    int g = -1;
    for (int i = 0; i < stock->NumberOfGLMs(); ++i) {
      if (&stock->GLM(i) == model) g = i;
    }
    const int index = g < 0 ? stock->NumberOfGLMs() : g;
    nameSuffix_ = stock->NumberOfPopulations() < 2
                      ? IntToStr(index)
                      : IntToStr(stock->Number()) + "," + IntToStr(index);
    // A new GLM starts with item 0 and no transform. UpdateForm then builds a preview that
    // includes the extra covariate column for the population.
    if (g < 0) {
      updating_ = true;
      cbPopVarType_->setCurrentIndex(0);
      cbPopTransform_->setCurrentIndex(trNone);
      updating_ = false;
      UpdateForm();
    } else {
      updating_ = true;
      // An existing GLM shows its stored role and transform. The stock's link code tells which
      // parameter row belongs to the population.
      cbPopVarType_->setCurrentIndex(stock->GLMRole(g) == StockRoleCovariate ? 0 : 1);
      cbPopTransform_->setCurrentIndex(stock->LinkTransform(g));
      updating_ = false;
      populationRow_ = stock->LinkCode(g);
    }
  }
  if (model) {
    // There is one link per model parameter. A parameter whose column feeds no kernel column keeps
    // an empty link, and a linked one takes the kernel column's current transform name.
    links_.assign(static_cast<std::size_t>(model->Count()), TParameterLink{});
    for (int q = 0; q < model->Count(); ++q) {
      const int m = kernel.IndexOfSource(&model->Column(q));
      if (m < 0) continue;
      links_[static_cast<std::size_t>(q)] = {
          kernel.ParameterName(m), TransformNames[kernel.Column(m).GetTransform()]};
    }
  }
  ShowLinksColumn();
}

void TfmModelEdit::SetupNewModel(TKernelPDF& kernel, TMSStock* stock, TSourceKinds offered,
                                 std::unique_ptr<TModel> model) {
  // The raw pointer is taken before the move, because after the move model is empty.
  TModel* edited = model.get();
  adopted_ = std::move(model);
  SetupEditor(kernel, stock, offered, edited);
}

// -- Form and working model ---------------------------------------------------------------------

void TfmModelEdit::UpdateForm() {
  // Nothing is rebuilt while the form is being filled or while no kind is chosen.
  if (updating_ || kind_ == ekNone) return;
  updating_ = true;
  // The dialog is disabled while the preview is rebuilt. The failure path also re-enables it and
  // clears updating_ before rethrowing.
  setEnabled(false);
  try {
    // working_ serves as both the target and the source. The first call creates the preview, and
    // later calls rebuild it in place.
    BuildModel(working_, working_.get());
    if (kind_ == ekCommunity) {
      static_cast<TSpAbModel&>(*working_).SetNameSuffixes();
    } else if (kind_ == ekStock) {
      static_cast<TMSStock&>(*working_).SetNameSuffix(underStock_ ? nameSuffix_ : std::string());
    } else if (kind_ == ekGLM) {
      auto& glm = static_cast<TLinearModel&>(*working_);
      glm.NameParameters(underStock_ ? nameSuffix_ : std::string());
      // Under a stock with the population as a covariate, the population's parameter is the first
      // X after the constant. That is row 1 with a constant and row 0 without. For example, with
      // suffix "2" and a constant, parameter 1 is named "q2".
      if (underStock_ && cbPopVarType_->currentIndex() == 0 && glm.Count() > 0) {
        populationRow_ = glm.HasConstant() ? 1 : 0;
        if (populationRow_ < glm.Count()) glm.SetParameterName(populationRow_, "q" + nameSuffix_);
      }
    }
    ShowSettings(working_.get());
    ShowLinksColumn();
  } catch (...) {
    setEnabled(true);
    updating_ = false;
    throw;
  }
  setEnabled(true);
  updating_ = false;
}

// A new model is created into created only when model is null. Otherwise model is changed in place
// and created is left alone.
void TfmModelEdit::BuildModel(std::unique_ptr<TModel>& created, TModel* model) {
  auto nameIfEmpty = [this](const TModel& m) {
    if (edName_->text().isEmpty()) edName_->setText(ToQ(m.Name()));
  };
  switch (kind_) {
    case ekDependent: {
      if (!model) {
        auto list = std::make_unique<TKernelPDFList>();
        nameIfEmpty(*list);
        model = list.get();
        created = std::move(list);
        // A new dependent list gets one parameter per kernel parameter, with the same names, each
        // linked to its namesake with no transform.
        const int n = kernel_ ? kernel_->Count() : 0;
        if (model->Count() < n) model->SetCount(n);
        links_.assign(static_cast<std::size_t>(n), TParameterLink{});
        for (int i = 0; i < n; ++i) {
          model->SetParameterName(i, kernel_->ParameterName(i));
          links_[static_cast<std::size_t>(i)] = {kernel_->ParameterName(i), TransformNames[trNone]};
        }
      }
      // Table rows beyond the model's count are added nuisance parameters, named from their table
      // keys. For example, a 3-parameter kernel and 5 table rows give SetCount(5), with parameters
      // 3 and 4 named from table rows 4 and 5.
      const int rows = ParameterRows();
      if (rows > model->Count()) {
        const int from = kernel_ ? kernel_->Count() : 0;
        model->SetCount(rows);
        for (int i = from; i < rows; ++i) model->SetParameterName(i, ParameterKey(i));
      }
      break;
    }
    case ekCommunity: {
      if (!model) {
        created = std::make_unique<TSpAbModel>();
        model = created.get();
        nameIfEmpty(*model);
      }
      auto& community = static_cast<TSpAbModel&>(*model);
      // The species and gear counts and names are taken from the lists on every rebuild.
      const TStringArray species = ListEntries(speciesList_);
      community.SetNumberOfSpecies(static_cast<int>(species.size()));
      for (std::size_t i = 0; i < species.size(); ++i)
        community.SetSpeciesName(static_cast<int>(i), species[i]);
      const TStringArray gears = ListEntries(gearList_);
      community.SetNumberOfGears(static_cast<int>(gears.size()));
      for (std::size_t i = 0; i < gears.size(); ++i)
        community.SetGearName(static_cast<int>(i), gears[i]);
      community.SelectAbundanceType(
          TSpAbModel::AbundanceTypeFromName(FromQ(cbSpeciesAbundance_->currentText())));
      // The species kind is set only when the community has species.
      if (community.NumberOfSpecies() > 0) community.SetSpeciesKind(cbComPopModel_->currentIndex());
      community.SetUnobservedSpecies(edExtraSpecies_->value());
      break;
    }
    case ekStock: {
      // An existing stock inside a stock is not rebuilt from the form. Only its name and accuracy
      // below are set.
      if (model && underStock_) break;
      if (!model) {
        created = std::make_unique<TMSStock>(0);
        model = created.get();
        nameIfEmpty(*model);
      }
      auto& stock = static_cast<TMSStock&>(*model);
      // SetKind is called only when the kind actually changed.
      if (stock.Kind() != cbPopModel_->currentIndex()) stock.SetKind(cbPopModel_->currentIndex());
      const TStringArray gears = ListEntries(gearList_);
      stock.SetNumberOfGears(static_cast<int>(gears.size()));
      for (std::size_t g = 0; g < gears.size(); ++g) stock.SetGearName(static_cast<int>(g), gears[g]);
      break;
    }
    case ekGLM: {
      if (!model) {
        auto glm = std::make_unique<TGLM>();
        // A new GLM is given an empty Y column.
        glm->SetYColumn(std::make_unique<TDataVector>());
        model = glm.get();
        created = std::move(glm);
        nameIfEmpty(*model);
      }
      auto& glm = static_cast<TLinearModel&>(*model);
      glm.SetHasConstant(cbConstant_->isChecked());
      if (auto* family = dynamic_cast<TGLM*>(&glm)) family->SetFamily(cbLinearModel_->currentIndex());
      // For example, 2 covariates under a stock with the population as a covariate and a constant
      // give 2 + 1 + 1 = 4 parameters.
      const int covariates =
          edNoofCov_->value() + (underStock_ && cbPopVarType_->currentIndex() == 0 ? 1 : 0);
      const int count = covariates + (glm.HasConstant() ? 1 : 0);
      if (glm.Count() != count) glm.SetCount(count);
      break;
    }
    case ekInterview: {
      if (!model) {
        auto interview = std::make_unique<TStockAssessmentInterview>();
        interview->SetGearNames(&document_.GearNames());
        model = interview.get();
        created = std::move(interview);
        nameIfEmpty(*model);
      }
      break;
    }
    // Kind None returns before the name and accuracy are set, so it yields no model.
    default:
      return;
  }
  model->SetName(FromQ(edName_->text()));
  // StoreModel refuses an accuracy that is not a positive number; a preview keeps the
  // model's own.
  if (const auto accuracy = TryStrToFloat(FromQ(edAccuracy_->text())); accuracy && *accuracy > 0)
    model->Tolerance = *accuracy;
}

void TfmModelEdit::ShowSettings(const TModel* model) {
  // The caller's updating_ value is saved, so a call from UpdateForm leaves the flag set when this
  // returns.
  const bool filling = updating_;
  updating_ = true;
  // The table drops back to its title row, and shownValues_ is cleared to stay aligned with it.
  vlParameters_->setRowCount(1);
  shownValues_.clear();
  vlParameters_->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Model Parameter")));
  vlParameters_->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Current Value")));
  for (int c = 0; c < 2; ++c) vlParameters_->item(0, c)->setFlags(Qt::ItemIsEnabled);
  if (kind_ == ekNone || !model) {
    edName_->clear();
    edAccuracy_->setText(QStringLiteral("0.001"));
    cbLinearModel_->setCurrentIndex(0);
    cbPopVarType_->setCurrentIndex(1);
    cbPopTransform_->setCurrentIndex(0);
    cbSpeciesAbundance_->setCurrentIndex(0);
    cbPopModel_->setCurrentIndex(0);
    cbComPopModel_->setCurrentIndex(0);
    gearList_->clear();
    speciesList_->clear();
    if (kind_ == ekCommunity)
      cbSpeciesAbundance_->setCurrentText(QString::fromLatin1(AbundanceModelNames[2]));
    links_.clear();
    ShowLinksColumn();
    updating_ = filling;
    return;
  }
  edName_->setText(ToQ(model->Name()));
  edAccuracy_->setText(ToQ(FloatToStr(model->Tolerance)));
  if (const auto* community = dynamic_cast<const TSpAbModel*>(model)) {
    const int type = community->AbundanceType();
    cbSpeciesAbundance_->setCurrentText(QString::fromLatin1(AbundanceModelNames[type]));
    extraSpeciesRow_->setEnabled(type >= 2);
    // A negative species kind shows the first item.
    cbComPopModel_->setCurrentIndex(std::max(0, community->SpeciesKind()));
    TStringArray gears, species;
    for (int g = 0; g < community->NumberOfGears(); ++g) gears.push_back(community->GearName(g));
    for (int i = 0; i < community->NumberOfSpecies(); ++i) species.push_back(community->SpeciesName(i));
    SetListEntries(gearList_, gears);
    SetListEntries(speciesList_, species);
    edExtraSpecies_->setValue(community->UnobservedSpecies());
  } else if (const auto* stock = dynamic_cast<const TMSStock*>(model)) {
    cbPopModel_->setCurrentIndex(stock->Kind());
    TStringArray gears;
    for (int g = 0; g < stock->NumberOfGears(); ++g) gears.push_back(stock->GearName(g));
    SetListEntries(gearList_, gears);
  } else if (const auto* glm = dynamic_cast<const TLinearModel*>(model)) {
    if (const auto* family = dynamic_cast<const TGLM*>(glm)) cbLinearModel_->setCurrentIndex(family->Family());
    cbConstant_->setChecked(glm->HasConstant());
    // This reverses BuildModel's count. For example, 4 parameters with a constant, under a stock
    // with the population as a covariate, show 2 covariates.
    const int covariates = glm->Count() - (glm->HasConstant() ? 1 : 0) -
                           (underStock_ && cbPopVarType_->currentIndex() == 0 ? 1 : 0);
    edNoofCov_->setValue(std::max(0, covariates));
  } else if (dynamic_cast<const TStockAssessmentInterview*>(model)) {
    SetListEntries(gearList_, document_.GearNames());
  }
  // Each parameter gets a row, and its value text is remembered so StoreModel can tell whether the
  // user touched it.
  for (int q = 0; q < model->Count(); ++q)
    AppendParameterRow(model->ParameterName(q), FloatToStr(model->GetValue(q)));
  updating_ = filling;
}

// -- Parameter rows and links -------------------------------------------------------------------

int TfmModelEdit::ParameterRows() const { return std::max(0, vlParameters_->rowCount() - 1); }

// A row with no item gives an empty key.
std::string TfmModelEdit::ParameterKey(int q) const {
  const QTableWidgetItem* item = vlParameters_->item(q + 1, 0);
  return item ? FromQ(item->text()) : std::string();
}

void TfmModelEdit::AppendParameterRow(const std::string& name, const std::string& value) {
  const int row = vlParameters_->rowCount();
  vlParameters_->insertRow(row);
  auto* key = new QTableWidgetItem(ToQ(name));
  // Only a dependent probability model's parameters are named here.
  if (kind_ != ekDependent) key->setFlags(key->flags() & ~Qt::ItemIsEditable);
  vlParameters_->setItem(row, 0, key);
  vlParameters_->setItem(row, 1, new QTableWidgetItem(ToQ(value)));
  // StoreModel compares the cell's text with this saved text to decide whether the value was
  // edited.
  shownValues_.push_back(ToQ(value));
}

void TfmModelEdit::ShowLinksColumn() {
  lbKernelParam_->clear();
  for (const TParameterLink& link : links_) {
    // Every link gets a tree row, linked or not, so the tree rows follow the parameter rows in
    // order.
    const QString name = link.Kernel.empty() ? QStringLiteral(" ") : ToQ(link.Kernel);
    lbKernelParam_->addTopLevelItem(
        new QTreeWidgetItem({name, link.Kernel.empty() ? QString() : ToQ(link.Transform)}));
  }
}

void TfmModelEdit::AddParameter() {
  if (kind_ != ekDependent) return;
  // No link is added for the new row. StoreModel treats a row past the end of links_ as unlinked.
  AppendParameterRow("New Parameter", "0");
}

void TfmModelEdit::DeleteParameter() {
  const int row = vlParameters_->currentRow();
  const int q = row - 1;
  // The title row and the no-selection case (currentRow -1) both give q below 0, and nothing is
  // deleted.
  if (q < 0) return;
  // Only rows past the kernel's own parameters may go. Without a kernel no row can be deleted.
  if (!kernel_ || q < kernel_->Count()) throw ESarvenna(kOnlyNuisanceParameters);
  vlParameters_->removeRow(row);
  // shownValues_ and links_ drop the same index so they stay aligned with the table rows.
  if (q < shownValues_.size()) shownValues_.removeAt(q);
  if (q < static_cast<int>(links_.size())) {
    links_.erase(links_.begin() + q);
    ShowLinksColumn();
  }
}

void TfmModelEdit::ClearLinks() {
  links_.clear();
  ShowLinksColumn();
}

void TfmModelEdit::AutoLinkParameters() {
  // Each row starts unlinked. The first kernel parameter whose name matches the row's key,
  // ignoring case, is linked with an empty transform, which StoreModel reads as no transform.
  links_.assign(static_cast<std::size_t>(ParameterRows()), TParameterLink{});
  if (!kernel_) return ShowLinksColumn();
  for (int q = 0; q < ParameterRows(); ++q) {
    const QString key = ToQ(ParameterKey(q));
    for (int m = 0; m < kernel_->Count(); ++m) {
      if (ToQ(kernel_->ParameterName(m)).compare(key, Qt::CaseInsensitive) == 0) {
        links_[static_cast<std::size_t>(q)] = {kernel_->ParameterName(m), std::string()};
        break;
      }
    }
  }
  ShowLinksColumn();
}

void TfmModelEdit::EditParamLinks() {
  if (!kernel_) return;
  TStringArray names;
  for (int q = 0; q < ParameterRows(); ++q) names.push_back(ParameterKey(q));
  linksDialog_->ShowLinks(*kernel_, links_, names);
  linksDialog_->exec();
  linksDialog_->TakeLinks(links_, names);
  ShowLinksColumn();
}

// -- Gear and species lists ------------------------------------------------------------------

void TfmModelEdit::SetListEntries(QListWidget* list, const TStringArray& entries) {
  // Signals are blocked so that refilling the list does not reach ListChanged, and the counts are
  // updated here directly.
  const QSignalBlocker block(list);
  list->clear();
  for (const std::string& entry : entries) {
    auto* item = new QListWidgetItem(ToQ(entry), list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  if (list == gearList_) gearCount_ = list->count();
  if (list == speciesList_) speciesCount_ = list->count();
  addGear_->setEnabled(gearCount_ < kListLimit);
  deleteGear_->setEnabled(gearCount_ > 1);
  addSpecies_->setEnabled(speciesCount_ < kListLimit);
  deleteSpecies_->setEnabled(speciesCount_ > 1);
}

TStringArray TfmModelEdit::ListEntries(const QListWidget* list) const {
  TStringArray entries;
  for (int i = 0; i < list->count(); ++i) entries.push_back(FromQ(list->item(i)->text()));
  return entries;
}

void TfmModelEdit::ListChanged() {
  // Renaming an entry waits for OK; a change of count rebuilds the preview at once.
  if (gearList_->count() == gearCount_ && speciesList_->count() == speciesCount_) return;
  gearCount_ = gearList_->count();
  speciesCount_ = speciesList_->count();
  RunAndShowFailure([this] { UpdateForm(); });
}

void TfmModelEdit::AddGear() {
  if (gearList_->count() >= kListLimit) return;
  TStringArray entries = ListEntries(gearList_);
  // A new entry is numbered from the current count, so a list of two gears gets "Gear 2".
  entries.push_back("Gear " + IntToStr(gearList_->count()));
  SetListEntries(gearList_, entries);
  RunAndShowFailure([this] { UpdateForm(); });
}

void TfmModelEdit::DeleteGear() {
  // A gear can be removed down to an empty list. Species stop at one, as the check in
  // DeleteSpecies shows.
  if (gearList_->count() == 0) return;
  TStringArray entries = ListEntries(gearList_);
  entries.pop_back();
  SetListEntries(gearList_, entries);
  RunAndShowFailure([this] { UpdateForm(); });
}

void TfmModelEdit::AddSpecies() {
  if (speciesList_->count() >= kListLimit) return;
  TStringArray entries = ListEntries(speciesList_);
  entries.push_back("Species " + IntToStr(speciesList_->count()));
  SetListEntries(speciesList_, entries);
  RunAndShowFailure([this] { UpdateForm(); });
}

void TfmModelEdit::DeleteSpecies() {
  if (speciesList_->count() < 2) return;
  TStringArray entries = ListEntries(speciesList_);
  entries.pop_back();
  SetListEntries(speciesList_, entries);
  RunAndShowFailure([this] { UpdateForm(); });
}

// -- Storing ---------------------------------------------------------------------------------

std::unique_ptr<TModel> TfmModelEdit::StoreModel(TMSStock* stock, TModel* model) {
  if (underStock_ && !stock) throw ESarvenna(kInternalModelStructure);
  if (!model && adopted_) model = adopted_.get();
  // The model is replaced when there is none or its kind differs from the form's kind. Replacing a
  // model inside a stock is refused.
  const bool replacing = !model || KindOf(model) != kind_;
  if (model && replacing && underStock_) throw ESarvenna(kInternalModelStructure);
  // Everything typed is checked before anything changes.
  const auto accuracy = TryStrToFloat(FromQ(edAccuracy_->text()));
  if (!accuracy || !(*accuracy > 0)) throw ESarvenna(kAccuracyNotANumber);
  std::vector<std::optional<double>> values;  // empty: the value as shown, kept exactly
  for (int q = 0; q < ParameterRows(); ++q) {
    const QTableWidgetItem* item = vlParameters_->item(q + 1, 1);
    const std::string text = item ? FromQ(item->text().trimmed()) : std::string();
    const auto value = TryStrToFloat(text);
    // For example, this gives "The value of parameter a is not a number".
    if (!value) throw ESarvenna(kParameterValue + ParameterKey(q) + " is not a number");
    // A value left as shown keeps the model's own, to the last digit; after a change of
    // settings that is the value the model itself carries over.
    const bool untouched = item && q < static_cast<int>(shownValues_.size()) &&
                           item->text() == shownValues_[static_cast<std::size_t>(q)];
    values.push_back(untouched ? std::nullopt : value);
  }

  std::unique_ptr<TModel> result;
  if (replacing) {
    // The preview becomes the result and is rebuilt once more so that it matches the form. With no
    // preview, BuildModel creates the model here.
    result = std::move(working_);
    BuildModel(result, result.get());
    model = result.get();
  } else {
    working_.reset();
    // A new model handed to SetupEditor comes back to the caller (or goes into the stock).
    if (adopted_ && adopted_.get() == model) result = std::move(adopted_);
    BuildModel(result, model);
  }
  if (!model) return nullptr;  // kind "None"
  model->Tolerance = *accuracy;

  // This is a copy, so moving the population's row below does not change links_.
  TParameterLinks links = links_;
  if (underStock_ && kind_ == ekGLM) {
    auto& glm = static_cast<TLinearModel&>(*model);
    int g = -1;
    for (int i = 0; i < stock->NumberOfGLMs(); ++i) {
      if (&stock->GLM(i) == model) g = i;
    }
    const bool asCovariate = cbPopVarType_->currentIndex() == 0;
    if (g < 0) {
      // A new GLM must be owned here so that it can be handed to the stock.
      if (!result) throw ESarvenna(kInternalModelStructure);
      // Before the stock takes a new GLM that uses the population as a covariate, the preview's
      // population column is removed.
      if (asCovariate && populationRow_ >= 0 && populationRow_ < glm.Count())
        glm.RemoveColumn(&glm.GetXColumn(populationRow_));
      auto owned = std::unique_ptr<TGLM>(static_cast<TGLM*>(result.release()));
      stock->AddGLM(std::move(owned), asCovariate ? StockRoleCovariate : StockRoleTrials);
      g = stock->NumberOfGLMs() - 1;
    } else {
      stock->SetGLMRole(g, asCovariate ? StockRoleCovariate : StockRoleTrials);
    }
    stock->SetLinkTransform(g, cbPopTransform_->currentIndex());
    const int code = stock->LinkCode(g);
    // For example, if populationRow_ is 1 and the stock's code is 2, the value typed for row 1
    // moves to position 2, and an empty link is put in at position 2 after the old link at 1 is
    // removed.
    if (code != populationRow_ && populationRow_ >= 0 &&
        populationRow_ < static_cast<int>(values.size())) {
      // The population's parameter moved: its row goes with it.
      const auto from = static_cast<std::size_t>(populationRow_);
      const std::optional<double> value = values[from];
      values.erase(values.begin() + populationRow_);
      if (from < links.size()) links.erase(links.begin() + populationRow_);
      if (code >= 0) {
        values.insert(values.begin() + std::min<int>(code, static_cast<int>(values.size())), value);
        links.insert(links.begin() + std::min<int>(code, static_cast<int>(links.size())), TParameterLink{});
      }
    }
  }

  // When there are fewer values than parameters, the extra parameters keep their own values.
  const int count = std::min<int>(model->Count(), static_cast<int>(values.size()));
  for (int q = 0; q < count; ++q) {
    if (kind_ == ekDependent) model->SetParameterName(q, ParameterKey(q));
    if (const auto& value = values[static_cast<std::size_t>(q)]) model->SetValue(q, *value);
  }
  if (kernel_) {
    for (int q = 0; q < model->Count(); ++q) {
      TDataVector* column = &model->Column(q);
      const TParameterLink* link =
          q < static_cast<int>(links.size()) ? &links[static_cast<std::size_t>(q)] : nullptr;
      // A link that is empty, or whose name the kernel does not have, detaches the parameter's
      // column from the kernel.
      const int m = link && !link->Kernel.empty() ? kernel_->IndexOfName(link->Kernel) : -1;
      if (m < 0) {
        kernel_->ReplaceSource(column, nullptr);
        continue;
      }
      // A link already in place keeps its transform.
      if (kernel_->Column(m).Source() == column) continue;
      // The column is first detached from whatever kernel column held it, then attached to the
      // linked column with the link's transform.
      kernel_->ReplaceSource(column, nullptr);
      kernel_->Column(m).Attach(column);
      kernel_->Column(m).ChangeTransform(
          TransformFromName(link->Transform.empty() ? TransformNames[trNone] : link->Transform));
      // A dependent probability model's parameter takes its bounds from the kernel parameter it is
      // linked to.
      if (kind_ == ekDependent) {
        model->SetLowerBound(q, kernel_->LowerBound(m));
        model->SetUpperBound(q, kernel_->UpperBound(m));
      }
    }
  }
  // result is empty when the edited model was kept or when a new GLM went into the stock.
  // Otherwise the caller owns the new model.
  return result;
}

}  // namespace sarvenna
