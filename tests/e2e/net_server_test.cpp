// The station's server side as a peer sees it: raw TCP clients on the
// loopback, against the real program (greeting, connection limit, hostile
// input) and against a station in this process (detection lines under
// other locale profiles, refused requests).
#include <QDate>
#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/network.h"
#include "app/station.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "support/qtenv.h"
#include "support/stationproc.h"
#include "support/stationrig.h"
#include "support/tempdir.h"

namespace pv {
namespace {

[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::QtAppEnvironment);

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using testing::WaitUntil;

constexpr const char* kStation = "127.0.0.4";
constexpr quint16 kPort = 4711;
// Sanitizer builds run several times slower; every wait allows for that.
constexpr int kStartMs = 30000;

// A raw TCP client on a loopback address of its own, keeping every byte it
// receives and the moment its stream ended.
class RawClient {
 public:
  explicit RawClient(const std::string& from, const std::string& to = kStation) {
    socket_.bind(QHostAddress(QString::fromStdString(from)), 0);
    QObject::connect(&socket_, &QIODevice::readyRead, &socket_, [this] { Drain(); });
    QObject::connect(&socket_, &QAbstractSocket::disconnected, &socket_, [this] { End(); });
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &socket_,
                     [this](QAbstractSocket::SocketError) { End(); });
    started_ = Steady::now();
    socket_.connectToHost(QString::fromStdString(to), kPort);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  const std::string& data() const { return data_; }
  bool ended() const { return ended_; }
  // Milliseconds from the connect to the end of the stream.
  long endedAfterMs() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(endedAt_ - started_).count());
  }
  bool greeted() const { return data_.find("\n\r") != std::string::npos; }
  std::string Greeting() const {
    const auto end = data_.find("\n\r");
    return end == std::string::npos ? std::string() : data_.substr(0, end + 2);
  }
  // The complete lines after the greeting, without their CR.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    auto pos = data_.find("\n\r");
    if (pos == std::string::npos) return out;
    pos += 2;
    for (auto cr = data_.find('\r', pos); cr != std::string::npos; cr = data_.find('\r', pos)) {
      out.push_back(data_.substr(pos, cr - pos));
      pos = cr + 1;
    }
    return out;
  }

  bool WaitGreeting(int ms) {
    WaitUntil([&] { return greeted() || ended_; }, ms);
    return greeted();
  }
  bool WaitEnded(int ms) { return WaitUntil([&] { return ended_; }, ms); }
  // Writes the bytes and waits until the system has taken them all.
  bool Send(std::string_view bytes, int ms = 10000) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return WaitUntil([&] { return ended_ || socket_.bytesToWrite() == 0; }, ms) && !ended_;
  }
  void Close() { socket_.abort(); }

 private:
  void Drain() {
    if (!socket_.isOpen()) return;
    const QByteArray bytes = socket_.readAll();
    data_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  void End() {
    if (ended_) return;
    Drain();
    ended_ = true;
    endedAt_ = Steady::now();
  }

  QTcpSocket socket_;
  std::string data_;
  bool ended_ = false;
  Steady::time_point started_, endedAt_;
};

// Connects again and again until the station listens and greets; null
// when it never does.
std::unique_ptr<RawClient> ConnectWhenListening(const std::string& from, int ms = kStartMs) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (Steady::now() < deadline) {
    auto client = std::make_unique<RawClient>(from);
    if (client->WaitGreeting(3000)) return client;
    WaitUntil([] { return false; }, 200);
  }
  return nullptr;
}

// Another station on the address (a test program run by hand beside this
// one) would answer in place of ours.
bool StationPortFree() {
  QTcpServer probe;
  return probe.listen(QHostAddress(QString::fromLatin1(kStation)), kPort);
}

void Pump(int ms) { WaitUntil([] { return false; }, ms); }

