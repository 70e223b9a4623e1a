#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "probability/ChartSeries.h"

namespace sarvenna {

// The 2D form of a stack of series where no 3D view can be made: one column of cells per
// series (its depth value along the bottom), one cell per point (its x up the side),
// coloured by the point's value, with a colour bar from the smallest to the largest value.
class THeatMapView : public QWidget {
  Q_OBJECT

 public:
  explicit THeatMapView(QWidget* parent = nullptr);

  // rows[i] is drawn at depths[i]; the rows are copied.
  void SetData(const std::vector<TChartSeries>& rows, const std::vector<double>& depths,
               const QString& bottomTitle, const QString& sideTitle, const QString& valueTitle);
  QSize sizeHint() const override { return {640, 480}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TChartSeries> rows_;
  std::vector<double> depths_;
  QString bottomTitle_;
  QString sideTitle_;
  QString valueTitle_;
};

// Colour of a value t in [0, 1] on the heat map's scale, from the light to the dark colour
// of the split displays.
QColor HeatColour(double t);

}  // namespace sarvenna
