/*
 * Exercises the kernel smoothing editor and the parameter link dialog on a small three-parameter
 * kernel density built in code. Editor tests show the kernel, edit matrix cells and check boxes,
 * then expect StoreKernel either to throw and leave the model untouched or to write the matrix and
 * switches back. Link tests select rows in the kernel, model and transform lists before AddLink,
 * and read the outcome from the link tree or through TakeLinks, which returns one entry per model
 * parameter name.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <cmath>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "numerics/Exceptions.h"
#include "probability/KernelPDF.h"
#include "statistics/Model.h"
#include "ui/models/KernelEditor.h"
#include "ui/models/ParamLinks.h"

namespace sarvenna {
namespace {

// Three parameters over eight rows that spread in every direction, smoothed.
std::unique_ptr<TKernelPDF> SmallKernel() {
  auto kernel = std::make_unique<TKernelPDF>(3);
  const char* names[] = {"r", "Binf", "q"};
  for (int i = 0; i < 3; ++i) kernel->SetParameterName(i, names[i]);
  const double rows[8][3] = {{0.3, 900, 1.0}, {0.4, 1100, 1.4}, {0.35, 1000, 0.9},
                             {0.5, 950, 1.2}, {0.45, 1200, 1.1}, {0.32, 1050, 1.3},
                             {0.38, 870, 1.05}, {0.42, 990, 0.95}};
  // Used rows are set before the columns are filled, and BuildSmoothing then works from these
  // eight rows.
  kernel->SetUsedRows(8);
  for (int r = 0; r < 8; ++r)
    for (int i = 0; i < 3; ++i) kernel->Column(i)[r] = rows[r][i];
  kernel->BuildSmoothing();
  return kernel;
}

std::vector<double> Matrix(const TKernelPDF& kernel) {
  std::vector<double> values;
  for (int r = 0; r < kernel.Count(); ++r)
    for (int c = 0; c < kernel.Count(); ++c) values.push_back(kernel.Covariance().GetValue(r, c));
  return values;
}

TEST(KernelEditorTest, ShowsTheSmoothingAndKeepsItSymmetricWhileEdited) {
  auto kernel = SmallKernel();
  kernel->Unstandardise();
  const std::vector<double> h = Matrix(*kernel);
  TfmEditKernel editor;
  editor.ShowKernel(*kernel);
  QTableWidget& grid = *editor.Matrix();
  ASSERT_EQ(grid.rowCount(), 3);
  EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), QStringLiteral("Binf"));
  EXPECT_NEAR(grid.item(1, 2)->text().toDouble(), h[1 * 3 + 2], 1e-13 * std::abs(h[5]));
  // The Recalculate box is checked exactly when the smoothing is not fixed.
  EXPECT_EQ(editor.RecalculateBox()->isChecked(), !kernel->SmoothingFixed());
  grid.item(1, 2)->setText(QStringLiteral("0.125"));
  // Editing (1, 2) writes the same text into its mirror (2, 1), keeping the matrix symmetric.
  EXPECT_EQ(grid.item(2, 1)->text(), QStringLiteral("0.125"));
  // The diagonal has no mirror to follow.
  grid.item(0, 0)->setText(QStringLiteral("0.01"));
  EXPECT_NEAR(grid.item(1, 1)->text().toDouble(), h[4], 1e-13 * std::abs(h[4]));
}

TEST(KernelEditorTest, AnEmptyCellIsRefusedAndTheModelKeepsItsMatrix) {
  auto kernel = SmallKernel();
  TfmEditKernel editor;
  editor.ShowKernel(*kernel);
  const std::vector<double> h = Matrix(*kernel);
  const bool fixed = kernel->SmoothingFixed();
  editor.Matrix()->item(0, 1)->setText(QString());
  editor.RecalculateBox()->setChecked(fixed);  // would flip the switch
  try {
    // StoreKernel must throw kInvalidCovarianceMatrix before changing anything; the matrix and the
    // fixed flag are compared afterwards.
    editor.StoreKernel();
    FAIL() << "an empty cell was taken";
  } catch (const ESarvenna& failure) {
    EXPECT_STREQ(failure.what(), kInvalidCovarianceMatrix);
  }
  kernel->Unstandardise();
  EXPECT_EQ(Matrix(*kernel), h);
  EXPECT_EQ(kernel->SmoothingFixed(), fixed);
}

TEST(KernelEditorTest, StoredMatrixAndSwitchesReachTheModel) {
  auto kernel = SmallKernel();
  TfmEditKernel editor;
  editor.ShowKernel(*kernel);
  editor.Matrix()->item(0, 0)->setText(QStringLiteral("0.0025"));
  // With Recalculate unchecked the fixed notice is shown, and storing sets SmoothingFixed while
  // the cleared box turns FitBandwidths off.
  editor.RecalculateBox()->setChecked(false);
  editor.FitSmoothBox()->setChecked(false);
  EXPECT_FALSE(editor.FixedNotice()->isHidden());
  editor.StoreKernel();
  EXPECT_TRUE(kernel->SmoothingFixed());
  EXPECT_FALSE(kernel->FitBandwidths());
  kernel->Unstandardise();
  EXPECT_NEAR(kernel->Covariance().GetValue(0, 0), 0.0025, 1e-12);
}

TEST(ParamLinksTest, AddingNeedsAParameterOnBothSides) {
  auto kernel = SmallKernel();
  TfmParamLinks links;
  // No links to start with and two model names; only the kernel side is then selected, so AddLink
  // must throw kSelectBothParameters and add no row.
  links.ShowLinks(*kernel, {}, {"r", "K"});
  links.KernelList()->setCurrentRow(0);
  try {
    links.AddLink();
    FAIL() << "a link without a source parameter was added";
  } catch (const ESarvenna& failure) {
    EXPECT_STREQ(failure.what(), kSelectBothParameters);
  }
  EXPECT_EQ(links.Links()->topLevelItemCount(), 0);
  links.ModelList()->setCurrentRow(1);
  // trLog is used as the list row, so the transform enum's values double as row indexes.
  links.TransformList()->setCurrentRow(trLog);
  links.AddLink();
  links.AddLink();  // the same pair again is not listed twice
  ASSERT_EQ(links.Links()->topLevelItemCount(), 1);
  // Column 1 of a link row shows the transform's name.
  EXPECT_EQ(links.Links()->topLevelItem(0)->text(1), QStringLiteral("Log"));
}

TEST(ParamLinksTest, LinksRoundTripAndTheLaterPairForOneParameterWins) {
  auto kernel = SmallKernel();
  // Setting Log on Binf's column makes the shown transform differ from the "None" the link is
  // given.
  kernel->Column(1).SetTransform(trLog);
  const TStringArray modelNames = {"r", "K", "q0"};
  TfmParamLinks links;
  // The dialog shows the transform the link has now, not the one it was given.
  links.ShowLinks(*kernel, {{"r", "None"}, {"Binf", "None"}, {}}, modelNames);
  // The empty third pair is not listed, leaving two rows.
  ASSERT_EQ(links.Links()->topLevelItemCount(), 2);
  EXPECT_EQ(links.Links()->topLevelItem(1)->text(1), QStringLiteral("Log"));
  links.KernelList()->setCurrentRow(2);
  links.ModelList()->setCurrentRow(0);
  links.TransformList()->setCurrentRow(trSquareRoot);
  // Links q to r with a square root; in expected, slot 0 for r holds q and replaces the earlier r
  // link, and slot 2 for q0 stays empty.
  links.AddLink();
  TParameterLinks taken;
  links.TakeLinks(taken, modelNames);
  const TParameterLinks expected = {{"q", "Square root"}, {"Binf", "Log"}, {}};
  ASSERT_EQ(taken.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(taken[i].Kernel, expected[i].Kernel) << i;
    EXPECT_EQ(taken[i].Transform, expected[i].Transform) << i;
  }
}

}  // namespace
}  // namespace sarvenna
