// The whole detection path end to end: the real program, started headless
// in a folder and a home of its own, starts the real recorder stand-in,
// which simulates a storm and writes down every strike it makes; after
// some 18 s the recorder and then the station are stopped, and the
// station's daily detection log is compared with the recorder's ground
// truth, strike by strike.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "platform/settings.h"
#include "support/bearings.h"
#include "support/filebytes.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/split.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::AxisDiff;

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A storm with a fixed seed, a few strikes a second, noise of 20 on each
// channel. With a peak of 24000 at 100 km, strikes from 20 to 700 km away
// range from full scale down to near the threshold.
constexpr const char* kStormConf =
    "source = storm\n"
    "rate = 4\n"
    "noise = 20\n"
    "seed = 4711\n"
    "amplitude = 24000\n"
    "ref_km = 100\n"
    "min_km = 20\n"
    "max_km = 700\n";

// Strikes the recorder makes before it is stopped: at 4 a second some 12 s,
// with enough clear ones among them.
constexpr std::size_t kStrikes = 48;
// A damped 5 kHz sferic crosses the default threshold of 324 after the
// high-pass at an amplitude of about 2870. These are clearly above it, and
// strong enough against the noise for their bearing to lie well within the
// tolerance (near 4000 a bearing is off by a degree or more).
constexpr double kClearAmplitude = 6000;
// A pulse lasts about 100 frames: strikes closer than this to another one
// may merge with it.
constexpr int64_t kApart = 300;
// Where a pulse starts relative to its sferic's first frame (SampleClock
// counts frames from 1; the high-passed sferic crosses the threshold within
// its first frames).
constexpr int64_t kEarliest = -5;
constexpr int64_t kLatest = 40;
constexpr double kBearingTolerance = 2.0;

struct Truth {
  int64_t frame = 0;
  double bearing = 0;
  double amplitude = 0;
};

struct Detection {
  int64_t sample = 0;
  double direction = 0;
};

using testing::Split;

template <class T>
bool Parse(std::string_view s, T& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "frame,wall time,latitude,longitude,distance_km,bearing_deg,amplitude".
std::vector<Truth> ReadTruth(const fs::path& file) {
  std::vector<Truth> out;
  const std::string text = testing::ReadFile(file);
  for (std::string_view line : Split(text, '\n')) {
    if (line.empty()) continue;
    const auto f = Split(line, ',');
    Truth t;
    if (f.size() != 7 || !Parse(f[0], t.frame) || !Parse(f[5], t.bearing) ||
        !Parse(f[6], t.amplitude)) {
      ADD_FAILURE() << "truth line: " << line;
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// Every line of every daily detection log in the folder "Data":
// "date time,direction,sample,energy,milliseconds" with CR LF.
std::vector<Detection> ReadDetections(const fs::path& data) {
  std::vector<Detection> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 5 || name.substr(name.size() - 5) != "N.csv") continue;
    const std::string text = testing::ReadFile(entry.path());
    for (std::string_view line : Split(text, '\n')) {
      if (line.empty()) continue;
      EXPECT_EQ(line.back(), '\r') << line;
      if (line.back() == '\r') line.remove_suffix(1);
      const auto f = Split(line, ',');
      Detection d;
      if (f.size() != 5 || f[2].size() != 10 || !Parse(f[2], d.sample) ||
          !Parse(f[1], d.direction)) {
        ADD_FAILURE() << "log line: " << line;
        continue;
      }
      out.push_back(d);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Detection& a, const Detection& b) { return a.sample < b.sample; });
  return out;
}

using testing::Spawn;
using testing::StatusFrames;
using testing::WaitExit;

// Our environment with HOME replaced and the settings and runtime folders
// pointed at the test's own.
std::vector<std::string> StationEnvironment(const fs::path& home, const fs::path& runtime) {
  return testing::EnvironmentWith({{"HOME", home.string()},
                                   {"XDG_CONFIG_HOME", std::nullopt},
                                   {"XDG_RUNTIME_DIR", runtime.string()},
                                   {"QT_QPA_PLATFORM", "offscreen"}});
}

// The recorders that the station started (not our children).
std::vector<pid_t> RecordersIn(const fs::path& folder) {
  return testing::ProcessesIn(folder, RECORDER_BIN);
}

void Stop(const std::vector<pid_t>& pids, seconds limit) { testing::StopProcesses(pids, limit); }

class DetectionE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_ / "station";
    ram_ = work_ / "ram";
    home_ = dir_ / "home";
    runtime_ = dir_ / "runtime";
    for (const fs::path& p : {ram_, home_, runtime_}) fs::create_directories(p);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(RECORDER_BIN, work_ / "Sonvelt");
    testing::WriteFile(work_ / "sonvelt.conf", kStormConf);
    // The sample file in a folder of its own: the recorder start clears
    // "audio.dat" in the working folder a second after it started the
    // recorder, which would cost the station the first second of frames.
    SettingsStore ini(home_ / ".config" / kAppName / (std::string(kAppName) + ".ini"));
    ini.SaveSetting(kAppName, "RAMDrive", "Path", ram_.string() + "/");
    // Its sockets stay on a loopback address no other test binds.
    ini.SaveSetting(kAppName, "Network", "BindAddress", "127.0.13.2");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    Stop(RecordersIn(work_), seconds(5));
  }

  testing::TempDir dir_;
  fs::path work_, ram_, home_, runtime_;
  pid_t pid_ = -1;
};

