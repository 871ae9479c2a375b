// The station program running with the real recorder stand-in, started
// headless in a folder and a home of its own and stopped with SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "detection/samplefile.h"
#include "detection/tick.h"
#include "platform/settings.h"
#include "support/filebytes.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/stationsetup.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

using testing::kStormConf;

using testing::EnvironmentWith;
using testing::ProcessesIn;
using testing::Spawn;
using testing::StatusFrames;
using testing::WaitExit;

void StopAll(const std::vector<pid_t>& pids) {
  testing::StopProcesses(pids, std::chrono::seconds(10));
}

TEST(SpawnedProgram, DiesWithTheTestThatStartedIt) {
  // A stand-in for a test process that starts a program and then dies (a
  // crash, a ctest timeout) without stopping it.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    ::close(pipeFds[0]);
    const pid_t child = Spawn({"/bin/sleep", "60"}, fs::temp_directory_path(), EnvironmentWith({}), "/dev/null");
    (void)!::write(pipeFds[1], &child, sizeof child);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  pid_t child = -1;
  const bool got = ::read(pipeFds[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
  ::close(pipeFds[0]);
  ::waitpid(test, nullptr, 0);
  ASSERT_TRUE(got && child > 0);
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  while (testing::Running(child) && Steady::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  const bool left = testing::Running(child);
  if (left) ::kill(child, SIGKILL);
  EXPECT_FALSE(left) << "the program outlived its test";
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_ / "station";
    home_ = dir_ / "home";
    runtime_ = dir_ / "runtime";
    for (const fs::path& p : {work_, home_, runtime_}) fs::create_directories(p);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(RECORDER_BIN, work_ / "Sonvelt");
    testing::WriteFile(work_ / "sonvelt.conf", kStormConf);
    // The station's sockets stay on a loopback address no other test binds.
    SettingsStore(home_ / ".config" / kAppName / (std::string(kAppName) + ".ini"))
        .SaveSetting(kAppName, "Network", "BindAddress", "127.0.13.1");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    StopAll(ProcessesIn(work_, RECORDER_BIN));
  }

  testing::TempDir dir_;
  fs::path work_, home_, runtime_;
  pid_t pid_ = -1;
};

TEST_F(ProgramRunTest, TheStationKeepsConsumingTheRecordersSamplesAndStopsOnSigterm) {
  pid_ = Spawn({PELTROVAN_BIN}, work_,
               EnvironmentWith({{"HOME", home_.string()},
                                {"XDG_CONFIG_HOME", std::nullopt},
                                {"QT_QPA_PLATFORM", "offscreen"},
                                {"XDG_RUNTIME_DIR", runtime_.string()}}),
               dir_ / "output.txt");
  ASSERT_GT(pid_, 0);

  // About a second after start-up the station starts its recorder.
  const auto deadline = Steady::now() + std::chrono::seconds(30);
  while (StatusFrames(work_).value_or(0) == 0 && Steady::now() < deadline) {
    if (WaitExit(pid_, milliseconds(20)).has_value()) {
      pid_ = -1;
      FAIL() << "the station ended: " << testing::ReadFile(dir_ / "output.txt");
    }
  }
  ASSERT_GT(StatusFrames(work_).value_or(0), 0u) << testing::ReadFile(dir_ / "output.txt");

  // The recorder start holds the station for a second and then throws away
  // what piled up meanwhile (the file shrinks or vanishes); from then on
  // every tick takes the file whole.
  {
    std::uintmax_t seen = 0;
    bool thrownAway = false;
    const auto start = Steady::now() + std::chrono::seconds(30);
    while (!thrownAway && Steady::now() < start) {
      std::error_code ec;
      std::uintmax_t size = fs::file_size(work_ / "audio.dat", ec);
      if (ec) size = 0;
      thrownAway = size < seen;
      seen = std::max(seen, size);
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(thrownAway) << "the station never took the sample file";
  }
  const uint64_t framesBefore = StatusFrames(work_).value_or(0);
  std::uintmax_t largest = 0;
  std::uintmax_t previous = 0;
  int taken = 0;  // times the file was seen to shrink or vanish
  const auto watchEnd = Steady::now() + std::chrono::seconds(3);
  while (Steady::now() < watchEnd) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(work_ / "audio.dat", ec);
    if (ec) size = 0;
    if (size < previous) ++taken;
    previous = size;
    largest = std::max(largest, size);
    std::this_thread::sleep_for(milliseconds(5));
  }
  const uint64_t framesAfter = StatusFrames(work_).value_or(0);
  EXPECT_GT(framesAfter, framesBefore + kSampleRate);  // the recorder keeps writing
  EXPECT_GE(taken, 10);                                // and the station keeps taking
  // Never much more than half a second of samples waiting.
  EXPECT_LE(largest, static_cast<std::uintmax_t>(kSampleRate / 2 + 2205) * kFrameBytes);

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto code = WaitExit(pid_, std::chrono::seconds(20));
  pid_ = -1;
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << testing::ReadFile(dir_ / "output.txt");
  EXPECT_TRUE(fs::exists(work_ / "PicSync.bmp"));
  EXPECT_TRUE(fs::exists(work_ / "picture5.bmp"));
  // Its settings went to its own home.
  EXPECT_TRUE(fs::exists(home_ / ".config" / "Peltrovan" / "Peltrovan.ini"));
  // The recorder outlives the station.
  EXPECT_FALSE(ProcessesIn(work_, RECORDER_BIN).empty());
}

}  // namespace
}  // namespace pv
