// The one writer of every file the station replaces: a failure at any of its
// steps leaves the old file whole and no temporary file behind.
#include "platform/durablefile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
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

// The writer's system calls, run by the system and written down by what
// they act on ("open temp", "write temp", "fsync temp", "close temp",
// "rename temp", "open folder", "fsync folder", "close folder"; writes that
// follow each other as one). One of them may fail instead of running, and
// the temporaries' random parts may be given.
class WatchedCalls {
 public:
  explicit WatchedCalls(fs::path folder) : folder_(std::move(folder)) {
    calls.open = [this](const char* path, int flags, mode_t mode) {
      const std::string what = Role(path);
      if (Fails("open " + what)) return -1;
      const int fd = SystemWriteCalls().open(path, flags, mode);
      if (fd >= 0) roles_[fd] = what;
      return fd;
    };
    calls.write = [this](int fd, const void* data, std::size_t size) -> ssize_t {
      if (Fails("write " + roles_[fd])) return -1;
      if (interruptWrite) {
        interruptWrite = false;
        errno = EINTR;
        return -1;
      }
      return SystemWriteCalls().write(fd, data, std::min(size, writeAtMost));
    };
    calls.fsync = [this](int fd) { return Fails("fsync " + roles_[fd]) ? -1 : SystemWriteCalls().fsync(fd); };
    calls.close = [this](int fd) {
      const bool fails = Fails("close " + roles_[fd]);
      roles_.erase(fd);
      const int r = SystemWriteCalls().close(fd);
      return fails ? -1 : r;
    };
    calls.rename = [this](const char* from, const char* to, unsigned flags) {
      if (Fails("rename " + Role(from))) return -1;
      return SystemWriteCalls().rename(from, to, flags);
    };
    calls.randomPart = [this] {
      if (names.empty()) return SystemWriteCalls().randomPart();
      std::string next = names.front();
      names.pop_front();
      return next;
    };
  }
  WatchedCalls(const WatchedCalls&) = delete;
  WatchedCalls& operator=(const WatchedCalls&) = delete;

  WriteCalls calls;
  std::vector<std::string> log;
  // The call that fails, as the log names it, and its errno.
  std::string failing;
  int error = 0;
  std::size_t writeAtMost = SIZE_MAX;
  bool interruptWrite = false;
  std::deque<std::string> names;

 private:
  std::string Role(const fs::path& path) const {
    if (path == folder_) return "folder";
    const std::string name = path.filename().string();
    return IsDurableTemporary(name) ? "temp" : "other";
  }
  // Writes the call down; true (errno set) when it is the one to fail.
  bool Fails(const std::string& call) {
    if (log.empty() || log.back() != call || !call.starts_with("write")) log.push_back(call);
    if (call != failing) return false;
    errno = error;
    return true;
  }

  fs::path folder_;
  std::map<int, std::string> roles_;
};

const std::vector<std::string> kDurableCalls = {"open temp",   "write temp",  "fsync temp",   "close temp",
                                                "rename temp", "open folder", "fsync folder", "close folder"};

TEST(DurableWrite, FlushesTheTemporaryBeforeItsRenameAndTheFolderAfterIt) {
  struct Case {
    const char* name;
    bool replace;
    bool oldFile;
    std::string bytes;
    std::size_t writeAtMost = SIZE_MAX;
    bool interruptWrite = false;
  };
  const std::string picture(200000, 'x');
  const std::vector<Case> cases = {
      {"over an old file", true, true, "the new list\r\n"},
      {"a new file", true, false, "the new list\r\n"},
      {"a kept copy, which replaces nothing", false, false, "damaged\r\n"},
      {"written in short pieces and interrupted once", true, true, picture, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path file = dir / "StationList.dat";
    if (c.oldFile) WriteFile(file, "the old list\r\n");
    WatchedCalls watched(dir.path());
    watched.writeAtMost = c.writeAtMost;
    watched.interruptWrite = c.interruptWrite;
    const WriteResult r = WriteFileDurably(file, c.bytes, {.replace = c.replace, .calls = &watched.calls});
    ASSERT_TRUE(r.ok()) << r.Text();
    EXPECT_EQ(ReadFile(file), c.bytes);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"StationList.dat"});
    // The temporary's content is on the disk before its name replaces the
    // old file, and the folder, which holds the new name, after it.
    EXPECT_EQ(watched.log, kDurableCalls);
  }
}

