// The real program where there is no display: it runs the station without a
// window (detects, writes its logs, serves peers) and SIGTERM or SIGINT
// stops it with 0 after the saves of a closed window.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/portcheck.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/rawclient.h"
#include "support/stationproc.h"
#include "support/stationsetup.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::WaitUntil;

constexpr const char* kStation = "127.0.0.6";
// Sanitizer builds run several times slower; every wait allows for that.
constexpr int kStartMs = 30000;

// True once the data folder holds a non-empty file whose name ends in "N.csv" with at least one
// character before that suffix; a missing folder sets the error code instead of throwing, so the
// loop runs zero times and the result is false.
bool HasDetectionLog(const fs::path& data) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 5 && name.substr(name.size() - 5) == "N.csv" && !testing::ReadFile(e.path()).empty())
      return true;
  }
  return false;
}

// Tries for up to kStartMs, building a fresh client each round because a connection made before
// the station listened is thrown away; each try waits up to 3 s for the greeting.
std::unique_ptr<testing::RawClient> ConnectWhenListening(const std::string& from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
  while (std::chrono::steady_clock::now() < deadline) {
    auto client = std::make_unique<testing::RawClient>(from, kStation);
    if (client->WaitGreeting(3000)) return client;
    // The predicate never holds, so WaitUntil serves only as a 200 ms pause between tries.
    WaitUntil([] { return false; }, 200);
  }
  return nullptr;
}

TEST(ProgramWithoutDisplay, DetectsServesAndLogsThenStopsCleanlyOnSigterm) {
  // Both tests bind the station to kStation, so a leftover listener would make every later check
  // meaningless.
  ASSERT_TRUE(testing::StationPortFree(kStation)) << "something else listens on " << kStation;
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = kStation,
                                               .name = "Headless",
                                               .latitude = 50.5,
                                               .longitude = 4.5,
                                               .recorderConf = testing::kStormConf,
                                               .withoutDisplay = true});
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(WaitUntil([&] { return station.Output().find("Peltrovan: station folder") != std::string::npos; },
                        kStartMs))
      << station.Output();
  EXPECT_NE(station.Output().find("running without a window"), std::string::npos) << station.Output();
  EXPECT_TRUE(station.Running()) << station.Output();

  // It serves a peer...
  auto peer = ConnectWhenListening("127.0.0.2");
  ASSERT_TRUE(peer) << station.Output();
  EXPECT_NE(peer->Greeting().find("Connected to Peltrovan, Headless"), std::string::npos) << peer->Greeting();
  // ...detects the recorder's storm and logs what it does.
  EXPECT_TRUE(WaitUntil([&] { return HasDetectionLog(station.work() / "Data"); }, 60000)) << station.Output();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return testing::EventLogs(station.work()).find("ConnectionRequest:127.0.0.2") != std::string::npos;
      },
      5000))
      << testing::EventLogs(station.work());

  // The saved files are checked only after a zero exit, because they are written during shutdown,
  // as on a closed window.
  EXPECT_EQ(station.Stop(), std::optional<int>(0)) << station.Output();
  for (const char* saved : {"PicSync.bmp", "picture5.bmp", "pXY.dat", "ClockDrift.dat"})
    EXPECT_TRUE(fs::exists(station.work() / saved)) << saved;
}

TEST(ProgramWithoutDisplay, NoWindowOptionRunsWithoutAWindowBesideADisplayAndSigintStopsIt) {
  ASSERT_TRUE(testing::StationPortFree(kStation)) << "something else listens on " << kStation;
  testing::TempDir dir;
  // The offscreen platform stands for a display here: without the option
  // the window would be shown on it.
  testing::StationProcess station(dir.path(),
                                  {.bindAddress = kStation, .name = "Forced", .arguments = {"--no-window"}});
  ASSERT_TRUE(station.Start());
  ASSERT_TRUE(WaitUntil([&] { return station.Output().find("Peltrovan: station folder") != std::string::npos; },
                        kStartMs))
      << station.Output();
  EXPECT_NE(station.Output().find("running without a window"), std::string::npos) << station.Output();
  auto peer = ConnectWhenListening("127.0.0.2");
  ASSERT_TRUE(peer) << station.Output();

  // Sends SIGINT instead of the default signal, allowing 20 s for the shutdown saves before giving
  // up.
  EXPECT_EQ(station.Stop(std::chrono::seconds(20), SIGINT), std::optional<int>(0)) << station.Output();
  EXPECT_TRUE(fs::exists(station.work() / "picture5.bmp"));
}

}  // namespace
}  // namespace pv
