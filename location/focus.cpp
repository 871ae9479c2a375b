#include "location/focus.h"

#include <cmath>

#include "core/globe.h"

namespace pv {

namespace {

// Degrees per radian as the directions of the history are measured; the
// history only needs all its records measured alike.
constexpr double kFocusDegPerRadian = 57.295827908797776;

// r, r + 360 or r - 360 lies strictly inside (centre - w, centre + w).
// Every comparison is made, without a branch between them: on which side
// of the window a record lies changes at random from one record to the
// next, and mispredicted branches made the scan slow.
bool WithinWindow(double r, double centre, double w) {
  const double low = centre - w;
  const double high = centre + w;
  const double up = r + 360.0;
  const double down = r - 360.0;
  return ((low < r) & (r < high)) | ((low < up) & (up < high)) | ((low < down) & (down < high));
}

// Far above the rounding of a direction plus or minus 360 degrees, far
// below any difference of directions that matters.
constexpr double kClearMargin = 1e-9;

}  // namespace

FocusRecord Class2DFocus::Record(int i) const {
  const auto k = static_cast<std::size_t>(i);
  return FocusRecord{directions_[k].toLocal, directions_[k].toRemote, places_[k].X, places_[k].Y, places_[k].Time};
}

void Class2DFocus::Clear() {
  directions_.fill(Directions{});
  places_.fill(Place{});
  focusIndex_ = 0;
  focusCount_ = 0;
  ringX_.fill(0.0);
  ringY_.fill(0.0);
  ringIndex_ = 0;
  sumX_ = 0.0;
  sumY_ = 0.0;
  focusMatches_ = 0.0;
}

bool Class2DFocus::GetFocus(double x1, double y1, double x2, double y2, double& x, double& y,
                            int16_t window, int16_t /*minutes*/, double time) {
  const double w = static_cast<double>(window) + 1.0;
  const double a1 = Atan2Full(x1 - x, y1 - y) * kFocusDegPerRadian;
  const double a2 = Atan2Full(x2 - x, y2 - y) * kFocusDegPerRadian;

  directions_[static_cast<std::size_t>(focusIndex_)] = Directions{a1, a2};
  places_[static_cast<std::size_t>(focusIndex_)] = Place{x, y, time};
  focusIndex_ = static_cast<int16_t>((focusIndex_ + 1) % C_FOCUSRECORDS);
  if (focusCount_ < C_FOCUSRECORDS) ++focusCount_;

  sumX_ = sumY_ = focusMatches_ = 0.0;
  ringIndex_ = 0;
  ringX_.fill(0.0);
  ringY_.fill(0.0);

  // Newest first; once the ring of averaged positions is full, one more
  // match replaces its oldest entry (the new strike itself) and ends the scan.
  // Most records lie clearly outside the window: a direction whose
  // distance from the centre exceeds the window, and falls short of 360
  // degrees less the window, by the margin lies outside it in all three of
  // its positions. Only the others get the exact test.
  const double beyond = w + kClearMargin;
  const double short360 = 360.0 - w - kClearMargin;
  const auto mayMatch = [&](double r, double centre) {
    const double distance = std::fabs(r - centre);
    return !((distance > beyond) & (distance < short360));
  };
  int at = focusIndex_;  // one past the record looked at, in the ring
  for (int i = 0; i < focusCount_; ++i) {
    at = at == 0 ? C_FOCUSRECORDS - 1 : at - 1;
    const Directions& d = directions_[static_cast<std::size_t>(at)];
    if (!(mayMatch(d.toLocal, a1) & mayMatch(d.toRemote, a2))) continue;
    if (!(WithinWindow(d.toLocal, a1, w) & WithinWindow(d.toRemote, a2, w))) continue;
    const Place& r = places_[static_cast<std::size_t>(at)];
    const auto k = static_cast<std::size_t>(ringIndex_);
    sumX_ = sumX_ - ringX_[k] + r.X;
    sumY_ = sumY_ - ringY_[k] + r.Y;
    ringX_[k] = r.X;
    ringY_[k] = r.Y;
    ringIndex_ = static_cast<int16_t>((ringIndex_ + 1) % C_FOCUSAVERAGE);
    if (focusMatches_ < C_FOCUSAVERAGE) {
      focusMatches_ += 1.0;
    } else {
      break;
    }
  }

  if (focusMatches_ > 2.0 || (w == 1.0 && focusMatches_ > 0.0)) {
    x = sumX_ / focusMatches_;
    y = sumY_ / focusMatches_;
    return true;
  }
  x = 0.0;
  y = 0.0;
  return false;
}

}  // namespace pv
