// A station killed (SIGKILL) in the saves of its stop, again and again: not
// one data file may be left empty or cut. Each is read after every kill by
// its own reader, which says whether it read to its end, and the station,
// started again, finds nothing damaged. Half the kills come at a random
// moment of the stop; the other half as the station is about to rename a
// written temporary over its file (a random one of the stop's renames, the
// station traced with ptrace), so that they certainly land inside a write.
//
// The test command kills it a few times; PELTROVAN_CRASH_KILLS sets how
// often (200 for the full run), PELTROVAN_CRASH_SEED the random choices.
#include <QImage>
#include <QString>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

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
#include "platform/durablefile.h"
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

// The folders the station replaces files in: its own, its calibration
// tables' and its settings'.
std::vector<fs::path> StationFolders(const testing::StationProcess& station) {
  return {station.work(), station.work() / "pSD", station.ini().parent_path()};
}

// Removes the temporaries a kill left in the middle of a write (hidden,
// ".<name>.tmp-XXXXXX"); how many there were.
int RemoveTemporaries(const std::vector<fs::path>& folders) {
  int n = 0;
  for (const fs::path& dir : folders) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (IsDurableTemporary(e.path().filename().string())) {
        fs::remove(e.path());
        ++n;
      }
    }
  }
  return n;
}

// Counts the temporaries renamed over their files in the given folders from
// its making until Count: the station's replacements of files.
class Replacements {
 public:
  explicit Replacements(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& dir : folders)
      if (fs::is_directory(dir)) ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM);
  }
  ~Replacements() { ::close(fd_); }
  Replacements(const Replacements&) = delete;
  Replacements& operator=(const Replacements&) = delete;

  int Count() {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && IsDurableTemporary(event->name)) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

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

  // A first run and a clean stop leave every file. A second one times the
  // stop and counts its renames: the first stop also writes the settings
  // that a first start makes, which later stops do not.
  int starts = 0;
  const std::vector<fs::path> folders = StationFolders(station);
  int renames = 0;
  milliseconds stopTook{};
  for (int run = 0; run < 2; ++run) {
    ++starts;
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(WaitStarted(station, starts)) << station.Output();
    Replacements replacements(folders);
    const auto stopAsked = Steady::now();
    ASSERT_EQ(station.Stop(), 0) << station.Output();
    stopTook = std::chrono::duration_cast<milliseconds>(Steady::now() - stopAsked);
    renames = replacements.Count();
    ASSERT_EQ(DamagedDataFiles(station.work()), std::vector<std::string>{});
  }
  ASSERT_GT(renames, 0) << "the stop replaced no file";

  int beforeItsEnd = 0;
  int atARename = 0;
  int insideAWrite = 0;
  for (int k = 0; k < kills; ++k) {
    ++starts;
    ASSERT_TRUE(station.Start());
    ASSERT_TRUE(WaitStarted(station, starts)) << station.Output();
    std::string when;
    if (k % 2 == 0) {
      const int nth = std::uniform_int_distribution<int>(1, renames)(random);
      const testing::TracedEnd end = station.StopAndKillAtRename(nth);
      ASSERT_EQ(end.error, "");
      ASSERT_TRUE(end.killed) << "the stop ended after " << end.calls << " of " << renames << " renames, code "
                              << end.exitCode.value_or(-1);
      ++atARename;
      when = "at rename " + std::to_string(nth) + " of " + std::to_string(renames);
    } else {
      const milliseconds after(std::uniform_int_distribution<long long>(0, stopTook.count())(random));
      ::kill(station.pid(), SIGTERM);
      std::this_thread::sleep_for(after);
      if (station.Running()) ++beforeItsEnd;
      station.Kill();
      when = std::to_string(after.count()) + " ms after SIGTERM";
    }
    const std::vector<std::string> damaged = DamagedDataFiles(station.work());
    ASSERT_EQ(damaged, std::vector<std::string>{})
        << "kill " << k + 1 << " of " << kills << ", " << when << " (seed " << seed << ")";
    const int left = RemoveTemporaries(folders);
    if (left > 0) ++insideAWrite;
    if (k % 2 == 0) {
      EXPECT_GT(left, 0) << "a kill " << when << " left no temporary";
    }
  }
  std::printf(
      "%d kills (seed %u): %d at a rename, %d of the others before the stop had ended, %d inside a write (a "
      "temporary left); the clean stop took %lld ms and made %d renames\n",
      kills, seed, atARename, beforeItsEnd, insideAWrite, static_cast<long long>(stopTook.count()), renames);
  if (kills > 0) {
    EXPECT_GT(insideAWrite, 0) << "no kill landed inside a write";
  }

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