// Everything the station wrote to its event logs ("log/<Weekday>.log").
std::string EventLogs(const fs::path& work) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(work / "log", ec)) {
    if (e.path().extension() == ".log") all += testing::ReadFile(e.path());
  }
  return all;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (auto at = text.find(sep); at != std::string::npos; at = text.find(sep, pos)) {
    out.push_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
  out.push_back(text.substr(pos));
  return out;
}

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// "YYYY/MM/DD HH:MM:SS" as a local date and time.
QDateTime WireDate(const std::string& text) {
  return QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// ---------------------------------------------------------------- the real program

TEST(ProgramServer, GreetsEachPeerByteForByteAndLogsItsAddress) {
  ASSERT_TRUE(StationPortFree()) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  testing::StationProcess station(
      dir.path(), {.bindAddress = kStation, .name = "Ridge Top", .latitude = 50.93272, .longitude = 4.43579});
  ASSERT_TRUE(station.Start());
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  auto fromTwo = ConnectWhenListening("127.0.0.2");
  ASSERT_TRUE(fromTwo) << station.Output();
  RawClient fromThree("127.0.0.3");
  ASSERT_TRUE(fromThree.WaitGreeting(5000));
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);

  const QRegularExpression layout(
      "^#O(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}) Connected to Peltrovan, Ridge Top, "
      "004\\.43579, 050\\.93272, V8\\.5\\.31, 0\n\r$");
  for (const RawClient* c : {fromTwo.get(), &fromThree}) {
    // Nothing follows the greeting while the station detects nothing.
    const std::string greeting = c->data();
    const QRegularExpressionMatch m = layout.match(Latin1(greeting));
    ASSERT_TRUE(m.hasMatch()) << greeting;
    const std::string date = m.captured(1).toStdString();
    const QDateTime sent = WireDate(date);
    ASSERT_TRUE(sent.isValid()) << date;
    EXPECT_GE(sent, before.addMSecs(-before.time().msec())) << date;
    EXPECT_LE(sent, after) << date;
  }

  // Each peer is named by its own address, not by the station's.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string log = EventLogs(station.work());
        return log.find("-->sckServer(0).ConnectionRequest:127.0.0.2") != std::string::npos &&
               log.find("-->sckServer(0).ConnectionRequest:127.0.0.3") != std::string::npos;
      },
      5000))
      << EventLogs(station.work());
  EXPECT_EQ(station.Stop(), 0);
}

TEST(ProgramServer, ServesNineteenPeersAndEndsTheStreamOfEveryFurtherOneAtOnce) {
  ASSERT_TRUE(StationPortFree()) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = kStation, .name = "Ridge Top"});
  ASSERT_TRUE(station.Start());
  {
    auto probe = ConnectWhenListening("127.0.0.2");
    ASSERT_TRUE(probe) << station.Output();
    probe->Close();
  }
  // The station frees the probe's socket when it sees the close.
  Pump(1000);

  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 25; ++i) clients.push_back(std::make_unique<RawClient>(i % 2 ? "127.0.0.2" : "127.0.0.3"));
  const auto settled = [&] {
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->greeted() || c->ended(); });
  };
  ASSERT_TRUE(WaitUntil(settled, 10000));
  Pump(500);  // a late greeting or a late end would show here

  int served = 0, refused = 0;
  for (const auto& c : clients) {
    if (c->greeted()) {
      ++served;
      EXPECT_FALSE(c->ended()) << "a served peer lost its connection";
    } else {
      ++refused;
      EXPECT_TRUE(c->data().empty());
      EXPECT_LT(c->endedAfterMs(), 2000) << "a refused peer waited for the end of its stream";
    }
  }
  EXPECT_EQ(served, 19);
  EXPECT_EQ(refused, 6);

  // A served peer that leaves makes room for the next one.
  for (auto& c : clients) {
    if (c->greeted()) {
      c->Close();
      break;
    }
  }
  Pump(1000);
  RawClient next("127.0.0.2");
  EXPECT_TRUE(next.WaitGreeting(5000));
  EXPECT_EQ(station.Stop(), 0);
}

