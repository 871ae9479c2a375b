// The one writer of every file the station replaces: a failure at any of its
// steps leaves the old file whole and no temporary file behind.
#include "platform/durablefile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/vberror.h"
#include "support/errors.h"
#include "support/filebytes.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A fault that fails one step with one error and counts the steps it saw.
struct OneFault {
  WriteStep step;
  int error;
  std::vector<WriteStep> seen = {};
  WriteFault Fn() {
    return [this](WriteStep s) {
      seen.push_back(s);
      return s == step ? error : 0;
    };
  }
};

TEST(DurableWrite, ReplacesTheFileWholeThroughAHiddenNameAndKeepsItsPermissions) {
  testing::TempDir dir;
  const fs::path file = dir / "pMA.dat";
  WriteFile(file, "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
  OneFault none{WriteStep::kCreate, 0};
  const WriteFault fault = none.Fn();
  const WriteResult r = WriteFileDurably(file, "new content", {.fault = &fault});
  ASSERT_TRUE(r.ok()) << r.Text();
  EXPECT_EQ(ReadFile(file), "new content");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"pMA.dat"});
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(none.seen, (std::vector<WriteStep>{WriteStep::kCreate, WriteStep::kWrite, WriteStep::kSyncFile,
                                               WriteStep::kSyncFile, WriteStep::kRename,
                                               WriteStep::kSyncFolder}))
      << "create, write, fsync and close, rename, folder fsync";

  // A new file, and a given mode (the settings file's).
  ASSERT_TRUE(WriteFileDurably(dir / "new.ini", "x", {.mode = 0600}).ok());
  EXPECT_EQ(fs::status(dir / "new.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DurableWrite, AFailedStepLeavesTheOldFileWholeAndNoTemporary) {
  struct Case {
    WriteStep step;
    int error;
  };
  std::vector<Case> cases;
  for (WriteStep step : {WriteStep::kCreate, WriteStep::kWrite, WriteStep::kSyncFile, WriteStep::kRename,
                         WriteStep::kSyncFolder})
    for (int error : {ENOSPC, EACCES, EIO}) cases.push_back({step, error});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(WriteStepName(c.step)) + " " + std::to_string(c.error));
    testing::TempDir dir;
    const fs::path file = dir / "StationList.dat";
    WriteFile(file, "the old list\r\n");
    OneFault fault{c.step, c.error};
    const WriteFault fn = fault.Fn();
    const WriteResult r = WriteFileDurably(file, "the new list\r\n", {.fault = &fn});
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(fault.seen.back(), c.step) << "no step runs after the one that failed";
    // Up to the rename the old file stays; once renamed the new one is in
    // place, whole, and only its durability is in doubt.
    EXPECT_EQ(ReadFile(file), c.step == WriteStep::kSyncFolder ? "the new list\r\n" : "the old list\r\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"StationList.dat"});

    // Through the station's files: the old error number, and a text that
    // says which file, why and where.
    Files files(dir.path());
    files.SetWriteFault(fault.Fn());
    try {
      files.WriteAll("StationList.dat", "a third list\r\n");
      ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
      EXPECT_EQ(e.number, kErrPathFileAccess);
      EXPECT_NE(e.description.find("StationList.dat"), std::string::npos) << e.description;
      EXPECT_NE(e.description.find(WriteStepName(c.step)), std::string::npos) << e.description;
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"StationList.dat"});
  }
}

TEST(DurableWrite, TemporariesNeverCollideAndALeftOverOneIsNoObstacle) {
  testing::TempDir dir;
  const fs::path file = dir / "picture5.bmp";
  // What a kill between create and rename leaves: hidden, and not a picture
  // by its name.
  WriteFile(dir / ".picture5.bmp.tmp-AAAAAA", "half");
  // Two writers of one file, the second starting while the first holds its
  // temporary: each has its own.
  std::string firstTemp, secondTemp;
  const WriteFault second = [&](WriteStep s) {
    if (s == WriteStep::kRename && secondTemp.empty()) {
      for (const std::string& n : Names(dir.path()))
        if (n != ".picture5.bmp.tmp-AAAAAA" && n.starts_with(".picture5.bmp.tmp-") && n != firstTemp)
          secondTemp = n;
    }
    return 0;
  };
  const WriteFault first = [&](WriteStep s) {
    if (s == WriteStep::kRename && firstTemp.empty()) {
      for (const std::string& n : Names(dir.path()))
        if (n != ".picture5.bmp.tmp-AAAAAA" && n.starts_with(".picture5.bmp.tmp-")) firstTemp = n;
      EXPECT_TRUE(WriteFileDurably(file, "second", {.fault = &second}).ok());
    }
    return 0;
  };
  ASSERT_TRUE(WriteFileDurably(file, "first", {.fault = &first}).ok());
  EXPECT_FALSE(firstTemp.empty());
  EXPECT_FALSE(secondTemp.empty());
  EXPECT_NE(firstTemp, secondTemp);
  EXPECT_EQ(ReadFile(file), "first") << "the last rename wins, whole";
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".picture5.bmp.tmp-AAAAAA", "picture5.bmp"}));
  Files files(dir.path());
  EXPECT_TRUE(files.ListFiles(".", "*.bmp;MAP*.dat;*.dat").size() == 1) << "a temporary lists as no data";
}

TEST(DurableWrite, AKeptCopyNeverReplacesAnEarlierOne) {
  testing::TempDir dir;
  WriteFile(dir / "pXY.dat", "first damage");
  Files files(dir.path());
  EXPECT_EQ(files.KeepCopy("pXY.dat", "damaged-20261215-203318"), "pXY.dat.damaged-20261215-203318");
  WriteFile(dir / "pXY.dat", "second damage");
  EXPECT_EQ(files.KeepCopy("PXY.DAT", "damaged-20261215-203318"), "pXY.dat.damaged-20261215-203318-2");
  EXPECT_EQ(ReadFile(dir / "pXY.dat.damaged-20261215-203318"), "first damage");
  EXPECT_EQ(ReadFile(dir / "pXY.dat.damaged-20261215-203318-2"), "second damage");
  EXPECT_EQ(ReadFile(dir / "pXY.dat"), "second damage") << "the original stays as it was";
  EXPECT_EQ(testing::ErrorOf([&] { files.KeepCopy("missing.dat", "damaged-x"); }), kErrFileNotFound);
  // Refusing to replace is the writer's own.
  const WriteResult r = WriteFileDurably(dir / "pXY.dat", "x", {.replace = false});
  EXPECT_EQ(r.error, EEXIST);
  EXPECT_EQ(ReadFile(dir / "pXY.dat"), "second damage");
}

}  // namespace
}  // namespace pv
