// The heartbeat of whole stations in this process, under an application
// without widgets: a station running on its own timers, a flood of relayed
// records that the network answers with pings at a bounded rate while the
// detection tick keeps its pace, and the minute's work besides the
// network's (the noise log, the clock figure, the directions, the clock
// scan). The stations run on manual clocks; their sockets are real, on
// loopback addresses of their own.
#include <QCoreApplication>
#include <QTcpSocket>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/numbertext.h"
#include "network/network.h"
#include "platform/clock.h"
#include "station/station.h"
#include "support/fakepeer.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::FakePeer;
using testing::RawSocket;
using testing::ReadAll;
using testing::RunFor;
using testing::WaitUntil;
using testing::StationRig;
using testing::StationSetup;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;

StationSetup StationSetupFor(const std::string& address, const std::string& name, double lat, double lon) {
  StationSetup s;
  s.bindAddress = address;
  s.name = name;
  s.latitude = lat;
  s.longitude = lon;
  return s;
}

class HeartbeatTest : public ::testing::Test {
 protected:
  // A station started with its own heartbeat timer off: the test calls the
  // heartbeat itself, one second of the manual clock each.
  StationRig& Rig(StationSetup setup, double now = 0) {
    const fs::path root = dir_ / ("rig" + std::to_string(rigs_.size()));
    fs::create_directories(root);
    auto rig = std::make_unique<StationRig>(root, std::move(setup));
    if (now != 0) rig->clock.SetNow(now);
    rig->Start();
    rig->station.heartbeat.Timer3.SetEnabled(false);
    rigs_.push_back(std::move(rig));
    return *rigs_.back();
  }
  static void Tick(StationRig& rig, int n = 1) {
    for (int i = 0; i < n; ++i) {
      rig.Advance(1000);
      rig.station.heartbeat.Timer3_Timer();
      RunFor(0);
    }
  }
  void TearDown() override { rigs_.clear(); }

  testing::TempDir dir_;
  std::vector<std::unique_ptr<StationRig>> rigs_;
};

// The application of this program is one without widgets, as a run without
// a display has: a station is built, started and run here on the real event
// loop with its own timers, and shut down.
TEST_F(HeartbeatTest, StationRunsWithoutWidgetsOnItsOwnTimers) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  ASSERT_FALSE(QCoreApplication::instance()->inherits("QApplication"));
  const fs::path root = dir_ / "alone";
  fs::create_directories(root);
  StationRig rig(root, StationSetupFor("127.0.0.62", "Alone", 50.5, 4.5));
  int ticks = 0;
  auto tick = std::move(rig.station.detection.Timer1.OnTimer);
  rig.station.detection.Timer1.OnTimer = [&] {
    ++ticks;
    tick();
  };
  rig.Start();
  ASSERT_TRUE(rig.station.heartbeat.Timer3.Enabled());
  // The heartbeat opens the listener within its first second, and the
  // detection tick runs ten times a second meanwhile.
  EXPECT_TRUE(WaitUntil([&] { return rig.station.net.sckServer[0]->State() == kSckListening; }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return ticks >= 5; }, 5000)) << ticks;
  // A detection with no peer to send it to leaves the send pump asleep,
  // without its timer; shut-down stops it all the same.
  rig.station.network.QueueDetectionMessage(rig.clock.Now(), 10.0, -20.0, 1, 1);
  EXPECT_TRUE(rig.station.network.PumpRunning());
  EXPECT_FALSE(rig.station.net.Timer6.Enabled());
  rig.Stop();
  EXPECT_EQ(rig.ended, 1);
  EXPECT_FALSE(rig.station.network.PumpRunning());
  EXPECT_FALSE(rig.station.heartbeat.Timer3.Enabled());
  EXPECT_EQ(rig.station.net.sckServer[0]->State(), kSckClosed);
  EXPECT_TRUE(rig.box.shown.empty());
}

