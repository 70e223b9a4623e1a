/*
 * Shows a grid of chart rows as a shaded, wireframed 3D surface whose colour runs along a two-stop
 * gradient by height. The constructor builds the graph, its single series and three value axes
 * once. After that, SetData swaps in a whole new data array and titles the axes, SetCamera moves
 * the active camera, and Picture renders the graph offscreen. Every call goes through the graph
 * and series held in the private TImpl.
 */
#include "ui/plot/SurfaceView.h"

#include <QVBoxLayout>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>

namespace sarvenna {

class TSurfaceView::TImpl {
 public:
  Q3DSurface* Graph = nullptr;  // owned by its window container
  // Added to the graph in the constructor, so the graph owns it.
  QSurface3DSeries* Series = nullptr;
};

TSurfaceView::TSurfaceView(QWidget* parent) : QWidget(parent), impl_(new TImpl) {
  impl_->Graph = new Q3DSurface;
  QWidget* container = QWidget::createWindowContainer(impl_->Graph, this);
  container->setMinimumSize(200, 200);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container);
  impl_->Series = new QSurface3DSeries;
  impl_->Series->setDrawMode(QSurface3DSeries::DrawSurfaceAndWireframe);
  impl_->Series->setFlatShadingEnabled(false);
  QLinearGradient gradient;
  gradient.setColorAt(0.0, QColor(0xBB, 0xE0, 0xE3));
  gradient.setColorAt(1.0, QColor(0x66, 0x66, 0x99));
  impl_->Series->setBaseGradient(gradient);
  impl_->Series->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
  impl_->Graph->addSeries(impl_->Series);
  impl_->Graph->setAxisX(new QValue3DAxis);
  impl_->Graph->setAxisY(new QValue3DAxis);
  impl_->Graph->setAxisZ(new QValue3DAxis);
}

TSurfaceView::~TSurfaceView() {
  delete impl_;
}

bool TSurfaceView::SetData(const std::vector<TChartSeries>& rows, const std::vector<double>& depths,
                           const QString& bottomTitle, const QString& leftTitle,
                           const QString& depthTitle) {
  // Rejects ragged or too-small input before any array is built, so on false the series keeps the
  // data it already had.
  if (rows.size() < 2 || rows.size() != depths.size()) return false;
  const std::size_t columns = rows.front().Points.size();
  if (columns < 2) return false;
  for (const TChartSeries& row : rows) {
    if (row.Points.size() != columns) return false;
  }
  auto* array = new QSurfaceDataArray;
  array->reserve(int(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* dataRow = new QSurfaceDataRow(int(columns));
    for (std::size_t j = 0; j < columns; ++j) {
      // Point X goes on the graph's X axis, point Y on its vertical Y axis and the row's depth on
      // Z; e.g. rows[2].Points[5] = (4, 0.7) with depths[2] = 0.25 lands at (4, 0.7, 0.25).
      const TChartPoint& point = rows[i].Points[j];
      (*dataRow)[int(j)].setPosition(QVector3D(float(point.X), float(point.Y), float(depths[i])));
    }
    array->append(dataRow);
  }
  // The proxy takes ownership of the new array and frees the old one.
  impl_->Series->dataProxy()->resetArray(array);
  impl_->Graph->axisX()->setTitle(bottomTitle);
  impl_->Graph->axisY()->setTitle(leftTitle);
  impl_->Graph->axisZ()->setTitle(depthTitle);
  for (QValue3DAxis* axis : {impl_->Graph->axisX(), impl_->Graph->axisY(), impl_->Graph->axisZ()}) {
    axis->setTitleVisible(true);
  }
  return true;
}

void TSurfaceView::SetCamera(int rotation, int elevation, int zoom) {
  Q3DCamera* camera = impl_->Graph->scene()->activeCamera();
  // The frame's defaults (rotation 75, elevation 350) look at the stack from the front
  // left and a little above.
  camera->setXRotation(float(rotation - 120));
  // With the preferences window's values, rotation 170 and elevation 340 give an X rotation of 50
  // and a Y rotation of 10 degrees; zoom passes through unchanged as a percentage.
  camera->setYRotation(float(elevation - 330));
  camera->setZoomLevel(float(zoom));
}

QImage TSurfaceView::Picture() {
  // Renders offscreen with no multisampling at the widget's current size, rather than grabbing the
  // on-screen window.
  return impl_->Graph->renderToImage(0, size());
}

}  // namespace sarvenna
