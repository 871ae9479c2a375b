// Whole stations in this process, on manual clocks, hearing one shared storm
// and exchanging their detections as their client sockets would: the
// located strikes are compared with the storm's truth, the correlators'
// clock-drift estimates with the stations' true sample-rate difference.
//
// A: 50.93272 N 4.43579 E, B: 48.15 N 11.58 E, C: 52.37 N 9.73 E; the storm
// covers 46 to 53.5 N, 1 to 15 E at one strike a second.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/qtenv.h"
#include "support/stormnet.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::Accuracy;
using testing::StormNetwork;
using testing::StormStation;

constexpr uint32_t kSeed = 7;
constexpr double kRate = 1.0;

StormStation A(double sigma = 1.0, double ppm = 0.0) { return {"Station A", 50.93272, 4.43579, sigma, ppm}; }
StormStation B(double sigma = 1.0, double ppm = 0.0) { return {"Station B", 48.15, 11.58, sigma, ppm}; }
StormStation C(double sigma = 1.0) { return {"Station C", 52.37, 9.73, sigma, 0.0}; }

// A longer run when the accuracy script asks for one.
double Minutes(double fallback) {
  const char* v = std::getenv("PELTROVAN_LOCATE_MINUTES");
  return v != nullptr && std::atof(v) > 0 ? std::atof(v) : fallback;
}

void Print(const char* what, const Accuracy& a) {
  std::printf("%-28s located %4d (correct %4d) of %4d both detected = %5.1f %%, median %6.2f km, "
              "90th %7.2f km, wrong %4.1f %%, first after %5.1f s\n",
              what, a.located, a.correct, a.bothDetected,
              a.bothDetected > 0 ? 100.0 * a.correct / a.bothDetected : 0.0, a.medianKm, a.p90Km,
              a.located > 0 ? 100.0 * a.wrong / a.located : 0.0, a.firstSeconds);
}

struct Case {
  const char* name;
  double sigma;
  bool toaFilter;
  double medianKm, p90Km, wrongShare;
};

TEST(LocateShared, TwoStationsLocateWhatBothHeard) {
  const Case cases[] = {
      {"sigma 1", 1.0, false, 25.0, 80.0, 0.05},
      {"sigma 1, TOA filter", 1.0, true, 25.0, 80.0, 0.01},
      {"sigma 0", 0.0, false, 3.0, 80.0, 0.05},
  };
  const double minutes = Minutes(3.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    StormNetwork net(dir.path(), {A(c.sigma), B(c.sigma)}, kRate, kSeed,
                     {{"setting", "TOAFilter", c.toaFilter ? "1" : "0"}, {"Setting", "AngularSeparation", "10"}});
    net.Run(minutes * 60);
    for (int i = 0; i < 2; ++i) {
      const Accuracy a = testing::Measure(net, i, 1 - i);
      Print((std::string(c.name) + (i == 0 ? ", at A" : ", at B")).c_str(), a);
      ASSERT_GT(a.located, 0);
      EXPECT_GE(a.correct, 0.70 * a.bothDetected);
      EXPECT_LE(a.medianKm, c.medianKm);
      EXPECT_LE(a.p90Km, c.p90Km);
      EXPECT_LE(a.wrong, c.wrongShare * a.located);
      EXPECT_LE(a.firstSeconds, 60.0);
    }
  }
}

// Each station listens to both others, each on its own client socket,
// slot and correlator, and locates with each.
TEST(LocateShared, ThreeStationsEachLocateWithBothPeers) {
  testing::TempDir dir;
  StormNetwork net(dir.path(), {A(), B(), C()}, kRate, kSeed);
  net.Run(Minutes(2.0) * 60);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      const Accuracy a = testing::Measure(net, i, j);
      const std::string what = "at " + std::string(1, static_cast<char>('A' + i)) + " with " +
                               std::string(1, static_cast<char>('A' + j));
      Print(what.c_str(), a);
      EXPECT_GT(a.correct, 10) << what;
      EXPECT_LE(a.medianKm, 25.0) << what;
      // The pairs with j are that slot's alone.
      const ClassCorrelator& corr = *net.station(i).location.Mappers[static_cast<std::size_t>(net.SlotOf(i, j))]->Corr;
      EXPECT_GE(corr.lCorrelatedCount, a.located) << what;
    }
  }
}

