// The network's upkeep with whole stations in this process: listening,
// the marker file, the hold options, hanging and silent client connections,
// the ping round and the ping reader, the relay of the online list, pings a
// peer asks for (and the limits on them), the link viewer, the ignore list
// and the server-state list. The stations run on manual clocks, so the 1-,
// 6- and 25-minute rules are stepped through rather than waited for; their
// sockets are real, on loopback addresses of their own.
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

#include "app/network.h"
#include "app/station.h"
#include "core/globe.h"
#include "core/textutil.h"
#include "network/protocol.h"
#include "platform/clock.h"
#include "support/qtenv.h"
#include "support/widgetapp.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterWidgetApp();

namespace fs = std::filesystem;
using testing::StationSetup;
using testing::StationListFile;
using testing::StationListLine;
using testing::StationRig;
using testing::WaitUntil;

// Runs the event loop for a while.
void Pump(int ms) { WaitUntil([] { return false; }, ms); }

// Everything the station wrote to its event log so far.
std::string EventLog(const StationRig& rig) {
  std::string all;
  for (const char* name : {"log", "Log"}) {
    const fs::path folder = rig.work() / name;
    if (!fs::is_directory(folder)) continue;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".log") all += testing::ReadFile(e.path());
  }
  return all;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Tags of the two client sockets: the slots they listen to ("" none).
StationSetup StationSetupFor(const std::string& address, const std::string& name, double lat, double lon,
               std::string list = {}, const std::string& tag0 = "", const std::string& tag1 = "") {
  StationSetup s;
  s.bindAddress = address;
  s.name = name;
  s.latitude = lat;
  s.longitude = lon;
  s.stationList = std::move(list);
  s.settings = {{"ClientSocket", "Tag 0", tag0}, {"ClientSocket", "Tag 1", tag1}};
  return s;
}

// A peer that speaks raw TCP: a listener on address:port that keeps every
// connection, optionally greets each, and collects what they send.
class FakePeer {
 public:
  FakePeer(const std::string& address, int port, std::string greeting = {})
      : greeting_(std::move(greeting)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* c = server_.nextPendingConnection()) {
        conns_.push_back(c);
        const std::size_t k = received_.size();
        received_.emplace_back();
        QObject::connect(c, &QTcpSocket::readyRead, [this, c, k] {
          const QByteArray b = c->readAll();
          received_[k].append(b.constData(), static_cast<std::size_t>(b.size()));
        });
        if (!greeting_.empty()) c->write(greeting_.data(), static_cast<qint64>(greeting_.size()));
      }
    });
    listening_ = server_.listen(QHostAddress(QString::fromStdString(address)), static_cast<quint16>(port));
  }
  bool listening() const { return listening_; }
  std::size_t connections() const { return conns_.size(); }
  const std::string& received(std::size_t k) const { return received_.at(k); }
  QTcpSocket* connection(std::size_t k) const { return conns_.at(k); }

 private:
  QTcpServer server_;
  std::string greeting_;
  bool listening_ = false;
  std::vector<QTcpSocket*> conns_;
  std::vector<std::string> received_;
};

// A raw client bound to a loopback address of its own.
std::unique_ptr<QTcpSocket> RawClient(const std::string& from, const std::string& to, int port) {
  auto c = std::make_unique<QTcpSocket>();
  c->bind(QHostAddress(QString::fromStdString(from)), 0);
  c->connectToHost(QString::fromStdString(to), static_cast<quint16>(port));
  return c;
}

