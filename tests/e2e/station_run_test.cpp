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
#include "support/qtenv.h"
#include "support/tempdir.h"

extern char** environ;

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

std::optional<uint64_t> StatusFrames(const fs::path& folder) {
  const std::string s = testing::ReadFile(folder / "sonvelt.status");
  constexpr std::string_view kHead = "frames ";
  if (s.rfind(kHead, 0) != 0) return std::nullopt;
  uint64_t n = 0;
  const char* first = s.data() + kHead.size();
  const auto r = std::from_chars(first, s.data() + s.size(), n);
  if (r.ec != std::errc() || r.ptr == first) return std::nullopt;
  return n;
}

// A child process: argv, working folder, environment (nullopt: ours), and
// its stdout and stderr in one file.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env, const fs::path& output) {
  std::vector<std::string> argStore = args;
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = env;
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = output.string();
  const std::string dir = cwd.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Our environment with some variables replaced or removed (value nullopt).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& c : changes) changed = changed || c.first == name;
    if (!changed) out.push_back(entry);
  }
  for (const auto& c : changes) {
    if (c.second) out.push_back(c.first + "=" + *c.second);
  }
  return out;
}

// The exit code of a child, or nullopt when it has not ended within `limit`.
std::optional<int> WaitExit(pid_t pid, milliseconds limit) {
  const auto deadline = Steady::now() + limit;
  while (Steady::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return std::nullopt;
}

// Processes whose working folder is `folder` and whose program is `exe`:
// the recorder that the station started and left running.
std::vector<pid_t> ProcessesIn(const fs::path& folder, const fs::path& exe) {
  std::vector<pid_t> out;
  std::error_code ec;
  const fs::path wantCwd = fs::canonical(folder, ec);
  const fs::path wantExe = fs::canonical(exe, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (r.ec != std::errc() || r.ptr != name.data() + name.size()) continue;
    std::error_code e1, e2;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", e1);
    const fs::path prog = fs::read_symlink(entry.path() / "exe", e2);
    if (!e1 && !e2 && cwd == wantCwd && prog == wantExe) out.push_back(pid);
  }
  return out;
}

// Whether a process still runs (an ended one that nobody has reaped yet
// does not count).
bool Running(pid_t pid) {
  const std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Stops the given processes (not our children) and waits until they are gone.
void StopAll(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) ::kill(p, SIGTERM);
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  for (pid_t p : pids) {
    while (Running(p) && Steady::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    if (Running(p)) ::kill(p, SIGKILL);
  }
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
  ASSERT_EQ(station.AudioFile, rec.string() + "/audio.dat");
  ASSERT_TRUE(station.Timer1.Enabled());

  std::vector<std::string> args = RecorderArguments(rec.string() + "/");
  args[0] = RECORDER_BIN;
  const pid_t recorder = Spawn(args, rec, EnvironmentWith({}), dir / "recorder.txt");
  ASSERT_GT(recorder, 0);

  testing::WaitUntil([] { return false; }, 2000);
  EXPECT_GT(station.tick.SampleClock, 0);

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
  EXPECT_EQ(static_cast<uint64_t>(station.tick.SampleClock), *written);
  EXPECT_EQ(station.tick.reader.TotalDroppedBytes(), 0u);
  EXPECT_TRUE(box.shown.empty());
  // The recorder start ran and asked for the recorder with that folder.
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].argv.back(), "/of=" + rec.string() + "/audio.dat");
}

}  // namespace
}  // namespace pv
