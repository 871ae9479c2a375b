// The network's server side as a peer sees it, with the handlers of one
// station in this process and no station around them: raw TCP clients on
// the loopback get each detection line in the fixed wire form under every
// locale profile, refused requests see the end of their stream at once, and
// peers that say nothing or read nothing are let go.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/networkrig.h"
#include "support/portcheck.h"
#include "support/qtenv.h"
#include "support/rawclient.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::RunFor;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::NetworkRig;
using testing::NetworkSetup;
using testing::RawClient;
using testing::WaitUntil;

constexpr const char* kStation = "127.0.0.4";
constexpr quint16 kPort = 4711;

using testing::EventLogs;

NetworkSetup RigAt(LocaleProfile locale) {
  return {.bindAddress = kStation, .name = "New Station", .latitude = 50.93272, .longitude = 4.43579,
          .locale = locale};
}

// Starts the rig and lets its upkeep open the listener.
void Listen(NetworkRig& rig) {
  rig.Start();
  rig.Second();
}

TEST(InProcessServer, SendsEachDetectionInTheFixedWireFormToEveryPeerInQueueOrder) {
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  struct Profile {
    const char* what;
    LocaleProfile locale;
  };
  const Profile profiles[] = {
      {"comma decimal", LocaleProfile::Comma()},
      {"comma decimal, dash date", LocaleProfile{',', '-', ':'}},
      {"dot decimal, dash date, dot time", LocaleProfile{'.', '-', '.'}},
  };
  for (const Profile& profile : profiles) {
    SCOPED_TRACE(profile.what);
    testing::TempDir dir;
    NetworkRig rig(dir.path(), RigAt(profile.locale));
    Listen(rig);
    rig.clock.SetNow(MakeDate(2026, 12, 13, 11, 53, 41));
    std::vector<std::unique_ptr<RawClient>> peers;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.2"}) {
      peers.push_back(std::make_unique<RawClient>(from, kStation));
      ASSERT_TRUE(peers.back()->WaitGreeting(5000));
      EXPECT_EQ(peers.back()->Greeting(),
                "#O2026/12/13 11:53:41 Connected to Peltrovan, New Station, 004.43579, 050.93272, V8.5.31, 0\n\r");
    }

    rig.network.QueueDetectionMessage(MakeDate(2026, 12, 13, 11, 53, 41), 7.456, -45.27, 123, 45);
    std::vector<std::string> want = {
        "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,50.93272,04.43579,New Station"};
    for (int i = 1; i <= 5; ++i) {
      rig.network.QueueDetectionMessage(MakeDate(2026, 12, 13, 11, 53, 41 + i), 100.0 * i, -10.0 * i,
                                                1000 + i, i);
      want.push_back("2026/12/13 11:53:" + std::to_string(41 + i) + "," + std::to_string(100 * i) + ".00,000000100" +
                     std::to_string(i) + ",-0" + std::to_string(10 * i) + ".0,00000000" + std::to_string(i) +
                     ",50.93272,04.43579,New Station");
    }
    for (const auto& peer : peers) {
      EXPECT_TRUE(WaitUntil([&] { return peer->Lines().size() >= want.size(); }, 5000));
      RunFor(50);
      EXPECT_EQ(peer->Lines(), want);
      EXPECT_EQ(peer->data().back(), '\r');
    }
    EXPECT_EQ(rig.net.Fifo.lost, 0u);
    EXPECT_TRUE(rig.services.box.shown.empty());
  }
}

