#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;

namespace sarvenna {

class TEditGrid;
class TOrvelCatchEffort;

// Text of a grid cell as a finite number; none for anything else.
std::optional<double> CellNumber(const QTableWidget& grid, int row, int column);

// The controls screen: the current scenario's control type and the current, maximum,
// minimum and new values of effort (per gear), catch quota (per species) and closed area.
// Update takes the grids into the scenario only when every cell holds a number; otherwise
// the first bad cell is named and nothing changes.
class TfmControl : public QDialog {
  Q_OBJECT

 public:
  explicit TfmControl(TOrvelCatchEffort& document, QWidget* parent = nullptr);

  // Fills the control type list and the grids from the scenario.
  void Refresh();
  // Takes the grids into the scenario; false (after naming the bad cell) when a cell is
  // not a number.
  bool UpdateScenario();
  // Update and close; Cancel refreshes and closes.
  void Save();
  void Cancel();

  QComboBox* ControlTypeBox() const { return cbControlType_; }
  TEditGrid* EffortGrid() const { return gdEffort_; }
  TEditGrid* QuotaGrid() const { return gdQuota_; }
  TEditGrid* RefugeGrid() const { return gdRefuge_; }
  // The message of the last refused update, for the tests.
  const QString& LastError() const { return lastError_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ControlTypeChanged(int item);
  void FillGrid(TEditGrid& grid, const QString& first, const QStringList& titles,
                const std::vector<std::array<double, 4>>& values, bool twoDecimals);
  void Fail(const QString& message);

  TOrvelCatchEffort& document_;
  QComboBox* cbControlType_ = nullptr;
  TEditGrid* gdEffort_ = nullptr;
  TEditGrid* gdQuota_ = nullptr;
  TEditGrid* gdRefuge_ = nullptr;
  QString lastError_;
  bool filling_ = false;
};

}  // namespace sarvenna
