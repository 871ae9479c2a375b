// The network's upkeep with the handlers of whole stations' networks in this
// process and no station around them: listening, the marker file, the hold
// options, hanging and silent client connections, the ping round and the
// ping reader, the relay of the online list, pings a peer asks for (and the
// limits on them), the link viewer, the ignore list and the server-state
// list. The stations' lists are tables of the test; their clocks are manual,
// so the 1-, 6- and 25-minute rules are stepped through rather than waited
// for; their sockets are real, on loopback addresses of their own.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/globe.h"
#include "network/network.h"
#include "network/protocol.h"
#include "platform/clock.h"
#include "support/fakepeer.h"
#include "support/filebytes.h"
#include "support/networkrig.h"
#include "support/qtenv.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::FakePeer;
using testing::NetworkRig;
using testing::RawSocket;
using testing::ReadAll;
using testing::NetworkSetup;
using testing::RunFor;
using testing::WaitUntil;


std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// A station listed in a slot of the station list.
struct Listed {
  int16_t slot;
  std::string name;
  std::string address;
  double latitude;
  double longitude;
};

// Tags of the two client sockets: the slots they listen to ("" none).
NetworkSetup SetupFor(const std::string& address, const std::string& name, double lat, double lon,
                      const std::string& tag0 = "", const std::string& tag1 = "") {
  return NetworkSetup{.bindAddress = address, .name = name, .latitude = lat, .longitude = lon, .tag0 = tag0,
                      .tag1 = tag1};
}

class SupervisionTest : public ::testing::Test {
 protected:
  // A station's network with its list, started; the test runs its upkeep
  // itself, one second of the manual clock each.
  NetworkRig& Rig(NetworkSetup setup, const std::vector<Listed>& list = {}, double now = 0) {
    const fs::path root = dir_ / ("rig" + std::to_string(rigs_.size()));
    fs::create_directories(root);
    auto rig = std::make_unique<NetworkRig>(root, std::move(setup));
    for (const Listed& l : list) rig->stations.Put(l.slot, l.name, l.address, l.latitude, l.longitude);
    if (now != 0) rig->clock.SetNow(now);
    rig->Start();
    rigs_.push_back(std::move(rig));
    return *rigs_.back();
  }
  static void Tick(NetworkRig& rig, int n = 1) {
    for (int i = 0; i < n; ++i) {
      rig.Second();
      RunFor(0);
    }
  }
  void TearDown() override { rigs_.clear(); }

  testing::TempDir dir_;
  std::vector<std::unique_ptr<NetworkRig>> rigs_;
};

// ---------------------------------------------------------------- listening --

TEST_F(SupervisionTest, FirstTickListensOnStationAndLinkPortsAndLogsIt) {
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5));
  EXPECT_EQ(a.net.sckServer[0]->State(), kSckClosed);
  Tick(a);
  EXPECT_EQ(a.net.sckServer[0]->State(), kSckListening);
  EXPECT_EQ(a.net.sckLink.State(), kSckListening);
  const std::string log = a.EventLog();
  EXPECT_NE(log.find("-->sckServer(0).Listen 4711"), std::string::npos) << log;
  EXPECT_NE(log.find("-->sckLink.Listen 4712"), std::string::npos) << log;

  // A peer that connects is greeted.
  auto c = RawSocket("127.0.0.39", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return c->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(ReadAll(*c).rfind("#O", 0), 0u);
}

// ------------------------------------------------------- marker file, holds --

