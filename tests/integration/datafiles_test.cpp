// A whole station and its data files: a damaged file found at start is kept
// aside and said once, a missing one is a first start, and a save that fails
// at shut-down is said once in the error log while the old file stays whole.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errorlog.h"
#include "core/version.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> KeptCopies(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".damaged-") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

struct Rig : testing::StationRig {
  explicit Rig(const fs::path& root) : StationRig(root, {.shutDownWhenDone = false}) {}
  std::string ErrorLog() const { return ReadFile(files.Resolve(ErrorLogName(kProgramVersion))); }
};

std::string ThreeStations() {
  return testing::StationListFile({testing::StationListLine(1, "Alpha", "127.2.0.1", 50.1, 4.1),
                                   testing::StationListLine(2, "Beta", "127.2.0.2", 50.6, 5.2),
                                   testing::StationListLine(3, "Gamma", "127.2.0.3", 49.7, 5.6)});
}

std::string WholeRing() {
  std::string ring = " 1 \r\n";
  for (int i = 0; i < 2000; ++i) ring += i == 1 ? "45356.5;-1 ;010.00; 1 ;020.00\r\n" : "0.000000; 0 ;000.00; 0 ;000.00\r\n";
  return ring;
}

TEST(DamagedDataFiles, AreKeptAsFoundAndSaidOnceAndTheStationGoesOn) {
  const std::string list = ThreeStations();
  const std::string ring = WholeRing();
  const struct Case {
    const char* what;
    const char* file;
    std::string content;
    const char* damage;
  } cases[] = {
      {"a station list cut inside its first line", "StationList.dat", list.substr(0, 40), "it ends inside line 1"},
      {"an empty station list", "StationList.dat", "", "it is empty"},
      {"a pair ring cut inside a line", "pMA.dat", ring.substr(0, 5 + 31 + 20), "it ends inside line 3"},
      {"an empty pair ring", "pMA.dat", "", "it is empty"},
      {"a trail of two lines", "pXY.dat", "1,2\r\n3,4\r\n", "it ends after 2 of 1001 lines"},
      {"an empty clock drift", "ClockDrift.dat", "", "it is empty"},
      // Every slot without a position reads this one: it is said once.
      {"a garbled calibration table", "pSD/pSD0000000000.dat", "0;0\r\nten;11\r\n", "line 2 does not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    fs::create_directories(dir / "work" / "pSD");
    WriteFile(dir / "work" / c.file, c.content);
    Rig rig(dir.path());
    rig.Start();
    const fs::path original = dir / "work" / c.file;
    const std::vector<std::string> copies = KeptCopies(original.parent_path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(original.parent_path() / copies[0]), c.content) << "kept as it was found";
    EXPECT_TRUE(copies[0].starts_with(original.filename().string() + ".damaged-")) << copies[0];
    const std::string said = rig.terminal.str();
    EXPECT_EQ(Count(said, "\n"), 1) << said;
    EXPECT_NE(said.find(std::string(c.file) + " does not read to its end (" + c.damage + ")"), std::string::npos)
        << said;
    EXPECT_NE(said.find(copies[0]), std::string::npos) << said;
    const std::string log = rig.ErrorLog();
    EXPECT_EQ(Count(log, "Damaged File"), 1) << log;
    EXPECT_NE(log.find(c.damage), std::string::npos) << log;
    EXPECT_TRUE(rig.station.detection.Timer1.Enabled()) << "the station runs";
    rig.Stop();
    EXPECT_EQ(KeptCopies(original.parent_path()), copies) << "the copy outlives the next save";
  }
}

TEST(DamagedDataFiles, AListCutAfterItsFirstStationKeepsThatStationAndTheWholeListAside) {
  testing::TempDir dir;
  const std::string list = ThreeStations();
  const std::string cut = list.substr(0, list.find("\r\n") + 2 + 30);
  fs::create_directories(dir / "work");
  WriteFile(dir / "work" / "StationList.dat", cut);
  Rig rig(dir.path());
  rig.Start();
  EXPECT_EQ(rig.station.location.Mappers[1]->sRemoteName, "Alpha") << "what could be read is read";
  rig.Stop();
  const std::vector<std::string> copies = KeptCopies(dir / "work");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(dir / "work" / copies[0]), cut);
  EXPECT_NE(ReadFile(dir / "work" / "StationList.dat").find("Alpha"), std::string::npos);
}

