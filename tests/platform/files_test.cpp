#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/vberror.h"
#include "support/errors.h"
#include "support/filebytes.h"

namespace pv {
namespace {

using testing::ReadFile;
using testing::WriteFile;

using testing::ErrorOf;

namespace fs = std::filesystem;

// Sets a file's modification time to a local date and time.
void SetMtime(const fs::path& p, int y, int mo, int d, int h, int mi, int s, long nsec = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  struct timespec times[2] = {{t, nsec}, {t, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

struct timespec MtimeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mtim;
}
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = fs::path(tmp_.path().toStdString());
  }
  QTemporaryDir tmp_;
  fs::path root_;
};

TEST_F(FilesTest, ResolvesBackslashPathsWithoutRegardToCase) {
  fs::create_directories(root_ / "log");
  fs::create_directories(root_ / "Data" / "sub");
  WriteFile(root_ / "Data" / "sub" / "file.csv", "x");
  WriteFile(root_ / "StationList.dat", "x");
  Files files(root_);

  struct Case {
    std::string programPath;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {".\\log\\x.txt", root_ / "log" / "x.txt"},
      {".\\Log\\x.txt", root_ / "log" / "x.txt"},
      {"LOG\\x.txt", root_ / "log" / "x.txt"},
      {"./log/x.txt", root_ / "log" / "x.txt"},
      {"data\\SUB\\File.CSV", root_ / "Data" / "sub" / "file.csv"},
      {"stationlist.DAT", root_ / "StationList.dat"},
      {".\\StationList.dat", root_ / "StationList.dat"},
      // Missing components keep their spelling, also below a missing one.
      {".\\New\\Thing.txt", root_ / "New" / "Thing.txt"},
      {"log\\NEW\\Data", root_ / "log" / "NEW" / "Data"},
      {"Data\\..\\LOG", root_ / "log"},
      // Absolute paths stay absolute, still matched by case.
      {(root_ / "DATA" / "Sub").string(), root_ / "Data" / "sub"},
      {(root_ / "DATA" / "Sub").string() + "\\FILE.csv", root_ / "Data" / "sub" / "file.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.Resolve(c.programPath), c.expected) << c.programPath;
  }
  EXPECT_TRUE(files.FileExists(".\\STATIONLIST.DAT"));
  EXPECT_TRUE(files.DirExists(".\\Log"));
  EXPECT_FALSE(files.FileExists(".\\Log")) << "a folder is not a file";
  EXPECT_FALSE(files.FileExists("missing.txt"));
  EXPECT_FALSE(files.DirExists("missing"));
}

TEST_F(FilesTest, ExactSpellingWinsWhenNamesDifferOnlyInCase) {
  WriteFile(root_ / "Map.bmp", "upper");
  WriteFile(root_ / "map.bmp", "lower");
  Files files(root_);
  EXPECT_EQ(files.ReadAll("Map.bmp"), "upper");
  EXPECT_EQ(files.ReadAll("map.bmp"), "lower");
  // Neither spelling given: the choice is stable (first by name).
  EXPECT_EQ(files.Resolve("MAP.BMP"), root_ / "Map.bmp");
  EXPECT_EQ(files.Resolve("MAP.BMP"), files.Resolve("mAp.BmP"));
}

TEST_F(FilesTest, ReadWriteAppendCopyKillMkDir) {
  Files files(root_);
  // Bytes go through unchanged: CR LF and Windows-1252 characters.
  const std::string bytes = "a;b\r\n\xE4\xB0\x80\r\n";
  files.WriteAll("Out.txt", bytes);
  EXPECT_EQ(ReadFile(root_ / "Out.txt"), bytes);
  files.Append("out.TXT", "more");
  EXPECT_EQ(files.ReadAll("OUT.txt"), bytes + "more");
  files.WriteAll("out.txt", "short");
  EXPECT_EQ(files.ReadAll("out.txt"), "short") << "WriteAll replaces the whole file";
  files.Append("new.txt", "created");
  EXPECT_EQ(files.ReadAll("new.txt"), "created");

  files.MkDir(".\\pSD");
  EXPECT_TRUE(fs::is_directory(root_ / "pSD"));
  files.CopyFile("OUT.TXT", "psd\\copy.dat");
  EXPECT_EQ(ReadFile(root_ / "pSD" / "copy.dat"), "short");
  files.WriteAll("out.txt", "changed");
  files.CopyFile("out.txt", "pSD\\COPY.dat");  // overwrites the existing copy
  EXPECT_EQ(ReadFile(root_ / "pSD" / "copy.dat"), "changed");

  files.Kill("PSD\\copy.dat");
  EXPECT_FALSE(fs::exists(root_ / "pSD" / "copy.dat"));
}

// A save that cannot be completed must leave the old content whole: the
// station rewrites its rings and lists in one piece and a half-written file
// would lose them all.
TEST_F(FilesTest, FailedRewriteKeepsTheOldContent) {
  Files files(root_);
  files.WriteAll("ring.dat", "old content");
  // The disk is full when the new content is written.
  files.SetWriteFault([](WriteStep step) { return step == WriteStep::kWrite ? ENOSPC : 0; });
  try {
    files.WriteAll("ring.dat", "new");
    FAIL() << "expected error 75";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number, 75);
  }
  EXPECT_EQ(ReadFile(root_ / "ring.dat"), "old content");
  EXPECT_EQ(ErrorOf([&] { files.CopyFile("ring.dat", "copy.dat"); }), 75);
  EXPECT_FALSE(fs::exists(root_ / "copy.dat"));
  files.SetWriteFault({});
  files.WriteAll("ring.dat", "new");
  EXPECT_EQ(ReadFile(root_ / "ring.dat"), "new");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1) << "no side file is left";
}

// A file that another program writes while this one prepares its own
// version is not replaced by it: the caller reads it first and tries again.
TEST_F(FilesTest, ReplaceUnchangedLeavesAFileChangedMeanwhileAsTheOtherProgramMadeIt) {
  struct Case {
    const char* what;
    const char* before;      // the file as the caller saw it; null: none
    const char* meanwhile;   // written just before the rename; null: nothing
    bool replaced;
  };
  for (const Case& c : {Case{"unchanged", "old", nullptr, true}, Case{"no file and none made", nullptr, nullptr, true},
                        Case{"rewritten in place", "old", "edited by hand", false},
                        Case{"made meanwhile", nullptr, "a new list", false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "w");
    fs::create_directories(root_ / "w");
    Files files(root_ / "w");
    if (c.before) WriteFile(root_ / "w" / "list.dat", c.before);
    const std::optional<FileStamp> seen = files.Stamp("list.dat");
    EXPECT_EQ(seen.has_value(), c.before != nullptr);
    files.SetWriteFault([&](WriteStep step) {
      if (step == WriteStep::kRename && c.meanwhile) WriteFile(root_ / "w" / "list.dat", c.meanwhile);
      return 0;
    });
    EXPECT_EQ(files.ReplaceUnchanged("list.dat", "ours", seen), c.replaced);
    EXPECT_EQ(ReadFile(root_ / "w" / "list.dat"), c.replaced ? "ours" : c.meanwhile);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_ / "w")) ++entries;
    EXPECT_EQ(entries, 1) << "no side file is left";
  }
}

