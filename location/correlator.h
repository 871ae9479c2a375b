#pragma once
// The time correlator of one station slot: pairs this station's detections
// with those of the slot's station by arrival time.
//
// The two stations' time stamps come from two free-running sample clocks, so
// one discharge arrives at both with a time difference made of an unknown,
// slowly drifting clock offset plus a short propagation difference. For every
// new detection the correlator forms the differences to the ten newest
// detections of the other side and counts them in a histogram of 10 ms bins:
// the true offset piles up in one bin while wrong pairs scatter. Differences
// in the peak bin enter a five-value window whose median (lmY) is the offset
// estimate, and a pair is accepted when its difference lies within 20 ms of
// it while the window is steady.
//
// A linear clock-drift model (dPreDrift, ms per day, with the part accrued
// before dNowAtStart in dSumPreDrift) is taken off every difference; the
// user, the station list, the drift scan and EstimateClockDrift set it.
//
// Differences are local minus remote, whichever side is new. Sample counts
// wrap at kSampleCountWrap, so a difference is taken modulo the wrap into
// its symmetric range: a pair taken across one side's wrap stays a pair.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/median.h"
#include "location/correlatorenv.h"

namespace pv {

class ClassCorrelator;
class ClassMapper;

// One detection as a ring keeps it.
struct CorrelatorEvent {
  double Time = 0.0;  // sample count, or what the caller passes with "RTClock"
  double Amp = 0.0;   // energy, dB
  double X = 0.0;     // map position of the detecting station
  double Y = 0.0;
  double A = 0.0;  // slope of the bearing line: tan((90 - direction) in radians)
};

// A histogram of time differences: counts them in 1730 bins over a sliding
// window of the last 800 values and finds the most populated bin. Besides
// the window counts it keeps cumulative counts since they were last emptied,
// which the synchronisation picture draws as one row of a waterfall
// (location/histogram.h): the row brightens as differences accumulate, and
// when one pixel column saturates the picture moves down a row and the
// cumulative counts start again.
//
// The bins fold: a bin is the remainder of |value / width + offset * 1730|
// divided by 1730, so a value and its negative share a bin when the offset
// is 0, and values repeat every 1730 bins.
class ClassHistogram {
 public:
  // Bins 0 to kBins - 1 are drawn and can be the peak; bin kBins catches a
  // remainder within half a bin of the wrap and is only counted.
  static constexpr int kBins = 1730;
  static constexpr int kWindow = 800;

  ClassHistogram();

  // The waterfall row the cumulative counts belong to: the row the next
  // drawing paints.
  int32_t lRowX = 0;
  // The owning correlator (its synchronisation window gives the marks of
  // the drawing, its environment the drawing's error reports); may be null.
  ClassCorrelator* Parent = nullptr;

  // Adds a value: `bin` receives its bin, `peakBin` the lowest-numbered bin
  // below kBins with the largest window count (0 when all are empty). A
  // width of 0 raises 11 (6 for a value of 0 too).
  void Update(double value, int32_t& bin, int32_t& peakBin, double width, double offset);
  // The bin of a value, as Update counts it: |value / width + offset *
  // kBins| folded into 0 to kBins and rounded half to even. A width of 0
  // raises 11 (6 for a value of 0 too), a value, width or quotient that is
  // no finite number raises 6.
  static int32_t BinOf(double value, double width, double offset);
  // The window count of a bin (0 to kBins); another bin raises 9.
  void MaxValue(int32_t bin, int32_t& count) const;

  // The cumulative count of a bin since the counts were last emptied;
  // another bin raises 9.
  int32_t CumulativeCount(int32_t bin) const;
  // All cumulative counts, bins 0 to kBins.
  const int32_t* CumulativeCounts() const { return cumulative_.data(); }
  // Empties the cumulative counts of the bins below kBins; the catch-all
  // bin keeps its count.
  void EmptyCumulative();
  // The bin width of the last Update; 0 before the first.
  double BinWidth() const { return width_; }

  // What changed since the drawing last looked (ForgetChanges): the bins
  // below kBins counted since, in order and repeats included. None, and
  // false, when more were counted than are kept, or when the counts were
  // made or emptied since: then any bin may have changed.
  bool ChangedBins(std::span<const int32_t>& bins) const;
  void ForgetChanges() { changedCount_ = 0; }

 private:
  // A bin below kBins went from window count `from` to `to`.
  void CountMoved(int32_t from, int32_t to);

