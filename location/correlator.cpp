#include "location/correlator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/globe.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "location/mapper.h"
#include "platform/checked.h"

namespace pv {

namespace {

// The difference of two sample counts, brought into the symmetric range of
// the counters' wrap: across one side's wrap the raw difference is off by
// a whole wrap. A difference within half a wrap is its own remainder; it
// is by far the most common, and the library's remainder saves and
// restores the floating-point environment at every call.
double WrapSampleDifference(double d) {
  constexpr double kWrap = ClassCorrelator::kSampleCountWrap;
  if (std::fabs(d) < kWrap / 2) return d;
  return std::remainder(d, kWrap);
}

int16_t NextRunCount(int16_t run, int delta) {
  return static_cast<int16_t>(std::clamp(run + delta, 0, ClassCorrelator::kRing));
}

}  // namespace

// ---- the histograms ----------------------------------------------------------------

ClassHistogram::ClassHistogram() {
  ring_.fill(-1);
  binsWithCount_[0] = kBins;
}

void ClassHistogram::Update(double value, int32_t& bin, int32_t& peakBin, double width,
                            double offset) {
  width_ = width;
  bin = BinOf(value, width, offset);

  write_ = (write_ + 1) % kWindow;
  int32_t& slot = ring_[static_cast<size_t>(write_)];
  // The peak is kept up to date: only the peak bin losing a value calls for
  // a search.
  bool search = false;
  if (slot != -1) {
    const int32_t left = --window_[static_cast<size_t>(slot)];
    if (slot < kBins) CountMoved(left + 1, left);
    search = slot == peak_;
  }
  slot = bin;
  const int32_t count = ++window_[static_cast<size_t>(bin)];
  if (bin < kBins) CountMoved(count - 1, count);
  ++cumulative_[static_cast<size_t>(bin)];
  if (bin < kBins) {
    if (changedCount_ < kChangedBins) changedBins_[changedCount_] = bin;
    if (changedCount_ <= kChangedBins) ++changedCount_;
  }
  const int32_t peakCount = window_[static_cast<size_t>(peak_)];
  if (!search && bin < kBins && (count > peakCount || (count == peakCount && bin < peak_)))
    peak_ = bin;
  if (search) {
    // The lowest bin with the largest count; the catch-all bin never counts.
    // The last peak is the lowest of the bins that held the largest count
    // before, so when it still holds the largest no later bin can be the
    // lowest, and when it holds it alone it stays the peak.
    const bool stillFullest = window_[static_cast<size_t>(peak_)] == maxCount_;
    if (!stillFullest || binsWithCount_[static_cast<size_t>(maxCount_)] > 1) {
      const int32_t end = stillFullest ? peak_ : kBins;
      int32_t i = 0;
      while (i < end && window_[static_cast<size_t>(i)] != maxCount_) ++i;
      peak_ = i < kBins ? i : 0;
    }
  }
  peakBin = peak_;
}

int32_t ClassHistogram::BinOf(double value, double width, double offset) {
  // The correlator bins every candidate of every detection, and the checked
  // division, remainder and rounding cost more than the rest of an update.
  // A finite quotient whose fold is small enough to split into whole and
  // fraction exactly takes the short way, which rounds halves to even as
  // the checked rounding does; anything else goes the checked way and
  // raises as it always did.
  if (width != 0.0 && std::isfinite(value) && std::isfinite(width)) {
    // A quotient that overflows, or an offset that is no number, fails the
    // bound and goes the checked way.
    const double q = std::fabs(value / width + offset * kBins) / kBins;
    if (q < 0x1p52) {
      const double m = (q - static_cast<double>(static_cast<int64_t>(q))) * kBins;  // 0 to kBins
      const auto whole = static_cast<int32_t>(m);
      const double frac = m - whole;
      return frac > 0.5 || (frac == 0.5 && (whole & 1) != 0) ? whole + 1 : whole;
    }
  }
  return CLng(ModAbs(Div(value, width) + offset * kBins, kBins));
}

void ClassHistogram::CountMoved(int32_t from, int32_t to) {
  --binsWithCount_[static_cast<size_t>(from)];
  ++binsWithCount_[static_cast<size_t>(to)];
  if (to > maxCount_) {
    maxCount_ = to;
  } else if (from == maxCount_ && binsWithCount_[static_cast<size_t>(from)] == 0) {
    maxCount_ = to;
  }
}

void ClassHistogram::MaxValue(int32_t bin, int32_t& count) const { count = At(window_, bin); }

int32_t ClassHistogram::CumulativeCount(int32_t bin) const { return At(cumulative_, bin); }

void ClassHistogram::EmptyCumulative() {
  std::fill(cumulative_.begin(), cumulative_.begin() + kBins, 0);
  changedCount_ = kChangedBins + 1;
}

bool ClassHistogram::ChangedBins(std::span<const int32_t>& bins) const {
  if (changedCount_ > kChangedBins) {
    bins = {};
    return false;
  }
  bins = std::span<const int32_t>(changedBins_.data(), changedCount_);
  return true;
}

// ---- the correlator ----------------------------------------------------------------

ClassCorrelator::ClassCorrelator() { Create(); }

ClassCorrelator::ClassCorrelator(CorrelatorEnv& env) : env_(&env) { Create(); }

void ClassCorrelator::Attach(CorrelatorEnv& env) {
  env_ = &env;
  dNowAtStart = NowSeconds();
}

double ClassCorrelator::NowSeconds() const {
  if (env_ == nullptr) return dNowAtStart;
  const double now = env_->log.clock.Now();
  // A reading that is no number never equals the last and is converted anew.
  if (now == nowDay_) return nowSeconds_;
  // To the millisecond first, so that a day count just below a whole second
  // does not lose that second.
  const auto ms = static_cast<int64_t>(std::llround(now * 86400000.0));
  const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  nowDay_ = now;
  nowSeconds_ = static_cast<double>(seconds) / 86400.0;
  return nowSeconds_;
}

void ClassCorrelator::Create() {
  TOAMedian = ClassMedian();
  TOAMedian.Start(kTOAMedianWindow);
  Median = ClassMedian();
  Median.Start(kMedianWindow);
  CorrelatorInit();
  for (ClassHistogram* h : {&cCoarseHistogram, &cMediumHistogram, &cFineHistogram}) {
    *h = ClassHistogram();
    h->Parent = this;
  }
  dNowAtStart = NowSeconds();
}

void ClassCorrelator::CorrelatorInit() {
  for (int k = 0; k <= kRing; ++k) {
    const CorrelatorEvent placeholder{.Time = 10000.0 * (k + 1), .Amp = static_cast<double>(k)};
    local_[static_cast<size_t>(k)] = placeholder;
    remote_[static_cast<size_t>(k)] = placeholder;
  }
  lRemoteSampleCount = 0;
  lLocalSampleCount = 0;
  lCorrelatedCount = 0;
}

void ClassCorrelator::Clear() { Create(); }

// ---- the rings ---------------------------------------------------------------------

const CorrelatorEvent& ClassCorrelator::LocalAt(int16_t& index) const {
  if (index < 0) index = iLocalMatch_;
  return At(local_, index);
}

const CorrelatorEvent& ClassCorrelator::RemoteAt(int16_t& index) const {
  if (index < 0) index = iRemoteMatch_;
  return At(remote_, index);
}

double ClassCorrelator::dLocalAmp(int16_t& index) const { return LocalAt(index).Amp; }
double ClassCorrelator::dLocalTime(int16_t& index) const { return LocalAt(index).Time; }
double ClassCorrelator::dLocalX(int16_t& index) const { return LocalAt(index).X; }
double ClassCorrelator::dLocalY(int16_t& index) const { return LocalAt(index).Y; }
double ClassCorrelator::dLocalA(int16_t& index) const { return LocalAt(index).A; }
double ClassCorrelator::dRemoteTime(int16_t& index) const { return RemoteAt(index).Time; }
double ClassCorrelator::dRemoteAmp(int16_t& index) const { return RemoteAt(index).Amp; }
double ClassCorrelator::dRemoteX(int16_t& index) const { return RemoteAt(index).X; }
double ClassCorrelator::dRemoteY(int16_t& index) const { return RemoteAt(index).Y; }
double ClassCorrelator::dRemoteA(int16_t& index) const { return RemoteAt(index).A; }

bool ClassCorrelator::UpdateBalance(bool local) {
  int16_t& own = local ? iLocalRun_ : iRemoteRun_;
  int16_t& other = local ? iRemoteRun_ : iLocalRun_;
  own = NextRunCount(own, 1);
  other = NextRunCount(other, -10);
  return own == kRing || other == kRing;
}

void ClassCorrelator::Store(bool local, double x, double y, double direction, double energy,
                            double time) {
  int16_t& index = local ? iLocalIndex_ : iLi;
  index = static_cast<int16_t>((index + 1) % kRing);
  CorrelatorEvent& e = (local ? local_ : remote_)[static_cast<size_t>(index)];
  e = {.Time = time,
       .Amp = energy,
       .X = x,
       .Y = y,
       .A = std::tan((90.0 - direction) * kDegToRad)};
  // Only "never delivered" (0) is read from the latest times; rounding to a
  // double keeps a peer's absurd sample count from overflowing here.
  (local ? lLocalLatest_ : lRemoteLatest_) = RoundHalfEven(time);
}

bool ClassCorrelator::GetDiffTime(int16_t i, int16_t& otherIndex, bool local,
                                  double& difference) {
  if (local) {
    iLocalMatch_ = iLocalIndex_;
    iRemoteMatch_ = static_cast<int16_t>((iLi - i + kRing) % kRing);
    otherIndex = iRemoteMatch_;
  } else {
    iLocalMatch_ = static_cast<int16_t>((iLocalIndex_ - i + kRing) % kRing);
    iRemoteMatch_ = iLi;
    otherIndex = iLocalMatch_;
  }
  // Positions outside the ring raise 9 as every checked access does; here
  // without a call, since every candidate pair reads two.
  const auto timeAt = [](const Ring& ring, int16_t index) {
    if (index < 0 || index > kRing) Raise(kErrSubscript);
    return ring[static_cast<std::size_t>(index)].Time;
  };
  const double localTime = timeAt(local_, iLocalMatch_);
  const double remoteTime = timeAt(remote_, iRemoteMatch_);
  difference = localTime - remoteTime;
  const bool rtClock = env_ != nullptr && env_->RTClock;
  if (!rtClock) difference = WrapSampleDifference(difference) / kSamplesPerMs;
  difference -= dSumPreDrift + dPreDrift * (NowSeconds() - dNowAtStart);
  if (localTime == 0.0 || remoteTime == 0.0) {
    difference = kInvalidDifference;
    return false;
  }
  return true;
}

bool ClassCorrelator::Steady(const ClassMedian& window) {
  return window.Length() >= 3 && window.VarianceMean() < kSteadyLimit;
}

// ---- pairing -------------------------------------------------------------------------

bool ClassCorrelator::UpdateSync(ClassMedian& window, double difference) {
  bool result = false;
  RunReporting(env_, "UpdateSync", [&](Proc& p) {
    lOrgY = difference;
    int32_t bin = 0;
    int32_t peak = 0;
    int32_t peakCount = 0;
    p([&] {
      cMediumHistogram.Update(difference, bin, peak, 10.0, 0.0);
      cMediumHistogram.MaxValue(peak, peakCount);
    });
    if ((peakCount > 2 && bin == peak) || !bSyncStarted_) {
      p([&] {
        bSyncStarted_ = true;
        const double now = env_ != nullptr ? PreciseNow(env_->preciseTime, env_->log.clock) : 0.0;
        window.Update2(difference, now);
        lmY = window.Median();
      });
    }
    result = std::fabs(lOrgY - lmY) < kTolerance && window.Length() >= 3;
  });
  return result;
}

bool ClassCorrelator::Correlator(double x, double y, double direction, double energy,
                                 double time, bool local, double& dMedianOut, double& dDiffOut,
                                 int16_t& iOtherIndexOut) {
  bool result = false;
  double dDiffTime = 0.0;  // the difference being worked on
  int i = 0;               // the offset being tried
  auto logState = [&] {
    if (env_ == nullptr) return;
    const LocaleProfile& loc = env_->log.locale;
    LogLine(env_->log, "dDiffTime: " + NumberText(dDiffTime, loc));
    LogLine(env_->log, "i: " + std::to_string(i));
    LogLine(env_->log, "I2: " + std::to_string(iOtherIndexOut));
  };
  RunReporting(
      env_, "Correlator",
      [&](Proc& p) {
        // Pairs the new event; returns early where the pairing ends.
        auto pair = [&] {
          p([&] {
            int32_t& count = local ? lLocalSampleCount : lRemoteSampleCount;
            count = static_cast<int32_t>((static_cast<int64_t>(count) + 1) % kSampleCountWrap);
          });
          if (p.value([&] { return UpdateBalance(local); })) {
            p([&] { GetDiffTime(0, iOtherIndexOut, local, dDiffTime); });
            return;
          }
          p([&] { Store(local, x, y, direction, energy, time); });
          bool valid = false;
          p([&] { valid = GetDiffTime(0, iOtherIndexOut, local, dDiffTime); });
          if (!valid) return;
          dDiffOut = dDiffTime;
          if (lLocalLatest_ == 0.0 || lRemoteLatest_ == 0.0) return;

          // First pass: every candidate counts in the histogram; those that
          // confirm its peak enter the window.
          bool found = false;
          for (i = 0; i < pC_CORRELATIONLEN; ++i) {
            p([&] {
              if (!GetDiffTime(static_cast<int16_t>(i), iOtherIndexOut, local, dDiffTime)) return;
              if (UpdateSync(Median, dDiffTime)) {
                found = true;
                dDiffOut = dDiffTime;
              }
            });
          }
          lmY = Median.Median();
          if (!found) return;

          // Second pass: the candidate nearest to the estimate within the
          // tolerance; of equally near ones the older.
          int chosen = -1;
          double best = std::numeric_limits<double>::infinity();
          for (i = 0; i < pC_CORRELATIONLEN; ++i) {
            p([&] {
              if (!GetDiffTime(static_cast<int16_t>(i), iOtherIndexOut, local, dDiffTime)) return;
              const double e = std::fabs(dDiffTime - lmY);
              if (e < kTolerance && e <= best) {
                best = e;
                chosen = i;
                dDiffOut = dDiffTime;
              }
            });
          }
          if (chosen < 0) return;

          i = chosen;
          p([&] {
            GetDiffTime(static_cast<int16_t>(chosen), iOtherIndexOut, local, dDiffTime);
            lmY = Median.Median();
            if (std::fabs(dDiffTime - lmY) < kTolerance && Steady(Median)) {
              ++lCorrelatedCount;
              result = true;
              dDiffOut = dDiffTime;
            }
          });
        };
        pair();
        p([&] {
          lmY = Median.Median();
          dMedianOut = lmY;
        });
      },
      logState);
  return result;
}

// ---- the drift model -----------------------------------------------------------------

void ClassCorrelator::UpdatePreDrift(double value) {
  const double now = NowSeconds();
  dSumPreDrift += dPreDrift * (now - dNowAtStart);
  dNowAtStart = now;
  dPreDrift += value / 100;
}

void ClassCorrelator::SetPreDrift(double value) {
  const double now = NowSeconds();
  dSumPreDrift += dPreDrift * (now - dNowAtStart);
  dNowAtStart = now;
  dPreDrift = value;
}

void ClassCorrelator::EstimateClockDrift(double difference, double time, int16_t enable) {
  if (vDriftTime_ == 0.0) vDriftTime_ = time;
  if (!driftDiff_) driftDiff_ = difference;
  const double elapsed = (time - vDriftTime_) * 86400.0;
  if (enable == 0) return;
  if (Median.VarianceMean() > kSteadyLimit) driftPrevDiff_.reset();
  if (elapsed > kDriftInterval && std::fabs(difference - *driftDiff_) > 0 && Steady(Median)) {
    if (driftPrevDiff_) {
      const double rate = std::clamp((difference - *driftDiff_) / (time - vDriftTime_),
                                     -kDriftRateLimit, kDriftRateLimit);
      UpdatePreDrift(rate * 100);
      if (env_ != nullptr && env_->showClockDrift && Parent != nullptr &&
          Parent->MapperIndex == env_->MapperIndex) {
        env_->showClockDrift(NumberText(std::floor(dPreDrift), env_->log.locale));
      }
    }
    driftPrevDiff_ = driftDiff_;
    driftDiff_ = difference;
    vDriftTime_ = time;
  }
}

}  // namespace pv
