/*
 * Tests for the model editor dialog, run against freshly loaded copies of the demonstration
 * assessment. The helpers load the file, find the first probability-model member whose source is a
 * single stock, and take a snapshot of everything the editor may change in that stock. Each test
 * calls SetupEditor or SetupNewModel first and then drives the form's widgets. It finishes with
 * StoreModel or reject and checks the model. StoreModel writes into a stock it is handed and
 * returns nullptr, or with no stock returns the new model it built. Refused input must throw
 * ESarvenna and leave the snapshot unchanged.
 */
#include "ui/models/ModelEditor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/Exceptions.h"
#include "numerics/NumberFormat.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/DataVectors.h"
#include "statistics/GLM.h"
#include "stock/MSStock.h"

namespace sarvenna {
namespace {

// Each call reads the file again, so two calls give two separate documents that can be changed and
// compared independently.
std::unique_ptr<TOrvelCatchEffort> LoadDemo() { return LoadModelFile(SARVENNA_DEMO_PATH); }

// The demo's catch-and-effort model and the probability model it serves.
TMSStock* DemoStock(TOrvelCatchEffort& document, TKernelPDF** member = nullptr) {
  // Members are scanned in order and the first one whose Source is a TMSStock wins; member is
  // filled only when the caller passes somewhere to put it.
  TKernelPDFList& list = document.ProbabilityModels();
  for (int k = 0; k < list.ModelCount(); ++k) {
    if (auto* stock = dynamic_cast<TMSStock*>(list.Member(k)->Source())) {
      if (member) *member = list.Member(k);
      return stock;
    }
  }
  // Callers dereference the result without checking, so the demonstration file must hold at least
  // one stock-sourced member.
  return nullptr;
}

// Parameter i takes names[i]; for example {"b", "Z"} gives parameter 0 named "b" and parameter 1
// named "Z".
std::unique_ptr<TKernelPDF> NamedKernel(const std::vector<std::string>& names) {
  auto kernel = std::make_unique<TKernelPDF>(static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) kernel->SetParameterName(static_cast<int>(i), names[i]);
  return kernel;
}

// What the editor may change in a stock, to compare before and after.
struct TStockState {
  std::string Name;
  double Tolerance;
  int Kind;
  std::vector<std::string> Gears;
  std::vector<std::string> Parameters;
  std::vector<double> Values;
  std::vector<int> Links;  // per parameter the probability model column viewing it
  // The defaulted equality compares every field, so one EXPECT_EQ on two snapshots catches a
  // change to any of them.
  bool operator==(const TStockState&) const = default;
};

TStockState StateOf(const TMSStock& stock, const TKernelPDF& member) {
  // The braces follow the field order; Gears, Parameters and Links start empty and are filled by
  // the loops below.
  TStockState state{stock.Name(), stock.Tolerance, stock.Kind(), {}, {}, stock.Values(), {}};
  for (int g = 0; g < stock.NumberOfGears(); ++g) state.Gears.push_back(stock.GearName(g));
  for (int q = 0; q < stock.Count(); ++q) {
    state.Parameters.push_back(stock.ParameterName(q));
    // A stock column that no kernel column views records whatever IndexOfSource returns for no
    // match, which the tests expect to be -1.
    state.Links.push_back(member.IndexOfSource(&stock.Column(q)));
  }
  return state;
}

// Sets the value cell of the parameter named name.
void TypeValue(TfmModelEdit& editor, const std::string& name, const QString& text) {
  // Row 0 is a header row (rowCount is Count() + 1), so parameter rows are searched from row 1,
  // matching the name in column 0 and writing column 1.
  QTableWidget& rows = *editor.Parameters();
  for (int r = 1; r < rows.rowCount(); ++r) {
    if (rows.item(r, 0)->text().toStdString() == name) return rows.item(r, 1)->setText(text);
  }
  // FAIL only returns from this helper; the calling test goes on, but the failure is recorded.
  FAIL() << "no parameter " << name;
}

// One copy is edited through the form and the other by setting the same kind and tolerance
// directly; the two stocks must agree before and after fitting.
TEST(ModelEditorTest, StockSettingsChangedInTheEditorFitAsTheSameChangeInTheModel) {
  auto edited = LoadDemo();
  auto direct = LoadDemo();
  TKernelPDF* member = nullptr;
  TMSStock& stock = *DemoStock(*edited, &member);
  TMSStock& reference = *DemoStock(*direct);
  // The kind must differ from 2 beforehand, or choosing it in the form would change nothing.
  ASSERT_NE(stock.Kind(), 2);
  const std::vector<double> before = stock.Values();
  const int kindBefore = stock.Kind();

  TfmModelEdit editor(*edited);
  // A null second argument sets the editor up outside any stock; the stock itself is passed last
  // as the model being edited.
  editor.SetupEditor(*member, nullptr, TSourceKinds(), &stock);
  EXPECT_TRUE(editor.ModelTypeGroup()->isHidden());
  EXPECT_FALSE(editor.StockGroup()->isHidden());
  // One header row plus one row per stock parameter, in the stock's own order.
  ASSERT_EQ(editor.Parameters()->rowCount(), stock.Count() + 1);
  EXPECT_EQ(editor.Parameters()->item(1, 0)->text().toStdString(), stock.ParameterName(0));
  // This box index is paired with SetKind(2) on the reference copy below.
  editor.PopModelBox()->setCurrentIndex(2);
  editor.AccuracyEdit()->setText(QStringLiteral("1E-7"));
  // The form previews the new kind without touching the model before OK.
  EXPECT_EQ(stock.Kind(), kindBefore);
  // Editing an existing stock changes it in place, so no new model is returned.
  EXPECT_EQ(editor.StoreModel(nullptr, &stock), nullptr);

  reference.SetKind(2);
  reference.Tolerance = 1e-7;
  ASSERT_EQ(stock.Kind(), 2);
  ASSERT_EQ(stock.Count(), reference.Count());
  for (int q = 0; q < stock.Count(); ++q) {
    EXPECT_EQ(stock.ParameterName(q), reference.ParameterName(q));
    // Exact equality: carrying values through the form must not round them.
    EXPECT_EQ(stock.GetValue(q), reference.GetValue(q)) << stock.ParameterName(q);
  }
  // Both fits start from identical states, so exact agreement is expected; the check after the
  // loop shows the fit really moved the values.
  stock.Fit();
  reference.Fit();
  for (int q = 0; q < stock.Count(); ++q)
    EXPECT_EQ(stock.GetValue(q), reference.GetValue(q)) << stock.ParameterName(q);
  EXPECT_NE(stock.Values(), before);
}

TEST(ModelEditorTest, TypedValuesReachTheModelAndUntouchedOnesKeepEveryDigit) {
  auto document = LoadDemo();
  TKernelPDF* member = nullptr;
  TMSStock& stock = *DemoStock(*document, &member);
  const std::vector<double> before = stock.Values();
  TfmModelEdit editor(*document);
  editor.SetupEditor(*member, nullptr, TSourceKinds(), &stock);
  // The surrounding spaces must be dropped, so the stored value is exactly 0.25.
  TypeValue(editor, stock.ParameterName(1), QStringLiteral(" 0.25 "));
  editor.NameEdit()->setText(QStringLiteral("Prawns"));
  editor.StoreModel(nullptr, &stock);
  EXPECT_EQ(stock.Name(), "Prawns");
  for (int q = 0; q < stock.Count(); ++q)
    EXPECT_EQ(stock.GetValue(q), q == 1 ? 0.25 : before[static_cast<std::size_t>(q)]) << q;
}

// Each case makes several valid edits (name, kind, cleared links, accuracy) and then supplies one
// bad input; StoreModel must throw and apply none of the edits.
TEST(ModelEditorTest, ImpossibleValuesAreRefusedAndChangeNothing) {
  struct TCase {
    const char* Accuracy;
    const char* Value;  // typed into the first parameter's value cell
    bool UnderStockWithoutStock;
    std::string Message;
  };
  const std::string notANumber = "The value of parameter ";
  // Zero and negative accuracies are refused with the same message as text that is not a number;
  // "1,5" and an empty cell are refused as parameter values.
  const std::vector<TCase> cases = {
      {"abc", nullptr, false, kAccuracyNotANumber},
      {"0", nullptr, false, kAccuracyNotANumber},
      {"-0.01", nullptr, false, kAccuracyNotANumber},
      {"0.001", "1,5", false, notANumber},
      {"0.001", "", false, notANumber},
      {"0.001", nullptr, true, kInternalModelStructure},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message + " / " + c.Accuracy);
    auto document = LoadDemo();
    TKernelPDF* member = nullptr;
    TMSStock& stock = *DemoStock(*document, &member);
    const TStockState before = StateOf(stock, *member);
    TfmModelEdit editor(*document);
    // Under a stock: the stock the editor was set up with must come back to StoreModel.
    editor.SetupEditor(*member, c.UnderStockWithoutStock ? &stock : nullptr, TSourceKinds(),
                       &stock);
    editor.NameEdit()->setText(QStringLiteral("Renamed"));
    editor.PopModelBox()->setCurrentIndex(3);
    editor.ClearLinks();
    // fromLatin1 is enough because every case string is plain ASCII.
    editor.AccuracyEdit()->setText(QString::fromLatin1(c.Accuracy));
    // A null Value leaves the parameter table as it was, so only the accuracy can fail.
    if (c.Value) TypeValue(editor, stock.ParameterName(0), QString::fromLatin1(c.Value));
    try {
      editor.StoreModel(nullptr, &stock);
      // Reaching this line means StoreModel accepted input it should have refused.
      ADD_FAILURE() << "taken";
    } catch (const ESarvenna& failure) {
      // rfind with start position 0 can only match at the beginning, so this checks that the
      // message starts with the expected text.
      EXPECT_EQ(std::string(failure.what()).rfind(c.Message, 0), 0u) << failure.what();
      if (c.Value) {
        // Value errors must also name the parameter whose cell was wrong.
        EXPECT_NE(std::string(failure.what()).find(stock.ParameterName(0)), std::string::npos);
      }
    }
    // Comparing the whole snapshot confirms that nothing was partly written before the throw.
    EXPECT_EQ(StateOf(stock, *member), before);
  }
}

// Changes made in the form, including an added gear, a new kind and cleared links, must stay out
// of the stock when the dialog is rejected.
TEST(ModelEditorTest, CancelLeavesTheModelAsItWas) {
  auto document = LoadDemo();
  TKernelPDF* member = nullptr;
  TMSStock& stock = *DemoStock(*document, &member);
  const TStockState before = StateOf(stock, *member);
  TfmModelEdit editor(*document);
  editor.SetupEditor(*member, nullptr, TSourceKinds(), &stock);
  editor.PopModelBox()->setCurrentIndex(3);
  editor.AddGear();
  editor.ClearLinks();
  editor.NameEdit()->setText(QStringLiteral("Renamed"));
  editor.reject();
  EXPECT_EQ(StateOf(stock, *member), before);
}

TEST(ModelEditorTest, NewSourceOffersTheKindsGivenAndDependentModelLinksEveryParameter) {
  auto document = LoadDemo();
  auto kernel = NamedKernel({"r", "K", "q", "B0", "M"});
  TfmModelEdit editor(*document);
  TSourceKinds offered;
  // Each offered kind is one set bit; the type box must list them in the order shown below, with
  // their display names.
  for (int k : {ekNone, ekDependent, ekStock, ekGLM, ekInterview}) offered.set(k);
  editor.SetupEditor(*kernel, nullptr, offered, nullptr);
  QStringList listed;
  for (int i = 0; i < editor.ModelTypeBox()->count(); ++i) listed << editor.ModelTypeBox()->itemText(i);
  EXPECT_EQ(listed, QStringList({"None", "Dependent Probability", "Single Population", "GLM",
                                 "Interview"}));

  editor.ModelTypeBox()->setCurrentText(QStringLiteral("Dependent Probability"));
  ASSERT_EQ(editor.Kind(), ekDependent);
  // The Dependent kind starts with one row per kernel parameter: the header plus r, K, q, B0 and M
  // makes 6.
  ASSERT_EQ(editor.Parameters()->rowCount(), 6);
  editor.AddParameter();
  editor.AddParameter();
  ASSERT_EQ(editor.Parameters()->rowCount(), 8);
  // Row 3 holds a kernel parameter, so deleting it must throw kOnlyNuisanceParameters and leave
  // all 8 rows.
  editor.Parameters()->setCurrentCell(3, 1);
  try {
    editor.DeleteParameter();
    FAIL() << "a parameter of the probability model was deleted";
  } catch (const ESarvenna& failure) {
    EXPECT_STREQ(failure.what(), kOnlyNuisanceParameters);
  }
  EXPECT_EQ(editor.Parameters()->rowCount(), 8);
  // Deleting the last added row brings the count back to 7; the other added row keeps its default
  // name "New Parameter".
  editor.Parameters()->item(7, 0)->setText(QStringLiteral("Last"));
  editor.Parameters()->setCurrentCell(7, 1);
  editor.DeleteParameter();
  EXPECT_EQ(editor.Parameters()->rowCount(), 7);

  // With no stock in either argument, StoreModel builds and returns the new model.
  std::unique_ptr<TModel> model = editor.StoreModel(nullptr, nullptr);
  ASSERT_NE(dynamic_cast<TKernelPDFList*>(model.get()), nullptr);
  ASSERT_EQ(model->Count(), 6);
  EXPECT_EQ(model->ParameterName(5), "New Parameter");
  // Each kernel column m must now be sourced from model column m with no transform; the extra
  // parameter at index 5 is viewed by no kernel column.
  for (int m = 0; m < kernel->Count(); ++m) {
    EXPECT_EQ(kernel->Column(m).Source(), &model->Column(m)) << m;
    EXPECT_EQ(kernel->Column(m).GetTransform(), trNone);
  }
  EXPECT_EQ(kernel->IndexOfSource(&model->Column(5)), -1);
}

TEST(ModelEditorTest, AutoLinkMatchesNamesWhateverTheCaseAndLeavesTheOthersUnlinked) {
  auto document = LoadDemo();
  auto kernel = NamedKernel({"b", "Z"});
  TfmModelEdit editor(*document);
  TSourceKinds offered;
  offered.set(ekGLM);
  editor.SetupEditor(*kernel, nullptr, offered, nullptr);
  editor.ModelTypeBox()->setCurrentText(QStringLiteral("GLM"));
  // Without a constant, two covariates give exactly two parameter rows after the header, and the
  // second is named "B".
  editor.ConstantBox()->setChecked(false);
  editor.CovariatesEdit()->setValue(2);
  ASSERT_EQ(editor.Parameters()->rowCount(), 3);
  ASSERT_EQ(editor.Parameters()->item(2, 0)->text(), QStringLiteral("B"));
  // Matching ignores case, so kernel "b" links to model parameter "B" while "Z" finds no partner.
  editor.AutoLinkParameters();
  ASSERT_EQ(editor.KernelParameters()->topLevelItemCount(), 2);
  // The tree has one entry per model parameter, showing the linked kernel name, or a single space
  // when none is linked.
  EXPECT_EQ(editor.KernelParameters()->topLevelItem(0)->text(0), QStringLiteral(" "));
  EXPECT_EQ(editor.KernelParameters()->topLevelItem(1)->text(0), QStringLiteral("b"));

  std::unique_ptr<TModel> model = editor.StoreModel(nullptr, nullptr);
  ASSERT_NE(dynamic_cast<TGLM*>(model.get()), nullptr);
  // The links shown in the tree must become the stored column sources; kernel "Z" is left with a
  // null source.
  EXPECT_EQ(kernel->Column(0).Source(), &model->Column(1));
  EXPECT_EQ(kernel->Column(1).Source(), nullptr);
  EXPECT_EQ(kernel->IndexOfSource(&model->Column(0)), -1);
}

TEST(ModelEditorTest, NewIndexModelGoesIntoTheStockWithThePopulationAsCovariate) {
  auto document = LoadDemo();
  TKernelPDF* member = nullptr;
  TMSStock& stock = *DemoStock(*document, &member);
  const int glms = stock.NumberOfGLMs();
  TfmModelEdit editor(*document);
  TSourceKinds offered;
  offered.set(ekGLM);
  // A new model set up under the stock shows the population-variable panel, which editing a
  // detached source does not need.
  editor.SetupNewModel(*member, &stock, offered, std::make_unique<TGLM>());
  ASSERT_EQ(editor.Kind(), ekGLM);
  EXPECT_FALSE(editor.PopVarTypeBox()->parentWidget()->isHidden());
  editor.ConstantBox()->setChecked(true);
  editor.CovariatesEdit()->setValue(1);
  editor.PopTransformBox()->setCurrentIndex(trLog);
  // Constant, the population's catchability, one covariate.
  ASSERT_EQ(editor.Parameters()->rowCount(), 4);
  // The catchability parameter is named "q" plus the stock's earlier GLM count; with 0 GLMs it is
  // "q0".
  const std::string suffix = std::to_string(glms);
  EXPECT_EQ(editor.Parameters()->item(2, 0)->text().toStdString(), "q" + suffix);

  // Under a stock, storing adds the GLM to the stock rather than returning it.
  EXPECT_EQ(editor.StoreModel(&stock, nullptr), nullptr);
  ASSERT_EQ(stock.NumberOfGLMs(), glms + 1);
  // The new GLM takes index glms, the old count, and carries the chosen role, the log transform
  // and the three parameters shown in the table.
  EXPECT_EQ(stock.GLMRole(glms), StockRoleCovariate);
  EXPECT_EQ(stock.LinkTransform(glms), trLog);
  EXPECT_EQ(stock.GLM(glms).Count(), 3);
}

}  // namespace
}  // namespace sarvenna