std::string ReadAll(QTcpSocket& c) {
  const QByteArray b = c.readAll();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

class SupervisionTest : public ::testing::Test {
 protected:
  // A station started with its own timer of the supervision tick off: the
  // test calls the tick itself, one second of the manual clock each.
  StationRig& Rig(StationSetup setup, double now = 0) {
    const fs::path root = dir_ / ("rig" + std::to_string(rigs_.size()));
    fs::create_directories(root);
    auto rig = std::make_unique<StationRig>(root, std::move(setup));
    if (now != 0) rig->clock.SetNow(now);
    rig->Start();
    rig->station.net.Timer3.SetEnabled(false);
    rigs_.push_back(std::move(rig));
    return *rigs_.back();
  }
  static void Tick(StationRig& rig, int n = 1) {
    for (int i = 0; i < n; ++i) {
      rig.Advance(1000);
      rig.station.network.Timer3_Timer();
      Pump(0);
    }
  }
  void TearDown() override { rigs_.clear(); }

  testing::TempDir dir_;
  std::vector<std::unique_ptr<StationRig>> rigs_;
};

std::string ListOf(const std::string& address, const std::string& name, double lat, double lon, int slot = 1) {
  std::vector<std::string> lines;
  for (int i = 1; i < slot; ++i) lines.push_back(StationListLine(i, "", "0.0.0.0", 0, 0));
  lines.push_back(StationListLine(slot, name, address, lat, lon));
  return StationListFile(lines);
}

// ---------------------------------------------------------------- listening --

TEST_F(SupervisionTest, FirstTickListensOnStationAndLinkPortsAndLogsIt) {
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5));
  EXPECT_EQ(a.station.net.sckServer[0]->State(), kSckClosed);
  Tick(a);
  EXPECT_EQ(a.station.net.sckServer[0]->State(), kSckListening);
  EXPECT_EQ(a.station.net.sckLink.State(), kSckListening);
  const std::string log = EventLog(a);
  EXPECT_NE(log.find("-->sckServer(0).Listen 4711"), std::string::npos) << log;
  EXPECT_NE(log.find("-->sckLink.Listen 4712"), std::string::npos) << log;

  // A peer that connects is greeted.
  auto c = RawClient("127.0.0.39", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return c->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(ReadAll(*c).rfind("#O", 0), 0u);
}

// ------------------------------------------------------- marker file, holds --

class TwoStations : public SupervisionTest {
 protected:
  // A (client socket 0 on slot 1) listens to B.
  void SetUp() override {
    b_ = &Rig(StationSetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
    Tick(*b_);
    a_ = &Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5, ListOf("127.0.0.32", "Bravo", 50.0, 5.0), "1"));
    Tick(*a_);
    ASSERT_TRUE(Connected());
  }
  bool Connected() {
    return WaitUntil([&] { return a_->station.net.sckClient[0]->State() == kSckConnected; }, 3000);
  }
  std::size_t Accepts() { return Count(EventLog(*b_), "ConnectionRequest:127.0.0.31"); }

  StationRig* a_ = nullptr;
  StationRig* b_ = nullptr;
};

TEST_F(TwoStations, MarkerFileClosesEverythingForOneTickThenAllComesBack) {
  testing::WriteFile(a_->work() / "routeripchanged.txt", "");
  ASSERT_TRUE(fs::exists(a_->work() / "routeripchanged.txt"));
  Tick(*a_);
  EXPECT_FALSE(fs::exists(a_->work() / "routeripchanged.txt"));
  EXPECT_EQ(a_->station.net.sckServer[0]->State(), kSckClosed);
  // That tick neither listens nor reconnects.
  Pump(200);
  EXPECT_EQ(a_->station.net.sckServer[0]->State(), kSckClosed);
  EXPECT_EQ(a_->station.net.sckClient[0]->State(), kSckClosed);

  Tick(*a_);
  EXPECT_EQ(a_->station.net.sckServer[0]->State(), kSckListening);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Accepts(), 2u);
}

TEST_F(TwoStations, HoldingTheServerClosesOneSocketPerRoundAndRefusesUntilCleared) {
  // C connects to A's server; holding closes it when the round gets there,
  // and the listener too.
  auto c = RawClient("127.0.0.39", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return c->bytesAvailable() > 0; }, 3000));
  a_->station.window.form.optionHoldServer.SetValue(1);
  Tick(*a_, kServerSockets);
  for (int16_t i = 0; i < kServerSockets; ++i) EXPECT_EQ(a_->station.net.sckServer[i]->State(), kSckClosed) << i;
  EXPECT_TRUE(WaitUntil([&] { return c->state() == QAbstractSocket::UnconnectedState; }, 3000));

  auto refused = RawClient("127.0.0.39", "127.0.0.31", kStationPort);
  EXPECT_TRUE(WaitUntil([&] { return refused->state() == QAbstractSocket::UnconnectedState; }, 3000));

  a_->station.window.form.optionHoldServer.SetValue(0);
  Tick(*a_);
  EXPECT_EQ(a_->station.net.sckServer[0]->State(), kSckListening);
}

