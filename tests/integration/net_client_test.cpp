// The client side of a whole station in this process: its slots, the
// bearing the road turns for the shown station, the hello it sends when it
// connects, what the station list takes from a peer's greeting and lines,
// and the rules that keep a peer from taking over another listed station.
// Peers are raw Qt sockets on loopback addresses of their own, or a second
// station in this process that reads this one's name from its lines.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/settingskeys.h"
#include "location/mapper.h"
#include "network/network.h"
#include "network/protocol.h"
#include "platform/clock.h"
#include "station/station.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/peerlines.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::Det;
using testing::Greeting;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::EventLogs;
using testing::ReadFile;
using testing::ReadLines;
using testing::StationListFile;
using testing::StationListLine;
using testing::StationRig;
using testing::TempDir;
using testing::WaitUntil;
using testing::WriteFile;

constexpr char kHome[] = "127.0.0.20";
constexpr char kAlpha[] = "127.0.0.21";
constexpr char kBravo[] = "127.0.0.22";
constexpr char kStranger[] = "127.0.0.29";
constexpr int kWaitMs = 5000;

// Alpha in slot 1 and Bravo in slot 2, both with an address.
std::string TwoStations() {
  return StationListFile({StationListLine(1, "Alpha", kAlpha, 51.0, 4.5),
                          StationListLine(2, "Bravo", kBravo, 50.0, 5.5)});
}

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

// A started station at kHome whose first client socket serves slot 1 (the
// shown slot) and whose second is free. Its timers are stopped: the tests
// run the handlers themselves.
std::unique_ptr<StationRig> StartRig(const fs::path& root, std::string stationList = TwoStations(),
                                     Settings extra = {}) {
  Settings settings = {{"ClientSocket", "Tag 0", "1"},
                       {"ClientSocket", "Tag 1", ""},
                       {"Setting", "MapperIndex", "1"},
                       {"Setting", "Announcement", "Rain, and thunder"}};
  settings.insert(settings.end(), extra.begin(), extra.end());
  auto rig = std::make_unique<StationRig>(root, testing::StationSetup{.bindAddress = kHome,
                                                                  .name = "Home Station",
                                                                  .latitude = 50.93272,
                                                                  .longitude = 4.43579,
                                                                  .stationList = std::move(stationList),
                                                                  .settings = std::move(settings)});
  rig->clock.SetNow(MakeDate(2026, 12, 13, 11, 53, 41));
  rig->Start();
  for (Timer* t : {&rig->station.detection.Timer1, &rig->station.detection.Timer2, &rig->station.heartbeat.Timer3, &rig->station.detection.TimerDelay})
    t->SetEnabled(false);
  return rig;
}

std::vector<std::vector<std::string>> ListColumns(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : ReadLines(file)) {
    std::vector<std::string> cols;
    std::size_t start = 0;
    for (;;) {
      const std::size_t sep = line.find("; ", start);
      std::string col = line.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
      while (!col.empty() && col.back() == ' ') col.pop_back();
      while (!col.empty() && col.front() == ' ') col.erase(0, 1);
      cols.push_back(col);
      if (sep == std::string::npos) break;
      start = sep + 2;
    }
    rows.push_back(cols);
  }
  return rows;
}

void ExpectWellFormedList(const fs::path& file) {
  const auto rows = ListColumns(file);
  ASSERT_EQ(rows.size(), 100u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), 12u) << "line " << i + 1;
}

// ---------------------------------------------------------------- slots --

TEST(ClientSlots, LabelsBeforeAndAfterTheList) {
  TempDir dir;
  {
    const auto rig = StartRig(dir / "nolist", "");
    const MapperArray& m = rig->station.location.Mappers;
    ASSERT_EQ(m.size(), 101u);
    for (std::size_t i = 0; i < m.size(); ++i) {
      ASSERT_TRUE(m[i]) << i;
      EXPECT_EQ(m[i]->sLocalName, "Station " + std::to_string(i + 1));
      EXPECT_EQ(m[i]->MapperIndex, static_cast<int16_t>(i));
      EXPECT_FALSE(m[i]->MapperActive()) << i;
    }
  }
  {
    const auto rig = StartRig(dir / "list");
    const MapperArray& m = rig->station.location.Mappers;
    EXPECT_EQ(m[0]->sLocalName, "Station 1");
    EXPECT_EQ(m[1]->sLocalName, "Station 01");
    EXPECT_EQ(m[7]->sLocalName, "Station 07");
    EXPECT_EQ(m[100]->sLocalName, "Station 100");
    EXPECT_TRUE(m[1]->MapperActive());
    EXPECT_EQ(m[2]->sRemoteName, "Bravo");
    EXPECT_EQ(m[2]->sIP, kBravo);
    EXPECT_FALSE(m[3]->MapperActive());
  }
}