// Crafted blocks from a peer, each on a connection of its own address.
struct HostileCase {
  const char* what;
  std::vector<std::string> writes;  // sent one after the other, each taken whole
};

std::vector<HostileCase> HostileCases() {
  const std::string date = "2026/12/13 11:53:41";
  const auto hello = [&](const std::string& lat, const std::string& lon, const std::string& name) {
    return date + ",0.0.0.0," + lat + "," + lon + "," + name + ",Hi there,#O\r";
  };
  std::string nulAndHigh = hello("51.00000", "005.00000", std::string("Nul\0High\xff\x80\xe9", 12));
  nulAndHigh += std::string("\0\0\xff\xfe\r\x01\x02\r", 8);
  return {
      {"a MiB without CR, eight times", std::vector<std::string>(8, std::string(1 << 20, 'A'))},
      {"a MiB of commas without CR", {std::string(1 << 20, ',')}},
      {"a hello longer than 32767 characters",
       {hello("51.10000", "005.10000", std::string(40000, 'N'))}},
      {"NUL and high bytes", {nulAndHigh}},
      {"1e999 as latitude", {hello("1e999", "005.20000", "Huge Lat")}},
      {"1e999 as longitude, -1e999 as latitude", {hello("-1e999", "1e999", "Huge Both")}},
      {"nan and 0x10", {hello("nan", "0x10", "Nan Hex")}},
      {"a month of 13", {"2026/13/45 25:61:61,0.0.0.0,51.30000,005.30000,Month Thirteen,Hi,#O\r"}},
      {"a name with a semicolon", {hello("51.40000", "005.40000", "Semi;Colon")}},
      {"a name with a comma", {hello("51.50000", "005.50000", "Comma,Name")}},
      {"a name with a CR", {hello("51.60000", "005.60000", "Carriage\rReturn")}},
      {"a name with a LF", {hello("51.70000", "005.70000", "Line\nFeed")}},
      {"a hello split over two writes", {date + ",0.0.0.0,51.8", "0000,005.80000,Split Station,Hi,#O\r"}},
      {"two lines in one write",
       {hello("51.90000", "005.90000", "Two Lines") + date + ",127.0.0.9,52.00000,006.00000,Other,Hi,#O\r"}},
      {"an old hello with overflowing numbers", {date + ",127.0.0.9,1e999,1e999,Old One,Hi\r"}},
  };
}

constexpr const char* kStormConf =
    "source = storm\n"
    "rate = 4\n"
    "noise = 20\n"
    "seed = 20240601\n";

// The sample clock (third column) of each line of the daily detection log.
std::vector<std::string> LoggedSampleClocks(const fs::path& work) {
  std::vector<std::string> out;
  for (const std::string& line : testing::ReadLines(work / "Data" / (testing::TodayStamp() + "N.csv"))) {
    const auto f = Split(line, ',');
    if (f.size() == 5) out.push_back(f[2]);
  }
  return out;
}

