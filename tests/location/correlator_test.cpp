#include "location/correlator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/datetext.h"
#include "location/mapper.h"
#include "support/correlatorrig.h"
#include "support/errors.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::CorrelatorRig;

constexpr double kWrap = ClassCorrelator::kSampleCountWrap;
constexpr double kSecond = 22050.0;  // sample counts per second
constexpr double kMs = 22.0;         // sample counts per ms, as the correlator divides

struct Fed {
  bool accepted = false;
  double median = 0.0;
  double diff = 0.0;
  int16_t other = -1;
};

Fed Feed(ClassCorrelator& c, bool local, double time, double direction = 45.0,
         double energy = -20.0) {
  Fed f;
  f.accepted = c.Correlator(0.0, 0.0, direction, energy, time, local, f.median, f.diff, f.other);
  return f;
}

// Pairs with exactly `offsetMs` between local and remote, 1 to 1.6 s apart
// (irregularly, so that no wrong difference recurs like the true one),
// starting at remote time `t` (advanced past the last pair); the counts
// wrap as the stations' do.
int FeedPairs(ClassCorrelator& c, double offsetMs, int pairs, double& t) {
  int accepted = 0;
  for (int k = 0; k < pairs; ++k) {
    Feed(c, false, t);
    if (Feed(c, true, std::fmod(t + offsetMs * kMs, kWrap)).accepted) ++accepted;
    const double gapMs = 1000 + (7 * k * k + 3 * k) % 613;
    t = std::fmod(t + gapMs * kMs, kWrap);
  }
  return accepted;
}

class CorrelatorTest : public ::testing::Test, public CorrelatorRig {};

TEST_F(CorrelatorTest, CreationFillsPlaceholdersAndOwnsItsHistograms) {
  AdvanceSeconds(0.6);  // the start counts in whole seconds
  ClassCorrelator c(corrEnv);
  for (int16_t k : {0, 1, 99, 100}) {
    int16_t i = k;
    EXPECT_EQ(c.dLocalTime(i), 10000.0 * (k + 1)) << k;
    EXPECT_EQ(c.dRemoteTime(i), 10000.0 * (k + 1)) << k;
    EXPECT_EQ(c.dLocalAmp(i), k) << k;
    EXPECT_EQ(c.dRemoteA(i), 0.0) << k;
  }
  int16_t outside = 101;
  EXPECT_EQ(testing::ErrorOf([&] { c.dLocalTime(outside); }), 9);
  EXPECT_EQ(c.Median.Size(), 5);
  EXPECT_EQ(c.TOAMedian.Size(), 10);
  EXPECT_EQ(&c.cHistogram, &c.cMediumHistogram);
  for (const ClassHistogram* h : {&c.cCoarseHistogram, &c.cMediumHistogram, &c.cFineHistogram})
    EXPECT_EQ(h->Parent, &c);
  EXPECT_DOUBLE_EQ(c.dNowAtStart, MakeDate(2026, 12, 13, 11, 55, 2));
}

TEST_F(CorrelatorTest, APairOutsideTheRingsRaises9) {
  // The position of the newest remote event is open to its owner; one that
  // lies outside the ring leads to positions GetDiffTime must not read.
  struct Case {
    int16_t newestRemote;
    int16_t i;
    bool local;
    int error;
  } cases[] = {
      {5, 3, true, 0},     {99, 9, false, 0},   {-250, 0, true, 9}, {-101, 0, true, 9},
      {-100, 0, true, 0},  {150, 0, true, 0},   {150, 0, false, 9}, {100, 0, false, 0},
      {101, 0, false, 9},  {-1, 0, false, 9},   {0, 0, false, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.newestRemote << " " << t.i << " " << t.local);
    ClassCorrelator c(corrEnv);
    c.iLi = t.newestRemote;
    int16_t other = 0;
    double d = 0.0;
    EXPECT_EQ(testing::ErrorOf([&] { c.GetDiffTime(t.i, other, t.local, d); }), t.error);
  }
}