// ---------------------------------------------------- blocks of a peer --

struct Got {
  int16_t slot;
  double time;
  double direction;
};

// The shown station's antenna option turns the bearing it sends before the
// road hands it on; another station's is left alone. (How the network takes
// blocks apart is tested with the network alone.)
TEST(ClientDataArrival, CwCcwTurnsOnlyTheShownSlotsBearing) {
  struct Case {
    const char* name;
    int16_t slot;
    bool cwccw;
    double direction;
  };
  const Case cases[] = {
      {"CW-CCW turns the shown slot", 1, true, 150},
      {"CW-CCW leaves another slot", 2, true, 30},
      {"without it the shown slot keeps its bearing", 1, false, 30},
  };
  TempDir dir;
  const auto rig = StartRig(dir.path());
  Station& s = rig->station;
  std::vector<Got> got;
  s.road.onRemoteDetection = [&](int16_t slot, const ReceivedDetection& d, const std::string&) {
    got.push_back({slot, d.time, d.direction});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    s.window.form.OptionRemoteCWCCW.SetValue(c.cwccw ? 1 : 0);
    std::string text = Det(101) + "\r";
    s.network.DataArrival(0, c.slot, text);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].slot, c.slot);
    EXPECT_DOUBLE_EQ(got[0].time, 101);
    EXPECT_DOUBLE_EQ(got[0].direction, c.direction);
  }
  EXPECT_TRUE(rig->box.shown.empty());
}

// The shown station's line is written out: its time, how far it is from
// ours, its bearing and its energy; another station's leaves the text.
TEST(ClientDataArrival, TheShownSlotsLineIsWrittenOut) {
  TempDir dir;
  const auto rig = StartRig(dir.path());
  Station& s = rig->station;
  rig->clock.SetNow(MakeDate(2026, 12, 13, 11, 53, 40));
  const struct {
    int16_t slot;
    std::string line;
    std::string shown;
  } cases[] = {
      {1, Det(101, "007.46"), "11:53:41 1899/12/30 00:00:01, 007.5, -045.3"},
      {2, Det(102, "030.00"), "11:53:41 1899/12/30 00:00:01, 007.5, -045.3"},
      {1, Det(103, "359.96"), "11:53:41 1899/12/30 00:00:01, 360.0, -045.3"},
  };
  for (const auto& c : cases) {
    std::string text = c.line + "\r";
    s.network.DataArrival(0, c.slot, text);
    EXPECT_EQ(s.window.form.txtDateRecv.Text(), c.shown) << c.line;
  }
}

// ---------------------------------------------- a peer we connect to --

// A station whose client socket 0 is connected to a fake peer listening
// on Alpha's address; the hello it sent is kept.
class ConnectedClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.listen(QHostAddress(QString(kAlpha)), kStationPort)) << "port 4711 on " << kAlpha;
    rig_ = StartRig(dir_.path());
    rig_->station.road.onRemoteDetection = [this](int16_t slot, const ReceivedDetection& d,
                                                  const std::string&) {
      got_.push_back({slot, d.time, d.direction});
    };
    // The supervision connects every bound socket whose slot is active.
    rig_->station.heartbeat.Timer3_Timer();
    ASSERT_TRUE(WaitUntil([&] { return peer_.hasPendingConnections(); }, kWaitMs));
    conn_ = peer_.nextPendingConnection();
    ASSERT_TRUE(WaitUntil(
        [&] {
          hello_ += conn_->readAll().toStdString();
          return hello_.find('\r') != std::string::npos;
        },
        kWaitMs));
    ASSERT_EQ(rig_->station.net.sckClient[0]->State(), kSckConnected);
  }
  void TearDown() override { rig_.reset(); }

  void Send(const std::string& bytes) {
    conn_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    conn_->flush();
  }
  // A block handed to the handler as if it had just arrived on socket 0.
  void Arrive(const std::string& block, int16_t slot = 1) {
    std::string text = block;
    rig_->station.network.DataArrival(0, slot, text);
  }
  ClassMapper& slot(int i) { return *rig_->station.location.Mappers[static_cast<std::size_t>(i)]; }
  fs::path listFile() const { return rig_->work() / "StationList.dat"; }
  // The heartbeat writes the list's changes.
  void SaveList() { rig_->station.location.stationList->StationListSavePending(); }

  TempDir dir_;
  QTcpServer peer_;
  std::unique_ptr<StationRig> rig_;
  QTcpSocket* conn_ = nullptr;
  std::string hello_;
  std::vector<Got> got_;
};

