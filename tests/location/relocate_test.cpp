// The rebuild of the map's plot history from the stored pairs: with the
// calibration unchanged it puts every strike where the live locator put
// it, on the globe and on the map plane; a changed calibration moves the
// strikes; pairs that are too old, taken back or of no existing slot stay
// off the map; the detection tick keeps running meanwhile.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/globe.h"
#include "location/locator.h"
#include "support/locatorrig.h"

namespace pv {
namespace {

using testing::Discharge;
using testing::LocatorRig;

struct Point {
  int x, y;
  double time;
  bool operator==(const Point&) const = default;
};

// The plot history's strikes, newest first.
std::vector<Point> History(const MapPlot& plot) {
  std::vector<Point> out;
  for (int i = 0; i < MapPlot::C_PLOTHISTORY; ++i) {
    const PlotEntry& e = plot.Entry(i);
    if (e.time != 0.0) out.push_back({e.x, e.y, e.time});
  }
  return out;
}

// The compass bearing from one map point to another (y upwards).
double PlaneBearing(double x1, double y1, double x2, double y2) {
  const double b = std::atan2(x2 - x1, y2 - y1) * 180.0 / kPi;
  return b < 0.0 ? b + 360.0 : b;
}

// Three places, each struck a few times, on the globe or on the plane.
struct Storm {
  std::vector<Discharge> discharges;
};

Storm GlobeStorm(const LocatorRig& rig) {
  return {{rig.At(51.6, 9.2), rig.At(47.0, 7.5), rig.At(52.5, 12.0)}};
}

Storm PlaneStorm(const LocatorRig& rig) {
  const ClassMapper& b = *rig.Mappers[1];
  Storm s;
  for (auto [x, y] : {std::pair{330.0, 400.0}, {250.0, 150.0}, {420.0, 330.0}}) {
    Discharge d;
    d.localDir = PlaneBearing(rig.settings.HomeX, rig.settings.HomeY, x, y);
    d.remoteDir = PlaneBearing(b.RemoteX, b.RemoteY, x, y);
    s.discharges.push_back(d);
  }
  return s;
}

// Locks on, then strikes each place three times; the history is what the
// live locator plotted.
void Strike(LocatorRig& rig, const Storm& storm) {
  ASSERT_GT(rig.LockOn(storm.discharges[0]), 0);
  for (int round = 0; round < 3; ++round) {
    for (const Discharge& d : storm.discharges) ASSERT_TRUE(rig.Strike(d));
  }
}

struct Case {
  const char* name;
  bool globe;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Relocate : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!GetParam().globe) {
      // Neither centre nor radius: both the locator and the rebuild cross
      // on the map plane.
      rig.Mappers[0]->MapLongitude = 0.0;
      rig.Mappers[0]->MapLatitude = 0.0;
      rig.Mappers[0]->MapRadius = 0.0;
    }
    storm = GetParam().globe ? GlobeStorm(rig) : PlaneStorm(rig);
  }
  void Rebuild() { rig.mapView.RelocateStrikes(rig.Picture4, rig.settings); }

  LocatorRig rig;
  Storm storm;
};

TEST_P(Relocate, PutsEveryStrikeWhereTheLocatorPutIt) {
  Strike(rig, storm);
  const std::vector<Point> live = History(rig.plot);
  ASSERT_GE(live.size(), 12u);
  Rebuild();
  EXPECT_EQ(History(rig.plot), live);
}