TEST_F(CorrelatorTest, DifferenceIsLocalMinusRemoteInMsAcrossTheWrap) {
  struct Case {
    const char* name;
    double local, remote;
    bool rtClock;
    double expected;
    bool valid;
  } cases[] = {
      {"sample counts give ms", 1000220, 1000000, false, 10, true},
      {"RTClock times are not divided", 1000220, 1000000, true, 220, true},
      {"remote later", 1000000, 1000220, false, -10, true},
      {"local wrapped, remote not", 100, kWrap - 100, false, 200 / kMs, true},
      {"remote wrapped, local not", kWrap - 100, 100, false, -200 / kMs, true},
      {"more than half a wrap apart is the other way round", kWrap / 2 + 2000, 1000, false,
       (1000 - kWrap / 2) / kMs, true},
      {"just over half a wrap is the other way round", kWrap / 2 + 1001, 1000, false, (1 - kWrap / 2) / kMs, true},
      {"just within half a wrap stays", kWrap / 2 + 999, 1000, false, (kWrap / 2 - 1) / kMs, true},
      {"half a wrap apart exactly keeps its sign", kWrap / 2 + 1000, 1000, false, kWrap / 2 / kMs, true},
      {"half a wrap the other way keeps its sign", 1000, kWrap / 2 + 1000, false, -kWrap / 2 / kMs, true},
      {"a local time of 0 is no event", 0, 1000000, false, 10000, false},
  };
  for (const Case& k : cases) {
    for (bool remoteNewest : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (remoteNewest ? ", remote newest" : ", local newest"));
      rtClock = k.rtClock;
      ClassCorrelator c(corrEnv);
      if (remoteNewest) {
        Feed(c, true, k.local);
        Feed(c, false, k.remote);
      } else {
        Feed(c, false, k.remote);
        Feed(c, true, k.local);
      }
      int16_t other = -1;
      double d = 0;
      EXPECT_EQ(c.GetDiffTime(0, other, !remoteNewest, d), k.valid);
      EXPECT_NEAR(d, k.expected, 1e-9);
      EXPECT_EQ(other, 1);
      int16_t pair = -1;
      EXPECT_EQ(c.dLocalTime(pair), k.local);
      EXPECT_EQ(pair, 1);
      pair = -1;
      EXPECT_EQ(c.dRemoteTime(pair), k.remote);
    }
  }
}

TEST_F(CorrelatorTest, BalanceRuleStoresAtMost99OfOneSideInARow) {
  // A pattern of runs: 'L' local, 'R' remote, each with its count.
  struct Case {
    std::vector<std::pair<char, int>> runs;
    int storedLocal, storedRemote;
  } cases[] = {
      {{{'L', 99}}, 99, 0},
      {{{'L', 100}}, 99, 0},
      {{{'L', 150}}, 99, 0},
      {{{'R', 100}}, 0, 99},
      // One detection of the other side lowers the run by 10.
      {{{'L', 99}, {'R', 1}, {'L', 11}}, 109, 1},
      {{{'L', 100}, {'R', 1}, {'L', 10}}, 108, 1},
      {{{'R', 120}, {'L', 2}, {'R', 30}}, 2, 99 + 19},
      // Alternating sides never drop.
      {{{'L', 1}, {'R', 1}, {'L', 1}, {'R', 1}, {'L', 1}, {'R', 1}}, 3, 3},
  };
  for (const Case& k : cases) {
    ClassCorrelator c(corrEnv);
    int local = 0, remote = 0, storedLocal = 0, storedRemote = 0;
    double t = 5e8;
    std::string name;
    for (auto [side, n] : k.runs) {
      name += side + std::to_string(n) + " ";
      for (int j = 0; j < n; ++j) {
        t += 1000;
        const bool isLocal = side == 'L';
        Feed(c, isLocal, t);
        int16_t pair = -1;
        if (isLocal) {
          ++local;
          if (c.dLocalTime(pair) == t) ++storedLocal;
        } else {
          ++remote;
          if (c.dRemoteTime(pair) == t) ++storedRemote;
        }
      }
    }
    SCOPED_TRACE(name);
    EXPECT_EQ(storedLocal, k.storedLocal);
    EXPECT_EQ(storedRemote, k.storedRemote);
    // Dropped detections are counted too.
    EXPECT_EQ(c.lLocalSampleCount, local);
    EXPECT_EQ(c.lRemoteSampleCount, remote);
  }
}