TEST_F(ConnectedClient, SendsItsHelloThenTakesTheGreetingAndTheDetections) {
  EXPECT_EQ(hello_, "2026/12/13 11:53:41,0.0.0.0,50.93272,004.43579,Home Station,Rain  and thunder,#O\r");
  // The connection comes from the station's own address.
  EXPECT_EQ(conn_->peerAddress().toString().toStdString(), kHome);

  Station& s = rig_->station;
  Send(Greeting("Alpha Prime"));
  ASSERT_TRUE(WaitUntil([&] { return slot(1).dClock == 1234; }, kWaitMs));
  EXPECT_EQ(s.net.sckClient[0]->Tag, "1");
  EXPECT_EQ(slot(1).sRemoteName, "Alpha Prime");
  EXPECT_EQ(slot(1).sIP, kAlpha);
  EXPECT_TRUE(HasCapability(slot(1).tCapability, kCapRelay));
  EXPECT_TRUE(s.net.bClientDataSeen);
  SaveList();
  EXPECT_NE(ReadFile(listFile()).find("Alpha Prime"), std::string::npos);
  ExpectWellFormedList(listFile());

  // Silent minutes are forgotten with the next data.
  s.network.IncSocketIdle(*s.net.sckClient[0]);
  s.network.IncSocketIdle(*s.net.sckClient[0]);
  ASSERT_EQ(s.net.IdleCounters[0], 2);
  Send(Det(501, "030.00", "51.00000", "Alpha Prime") + "\r" + Det(502, "031.00", "51.00000", "Alpha Prime") + "\r");
  ASSERT_TRUE(WaitUntil([&] { return got_.size() >= 2; }, kWaitMs));
  ASSERT_EQ(got_.size(), 2u);
  EXPECT_EQ(got_[0].slot, 1);
  EXPECT_DOUBLE_EQ(got_[0].time, 501);
  EXPECT_DOUBLE_EQ(got_[1].time, 502);
  EXPECT_DOUBLE_EQ(got_[1].direction, 31);
  EXPECT_EQ(s.net.IdleCounters[0], 0);
  EXPECT_TRUE(rig_->box.shown.empty());
}

TEST_F(ConnectedClient, AnotherAddressForTheShownStationClosesOnlyItsSocket) {
  Station& s = rig_->station;
  // A second socket connected to Bravo (slot 2).
  QTcpServer bravo;
  ASSERT_TRUE(bravo.listen(QHostAddress(QString(kBravo)), kStationPort)) << "port 4711 on " << kBravo;
  s.net.sckClient[1]->Tag = "2";
  s.heartbeat.Timer3_Timer();
  ASSERT_TRUE(WaitUntil([&] { return s.net.sckClient[1]->State() == kSckConnected; }, kWaitMs));
  ASSERT_EQ(s.net.sckClient[0]->State(), kSckConnected);

  FormControls& f = s.window.form;
  f.txtRemoteHost.SetText("127.0.0.23");
  f.txtRemoteHost.KeyUp(0, 0);
  EXPECT_EQ(slot(1).sIP, "127.0.0.23");
  EXPECT_EQ(slot(2).sIP, kBravo);
  EXPECT_EQ(s.net.sckClient[0]->State(), kSckClosed);
  EXPECT_EQ(s.net.sckClient[1]->State(), kSckConnected);
  EXPECT_EQ(rig_->store.GetSetting(kAppName, "Setting", "RemoteHost", ""), "127.0.0.23");
  // The next key release finds the socket closed already.
  f.txtRemoteHost.KeyUp(0, 0);
  EXPECT_EQ(s.net.sckClient[1]->State(), kSckConnected);
  EXPECT_TRUE(rig_->box.shown.empty());
}

