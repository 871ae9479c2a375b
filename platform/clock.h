#pragma once
// The wall clock and the millisecond tick counter, both injectable.
// Dates are day counts: whole days since 30 December 1899, time as fraction.
#include <cstdint>

namespace pv {

class Clock {
 public:
  virtual ~Clock() = default;
  // Current local date and time as a day count.
  virtual double Now() const = 0;
  // Milliseconds since an arbitrary start, wrapping at 2^32.
  virtual uint32_t TickCount() const = 0;
};

class SystemClock final : public Clock {
 public:
  double Now() const override;
  uint32_t TickCount() const override;
};

// A clock that only moves when told to; for tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double now = 0.0, uint32_t tick = 0) : now_(now), tick_(tick) {}
  double Now() const override { return now_; }
  uint32_t TickCount() const override { return tick_; }
  void SetNow(double d) { now_ = d; }
  void SetTick(uint32_t t) { tick_ = t; }
  // Moves both the wall clock and the tick counter by ms milliseconds.
  void Advance(uint32_t ms) {
    tick_ += ms;
    now_ += ms / 86400000.0;
  }

 private:
  double now_;
  uint32_t tick_;
};

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
  int weekday = 0;  // 0 Sunday ... 6 Saturday
};

// Day count <-> calendar. Times are rounded to the nearest millisecond first,
// so 11:53:41 stored as a day count reads back as 11:53:41.
DateParts SplitDate(double dayCount);
double MakeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                int millisecond = 0);

}  // namespace pv
