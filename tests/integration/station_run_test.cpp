// A station in this process on the real event loop with the real Timer1,
// fed by the real recorder stand-in: its frame count must equal what the
// recorder says it wrote.
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "detection/samplefile.h"
#include "detection/tick.h"
#include "platform/settings.h"
#include "station/startup.h"
#include "station/station.h"
#include "support/filebytes.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/stationsetup.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;

using testing::kStormConf;

using testing::EnvironmentWith;
using testing::Spawn;
using testing::StatusFrames;
using testing::WaitExit;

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
  // An address no other test binds: the heartbeat listens on it.
  store.SaveSetting(kAppName, "Network", "BindAddress", "127.0.13.3");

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

  // More than a second of frames written and the ticks taking them (a
  // loaded machine may start the recorder late and run it slowly).
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return StatusFrames(rec).value_or(0) > static_cast<uint64_t>(kSampleRate); }, 60000));
  EXPECT_TRUE(testing::WaitUntil([&] { return station.detection.tick.SampleClock > 0; }, 30000));

  ASSERT_EQ(::kill(recorder, SIGTERM), 0);
  const auto code = WaitExit(recorder, std::chrono::seconds(10));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << testing::ReadFile(dir / "recorder.txt");
  const auto written = StatusFrames(rec);
  ASSERT_TRUE(written.has_value());
  ASSERT_GT(*written, static_cast<uint64_t>(kSampleRate));

  // The ticks take what is left.
  EXPECT_TRUE(testing::WaitUntil([&] { return !fs::exists(rec / "audio.dat"); }, 30000));
  testing::WaitUntil([&] { return static_cast<uint64_t>(station.detection.tick.SampleClock) >= *written; }, 30000);
  EXPECT_EQ(static_cast<uint64_t>(station.detection.tick.SampleClock), *written);
  EXPECT_EQ(station.detection.tick.reader.TotalDroppedBytes(), 0u);
  EXPECT_TRUE(box.shown.empty());
  // The recorder start ran and asked for the recorder with that folder.
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].argv.back(), "/of=" + rec.string() + "/audio.dat");
}

}  // namespace
}  // namespace pv