TEST_F(TwoStations, HoldingTheClientClosesItAndClearingReconnects) {
  a_->station.window.form.OptionHoldClient.SetValue(1);
  Tick(*a_);
  EXPECT_EQ(a_->station.net.sckClient[0]->State(), kSckClosed);
  Tick(*a_, 3);
  Pump(200);
  EXPECT_EQ(a_->station.net.sckClient[0]->State(), kSckClosed);
  EXPECT_EQ(Accepts(), 1u);

  a_->station.window.form.OptionHoldClient.SetValue(0);
  Tick(*a_);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Accepts(), 2u);
}

TEST_F(TwoStations, SilentConnectionIsClosedInTheSixthMinuteBlockAndReconnected) {
  // The first minute block comes with the 60th tick since start.
  Tick(*a_, 358);
  EXPECT_EQ(a_->station.net.sckClient[0]->State(), kSckConnected);
  EXPECT_EQ(Accepts(), 1u);
  EXPECT_EQ(Count(EventLog(*a_), "-->sckClient(0).Close"), 0u);
  Tick(*a_);  // the sixth minute block
  EXPECT_EQ(Count(EventLog(*a_), "-->sckClient(0).Close"), 1u);
  EXPECT_TRUE(WaitUntil([&] { return Accepts() == 2; }, 3000));
  EXPECT_TRUE(Connected());
}

TEST_F(TwoStations, DetectionLinesKeepAConnectionAlive) {
  for (int minute = 0; minute < 8; ++minute) {
    Tick(*a_, 60);
    b_->station.network.QueueDetectionMessage(b_->clock.Now(), 45, -60, 1000 + minute, 7);
    Pump(50);
  }
  EXPECT_EQ(a_->station.net.sckClient[0]->State(), kSckConnected);
  EXPECT_EQ(Accepts(), 1u);
}

// ------------------------------------------------------ hanging connections --

TEST_F(SupervisionTest, RefusedConnectionIsCutOffAtOnceThenAtMostEvery30Seconds) {
  // Nobody listens at 127.0.0.38: every attempt ends in the error state.
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5, ListOf("127.0.0.38", "Nobody", 50.0, 5.0), "1"));
  Socket& client = *a.station.net.sckClient[0];
  Tick(a);  // connects
  ASSERT_TRUE(WaitUntil([&] { return client.State() == kSckError; }, 3000));
  Tick(a);  // the first tick that sees it cuts it off
  EXPECT_EQ(client.State(), kSckClosed);
  EXPECT_EQ(Count(EventLog(a), "-->sckClient(0).Close"), 1u);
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
  StationRig& b = Rig(StationSetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
  Tick(b);
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5, ListOf("127.0.0.32", "", 50.0, 5.0)));
  const auto pings = [&] { return Count(EventLog(b), "ConnectionRequest:127.0.0.31"); };
  Tick(a, 4);
  Pump(200);
  EXPECT_EQ(pings(), 0u);
  Tick(a);  // the fifth
  ASSERT_TRUE(WaitUntil([&] { return pings() == 1 && a.station.net.PendingPingIp.empty(); }, 3000));

  // The greeting registered the station and put it on the online list.
  const ClassMapper& slot1 = *a.station.location.Mappers[1];
  EXPECT_EQ(slot1.sRemoteName, "Bravo");
  EXPECT_EQ(a.station.window.form.txtLastPing.BackColor(), 0xFFFFFFu);
  ASSERT_EQ(a.station.window.form.lstOnline.ListCount(), 1);
  EXPECT_NE(a.station.window.form.lstOnline.Items()[0].find("127.0.0.32"), std::string::npos);
  EXPECT_NE(a.station.window.form.lstOnline.Items()[0].find("Bravo"), std::string::npos);

  // Heard just now: not pinged again until 25 minutes have passed.
  a.station.location.Mappers[1]->dLastHeared = a.clock.Now();
  a.Advance(24 * 60 * 1000 + 54 * 1000);  // 24:54, then five ticks to 24:59
  Tick(a, 5);
  Pump(200);
  EXPECT_EQ(pings(), 1u);
  a.Advance(1000);  // 25:00 exactly: not heard within 25 minutes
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
    StationRig& a = Rig(StationSetupFor(c.station, "Alpha", 50.5, 4.5,
                                        StationListFile({StationListLine(1, "First", "127.0.12.105", 50.0, 5.0),
                                                         StationListLine(2, "Second", "127.0.12.106", 51.0, 6.0)})));
    testing::WriteFile(a.work() / "IgnoreList.txt", c.ignoreList);
    Tick(a, 5);
    EXPECT_TRUE(WaitUntil([&] { return first.connections() + second.connections() > 0; }, 3000))
        << "the round pinged nobody";
    Pump(100);
    EXPECT_EQ(first.connections() > 0, c.firstPinged);
    EXPECT_EQ(second.connections() > 0, c.secondPinged);
  }
}

