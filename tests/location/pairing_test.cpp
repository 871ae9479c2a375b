// Two synthetic detection streams of one storm, as two stations hand them to
// a slot's correlator: the same strikes seen by both, each arrival delayed
// by its distance, the two sample clocks offset by seconds (and optionally
// running at different rates), a few samples of onset jitter, and 30 % of
// each side's detections with no partner. The correlator must lock on,
// accept most true pairs and few wrong ones, and the drift estimate fed
// with the accepted pairs must follow the clocks' rate difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "core/stopwatch.h"
#include "location/correlator.h"
#include "support/correlatorrig.h"

namespace pv {
namespace {

constexpr double kWrap = ClassCorrelator::kSampleCountWrap;
constexpr double kRate = 22050.0;          // nominal sample counts per second
constexpr double kLightKmPerMs = 299.792458;

// Random numbers whose sequence does not depend on the standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : gen_(seed) {}
  double Uniform() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  double Exponential(double rate) { return -std::log(1.0 - Uniform()) / rate; }
  double Gauss(double sigma) {
    const double u = 1.0 - Uniform();
    const double v = Uniform();
    return sigma * std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
  }

 private:
  std::mt19937_64 gen_;
};

struct Scenario {
  uint64_t seed = 1;
  double minutes = 60;
  double strikesPerSecond = 1.0;
  double unmatchedShare = 0.3;  // of each side's detections
  double ppm = 0;               // the local clock runs fast by this much
  double offsetSeconds = 5.3;   // local clock ahead of the remote one
  double wrapAfterSeconds = 600;  // the local count wraps this long after the start
  double onsetJitterSamples = 3;
  double travelErrorMs = 0.1;  // of the locator's travel-time correction
};

struct Outcome {
  int strikes = 0;      // seen by both stations
  int truePairs = 0;    // accepted pairs of one strike
  int wrongPairs = 0;   // accepted pairs of two
  double firstPairSeconds = -1;
  double truthRate = 0;  // ms per day, in the correlator's 22-count ms
  std::vector<std::pair<int, double>> preDrift;  // minute, dPreDrift
};

struct Detection {
  double handedIn;  // s after the start, when the station hands it to the slot
  double time;      // sample count
  bool local;
  int strike;  // -1: no partner
  double travelMs;  // remote minus local propagation time, for a strike
};

Outcome Simulate(const Scenario& s) {
  testing::CorrelatorRig rig;
  Random rnd(s.seed);
  const double rateL = kRate * (1 + s.ppm * 1e-6);
  const double rateR = kRate;
  const double l0 = kWrap - rateL * s.wrapAfterSeconds;
  const double r0 = l0 - rateR * s.offsetSeconds;
  auto localCount = [&](double t) { return std::fmod(l0 + rateL * t, kWrap); };
  auto remoteCount = [&](double t) { return std::fmod(r0 + rateR * t, kWrap); };

  std::vector<Detection> all;
  Outcome out;
  const double end = s.minutes * 60;
  auto add = [&](double arrival, bool local, int strike, double travel) {
    const double count =
        (local ? localCount(arrival) : remoteCount(arrival)) + rnd.Gauss(s.onsetJitterSamples);
    // The detection tick hands a local one in within its 100 ms; a remote
    // one comes over the network 100 to 400 ms later.
    const double handedIn = arrival + (local ? rnd.Uniform(0, 0.1) : rnd.Uniform(0.1, 0.4));
    all.push_back({handedIn, count, local, strike, travel});
  };
  for (double t = rnd.Exponential(s.strikesPerSecond); t < end;
       t += rnd.Exponential(s.strikesPerSecond)) {
    const double dl = rnd.Uniform(100, 900) / kLightKmPerMs;
    const double dr = rnd.Uniform(100, 900) / kLightKmPerMs;
    add(t + dl / 1000, true, out.strikes, dr - dl);
    add(t + dr / 1000, false, out.strikes, dr - dl);
    ++out.strikes;
  }
  const double noiseRate = s.strikesPerSecond * s.unmatchedShare / (1 - s.unmatchedShare);
  for (bool local : {true, false}) {
    for (double t = rnd.Exponential(noiseRate); t < end; t += rnd.Exponential(noiseRate))
      add(t, local, -1, 0);
  }
  std::sort(all.begin(), all.end(),
            [](const Detection& a, const Detection& b) { return a.handedIn < b.handedIn; });

  ClassCorrelator c(rig.corrEnv);
  int64_t tickMs = 0;
  int nextMinute = 5;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Detection& d = all[k];
    const auto ms = static_cast<int64_t>(std::llround(d.handedIn * 1000));
    rig.clock_.Advance(static_cast<uint32_t>(ms - tickMs));
    tickMs = ms;
    while (d.handedIn >= nextMinute * 60.0) {
      out.preDrift.emplace_back(nextMinute, c.dPreDrift);
      nextMinute += 5;
    }
    double median = 0, diff = 0;
    int16_t other = 0;
    // The map position carries the detection's number, which the pair's
    // getters give back.
    if (!c.Correlator(static_cast<double>(k), 0, 45, -20, d.time, d.local, median, diff, other))
      continue;
    int16_t i = -1;
    const Detection& l = all[static_cast<std::size_t>(c.dLocalX(i))];
    i = -1;
    const Detection& r = all[static_cast<std::size_t>(c.dRemoteX(i))];
    const bool same = l.strike >= 0 && l.strike == r.strike;
    if (same) {
      ++out.truePairs;
    } else {
      ++out.wrongPairs;
    }
    if (out.firstPairSeconds < 0) out.firstPairSeconds = d.handedIn;
    // The strike locator's arrival-time difference: the pair's difference
    // with the propagation taken out. A wrong pair crosses somewhere else,
    // and its travel time is anybody's guess.
    const double travel = same ? l.travelMs + rnd.Gauss(s.travelErrorMs) : rnd.Uniform(-3, 3);
    c.EstimateClockDrift(diff + travel, PreciseNow(rig.precise, rig.clock_), 1);
  }
  while (nextMinute <= s.minutes) {
    out.preDrift.emplace_back(nextMinute, c.dPreDrift);
    nextMinute += 5;
  }
  out.truthRate = rateR * s.ppm * 1e-6 * 86400 / ClassCorrelator::kSamplesPerMs;
  return out;
}

