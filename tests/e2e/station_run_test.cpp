// The station running with the real recorder stand-in: first the program
// itself, started headless in a folder and a home of its own and stopped
// with SIGTERM; then a station in this process on a real event loop, whose
// frame count must equal what the recorder says it wrote.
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

#include "app/startup.h"
#include "app/station.h"
#include "core/settingskeys.h"
#include "detection/samplefile.h"
#include "detection/tick.h"
#include "platform/settings.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::QtAppEnvironment);

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A storm with a fixed seed, a few strikes a second.
constexpr const char* kStormConf =
    "source = storm\n"
    "rate = 3\n"
    "noise = 20\n"
    "seed = 20240601\n";

using testing::EnvironmentWith;
using testing::ProcessesIn;
using testing::Spawn;
using testing::StatusFrames;
using testing::WaitExit;

void StopAll(const std::vector<pid_t>& pids) {
  testing::StopProcesses(pids, std::chrono::seconds(10));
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
    // The station's sockets stay on the loopback.
    SettingsStore(home_ / ".config" / kAppName / (std::string(kAppName) + ".ini"))
        .SaveSetting(kAppName, "Network", "BindAddress", "127.0.0.1");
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
  // what piled up meanwhile; from then on every tick takes the file whole.
  std::this_thread::sleep_for(milliseconds(1500));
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

// A station in this process on the real event loop with the real Timer1,
// and the recorder writing into a folder of its own (with a blank in its
// name) until it is stopped.
TEST(StationRunTest, SampleClockCountsExactlyTheFramesTheRecorderWrote) {
  testing::TempDir dir;
  const fs::path work = dir / "station";
  const fs::path rec = dir / "ram drive";
  fs::create_directories(work);
  fs::create_directories(rec);
  testing::WriteFile(rec / "sonvelt.conf", kStormConf);
  SettingsStore store(dir / "Peltrovan.ini");
  store.SaveSetting(kAppName, "RAMDrive", "Path", rec.string() + "/");
  store.SaveSetting(kAppName, "Network", "BindAddress", "127.0.0.1");

  SystemClock clock;
  ScriptedErrorBox box;
  RecordingTerminator terminator;
  RecordingLauncher launcher;  // the recorder is started below, by hand
  Files files(work);
  Station station(StationServices{.clock = clock,
                                  .box = box,
                                  .terminator = terminator,
                                  .launcher = launcher,
                                  .store = store,
                                  .files = files,
                                  .sleep = [](int) {}});
  LifeCycle life(station);
  life.Form_Initialize();
  ASSERT_EQ(station.detection.AudioFile, rec.string() + "/audio.dat");
  ASSERT_TRUE(station.detection.Timer1.Enabled());

  std::vector<std::string> args = RecorderArguments(rec.string() + "/");
  args[0] = RECORDER_BIN;
  const pid_t recorder = Spawn(args, rec, EnvironmentWith({}), dir / "recorder.txt");
  ASSERT_GT(recorder, 0);

  testing::WaitUntil([] { return false; }, 2000);
  EXPECT_GT(station.detection.tick.SampleClock, 0);

  ASSERT_EQ(::kill(recorder, SIGTERM), 0);
  const auto code = WaitExit(recorder, std::chrono::seconds(10));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << testing::ReadFile(dir / "recorder.txt");
  const auto written = StatusFrames(rec);
  ASSERT_TRUE(written.has_value());
  ASSERT_GT(*written, static_cast<uint64_t>(kSampleRate));

  // The ticks take what is left.
  EXPECT_TRUE(testing::WaitUntil([&] { return !fs::exists(rec / "audio.dat"); }, 5000));
  testing::WaitUntil([] { return false; }, 300);
  EXPECT_EQ(static_cast<uint64_t>(station.detection.tick.SampleClock), *written);
  EXPECT_EQ(station.detection.tick.reader.TotalDroppedBytes(), 0u);
  EXPECT_TRUE(box.shown.empty());
  // The recorder start ran and asked for the recorder with that folder.
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].argv.back(), "/of=" + rec.string() + "/audio.dat");
}

}  // namespace
}  // namespace pv