TEST_F(SupervisionTest, UnansweredPingIsClosedAfter2000MsAndReportedAtTheNextPing) {
  FakePeer silent("127.0.0.33", kStationPort);
  ASSERT_TRUE(silent.listening());
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5, ListOf("127.0.0.33", "Quiet", 50.0, 5.0)));
  Tick(a, 5);
  ASSERT_TRUE(WaitUntil([&] { return a.station.net.sckPing.State() == kSckConnected; }, 3000));
  const std::string pending = a.station.net.PendingPingIp;
  EXPECT_EQ(pending, "1 Quiet");
  EXPECT_EQ(a.station.window.form.txtLastPing.BackColor(), 0xFF0000u);

  a.Advance(2000);
  a.station.network.CloseStalePing();
  EXPECT_EQ(a.station.net.sckPing.State(), kSckConnected);
  a.Advance(1);
  a.station.network.CloseStalePing();
  EXPECT_EQ(a.station.net.sckPing.State(), kSckClosed);

  // The next ping to an unlisted address reports it as unanswered ...
  EXPECT_EQ(a.station.window.form.txtBadPing.Text(), "0.0.0.0");
  a.station.network.ShowPingTarget("127.0.0.34");
  EXPECT_EQ(a.station.window.form.txtBadPing.Text(), pending);
  EXPECT_EQ(a.station.net.PendingPingIp, "127.0.0.34");
  // ... one to a listed station does not.
  a.station.network.ShowPingTarget("127.0.0.33");
  EXPECT_EQ(a.station.window.form.txtBadPing.Text(), pending);
  EXPECT_EQ(a.station.net.BadPingIp, pending);
}

// ---------------------------------------------------------------- relay --

TEST_F(SupervisionTest, RelaySendsTheRecordToReadersOfItAndTheOldHelloToOthers) {
  const double t0 = MakeDate(2026, 12, 13, 11, 55, 2);
  const std::string greet = "2026/12/13 11:55:00 Connected to Peltrovan, Peer";
  const std::string rest = ", 005.00000, 050.00000, 8.5.31, 0\n\r";
  FakePeer reader("127.0.0.35", kStationPort, "#O" + greet + "R" + rest);
  FakePeer old("127.0.0.36", kStationPort, greet + "O" + rest);
  ASSERT_TRUE(reader.listening() && old.listening());
  StationSetup setup = StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5,
                         StationListFile({StationListLine(1, "PeerR", "127.0.0.35", 50.0, 5.0),
                                          StationListLine(2, "PeerO", "127.0.0.36", 51.0, 6.0)}),
                         "1", "2");
  setup.settings.emplace_back("Setting", "Announcement", "Hi there");
  StationRig& a = Rig(std::move(setup), t0);
  Tick(a);
  ASSERT_TRUE(WaitUntil([&] { return reader.connections() == 1 && old.connections() == 1; }, 3000));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return a.station.net.sckClient[0]->State() == kSckConnected &&
               a.station.net.sckClient[1]->State() == kSckConnected && HasCapability(a.station.location.Mappers[1]->tCapability, kCapRelay);
      },
      3000));
  Pump(100);
  EXPECT_FALSE(HasCapability(a.station.location.Mappers[2]->tCapability, kCapRelay));
  const std::size_t helloR = reader.received(0).size();
  const std::size_t helloO = old.received(0).size();

  a.station.net.cOnline.Init(50);
  a.station.net.cOnline.Update("Gamma, far", "10.0.0.7", "007.25000", "49.50000", t0, a.station.locale);
  a.station.network.RelayOnlineStation();
  ASSERT_TRUE(WaitUntil([&] { return reader.received(0).size() > helloR && old.received(0).size() > helloO; }, 3000));
  const std::string record = "2026/12/13 11:55:02,10.0.0.7,49.50000,007.25000,Gamma  far,Hi there,#O\r";
  EXPECT_EQ(reader.received(0).substr(helloR), record);
  EXPECT_EQ(old.received(0).substr(helloO), "1899/12/30 00:00:00,127.0.0.31,50.50000,004.50000,Gamma, far,Hi there\r");
  EXPECT_EQ(a.station.net.cOnline.Count(), 0);

  // With nothing left, nothing is sent.
  a.station.network.RelayOnlineStation();
  Pump(100);
  EXPECT_EQ(reader.received(0).size(), helloR + record.size());
}

