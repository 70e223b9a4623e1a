// The probability models screen over a new two-gear document and the template workbook,
// for the screen's tests and the new model wizard's.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/Messages.h"
#include "sheets/Workbook.h"
#include "ui/probability/ProbabilityScreen.h"
#include "assessment/OrvelCommon.h"

namespace sarvenna::testing_support {

// A logistic assessment with the template's two gears, drawing `draws` sets.
inline std::unique_ptr<TOrvelCatchEffort> TwoGearDocument(int draws) {
  auto document = std::make_unique<TOrvelCatchEffort>();
  document->SetModelType(mtLogistic);
  document->SetNumberOfGears(2);
  document->SetGearNames({"Gillnet", "Longline"});
  document->SetNumberOfSimulations(draws);
  return document;
}

// Loads the template workbook with its "Catch and Effort" sheet active and collects the
// messages shown to the user; OpenScreen then puts the screen over a new document.
class TProbabilityScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = SetMessageSink([this](const std::string& m) { messages_.push_back(m); });
    SpreadsheetOpen = true;
    SpreadsheetWorking = true;
    workbook_.LoadFromFile(SARVENNA_TEMPLATE_PATH);
    workbook_.SetActiveIndex(workbook_.IndexOfSheet("Catch and Effort"));
  }
  void TearDown() override {
    screen_.reset();
    SetMessageSink(previousSink_);
    SpreadsheetOpen = false;
    SpreadsheetWorking = false;
  }

  void OpenScreen(int draws) {
    document_ = TwoGearDocument(draws);
    screen_ = std::make_unique<TfmProbabAssess>(
        [this]() -> TOrvelCatchEffort& { return *document_; }, workbook_);
    screen_->BuildTree();
  }

  TWorkbook workbook_;
  std::unique_ptr<TOrvelCatchEffort> document_;
  std::unique_ptr<TfmProbabAssess> screen_;
  std::vector<std::string> messages_;
  TMessageSink previousSink_;
};

}  // namespace sarvenna::testing_support