TEST_F(DetectionE2eTest, EveryClearStrikeIsLoggedWithItsBearingAndNothingElseIs) {
  pid_ = Spawn({PELTROVAN_BIN}, work_, StationEnvironment(home_, runtime_), dir_ / "output.txt");
  ASSERT_GT(pid_, 0);

  // About a second after start-up the station starts its recorder.
  const auto deadline = Steady::now() + seconds(15);
  while (!StatusFrames(work_).has_value() && Steady::now() < deadline) {
    if (WaitExit(pid_, milliseconds(20)).has_value()) {
      pid_ = -1;
      FAIL() << "the station ended: " << testing::ReadFile(dir_ / "output.txt");
    }
  }
  ASSERT_TRUE(StatusFrames(work_).has_value()) << testing::ReadFile(dir_ / "output.txt");
  // The recording runs until the recorder has made its strikes.
  const fs::path truthFile = work_ / "storm-truth.csv";
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        const std::string text = testing::ReadFile(truthFile);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= kStrikes;
      },
      60000))
      << "the recorder made too few strikes";

  // The recorder first, so that the station can take the last file whole.
  const std::vector<pid_t> recorders = RecordersIn(work_);
  ASSERT_EQ(recorders.size(), 1u);
  Stop(recorders, seconds(10));
  const std::optional<uint64_t> written = StatusFrames(work_);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(testing::WaitUntil([&] { return !fs::exists(ram_ / "audio.dat"); }, 5000));
  std::this_thread::sleep_for(milliseconds(300));

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  const auto code = WaitExit(pid_, seconds(20));
  pid_ = -1;
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << testing::ReadFile(dir_ / "output.txt");
  // Shut-down saved the trail and the sample-clock rate model.
  EXPECT_TRUE(fs::exists(work_ / "pXY.dat"));
  EXPECT_TRUE(fs::exists(work_ / "ClockDrift.dat"));

  const std::vector<Truth> truth = ReadTruth(truthFile);
  const std::vector<Detection> log = ReadDetections(work_ / "Data");
  ASSERT_GE(truth.size(), 30u);
  ASSERT_FALSE(log.empty());

  // Every clear strike, away from the others and from the end of the
  // recording, is in the log with its bearing.
  int checked = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Truth& t = truth[i];
    if (t.amplitude < kClearAmplitude) continue;
    if (t.frame + kApart > static_cast<int64_t>(*written)) continue;
    const bool crowded = (i > 0 && t.frame - truth[i - 1].frame < kApart) ||
                         (i + 1 < truth.size() && truth[i + 1].frame - t.frame < kApart);
    if (crowded) continue;
    ++checked;
    const auto hit = std::find_if(log.begin(), log.end(), [&](const Detection& d) {
      return d.sample - t.frame >= kEarliest && d.sample - t.frame <= kLatest;
    });
    if (hit == log.end()) {
      ADD_FAILURE() << "no detection of the strike at frame " << t.frame << " (amplitude "
                    << t.amplitude << ", bearing " << t.bearing << ")";
      continue;
    }
    EXPECT_LE(AxisDiff(hit->direction, t.bearing), kBearingTolerance)
        << "strike at frame " << t.frame << ": bearing " << t.bearing << ", detected "
        << hit->direction;
  }
  EXPECT_GE(checked, 10);

  // And no line without a strike of any amplitude at its start.
  for (const Detection& d : log) {
    const bool matched = std::any_of(truth.begin(), truth.end(), [&](const Truth& t) {
      return d.sample - t.frame >= kEarliest && d.sample - t.frame <= kLatest;
    });
    EXPECT_TRUE(matched) << "a detection without a strike at sample " << d.sample;
  }
}

}  // namespace
}  // namespace pv
