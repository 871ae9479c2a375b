// Two whole station programs on 127.0.N.2 and 127.0.N.3, each listening to
// the other under a storm, come back together after a break: the peer
// killed and started again, and the marker file that says this computer's
// address changed. (The hold options and the silent peer are stepped
// through on manual clocks in net_supervision_test.) Each test has a block
// 127.0.N.0/24 of its own (see tests/schedule.cmake), so that they run side
// by side.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/filebytes.h"
#include "support/portcheck.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/tempdir.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using testing::ReadLines;
using testing::StationListFile;
using testing::StationListLine;
using testing::StationProcess;
using testing::StationSetup;

// Received detection lines whose last field names the sender.
std::size_t LinesFrom(const StationProcess& at, const std::string& sender) {
  std::size_t n = 0;
  for (const std::string& line : ReadLines(at.work() / "received.txt"))
    if (line.size() > sender.size() && line.ends_with("," + sender)) ++n;
  return n;
}

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string net = test.starts_with("PeerKilled") ? "127.0.24." : "127.0.25.";
    for (const std::string& address : {net + "2", net + "3"})
      ASSERT_TRUE(testing::StationPortFree(address.c_str())) << "something else listens on " << address;
    a_ = Make("A", net + "2", "Rec A", 50.2, 4.2, net + "3", "Rec B", 50.7, 5.1, 11);
    b_ = Make("B", net + "3", "Rec B", 50.7, 5.1, net + "2", "Rec A", 50.2, 4.2, 12);
    ASSERT_TRUE(a_->Start());
    ASSERT_TRUE(b_->Start());
    // The head of what each received shows who they are talking to.
    ASSERT_TRUE(BothFlow(45000)) << testing::ReadFile(a_->work() / "received.txt").substr(0, 300) << "|"
                                 << testing::ReadFile(b_->work() / "received.txt").substr(0, 300);
  }
  void TearDown() override {
    if (a_) a_->Stop();
    if (b_) b_->Stop();
  }

  std::unique_ptr<StationProcess> Make(const std::string& folder, const std::string& address,
                                       const std::string& name, double lat, double lon, const std::string& peer,
                                       const std::string& peerName, double peerLat, double peerLon, int seed) {
    StationSetup s;
    s.bindAddress = address;
    s.name = name;
    s.latitude = lat;
    s.longitude = lon;
    s.recorderConf = "source = storm\nrate = 5\nnoise = 20\nseed = " + std::to_string(seed) +
                     "\namplitude = 24000\nref_km = 100\nmin_km = 20\nmax_km = 700\n";
    s.stationList = StationListFile({StationListLine(1, peerName, peer, peerLat, peerLon)});
    // Client socket 0 listens to slot 1; socket 1 stays unused.
    s.settings = {{"ClientSocket", "Tag 0", "1"}, {"ClientSocket", "Tag 1", ""}};
    fs::create_directories(dir_ / folder);
    return std::make_unique<StationProcess>(dir_ / folder, s);
  }

  // Fresh detections arrive both ways within `ms`.
  bool BothFlow(int ms) {
    const std::size_t atA = LinesFrom(*a_, "Rec B"), atB = LinesFrom(*b_, "Rec A");
    return testing::WaitUntil([&] { return LinesFrom(*a_, "Rec B") > atA + 2 && LinesFrom(*b_, "Rec A") > atB + 2; }, ms);
  }

  testing::TempDir dir_;
  std::unique_ptr<StationProcess> a_, b_;
};

TEST_F(RecoveryTest, PeerKilledAndStartedAgainIsHeardAgainWithinHalfAMinute) {
  b_->Kill();
  ASSERT_TRUE(b_->Start());
  // A refused attempt is cut off at most every 30 s, so a peer back within
  // a few seconds is reached again within about half a minute.
  const auto t0 = Steady::now();
  EXPECT_TRUE(BothFlow(45000)) << b_->Output();
  const double took = std::chrono::duration<double>(Steady::now() - t0).count();
  RecordProperty("recovery_seconds", std::to_string(took));
  EXPECT_TRUE(a_->Running());
}

TEST_F(RecoveryTest, MarkerFileRestartsEveryConnectionAndBothDirectionsRecover) {
  testing::WriteFile(a_->work() / "routeripchanged.txt", "");
  ASSERT_TRUE(testing::WaitUntil([&] { return !fs::exists(a_->work() / "routeripchanged.txt"); }, 5000));
  // B's attempts, refused while A did not listen, wait for the 30 s rule.
  EXPECT_TRUE(BothFlow(45000));
  EXPECT_TRUE(a_->Running());
  EXPECT_TRUE(b_->Running());
}

}  // namespace
}  // namespace pv
