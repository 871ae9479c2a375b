#include "core/stopwatch.h"

#include "platform/vberror.h"

namespace pv {

namespace {
constexpr int kErrStopWatch = 51;
constexpr const char* kBeginPeriodSource = "CStopWatchMM.BeginPeriod";
}  // namespace

CStopWatchMM::CStopWatchMM(const Clock& clock, TimerDeviceCaps caps)
    : clock_(clock), periodMin_(caps.periodMin), periodMax_(caps.periodMax) {
  BeginPeriod(5);
  Reset();
}

CStopWatchMM::~CStopWatchMM() {
  // Nothing to release: the tick counter's resolution does not depend on a
  // requested period here, so holding one costs nothing.
  period_ = 0;
}

int32_t CStopWatchMM::ElapsedTime() const {
  // Unsigned subtraction is modulo 2^32; the conversion keeps the low 32 bits.
  return static_cast<int32_t>(clock_.TickCount() - start_);
}

void CStopWatchMM::BeginPeriod(int32_t period) {
  const int64_t p = period;
  if (p < static_cast<int64_t>(periodMin_)) Raise(kErrStopWatch, "Period less than minimum", kBeginPeriodSource);
  if (p > static_cast<int64_t>(periodMax_)) Raise(kErrStopWatch, "Period greater than maximum", kBeginPeriodSource);
  // The system-wide timer-period request has nothing to do on this platform:
  // the tick counter always runs at millisecond resolution, so the request
  // cannot fail and only the checks above remain.
  period_ = static_cast<uint32_t>(period);
}

void CStopWatchMM::Reset() { start_ = clock_.TickCount(); }

double PreciseNow(PreciseTimeState& state, const Clock& clock, double* baseOut) {
  const uint32_t tick = clock.TickCount();
  // Carry the counter across its 2^32 wrap (about 49.7 days) so that the
  // results of one run keep advancing. A step back of less than half the
  // range is not a wrap and is taken as it is.
  if (state.seen && tick < state.lastTick && state.lastTick - tick > 0x80000000u) ++state.wraps;
  state.lastTick = tick;
  state.seen = true;
  const double ticks = static_cast<double>(state.wraps) * 4294967296.0 + static_cast<double>(tick);
  const double d = ticks / 1000.0 / 86400.0;
  if (state.base == 0.0) state.base = clock.Now() - d;
  if (baseOut) *baseOut = state.base;
  return d + state.base;
}

double MinutesSince(double t, const Clock& clock) { return (clock.Now() - t) * 1440.0; }

}  // namespace pv
