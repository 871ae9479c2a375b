// Strikes located from two stations' detections: A at 50.93272 N 4.43579 E
// (this station) and B at 48.15 N 11.58 E (slot 1). Each discharge lies at
// a random place around and between them; each station reports the
// great-circle bearing towards it (with Gaussian error) and the arrival time
// on its own sample clock, delayed by the distance at the speed of light,
// B's clock running 5.3 s behind A's. The detections are handed to slot 1 as
// the station would: the local one as it is detected, the remote one when
// it arrives over the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "core/globe.h"
#include "core/mathutil.h"
#include "location/locator.h"
#include "support/locatorrig.h"

namespace pv {
namespace {

using testing::kALat;
using testing::kALon;
using testing::kBLat;
using testing::kBLon;

constexpr double kSamplesPerSecond = 22050.0;
constexpr double kLightKmPerSecond = 299792.458;

struct Case {
  double sigmaDeg;  // bearing error of both stations
  bool toaFilter;
  double medianKm;   // the median location error must stay below this
  double within3Km;  // share of the located strikes within 3 km, at least
};

struct Result {
  int fed = 0;
  int located = 0;
  double medianKm = 0;
  double p90Km = 0;
  double within3Km = 0;
};

Result Simulate(const Case& c) {
  testing::LocatorRig rig;
  rig.settings.AngularSeparation = 10.0;
  rig.settings.TOAFilter = c.toaFilter;
  rig.settings.OptionClockDriftCompensation = 1;
  std::mt19937_64 gen(20261213);
  std::uniform_real_distribution<double> lat(46.0, 54.0), lon(0.0, 16.0);
  std::normal_distribution<double> noise(0.0, c.sigmaDeg > 0 ? c.sigmaDeg : 1.0);
  // Discharges come at random, on average one every 2 s: a regular beat
  // would make the wrong pairs as regular as the right ones.
  std::exponential_distribution<double> interval(0.5);
  auto err = [&] { return c.sigmaDeg > 0 ? noise(gen) : 0.0; };

  Result r;
  std::vector<double> errors;
  const double localStart = 5.0e7;
  const double offsetSamples = 5.3 * kSamplesPerSecond;
  double t = 0.0;  // s
  while (r.fed < 300) {
    const double sLat = lat(gen);
    const double sLon = lon(gen);
    // Only discharges whose bearings cross well: flat crossings are
    // refused by design.
    double toA = 0, toB = 0, back = 0;
    GreatCircleAngles(sLat, sLon, kALat, kALon, toA, back);
    GreatCircleAngles(sLat, sLon, kBLat, kBLon, toB, back);
    const double crossing = AngleDiff(toA, toB);
    if (std::min(crossing, 180.0 - crossing) < 15.0) continue;
    ++r.fed;
    const double wait = 0.2 + interval(gen);
    t += wait;
    const double dA = GreatCircleDistance(kALat, kALon, sLat, sLon);
    const double dB = GreatCircleDistance(kBLat, kBLon, sLat, sLon);
    const double localTime = localStart + (t + dA / kLightKmPerSecond) * kSamplesPerSecond;
    const double remoteTime =
        localStart - offsetSamples + (t + dB / kLightKmPerSecond) * kSamplesPerSecond;
    const double localDir = testing::BearingTo(kALat, kALon, sLat, sLon) + err();
    const double remoteDir = testing::BearingTo(kBLat, kBLon, sLat, sLon) + err();

    rig.AdvanceSeconds(wait);
    const ClassMapper& b = rig.Slot1();
    rig.Detect(1, {rig.settings.HomeX, rig.settings.HomeY, localDir, -30.0, localTime, true, 1.0});
    if (rig.Detect(1, {b.RemoteX, b.RemoteY, remoteDir, -35.0, remoteTime, false, 0.0})) {
      ++r.located;
      double lonOut = rig.strike.StrikeLongitude;
      if (lonOut > 180.0) lonOut -= 360.0;
      errors.push_back(GreatCircleDistance(sLat, sLon, rig.strike.StrikeLatitude, lonOut));
    }
  }
  std::sort(errors.begin(), errors.end());
  if (!errors.empty()) {
    r.medianKm = errors[errors.size() / 2];
    r.p90Km = errors[errors.size() * 9 / 10];
    r.within3Km = static_cast<double>(std::count_if(errors.begin(), errors.end(),
                                                    [](double e) { return e <= 3.0; })) /
                  static_cast<double>(errors.size());
  }
  return r;
}

TEST(LocateAccuracy, TwoStationsLocateTheirCommonStrikes) {
  const Case cases[] = {
      {0.0, false, 1.0, 0.99},
      {0.0, true, 1.0, 0.99},
      {1.0, false, 25.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sigma " << c.sigmaDeg << " TOA " << c.toaFilter);
    const Result r = Simulate(c);
    std::printf(
        "sigma %.1f deg, TOA filter %d: %d of %d located, error median %.2f km, "
        "90th percentile %.2f km, %.0f %% within 3 km\n",
        c.sigmaDeg, c.toaFilter ? 1 : 0, r.located, r.fed, r.medianKm, r.p90Km,
        100.0 * r.within3Km);
    // Locking on takes a few discharges; after that every one is located.
    EXPECT_GE(r.located, r.fed * 9 / 10);
    EXPECT_LE(r.medianKm, c.medianKm);
    EXPECT_GE(r.within3Km, c.within3Km);
  }
}

}  // namespace
}  // namespace pv
