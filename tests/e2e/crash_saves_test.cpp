// A station killed (SIGKILL) at random moments of the saves of its stop,
// again and again: not one data file may be left empty or cut. Each is read
// after every kill by its own reader, which says whether it read to its
// end, and the station, started again, finds nothing damaged.
//
// The test command kills it a few times; PELTROVAN_CRASH_KILLS sets how
// often (200 for the full run), PELTROVAN_CRASH_SEED the random moments.
#include <QImage>
#include <QString>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/errorlog.h"
#include "core/fileread.h"
#include "core/services.h"
#include "detection/clockdrift.h"
#include "detection/displays.h"
#include "location/mapper.h"
#include "location/pairring.h"
#include "location/stationlist.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "support/stationproc.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

int EnvNumber(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// What is wrong with the station's data files, each read by its own reader
// (and the pictures by the picture reader); empty when every one is whole.
std::vector<std::string> DamagedDataFiles(const fs::path& work) {
  std::vector<std::string> out;
  Files files(work);
  ManualClock clock(SystemClock().Now());
  const auto check = [&](const std::string& name, const FileRead& read) {
    if (read.state != FileRead::State::kWhole)
      out.push_back(name + ": " + (read.damaged() ? read.damage : std::string("missing")));
  };
  {
    MapperArray mappers;
    CreateMappers(mappers, "", "MAP_2000.BMP");
    ErrState err;
    ScriptedErrorBox box;
    ErrorLogState state;
    LogEnv log{files, clock, LocaleProfile{}, err, box, state};
    const Services services = Services::Of(log);
    CheckBox update;
    ListControl choice;
    StationList list(StationListEnv{mappers, services, update, choice, {}});
    check(kStationListFile, list.StationListGet());
  }
  PairRing ring;
  check(kPairRingFile, LoadpMA(ring, files, clock));
  RadarTrail trail;
  check(kTrailFile, LoadpXY(trail, files));
  ClassClockDrift drift;
  check(kClockDriftFile, drift.Load(files));
  for (const char* picture : {"picture5.bmp", "PicSync.bmp"}) {
    const QImage image(QString::fromStdString((work / picture).string()), "BMP");
    if (image.isNull() || image.width() < 100) out.push_back(std::string(picture) + ": does not read");
  }
  for (const auto& e : fs::directory_iterator(work / "pSD")) {
    ClassMapper m;
    check("pSD/" + e.path().filename().string(), m.pSD_Restore((fs::path("pSD") / e.path().filename()).string(), files));
  }
  for (const auto& e : fs::directory_iterator(work))
    if (e.path().filename().string().find(".damaged-") != std::string::npos)
      out.push_back(e.path().filename().string() + ": the station found a damaged file at its start");
  return out;
}

// Removes the temporaries a kill left in the middle of a write (hidden,
// ".<name>.tmp-XXXXXX"); how many there were.
int RemoveTemporaries(const fs::path& work) {
  int n = 0;
  for (const fs::path& dir : {work, work / "pSD"}) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".") && name.find(".tmp-") != std::string::npos) {
        fs::remove(e.path());
        ++n;
      }
    }
  }
  return n;
}

bool WaitStarted(const testing::StationProcess& station, int start) {
  const auto deadline = Steady::now() + std::chrono::seconds(30);
  const std::string line = "Peltrovan: station folder";
  while (Steady::now() < deadline) {
    const std::string out = station.Output();
    int seen = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++seen;
    if (seen >= start) return true;
    if (!station.Running()) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

TEST(CrashDuringSaves, NoDataFileIsLeftEmptyOrCutByAKillAtAnyMoment) {
  const int kills = EnvNumber("PELTROVAN_CRASH_KILLS", 4);
  const unsigned seed = static_cast<unsigned>(EnvNumber("PELTROVAN_CRASH_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
  std::mt19937 random(seed);
  testing::TempDir dir;
  testing::StationSetup setup;
  setup.bindAddress = "127.0.13.40";
  setup.name = "Crash";
  setup.latitude = 50.1;
  setup.longitude = 4.1;
  setup.recorderConf = testing::kStormConf;
  setup.traceReceived = false;
  setup.stationList = testing::StationListFile({testing::StationListLine(1, "Alpha", "127.2.0.1", 50.6, 5.2),
                                                testing::StationListLine(2, "Beta", "127.2.0.2", 49.7, 5.6)});
  testing::StationProcess station(dir.path(), setup);

  // A first run and a clean stop leave every file, and time the stop.
  int starts = 1;
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(WaitStarted(station, starts)) << station.Output();
  const auto stopAsked = Steady::now();
  ASSERT_EQ(station.Stop(), 0) << station.Output();
  const auto stopTook = std::chrono::duration_cast<milliseconds>(Steady::now() - stopAsked);
  ASSERT_EQ(DamagedDataFiles(station.work()), std::vector<std::string>{});

  // Half the kills fall anywhere in the stop, half in its last quarter of
  // a second, where the files are written (the calibration tables' pauses
  // come first).
  int beforeItsEnd = 0;
  int insideAWrite = 0;
  for (int k = 0; k < kills; ++k) {
    ++starts;
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(WaitStarted(station, starts)) << station.Output();
    const long long span = stopTook.count();
    const long long from = k % 2 == 0 ? 0 : std::max(0LL, span - 250);
    const milliseconds after(std::uniform_int_distribution<long long>(from, span)(random));
    ::kill(station.pid(), SIGTERM);
    std::this_thread::sleep_for(after);
    if (station.Running()) ++beforeItsEnd;
    station.Kill();
    const std::vector<std::string> damaged = DamagedDataFiles(station.work());
    ASSERT_EQ(damaged, std::vector<std::string>{})
        << "kill " << k + 1 << " of " << kills << ", " << after.count() << " ms after SIGTERM (seed " << seed << ")";
    if (RemoveTemporaries(station.work()) > 0) ++insideAWrite;
  }
  std::printf(
      "%d kills (seed %u): %d before the stop had ended, %d inside a write (a temporary left); the clean stop took "
      "%lld ms\n",
      kills, seed, beforeItsEnd, insideAWrite, static_cast<long long>(stopTook.count()));

  // Started once more, the station finds every file whole.
  ++starts;
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(WaitStarted(station, starts)) << station.Output();
  EXPECT_EQ(station.Stop(), 0);
  EXPECT_EQ(station.Output().find("does not read to its end"), std::string::npos) << station.Output();
  EXPECT_EQ(DamagedDataFiles(station.work()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pv