TEST_F(ConnectedClient, PeerClaimingAnotherListedStationDoesNotTakeItOver) {
  struct Claim {
    const char* what;
    std::string greeting;
  };
  const Claim claims[] = {
      {"Bravo's name", Greeting("Bravo")},
      {"Bravo's position", Greeting("Alpha", "005.50000", "050.00000")},
  };
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.what);
    Arrive(c.greeting);
    EXPECT_EQ(rig_->station.net.sckClient[0]->Tag, "1");
    EXPECT_EQ(slot(2).sIP, kBravo);
    EXPECT_EQ(slot(2).sRemoteName, "Bravo");
    EXPECT_DOUBLE_EQ(slot(2).Longitude, 5.5);
    EXPECT_DOUBLE_EQ(slot(2).Latitude, 50.0);
    EXPECT_EQ(slot(1).sIP, kAlpha);
  }
  const auto rows = ListColumns(listFile());
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[1][5], kBravo);
  EXPECT_EQ(rows[1][6], "Bravo");
}

TEST_F(ConnectedClient, NamesArriveCleanedInTheListFile) {
  Arrive(Greeting(std::string("Al\x01pha;Nord\x7f")));
  EXPECT_EQ(slot(1).sRemoteName, "Alpha Nord");
  SaveList();
  const auto rows = ListColumns(listFile());
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[0][6], "Alpha Nord");
  ExpectWellFormedList(listFile());

  // The name at the end of a detection line is cleaned the same way.
  Arrive(Det(101, "030.00", "51.00000", std::string("Alpha\x02;Sud")) + "\r");
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(slot(1).sRemoteName, "Alpha Sud");
  SaveList();
  EXPECT_EQ(ListColumns(listFile())[0][6], "Alpha Sud");
}

TEST_F(ConnectedClient, ABurstOfMovingDetectionsWritesTheListOnceATickWithTheLastPosition) {
  // Every line of the burst gives the peer another position, which changes
  // its slot each time; the list is written once, by the heartbeat,
  // and the event log does not take two lines for every detection.
  fs::remove(listFile());
  const auto logLines = [&] {
    const std::string log = EventLogs(rig_->work());
    std::size_t n = 0;
    for (auto at = log.find("UpdateStation: "); at != std::string::npos; at = log.find("UpdateStation: ", at + 1)) ++n;
    return n;
  };
  const std::size_t logBefore = logLines();
  std::string burst;
  for (int i = 1; i <= 2000; ++i) {
    char latitude[16];
    std::snprintf(latitude, sizeof latitude, "%.5f", 51.0 + 0.0001 * i);
    burst += Det(100 + i, "030.00", latitude) + "\r";
  }
  Arrive(burst);
  ASSERT_EQ(got_.size(), 2000u);
  EXPECT_DOUBLE_EQ(slot(1).Latitude, 51.2);
  EXPECT_FALSE(fs::exists(listFile())) << "the list was written during the burst";
  rig_->station.heartbeat.Timer3_Timer();
  ASSERT_TRUE(fs::exists(listFile()));
  EXPECT_NE(ReadFile(listFile()).find("51.20000"), std::string::npos) << "the last position";
  ExpectWellFormedList(listFile());
  EXPECT_LE(logLines() - logBefore, 30u) << "event-log lines of the burst";
}

// ------------------------------------------------- a peer that connects --

// A raw client from the stranger's address sends one hello to the station.
void SendHello(StationRig& rig, const std::string& hello) {
  QTcpSocket raw;
  ASSERT_TRUE(raw.bind(QHostAddress(QString(kStranger)), 0));
  raw.connectToHost(QHostAddress(QString(kHome)), kStationPort);
  std::string greeting;
  ASSERT_TRUE(WaitUntil(
      [&] {
        greeting += raw.readAll().toStdString();
        return greeting.find('\r') != std::string::npos;
      },
      kWaitMs));
  EXPECT_EQ(greeting.rfind("#O", 0), 0u);
  const auto received = [&] {
    int32_t n = 0;
    for (int32_t c : rig.station.net.ServerMsgCount) n += c;
    return n;
  };
  const int32_t before = received();
  raw.write(hello.data(), static_cast<qint64>(hello.size()));
  raw.flush();
  ASSERT_TRUE(WaitUntil([&] { return received() > before; }, kWaitMs));
  raw.disconnectFromHost();
  WaitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 1000);
}