class TwoStations : public SupervisionTest {
 protected:
  // A (client socket 0 on slot 1) listens to B.
  void SetUp() override {
    b_ = &Rig(SetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
    Tick(*b_);
    // B's accepts of A are counted as they happen: the event log does not
    // write a line again that equals the one before, so two accepts with no
    // other line between them would count as one there.
    Socket& listener = *b_->net.sckServer[0];
    listener.OnConnectionRequest = [this, &listener, handler = listener.OnConnectionRequest](int32_t id) {
      const bool fromA = listener.RemoteHostIP() == "127.0.0.31";
      const int before = Served(*b_);
      handler(id);
      if (fromA && Served(*b_) > before) ++accepts_;
    };
    a_ = &Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5, "1"), {{1, "Bravo", "127.0.0.32", 50.0, 5.0}});
    Tick(*a_);
    ASSERT_TRUE(Connected());
    // B's greeting marks it heard. Until A has read it, A's ping round
    // (every fifth second) pings B, a connection from A's address that
    // B's listener would count as another accept of A's client.
    ASSERT_TRUE(WaitUntil([&] { return a_->stations.table[1].lastHeard > 0; }, 3000));
  }
  bool Connected() {
    return WaitUntil([&] { return a_->net.sckClient[0]->State() == kSckConnected; }, 3000);
  }
  std::size_t Accepts() const { return accepts_; }
  static int Served(const NetworkRig& rig) {
    int n = 0;
    for (int16_t i = 1; i < rig.net.NumServers; ++i) n += rig.net.sckServer[i]->State() == kSckConnected;
    return n;
  }

  NetworkRig* a_ = nullptr;
  NetworkRig* b_ = nullptr;
  std::size_t accepts_ = 0;
};

TEST_F(TwoStations, MarkerFileClosesEverythingForOneTickThenAllComesBack) {
  testing::WriteFile(a_->work() / "routeripchanged.txt", "");
  ASSERT_TRUE(fs::exists(a_->work() / "routeripchanged.txt"));
  Tick(*a_);
  EXPECT_FALSE(fs::exists(a_->work() / "routeripchanged.txt"));
  EXPECT_EQ(a_->net.sckServer[0]->State(), kSckClosed);
  // That tick neither listens nor reconnects.
  RunFor(200);
  EXPECT_EQ(a_->net.sckServer[0]->State(), kSckClosed);
  EXPECT_EQ(a_->net.sckClient[0]->State(), kSckClosed);

  Tick(*a_);
  EXPECT_EQ(a_->net.sckServer[0]->State(), kSckListening);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Accepts(), 2u);
}

TEST_F(TwoStations, HoldingTheServerClosesOneSocketPerRoundAndRefusesUntilCleared) {
  // C connects to A's server; holding closes it when the round gets there,
  // and the listener too.
  auto c = RawSocket("127.0.0.39", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return c->bytesAvailable() > 0; }, 3000));
  a_->form.optionHoldServer.SetValue(1);
  Tick(*a_, kServerSockets);
  for (int16_t i = 0; i < kServerSockets; ++i) EXPECT_EQ(a_->net.sckServer[i]->State(), kSckClosed) << i;
  EXPECT_TRUE(WaitUntil([&] { return c->state() == QAbstractSocket::UnconnectedState; }, 3000));

  auto refused = RawSocket("127.0.0.39", "127.0.0.31", kStationPort);
  EXPECT_TRUE(WaitUntil([&] { return refused->state() == QAbstractSocket::UnconnectedState; }, 3000));

  a_->form.optionHoldServer.SetValue(0);
  Tick(*a_);
  EXPECT_EQ(a_->net.sckServer[0]->State(), kSckListening);
}

TEST_F(TwoStations, HoldingTheClientClosesItAndClearingReconnects) {
  a_->form.OptionHoldClient.SetValue(1);
  Tick(*a_);
  EXPECT_EQ(a_->net.sckClient[0]->State(), kSckClosed);
  Tick(*a_, 3);
  RunFor(200);
  EXPECT_EQ(a_->net.sckClient[0]->State(), kSckClosed);
  EXPECT_EQ(Accepts(), 1u);

  a_->form.OptionHoldClient.SetValue(0);
  Tick(*a_);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Accepts(), 2u);
}