TEST(ProgramServer, ReadsHostileBlocksSafelyAndKeepsServingEveryOtherPeer) {
  ASSERT_TRUE(StationPortFree()) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  testing::StationProcess station(
      dir.path(), {.bindAddress = kStation, .name = "Ridge Top", .latitude = 50.5, .longitude = 4.5,
                   .recorderConf = kStormConf});
  ASSERT_TRUE(station.Start());
  // The witness stays connected all along and must get every detection.
  auto witness = ConnectWhenListening("127.0.0.3");
  ASSERT_TRUE(witness) << station.Output();
  ASSERT_TRUE(WaitUntil([&] { return !witness->Lines().empty(); }, kStartMs))
      << "the storm brought no detection";
  const long rssStart = station.RssKiB();
  ASSERT_GT(rssStart, 0);

  const std::vector<HostileCase> cases = HostileCases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const HostileCase& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::size_t witnessed = witness->Lines().size();
    {
      RawClient hostile("127.0.0." + std::to_string(10 + k));
      ASSERT_TRUE(hostile.WaitGreeting(5000));
      for (const std::string& w : c.writes) {
        EXPECT_TRUE(hostile.Send(w)) << "the station dropped the sender";
        Pump(100);
      }
      Pump(300);
      EXPECT_FALSE(hostile.ended()) << "the station dropped the sender";
    }
    ASSERT_TRUE(station.Running()) << station.Output();
    RawClient probe("127.0.0.2");
    EXPECT_TRUE(probe.WaitGreeting(5000)) << "a new peer is no longer greeted";
    EXPECT_TRUE(WaitUntil([&] { return witness->Lines().size() > witnessed; }, 5000))
        << "the witness no longer gets detections";
  }

  EXPECT_FALSE(witness->ended());
  const long rssEnd = station.RssKiB();
  EXPECT_LT(rssEnd, 2 * rssStart + 50 * 1024) << "RSS grew from " << rssStart << " KiB";
  const fs::path errorLog = station.work() / "log" / "PV V8.5.31 log.txt";
  EXPECT_FALSE(fs::exists(errorLog)) << testing::ReadFile(errorLog);

  // Every line the witness got is a whole detection line of this station,
  // and none that the station logged between its first and its last went
  // missing.
  Pump(300);
  const std::vector<std::string> lines = witness->Lines();
  const QRegularExpression detection(
      "^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3}\\.\\d{2},(\\d{10}),-?\\d{3}\\.\\d,\\d{9},"
      "50\\.50000,04\\.50000,Ridge Top$");
  std::vector<std::string> received;
  for (const std::string& line : lines) {
    const QRegularExpressionMatch m = detection.match(Latin1(line));
    ASSERT_TRUE(m.hasMatch()) << line;
    received.push_back(m.captured(1).toStdString());
  }
  ASSERT_FALSE(received.empty());
  ASSERT_EQ(station.Stop(), 0);

  const std::vector<std::string> logged = LoggedSampleClocks(station.work());
  std::vector<std::string> expected;
  for (const std::string& clock : logged)
    if (clock >= received.front() && clock <= received.back()) expected.push_back(clock);
  EXPECT_EQ(received, expected);

  // The station list keeps its 100 rows of 12 columns, and what the peers
  // called themselves stays inside its own column.
  const auto rows = testing::ReadLines(station.work() / "StationList.dat");
  ASSERT_EQ(rows.size(), 100u);
  std::map<std::string, std::string> nameByAddress;
  for (const std::string& row : rows) {
    const auto cols = Split(row, ';');
    ASSERT_EQ(cols.size(), 12u) << row;
    auto trim = [](std::string t) {
      t.erase(0, t.find_first_not_of(' '));
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    nameByAddress[trim(cols[5])] = trim(cols[6]);
  }
  const std::string semi = "127.0.0." + std::to_string(10 + 8);
  const std::string comma = "127.0.0." + std::to_string(10 + 9);
  const std::string lf = "127.0.0." + std::to_string(10 + 11);
  const std::string split = "127.0.0." + std::to_string(10 + 12);
  EXPECT_EQ(nameByAddress[semi], "Semi Colon");
  EXPECT_EQ(nameByAddress[comma], "Comma");
  EXPECT_EQ(nameByAddress[lf], "LineFeed");
  // The server reads each block by itself, so a hello split over two
  // writes registers nothing; but never a fragment of it as a name.
  EXPECT_TRUE(nameByAddress[split].empty() || nameByAddress[split] == "Split Station") << nameByAddress[split];
  // The detection log kept its five columns through it all.
  for (const std::string& line : testing::ReadLines(station.work() / "Data" / (testing::TodayStamp() + "N.csv")))
    EXPECT_EQ(Split(line, ',').size(), 5u) << line;
}

// ---------------------------------------------------------------- a station in this process

testing::RigSetup RigAt(LocaleProfile locale) {
  return {.bindAddress = kStation, .name = "New Station", .latitude = 50.93272, .longitude = 4.43579,
          .locale = locale};
}