TEST(ServerHello, ClaimsFromAnotherAddressMoveNoListedStation) {
  TempDir dir;
  const auto rig = StartRig(dir.path());
  Station& s = rig->station;
  rig->station.heartbeat.Timer3_Timer();  // listens
  ASSERT_EQ(s.net.sckServer[0]->State(), kSckListening);

  struct Claim {
    const char* what;
    std::string hello;
  };
  const Claim claims[] = {
      {"Alpha's name", "2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,Alpha,x,#O\r"},
      {"Alpha's name in other case and blanks", "2026/12/13 11:53:41,0.0.0.0,52.00000,006.00000,  aLPHA ,x,#O\r"},
      {"Bravo's position", "2026/12/13 11:53:41,0.0.0.0,50.00000,005.50000,Mallory,x,#O\r"},
  };
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.what);
    SendHello(*rig, c.hello);
    for (int i = 3; i <= kNumberOfMappers; ++i) ASSERT_FALSE(s.location.Mappers[i]->MapperActive()) << i;
    EXPECT_EQ(s.location.Mappers[1]->sIP, kAlpha);
    EXPECT_EQ(s.location.Mappers[1]->sRemoteName, "Alpha");
    EXPECT_DOUBLE_EQ(s.location.Mappers[1]->Latitude, 51.0);
    EXPECT_EQ(s.location.Mappers[2]->sIP, kBravo);
    EXPECT_EQ(s.location.Mappers[2]->sRemoteName, "Bravo");
  }

  // A station of its own from that address is welcome, its name cleaned.
  SendHello(*rig, std::string("2026/12/13 11:53:41,0.0.0.0,53.00000,007.00000,Ev\x01il;Name\x7f,x,#O\r"));
  ClassMapper& m3 = *s.location.Mappers[3];
  EXPECT_TRUE(m3.MapperActive());
  EXPECT_EQ(m3.sIP, kStranger);
  EXPECT_EQ(m3.sRemoteName, "Evil Name");
  s.location.stationList->StationListSavePending();  // as the heartbeat does
  const fs::path list = rig->work() / "StationList.dat";
  ExpectWellFormedList(list);
  const auto rows = ListColumns(list);
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows[2][5], kStranger);
  EXPECT_EQ(rows[2][6], "Evil Name");
  EXPECT_EQ(rows[0][5], kAlpha);
  EXPECT_EQ(rows[0][6], "Alpha");
  EXPECT_TRUE(rig->box.shown.empty());
}

// ------------------------------------------- this station's name at a peer --