void Print(const char* name, const Outcome& o) {
  std::printf("%s: %d strikes, %d true pairs (%.1f %%), %d wrong (%.1f %% of accepted), "
              "first pair after %.1f s, true rate %.1f ms/day\n  pre-drift:",
              name, o.strikes, o.truePairs, 100.0 * o.truePairs / o.strikes, o.wrongPairs,
              100.0 * o.wrongPairs / std::max(1, o.truePairs + o.wrongPairs), o.firstPairSeconds,
              o.truthRate);
  for (auto [minute, value] : o.preDrift) std::printf(" %d' %.0f", minute, value);
  std::printf("\n");
}

TEST(Pairing, LocksOnAndAcceptsMostTruePairsAcrossTheWrap) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    Scenario s;
    s.seed = seed;
    s.minutes = 20;
    const Outcome o = Simulate(s);
    Print("no drift", o);
    SCOPED_TRACE(seed);
    EXPECT_GT(o.firstPairSeconds, 0);
    EXPECT_LT(o.firstPairSeconds, 30);
    EXPECT_GE(o.truePairs, 0.95 * o.strikes);
    EXPECT_LE(o.wrongPairs, 0.15 * (o.truePairs + o.wrongPairs));
  }
}

TEST(Pairing, DriftEstimateFollowsTheClocksRate) {
  struct Case {
    double ppm;
    double tolerance;  // ms per day, over the last half hour
  } cases[] = {{0, 300}, {20, 300}, {-20, 300}};
  for (const Case& k : cases) {
    Scenario s;
    s.ppm = k.ppm;
    s.minutes = 60;
    const Outcome o = Simulate(s);
    Print(k.ppm == 0 ? "0 ppm" : "+-20 ppm", o);
    SCOPED_TRACE(k.ppm);
    EXPECT_GE(o.truePairs, 0.95 * o.strikes);
    for (auto [minute, value] : o.preDrift) {
      if (minute >= 30) {
        EXPECT_NEAR(value, o.truthRate, k.tolerance) << minute;
      }
    }
  }
}

}  // namespace
}  // namespace pv