// A damaged file of which no copy could be kept is not replaced until the
// copy is kept (tried at each replace) or the file is no longer the one
// held; then it is replaced as any other.
TEST_F(FilesTest, AHeldFileIsReplacedOnlyOnceItsCopyIsKeptOrItIsGone) {
  Files files(root_);
  std::vector<std::pair<std::string, std::string>> kept;
  files.SetCopyKept([&](std::string_view file, const std::string& copy) { kept.emplace_back(file, copy); });
  fs::create_directories(root_ / "pSD");
  WriteFile(root_ / "pSD" / "pSD1.dat", "cut");
  files.Hold(".\\pSD\\pSD1.dat", "damaged-20261215-203318");
  EXPECT_TRUE(files.Held("psd/PSD1.DAT")) << "one hold whatever the spelling";

  files.SetWriteFault([](WriteStep step) { return step == WriteStep::kWrite ? ENOSPC : 0; });
  EXPECT_EQ(ErrorOf([&] { files.WriteAll("pSD\\pSD1.dat", "short"); }), kErrPermissionDenied);
  WriteFile(root_ / "other.dat", "other");
  EXPECT_EQ(ErrorOf([&] { files.CopyFile("other.dat", "pSD\\pSD1.dat"); }), kErrPermissionDenied);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceUnchanged("pSD\\pSD1.dat", "short", files.Stamp("pSD\\pSD1.dat")); }),
            kErrPermissionDenied);
  EXPECT_EQ(ReadFile(root_ / "pSD" / "pSD1.dat"), "cut");
  EXPECT_TRUE(kept.empty());

  files.SetWriteFault({});
  files.WriteAll("pSD\\pSD1.dat", "short");
  EXPECT_EQ(ReadFile(root_ / "pSD" / "pSD1.dat.damaged-20261215-203318"), "cut");
  EXPECT_EQ(ReadFile(root_ / "pSD" / "pSD1.dat"), "short");
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::string>>{{"pSD/pSD1.dat", "pSD1.dat.damaged-20261215-203318"}}));
  EXPECT_FALSE(files.Held("pSD\\pSD1.dat"));
  files.WriteAll("pSD\\pSD1.dat", "again");
  EXPECT_EQ(kept.size(), 1u) << "one copy";

  // Held, then replaced by another program (or mended, or removed): there
  // is nothing left to keep, and no copy is made.
  for (const bool removed : {false, true}) {
    WriteFile(root_ / "ring.dat", "cut");
    files.Hold("ring.dat", "damaged-x");
    if (removed) {
      fs::remove(root_ / "ring.dat");
    } else {
      WriteFile(root_ / "ring.dat", "mended by hand");
    }
    files.WriteAll("ring.dat", "ours");
    EXPECT_EQ(ReadFile(root_ / "ring.dat"), "ours");
    EXPECT_FALSE(fs::exists(root_ / "ring.dat.damaged-x"));
  }
  // Released when it read whole.
  files.Hold("ring.dat", "damaged-y");
  files.Release(".\\RING.dat");
  files.SetWriteFault([](WriteStep step) { return step == WriteStep::kWrite ? ENOSPC : 0; });
  EXPECT_EQ(ErrorOf([&] { files.WriteAll("ring.dat", "x"); }), 75) << "an ordinary failure";
  EXPECT_EQ(kept.size(), 1u);
}