TEST_F(TwoStations, SilentConnectionIsClosedInTheSixthMinuteBlockAndReconnected) {
  // The first minute block comes with the 60th tick since start.
  Tick(*a_, 358);
  EXPECT_EQ(a_->net.sckClient[0]->State(), kSckConnected);
  EXPECT_EQ(Accepts(), 1u);
  EXPECT_EQ(Count(a_->EventLog(), "-->sckClient(0).Close"), 0u);
  Tick(*a_);  // the sixth minute block
  EXPECT_EQ(Count(a_->EventLog(), "-->sckClient(0).Close"), 1u);
  EXPECT_TRUE(WaitUntil([&] { return Accepts() == 2; }, 3000));
  EXPECT_TRUE(Connected());
}

TEST_F(TwoStations, DetectionLinesKeepAConnectionAlive) {
  for (int minute = 0; minute < 8; ++minute) {
    Tick(*a_, 60);
    b_->network.QueueDetectionMessage(b_->clock.Now(), 45, -60, 1000 + minute, 7);
    RunFor(50);
  }
  EXPECT_EQ(a_->net.sckClient[0]->State(), kSckConnected);
  EXPECT_EQ(Accepts(), 1u);
}

// ------------------------------------------------------ hanging connections --

TEST_F(SupervisionTest, RefusedConnectionIsCutOffAtOnceThenAtMostEvery30Seconds) {
  // Nobody listens at 127.0.0.38: every attempt ends in the error state.
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5, "1"), {{1, "Nobody", "127.0.0.38", 50.0, 5.0}});
  Socket& client = *a.net.sckClient[0];
  Tick(a);  // connects
  ASSERT_TRUE(WaitUntil([&] { return client.State() == kSckError; }, 3000));
  Tick(a);  // the first tick that sees it cuts it off
  EXPECT_EQ(client.State(), kSckClosed);
  EXPECT_EQ(Count(a.EventLog(), "-->sckClient(0).Close"), 1u);
  Tick(a);  // connects again
  ASSERT_TRUE(WaitUntil([&] { return client.State() == kSckError; }, 3000));
  // Within 30 s of the cut-off it is left alone (30 s itself is a matter of
  // rounding day counts, so the test steps over it).
  for (int second = 2; second <= 29; ++second) {
    Tick(a);
    ASSERT_EQ(client.State(), kSckError) << second;
  }
  Tick(a);  // 30 s
  if (client.State() != kSckClosed) Tick(a);  // 31 s
  EXPECT_EQ(client.State(), kSckClosed);
}

// --------------------------------------------------------------- ping round --

TEST_F(SupervisionTest, PingRoundPingsEveryFifthTickOnlyStationsNotHeardFor25Minutes) {
  NetworkRig& b = Rig(SetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
  Tick(b);
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5), {{1, "", "127.0.0.32", 50.0, 5.0}});
  const auto pings = [&] { return Count(b.EventLog(), "ConnectionRequest:127.0.0.31"); };
  Tick(a, 4);
  RunFor(200);
  EXPECT_EQ(pings(), 0u);
  Tick(a);  // the fifth
  ASSERT_TRUE(WaitUntil([&] { return pings() == 1 && a.net.PendingPingIp.empty(); }, 3000));

  // The greeting registered the station and put it on the online list.
  EXPECT_EQ(a.stations.table[1].name, "Bravo");
  EXPECT_EQ(a.form.txtLastPing.BackColor(), 0xFFFFFFu);
  ASSERT_EQ(a.form.lstOnline.ListCount(), 1);
  EXPECT_NE(a.form.lstOnline.Items()[0].find("127.0.0.32"), std::string::npos);
  EXPECT_NE(a.form.lstOnline.Items()[0].find("Bravo"), std::string::npos);

  // Heard just now: not pinged again until 25 minutes have passed.
  a.stations.table[1].lastHeard = a.clock.Now();
  a.clock.Advance(24 * 60 * 1000 + 54 * 1000);  // 24:54, then five ticks to 24:59
  Tick(a, 5);
  RunFor(200);
  EXPECT_EQ(pings(), 1u);
  a.clock.Advance(1000);  // 25:00 exactly: not heard within 25 minutes
  Tick(a, 4);
  Tick(a);
  EXPECT_TRUE(WaitUntil([&] { return pings() == 2; }, 3000));
}

