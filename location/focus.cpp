#include "location/focus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A direction whose distance from the centre exceeds the window, and falls
// short of 360 degrees less the window, by the margin lies outside it in
// all three of its positions. Any other (a NaN too) may lie inside.
[[maybe_unused]] bool MayLieWithin(double r, double centre, double beyond, double short360) {
  const double distance = std::fabs(r - centre);
  return !((distance > beyond) & (distance < short360));
}

}  // namespace

Class2DFocus::MayMatch Class2DFocus::MayMatchAll(double a1, double a2, double w) const {
  const double beyond = w + kClearMargin;
  const double short360 = 360.0 - w - kClearMargin;
  MayMatch may{};
#if defined(__SSE2__)
  // The same comparisons as MayLieWithin, two records at a time: a
  // comparison with a NaN is false there as here.
  const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128d c1 = _mm_set1_pd(a1);
  const __m128d c2 = _mm_set1_pd(a2);
  const __m128d lo = _mm_set1_pd(beyond);
  const __m128d hi = _mm_set1_pd(short360);
  const auto clearlyOutside = [&](const double* r, __m128d centre) {
    const __m128d d = _mm_and_pd(_mm_sub_pd(_mm_load_pd(r), centre), noSign);
    return _mm_and_pd(_mm_cmpgt_pd(d, lo), _mm_cmplt_pd(d, hi));
  };
  // Two records of either direction at a time, four a step, each word's
  // bits gathered in a register.
  const auto outsidePair = [&](const double* l, const double* r) {
    return static_cast<std::uint64_t>(_mm_movemask_pd(_mm_or_pd(clearlyOutside(l, c1), clearlyOutside(r, c2))));
  };
  for (int word = 0; word < kWords; ++word) {
    const double* l = &toLocal_[static_cast<std::size_t>(word * kWordBits)];
    const double* r = &toRemote_[static_cast<std::size_t>(word * kWordBits)];
    std::uint64_t outside = 0;
    for (int j = 0; j < kWordBits; j += 4) {
      outside |= (outsidePair(l + j, r + j) | outsidePair(l + j + 2, r + j + 2) << 2) << j;
    }
    may[static_cast<std::size_t>(word)] = ~outside;
  }
#else
  for (int k = 0; k < kPadded; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const bool m =
        MayLieWithin(toLocal_[i], a1, beyond, short360) & MayLieWithin(toRemote_[i], a2, beyond, short360);
    may[i / kWordBits] |= static_cast<std::uint64_t>(m) << (i % kWordBits);
  }
#endif
  return may;
}

FocusRecord Class2DFocus::Record(int i) const {
  const auto k = static_cast<std::size_t>(i);
  return FocusRecord{toLocal_[k], toRemote_[k], places_[k].X, places_[k].Y, places_[k].Time};
}

void Class2DFocus::Clear() {
  toLocal_.fill(0.0);
  toRemote_.fill(0.0);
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

  toLocal_[static_cast<std::size_t>(focusIndex_)] = a1;
  toRemote_[static_cast<std::size_t>(focusIndex_)] = a2;
  places_[static_cast<std::size_t>(focusIndex_)] = Place{x, y, time};
  focusIndex_ = static_cast<int16_t>((focusIndex_ + 1) % C_FOCUSRECORDS);
  if (focusCount_ < C_FOCUSRECORDS) ++focusCount_;

  sumX_ = sumY_ = focusMatches_ = 0.0;
  ringIndex_ = 0;
  ringX_.fill(0.0);
  ringY_.fill(0.0);

  // Newest first; once the ring of averaged positions is full, one more
  // match replaces its oldest entry (the new strike itself) and ends the scan.
  // Most records lie clearly outside the window: the directions of all of
  // them are compared at once, and only the others get the exact test.
  const MayMatch may = MayMatchAll(a1, a2, w);
  // Returns false once the scan is over.
  const auto look = [&](int at) {
    const auto k = static_cast<std::size_t>(at);
    if (!(WithinWindow(toLocal_[k], a1, w) & WithinWindow(toRemote_[k], a2, w))) return true;
    const Place& r = places_[k];
    const auto j = static_cast<std::size_t>(ringIndex_);
    sumX_ = sumX_ - ringX_[j] + r.X;
    sumY_ = sumY_ - ringY_[j] + r.Y;
    ringX_[j] = r.X;
    ringY_[j] = r.Y;
    ringIndex_ = static_cast<int16_t>((ringIndex_ + 1) % C_FOCUSAVERAGE);
    if (focusMatches_ < C_FOCUSAVERAGE) {
      focusMatches_ += 1.0;
      return true;
    }
    return false;
  };
  // The records in [from, to) of the ring that may match, the highest first.
  const auto scanDown = [&](int from, int to) {
    for (int word = (to - 1) / kWordBits; to > from && word >= from / kWordBits; --word) {
      std::uint64_t bits = may[static_cast<std::size_t>(word)];
      const int base = word * kWordBits;
      if (to - base < kWordBits) bits &= (std::uint64_t{1} << (to - base)) - 1;
      if (from > base) bits &= ~((std::uint64_t{1} << (from - base)) - 1);
      while (bits != 0) {
        const int bit = kWordBits - 1 - std::countl_zero(bits);
        if (!look(base + bit)) return false;
        bits &= ~(std::uint64_t{1} << bit);
      }
    }
    return true;
  };
  // The newest records lie below focusIndex_, the older ones (once the
  // ring went round) from the top of the ring down.
  const int below = std::min<int>(focusIndex_, focusCount_);
  if (scanDown(0, below)) scanDown(C_FOCUSRECORDS - (focusCount_ - below), C_FOCUSRECORDS);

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
