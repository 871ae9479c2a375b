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

// Station A listening to B (slot 1) on client socket 0; the alarm watches
// 3000 km around a discharge north of the baseline of A and B. Every two
// seconds the discharge comes again; A and B each detect it or not.
struct AlarmWiring {
  AlarmWiring(const std::filesystem::path& root, const StationSetup& more)
      : rig(root, more), s(rig.station) {
    rig.Start();
    ClassMapper& b = *s.location.Mappers[1];
    b.Longitude = 11.58;
    b.Latitude = 48.15;
    b.RemoteX = 1.0;  // active
    double there = 0.0, back = 0.0;
    GreatCircleAngles(50.93272, 4.43579, 51.6, 9.2, there, back);
    fromA = there;
    GreatCircleAngles(48.15, 11.58, 51.6, 9.2, there, back);
    remote.direction = there < 0.0 ? there + 360.0 : there;
    remote.energy = -20.0;
    remote.timeValid = true;
  }
  static StationSetup Setup() {
    StationSetup setup = WiringSetup();
    setup.settings.push_back({"ClientSocket", "Tag 0", "1"});
    setup.settings.push_back({"Setting", "AlarmDistance", "3000"});
    setup.settings.push_back({"Setting", "AlarmLatitude", "51.6"});
    setup.settings.push_back({"Setting", "AlarmLongitude", "9.2"});
    return setup;
  }

  void NextDischarge() {
    rig.Advance(2000);
    sampleClock += 2.0 * 22050.0;
  }
  // Our own detection of the discharge, as the detection tick hands it on.
  void Local() {
    Proc::run(err, {.name = "test", .mode = Mode::Skip}, [&](Proc& p) {
      s.locationHandlers.LocateLocal(p, {.sampleClock = sampleClock, .direction = fromA, .energyDb = -20.0});
    });
  }
  // B's detection of it, `earlierMs` before ours by the two sample clocks.
  void FromB(double earlierMs) {
    remote.time = sampleClock - 22.0 * earlierMs;
    s.locationHandlers.LocateRemote(0, 1, remote);
  }

  StationRig rig;
  Station& s;
  double fromA = 0.0;
  ReceivedDetection remote;
  ErrState err;
  double sampleClock = 1e6;
};

TEST(LocationWiring, AStrikeGoesToTheAlarmOnceAndNotWithLaterDetections) {
  testing::TempDir dir;
  AlarmWiring w(dir.path(), AlarmWiring::Setup());
  int located = 0;
  w.s.locationHandlers.onLocated = [&](const ClassMapper&, const LocatedStrike&) { ++located; };
  // Our own detection of the discharge, then B's: B's completes the pair.
  for (int n = 0; n < 20 && located < 2; ++n) {
    w.NextDischarge();
    w.Local();
    w.FromB(5300.0);
  }
  ASSERT_EQ(located, 2);
  const ClassAlarm& alarm = *w.s.location.cStrikeAlarm;
  const double counted = alarm.count;
  const double last = alarm.times[0];
  EXPECT_EQ(last, w.s.clock.Now());
  // With B no longer listened to, our own detections reach no slot: the
  // strike located before them is not counted again.
  for (auto& socket : w.s.net.sckClient) socket->Tag.clear();
  for (int n = 0; n < 2; ++n) {
    w.NextDischarge();
    w.Local();
  }
  EXPECT_EQ(alarm.count, counted);
  EXPECT_EQ(alarm.times[0], last);
}

TEST(LocationWiring, AStrikeLocatedWithEitherListenedStationCountsForTheAlarm) {
  // A also listens to C (slot 2) on client socket 1. B's detection comes
  // first, so that our own completes B's pair in the tick; C sends
  // nothing, so the second slot pairs nothing in the same tick.
  testing::TempDir dir;
  StationSetup setup = AlarmWiring::Setup();
  setup.settings.push_back({"ClientSocket", "Tag 1", "2"});
  AlarmWiring w(dir.path(), setup);
  ClassMapper& c = *w.s.location.Mappers[2];
  c.Longitude = 9.19;
  c.Latitude = 45.46;
  c.RemoteX = 1.0;
  int withB = 0, withC = 0;
  w.s.locationHandlers.onLocated = [&](const ClassMapper& slot, const LocatedStrike&) {
    ++(slot.MapperIndex == 1 ? withB : withC);
  };
  for (int n = 0; n < 20 && withB < 3; ++n) {
    w.NextDischarge();
    w.FromB(300.0);
    w.Local();
  }
  ASSERT_EQ(withB, 3);
  EXPECT_EQ(withC, 0);
  // Each strike counted, the last in the last tick.
  const ClassAlarm& alarm = *w.s.location.cStrikeAlarm;
  EXPECT_EQ(alarm.count, 3);
  EXPECT_EQ(alarm.times[0], w.s.clock.Now());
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