  std::array<int32_t, kWindow> ring_;
  int32_t write_ = 0;
  std::array<int32_t, kBins + 1> window_{};
  std::array<int32_t, kBins + 1> cumulative_{};
  int32_t peak_ = 0;  // the peak bin of the window counts
  // How many bins below kBins hold each window count, and the largest
  // count they hold: the peak's search then knows what it looks for and
  // where it may stop.
  std::array<int32_t, kWindow + 1> binsWithCount_{};
  int32_t maxCount_ = 0;
  double width_ = 0.0;  // bin width of the last Update
  // The bins counted since the drawing last looked; once more than fit,
  // any bin may have changed. A new histogram starts so.
  static constexpr std::size_t kChangedBins = 32;
  std::array<int32_t, kChangedBins> changedBins_{};
  std::size_t changedCount_ = kChangedBins + 1;
};

class ClassCorrelator {
 public:
  // Window lengths of the synchronisation and the arrival-time windows.
  static constexpr int kMedianWindow = 5;
  static constexpr int kTOAMedianWindow = 10;
  // Events per side: ring positions 0 to kRing - 1 (position kRing exists
  // and holds a placeholder).
  static constexpr int kRing = 100;
  // How many of the other side's newest events a new event is tried with.
  static constexpr int pC_CORRELATIONLEN = 10;
  // A pair lies within this of the estimate (ms with sample counts).
  static constexpr double kTolerance = 20.0;
  // The window is steady below this VarianceMean.
  static constexpr double kSteadyLimit = 5000.0;
  // Sample counts and the detection counters wrap here.
  static constexpr int32_t kSampleCountWrap = 2100000000;
  // Sample counts per millisecond.
  static constexpr double kSamplesPerMs = 22.0;
  // A pair with a time of 0 has this difference and is not used.
  static constexpr double kInvalidDifference = 10000.0;
  // EstimateClockDrift moves the pre-drift by at most this per step, and
  // only after more than kDriftInterval seconds.
  static constexpr double kDriftRateLimit = 100.0;
  static constexpr double kDriftInterval = 60.0;

  // Without an environment (Attach) the clock stands still for the
  // pre-drift, "RTClock" is off, nothing is shown and failures go to the
  // caller.
  ClassCorrelator();
  explicit ClassCorrelator(CorrelatorEnv& env);
  ClassCorrelator(const ClassCorrelator&) = delete;
  ClassCorrelator& operator=(const ClassCorrelator&) = delete;

  // Gives the correlator its station's environment; the pre-drift runs from
  // now on (dNowAtStart is now, nothing accrues for the time before).
  void Attach(CorrelatorEnv& env);
  CorrelatorEnv* Env() const { return env_; }

  // The owning slot; set by the owner, which outlives its correlator.
  ClassMapper* Parent = nullptr;

  // Synchronisation window: admitted time differences (5 values), each with
  // the precise time of its admission.
  ClassMedian Median;
  // Arrival-time window (10 values); filled by the strike locator and
  // restarted whenever the station list reads the slot.
  ClassMedian TOAMedian;

  // Detections handed in per side and accepted pairs; the first two wrap
  // at kSampleCountWrap.
  int32_t lRemoteSampleCount = 0;
  int32_t lLocalSampleCount = 0;
  int32_t lCorrelatedCount = 0;
  // The difference last offered to UpdateSync, and the estimate (the
  // window's median as last read).
  double lOrgY = 0.0;
  double lmY = 0.0;
  // Ring position of the newest remote event.
  int16_t iLi = 0;

  // Clock pre-drift rate between the two stations, ms per day; the part
  // accrued up to dNowAtStart (ms); the moment from which dPreDrift applies.
  double dPreDrift = 0.0;
  double dSumPreDrift = 0.0;
  double dNowAtStart = 0.0;

  // The histograms: the medium one (10 ms bins) decides the synchronisation;
  // the strike locator fills the other two. The map view draws all three.
  ClassHistogram cCoarseHistogram;
  ClassHistogram cMediumHistogram;
  ClassHistogram cFineHistogram;
  ClassHistogram& cHistogram = cMediumHistogram;

  // The fields of the event at a ring position (0 to kRing) of each side. A
  // negative index stands for the pair formed last: it is replaced by that
  // pair's position. Other positions raise 9.
  double dLocalAmp(int16_t& index) const;
  double dLocalTime(int16_t& index) const;
  double dLocalX(int16_t& index) const;
  double dLocalY(int16_t& index) const;
  double dLocalA(int16_t& index) const;
  double dRemoteTime(int16_t& index) const;
  double dRemoteAmp(int16_t& index) const;
  double dRemoteX(int16_t& index) const;
  double dRemoteY(int16_t& index) const;
  double dRemoteA(int16_t& index) const;

