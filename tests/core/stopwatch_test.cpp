/*
 * Checks the millisecond stopwatch and the precise-time helpers against a ManualClock, whose wall
 * time and 32-bit tick counter a test sets directly. CStopWatchMM remembers the tick it was
 * created or reset at and reports the signed difference to the current tick. Its timer period is
 * checked against a device range, and a refused period is raised as VbError number 51. PreciseNow
 * sets a base date in its state at the first call and from then on follows the ticks alone, so
 * later jumps of the wall clock do not move it.
 */
#include "core/stopwatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/vberror.h"

namespace pv {
namespace {

// Dates are counted in days, so one millisecond is one 86,400,000th of a day.
constexpr double kOneMs = 1.0 / 86400000.0;

struct Raised {
  int number = 0;
  std::string description, source;
};

// Runs f and returns the number, description and source of a VbError it throws. With no error,
// number stays 0 and the texts stay empty; exceptions of other types pass through.
template <class F>
Raised RaisedBy(F f) {
  try {
    f();
  } catch (const VbError& e) {
    return {e.number, e.description, e.source};
  }
  return {};
}

TEST(CStopWatchMMTest, CreationHoldsFiveMillisecondsAndStartsAtZero) {
  ManualClock clock(0, 12345);
  CStopWatchMM w(clock);
  EXPECT_EQ(w.Period(), 5u);
  EXPECT_EQ(w.PeriodMin(), 1u);
  EXPECT_EQ(w.PeriodMax(), 1000000u);
  EXPECT_EQ(w.ElapsedTime(), 0);
  clock.Advance(250);
  EXPECT_EQ(w.ElapsedTime(), 250);
  w.Reset();
  EXPECT_EQ(w.ElapsedTime(), 0);
  clock.Advance(7);
  EXPECT_EQ(w.ElapsedTime(), 7);
}

// The difference is taken modulo 2^32 and read as signed. For example, 0x100 minus 0xFFFFFF00 is
// 0x200, which is 512 ms across the wrap.
TEST(CStopWatchMMTest, ElapsedTimeIsModulo2To32AsSigned) {
  struct Case {
    uint32_t start, now;
    int32_t expected;
  } cases[] = {
      {100, 3100, 3000},
      {0xFFFFFF00u, 0x00000100u, 0x200},      // the tick counter wrapped
      {0xFFFFFFFFu, 0u, 1},
      {0u, 0x7FFFFFFFu, 2147483647},
      {0u, 0x80000000u, -2147483647 - 1},     // past 2^31 the count turns negative
      {5000u, 4000u, -1000},                   // a reading before the reset
  };
  for (const auto& c : cases) {
    ManualClock clock(0, c.start);
    CStopWatchMM w(clock);
    clock.SetTick(c.now);
    EXPECT_EQ(w.ElapsedTime(), c.expected) << c.start << " -> " << c.now;
  }
}

TEST(CStopWatchMMTest, BeginPeriodChecksTheDeviceRange) {
  ManualClock clock;
  CStopWatchMM w(clock);
  struct Case {
    int32_t period;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {1, nullptr},
      {1000000, nullptr},
      {16, nullptr},
      {0, "Period less than minimum"},
      {-5, "Period less than minimum"},
      {1000001, "Period greater than maximum"},
      {2147483647, "Period greater than maximum"},
  };
  for (const auto& c : cases) {
    // Reset to 16 before every case, so a refused period is compared with 16 and not with whatever
    // the previous case left.
    w.BeginPeriod(16);
    const Raised r = RaisedBy([&] { w.BeginPeriod(c.period); });
    if (c.error) {
      EXPECT_EQ(r.number, 51) << c.period;
      EXPECT_EQ(r.description, c.error) << c.period;
      EXPECT_EQ(r.source, "CStopWatchMM.BeginPeriod") << c.period;
      EXPECT_EQ(w.Period(), 16u) << "a refused period leaves the held one";
    } else {
      EXPECT_EQ(r.number, 0) << c.period;
      EXPECT_EQ(w.Period(), static_cast<uint32_t>(c.period));
    }
  }
}

TEST(CStopWatchMMTest, CreationErrorReachesTheCreator) {
  ManualClock clock;
  // The creation period of 5 ms is checked against the given device range: a minimum of 10 refuses
  // it, and so does a maximum of 4.
  const Raised r = RaisedBy([&] { CStopWatchMM w(clock, TimerDeviceCaps{10, 1000}); });
  EXPECT_EQ(r.number, 51);
  EXPECT_EQ(r.description, "Period less than minimum");
  const Raised r2 = RaisedBy([&] { CStopWatchMM w(clock, TimerDeviceCaps{1, 4}); });
  EXPECT_EQ(r2.description, "Period greater than maximum");
}

TEST(PreciseNowTest, BaseIsFixedAtTheFirstCall) {
  const double start = MakeDate(2024, 5, 1, 12, 0, 0);
  ManualClock clock(start, 90061234);
  PreciseTimeState state;
  double base = 0;
  const double first = PreciseNow(state, clock, &base);
  EXPECT_NEAR(first, start, 1e-9);
  // base is the wall time minus the tick count turned into days.
  EXPECT_NEAR(base, start - 90061234 * kOneMs, 1e-9);
  EXPECT_DOUBLE_EQ(state.base, base);

  // The wall clock jumps an hour back; only the tick counter moves 1 s.
  clock.SetNow(start - 1.0 / 24);
  clock.SetTick(90061234 + 1000);
  double base2 = 0;
  const double second = PreciseNow(state, clock, &base2);
  EXPECT_NEAR(second - first, 1.0 / 86400, 1e-9);
  // The base is unchanged by the jump. Below, the wall clock reads start minus an hour while
  // second is start plus a second, so MinutesSince gives (now minus second) times 1440, which is
  // -60 minus 1/60.
  EXPECT_DOUBLE_EQ(base2, base);
  // MinutesSince reads the wall clock itself, which now lags the precise time.
  EXPECT_NEAR(MinutesSince(second, clock), -60.0 - 1.0 / 60.0, 1e-6);
}

TEST(PreciseNowTest, StepsInMilliseconds) {
  ManualClock clock(MakeDate(2024, 1, 2, 3, 4, 5), 500);
  PreciseTimeState state;
  const double t0 = PreciseNow(state, clock);
  for (uint32_t ms : {1u, 2u, 17u, 100u, 60000u}) {
    clock.SetTick(500 + ms);
    EXPECT_NEAR((PreciseNow(state, clock) - t0) * 86400000.0, ms, 1e-3) << ms;
  }
}

TEST(PreciseNowTest, IndependentStatesHaveTheirOwnBase) {
  ManualClock clock(MakeDate(2024, 1, 1), 0);
  PreciseTimeState a, b;
  const double ta = PreciseNow(a, clock);
  clock.SetNow(MakeDate(2024, 1, 2));
  const double tb = PreciseNow(b, clock);
  EXPECT_NEAR(tb - ta, 1.0, 1e-9);
  EXPECT_NEAR(PreciseNow(a, clock), ta, 1e-12);
}

TEST(PreciseNowTest, KeepsAdvancingAcrossTheTickWrap) {
  const double start = MakeDate(2024, 3, 1);
  // The tick is 1000 below 2^32, so SetTick(1000) lies 2000 ticks later.
  ManualClock clock(start, 0xFFFFFFFFu - 999);  // 1 s before the wrap
  PreciseTimeState state;
  const double before = PreciseNow(state, clock);
  clock.SetTick(1000);  // 1 s after it
  const double after = PreciseNow(state, clock);
  EXPECT_NEAR((after - before) * 86400000.0, 2000, 1e-3);
  clock.SetTick(2000);
  EXPECT_NEAR((PreciseNow(state, clock) - before) * 86400000.0, 3000, 1e-3);

  // A small step back is not taken for a wrap.
  clock.SetTick(1500);
  // From 2000 to 1500 reads as 500 ms back: 3000 minus 500 gives 2500.
  EXPECT_NEAR((PreciseNow(state, clock) - before) * 86400000.0, 2500, 1e-3);
}

TEST(MinutesSinceTest, MinutesFromADate) {
  const double now = MakeDate(2024, 6, 1, 12, 0, 0);
  ManualClock clock(now, 0);
  struct Case {
    double t, minutes;
  } cases[] = {
      {now, 0}, {now - 1.0 / 1440, 1}, {now - 1, 1440}, {now + 30.0 / 1440, -30}, {MakeDate(2024, 6, 1, 11, 29, 30), 30.5},
  };
  // In the last case, 12:00:00 minus 11:29:30 is 30 minutes and 30 seconds, which is 30.5 minutes.
  for (const auto& c : cases) EXPECT_NEAR(MinutesSince(c.t, clock), c.minutes, 1e-6) << c.minutes;
}

}  // namespace
}  // namespace pv