TEST_F(TwoStations, MinuteBlockListsConnectedStationsAndThisOneThenRelaysTheOldest) {
  Tick(*a_, 58);
  EXPECT_EQ(a_->station.window.form.lstOnline.ListCount(), 0);
  Tick(*a_);  // the first minute block
  // Bravo (connected on client 0) and Alpha went in; Bravo left with the relay.
  ASSERT_EQ(a_->station.net.cOnline.Count(), 1);
  OnlineEntry e;
  ASSERT_TRUE(a_->station.net.cOnline.Top(e));
  EXPECT_EQ(e.name, "Alpha");
  EXPECT_EQ(e.address, "0.0.0.0");
  EXPECT_EQ(e.longitude, "004.50000");
  EXPECT_EQ(e.latitude, "50.50000");
  ASSERT_EQ(a_->station.window.form.lstOnline.ListCount(), 2);
  EXPECT_NE(a_->station.window.form.lstOnline.Items()[0].find(", 127.0.0.32, 005.00000, 50.00000, Bravo"),
            std::string::npos)
      << a_->station.window.form.lstOnline.Items()[0];
}

TEST_F(SupervisionTest, ThirdStationHearsOfAPeerThroughTheRelayAndPingsIt) {
  // A listens to B and to C; C does not know B.
  StationRig& b = Rig(StationSetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
  StationRig& c = Rig(StationSetupFor("127.0.0.33", "Charlie", 49.0, 6.0));
  Tick(b);
  Tick(c);
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5,
                                      StationListFile({StationListLine(1, "Bravo", "127.0.0.32", 50.0, 5.0),
                                                       StationListLine(2, "Charlie", "127.0.0.33", 49.0, 6.0)}),
                                      "1", "2"));
  Tick(a);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return a.station.net.sckClient[0]->State() == kSckConnected && a.station.net.sckClient[1]->State() == kSckConnected;
      },
      3000));
  Tick(a, 59);  // the minute block relays the oldest entry, Bravo
  ASSERT_TRUE(WaitUntil([&] { return Count(EventLog(b), "ConnectionRequest:127.0.0.33") == 1; }, 3000));
  ASSERT_TRUE(WaitUntil([&] { return c.station.net.cOnline.Count() == 1; }, 3000));
  OnlineEntry e;
  ASSERT_TRUE(c.station.net.cOnline.Top(e));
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
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5));
  testing::WriteFile(a.work() / "IgnoreList.txt", "127.0.0.47\r\n");
  for (const char* refused : {"localhost", "0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.47", " 127.0.0.47"}) {
    a.station.network.RequestPing(refused);
    EXPECT_EQ(a.station.net.sckPing.State(), kSckClosed) << refused;
    EXPECT_TRUE(a.station.net.PendingPingIp.empty()) << refused;
  }
  FakePeer t1("127.0.0.45", kStationPort), t2("127.0.0.46", kStationPort);
  a.Advance(5000);
  a.station.network.RequestPing("127.0.0.45");
  ASSERT_TRUE(WaitUntil([&] { return t1.connections() == 1; }, 3000));
  // Open: the next request waits even when a second has passed.
  a.Advance(1500);
  a.station.network.RequestPing("127.0.0.46");
  a.station.network.CloseStalePing();
  EXPECT_EQ(a.station.net.PendingPingIp, "127.0.0.45");
  a.Advance(600);
  a.station.network.CloseStalePing();
  ASSERT_EQ(a.station.net.sckPing.State(), kSckClosed);
  a.station.network.RequestPing("127.0.0.46");
  ASSERT_TRUE(WaitUntil([&] { return t2.connections() == 1; }, 3000));
  // Closed again, but within the second: refused.
  a.station.net.sckPing.Close();
  a.Advance(900);
  a.station.network.RequestPing("127.0.0.45");
  Pump(200);
  EXPECT_EQ(t1.connections(), 1u);
}