TEST(InProcessServer, RefusedRequestsSeeTheEndOfTheirStreamAtOnce) {
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  struct Refusal {
    const char* what;
    void (*apply)(NetworkRig&);
    void (*undo)(NetworkRig&);
  };
  const Refusal refusals[] = {
      {"hold server", [](NetworkRig& r) { r.form.optionHoldServer.SetValue(1); },
       [](NetworkRig& r) { r.form.optionHoldServer.SetValue(0); }},
      {"ignore list", [](NetworkRig& r) { testing::WriteFile(r.work() / "IgnoreList.txt", "127.0.0.2\r\n"); },
       [](NetworkRig& r) {
         // The list is read again when it changed outside the program.
         testing::WriteFile(r.work() / "IgnoreList.txt", "127.0.0.99\r\n");
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    testing::TempDir dir;
    NetworkRig rig(dir.path(), RigAt(LocaleProfile::Dot()));
    Listen(rig);
    refusal.apply(rig);
    RawClient refused("127.0.0.2", kStation);
    EXPECT_TRUE(refused.WaitEnded(1000)) << "the refused peer hangs";
    EXPECT_TRUE(refused.data().empty());
    EXPECT_EQ(EventLogs(rig.work()).find("ConnectionRequest"), std::string::npos);

    // The same peer is served once the refusal is lifted.
    refusal.undo(rig);
    RawClient served("127.0.0.2", kStation);
    EXPECT_TRUE(served.WaitGreeting(5000));
  }
}

// A rig whose limits on silent and non-reading peers are short.
NetworkSetup RigWithLimits(const char* silentSeconds, const char* unsentKiB) {
  NetworkSetup setup = RigAt(LocaleProfile::Dot());
  setup.settings = {{"Network", "SilentPeerSeconds", silentSeconds}, {"Network", "UnsentLimitKiB", unsentKiB}};
  return setup;
}

TEST(InProcessServer, ConnectionsThatSayNothingAreFreedForRealPeers) {
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  NetworkRig rig(dir.path(), RigWithLimits("1", "256"));
  Listen(rig);
  // Every served socket taken: one peer that says hello, 18 that say
  // nothing (they read what they get, which does not make them peers).
  RawClient identified("127.0.0.2", kStation);
  ASSERT_TRUE(identified.WaitGreeting(5000));
  ASSERT_TRUE(identified.Send("2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,Real One,x,#O\r"));
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 18; ++i) {
    silent.push_back(std::make_unique<RawClient>("127.0.0.3", kStation));
    ASSERT_TRUE(silent.back()->WaitGreeting(5000)) << i;
  }
  RawClient turnedAway("127.0.0.5", kStation);
  ASSERT_TRUE(turnedAway.WaitEnded(2000)) << "a 20th connection while all are taken";

  // Past the limit, the supervision frees the silent ones only.
  RunFor(1200);
  rig.Second();
  for (const auto& peer : silent) EXPECT_TRUE(peer->WaitEnded(2000));
  EXPECT_FALSE(identified.ended()) << "a peer that said hello was let go";
  RawClient next("127.0.0.5", kStation);
  EXPECT_TRUE(next.WaitGreeting(5000)) << "a real peer is still kept out";
  EXPECT_NE(EventLogs(rig.work()).find(").Silent:127.0.0.3"), std::string::npos);
}

TEST(InProcessServer, PeersThatDoNotReadAreLetGoAndTheReaderGetsEveryLine) {
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  NetworkRig rig(dir.path(), RigWithLimits("10", "16"));
  Listen(rig);
  NetworkRig& s = rig;
  RawClient reader("127.0.0.2", kStation);
  ASSERT_TRUE(reader.WaitGreeting(5000));
  ASSERT_TRUE(reader.Send("2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,Reader,x,#O\r"));
  std::vector<std::unique_ptr<testing::NonReader>> deaf;
  for (int i = 0; i < 18; ++i) {
    deaf.push_back(std::make_unique<testing::NonReader>("127.0.0.3", kStation));
    ASSERT_TRUE(deaf.back()->connected());
  }
  const auto served = [&] {
    int n = 0;
    for (int16_t i = 1; i < s.net.NumServers; ++i) n += s.net.sckServer[i]->State() == kSckConnected;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return served() == 19; }, 5000));

  // Lines at the pace the send pump keeps, until what the deaf peers leave
  // unread passes the limit on the station's side (the system's buffers
  // take their share first) or the lines run out.
  int queued = 0;
  while (served() > 1 && queued < 200000) {
    for (int k = 0; k < 50; ++k)
      s.network.QueueDetectionMessage(rig.clock.Now(), 123.4, -20.5, static_cast<double>(++queued), 45);
    // The pump's steps, quicker than its timer would take them.
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (int k = 0; k < 20 && s.net.Timer6.Enabled(); ++k) s.network.Timer6_Timer();
          return !s.net.Timer6.Enabled();
        },
        10000))
        << "the pump stalls";
  }
  EXPECT_EQ(served(), 1) << "after " << queued << " lines";
  EXPECT_FALSE(reader.ended());
  EXPECT_TRUE(WaitUntil([&] { return static_cast<int>(reader.Lines().size()) >= queued; }, 10000));
  EXPECT_EQ(static_cast<int>(reader.Lines().size()), queued);
  EXPECT_EQ(s.net.Fifo.lost, 0u);
  EXPECT_NE(EventLogs(rig.work()).find(").NotReading:127.0.0.3"), std::string::npos);
}

// Without a served peer the pump's timer sleeps, and the steps it owes are
// taken on the clock's tick count when a peer comes: a peer accepted before
// the step that would have found nobody gets the line, one accepted after
// it does not, and the rest of the queue goes on in the same rhythm.
TEST(InProcessServer, ASleepingPumpKeepsItsStepsForAPeerThatComesLate) {
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  struct Case {
    const char* what;
    int queued;       // lines queued at once, with no one connected
    bool tickStep;    // the detection tick's own pump step follows the queue
    uint32_t lateMs;  // the tick count's advance before the peer comes
    std::vector<int> received;  // the lines (their sample clocks) the peer gets
  };
  const Case cases[] = {
      {"just before the step that offers the line", 1, true, 9, {1}},
      {"at the step that offers it to nobody", 1, true, 10, {}},
      {"long after the pump stopped", 1, true, 5000, {}},
      {"before the first step takes the line", 1, false, 9, {1}},
      {"while the first of two was offered to nobody", 2, false, 25, {2}},
      {"after both were offered to nobody", 2, false, 40, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    NetworkRig rig(dir.path(), RigAt(LocaleProfile::Dot()));
    Listen(rig);
    // A pump at rest, as between two detections: one line before, offered
    // to nobody.
    rig.network.QueueDetectionMessage(rig.clock.Now(), 10.0, -20.0, 0, 0);
    rig.clock.Advance(1000);
    for (int i = 1; i <= c.queued; ++i) rig.network.QueueDetectionMessage(rig.clock.Now(), 10.0, -20.0, i, i);
    if (c.tickStep) rig.network.Timer6_Timer();
    EXPECT_FALSE(rig.net.Timer6.Enabled()) << "the timer wakes the station with no one to send to";
    EXPECT_TRUE(rig.network.PumpRunning());

    rig.clock.Advance(c.lateMs);
    RawClient peer("127.0.0.2", kStation);
    ASSERT_TRUE(peer.WaitGreeting(5000));
    ASSERT_TRUE(WaitUntil([&] { return !rig.network.PumpRunning(); }, 5000)) << "the pump never stops";
    RunFor(50);
    std::vector<int> got;
    for (const std::string& line : peer.Lines()) {
      // time, direction, sample clock, ...
      const auto second = line.find(',', line.find(',') + 1);
      got.push_back(std::stoi(line.substr(second + 1, line.find(',', second + 1) - second - 1)));
    }
    EXPECT_EQ(got, c.received);
    EXPECT_EQ(rig.net.Fifo.Count(), 0);
  }
}

}  // namespace
}  // namespace pv