TEST_F(HeartbeatTest, FloodOfRelayedRecordsPingsAtABoundedRateAndTheTickGoesOn) {
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5));
  testing::WriteFile(a.work() / "IgnoreList.txt", "127.0.0.59\r\n");
  Tick(a);
  // The detection tick moves the manual clock on, as real time would.
  int ticks = 0;
  auto tick = std::move(a.station.detection.Timer1.OnTimer);
  a.station.detection.Timer1.OnTimer = [&] {
    ++ticks;
    a.Advance(100);
    tick();
  };
  std::vector<std::unique_ptr<FakePeer>> targets;
  for (int i = 50; i <= 59; ++i)
    targets.push_back(std::make_unique<FakePeer>("127.0.0." + std::to_string(i), kStationPort));
  const auto pinged = [&] {
    std::size_t n = 0;
    for (const auto& t : targets) n += t->connections();
    return n;
  };

  auto flood = RawSocket("127.0.0.39", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return flood->bytesAvailable() > 0; }, 3000));
  const char* const junk[] = {"0.0.0.0", "255.255.255.255", "224.0.0.9", "localhost", "127.0.0.59"};
  const auto started = std::chrono::steady_clock::now();
  const uint32_t tick0 = a.clock.TickCount();
  for (int i = 0; i < 10000; ++i) {
    const std::string target = i % 2 == 0 ? "127.0.0." + std::to_string(50 + (i / 2) % 9) : junk[(i / 2) % 5];
    const std::string record = "2026/12/13 11:55:02," + target + ",49.50000,007.25000,Flood" +
                               std::to_string(i) + ",x,#O\r";
    flood->write(record.data(), static_cast<qint64>(record.size()));
    if (i % 100 == 99) {
      flood->flush();
      RunFor(30);  // one burst of blocks after another
    }
  }
  flood->flush();
  RunFor(3000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double station = (a.clock.TickCount() - tick0) / 1000.0;

  EXPECT_GE(pinged(), 1u);
  EXPECT_LE(static_cast<double>(pinged()), station + 1) << "station seconds " << station;
  EXPECT_EQ(targets.back()->connections(), 0u);  // the ignored one
  // The detection tick kept its pace (10 a second; a loaded machine slows it).
  EXPECT_GE(ticks, static_cast<int>(wall * 10 * 0.3)) << "wall " << wall;
  a.station.detection.Timer1.OnTimer = std::move(tick);
}

// The once-a-minute work besides the network's: the noise log line with the
// thresholds since the last one, the own clock figure that greetings carry,
// and the directions to the shown station.
TEST_F(HeartbeatTest, MinuteBlockLogsNoiseSetsTheClockFigureAndShowsDirections) {
  StationSetup setup = StationSetupFor("127.0.0.60", "Minute", 50.5, 4.5);
  setup.settings.push_back({"setting", "NoiseLog", "1"});
  StationRig& rig = Rig(setup, MakeDate(2026, 12, 14, 10, 0, 30));
  Station& s = rig.station;
  ASSERT_TRUE(s.settings.NoiseLog);

  // The sample clock ran at exactly 22050 frames a second for four minutes.
  const double t0 = rig.clock.Now();
  for (int k = 0; k < 4; ++k) s.detection.cClockDrift->Update(t0 + k * 61 / 86400.0, k * 61.0 * 22050);
  const double rate = s.detection.cClockDrift->GetCoarse();
  ASSERT_GT(rate, 0);

  s.detection.detector.AutoThresholdMax = 812;
  s.detection.detector.DetectionThreshold = 400;
  s.detection.detector.AutoThresholdMin = 123;
  Tick(rig, 59);
  EXPECT_EQ(s.location.Mappers[0]->dClock, 0);  // not before the 60th tick
  Tick(rig, 1);
  EXPECT_DOUBLE_EQ(s.location.Mappers[0]->dClock, rate / 22);
  // The clock read-out: that figure, the shown station's (none yet) and
  // their difference, each rounded down.
  const std::string own = FormatDot(std::floor(rate / 22), "0");
  EXPECT_EQ(s.window.form.txtLocalClockDrift.Text(), own);
  EXPECT_EQ(s.window.form.txtRemoteClockDrift.Text(), "0");
  EXPECT_EQ(s.window.form.txtDiffLocalRemote.Text(), own);
  EXPECT_EQ(s.detection.detector.AutoThresholdMax, 400);
  EXPECT_EQ(s.detection.detector.AutoThresholdMin, 400);

  // One line: the date and time, then maximum, threshold and minimum.
  const fs::path noise = rig.work() / "log" / "Noise20261214.log";
  ASSERT_TRUE(fs::exists(noise));
  const std::string line = testing::ReadFile(noise);
  EXPECT_EQ(line.substr(19), "; 812; 400; 123\r\n") << line;
  EXPECT_EQ(line.substr(0, 11), "2026/12/14 ");

  // A peer that connects now is greeted with that clock figure.
  auto client = RawSocket("127.0.0.61", "127.0.0.60", 4711);
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    got += ReadAll(*client);
    return got.size() >= 2 && got.compare(got.size() - 2, 2, "\n\r") == 0;
  }, 5000)) << got;
  const std::string figure = ", " + FormatDot(rate / 22, "0") + "\n\r";
  EXPECT_EQ(got.substr(got.size() - figure.size()), figure) << got;

  // On a map without a centre: no station in the shown slot (1) gives
  // empty boxes, not "NAN"; a station elsewhere on the map gives the
  // direction on the map, folded into 0..180. (Start-up ties the map to
  // the globe.)
  s.location.Mappers[0]->MapLongitude = 0;
  s.location.Mappers[0]->MapLatitude = 0;
  s.location.HomeX = 0;
  s.location.HomeY = 0;
  Tick(rig);
  EXPECT_EQ(s.window.form.txtAngleClientServer.Text(), "");
  EXPECT_EQ(s.window.form.txtAngleServerClient.Text(), "");
  s.location.Mappers[1]->RemoteX = 10;
  s.location.Mappers[1]->RemoteY = -10;
  Tick(rig);
  EXPECT_EQ(s.window.form.txtAngleClientServer.Text(), "135.0");
}