TEST_F(SupervisionTest, FloodOfRelayedRecordsPingsAtABoundedRateAndTheTickGoesOn) {
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5));
  testing::WriteFile(a.work() / "IgnoreList.txt", "127.0.0.59\r\n");
  Tick(a);
  // The detection tick moves the manual clock on, as real time would.
  int ticks = 0;
  auto tick = std::move(a.station.detection.Timer1.OnTimer);
  a.station.detection.Timer1.OnTimer = [&] {
    ++ticks;
    a.Advance(100);
    tick();
  };
  std::vector<std::unique_ptr<FakePeer>> targets;
  for (int i = 50; i <= 59; ++i)
    targets.push_back(std::make_unique<FakePeer>("127.0.0." + std::to_string(i), kStationPort));
  const auto pinged = [&] {
    std::size_t n = 0;
    for (const auto& t : targets) n += t->connections();
    return n;
  };

  auto flood = RawClient("127.0.0.39", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return flood->bytesAvailable() > 0; }, 3000));
  const char* const junk[] = {"0.0.0.0", "255.255.255.255", "224.0.0.9", "localhost", "127.0.0.59"};
  const auto started = std::chrono::steady_clock::now();
  const uint32_t tick0 = a.clock.TickCount();
  for (int i = 0; i < 10000; ++i) {
    const std::string target = i % 2 == 0 ? "127.0.0." + std::to_string(50 + (i / 2) % 9) : junk[(i / 2) % 5];
    const std::string record = "2026/12/13 11:55:02," + target + ",49.50000,007.25000,Flood" +
                               std::to_string(i) + ",x,#O\r";
    flood->write(record.data(), static_cast<qint64>(record.size()));
    if (i % 100 == 99) {
      flood->flush();
      Pump(30);  // one burst of blocks after another
    }
  }
  flood->flush();
  Pump(3000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double station = (a.clock.TickCount() - tick0) / 1000.0;

  EXPECT_GE(pinged(), 1u);
  EXPECT_LE(static_cast<double>(pinged()), station + 1) << "station seconds " << station;
  EXPECT_EQ(targets.back()->connections(), 0u);  // the ignored one
  // The detection tick kept its pace (10 a second; a loaded machine slows it).
  EXPECT_GE(ticks, static_cast<int>(wall * 10 * 0.3)) << "wall " << wall;
  a.station.detection.Timer1.OnTimer = std::move(tick);
}

// ------------------------------------------------------------ ignore list --

TEST_F(SupervisionTest, IgnoreListCoversConnectionsTheServerRoundPingsAndRegistrations) {
  StationRig& b = Rig(StationSetupFor("127.0.0.32", "Bravo", 50.0, 5.0));
  Tick(b);
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5, ListOf("127.0.0.32", "", 50.0, 5.0)));
  Tick(a);
  const fs::path ignore = a.work() / "IgnoreList.txt";

  // A peer already connected is closed by the round once it is ignored.
  auto c = RawClient("127.0.0.48", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return c->bytesAvailable() > 0; }, 3000));
  testing::WriteFile(ignore, "127.0.0.48\r\n127.0.0.32 \r\n");
  Tick(a, kServerSockets);
  EXPECT_TRUE(WaitUntil([&] { return c->state() == QAbstractSocket::UnconnectedState; }, 3000));
  // Its next connection is refused without a greeting.
  auto again = RawClient("127.0.0.48", "127.0.0.31", kStationPort);
  EXPECT_TRUE(WaitUntil([&] { return again->state() == QAbstractSocket::UnconnectedState; }, 3000));
  EXPECT_EQ(again->bytesAvailable(), 0);

  // The ping round leaves the ignored listed station alone.
  Tick(a, 10);
  Pump(200);
  EXPECT_EQ(Count(EventLog(b), "ConnectionRequest:127.0.0.31"), 0u);

  // Its greeting on a ping (opened by hand) does not register it.
  a.station.network.ShowPingTarget("127.0.0.32");
  int16_t slot = -1;
  a.station.location.stationList->StationListPingUpdate("127.0.0.32", slot);
  ASSERT_TRUE(WaitUntil([&] { return a.station.net.PendingPingIp.empty(); }, 3000));
  EXPECT_EQ(Count(EventLog(b), "ConnectionRequest:127.0.0.31"), 1u);
  EXPECT_EQ(a.station.location.Mappers[1]->sRemoteName, "");
  EXPECT_EQ(a.station.net.cOnline.Count(), 0);
  EXPECT_TRUE(a.station.net.PendingPingIp.empty());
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
    a_ = &Rig(StationSetupFor("127.0.0.31", "Alpha", 50.0, 4.0), MakeDate(2026, 12, 13, 12, 0, 0, 300));
    Tick(*a_);  // now 12:00:01.300
    ASSERT_EQ(a_->station.net.sckLink.State(), kSckListening);
  }
  std::unique_ptr<QTcpSocket> Viewer() {
    auto v = RawClient("127.0.0.39", "127.0.0.31", kLinkPort);
    EXPECT_TRUE(WaitUntil([&] { return a_->station.net.sckLink.State() == kSckConnected; }, 3000));
    return v;
  }
  void Strike(double strikeLon, double strikeLat, int16_t reject = 0) {
    double lon = 4.0, lat = 50.0;
    a_->station.network.UpdateLink(lon, lat, strikeLon, strikeLat, reject);
    lastStrikeLon_ = strikeLon;
  }
  StationRig* a_ = nullptr;
  double lastStrikeLon_ = 0;
};

