#include "platform/filelock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

// The lock as another process sees it: 0 taken, 1 held, 2 failed.
int TryInChild(const fs::path& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FileLock lock;
    const LockResult r = lock.TryLock(file);
    ::_exit(r == LockResult::kTaken ? 0 : r == LockResult::kHeld ? 1 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLock, OneHolderAtATimeAcrossProcessesAndFreedWithTheHolder) {
  testing::TempDir dir;
  const fs::path file = dir.path() / ".lock";
  EXPECT_EQ(TryInChild(file), 0) << "nobody holds it";
  {
    FileLock lock;
    ASSERT_EQ(lock.TryLock(file), LockResult::kTaken);
    EXPECT_TRUE(lock.Held());
    EXPECT_EQ(TryInChild(file), 1);
    FileLock second;  // another open in the same process is another holder
    EXPECT_EQ(second.TryLock(file), LockResult::kHeld);
    EXPECT_FALSE(second.Held());
  }
  EXPECT_EQ(TryInChild(file), 0) << "released with the object";
}

TEST(FileLock, TheFileKeepsItsContentAndTheLockIsNotInherited) {
  testing::TempDir dir;
  const fs::path file = dir.path() / ".lock";
  std::ofstream(file) << "keep";
  FileLock lock;
  ASSERT_EQ(lock.TryLock(file), LockResult::kTaken);
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");

  // A program the holder starts does not hold the lock once its holder is gone.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Once it runs the other program its copy of the descriptor is closed.
  lock.Unlock();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int seen = TryInChild(file);
  while (seen != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = TryInChild(file);
  }
  EXPECT_EQ(seen, 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(FileLock, AFolderThatDoesNotExistFails) {
  testing::TempDir dir;
  FileLock lock;
  EXPECT_EQ(lock.TryLock(dir.path() / "missing" / ".lock"), LockResult::kFailed);
  EXPECT_EQ(lock.LastErrno(), ENOENT);
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace pv