TEST_F(CorrelatorTest, OnlyOneSideDeliveringTriesNoPair) {
  ClassCorrelator c(corrEnv);
  double t = 3e8;
  for (int k = 0; k < 50; ++k) {
    const Fed f = Feed(c, true, t += kSecond);
    EXPECT_FALSE(f.accepted);
  }
  // The placeholders give a difference, but no candidate was offered.
  EXPECT_EQ(c.lOrgY, 0.0);
  EXPECT_EQ(c.Median.Length(), 0);
}

TEST_F(CorrelatorTest, UpdateSyncAdmitsTheFirstDifferenceThenOnlyThePeak) {
  ClassCorrelator c(corrEnv);
  struct Step {
    double value;
    int length;
    bool result;
  } steps[] = {
      {1234, 1, false},  // the very first is admitted unconditionally
      {5000, 1, false},  // a bin of its own, not the peak
      {1234, 1, false},  // the peak, but only 2 counts
      {1234, 2, false},  // 3 counts: admitted
      {1234, 3, true},   // 3 values: the result may be true
      {1240, 3, true},   // another bin: not admitted, but within 20
      {1253.9, 3, true},
      {1254, 3, false},  // exactly 20 away
      {1214, 3, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(c.UpdateSync(c.Median, s.value), s.result);
    EXPECT_EQ(c.Median.Length(), s.length);
    EXPECT_EQ(c.lOrgY, s.value);
    EXPECT_EQ(c.lmY, 1234);
  }
  // The admitted differences carry the precise time of their admission.
  double when = 0;
  c.Median.Median2(when);
  EXPECT_DOUBLE_EQ(when, MakeDate(2026, 12, 13, 11, 55, 2));
}

// A failing synchronisation test is reported under its own name and phase
// whatever context it finds: one left by an earlier test of its own, one
// another procedure changed since, or none.
TEST_F(CorrelatorTest, UpdateSyncFailuresAreReportedUnderItsOwnName) {
  struct Case {
    const char* name;
    const char* proc;
    const char* phase;
    int32_t buttons;
  } cases[] = {
      {"none yet", "", "", 0},
      {"its own", "UpdateSync", "Init", kAbortRetryIgnore},
      {"another phase", "UpdateSync", "Write", kAbortRetryIgnore},
      {"other buttons", "UpdateSync", "Init", 0},
      {"another procedure", "FileUpdate", "Init", kAbortRetryIgnore},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClassCorrelator c(corrEnv);
    EXPECT_FALSE(c.UpdateSync(c.Median, 1234));
    state_.ctx = {k.proc, k.phase, k.buttons};
    box_.shown.clear();
    box_.answers = {kIgnore};
    c.UpdateSync(c.Median, std::nan(""));
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown[0].title.rfind("UpdateSync:", 0), 0u) << box_.shown[0].title;
    EXPECT_EQ(state_.ctx.sErrProcName, "UpdateSync");
    EXPECT_EQ(state_.ctx.sErrPhase, "Init");
    EXPECT_EQ(state_.ctx.lErrButtons, kAbortRetryIgnore);
  }
}

TEST_F(CorrelatorTest, IdenticalDifferencesLockAndAreAccepted) {
  // A window whose middle values are equal has a VarianceMean of 0; it is
  // the steadiest window there is, and its pairs are accepted.
  ClassCorrelator c(corrEnv);
  double t = 4e8;
  int first = -1;
  for (int k = 0; k < 12; ++k) {
    Feed(c, false, t);
    const Fed f = Feed(c, true, t + 300 * kMs);
    if (f.accepted && first < 0) first = k;
    if (k >= 3) {
      EXPECT_TRUE(f.accepted) << k;
      EXPECT_DOUBLE_EQ(f.diff, 300);
      EXPECT_DOUBLE_EQ(f.median, 300);
      EXPECT_EQ(f.other, c.iLi);
    }
    t += kSecond;
  }
  EXPECT_EQ(first, 3);  // the fourth pair: the window first holds 3 values
  EXPECT_EQ(c.Median.VarianceMean(), 0.0);
  EXPECT_EQ(c.lCorrelatedCount, 9);
  int16_t pair = -1;
  EXPECT_DOUBLE_EQ(c.dRemoteTime(pair), t - kSecond);
  pair = -1;
  EXPECT_DOUBLE_EQ(c.dLocalA(pair), std::tan(45.0 * M_PI / 180.0));
}