TEST_F(SupervisionTest, PingRoundPassesOverIgnoredStationsAndBlankIgnoreLines) {
  // Two listed stations by address, neither heard for long; which one the
  // round's fifth tick pings, with this ignore list.
  struct Case {
    const char* what;
    const char* station;
    const char* ignoreList;
    bool firstPinged;
    bool secondPinged;
  };
  const Case cases[] = {
      {"a blank line ignores nobody", "127.0.12.101", "\r\n127.0.12.99\r\n", true, false},
      {"an ignored station gives way to the next", "127.0.12.102", "127.0.12.105\r\n", false, true},
      {"both at once", "127.0.12.103", "127.0.12.105\r\n\r\n  \r\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer first("127.0.12.105", kStationPort), second("127.0.12.106", kStationPort);
    ASSERT_TRUE(first.listening() && second.listening());
    NetworkRig& a = Rig(SetupFor(c.station, "Alpha", 50.5, 4.5),
                        {{1, "First", "127.0.12.105", 50.0, 5.0}, {2, "Second", "127.0.12.106", 51.0, 6.0}});
    testing::WriteFile(a.work() / "IgnoreList.txt", c.ignoreList);
    Tick(a, 5);
    EXPECT_TRUE(WaitUntil([&] { return first.connections() + second.connections() > 0; }, 3000))
        << "the round pinged nobody";
    RunFor(100);
    EXPECT_EQ(first.connections() > 0, c.firstPinged);
    EXPECT_EQ(second.connections() > 0, c.secondPinged);
  }
}

TEST_F(SupervisionTest, UnansweredPingIsClosedAfter2000MsAndReportedAtTheNextPing) {
  FakePeer silent("127.0.0.33", kStationPort);
  ASSERT_TRUE(silent.listening());
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5), {{1, "Quiet", "127.0.0.33", 50.0, 5.0}});
  Tick(a, 5);
  ASSERT_TRUE(WaitUntil([&] { return a.net.sckPing.State() == kSckConnected; }, 3000));
  const std::string pending = a.net.PendingPingIp;
  EXPECT_EQ(pending, "1 Quiet");
  EXPECT_EQ(a.form.txtLastPing.BackColor(), 0xFF0000u);

  a.clock.Advance(2000);
  a.network.CloseStalePing();
  EXPECT_EQ(a.net.sckPing.State(), kSckConnected);
  a.clock.Advance(1);
  a.network.CloseStalePing();
  EXPECT_EQ(a.net.sckPing.State(), kSckClosed);

  // The next ping to an unlisted address reports it as unanswered ...
  EXPECT_EQ(a.form.txtBadPing.Text(), "0.0.0.0");
  a.network.ShowPingTarget("127.0.0.34");
  EXPECT_EQ(a.form.txtBadPing.Text(), pending);
  EXPECT_EQ(a.net.PendingPingIp, "127.0.0.34");
  // ... one to a listed station does not.
  a.network.ShowPingTarget("127.0.0.33");
  EXPECT_EQ(a.form.txtBadPing.Text(), pending);
  EXPECT_EQ(a.net.BadPingIp, pending);
}

// ---------------------------------------------------------------- relay --