  // Counts the difference in the medium histogram; admits it to `window`
  // when it lies in the histogram's peak bin holding more than 2 counts (the
  // very first difference is admitted unconditionally). True when it lies
  // within kTolerance of the window's median and the window holds at least
  // 3 values. Failures are reported as "UpdateSync".
  bool UpdateSync(ClassMedian& window, double difference);

  // Fills both rings with placeholder events (time 10000 * (k + 1)) and
  // zeroes the three counters; the ring positions stay.
  void CorrelatorInit();
  // Restarts the statistics: new windows, placeholder rings, counters 0,
  // new histograms, dNowAtStart now. Keeps the drift model, the ring
  // positions and the pairing state.
  void Clear();

  // Hands in one detection (local: this station's) and returns true when it
  // completes an accepted pair. On return dMedianOut holds lmY; dDiffOut the
  // accepted pair's difference (else the last candidate difference formed,
  // or untouched when the detection was dropped); iOtherIndexOut the other
  // side's ring position in the last difference formed. After a true result
  // the getters with index -1 describe the pair. Failures are reported as
  // "Correlator".
  //
  // Balance rule: after 99 detections of one side in a row without one of
  // the other, that side's further detections are counted but not stored;
  // each detection of the other side lets about nine more through.
  bool Correlator(double x, double y, double direction, double energy, double time, bool local,
                  double& dMedianOut, double& dDiffOut, int16_t& iOtherIndexOut);

  // The difference between the newest event of the `local` side and the
  // i-th newest of the other side (ms with sample counts, pre-drift taken
  // off); `otherIndex` receives the other event's ring position. Remembers
  // the pair for the getters. False, with the difference kInvalidDifference,
  // when either time is 0.
  bool GetDiffTime(int16_t i, int16_t& otherIndex, bool local, double& difference);

  // Moves the pre-drift by value / 100 (the drift scan passes 100 times its
  // step); the accrued part is kept first, so differences do not jump.
  void UpdatePreDrift(double value);
  // Sets the pre-drift (user entry, station list), keeping the accrued part.
  void SetPreDrift(double value);

  // Follows the clock drift from the accepted pairs: `difference` is an
  // accepted pair's difference corrected for the travel time (unrounded),
  // `time` the precise time of the pair, `enable` 0 to only note the first
  // sample. While the synchronisation window is steady, every sample more
  // than kDriftInterval seconds after the last one used measures the rate
  // of the remaining drift; from the third such sample on the pre-drift is
  // moved by that rate, at most kDriftRateLimit per step, and the new value
  // is shown when the slot is the shown one. A window whose VarianceMean
  // exceeds kSteadyLimit starts the count again.
  void EstimateClockDrift(double difference, double time, int16_t enable);

  // A synchronisation window is steady when it holds at least 3 values and
  // the variance of its middle half is below kSteadyLimit. (A window whose
  // middle values are equal is steady too.)
  static bool Steady(const ClassMedian& window);

 private:
  // The two sides' rings, positions 0 to kRing.
  using Ring = std::array<CorrelatorEvent, kRing + 1>;

  const CorrelatorEvent& LocalAt(int16_t& index) const;
  const CorrelatorEvent& RemoteAt(int16_t& index) const;
  // The balance rule; true when the detection is to be dropped.
  bool UpdateBalance(bool local);
  // Stores the event in its side's ring.
  void Store(bool local, double x, double y, double direction, double energy, double time);
  // The creation steps shared with Clear.
  void Create();
  // The current date and time in whole seconds; dNowAtStart without an
  // environment.
  double NowSeconds() const;

  CorrelatorEnv* env_ = nullptr;
  // NowSeconds of the clock reading `nowDay_`: every candidate pair of a
  // detection takes the drift off with the same reading.
  mutable double nowDay_ = std::numeric_limits<double>::quiet_NaN();
  mutable double nowSeconds_ = 0.0;
  Ring local_{};
  Ring remote_{};
  int16_t iLocalIndex_ = 0;
  int16_t iLocalMatch_ = 0;
  int16_t iRemoteMatch_ = 0;
  // The newest time of each side, rounded; 0 until that side delivered one.
  double lLocalLatest_ = 0.0;
  double lRemoteLatest_ = 0.0;
  bool bSyncStarted_ = false;
  int16_t iLocalRun_ = 0;
  int16_t iRemoteRun_ = 0;
  // EstimateClockDrift: time of the last sample used (0: none yet), its
  // difference, and the one before it.
  double vDriftTime_ = 0.0;
  std::optional<double> driftDiff_;
  std::optional<double> driftPrevDiff_;
};

}  // namespace pv
