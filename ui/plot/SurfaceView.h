#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

#include "probability/ChartSeries.h"

namespace sarvenna {

// A stack of series as a 3D surface (Qt Data Visualization): row i holds rows[i]'s points
// at depth depths[i]. Only to be created where an OpenGL context can be made.
class TSurfaceView : public QWidget {
  Q_OBJECT

 public:
  explicit TSurfaceView(QWidget* parent = nullptr);
  ~TSurfaceView() override;

  // False (and nothing shown) when the rows differ in length or have fewer than two
  // points: a surface needs a regular grid.
  bool SetData(const std::vector<TChartSeries>& rows, const std::vector<double>& depths,
               const QString& bottomTitle, const QString& leftTitle, const QString& depthTitle);
  // The camera from the frame's sliders: rotation 0..360, elevation 270..360, zoom 50..150.
  void SetCamera(int rotation, int elevation, int zoom);
  QImage Picture();

 private:
  class TImpl;
  TImpl* impl_;  // owned
};

}  // namespace sarvenna