TEST_F(SupervisionTest, RelaySendsTheRecordToReadersOfItAndTheOldHelloToOthers) {
  const double t0 = MakeDate(2026, 12, 13, 11, 55, 2);
  const std::string greet = "2026/12/13 11:55:00 Connected to Peltrovan, Peer";
  const std::string rest = ", 005.00000, 050.00000, 8.5.31, 0\n\r";
  FakePeer reader("127.0.0.35", kStationPort, "#O" + greet + "R" + rest);
  FakePeer old("127.0.0.36", kStationPort, greet + "O" + rest);
  ASSERT_TRUE(reader.listening() && old.listening());
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5, "1", "2"),
                      {{1, "PeerR", "127.0.0.35", 50.0, 5.0}, {2, "PeerO", "127.0.0.36", 51.0, 6.0}}, t0);
  a.settings.Announcement = "Hi there";
  Tick(a);
  ASSERT_TRUE(WaitUntil([&] { return reader.connections() == 1 && old.connections() == 1; }, 3000));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return a.net.sckClient[0]->State() == kSckConnected &&
               a.net.sckClient[1]->State() == kSckConnected && HasCapability(a.stations.table[1].capabilities, kCapRelay);
      },
      3000));
  RunFor(100);
  EXPECT_FALSE(HasCapability(a.stations.table[2].capabilities, kCapRelay));
  const std::size_t helloR = reader.received(0).size();
  const std::size_t helloO = old.received(0).size();

  a.net.cOnline.Init(50);
  a.net.cOnline.Update("Gamma, far", "10.0.0.7", "007.25000", "49.50000", t0, a.services.services.locale);
  a.network.RelayOnlineStation();
  ASSERT_TRUE(WaitUntil([&] { return reader.received(0).size() > helloR && old.received(0).size() > helloO; }, 3000));
  const std::string record = "2026/12/13 11:55:02,10.0.0.7,49.50000,007.25000,Gamma  far,Hi there,#O\r";
  EXPECT_EQ(reader.received(0).substr(helloR), record);
  EXPECT_EQ(old.received(0).substr(helloO), "1899/12/30 00:00:00,127.0.0.31,50.50000,004.50000,Gamma, far,Hi there\r");
  EXPECT_EQ(a.net.cOnline.Count(), 0);

  // With nothing left, nothing is sent.
  a.network.RelayOnlineStation();
  RunFor(100);
  EXPECT_EQ(reader.received(0).size(), helloR + record.size());
}

TEST_F(TwoStations, MinuteBlockListsConnectedStationsAndThisOneThenRelaysTheOldest) {
  Tick(*a_, 58);
  EXPECT_EQ(a_->form.lstOnline.ListCount(), 0);
  Tick(*a_);  // the first minute block
  // Bravo (connected on client 0) and Alpha went in; Bravo left with the relay.
  ASSERT_EQ(a_->net.cOnline.Count(), 1);
  OnlineEntry e;
  ASSERT_TRUE(a_->net.cOnline.Top(e));
  EXPECT_EQ(e.name, "Alpha");
  EXPECT_EQ(e.address, "0.0.0.0");
  EXPECT_EQ(e.longitude, "004.50000");
  EXPECT_EQ(e.latitude, "50.50000");
  ASSERT_EQ(a_->form.lstOnline.ListCount(), 2);
  EXPECT_NE(a_->form.lstOnline.Items()[0].find(", 127.0.0.32, 005.00000, 50.00000, Bravo"),
            std::string::npos)
      << a_->form.lstOnline.Items()[0];
}

TEST_F(SupervisionTest, ThirdStationHearsOfAPeerThroughTheRelayAndPingsIt) {
  // A listens to B and to C; C does not know B.
  NetworkRig& b = Rig(SetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
  NetworkRig& c = Rig(SetupFor("127.0.0.33", "Charlie", 49.0, 6.0));
  Tick(b);
  Tick(c);
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5, "1", "2"),
                      {{1, "Bravo", "127.0.0.32", 50.0, 5.0}, {2, "Charlie", "127.0.0.33", 49.0, 6.0}});
  Tick(a);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return a.net.sckClient[0]->State() == kSckConnected && a.net.sckClient[1]->State() == kSckConnected;
      },
      3000));
  Tick(a, 59);  // the minute block relays the oldest entry, Bravo
  ASSERT_TRUE(WaitUntil([&] { return Count(b.EventLog(), "ConnectionRequest:127.0.0.33") == 1; }, 3000));
  ASSERT_TRUE(WaitUntil([&] { return c.net.cOnline.Count() == 1; }, 3000));
  OnlineEntry e;
  ASSERT_TRUE(c.net.cOnline.Top(e));
  EXPECT_EQ(e.address, "127.0.0.32");
  EXPECT_NE(e.name.find("Bravo"), std::string::npos);
}