// Only the durable writer's own temporaries: hidden, ".<name>.tmp-" and six
// letters or digits, plain files. A link with such a name is not followed,
// a folder is not entered.
TEST_F(FilesTest, RemovesOnlyTheWritersOwnLeftoverTemporaries) {
  Files files(root_);
  WriteFile(root_ / "target.txt", "the link's target");
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".pMA.dat.tmp-AbC123", true},
      {".picture5.bmp.tmp-zzzzzz", true},
      {"..archive-flags.tmp-000000", true},
      {".x.tmp-Q1w2E3", true},
      {".pMA.dat.tmp-AbC12", false},     // five
      {".pMA.dat.tmp-AbC1234", false},   // seven
      {".pMA.dat.tmp-AbC_23", false},    // not a letter or digit
      {"pMA.dat.tmp-AbC123", false},     // not hidden
      {"..tmp-AbC123", false},           // no name before it
      {".pMA.dat.tmp-", false},
      {".pMA.dat", false},
      {".pMA.dat.damaged-20261215-203318", false},
  };
  for (const Case& c : cases) WriteFile(root_ / c.name, "x");
  fs::create_symlink(root_ / "target.txt", root_ / ".link.dat.tmp-LINK01");
  fs::create_directory(root_ / ".folder.dat.tmp-DIR001");
  WriteFile(root_ / ".folder.dat.tmp-DIR001" / ".in.dat.tmp-INSIDE", "x");

  EXPECT_EQ(files.RemoveLeftoverTemporaries("."), 4);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(root_ / ".link.dat.tmp-LINK01"));
  EXPECT_EQ(ReadFile(root_ / "target.txt"), "the link's target");
  EXPECT_TRUE(fs::exists(root_ / ".folder.dat.tmp-DIR001" / ".in.dat.tmp-INSIDE"));
  EXPECT_EQ(files.RemoveLeftoverTemporaries("missing"), 0);
}