TEST(DurableWrite, AFailingSystemCallFailsItsStepAndLeavesTheOldFileWhole) {
  struct Case {
    const char* failing;
    int error;
    WriteStep step;
    // What the writer asked of the system, the failing call included.
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"open temp", ENOSPC, WriteStep::kCreate, {"open temp"}},
      {"write temp", ENOSPC, WriteStep::kWrite, {"open temp", "write temp", "close temp"}},
      {"fsync temp", EIO, WriteStep::kSyncFile, {"open temp", "write temp", "fsync temp", "close temp"}},
      {"close temp", EIO, WriteStep::kSyncFile, {"open temp", "write temp", "fsync temp", "close temp"}},
      {"rename temp",
       EACCES,
       WriteStep::kRename,
       {"open temp", "write temp", "fsync temp", "close temp", "rename temp"}},
      {"open folder",
       EACCES,
       WriteStep::kSyncFolder,
       {"open temp", "write temp", "fsync temp", "close temp", "rename temp", "open folder"}},
      {"fsync folder", EIO, WriteStep::kSyncFolder, kDurableCalls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    testing::TempDir dir;
    const fs::path file = dir / "pMA.dat";
    WriteFile(file, "old");
    WatchedCalls watched(dir.path());
    watched.failing = c.failing;
    watched.error = c.error;
    const WriteResult r = WriteFileDurably(file, "new", {.calls = &watched.calls});
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(watched.log, c.calls);
    EXPECT_EQ(ReadFile(file), c.step == WriteStep::kSyncFolder ? "new" : "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"pMA.dat"});
  }
  // A file system that keeps no folder to flush loses nothing by it.
  testing::TempDir dir;
  WatchedCalls watched(dir.path());
  watched.failing = "fsync folder";
  watched.error = EINVAL;
  EXPECT_TRUE(WriteFileDurably(dir / "pMA.dat", "new", {.calls = &watched.calls}).ok());
}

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
  const std::string leftOver = ".picture5.bmp.tmp-AAAAAA";
  WriteFile(dir / leftOver, "half");
  // Two writers of one file, the second starting while the first holds its
  // temporary, and each first drawing a name that is taken: the first the
  // one left over, the second the first's.
  WatchedCalls firstCalls(dir.path()), secondCalls(dir.path());
  firstCalls.names = {"AAAAAA", "BBBBBB"};
  secondCalls.names = {"BBBBBB", "CCCCCC"};
  std::vector<std::string> whileFirst, whileSecond;
  const WriteFault second = [&](WriteStep s) {
    if (s == WriteStep::kRename) whileSecond = Names(dir.path());
    return 0;
  };
  const WriteFault first = [&](WriteStep s) {
    if (s == WriteStep::kRename && whileFirst.empty()) {
      whileFirst = Names(dir.path());
      EXPECT_TRUE(WriteFileDurably(file, "second", {.fault = &second, .calls = &secondCalls.calls}).ok());
    }
    return 0;
  };
  ASSERT_TRUE(WriteFileDurably(file, "first", {.fault = &first, .calls = &firstCalls.calls}).ok());
  EXPECT_EQ(whileFirst, (std::vector<std::string>{leftOver, ".picture5.bmp.tmp-BBBBBB"}));
  EXPECT_EQ(whileSecond,
            (std::vector<std::string>{leftOver, ".picture5.bmp.tmp-BBBBBB", ".picture5.bmp.tmp-CCCCCC"}));
  EXPECT_EQ(ReadFile(file), "first") << "the last rename wins, whole";
  EXPECT_EQ(ReadFile(dir / leftOver), "half") << "a taken name is never written";
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{leftOver, "picture5.bmp"}));
  Files files(dir.path());
  EXPECT_TRUE(files.ListFiles(".", "*.bmp;MAP*.dat;*.dat").size() == 1) << "a temporary lists as no data";

  // When every name drawn is taken, the write fails and touches nothing.
  WatchedCalls unlucky(dir.path());
  unlucky.names.assign(1000, "AAAAAA");
  const WriteResult r = WriteFileDurably(file, "third", {.calls = &unlucky.calls});
  EXPECT_EQ(r.error, EEXIST);
  EXPECT_EQ(r.step, WriteStep::kCreate);
  EXPECT_EQ(ReadFile(file), "first");
  EXPECT_EQ(ReadFile(dir / leftOver), "half");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{leftOver, "picture5.bmp"}));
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