// ------------------------------------------------------- pings peers ask for --

TEST(PingableAddress, OnlyDottedUnicastIPv4) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"10.0.0.7", true},          {"127.0.0.40", true},        {"223.255.255.254", true},
      {"1.2.3.4", true},           {"0.0.0.0", false},          {"0.1.2.3", false},
      {"255.255.255.255", false},  {"224.0.0.1", false},        {"239.1.2.3", false},
      {"240.0.0.1", false},        {"localhost", false},        {"example.org", false},
      {"", false},                 {"10.0.0", false},           {"10.0.0.7.", false},
      {"10.0.0.7 ", false},        {" 10.0.0.7", false},        {"10.0.0.256", false},
      {"10.0.0.0007", false},      {"10..0.7", false},          {"+1.2.3.4", false},
      {"10.0.0.7:4711", false},    {"::1", false},              {"1.2.3.4\r", false},
      {"99999999999.1.1.1", false},
      // Other spellings reach other addresses than the one checked
      // ("010" is octal 8 to the resolver).
      {"127.0.7.03", false},       {"127.000.007.003", false},  {"127.0.7.010", false},
      {"0x7f.0.7.3", false},       {"127.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPingableAddress(c.text), c.ok) << "'" << c.text << "'";
}

TEST_F(SupervisionTest, RequestedPingsOnlyGoToPlainAddressesNotIgnoredAtMostOncePerSecond) {
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5));
  testing::WriteFile(a.work() / "IgnoreList.txt", "127.0.0.47\r\n");
  for (const char* refused : {"localhost", "0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.47", " 127.0.0.47"}) {
    a.network.RequestPing(refused);
    EXPECT_EQ(a.net.sckPing.State(), kSckClosed) << refused;
    EXPECT_TRUE(a.net.PendingPingIp.empty()) << refused;
  }
  FakePeer t1("127.0.0.45", kStationPort), t2("127.0.0.46", kStationPort);
  a.clock.Advance(5000);
  a.network.RequestPing("127.0.0.45");
  ASSERT_TRUE(WaitUntil([&] { return t1.connections() == 1; }, 3000));
  // Open: the next request waits even when a second has passed.
  a.clock.Advance(1500);
  a.network.RequestPing("127.0.0.46");
  a.network.CloseStalePing();
  EXPECT_EQ(a.net.PendingPingIp, "127.0.0.45");
  a.clock.Advance(600);
  a.network.CloseStalePing();
  ASSERT_EQ(a.net.sckPing.State(), kSckClosed);
  a.network.RequestPing("127.0.0.46");
  ASSERT_TRUE(WaitUntil([&] { return t2.connections() == 1; }, 3000));
  // Closed again, but within the second: refused.
  a.net.sckPing.Close();
  a.clock.Advance(900);
  a.network.RequestPing("127.0.0.45");
  RunFor(200);
  EXPECT_EQ(t1.connections(), 1u);
}

// ------------------------------------------------------------ ignore list --