// A name typed with several "," and ";" reaches a peer whole in every line
// the peer reads it from (its greeting, its hello and its detection lines),
// and moves none of the fields after it: a "," left in it cut the name in
// the hello and moved the position and the clock figure of the greeting,
// which the peer then refused. The peer is a second station, listed as
// Alpha, which lists this one as its slot 1 and listens to it.
TEST(OwnName, ReachesAPeerWholeWithEveryCommaAndSemicolonBlanked) {
  TempDir dir;
  const auto home = StartRig(dir / "home");
  auto peer = std::make_unique<StationRig>(
      dir / "peer",
      testing::StationSetup{.bindAddress = kAlpha,
                            .name = "Alpha",
                            .latitude = 51.0,
                            .longitude = 4.5,
                            .stationList = StationListFile({StationListLine(1, "Home", kHome, 50.93272, 4.43579)}),
                            .settings = {{"ClientSocket", "Tag 0", ""},
                                         {"ClientSocket", "Tag 1", ""},
                                         {"Setting", "MapperIndex", "1"}}});
  peer->clock.SetNow(MakeDate(2026, 12, 13, 11, 53, 41));
  peer->Start();
  for (Timer* t : {&peer->station.detection.Timer1, &peer->station.detection.Timer2, &peer->station.heartbeat.Timer3,
                   &peer->station.detection.TimerDelay})
    t->SetEnabled(false);
  Station& a = home->station;
  Station& b = peer->station;
  FormControls& f = a.window.form;
  f.txtStationName.SetText("Koeln Nord,Ost x;y,z;w,v");
  f.txtStationName.KeyUp(0, 0);
  const std::string name = "Koeln Nord Ost x y z w v";
  EXPECT_EQ(a.settings.StationName, name);
  EXPECT_EQ(f.txtStationName.Text(), "Koeln Nord,Ost x;y,z;w,v");

  ClassMapper& heard = *b.location.Mappers[1];
  // Waits until the peer's slot of this station took a line, then checks
  // what it took and forgets the name for the next line.
  const auto expectHeardWhole = [&](const char* line) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(WaitUntil([&] { return heard.sRemoteName != "Home"; }, kWaitMs)) << "nothing taken";
    EXPECT_EQ(heard.sRemoteName, name);
    EXPECT_EQ(heard.sIP, kHome);
    EXPECT_DOUBLE_EQ(heard.Latitude, 50.93272);
    EXPECT_DOUBLE_EQ(heard.Longitude, 4.43579);
    heard.sRemoteName = "Home";
  };

  // The peer listens; this station listens too, connects to the peer and
  // says hello.
  b.heartbeat.Timer3_Timer();
  ASSERT_EQ(b.net.sckServer[0]->State(), kSckListening);
  a.heartbeat.Timer3_Timer();
  expectHeardWhole("hello");

  // The peer listens to this station: it connects and is greeted.
  b.net.sckClient[0]->Tag = "1";
  b.heartbeat.Timer3_Timer();
  expectHeardWhole("greeting");

  // A detection line to the peer, whose client socket listens to this
  // station.
  ASSERT_EQ(b.net.sckClient[0]->State(), kSckConnected);
  a.network.QueueDetectionMessage(MakeDate(2026, 12, 13, 11, 53, 41), 30.0, -45.3, 101, 12);
  a.network.Timer6_Timer();
  expectHeardWhole("detection");

  // The peer's list keeps the name in its column.
  heard.sRemoteName = name;
  b.location.stationList->StationListSave();
  const fs::path list = peer->work() / "StationList.dat";
  ExpectWellFormedList(list);
  EXPECT_EQ(ListColumns(list)[0][6], name);
  EXPECT_TRUE(home->box.shown.empty());
  EXPECT_TRUE(peer->box.shown.empty());
}

// ------------------------------------------- the list edited outside --

TEST(StationListReload, AnOutsideEditIsReadOnceAMinute) {
  TempDir dir;
  const auto rig = StartRig(dir.path());
  Station& s = rig->station;
  ASSERT_FALSE(s.location.Mappers[3]->MapperActive());

  // The user adds a station with a text editor on a system that writes ","
  // as its decimal separator.
  std::string edited = TwoStations();
  const std::string old3 = StationListLine(3, "", "0.0.0.0", 0, 0) + "\r\n";
  const std::size_t at = edited.find(old3);
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, old3.size(),
                 "Station 03;  006,25000;  52,50000; MAP_2000.BMP; pSD3.dat; 127.0.0.23; Charlie;  01,50;  1,00;"
                 "  0001234; ; \r\n");
  WriteFile(rig->work() / "StationList.dat", edited);

  for (int i = 0; i < 59; ++i) s.heartbeat.Timer3_Timer();
  EXPECT_FALSE(s.location.Mappers[3]->MapperActive()) << "read before the minute was full";
  s.heartbeat.Timer3_Timer();
  const ClassMapper& m3 = *s.location.Mappers[3];
  EXPECT_TRUE(m3.MapperActive());
  EXPECT_DOUBLE_EQ(m3.Longitude, 6.25);
  EXPECT_DOUBLE_EQ(m3.Latitude, 52.5);
  EXPECT_DOUBLE_EQ(m3.dCorrectionAngle, 1.5);
  EXPECT_DOUBLE_EQ(m3.Corr->dPreDrift, 1234);
  EXPECT_EQ(m3.sIP, "127.0.0.23");
  EXPECT_EQ(m3.sRemoteName, "Charlie");
  ASSERT_GE(s.window.form.cmbRemoteHost.ListCount(), 3);
  EXPECT_EQ(s.window.form.cmbRemoteHost.Items()[2], "Charlie");
  EXPECT_FALSE(s.files.ArchiveFlag("StationList.dat"));

  // Unchanged since, the file is not read again: a change in memory stays.
  s.location.Mappers[3]->sRemoteName = "Charlie 2";
  for (int i = 0; i < 60; ++i) s.heartbeat.Timer3_Timer();
  EXPECT_EQ(s.location.Mappers[3]->sRemoteName, "Charlie 2");
}

}  // namespace
}  // namespace pv