TEST(DamagedDataFiles, AFirstStartFindsNoneAndWholeFilesAreNotCopied) {
  testing::TempDir dir;
  {
    Rig rig(dir.path());
    rig.Start();
    rig.Stop();
    EXPECT_EQ(rig.terminal.str(), "");
    EXPECT_EQ(Count(rig.ErrorLog(), "Damaged File"), 0);
  }
  // Its own files, saved at the stop, read whole at the next start.
  for (const char* file : {"StationList.dat", "pMA.dat", "pXY.dat", "ClockDrift.dat"})
    EXPECT_TRUE(fs::exists(dir / "work" / file)) << file;
  Rig again(dir.path());
  again.Start();
  EXPECT_EQ(again.terminal.str(), "");
  again.Stop();
  EXPECT_TRUE(KeptCopies(dir / "work").empty());
}

TEST(FailedSaves, AtShutDownEachIsSaidOnceInTheErrorLogAndTheOldFilesStayWhole) {
  testing::TempDir dir;
  {
    Rig first(dir.path());
    first.Start();
    first.Stop();
  }
  std::vector<std::pair<std::string, std::string>> before;
  for (const char* file : {"StationList.dat", "pMA.dat", "pXY.dat", "ClockDrift.dat"})
    before.emplace_back(file, ReadFile(dir / "work" / file));

  Rig rig(dir.path());
  rig.Start();
  // A table changed by a calibration, whose save reports nothing to its
  // caller.
  rig.station.location.Mappers[0]->bSDDirty = true;
  rig.files.SetWriteFault([](WriteStep step) { return step == WriteStep::kWrite ? ENOSPC : 0; });
  rig.Stop();
  for (const auto& [file, content] : before) EXPECT_EQ(ReadFile(dir / "work" / file), content) << file;

  const std::string log = rig.ErrorLog();
  EXPECT_EQ(Count(log, "No space left on device at write"), 5) << log;
  for (const char* file : {"StationList.dat", "pMA.dat", "pXY.dat", "ClockDrift.dat", "pSD0000000000.dat"})
    EXPECT_EQ(Count(log, std::string(file) + " (No space left"), 1) << file << "\n" << log;
  EXPECT_EQ(Count(log, "FrmPeltrovan.Form_Unload Runtime Error"), 4) << log;
  EXPECT_EQ(Count(log, "ClassMapper.pSD_Backup Runtime Error"), 1) << log;
  EXPECT_TRUE(rig.box.shown.empty()) << "a stop asks nothing";
}

// The station list is saved within a second of a change and tried again
// each second while that fails: the failure is said once, not every second.
TEST(FailedSaves, TheTimedSaveOfTheStationListIsSaidOnceARunOfFailures) {
  testing::TempDir dir;
  Rig rig(dir.path());
  rig.Start();
  const auto seconds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      rig.Advance(1000);
      rig.station.heartbeat.Timer3.Fire();
    }
  };
  const auto failures = [&] { return Count(rig.ErrorLog(), "StationList.dat (No space left"); };
  rig.files.SetWriteFault([](WriteStep step) { return step == WriteStep::kCreate ? ENOSPC : 0; });
  rig.station.location.stationList->StationListSaveLater();
  seconds(3);
  EXPECT_EQ(failures(), 1);
  EXPECT_FALSE(fs::exists(dir / "work" / "StationList.dat"));
  rig.files.SetWriteFault({});
  seconds(1);
  EXPECT_TRUE(fs::exists(dir / "work" / "StationList.dat")) << "tried again, and saved";
  rig.files.SetWriteFault([](WriteStep step) { return step == WriteStep::kCreate ? ENOSPC : 0; });
  rig.station.location.stationList->StationListSaveLater();
  seconds(2);
  EXPECT_EQ(failures(), 2) << "a new run of failures is said again";
  rig.files.SetWriteFault({});
  rig.Stop();
}

}  // namespace
}  // namespace pv
