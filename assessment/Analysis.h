#pragma once

#include <string>
#include <utility>
#include <vector>

#include "probability/ChartSeries.h"

namespace sarvenna {

// Texts of the analysis run and the reference-point distributions.
inline constexpr const char* kWrongNumberOfVariables = "Orvel wrong number of variables";
// Followed by the control level or the name of the reference point.
inline constexpr const char* kSmoothingFailedFor = "Resource state smoothing failed for ";
inline constexpr const char* kReferencePointNotSupported = "Reference point not supported";
// A run in which no draw gave a usable projection: followed by the reason.
inline constexpr const char* kNoUsableProjection = "The analysis found no usable projection: ";
// The gear's name goes between the two.
inline constexpr const char* kNothingCaughtNowBy = "nothing is caught in the current period by ";
inline constexpr const char* kNoCatchRateToCompare =
    ", so there is no catch rate to compare with (are its catchability and current effort "
    "above 0?)";
inline constexpr const char* kEveryProjectionInvalid =
    "every drawn parameter set collapses the stock or lies outside the model's range";
// Refused controls, after "The minimum effort of gear Trawl" and the like.
inline constexpr const char* kControlNotFinite = " is not a finite number";
inline constexpr const char* kControlNegative = " is negative";
inline constexpr const char* kRefugeAboveOne = " is above 1";
inline constexpr const char* kMaximumBelowMinimum = " is below its minimum";
// Share of the range's upper end that stands in for an effort or quota of 0 in the short
// projections.
inline constexpr double kVanishingControl = 1e-6;

// Accepted range of the resource state of a control level and the grid its kernel starts
// from.
inline constexpr double kStateLower = 0;
inline constexpr double kStateUpper = 1;
inline constexpr double kStateGridLower = -0.14;
inline constexpr double kStateGridUpper = 1.14;
// Grid of the short projections' relative catch per unit effort.
inline constexpr double kProjectionGridLower = -0.5;
inline constexpr double kProjectionGridUpper = 2.5;
// The trajectory chart shows at most this many parameter sets.
inline constexpr int kMostTrajectories = 500;
// Line colour of the trajectories (blue as a blue-green-red triple).
inline constexpr int kTrajectoryColour = 16711680;
inline constexpr const char* kTrajectoryLeftAxis = "Population Size";
inline constexpr const char* kTrajectoryBottomAxis = "Time";

// A chart of projected stock trajectories as plain data: the user interface draws the
// lines with the legend and axis titles given here.
struct TTrajectoryChart {
  bool LegendVisible = true;
  std::string LeftAxisTitle;
  std::string BottomAxisTitle;
  std::vector<TChartSeries> Series;
};

// The grid (lower, upper) that the distribution of reference point `kind` starts from, on
// the natural or the log scale. scale is the sum of the species' sample scales for the MSY
// and the current total effort for the effort at MSY (not positive: efforts relative to
// today's); other kinds ignore it. The log grid of the MSY is [0, 1.25 ln scale], or
// [0, 1.25] when the scale is 1 or less. A kind outside 0..9 raises EOrvel
// kReferencePointNotSupported.
std::pair<double, double> ReferenceGrid(int kind, bool logScale, double scale);

}  // namespace sarvenna
