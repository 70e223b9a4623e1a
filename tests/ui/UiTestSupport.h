// Pieces the window tests share.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTableView>
#include <map>
#include <optional>
#include <string>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "assessment/OrvelCommon.h"

namespace sarvenna::testing_support {

// The whole document as its file holds it: equal bytes mean nothing changed.
inline std::string Snapshot(TOrvelCatchEffort& document) { return ModelFileBytes(document); }

// The results a user reads off the analysis: limit and target controls and the risk per
// level.
struct TOutcome {
  double Target, Limit;
  TVariateArray Probability;
  bool operator==(const TOutcome&) const = default;
};
inline TOutcome Outcome(const TOrvelCatchEffort& document) {
  return {document.TargetControl(), document.LimitControl(),
          document.CurrentScenarioRecord()->OverfishingProbability()};
}

// Settings held in memory (section/name keys), so that a test chooses the working folder
// and the installation's files.
class TMemorySettings : public TSettingsReader {
 public:
  std::map<std::string, std::string> Values;
  std::optional<std::string> ReadString(const std::string& section,
                                        const std::string& name) const override {
    const auto found = Values.find(section + "/" + name);
    if (found == Values.end()) return std::nullopt;
    return found->second;
  }
};

// Selects the cells from (top, left) to (bottom, right), counted from 1, as a drag would.
inline void SelectCells(QTableView* grid, int top, int left, int bottom, int right) {
  QAbstractItemModel* model = grid->model();
  grid->selectionModel()->setCurrentIndex(model->index(top - 1, left - 1),
                                          QItemSelectionModel::NoUpdate);
  grid->selectionModel()->select(
      QItemSelection(model->index(top - 1, left - 1), model->index(bottom - 1, right - 1)),
      QItemSelectionModel::ClearAndSelect);
}

}  // namespace sarvenna::testing_support