TEST_F(LinkTest, OneExactLinePerLocatedStrike) {
  auto v = Viewer();
  Strike(4.0, 51.0);  // due north, one degree
  ASSERT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(ReadAll(*v), "2026-12-13 12:00:01.800000, 000111.3, 000.0, -1\n\r");

  // 400 ms later the half second carries into the next second.
  a_->Advance(400);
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
  Pump(300);
  EXPECT_EQ(v->bytesAvailable(), 0);
  Strike(5.0, 51.0);
  EXPECT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(Count(ReadAll(*v), "\n\r"), 1u);
}

TEST_F(LinkTest, SecondViewerIsRefusedAndTheLinkListensAgainWhenTheViewerLeaves) {
  auto v = Viewer();
  auto second = RawClient("127.0.0.40", "127.0.0.31", kLinkPort);
  EXPECT_TRUE(WaitUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }, 2000));
  Strike(4.0, 51.0);
  ASSERT_TRUE(WaitUntil([&] { return v->bytesAvailable() > 0; }, 3000));
  EXPECT_EQ(second->bytesAvailable(), 0);

  v->disconnectFromHost();
  ASSERT_TRUE(WaitUntil([&] { return a_->station.net.sckLink.State() != kSckConnected; }, 3000));
  Tick(*a_, 2);
  EXPECT_EQ(a_->station.net.sckLink.State(), kSckListening);
  auto third = Viewer();
  Strike(4.0, 51.0);
  EXPECT_TRUE(WaitUntil([&] { return third->bytesAvailable() > 0; }, 3000));
}

// ------------------------------------------------------- server-state list --

TEST_F(SupervisionTest, ServerStateListFlagsAndTheIgnoreListShortcut) {
  StationRig& a = Rig(StationSetupFor("127.0.0.31", "Alpha", 50.5, 4.5, ListOf("127.0.0.41", "Known", 50.0, 5.0)));
  Tick(a);
  auto known = RawClient("127.0.0.41", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return known->bytesAvailable() > 0; }, 3000));
  auto stranger = RawClient("127.0.0.42", "127.0.0.31", kStationPort);
  ASSERT_TRUE(WaitUntil([&] { return stranger->bytesAvailable() > 0; }, 3000));
  stranger->write("hello\r");
  ASSERT_TRUE(WaitUntil([&] { return a.station.net.ServerMsgCount[2] == 1; }, 3000));

  a.station.network.FillServerStateList();
  const auto& items = a.station.window.form.CmbStateServer.Items();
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
    a.station.net.ignoreList.count = 0;
    if (c.fileExists) testing::WriteFile(ignore, std::string(c.ignored) + "\r\n");
    a.station.window.form.CmbStateServer.SetListIndex(c.item);
    a.launcher.calls.clear();
    a.clipboard.Clear();
    a.station.network.CmbStateServer_Click();
    EXPECT_EQ(a.clipboard.GetText(), c.clip) << c.item;
    ASSERT_EQ(a.launcher.calls.size(), c.opens ? 1u : 0u) << c.item << " " << c.ignored;
    if (c.opens) {
      EXPECT_TRUE(a.launcher.calls[0].open);
      EXPECT_EQ(fs::path(a.launcher.calls[0].text), a.work() / "IgnoreList.txt");
    }
  }
}