TEST_F(FilesTest, FailuresRaiseTheOldFileErrors) {
  fs::create_directories(root_ / "folder");
  WriteFile(root_ / "present.txt", "x");
  Files files(root_);
  struct Case {
    const char* what;
    std::function<void()> op;
    int expected;
  };
  const std::vector<Case> cases = {
      {"read missing file", [&] { files.ReadAll("missing.txt"); }, kErrFileNotFound},
      {"read in missing folder", [&] { files.ReadAll("nofolder\\x.txt"); }, kErrPathNotFound},
      {"read a folder", [&] { files.ReadAll("folder"); }, kErrFileNotFound},
      {"kill missing file", [&] { files.Kill("missing.txt"); }, kErrFileNotFound},
      {"kill in missing folder", [&] { files.Kill("nofolder\\x.txt"); }, kErrPathNotFound},
      {"write in missing folder", [&] { files.WriteAll("nofolder\\x.txt", "x"); },
       kErrPathNotFound},
      {"append in missing folder", [&] { files.Append("nofolder\\x.txt", "x"); }, kErrPathNotFound},
      {"write onto a folder", [&] { files.WriteAll("folder", "x"); }, kErrPathFileAccess},
      {"mkdir existing", [&] { files.MkDir("FOLDER"); }, kErrPathFileAccess},
      {"mkdir below missing", [&] { files.MkDir("a\\b"); }, kErrPathNotFound},
      {"copy missing", [&] { files.CopyFile("missing.txt", "x.txt"); }, kErrFileNotFound},
      {"copy into missing folder", [&] { files.CopyFile("present.txt", "nofolder\\x"); },
       kErrPathNotFound},
      {"copy onto itself", [&] { files.CopyFile("present.txt", "PRESENT.txt"); },
       kErrPathFileAccess},
      {"date of missing", [&] { files.ModifiedDate("missing.txt"); }, kErrFileNotFound},
      {"date in missing folder", [&] { files.ModifiedDate("nofolder\\x"); }, kErrPathNotFound},
      {"flag of missing", [&] { files.ArchiveFlag("missing.txt"); }, kErrFileNotFound},
      {"clear missing", [&] { files.ClearArchive("missing.txt"); }, kErrFileNotFound},
      {"clear in missing folder", [&] { files.ClearArchive("no\\x"); }, kErrPathNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.op), c.expected) << c.what;
  }
  EXPECT_EQ(ReadFile(root_ / "present.txt"), "x") << "a failed copy onto itself keeps the file";
}

TEST_F(FilesTest, ListsFilesByPatternsWithoutRegardToCase) {
  for (const char* name : {"StationList.dat", "map_europe.DAT", "MAP_Europe.bmp", "MAP.png",
                           "mapper.txt", "Map2.bmp.bak", "IgnoreList.txt"}) {
    WriteFile(root_ / name, "x");
  }
  fs::create_directories(root_ / "MAPS.bmp");  // folders are not listed
  Files files(root_);
  EXPECT_EQ(files.ListFiles(".", "StationList.dat;MAP*.dat;MAP*.bmp"),
            (std::vector<std::string>{"MAP_Europe.bmp", "StationList.dat", "map_europe.DAT"}));
  EXPECT_EQ(files.ListFiles(".\\", "?gnore*"), (std::vector<std::string>{"IgnoreList.txt"}));
  EXPECT_EQ(files.ListFiles("", "*.none"), (std::vector<std::string>{}));
  EXPECT_EQ(ErrorOf([&] { files.ListFiles("missing", "*"); }), kErrPathNotFound);
}

TEST_F(FilesTest, ModifiedDateIsTheLocalTimeOfTheLastChange) {
  WriteFile(root_ / "f.txt", "x");
  SetMtime(root_ / "f.txt", 2024, 3, 5, 14, 15, 16, 250000000);
  Files files(root_);
  EXPECT_NEAR(files.ModifiedDate("F.TXT"), MakeDate(2024, 3, 5, 14, 15, 16, 250), 1e-9);
  // A folder has a modification date too.
  fs::create_directories(root_ / "log");
  SetMtime(root_ / "log", 2020, 1, 2, 0, 0, 0);
  EXPECT_NEAR(files.ModifiedDate(".\\Log"), MakeDate(2020, 1, 2), 1e-9);
}

class ArchiveFlagTest : public FilesTest {
 protected:
  fs::path File() const { return root_ / "StationList.dat"; }
};

TEST_F(ArchiveFlagTest, SetUntilClearedAndSetAgainByAnOutsideWrite) {
  WriteFile(File(), "one");
  Files files(root_);
  EXPECT_TRUE(files.ArchiveFlag("StationList.dat")) << "a file never cleared reads as changed";
  files.ClearArchive(".\\StationList.dat");
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));
  EXPECT_FALSE(files.ArchiveFlag(".\\STATIONLIST.DAT")) << "one record whatever the spelling";
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat")) << "reading the flag does not change it";

  // An outside write of another size.
  WriteFile(File(), "three");
  EXPECT_TRUE(files.ArchiveFlag("StationList.dat"));
  files.ClearArchive("StationList.dat");
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));

  // The record outlives the object: a new one reads the same table.
  Files again(root_);
  EXPECT_FALSE(again.ArchiveFlag("stationlist.dat"));
  EXPECT_FALSE(fs::exists(root_ / ".archive-flags.tmp"));
}

