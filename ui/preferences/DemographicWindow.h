#pragma once

#include <QWidget>

#include "numerics/ArrayTypes.h"

class QAction;
class QDoubleSpinBox;
class QLabel;
class QSlider;

namespace sarvenna {

class TfmMain;

// The 10 × 10 grid of person icons of the demographic screen: the first cells (down the
// columns) show the fishers who prefer the level, the next those indifferent to it.
class TPeopleGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TPeopleGrid(QWidget* parent = nullptr);
  // Icon 0 (prefers), 1 (indifferent) or 2 (the rest) of cell (column, row).
  int IconAt(int column, int row) const;
  void SetCounts(int prefer, int indifferent);
  void SetCaption(const QString& caption);
  QSize sizeHint() const override { return {420, 520}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int prefer_ = 0;
  int indifferent_ = 0;
  QString caption_;
};

// The demographic screen: for one control level of the current scenario's results, how
// many fishers prefer that level to the current control and how many are indifferent.
class TfmDemographic : public QWidget {
  Q_OBJECT

 public:
  // The main window (not owned) gives the document.
  explicit TfmDemographic(TfmMain& main, QWidget* parent = nullptr);

  // Counts the fishers per level (the scenario's PreferenceCounts) and shows level 0.
  void Activate();
  // Shows control level p.
  void ShowLevel(int p);
  void CopyPicture();

  const TIntegerArray& PreferCount() const { return prefer_; }
  const TIntegerArray& IndifferentCount() const { return indifferent_; }
  TPeopleGrid* Grid() const { return grid_; }
  QSlider* LevelSlider() const { return trackBar_; }
  QString CaptionText() const { return caption_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TfmMain& main_;
  TIntegerArray prefer_;
  TIntegerArray indifferent_;
  QString caption_;
  TPeopleGrid* grid_ = nullptr;
  QDoubleSpinBox* edValue_ = nullptr;
  QSlider* trackBar_ = nullptr;
  QAction* copy_ = nullptr;
};

}  // namespace sarvenna
