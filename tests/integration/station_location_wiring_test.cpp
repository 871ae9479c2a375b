// What ties strike location to the station: the editors that reach the
// correlator and the alarm, the displayed bearing with "Display angle
// corrections", and what start-up reads and shut-down keeps (the ring of
// stored pairs, the calibration tables).
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/globe.h"
#include "core/numbertext.h"
#include "location/alarm.h"
#include "location/pairring.h"
#include "platform/proc.h"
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

TEST(LocationWiring, AStrikeGoesToTheAlarmOnceAndNotWithLaterDetections) {
  // Station A listens to B (slot 1); the alarm watches
  // 3000 km around the discharge, north of the baseline of A and B.
  testing::TempDir dir;
  StationSetup setup = WiringSetup();
  setup.settings.push_back({"ClientSocket", "Tag 0", "1"});
  setup.settings.push_back({"Setting", "AlarmDistance", "3000"});
  setup.settings.push_back({"Setting", "AlarmLatitude", "51.6"});
  setup.settings.push_back({"Setting", "AlarmLongitude", "9.2"});
  StationRig rig(dir.path(), setup);
  rig.Start();
  Station& s = rig.station;
  ClassMapper& b = *s.location.Mappers[1];
  b.Longitude = 11.58;
  b.Latitude = 48.15;
  b.RemoteX = 1.0;  // active
  double there = 0.0, back = 0.0;
  GreatCircleAngles(50.93272, 4.43579, 51.6, 9.2, there, back);
  const double fromA = there;
  GreatCircleAngles(48.15, 11.58, 51.6, 9.2, there, back);
  const double fromB = there < 0.0 ? there + 360.0 : there;
  ErrState err;
  double sampleClock = 1e6;
  // Our own detection of the discharge, then B's: B's completes the pair.
  const auto local = [&] {
    rig.Advance(2000);
    sampleClock += 2.0 * 22050.0;
    Proc::run(err, {.name = "test", .mode = Mode::Skip}, [&](Proc& p) {
      s.locationHandlers.LocateLocal(p, {.sampleClock = sampleClock, .direction = fromA, .energyDb = -20.0});
    });
  };
  int located = 0;
  s.locationHandlers.onLocated = [&](const ClassMapper&, const LocatedStrike&) { ++located; };
  ReceivedDetection remote;
  remote.direction = fromB;
  remote.energy = -20.0;
  remote.timeValid = true;
  for (int n = 0; n < 20 && located < 2; ++n) {
    local();
    remote.time = sampleClock - 22.0 * 5300.0;
    s.locationHandlers.LocateRemote(0, 1, remote);
  }
  ASSERT_EQ(located, 2);
  const ClassAlarm& alarm = *s.location.cStrikeAlarm;
  const double counted = alarm.count;
  const double last = alarm.times[0];
  EXPECT_EQ(last, s.clock.Now());
  // With B no longer listened to, our own detections reach no slot: the
  // strike located before them is not counted again.
  for (auto& socket : s.net.sckClient) socket->Tag.clear();
  local();
  local();
  EXPECT_EQ(alarm.count, counted);
  EXPECT_EQ(alarm.times[0], last);
}

TEST(LocationWiring, TheDiffTimeReadOutShowsTheCorrelatorAtEveryOwnDetection) {
  // Station A listens to B on client socket 0; each own detection writes
  // that socket's read-out from B's correlator as it stands then.
  testing::TempDir dir;
  StationSetup setup = WiringSetup();
  setup.settings.push_back({"ClientSocket", "Tag 0", "1"});
  StationRig rig(dir.path(), setup);
  rig.Start();
  Station& s = rig.station;
  ClassMapper& b = *s.location.Mappers[1];
  b.RemoteX = 1.0;  // active
  const ClassCorrelator& c = *b.Corr;
  const LocaleProfile& locale = s.services.locale;
  const auto expected = [&] {
    return NumberText(std::floor(c.lmY), locale) + " D " + NumberText(std::floor(c.dPreDrift), locale) + " V " +
           Format(c.Median.VarianceMean(), "0.0", locale);
  };
  ErrState err;
  double sampleClock = 1e6;
  ReceivedDetection remote;
  remote.direction = 80.0;
  remote.energy = -20.0;
  remote.timeValid = true;
  // Pairs lock the estimate on; then only the pre-drift changes between
  // two detections, and then nothing at all.
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    rig.Advance(2000);
    sampleClock += 2.0 * 22050.0;
    if (n == 8) s.locationHandlers.SetPreDrift(-1234.5);
    Proc::run(err, {.name = "test", .mode = Mode::Skip}, [&](Proc& p) {
      s.locationHandlers.LocateLocal(p, {.sampleClock = sampleClock, .direction = 30.0, .energyDb = -20.0});
    });
    EXPECT_EQ(s.window.form.txtDiffTime[0].Caption(), expected());
    remote.time = sampleClock - 22.0 * (5300.0 + n % 3);
    if (n < 8) s.locationHandlers.LocateRemote(0, 1, remote);
  }
  EXPECT_NE(c.lmY, 0.0);
  EXPECT_EQ(s.window.form.txtDiffTime[0].Caption().find(" D -1235 V "), s.window.form.txtDiffTime[0].Caption().find(" D "));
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