TEST_F(CorrelatorTest, PairsWithin20MsOfTheEstimateAreAccepted) {
  struct Case {
    double offsetMs;
    bool accepted;
  } cases[] = {{300, true},     {319.9, true},  {320, false}, {280.1, true},
               {280, false},    {350, false},   {300 + 1002.27, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.offsetMs);
    ClassCorrelator c(corrEnv);
    double t = 4e8;
    FeedPairs(c, 300, 8, t);
    ASSERT_EQ(c.lmY, 300);
    Feed(c, false, t);
    const Fed f = Feed(c, true, t + k.offsetMs * kMs);
    EXPECT_EQ(f.accepted, k.accepted);
    if (k.accepted) {
      EXPECT_NEAR(f.diff, k.offsetMs, 1e-9);
    }
    EXPECT_EQ(f.median, 300);
  }
}

TEST_F(CorrelatorTest, EquallyNearCandidatesResolveToTheOlder) {
  // Two remote detections 10 ms apart; the local one lies between them.
  struct Case {
    double localMs;  // after the older remote detection
    bool olderWins;
  } cases[] = {{305, true}, {304, true}, {306, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.localMs);
    ClassCorrelator c(corrEnv);
    double t = 4e8;
    FeedPairs(c, 300, 8, t);
    Feed(c, false, t);
    Feed(c, false, t + 10 * kMs);
    const Fed f = Feed(c, true, t + k.localMs * kMs);
    ASSERT_TRUE(f.accepted);
    int16_t pair = -1;
    EXPECT_EQ(c.dRemoteTime(pair), k.olderWins ? t : t + 10 * kMs);
    EXPECT_EQ(f.other, pair);
  }
}

TEST_F(CorrelatorTest, PairingHoldsAcrossTheSampleCountWrap) {
  // The clocks are 7.3 s apart: for seven pairs the local count has wrapped
  // and the remote one not yet.
  ClassCorrelator c(corrEnv);
  double t = kWrap - 20 * kSecond + 500;
  EXPECT_EQ(FeedPairs(c, 7300, 40, t), 37);
  EXPECT_LT(t, kWrap / 2);  // both counts have wrapped
  EXPECT_EQ(c.lmY, 7300);
}