TEST_P(Relocate, ANewCalibrationMovesTheStrikes) {
  Strike(rig, storm);
  Rebuild();
  const std::vector<Point> before = History(rig.plot);
  // The remote station's antenna turns out to read 3 degrees too high.
  ClassMapper& b = rig.Slot1();
  for (int i = 0; i < b.pSDCount; ++i) b.pD[static_cast<std::size_t>(i)] += 3.0f;
  Rebuild();
  const std::vector<Point> after = History(rig.plot);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i].time, before[i].time);
    EXPECT_GT(std::hypot(after[i].x - before[i].x, after[i].y - before[i].y), 2.0);
  }
  // So does this station's correction angle; undone, both give the old map.
  rig.settings.LocalCorrectionAngle = -2.0;
  Rebuild();
  EXPECT_NE(History(rig.plot), after);
  for (int i = 0; i < b.pSDCount; ++i) b.pD[static_cast<std::size_t>(i)] -= 3.0f;
  rig.settings.LocalCorrectionAngle = 0.0;
  Rebuild();
  EXPECT_EQ(History(rig.plot), before);
}

TEST_P(Relocate, OnlyRecentStoredPairsOfExistingSlotsAreShown) {
  Strike(rig, storm);
  const std::vector<Point> live = History(rig.plot);
  // An entry of a damaged ring file naming slot 200, and one of a slot
  // that does not exist yet.
  rig.ring.Store(rig.clock_.Now(), 45.0, 200, 120.0);
  rig.ring.Store(rig.clock_.Now(), 45.0, 7, 120.0);
  rig.Mappers[7].reset();
  // A pair the locator took back (too weak) does not come back.
  Discharge weak = storm.discharges[1];
  weak.remoteEnergy = -99.0;
  EXPECT_FALSE(rig.Strike(weak));
  Rebuild();
  EXPECT_EQ(History(rig.plot), live);
  EXPECT_TRUE(rig.box_.shown.empty());

  // Once the oldest pairs are more than the age window old, they are left
  // off the map but kept in the ring.
  rig.clock_.Advance(30 * 60 * 1000);
  Rebuild();
  EXPECT_TRUE(History(rig.plot).empty());
  EXPECT_EQ(rig.ring.PairSlot(rig.ring.pMAIndex - 2), 1);
}

TEST_P(Relocate, KeepsTheDetectionTickGoingAndClearsItsFlagOnEveryWayOut) {
  Strike(rig, storm);
  rig.ticks = 0;
  Rebuild();
  EXPECT_EQ(rig.ticks, 20);
  EXPECT_EQ(rig.ticksWhileRelocating, 20);
  EXPECT_FALSE(rig.bRelocating);

  rig.onTick = [] { throw VbError(6); };
  EXPECT_THROW(Rebuild(), VbError);
  EXPECT_FALSE(rig.bRelocating);
}

TEST_P(Relocate, WithTheFocusOnAStrikeWithoutNeighboursStaysWhereItCrosses) {
  // One strike per place: none has enough neighbours to average, so each
  // keeps its crossing instead of landing in the map's corner.
  ASSERT_GT(rig.LockOn(storm.discharges[0]), 0);
  rig.ring.Clear();
  for (const Discharge& d : storm.discharges) ASSERT_TRUE(rig.Strike(d));
  const std::vector<Point> live = History(rig.plot);
  rig.settings.optFocus = 1;
  rig.settings.FocusWindow = 1;
  Rebuild();
  const std::vector<Point> rebuilt = History(rig.plot);
  ASSERT_EQ(rebuilt.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rebuilt[i], live[i]);
}

INSTANTIATE_TEST_SUITE_P(OnBoth, Relocate,
                         ::testing::Values(Case{"Globe", true}, Case{"Plane", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelocateGeometry, TheRebuildChoosesByTheRadiusTheLocatorByTheCentre) {
  // A radius without a centre: the locator crosses on the plane, the
  // rebuild on the globe, around 0 N 0 E, where these strikes lie far off
  // the map.
  LocatorRig rig;
  rig.Mappers[0]->MapLongitude = 0.0;
  rig.Mappers[0]->MapLatitude = 0.0;
  const Storm storm = PlaneStorm(rig);
  Strike(rig, storm);
  EXPECT_FALSE(History(rig.plot).empty());
  rig.mapView.RelocateStrikes(rig.Picture4, rig.settings);
  EXPECT_TRUE(History(rig.plot).empty());
}

}  // namespace
}  // namespace pv
