/*
 * Tests for the base model: parameter values with one sample column each, an offset into a
 * combined array, names and labels, links to other models' columns, and chains of models.
 * TCountingModel counts each simulation call and can fail on a chosen fit or perturb, so the tests
 * can check Simulate's call order and its recovery. Records are written and read back, with views
 * returned as references for their owner to link.
 */
#include "statistics/Model.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Passes only if the action throws EModel with exactly this text; other exceptions propagate.
template <typename F>
void ExpectModelError(F&& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected EModel \"" << message << "\"";
  } catch (const EModel& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// A model whose fit gives every value the number of fits so far and fails on chosen
// calls; it records the simulation protocol.
class TCountingModel : public TModel {
 public:
  explicit TCountingModel(int parameters) { SetCount(parameters); }
  double Fit() override {
    ++fits;
    // The failing fit throws before writing values, so the values of the previous fit remain.
    if (fits == failingFit) throw EModel("fit failed");
    // Each value becomes the fit number, so a sample row shows which fit produced it.
    for (int i = 0; i < Count(); ++i) values_[i] = fits;
    return 0;
  }
  void BeginSimulation() override { ++begins; }
  void EndSimulation() override { ++ends; }
  void Perturb() override {
    ++perturbs;
    if (perturbs == failingPerturb) throw std::runtime_error("perturb failed");
  }
  int fits = 0, begins = 0, ends = 0, perturbs = 0;
  // -1 never matches, because the counters start at 0 and only increase.
  int failingFit = -1, failingPerturb = -1;
};

TEST(ModelTest, CreateAndSetCount) {
  TModel model;
  EXPECT_EQ(model.Count(), 0);
  EXPECT_EQ(model.Offset(), -1);
  EXPECT_EQ(model.SampleHigh(), -1);
  // The sample count is set before the parameters. New columns take 4 rows, the frequency kind,
  // and an id equal to their index.
  model.SetSampleCount(4);
  model.SetCount(3);
  ASSERT_EQ(model.Columns().size(), 3u);
  ASSERT_EQ(model.Values().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(model.Column(i).Count(), 4) << i;
    EXPECT_EQ(model.Column(i).VariableKind(), varFrequency) << i;
    EXPECT_EQ(model.Column(i).ColumnId(), i) << i;
  }
  model.SetCount(1);
  EXPECT_EQ(model.Columns().size(), 1u);
  EXPECT_EQ(model.Values().size(), 1u);
  EXPECT_EQ(model.Params.size(), 1u);
}

TEST(ModelTest, ImportAndExportUseTheOffset) {
  TModel model;
  model.SetCount(2);
  // With offset 3, the two parameters occupy positions 3 and 4 of the combined array, and only
  // those are read or written.
  model.SetOffset(3);
  const TVariateArray combined = {0, 1, 2, 30, 40, 5};
  model.ImportValues(combined);
  EXPECT_EQ(model.Values(), (TVariateArray{30, 40}));
  TVariateArray out(6, -1.0);
  model.SetValue(1, 7);
  model.ExportValues(out);
  EXPECT_EQ(out, (TVariateArray{-1, -1, -1, 30, 7, -1}));
  // An array too short for the offset is refused instead of read past its end.
  EXPECT_THROW(model.ImportValues(TVariateArray{1, 2, 3, 4}), std::out_of_range);
}

TEST(ModelTest, NamesLabelsAndTexts) {
  TModel model;
  model.SetCount(2);
  model.SetParameterName(0, "Growth");
  model.SetParameterName(1, "Capacity");
  model.SetValue(0, 0.25);
  EXPECT_EQ(model.ParameterText(0), "Growth: 0.25");
  EXPECT_EQ(model.ValueText(0), "0.25");
  // Name lookup ignores case, and -1 means no match.
  EXPECT_EQ(model.IndexOfName("CAPACITY"), 1);
  EXPECT_EQ(model.IndexOfName("none"), -1);
  model.FunctionValue = 1.5;
  EXPECT_EQ(model.GoFText(), "GoF: 1.5");

  TDataVector catches(3);
  catches.SetName("Catch");
  EXPECT_EQ(model.SourceLabel(0), "");
  // The label is empty without a source, the source's name with one, and wrapped as Ln(...) under
  // a log transform.
  model.AttachParameterColumn(0, &catches);
  EXPECT_EQ(model.SourceLabel(0), "Catch");
  EXPECT_EQ(model.IndexOfSource(&catches), 0);
  catches.Fill(2.0);
  model.Column(0).SetTransform(trLog);
  EXPECT_EQ(model.SourceLabel(0), "Ln(Catch)");
  // DetachAll keeps the transformed values; 2 becomes ln 2.
  model.DetachAll();
  EXPECT_EQ(model.Column(0).Source(), nullptr);
  EXPECT_NEAR(model.Column(0)[0], std::log(2.0), 1e-15);
}

TEST(ModelTest, DeleteParameterMovesTheOthersDown) {
  TModel model;
  model.SetCount(3);
  model.SetLowerBound(2, -5);
  for (int i = 0; i < 3; ++i) {
    model.SetParameterName(i, std::string(1, char('a' + i)));
    model.SetValue(i, 10 + i);
  }
  // Names, values and bounds move down, so c's bound of -5 is now at index 1.
  model.DeleteParameter(1);
  ASSERT_EQ(model.Count(), 2);
  EXPECT_EQ(model.ParameterName(0), "a");
  EXPECT_EQ(model.ParameterName(1), "c");
  EXPECT_EQ(model.Values(), (TVariateArray{10, 12}));
  EXPECT_EQ(model.LowerBound(1), -5);

  TDataVector source(2);
  model.AttachParameterColumn(1, &source);
  // Only parameter 1, which has a source, survives.
  model.DeleteUnlinked();
  ASSERT_EQ(model.Count(), 1);
  EXPECT_EQ(model.ParameterName(0), "c");
}

TEST(ModelTest, LinkByNameMakesViewsOfTheOtherModel) {
  TModel theirs, ours;
  theirs.SetSampleCount(3);
  theirs.SetCount(2);
  theirs.SetParameterName(0, "R");
  theirs.SetParameterName(1, "K");
  theirs.Column(1).Fill(4.0);
  ours.SetCount(2);
  ours.SetParameterName(0, "x");
  ours.SetParameterName(1, "k");
  // Names match case-insensitively, so k links to K while x finds nothing. The view takes K's 3
  // rows and values but keeps our name.
  ours.LinkByName(theirs);
  EXPECT_EQ(ours.Column(0).Source(), nullptr);
  EXPECT_EQ(ours.Column(1).Source(), &theirs.Column(1));
  EXPECT_EQ(ours.ParameterName(1), "k");
  EXPECT_EQ(ours.Column(1).Count(), 3);
  EXPECT_EQ(ours.Column(1)[2], 4.0);
  // Each call detaches the views that the argument model holds of the caller's columns. The values
  // stay as they were.
  ours.DetachDependents(theirs);  // theirs holds no views of ours: nothing changes
  theirs.DetachDependents(ours);
  EXPECT_EQ(ours.Column(1).Source(), nullptr);
  EXPECT_EQ(ours.Column(1)[2], 4.0);
}

TEST(ModelTest, ColumnTransformOfALinkRecomputesTheMeanOrFallsBackToNone) {
  TModel source, model;
  source.SetSampleCount(4);
  source.SetCount(1);
  source.SetParameterName(0, "Catch");
  model.SetCount(1);
  model.SetParameterName(0, "q");
  model.AttachParameterColumn(0, &source.Column(0));
  const double values[] = {1.0, 4.0, 9.0, 16.0};
  for (int k = 0; k < 4; ++k) source.Column(0)[k] = values[k];

  // The value becomes the mean of the transformed sample: sqrt of 1, 4, 9 and 16 averages
  // (1+2+3+4)/4 = 2.5.
  EXPECT_TRUE(model.SetColumnTransform(0, trSquareRoot));
  EXPECT_EQ(model.Column(0).GetTransform(), trSquareRoot);
  EXPECT_DOUBLE_EQ(model.GetValue(0), (1.0 + 2.0 + 3.0 + 4.0) / 4);
  EXPECT_EQ(model.SourceLabel(0), "Sqrt(Catch)");
  // The source's own values are not converted through the view.
  EXPECT_EQ(source.Column(0)[1], 4.0);

  // A negative value: neither the log (which would make it missing) nor the square root
  // is allowed, and the column is back to the plain values.
  source.Column(0)[0] = -1.0;
  for (int t : {trLog, trSquareRoot}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(model.SetColumnTransform(0, t));
    EXPECT_EQ(model.Column(0).GetTransform(), trNone);
    EXPECT_EQ(model.Column(0)[0], -1.0);
    EXPECT_EQ(model.Column(0)[3], 16.0);
    EXPECT_DOUBLE_EQ(model.GetValue(0), (-1.0 + 4.0 + 9.0 + 16.0) / 4);
    EXPECT_EQ(model.SourceLabel(0), "Catch");
  }

  // Not a transform: refused before anything changes.
  EXPECT_THROW(model.SetColumnTransform(0, 5), EVector);
  EXPECT_EQ(model.Column(0).GetTransform(), trNone);
}

TEST(ModelTest, SimulateReportsProgressEveryHundredthOfTheRows) {
  struct Case {
    int rows;
    int reports;
  };
  // Reports come every rows/100 rows. 0 and 99 rows give none, 100 rows give 100 and 250 rows give
  // 125. ProcessEvents runs with each report.
  for (const Case c : {Case{0, 0}, Case{99, 0}, Case{100, 100}, Case{250, 125}}) {
    TCountingModel model(1);
    model.SetSampleCount(c.rows);
    int reports = 0, events = 0;
    model.ProcessEvents = [&events] { ++events; };
    model.Simulate([&reports] { ++reports; });
    EXPECT_EQ(reports, c.reports) << c.rows << " rows";
    EXPECT_EQ(events, c.reports) << c.rows << " rows";
    // One fit before the loop plus one for each sample row.
    EXPECT_EQ(model.fits, c.rows + 1) << c.rows << " rows";
    EXPECT_EQ(model.begins, 1);
    EXPECT_EQ(model.ends, 1);
  }
}

TEST(ModelTest, FailedFitKeepsTheRowsPreviousSample) {
  TCountingModel model(2);
  model.SetSampleCount(4);
  model.Column(0).Fill(-1);
  model.failingFit = 3;  // the fit of sample row 1 (the first fit precedes the loop)
  model.Simulate(nullptr);
  // Row 0 got fit 2, row 1 kept its fill of -1, row 2 got fit 4 and row 3 got fit 5.
  EXPECT_EQ(model.Column(0)[0], 2);
  EXPECT_EQ(model.Column(0)[1], -1);
  EXPECT_EQ(model.Column(0)[2], 4);
  EXPECT_EQ(model.Column(1)[3], 5);
  // LoadSample copies row 2 back into the values.
  model.LoadSample(2);
  EXPECT_EQ(model.Values(), (TVariateArray{4, 4}));
}

TEST(ModelTest, SimulationEndsWhenAnExceptionLeavesTheLoop) {
  TCountingModel model(1);
  model.SetSampleCount(5);
  model.failingPerturb = 2;
  // The perturb exception propagates, yet EndSimulation still runs once.
  EXPECT_THROW(model.Simulate(nullptr), std::runtime_error);
  EXPECT_EQ(model.ends, 1);
}

TEST(ModelTest, ChainsAppendRemoveAndOffsets) {
  auto head = std::make_unique<TModel>();
  head->SetCount(2);
  auto second = std::make_unique<TModel>();
  second->SetCount(3);
  auto third = std::make_unique<TModel>();
  third->SetCount(1);
  TModel* secondView = second.get();
  TModel* thirdView = third.get();
  head->Append(std::move(second));
  head->Append(std::move(third));
  // Offsets are handed out along the chain from 1: 2 parameters, then 3, then 1. The return value
  // is the next free position, 7.
  EXPECT_EQ(TModel::AssignOffsets(head.get(), 1), 7);
  EXPECT_EQ(head->Offset(), 1);
  EXPECT_EQ(secondView->Offset(), 3);
  EXPECT_EQ(thirdView->Offset(), 6);

  // The head cannot be removed from its own chain.
  ExpectModelError([&] { TModel::Remove(*head, *head); }, "Incorrect use of model list");
  // The removed model comes back owned and unlinked, and head now points to third.
  std::unique_ptr<TModel> removed = TModel::Remove(*head, *secondView);
  EXPECT_EQ(removed.get(), secondView);
  EXPECT_EQ(removed->Next(), nullptr);
  EXPECT_EQ(head->Next(), thirdView);
  TModel stranger;
  // A model that is not in the chain gives nullptr.
  EXPECT_EQ(TModel::Remove(*head, stranger), nullptr);
}

TEST(ModelTest, DestroyingALongChainDoesNotRecurse) {
  auto head = std::make_unique<TModel>();
  TModel* last = head.get();
  // 200000 models in one chain.
  for (int i = 0; i < 200000; ++i) {
    last->Append(std::make_unique<TModel>());
    last = last->Next();
  }
  head.reset();  // a recursive destruction would overflow the stack here
  SUCCEED();
}

TEST(ModelTest, RecordRoundTripRelinksViews) {
  TDataVector shared(2);
  shared.SetName("Shared");
  shared.SetColumnId(1);
  shared[0] = 5;
  shared[1] = 6;

  TModel model;
  model.SetName("Base");
  model.SetSampleCount(2);
  model.SetCount(2);
  model.SetOffset(4);
  model.SetValue(0, 1.25);
  model.SetValue(1, -3);
  model.SetParameterName(0, "r");
  model.Column(0)[1] = 9;
  model.AttachParameterColumn(1, &shared);
  model.SetParameterName(1, "s");
  int counter = 2;
  // The two sample columns take ids 2 and 3.
  model.AssignColumnIds(counter);
  EXPECT_EQ(counter, 4);

  std::stringstream stream;
  {
    TWriter writer(stream);
    model.WriteTo(writer);
  }
  TReader reader(stream);
  std::unique_ptr<TModel> copy = TModel::CreateFromReader(reader);
  EXPECT_EQ(copy->Name(), "Base");
  EXPECT_EQ(copy->Offset(), 4);
  EXPECT_EQ(copy->SampleHigh(), 1);
  EXPECT_EQ(copy->Values(), model.Values());
  EXPECT_EQ(copy->ParameterName(0), "r");
  EXPECT_EQ(copy->Column(0)[1], 9);
  EXPECT_EQ(copy->FindColumnById(2), &copy->Column(0));

  // The view comes back as a reference to column 1, for its owner to link.
  TDataVector* unresolved = copy->FindUnresolved();
  // The attached column comes back as a reference with id -1.
  ASSERT_EQ(unresolved, &copy->Column(1));
  EXPECT_EQ(unresolved->ColumnId(), -1);
  unresolved->Attach(&shared);
  unresolved->SetColumnId(0);
  // After attaching and giving it id 0, no column is reported as unresolved.
  EXPECT_EQ(copy->FindUnresolved(), nullptr);
  EXPECT_EQ(copy->Column(1)[1], 6);
  EXPECT_EQ(copy->ParameterName(1), "s");
}

TEST(ModelTest, SampleCountResizesTheColumns) {
  TModel model;
  model.SetCount(2);
  model.SetSampleCount(5);
  EXPECT_EQ(model.Column(1).Count(), 5);
  // Row 4 is the last of 5 rows; row 5 throws EVector.
  model.StoreSample(4);
  EXPECT_THROW(model.StoreSample(5), EVector);
  // A negative count leaves no sample rows and empties the columns.
  model.SetSampleCount(-2);
  EXPECT_EQ(model.SampleHigh(), -1);
  EXPECT_EQ(model.Column(0).Count(), 0);
}

}  // namespace
}  // namespace sarvenna
