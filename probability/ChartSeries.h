#pragma once

#include <string>
#include <vector>

namespace sarvenna {

// Colours of the density charts, as the platform's integer colour values: the tails
// outside an interval and the part inside it (or below and above a cut).
inline constexpr int kOutsideColour = 10053222;
inline constexpr int kInsideColour = 14934203;

// One point of a chart series: position, value and the colour it is drawn in.
struct TChartPoint {
  double X = 0;
  double Y = 0;
  int Colour = 0;
};

// A text shown at one point of a series, addressed by the point's index.
struct TChartMark {
  int Index = 0;
  std::string Text;
};

// A chart series as plain data of the core: the computations fill it and the user
// interface draws it. Points are kept in the order they were added.
struct TChartSeries {
  std::string Title;
  std::vector<TChartPoint> Points;
  std::vector<TChartMark> Marks;

  void AddPoint(double x, double y, int colour) { Points.push_back({x, y, colour}); }
  // Empties points and marks; the title stays.
  void Clear() {
    Points.clear();
    Marks.clear();
  }
};

// One node of a surface: position along the bottom axis, height, position along the depth
// axis.
struct TSurfacePoint {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

// A surface over an irregular grid as plain data: the nodes in the order they were added.
struct TSurfaceSeries {
  std::string Title;
  std::vector<TSurfacePoint> Points;

  void AddPoint(double x, double y, double z) { Points.push_back({x, y, z}); }
  // Empties the nodes; the title stays.
  void Clear() { Points.clear(); }
};

}  // namespace sarvenna
