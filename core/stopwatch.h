#pragma once
// Millisecond stopwatch on the tick counter, and the precise clock that
// time-stamps detections: the wall clock read once, then advanced by ticks.
#include <cstdint>

#include "platform/clock.h"

namespace pv {

// The period range the timer device accepts, in ms.
struct TimerDeviceCaps {
  uint32_t periodMin = 1;
  uint32_t periodMax = 1000000;
};

class CStopWatchMM {
 public:
  // Reads the device range, requests a 5 ms period and resets. Errors of
  // BeginPeriod reach the code that creates the stopwatch.
  explicit CStopWatchMM(const Clock& clock, TimerDeviceCaps caps = {});
  ~CStopWatchMM();
  CStopWatchMM(const CStopWatchMM&) = delete;
  CStopWatchMM& operator=(const CStopWatchMM&) = delete;

  // Milliseconds since the last Reset, modulo 2^32 as a signed 32-bit value,
  // so a wrap of the tick counter between the two readings does no harm.
  int32_t ElapsedTime() const;

  // Requests a timer period of `period` ms. Raises error 51 (source
  // "CStopWatchMM.BeginPeriod") with "Period less than minimum" or
  // "Period greater than maximum".
  void BeginPeriod(int32_t period);

  // Restarts the count.
  void Reset();

  // The period this stopwatch holds, 0 for none.
  uint32_t Period() const { return period_; }
  uint32_t PeriodMin() const { return periodMin_; }
  uint32_t PeriodMax() const { return periodMax_; }

 private:
  const Clock& clock_;
  uint32_t start_ = 0;
  uint32_t period_ = 0;
  uint32_t periodMin_;
  uint32_t periodMax_;
};

// The base of PreciseNow: fixed at the first call of a run (0 until then),
// plus what it needs to carry the tick counter across its 2^32 wrap.
struct PreciseTimeState {
  double base = 0.0;
  uint32_t lastTick = 0;
  uint64_t wraps = 0;
  bool seen = false;
};

// Current date and time (day count) in millisecond steps: the wall clock at
// the first call, advanced by the tick counter. Later changes of the wall
// clock do not show. When baseOut is given it receives the base.
double PreciseNow(PreciseTimeState& state, const Clock& clock, double* baseOut = nullptr);

// Minutes from the date t to the clock's current date and time.
double MinutesSince(double t, const Clock& clock);

}  // namespace pv