// Starts the rig and lets its supervision open the listener.
void Listen(testing::StationRig& rig) {
  rig.Start();
  rig.station.network.Timer3_Timer();
}

TEST(InProcessServer, SendsEachDetectionInTheFixedWireFormToEveryPeerInQueueOrder) {
  ASSERT_TRUE(StationPortFree()) << "something else listens on " << kStation << ":" << kPort;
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
    testing::StationRig rig(dir.path(), RigAt(profile.locale));
    Listen(rig);
    rig.clock.SetNow(MakeDate(2026, 12, 13, 11, 53, 41));
    std::vector<std::unique_ptr<RawClient>> peers;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.2"}) {
      peers.push_back(std::make_unique<RawClient>(from));
      ASSERT_TRUE(peers.back()->WaitGreeting(5000));
      EXPECT_EQ(peers.back()->Greeting(),
                "#O2026/12/13 11:53:41 Connected to Peltrovan, New Station, 004.43579, 050.93272, V8.5.31, 0\n\r");
    }

    rig.station.network.QueueDetectionMessage(MakeDate(2026, 12, 13, 11, 53, 41), 7.456, -45.27, 123, 45);
    std::vector<std::string> want = {
        "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,50.93272,04.43579,New Station"};
    for (int i = 1; i <= 5; ++i) {
      rig.station.network.QueueDetectionMessage(MakeDate(2026, 12, 13, 11, 53, 41 + i), 100.0 * i, -10.0 * i,
                                                1000 + i, i);
      want.push_back("2026/12/13 11:53:" + std::to_string(41 + i) + "," + std::to_string(100 * i) + ".00,000000100" +
                     std::to_string(i) + ",-0" + std::to_string(10 * i) + ".0,00000000" + std::to_string(i) +
                     ",50.93272,04.43579,New Station");
    }
    for (const auto& peer : peers) {
      EXPECT_TRUE(WaitUntil([&] { return peer->Lines().size() >= want.size(); }, 5000));
      Pump(50);
      EXPECT_EQ(peer->Lines(), want);
      EXPECT_EQ(peer->data().back(), '\r');
    }
    EXPECT_EQ(rig.station.net.Fifo.lost, 0u);
    EXPECT_TRUE(rig.box.shown.empty());
  }
}

TEST(InProcessServer, RefusedRequestsSeeTheEndOfTheirStreamAtOnce) {
  ASSERT_TRUE(StationPortFree()) << "something else listens on " << kStation << ":" << kPort;
  struct Refusal {
    const char* what;
    void (*apply)(testing::StationRig&);
    void (*undo)(testing::StationRig&);
  };
  const Refusal refusals[] = {
      {"hold server", [](testing::StationRig& r) { r.station.window.form.optionHoldServer.SetValue(1); },
       [](testing::StationRig& r) { r.station.window.form.optionHoldServer.SetValue(0); }},
      {"ignore list", [](testing::StationRig& r) { testing::WriteFile(r.work() / "IgnoreList.txt", "127.0.0.2\r\n"); },
       [](testing::StationRig& r) {
         // The list is read again when it changed outside the program.
         testing::WriteFile(r.work() / "IgnoreList.txt", "127.0.0.99\r\n");
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    testing::TempDir dir;
    testing::StationRig rig(dir.path(), RigAt(LocaleProfile::Dot()));
    Listen(rig);
    refusal.apply(rig);
    RawClient refused("127.0.0.2");
    EXPECT_TRUE(refused.WaitEnded(1000)) << "the refused peer hangs";
    EXPECT_TRUE(refused.data().empty());
    EXPECT_EQ(EventLogs(rig.work()).find("ConnectionRequest"), std::string::npos);

    // The same peer is served once the refusal is lifted.
    refusal.undo(rig);
    RawClient served("127.0.0.2");
    EXPECT_TRUE(served.WaitGreeting(5000));
  }
}

}  // namespace
}  // namespace pv