TEST_F(CorrelatorTest, PreDriftIsTakenOffAndMovesWithoutJumps) {
  // The correction the correlator takes off a difference after the steps.
  auto correction = [&](ClassCorrelator& c) {
    Feed(c, false, 1000000);
    Feed(c, true, 1000000);
    int16_t other = 0;
    double d = 0;
    c.GetDiffTime(0, other, true, d);
    return -d;
  };
  struct Case {
    const char* name;
    std::function<void(ClassCorrelator&)> steps;
    double preDrift, sum, correction;
  } cases[] = {
      {"a day at 10 ms per day",
       [&](ClassCorrelator& c) {
         c.SetPreDrift(10);
         AdvanceSeconds(86400);
       },
       10, 0, 10},
      {"UpdatePreDrift moves by a hundredth",
       [&](ClassCorrelator& c) {
         c.SetPreDrift(10);
         c.UpdatePreDrift(1000);
       },
       20, 0, 0},
      {"a scan step of 1000",
       [&](ClassCorrelator& c) { c.UpdatePreDrift(100 * 1000.0); }, 1000, 0, 0},
      {"SetPreDrift keeps what accrued",
       [&](ClassCorrelator& c) {
         c.SetPreDrift(10);
         AdvanceSeconds(86400);
         c.SetPreDrift(0);
         AdvanceSeconds(86400);
       },
       0, 10, 10},
      {"UpdatePreDrift keeps what accrued",
       [&](ClassCorrelator& c) {
         c.SetPreDrift(-20);
         AdvanceSeconds(43200);
         c.UpdatePreDrift(-1000);
         AdvanceSeconds(43200);
       },
       -30, -10, -25},
      {"the start counts in whole seconds",
       [&](ClassCorrelator& c) {
         c.SetPreDrift(86400);
         AdvanceSeconds(0.9);
       },
       86400, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    clock_.SetNow(MakeDate(2026, 12, 13, 11, 55, 2));
    ClassCorrelator c(corrEnv);
    k.steps(c);
    EXPECT_DOUBLE_EQ(c.dPreDrift, k.preDrift);
    EXPECT_NEAR(c.dSumPreDrift, k.sum, 1e-6);
    EXPECT_NEAR(correction(c), k.correction, 1e-6);
  }
}

TEST_F(CorrelatorTest, ClearRestartsTheStatisticsButKeepsTheDriftModel) {
  ClassCorrelator c(corrEnv);
  double t = 4e8;
  FeedPairs(c, 300, 8, t);
  c.SetPreDrift(50);
  AdvanceSeconds(3600);
  c.cMediumHistogram.lRowX = 17;
  const int16_t remotePosition = c.iLi;

  c.Clear();
  EXPECT_EQ(c.Median.Length(), 0);
  EXPECT_EQ(c.lCorrelatedCount, 0);
  EXPECT_EQ(c.lLocalSampleCount, 0);
  EXPECT_EQ(c.lRemoteSampleCount, 0);
  EXPECT_EQ(c.cMediumHistogram.lRowX, 0);
  EXPECT_EQ(c.cHistogram.Parent, &c);
  EXPECT_EQ(c.dPreDrift, 50);
  EXPECT_EQ(c.dSumPreDrift, 0);  // the hour at 50 ms per day is not carried
  EXPECT_DOUBLE_EQ(c.dNowAtStart, MakeDate(2026, 12, 13, 12, 55, 2));
  EXPECT_EQ(c.lmY, 300);
  EXPECT_EQ(c.iLi, remotePosition);
  int16_t k = 5;
  EXPECT_EQ(c.dLocalTime(k), 60000);

  // The rings continue where they were; the placeholders pair as events.
  const Fed f = Feed(c, false, t);
  EXPECT_EQ(c.iLi, (remotePosition + 1) % 100);
  EXPECT_NEAR(f.diff, (90000 - t) / kMs, 1e-6);  // the placeholder at local position 8
}

TEST_F(CorrelatorTest, ClockDriftMovesThePreDriftByTheLimitedRate) {
  // Three steady samples 61 s apart; the third moves the pre-drift by the
  // rate between the last two.
  struct Case {
    double rate;    // ms per day between the second and third sample
    double moved;   // what the pre-drift moves by
    int16_t shown;  // the slot shown in the window
  } cases[] = {{50.5, 50.5, 3}, {250, 100, 3}, {-250, -100, 3}, {-99.5, -99.5, 3}, {50.5, 50.5, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rate);
    ClassMapper m;
    m.MapperIndex = 3;
    shownSlot = k.shown;
    clockDriftTexts.clear();
    ClassCorrelator& c = *m.Corr;
    c.Attach(corrEnv);
    for (int j = 0; j < 5; ++j) c.Median.Update2(300, 0);
    const double t0 = MakeDate(2026, 12, 13, 12, 0, 0);
    const double dt = 61.0 / 86400.0;
    c.EstimateClockDrift(300.25, t0, 1);
    c.EstimateClockDrift(300.5, t0 + dt, 1);
    EXPECT_EQ(c.dPreDrift, 0);
    c.EstimateClockDrift(300.5 + k.rate * dt, t0 + 2 * dt, 1);
    EXPECT_NEAR(c.dPreDrift, k.moved, 1e-4);
    if (k.shown == m.MapperIndex) {
      ASSERT_EQ(clockDriftTexts.size(), 1u);
      EXPECT_EQ(clockDriftTexts[0], std::to_string(static_cast<int>(std::floor(k.moved))));
    } else {
      EXPECT_TRUE(clockDriftTexts.empty());
    }
  }
}

TEST_F(CorrelatorTest, ClockDriftWaitsForSteadySamplesMoreThanAMinuteApart) {
  const double t0 = MakeDate(2026, 12, 13, 12, 0, 0);
  const double dt = 61.0 / 86400.0;
  struct Sample {
    double diff;
    double seconds;  // after the first
    int16_t enable = 1;
    std::vector<double> addFirst = {};  // values put into the window before it
  };
  const std::vector<double> steady = {300, 300, 300, 300, 300};
  struct Case {
    const char* name;
    std::vector<double> window;
    std::vector<Sample> samples;
    double preDrift;
  } cases[] = {
      {"disabled",
       {300, 300, 300},
       {{300, 0, 0}, {301, 61, 0}, {302, 122, 0}, {303, 183, 0}},
       0},
      {"less than a minute apart",
       {300, 300, 300},
       {{300, 0}, {300.01, 59}, {300.02, 118}, {300.03, 177}},
       0},
      {"too few values in the window", {300, 300}, {{300, 0}, {300.01, 61}, {300.02, 122}}, 0},
      {"an unsteady window starts the count again",
       steady,
       {{300, 0},
        {300.01, 61},
        {300.02, 122, 1, {1000, 1000, 1000}},  // middle half 300 and 1000
        {300.03, 183, 1, steady}},
       0},
      {"sub-millisecond steps count unrounded",
       {300, 300, 300},
       {{0.3, 0}, {0.6, 61}, {0.62, 122}},
       0.02 / dt},
      {"a difference of 0 is a sample like any other",
       {0, 0, 0},
       {{0, 0}, {0.01, 61}, {0.02, 122}},
       0.01 / dt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ClassCorrelator c(corrEnv);
    for (double v : k.window) c.Median.Update2(v, 0);
    for (const Sample& x : k.samples) {
      for (double v : x.addFirst) c.Median.Update2(v, 0);
      c.EstimateClockDrift(x.diff, t0 + x.seconds / 86400.0, x.enable);
    }
    EXPECT_NEAR(c.dPreDrift, k.preDrift, 1e-4);
  }
}

TEST_F(CorrelatorTest, FailuresAreReportedAfterTheirPairingState) {
  clock_.SetNow(SystemClock().Now());  // the event log keeps only today's lines
  ClassCorrelator c(corrEnv);
  box_.answers = {kAbort};
  Feed(c, true, std::nan(""));
  ASSERT_FALSE(box_.shown.empty());
  EXPECT_EQ(box_.shown[0].title.rfind("Correlator:", 0), 0u) << box_.shown[0].title;
  EXPECT_EQ(end_.ended, 1);
  const std::string log =
      testing::ReadFile(std::filesystem::path(tmp_.path().toStdString()) / "log" /
                        (WeekdayNameOf(clock_.Now()) + ".log"));
  EXPECT_NE(log.find("dDiffTime: 0"), std::string::npos) << log;
  EXPECT_NE(log.find("i: 0"), std::string::npos);
  EXPECT_NE(log.find("I2: -1"), std::string::npos);
}

TEST(CorrelatorDetached, RunsWithTheClockStandingStill) {
  ClassCorrelator c;
  c.SetPreDrift(-250.0);
  c.UpdatePreDrift(1000.0);
  EXPECT_DOUBLE_EQ(c.dPreDrift, -240.0);
  EXPECT_EQ(c.dSumPreDrift, 0.0);
  double t = 4e8;
  EXPECT_EQ(FeedPairs(c, 300, 6, t), 3);
  // Failures go to the caller.
  double m = 0, d = 0;
  int16_t o = 0;
  EXPECT_EQ(testing::ErrorOf([&] { c.Correlator(0, 0, 0, 0, std::nan(""), true, m, d, o); }), 6);
}

}  // namespace
}  // namespace pv
