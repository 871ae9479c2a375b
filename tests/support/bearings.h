#pragma once
// Bearings compared as crossed loop antennas see them.
#include <algorithm>
#include <cmath>

namespace pv::testing {

// The difference of two bearings with the 180-degree ambiguity taken out,
// 0 to 90: crossed loops give the axis of a sferic, and which end of it
// the detector names follows the sign of the pulse's north-south swing.
inline double AxisDiff(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180.0 - d);
}

}  // namespace pv::testing