TEST_F(SupervisionTest, IgnoreListCoversConnectionsTheServerRoundPingsAndRegistrations) {
  NetworkRig& b = Rig(SetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
  Tick(b);
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5), {{1, "", "127.0.0.32", 50.0, 5.0}});
  Tick(a);
  const fs::path ignore = a.work() / "IgnoreList.txt";

  // A peer already connected is closed by the round once it is ignored.
  auto c = RawSocket("127.0.0.48", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return c->bytesAvailable() > 0; }, 3000));
  testing::WriteFile(ignore, "127.0.0.48\r\n127.0.0.32 \r\n");
  Tick(a, kServerSockets);
  EXPECT_TRUE(WaitUntil([&] { return c->state() == QAbstractSocket::UnconnectedState; }, 3000));
  // Its next connection is refused without a greeting.
  auto again = RawSocket("127.0.0.48", "127.0.0.31", kStationPort);
  EXPECT_TRUE(WaitUntil([&] { return again->state() == QAbstractSocket::UnconnectedState; }, 3000));
  EXPECT_EQ(again->bytesAvailable(), 0);

  // The ping round leaves the ignored listed station alone.
  Tick(a, 10);
  RunFor(200);
  EXPECT_EQ(Count(b.EventLog(), "ConnectionRequest:127.0.0.31"), 0u);

  // Its greeting on a ping (opened by hand) does not register it.
  a.network.ShowPingTarget("127.0.0.32");
  int16_t slot = -1;
  a.network.PingUpdate("127.0.0.32", slot);
  ASSERT_TRUE(WaitUntil([&] { return a.net.PendingPingIp.empty(); }, 3000));
  EXPECT_EQ(Count(b.EventLog(), "ConnectionRequest:127.0.0.31"), 1u);
  EXPECT_EQ(a.stations.table[1].name, "");
  EXPECT_EQ(a.net.cOnline.Count(), 0);
  EXPECT_TRUE(a.net.PendingPingIp.empty());
}

// ------------------------------------------------------------ link viewer --

// `whole` digits, ".", one digit.
bool FixedDigits(const std::string& t, std::size_t whole) {
  if (t.size() != whole + 2 || t[whole] != '.') return false;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i != whole && (t[i] < '0' || t[i] > '9')) return false;
  return true;
}

class LinkTest : public SupervisionTest {
 protected:
  void SetUp() override {
    // 12:00:00.300 on the station's clocks.
    a_ = &Rig(SetupFor("127.0.0.31", "Alpha", 50.0, 4.0), {}, MakeDate(2026, 12, 13, 12, 0, 0, 300));
    Tick(*a_);  // now 12:00:01.300
    ASSERT_EQ(a_->net.sckLink.State(), kSckListening);
  }
  std::unique_ptr<QTcpSocket> Viewer() {
    auto v = RawSocket("127.0.0.39", "127.0.0.31", kLinkPort);
    EXPECT_TRUE(WaitUntil([&] { return a_->net.sckLink.State() == kSckConnected; }, 3000));
    return v;
  }
  void Strike(double strikeLon, double strikeLat, int16_t reject = 0) {
    double lon = 4.0, lat = 50.0;
    a_->network.UpdateLink(lon, lat, strikeLon, strikeLat, reject);
    lastStrikeLon_ = strikeLon;
  }
  NetworkRig* a_ = nullptr;
  double lastStrikeLon_ = 0;
};

TEST_F(LinkTest, OneExactLinePerLocatedStrike) {
  auto v = Viewer();
  Strike(4.0, 51.0);  // due north, one degree
  ASSERT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(ReadAll(*v), "2026-12-13 12:00:01.800000, 000111.3, 000.0, -1\n\r");

  // 400 ms later the half second carries into the next second.
  a_->clock.Advance(400);
  Strike(350.0, 50.0);  // a longitude past 180 is brought back first
  EXPECT_DOUBLE_EQ(lastStrikeLon_, -10.0);
  ASSERT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  const std::string line = ReadAll(*v);
  // "2026-12-13 12:00:02.200000, dddddd.d, ddd.d, -1" LF CR
  const std::string head = "2026-12-13 12:00:02.200000, ";
  ASSERT_EQ(line.size(), head.size() + 8 + 2 + 5 + 6) << line;
  EXPECT_EQ(line.substr(0, head.size()), head);
  const std::string distance = line.substr(head.size(), 8), bearing = line.substr(head.size() + 10, 5);
  EXPECT_EQ(line.substr(head.size() + 8, 2), ", ");
  EXPECT_EQ(line.substr(head.size() + 15), ", -1\n\r");
  EXPECT_TRUE(FixedDigits(distance, 6)) << distance;
  EXPECT_TRUE(FixedDigits(bearing, 3)) << bearing;
  EXPECT_NEAR(std::stod(distance), GreatCircleDistance(50.0, 4.0, 50.0, -10.0), 0.05);
  EXPECT_GT(std::stod(bearing), 260.0);  // westwards
  EXPECT_LT(std::stod(bearing), 280.0);

  // Not on the globe, or rejected: nothing.
  Strike(0.0, 0.0);
  Strike(5.0, 0.0);
  Strike(0.0, 51.0);
  Strike(5.0, 51.0, 1);
  RunFor(300);
  EXPECT_EQ(v->bytesAvailable(), 0);
  Strike(5.0, 51.0);
  EXPECT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(Count(ReadAll(*v), "\n\r"), 1u);
}

