#include "location/focus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// Keys count 1/32 degree: the key of a direction in [kLowestKeyed,
// kHighestKeyed] is its multiple of 32 (exact, a power of two) cut to a
// whole number, less than one key from the direction itself. Directions
// run from 0 to 360 degrees; the range leaves room for rounding.
constexpr double kKeysPerDegree = 32.0;
constexpr double kLowestKeyed = -1.0;
constexpr double kHighestKeyed = 361.0;
// Far above any difference of two keys of directions in range, far below
// the difference of either from kNoKey.
constexpr int kKeyFar = 20000;

[[maybe_unused]] bool KeyClearlyOutside(std::int16_t key, std::int16_t centre, int low, int high) {
  const int d = std::abs(static_cast<int>(key) - static_cast<int>(centre));
  return (low <= d) & (d <= high);
}

}  // namespace

std::int16_t Class2DFocus::DirectionKey(double direction) {
  if (!(direction >= kLowestKeyed && direction <= kHighestKeyed)) return kNoKey;
  return static_cast<std::int16_t>(direction * kKeysPerDegree);
}

void Class2DFocus::Store(int at, const FocusRecord& r) {
  const auto k = static_cast<std::size_t>(at);
  keyLocal_[k] = DirectionKey(r.AngleToLocal);
  keyRemote_[k] = DirectionKey(r.AngleToRemote);
  records_[k] = r;
}

// Key differences d with low <= d <= high are those of directions whose
// distance exceeds w and falls short of 360 - w by more than 1/32 degree
// (two keys for the cut of the two directions, one for the margin): such a
// direction lies outside the window in all three of its positions, far
// beyond any rounding of the exact test.
Class2DFocus::KeyCentre Class2DFocus::KeyCentreOf(double a1, double a2, double w) {
  KeyCentre c{DirectionKey(a1), DirectionKey(a2), 0, -1};
  if (c.toLocal == kNoKey || c.toRemote == kNoKey) return c;
  const double low = std::max(0.0, std::ceil(w * kKeysPerDegree) + 3.0);
  const double high = std::min(static_cast<double>(kKeyFar), std::floor((360.0 - w) * kKeysPerDegree) - 3.0);
  if (low <= high) {
    c.low = static_cast<int>(low);
    c.high = static_cast<int>(high);
  }
  return c;
}

std::uint64_t Class2DFocus::MayMatchWord(const KeyCentre& c, int word) const {
  if (c.low > c.high) return ~std::uint64_t{0};
  const auto base = static_cast<std::size_t>(word * kWordBits);
  std::uint64_t outside = 0;
#if defined(__SSE2__)
  // Eight keys at a time. The differences saturate, so that kNoKey stays
  // far from every centre.
  const __m128i centre1 = _mm_set1_epi16(c.toLocal);
  const __m128i centre2 = _mm_set1_epi16(c.toRemote);
  const __m128i belowLow = _mm_set1_epi16(static_cast<std::int16_t>(c.low - 1));
  const __m128i aboveHigh = _mm_set1_epi16(static_cast<std::int16_t>(c.high + 1));
  const auto clearlyOutside = [&](const std::int16_t* keys, __m128i centre) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(keys));
    const __m128i d = _mm_max_epi16(_mm_subs_epi16(v, centre), _mm_subs_epi16(centre, v));
    return _mm_and_si128(_mm_cmpgt_epi16(d, belowLow), _mm_cmpgt_epi16(aboveHigh, d));
  };
  const auto outsideEight = [&](const std::int16_t* l, const std::int16_t* r) {
    return _mm_or_si128(clearlyOutside(l, centre1), clearlyOutside(r, centre2));
  };
  const std::int16_t* l = &keyLocal_[base];
  const std::int16_t* r = &keyRemote_[base];
  for (int j = 0; j < kWordBits; j += 16) {
    // Sixteen records' masks narrowed to a byte each, one bit each.
    const __m128i both = _mm_packs_epi16(outsideEight(l + j, r + j), outsideEight(l + j + 8, r + j + 8));
    outside |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(both))) << j;
  }
#else
  for (std::size_t k = 0; k < kWordBits; ++k) {
    const bool out = KeyClearlyOutside(keyLocal_[base + k], c.toLocal, c.low, c.high) |
                     KeyClearlyOutside(keyRemote_[base + k], c.toRemote, c.low, c.high);
    outside |= static_cast<std::uint64_t>(out) << k;
  }
#endif
  return ~outside;
}

Class2DFocus::MayMatch Class2DFocus::MayMatchAll(double a1, double a2, double w) const {
  const KeyCentre c = KeyCentreOf(a1, a2, w);
  MayMatch may{};
  for (int word = 0; word < kWords; ++word) may[static_cast<std::size_t>(word)] = MayMatchWord(c, word);
  return may;
}

FocusRecord Class2DFocus::Record(int i) const { return records_[static_cast<std::size_t>(i)]; }

void Class2DFocus::Clear() {
  keyLocal_.fill(DirectionKey(0.0));
  keyRemote_.fill(DirectionKey(0.0));
  records_.fill(FocusRecord{});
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

  Store(focusIndex_, FocusRecord{a1, a2, x, y, time});
  focusIndex_ = static_cast<int16_t>((focusIndex_ + 1) % C_FOCUSRECORDS);
  if (focusCount_ < C_FOCUSRECORDS) ++focusCount_;

  sumX_ = sumY_ = focusMatches_ = 0.0;
  ringIndex_ = 0;
  ringX_.fill(0.0);
  ringY_.fill(0.0);

  // Newest first; once the ring of averaged positions is full, one more
  // match replaces its oldest entry (the new strike itself) and ends the scan.
  // Most records lie clearly outside the window: the keys of a word of them
  // are compared at once, and only the others get the exact test.
  const KeyCentre centre = KeyCentreOf(a1, a2, w);
  // Returns false once the scan is over.
  const auto look = [&](int at) {
    const auto k = static_cast<std::size_t>(at);
    const FocusRecord& r = records_[k];
    if (!(WithinWindow(r.AngleToLocal, a1, w) & WithinWindow(r.AngleToRemote, a2, w))) return true;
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
      std::uint64_t bits = MayMatchWord(centre, word);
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