TEST_F(ArchiveFlagTest, SameSizeRewritesAreSeen) {
  WriteFile(File(), "aaaa");
  SetMtime(File(), 2025, 6, 1, 10, 0, 0, 100);
  Files files(root_);
  files.ClearArchive("StationList.dat");
  ASSERT_FALSE(files.ArchiveFlag("StationList.dat"));

  // Same size, in place, a later modification time (only nanoseconds later).
  WriteFile(File(), "bbbb");
  SetMtime(File(), 2025, 6, 1, 10, 0, 0, 200);
  EXPECT_TRUE(files.ArchiveFlag("StationList.dat"));
  files.ClearArchive("StationList.dat");
  ASSERT_FALSE(files.ArchiveFlag("StationList.dat"));

  // An editor that saves by rename: same size and the very same time, but a
  // new file (inode) in place of the old one.
  const struct timespec before = MtimeOf(File());
  WriteFile(root_ / "edit.tmp", "cccc");
  fs::rename(root_ / "edit.tmp", File());
  struct timespec times[2] = {before, before};
  ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), times, 0), 0);
  EXPECT_TRUE(files.ArchiveFlag("StationList.dat"));
}

TEST_F(ArchiveFlagTest, RecordsAreKeptPerFile) {
  WriteFile(File(), "x");
  fs::create_directories(root_ / "maps");
  WriteFile(root_ / "maps" / "MAP_Europe.bmp", "y");
  Files files(root_);
  files.ClearArchive("StationList.dat");
  files.ClearArchive("Maps\\map_europe.BMP");
  WriteFile(root_ / "maps" / "MAP_Europe.bmp", "changed");
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));
  EXPECT_TRUE(files.ArchiveFlag("maps\\MAP_Europe.bmp"));
  // Clearing one record rewrites the table without losing the others.
  files.ClearArchive("maps\\MAP_Europe.bmp");
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));
  EXPECT_FALSE(files.ArchiveFlag("maps\\MAP_Europe.bmp"));
}

TEST_F(ArchiveFlagTest, DamagedTableLinesAreIgnored) {
  WriteFile(File(), "x");
  Files files(root_);
  files.ClearArchive("StationList.dat");
  // Garbage before and after the good record.
  const std::string good = ReadFile(root_ / ".archive-flags");
  WriteFile(root_ / ".archive-flags", "junk\n1 2\n-x 1 2 3 name\n" + good + "9 9 9 9\n");
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));
}

TEST_F(ArchiveFlagTest, NamesWithOddCharactersRoundTrip) {
  const std::string name = "100% new\nlist.dat";
  WriteFile(root_ / name, "x");
  WriteFile(File(), "y");
  Files files(root_);
  files.ClearArchive(name);
  files.ClearArchive("StationList.dat");
  EXPECT_FALSE(files.ArchiveFlag(name));
  EXPECT_FALSE(files.ArchiveFlag("StationList.dat"));
}

}  // namespace
}  // namespace pv

namespace pv {
namespace {

// WriteProblem as an ordinary user sees it, in a child process: root
// writes anywhere, so a root test drops to the unprivileged user first.
std::string WriteProblemAsUser(const std::filesystem::path& folder) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const std::string problem = WriteProblem(folder);
    if (::write(pipeFd[1], problem.data(), problem.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

TEST_F(FilesTest, WriteProblemSaysWhyNothingCanBeWrittenInAFolder) {
  const fs::path open = root_ / "open";
  const fs::path closed = root_ / "closed";
  fs::create_directories(open);
  fs::create_directories(closed);
  WriteFile(root_ / "plain", "x");
  // Every user may enter both; only the first may be written by anyone.
  fs::permissions(root_, fs::perms::all, fs::perm_options::add);
  fs::permissions(open, fs::perms::all, fs::perm_options::add);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  struct Case {
    fs::path folder;
    std::string problem;
  };
  for (const Case& c : {Case{open, ""}, Case{closed, "Permission denied"},
                        Case{root_ / "missing", "No such file or directory"},
                        Case{root_ / "plain", "Not a directory"}}) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(WriteProblemAsUser(c.folder), c.problem);
  }
  EXPECT_TRUE(fs::is_empty(open)) << "the probe leaves nothing behind";
  EXPECT_EQ(WriteProblem(open), "");
}

}  // namespace
}  // namespace pv