TEST_F(LinkTest, SecondViewerIsRefusedAndTheLinkListensAgainWhenTheViewerLeaves) {
  auto v = Viewer();
  auto second = RawSocket("127.0.0.40", "127.0.0.31", kLinkPort);
  EXPECT_TRUE(WaitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }, 2000));
  Strike(4.0, 51.0);
  ASSERT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(second->bytesAvailable(), 0);

  v->disconnectFromHost();
  ASSERT_TRUE(WaitUntil([&] { return a_->net.sckLink.State() != kSckConnected; }, 3000));
  Tick(*a_, 2);
  EXPECT_EQ(a_->net.sckLink.State(), kSckListening);
  auto third = Viewer();
  Strike(4.0, 51.0);
  EXPECT_TRUE(WaitUntil([&] { return third->bytesAvailable() > 0; }, 3000));
}

// ------------------------------------------------------- server-state list --

TEST_F(SupervisionTest, ServerStateListFlagsAndTheIgnoreListShortcut) {
  NetworkRig& a = Rig(SetupFor("127.0.0.31", "Alpha", 50.5, 4.5), {{1, "Known", "127.0.0.41", 50.0, 5.0}});
  Tick(a);
  auto known = RawSocket("127.0.0.41", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return known->bytesAvailable() > 0; }, 3000));
  auto stranger = RawSocket("127.0.0.42", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return stranger->bytesAvailable() > 0; }, 3000));
  stranger->write("hello\r");
  ASSERT_TRUE(WaitUntil([&] { return a.net.ServerMsgCount[2] == 1; }, 3000));

  a.network.FillServerStateList();
  const auto& items = a.form.CmbStateServer.Items();
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kServerSockets - 1));
  EXPECT_EQ(items[0], "1__S_127.0.0.41");
  EXPECT_EQ(items[1], "2_?__127.0.0.42");
  EXPECT_EQ(items[2], "3____");
  EXPECT_EQ(items[18], "19____");

  struct Case {
    int item;
    bool fileExists;
    const char* ignored;
    const char* clip;
    bool opens;
  };
  const Case cases[] = {
      {1, true, "", "127.0.0.42", true},
      {1, false, "", "127.0.0.42", false},
      {1, true, "127.0.0.42", "127.0.0.42", false},
      {0, true, "127.0.0.42", "127.0.0.41", true},
  };
  for (const Case& c : cases) {
    const fs::path ignore = a.work() / "IgnoreList.txt";
    fs::remove(ignore);
    a.net.ignoreList.count = 0;
    if (c.fileExists) testing::WriteFile(ignore, std::string(c.ignored) + "\r\n");
    a.form.CmbStateServer.SetListIndex(c.item);
    a.launcher.calls.clear();
    a.clipboard.Clear();
    a.network.CmbStateServer_Click();
    EXPECT_EQ(a.clipboard.GetText(), c.clip) << c.item;
    ASSERT_EQ(a.launcher.calls.size(), c.opens ? 1u : 0u) << c.item << " " << c.ignored;
    if (c.opens) {
      EXPECT_TRUE(a.launcher.calls[0].open);
      EXPECT_EQ(fs::path(a.launcher.calls[0].text), a.work() / "IgnoreList.txt");
    }
  }
}

}  // namespace
}  // namespace pv