// The minute's clock-drift scan steps the shown station's pre-drift while
// "Scan" is checked and a client socket listening to that station is
// connected, and switches "Scan" off once the time differences disagree.
TEST_F(HeartbeatTest, MinuteScansTheShownStationsClockWhileItsSocketIsConnected) {
  StationRig& b = Rig(StationSetupFor("127.0.0.64", "Bravo", 50.0, 5.0));
  Tick(b);
  StationSetup setup = StationSetupFor("127.0.0.63", "Alpha", 50.5, 4.5);
  setup.stationList = testing::StationListFile({testing::StationListLine(1, "Bravo", "127.0.0.64", 50.0, 5.0)});
  setup.settings = {{"ClientSocket", "Tag 0", "1"}, {"ClientSocket", "Tag 1", ""}, {"Setting", "MapperIndex", "1"}};
  StationRig& a = Rig(setup);
  Station& s = a.station;
  FormControls& f = s.window.form;
  ClassCorrelator& c = *s.location.Mappers[1]->Corr;
  Tick(a);  // connects
  ASSERT_TRUE(WaitUntil([&] { return s.net.sckClient[0]->State() == kSckConnected; }, 3000));
  // The first minute reads the list written for the test, pre-drift and all.
  Tick(a, 59);
  f.OptionScan.SetValue(1);
  const double before = c.dPreDrift;
  Tick(a, 59);
  EXPECT_EQ(c.dPreDrift, before) << "scanned before the minute";
  Tick(a);  // the next minute: one step of 1000 down
  EXPECT_DOUBLE_EQ(c.dPreDrift, before - 1000);
  EXPECT_EQ(f.txtClockDrift.Text(), NumberText(std::floor(c.dPreDrift), s.locale));
  EXPECT_EQ(f.OptionScan.Value(), 1);

  // Time differences that disagree end the scan, without a step.
  for (double d : {0.0, 0.0, 1e5, 2e5, 3e5}) c.Median.Update(d);
  Tick(a, 60);
  EXPECT_DOUBLE_EQ(c.dPreDrift, before - 1000);
  EXPECT_EQ(f.OptionScan.Value(), 0);

  // Without a connection to the shown station there is no step.
  c.Median.Start(ClassCorrelator::kMedianWindow);
  f.OptionScan.SetValue(1);
  f.OptionHoldClient.SetValue(1);
  Tick(a, 60);
  EXPECT_EQ(s.net.sckClient[0]->State(), kSckClosed);
  EXPECT_DOUBLE_EQ(c.dPreDrift, before - 1000);
  EXPECT_EQ(f.OptionScan.Value(), 1);
}

}  // namespace
}  // namespace pv
