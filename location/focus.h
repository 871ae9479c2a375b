#pragma once
// Focus averaging of located strikes. Crossed bearings scatter along the
// bearing lines from one discharge to the next; this object keeps the recent
// strikes with the directions in which the two stations see them, and gives
// for a new strike the mean position of the recent strikes that both
// stations see in nearly the same directions.
#include <array>
#include <cstdint>

namespace pv {

// One located strike of the focus history.
struct FocusRecord {
  double AngleToLocal = 0.0;   // from the strike towards this station, degrees
  double AngleToRemote = 0.0;  // from the strike towards the remote station
  double X = 0.0;              // map position, y counted upwards
  double Y = 0.0;
  double Time = 0.0;  // day count of the pair
};

class Class2DFocus {
 public:
  static constexpr int C_FOCUSRECORDS = 500;  // history ring
  static constexpr int C_FOCUSAVERAGE = 20;   // most recent matches averaged

  // Empties the history and the averaging state.
  void Clear();

  // Records the strike at (x, y), seen from this station at (x1, y1) and
  // from the remote station at (x2, y2) (map pixels), and replaces (x, y) by
  // the mean of the newest matching records (at most 20, the new strike
  // included): records whose directions towards both stations lie strictly
  // within window + 1 degrees of the new strike's. Fewer than three matches
  // give (0, 0), except that with window 0 one match is enough. Returns
  // true when a mean was formed, false when (0, 0) was written. `minutes`
  // is not used; `time` is kept with the record.
  bool GetFocus(double x1, double y1, double x2, double y2, double& x, double& y, int16_t window,
                int16_t minutes, double time);

  int16_t FocusIndex() const { return focusIndex_; }
  int16_t FocusCount() const { return focusCount_; }
  double FocusMatches() const { return focusMatches_; }
  FocusRecord Record(int i) const;

 private:
  // Lets the tests put directions of their choosing into the history and
  // look at the scan's bits.
  friend struct FocusScanProbe;

  // The scan of every call passes most records by their directions alone.
  // It reads each direction as a whole number of 1/32 degree, two bytes,
  // and decides only the clear cases there, with a margin far above the
  // rounding of the key: the records it cannot pass get the exact test on
  // the directions themselves. The keys run on to a whole number of
  // 64-record words; the records past C_FOCUSRECORDS stay empty and are
  // never looked at.
  static constexpr int kWordBits = 64;
  static constexpr int kWords = (C_FOCUSRECORDS + kWordBits - 1) / kWordBits;
  static constexpr int kPadded = kWords * kWordBits;
  // The key of a direction; a direction outside the range of keys gets
  // kNoKey, which the scan never passes.
  static constexpr std::int16_t kNoKey = -32768;
  static std::int16_t DirectionKey(double direction);
  alignas(16) std::array<std::int16_t, kPadded> keyLocal_{};
  alignas(16) std::array<std::int16_t, kPadded> keyRemote_{};
  std::array<FocusRecord, C_FOCUSRECORDS> records_{};
  void Store(int at, const FocusRecord& r);
  // The new strike's keys and the key differences that lie clearly
  // outside the window (none when low > high).
  struct KeyCentre {
    std::int16_t toLocal = 0;
    std::int16_t toRemote = 0;
    int low = 0;
    int high = -1;
  };
  static KeyCentre KeyCentreOf(double a1, double a2, double w);
  // One bit per record of a word: whether its directions may lie within
  // the window. The scan asks for a word only when it reaches it: once the
  // newest records give enough matches, the older ones are never read.
  std::uint64_t MayMatchWord(const KeyCentre& c, int word) const;
  // Every word's bits at once, for the tests.
  using MayMatch = std::array<std::uint64_t, kWords>;
  MayMatch MayMatchAll(double a1, double a2, double w) const;
  int16_t focusIndex_ = 0;  // next write position
  int16_t focusCount_ = 0;  // records held
  // Averaging state of the last call.
  std::array<double, C_FOCUSAVERAGE> ringX_{};
  std::array<double, C_FOCUSAVERAGE> ringY_{};
  int16_t ringIndex_ = 0;
  double sumX_ = 0.0;
  double sumY_ = 0.0;
  double focusMatches_ = 0.0;
};

}  // namespace pv
