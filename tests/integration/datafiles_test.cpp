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
#include "location/mapper.h"
#include "location/stationlist.h"
#include "platform/durablefile.h"
#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/split.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::Count;
using testing::ReadFile;
using testing::WriteFile;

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

// A full disk for the copies of damaged files only: a copy's temporary
// carries ".damaged-" in its name, and its write fails as on a full disk;
// every other write goes through.
WriteFault CopiesFail(const fs::path& work) {
  return [work](WriteStep step) {
    if (step != WriteStep::kWrite) return 0;
    for (const fs::path& folder : {work, work / "pSD"}) {
      std::error_code missing;
      for (const auto& e : fs::directory_iterator(folder, missing)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".") && name.find(".damaged-") != std::string::npos) return ENOSPC;
      }
    }
    return 0;
  };
}

// A damaged file of which no copy can be kept is not written over by the
// station's short reading of it: not while the copy keeps failing, and
// once a copy can be kept (tried again at the save) the copy comes first.
TEST(DamagedDataFiles, WithoutACopyTheFileIsNotReplacedUntilACopyIsKept) {
  const std::string list = ThreeStations();
  const struct Case {
    const char* what;
    const char* file;
    std::string content;
  } cases[] = {
      {"a station list cut inside its first line", "StationList.dat", list.substr(0, 40)},
      {"a pair ring cut inside a line", "pMA.dat", WholeRing().substr(0, 5 + 31 + 20)},
      {"a trail of two lines", "pXY.dat", "1,2\r\n3,4\r\n"},
      {"an empty clock drift", "ClockDrift.dat", ""},
      {"a garbled calibration table", "pSD/pSD0000000000.dat", "0;0\r\nten;11\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool copyLater : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (copyLater ? ", a copy possible at the stop" : ", no copy ever"));
      testing::TempDir dir;
      const fs::path work = dir / "work";
      fs::create_directories(work / "pSD");
      const fs::path original = work / c.file;
      WriteFile(original, c.content);
      Rig rig(dir.path());
      rig.files.SetWriteFault(CopiesFail(work));
      rig.Start();
      const std::string atStart = rig.terminal.str();
      EXPECT_EQ(Count(atStart, "\n"), 1) << atStart;
      EXPECT_NE(atStart.find(std::string(c.file) + " does not read to its end ("), std::string::npos) << atStart;
      EXPECT_NE(atStart.find("no copy could be kept (Path/File access error"), std::string::npos) << atStart;
      EXPECT_NE(atStart.find("and does not replace the file until it reads whole or a copy of it can be kept"),
                std::string::npos)
          << atStart;
      // A table changed by a calibration is saved at the stop.
      rig.station.location.Mappers[0]->bSDDirty = true;
      if (copyLater) rig.files.SetWriteFault({});
      rig.Stop();
      const std::vector<std::string> copies = KeptCopies(original.parent_path());
      const std::string said = rig.terminal.str();
      if (!copyLater) {
        EXPECT_TRUE(ReadFile(original) == c.content) << "written over with the short reading";
        EXPECT_TRUE(copies.empty());
        EXPECT_EQ(said, atStart) << "said once";
        EXPECT_EQ(Count(rig.ErrorLog(), std::string(fs::path(c.file).filename().string()) + " (not replaced"), 0)
            << rig.ErrorLog();
      } else {
        EXPECT_EQ(copies.size(), 1u);
        if (copies.size() != 1) continue;
        EXPECT_EQ(ReadFile(original.parent_path() / copies[0]), c.content) << "kept as it was found";
        EXPECT_FALSE(ReadFile(original) == c.content) << "replaced once its copy was kept";
        EXPECT_NE(said.find(std::string(c.file) + ": kept as it was found in "), std::string::npos) << said;
        EXPECT_NE(said.find(copies[0] + " at last; the station replaces the file again."), std::string::npos) << said;
        EXPECT_EQ(Count(said, "\n"), 2) << said;
      }
      EXPECT_EQ(Count(rig.ErrorLog(), "Damaged File"), copyLater ? 2 : 1) << rig.ErrorLog();
    }
  }
}

// The list the user mends by hand while the station holds it (and tries
// to save it each second): read again, it reads whole, and the station
// writes its list again; the refused saves are not said.
TEST(DamagedDataFiles, AHeldListMendedByHandIsTakenUpAgain) {
  testing::TempDir dir;
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const std::string list = ThreeStations();
  const std::string cut = list.substr(0, list.find("\r\n") + 2 + 30);
  WriteFile(work / "StationList.dat", cut);
  Rig rig(dir.path());
  rig.files.SetWriteFault(CopiesFail(work));
  rig.Start();
  rig.station.location.stationList->StationListSaveLater();
  for (int i = 0; i < 10; ++i) {
    rig.Advance(1000);
    rig.station.heartbeat.Timer3.Fire();
  }
  EXPECT_TRUE(ReadFile(work / "StationList.dat") == cut) << "written over while held";
  WriteFile(work / "StationList.dat", list);
  for (int i = 10; i < 61; ++i) {
    rig.Advance(1000);
    rig.station.heartbeat.Timer3.Fire();
  }
  EXPECT_EQ(rig.station.location.Mappers[3]->sRemoteName, "Gamma") << "read again";
  rig.station.location.Mappers[3]->sRemoteName = "Gamma Prime";
  rig.station.location.stationList->StationListSaveLater();
  rig.Advance(1000);
  rig.station.heartbeat.Timer3.Fire();
  EXPECT_NE(ReadFile(work / "StationList.dat").find("Gamma Prime"), std::string::npos) << "written again";
  EXPECT_TRUE(KeptCopies(work).empty());
  EXPECT_EQ(Count(rig.terminal.str(), "\n"), 1) << rig.terminal.str();
  EXPECT_EQ(Count(rig.ErrorLog(), "Runtime Error"), 0) << rig.ErrorLog();
  rig.Stop();
}

// What kills in the middle of saves left behind goes at the next start:
// the writer's temporaries in the station folder and in pSD, and nothing
// that only looks like one.
TEST(LeftoverTemporaries, TheStationsOwnAreRemovedAtStartAndNothingElse) {
  testing::TempDir dir;
  const fs::path work = dir / "work";
  fs::create_directories(work / "pSD");
  fs::create_directories(work / "Data");
  const std::vector<fs::path> leftovers = {work / ".picture5.bmp.tmp-Ab3dE9", work / ".pMA.dat.tmp-AAAAAA",
                                           work / "..archive-flags.tmp-q1w2e3",
                                           work / "pSD" / ".pSD0000000000.dat.tmp-zz9ZZ9"};
  for (const fs::path& p : leftovers) WriteFile(p, std::string(p.filename().string().starts_with(".picture5") ? 1 << 20 : 40, 'x'));
  WriteFile(dir / "outside.txt", "not the station's");
  const std::vector<fs::path> others = {work / ".pXY.dat.tmp-ABCDE", work / "pXY.dat.tmp-ABCDEF",
                                        work / "Data" / ".x.csv.tmp-ABCDEF", work / ".StationList.dat.tmp-LINK01",
                                        work / ".pXY.dat.tmp-DIR001"};
  WriteFile(others[0], "five");
  WriteFile(others[1], "not hidden");
  WriteFile(others[2], "another folder");
  fs::create_symlink(dir / "outside.txt", others[3]);
  fs::create_directory(others[4]);
  Rig rig(dir.path());
  rig.Start();
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  for (const fs::path& p : others) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_EQ(ReadFile(dir / "outside.txt"), "not the station's");
  rig.Stop();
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
