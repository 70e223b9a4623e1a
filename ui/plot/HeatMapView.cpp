/*
 * Paints the heat map widget. SetData copies the rows, depths and titles and asks for a repaint,
 * and paintEvent redraws everything from those copies each time. HeatColour maps a normalised
 * value onto a three-stop scale, from white through the inside colour to a darkened outside
 * colour. The cells and the colour bar both use HeatColour, so the bar shows the same scale as the
 * cells.
 */
#include "ui/plot/HeatMapView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/NumberFormat.h"

namespace sarvenna {

namespace {

// Platform colours keep red in the low byte, then green, then blue; 0x0000FF becomes pure red.
QColor FromPlatformColour(int colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QString Label(double value) {
  return QString::fromStdString(FormatGeneral(value, 3));
}

}  // namespace

// Clamping puts out-of-range t on the end colours. The first half blends white into the middle
// colour and the second half blends the middle into the dark; t = 0.75 gives mix(middle, dark,
// 0.5), halfway between them.
QColor HeatColour(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const QColor light = Qt::white;
  const QColor middle = FromPlatformColour(kInsideColour);
  // darker(160) cuts the outside colour's brightness to about 1/1.6, so the top of the scale
  // stands apart from the split displays' own colour.
  const QColor dark = FromPlatformColour(kOutsideColour).darker(160);
  const auto mix = [](const QColor& a, const QColor& b, double s) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * s),
                            float(a.greenF() + (b.greenF() - a.greenF()) * s),
                            float(a.blueF() + (b.blueF() - a.blueF()) * s));
  };
  return t < 0.5 ? mix(light, middle, 2 * t) : mix(middle, dark, 2 * t - 1);
}

THeatMapView::THeatMapView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Qt::white);
  setPalette(background);
}

void THeatMapView::SetData(const std::vector<TChartSeries>& rows, const std::vector<double>& depths,
                           const QString& bottomTitle, const QString& sideTitle,
                           const QString& valueTitle) {
  rows_ = rows;
  depths_ = depths;
  bottomTitle_ = bottomTitle;
  sideTitle_ = sideTitle;
  valueTitle_ = valueTitle;
  update();
}

void THeatMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QFontMetrics metrics(font());
  // The margins scale with the font height so the labels fit; the plot also leaves room on the
  // right for the 18-pixel bar and its labels.
  const int margin = metrics.height() * 3;
  const int barWidth = 18;
  const QRect plot(margin + 10, metrics.height(), width() - 2 * margin - barWidth - 30,
                   height() - 2 * margin);
  // With no rows, or a widget too small for a 10-pixel plot, only the white background is drawn.
  if (rows_.empty() || plot.width() < 10 || plot.height() < 10) return;

  // A single pass finds the value range from Y, which sets the colours, and the side range from X;
  // points with a non-finite Y are skipped for both.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  double yLow = low, yHigh = -low;
  for (const TChartSeries& row : rows_) {
    for (const TChartPoint& point : row.Points) {
      if (!std::isfinite(point.Y)) continue;
      low = std::min(low, point.Y);
      high = std::max(high, point.Y);
      yLow = std::min(yLow, point.X);
      yHigh = std::max(yHigh, point.X);
    }
  }
  // This test is true only when every Y was non-finite, which leaves both bounds at their starting
  // infinities.
  if (!(high >= low)) return;
  // A flat field gets a span of 1, so every cell maps to t = 0 (white) and nothing is divided by
  // zero.
  const double span = high > low ? high - low : 1;

  // One column per row of data, one cell per point.
  const double columnWidth = double(plot.width()) / double(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& points = rows_[i].Points;
    if (points.empty()) continue;
    // Each column divides the full height by its own point count, so rows of different lengths
    // still fill the plot; cell j counts up from the bottom.
    const double cellHeight = double(plot.height()) / double(points.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
      // The extra pixel on width and height overlaps each neighbour, so fractional cell sizes
      // leave no gaps between cells.
      const QRectF cell(plot.left() + i * columnWidth, plot.bottom() - (j + 1) * cellHeight,
                        columnWidth + 1, cellHeight + 1);
      painter.fillRect(cell, HeatColour((points[j].Y - low) / span));
    }
  }
  painter.setPen(Qt::black);
  painter.drawRect(plot);

  // Axis labels at the ends, and the titles.
  if (!depths_.empty()) {
    painter.drawText(QPoint(plot.left(), plot.bottom() + metrics.height()), Label(depths_.front()));
    const QString last = Label(depths_.back());
    painter.drawText(
        QPoint(plot.right() - metrics.horizontalAdvance(last), plot.bottom() + metrics.height()),
        last);
  }
  painter.drawText(
      QRect(plot.left(), plot.bottom() + metrics.height(), plot.width(), 2 * metrics.height()),
      Qt::AlignCenter, bottomTitle_);
  if (yHigh >= yLow) {
    painter.drawText(QRect(0, plot.top(), plot.left() - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, Label(yHigh));
    painter.drawText(QRect(0, plot.bottom() - metrics.height(), plot.left() - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignBottom, Label(yLow));
  }
  painter.save();
  // The side title is drawn turned a quarter turn anticlockwise about a point left of the plot's
  // middle; save and restore keep the turn away from later drawing.
  painter.translate(metrics.height(), plot.center().y());
  painter.rotate(-90);
  painter.drawText(
      QRect(-plot.height() / 2, -metrics.height(), plot.height(), metrics.height() * 2),
      Qt::AlignCenter, sideTitle_);
  painter.restore();

  // The colour bar with the smallest and the largest value.
  const QRect bar(plot.right() + 20, plot.top(), barWidth, plot.height());
  for (int y = 0; y < bar.height(); ++y) {
    // Row 0 at the top gets t = 1 and the last row gets t = 0, so the bar runs from dark at the
    // top to white at the bottom; max(1, ...) avoids dividing by zero for a one-pixel bar.
    painter.setPen(HeatColour(1.0 - double(y) / std::max(1, bar.height() - 1)));
    painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  painter.setPen(Qt::black);
  painter.drawRect(bar);
  // The largest value sits above the bar and the smallest below it, matching the bar's dark top.
  painter.drawText(QPoint(bar.left(), bar.top() - 2), Label(high));
  painter.drawText(QPoint(bar.left(), bar.bottom() + metrics.height()), Label(low));
  painter.save();
  // The value title is turned a quarter turn clockwise and placed to the right of the bar.
  painter.translate(bar.right() + metrics.height() + 4, bar.center().y());
  painter.rotate(90);
  painter.drawText(QRect(-bar.height() / 2, -metrics.height(), bar.height(), metrics.height() * 2),
                   Qt::AlignCenter, valueTitle_);
  painter.restore();
}

}  // namespace sarvenna