// ------------------------------------------------------------- minute block --

// The once-a-minute work besides the network's: the noise log line with the
// thresholds since the last one, the own clock figure that greetings carry,
// and the directions to the shown station.
TEST_F(SupervisionTest, MinuteBlockLogsNoiseSetsTheClockFigureAndShowsDirections) {
  StationSetup setup = StationSetupFor("127.0.0.60", "Minute", 50.5, 4.5);
  setup.settings.push_back({"setting", "NoiseLog", "1"});
  StationRig& rig = Rig(setup, MakeDate(2026, 12, 14, 10, 0, 30));
  Station& s = rig.station;
  ASSERT_TRUE(s.settings.NoiseLog);

  // The sample clock ran at exactly 22050 frames a second for four minutes.
  const double t0 = rig.clock.Now();
  for (int k = 0; k < 4; ++k) s.detection.cClockDrift->Update(t0 + k * 61 / 86400.0, k * 61.0 * 22050);
  const double rate = s.detection.cClockDrift->GetCoarse();
  ASSERT_GT(rate, 0);

  s.detection.detector.AutoThresholdMax = 812;
  s.detection.detector.DetectionThreshold = 400;
  s.detection.detector.AutoThresholdMin = 123;
  Tick(rig, 59);
  EXPECT_EQ(s.location.Mappers[0]->dClock, 0);  // not before the 60th tick
  Tick(rig, 1);
  EXPECT_DOUBLE_EQ(s.location.Mappers[0]->dClock, rate / 22);
  // The clock read-out: that figure, the shown station's (none yet) and
  // their difference, each rounded down.
  const std::string own = FormatDot(std::floor(rate / 22), "0");
  EXPECT_EQ(s.window.form.txtLocalClockDrift.Text(), own);
  EXPECT_EQ(s.window.form.txtRemoteClockDrift.Text(), "0");
  EXPECT_EQ(s.window.form.txtDiffLocalRemote.Text(), own);
  EXPECT_EQ(s.detection.detector.AutoThresholdMax, 400);
  EXPECT_EQ(s.detection.detector.AutoThresholdMin, 400);

  // One line: the date and time, then maximum, threshold and minimum.
  const fs::path noise = rig.work() / "log" / "Noise20261214.log";
  ASSERT_TRUE(fs::exists(noise));
  const std::string line = testing::ReadFile(noise);
  EXPECT_EQ(line.substr(19), "; 812; 400; 123\r\n") << line;
  EXPECT_EQ(line.substr(0, 11), "2026/12/14 ");

  // A peer that connects now is greeted with that clock figure.
  auto client = RawClient("127.0.0.61", "127.0.0.60", 4711);
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    got += ReadAll(*client);
    return got.size() >= 2 && got.compare(got.size() - 2, 2, "\n\r") == 0;
  }, 5000)) << got;
  const std::string figure = ", " + FormatDot(rate / 22, "0") + "\n\r";
  EXPECT_EQ(got.substr(got.size() - figure.size()), figure) << got;

  // On a map without a centre: no station in the shown slot (1) gives
  // empty boxes, not "NAN"; a station elsewhere on the map gives the
  // direction on the map, folded into 0..180. (Start-up ties the map to
  // the globe.)
  s.location.Mappers[0]->MapLongitude = 0;
  s.location.Mappers[0]->MapLatitude = 0;
  s.location.HomeX = 0;
  s.location.HomeY = 0;
  Tick(rig);
  EXPECT_EQ(s.window.form.txtAngleClientServer.Text(), "");
  EXPECT_EQ(s.window.form.txtAngleServerClient.Text(), "");
  s.location.Mappers[1]->RemoteX = 10;
  s.location.Mappers[1]->RemoteY = -10;
  Tick(rig);
  EXPECT_EQ(s.window.form.txtAngleClientServer.Text(), "135.0");
}

}  // namespace
}  // namespace pv