// A station fed with its peers' lines recorded beforehand (how the network
// benchmark measures a station alone) locates exactly what it locates
// among its running peers: the same strikes, at the same moments, with the
// same slots and positions.
TEST(LocateShared, PrerecordedPeersGiveTheStationTheSameLines) {
  constexpr long kSteps = 300;
  std::vector<testing::LocatedRecord> runs[2];
  for (int prerecorded = 0; prerecorded < 2; ++prerecorded) {
    testing::TempDir dir;
    StormNetwork net(dir.path(), {A(), B(), C()}, 10.0, kSeed);
    if (prerecorded == 1) net.Prerecord(0, kSteps);
    for (long k = 0; k < kSteps; ++k) net.Step();
    for (const testing::LocatedRecord& r : net.located())
      if (r.station == 0) runs[prerecorded].push_back(r);
  }
  ASSERT_GT(runs[0].size(), 20u);
  ASSERT_EQ(runs[1].size(), runs[0].size());
  for (std::size_t i = 0; i < runs[0].size(); ++i) {
    const testing::LocatedRecord &x = runs[0][i], &y = runs[1][i];
    SCOPED_TRACE(i);
    EXPECT_EQ(y.peer, x.peer);
    EXPECT_EQ(y.seconds, x.seconds);
    EXPECT_EQ(y.latitude, x.latitude);
    EXPECT_EQ(y.longitude, x.longitude);
    EXPECT_EQ(y.localStrike, x.localStrike);
    EXPECT_EQ(y.remoteStrike, x.remoteStrike);
  }
}

// With B's sample clock 20 ppm fast the pairing holds and A's estimate of
// the pre-drift moves to the true rate, 20e-6 of a day: -1728 ms a day (the
// drift taken off local minus remote); with both clocks right it stays near
// 0. Each case is a test of its own: 30 minutes of two stations.
struct DriftCase {
  double ppm;
  double expected;  // ms a day
};

class ClockDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(ClockDrift, IsFollowedAndPairingHolds) {
  const DriftCase c = GetParam();
  // The estimate moves at most 100 ms a day a minute and then scatters.
  constexpr double kTolerance = 250.0;
  const double minutes = Minutes(30.0);
  testing::TempDir dir;
  StormNetwork net(dir.path(), {A(), B(1.0, c.ppm)}, kRate, kSeed, {{"setting", "ClockDriftCompensation", "1"}});
  const ClassCorrelator& corr = *net.station(0).location.Mappers[1]->Corr;
  std::printf("B %+.0f ppm: minute, pre-drift ms/day at A, strikes located at A in that minute\n", c.ppm);
  std::vector<double> curve;
  std::size_t before = 0;
  int minutesWithout = 0;
  for (int m = 1; m <= static_cast<int>(minutes); ++m) {
    net.Run(60);
    std::size_t inMinute = 0;
    for (std::size_t k = before; k < net.located().size(); ++k) {
      const testing::LocatedRecord& r = net.located()[k];
      if (r.station == 0 && r.localStrike != 0 && r.localStrike == r.remoteStrike) ++inMinute;
    }
    before = net.located().size();
    if (inMinute == 0) ++minutesWithout;
    curve.push_back(corr.dPreDrift);
    std::printf("  %2d %8.1f %4zu\n", m, corr.dPreDrift, inMinute);
  }
  // Pairing holds: every minute locates strikes.
  EXPECT_EQ(minutesWithout, 0);
  double sum = 0;
  const std::size_t from = curve.size() > 10 ? curve.size() - 10 : 0;
  for (std::size_t k = from; k < curve.size(); ++k) {
    sum += curve[k];
    EXPECT_NEAR(curve[k], c.expected, kTolerance) << "minute " << k + 1;
  }
  std::printf("mean of the last %zu minutes: %.1f ms/day\n", curve.size() - from,
              sum / static_cast<double>(curve.size() - from));
  if (c.expected == 0.0) {
    for (double v : curve) EXPECT_LE(std::fabs(v), kTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(LocateShared, ClockDrift,
                         ::testing::Values(DriftCase{20.0, -1728.0}, DriftCase{0.0, 0.0}),
                         [](const ::testing::TestParamInfo<DriftCase>& i) {
                           return i.param.ppm == 0 ? std::string("NoRateError") : std::string("B20ppmFast");
                         });

}  // namespace
}  // namespace pv
