// What ties strike location to the station: the editors that reach the
// correlator and the alarm, the displayed bearing with "Display angle
// corrections", and what start-up reads and shut-down keeps (the ring of
// stored pairs, the calibration tables).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "location/pairring.h"
#include "support/qtenv.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

using testing::StationRig;
using testing::StationSetup;

StationSetup WiringSetup() {
  StationSetup s;
  s.name = "Wiring";
  s.latitude = 50.93272;
  s.longitude = 4.43579;
  s.startTime = MakeDate(2026, 6, 1, 12, 0, 0);
  s.settings = {{"Setting", "MapperIndex", "1"}, {"Setting", "AlarmRate", "7"}, {"Setting", "AlarmDistance", "40"}};
  return s;
}

TEST(LocationWiring, PreDriftBoxTakesWholeNumbersWithinNinetyMillion) {
  testing::TempDir dir;
  StationRig rig(dir.path(), WiringSetup());
  rig.Start();
  Station& s = rig.station;
  const ClassCorrelator& shown = *s.location.Mappers[1]->Corr;
  struct Case {
    const char* text;
    double expected;  // the pre-drift afterwards
  };
  for (const Case& c : {Case{"1500", 1500}, Case{"-90000000", -90000000}, Case{"90000001", -90000000},
                        Case{"12.5", -90000000}, Case{"abc", 0}, Case{"-250", -250}}) {
    s.window.form.txtClockDrift.SetText(c.text);
    s.window.form.txtClockDrift.KeyUp(0, 0);
    EXPECT_DOUBLE_EQ(shown.dPreDrift, c.expected) << c.text;
  }
  // Only the shown station's correlator moves.
  EXPECT_DOUBLE_EQ(s.location.Mappers[2]->Corr->dPreDrift, 0.0);
}

TEST(LocationWiring, AlarmIsMadeWithTheStoredRateAndTakesTheEditorsValues) {
  testing::TempDir dir;
  StationRig rig(dir.path(), WiringSetup());
  rig.Start();
  Station& s = rig.station;
  ASSERT_TRUE(s.location.cStrikeAlarm);
  EXPECT_EQ(s.location.cStrikeAlarm->threshold, 7);
  EXPECT_EQ(s.location.cStrikeAlarm->radius, 40);
  s.window.form.txtAlarmRate.SetText("12");
  s.window.form.txtAlarmRate.KeyUp(0, 0);
  s.window.form.txtAlarmDistance.SetText("300");
  s.window.form.txtAlarmDistance.KeyUp(0, 0);
  EXPECT_EQ(s.location.cStrikeAlarm->threshold, 12);
  EXPECT_EQ(s.location.cStrikeAlarm->radius, 300);
}

TEST(LocationWiring, DisplaysShowTheCalibratedBearingOnlyWhenAsked) {
  testing::TempDir dir;
  StationRig rig(dir.path(), WiringSetup());
  rig.Start();
  Station& s = rig.station;
  // Slot 0's table turns 100 into 110; the local correction adds 5.
  ClassMapper& home = *s.location.Mappers[0];
  for (int i = 0; i < home.pSDCount; ++i) home.pD[static_cast<std::size_t>(i)] = home.pS[static_cast<std::size_t>(i)] - 10;
  s.settings.LocalCorrectionAngle = 5;
  s.window.form.OptionAngleCorrectionInRadar.SetValue(0);
  EXPECT_DOUBLE_EQ(s.locationHandlers.DisplayedDirection(100.0), 100.0);
  s.window.form.OptionAngleCorrectionInRadar.SetValue(1);
  EXPECT_NEAR(s.locationHandlers.DisplayedDirection(100.0), 115.0, 1e-4);
  // Beyond north it wraps.
  EXPECT_NEAR(s.locationHandlers.DisplayedDirection(350.0), 5.0, 1e-4);
}

TEST(LocationWiring, StoredPairsAndChangedTablesOutliveARestart) {
  testing::TempDir dir;
  StationSetup setup = WiringSetup();
  {
    StationRig rig(dir.path(), setup);
    rig.Start();
    Station& s = rig.station;
    s.location.ring.Store(s.clock.Now(), 42.5, 1, 133.25);
    ClassMapper& home = *s.location.Mappers[0];
    home.pD[3] = 33.0f;
    home.bSDDirty = true;
    rig.Stop();
    EXPECT_TRUE(std::filesystem::exists(rig.work() / "pMA.dat"));
    // The 101 tables are saved 10 ms apart.
    EXPECT_GE(rig.slept, 1010);
  }
  StationRig again(dir.path(), setup);
  again.Start();
  const PairRing& ring = again.station.location.ring;
  const int newest = ring.pMAIndex;
  EXPECT_EQ(ring.pMAFlag[static_cast<std::size_t>(newest)], -1);
  EXPECT_NEAR(ring.pMADirLocal[static_cast<std::size_t>(newest)], 42.5, 0.01);
  EXPECT_NEAR(ring.pMADirRemote[static_cast<std::size_t>(newest)], 133.25, 0.01);
  EXPECT_FLOAT_EQ(again.station.location.Mappers[0]->pD[3], 33.0f);
}

}  // namespace
}  // namespace pv
