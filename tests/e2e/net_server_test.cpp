// The station's server side as a peer sees it: raw TCP clients on the
// loopback against the real program (greeting, connection limit, hostile
// input). The same against a station in this process is in
// tests/integration/net_server_test.cpp.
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

#include "platform/clock.h"
#include "platform/locale.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/portcheck.h"
#include "support/qtenv.h"
#include "support/rawclient.h"
#include "support/split.h"
#include "support/stationproc.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::RunFor;

using testing::Split;

[[maybe_unused]] ::testing::Environment* const kQt = testing::RegisterQtApp();

namespace fs = std::filesystem;
using testing::RawClient;
using Steady = std::chrono::steady_clock;
using testing::WaitUntil;

constexpr const char* kStation = "127.0.0.4";
constexpr quint16 kPort = 4711;
// Sanitizer builds run several times slower; every wait allows for that.
constexpr int kStartMs = 30000;

// Connects again and again until the station listens and greets; null
// when it never does.
std::unique_ptr<RawClient> ConnectWhenListening(const std::string& from, int ms = kStartMs) {
  const auto deadline = Steady::now() + std::chrono::milliseconds(ms);
  while (Steady::now() < deadline) {
    auto client = std::make_unique<RawClient>(from, kStation);
    if (client->WaitGreeting(3000)) return client;
    WaitUntil([] { return false; }, 200);
  }
  return nullptr;
}

using testing::EventLogs;

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// "YYYY/MM/DD HH:MM:SS" as a local date and time.
QDateTime WireDate(const std::string& text) {
  return QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// ---------------------------------------------------------------- the real program

TEST(ProgramServer, GreetsEachPeerByteForByteAndLogsItsAddress) {
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  testing::StationProcess station(
      dir.path(), {.bindAddress = kStation, .name = "Ridge Top", .latitude = 50.93272, .longitude = 4.43579});
  ASSERT_TRUE(station.Start());
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  auto fromTwo = ConnectWhenListening("127.0.0.2");
  ASSERT_TRUE(fromTwo) << station.Output();
  RawClient fromThree("127.0.0.3", kStation);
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
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
  testing::TempDir dir;
  testing::StationProcess station(dir.path(), {.bindAddress = kStation, .name = "Ridge Top"});
  ASSERT_TRUE(station.Start());
  {
    auto probe = ConnectWhenListening("127.0.0.2");
    ASSERT_TRUE(probe) << station.Output();
    probe->Close();
  }
  // The station frees the probe's socket when it sees the close (and says so
  // in its event log).
  const auto closes = [&] {
    const std::string log = EventLogs(station.work());
    std::size_t n = 0;
    for (auto at = log.find(").Close:"); at != std::string::npos; at = log.find(").Close:", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return closes() >= 1; }, 10000)) << EventLogs(station.work());

  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 25; ++i) clients.push_back(std::make_unique<RawClient>(i % 2 ? "127.0.0.2" : "127.0.0.3", kStation));
  const auto settled = [&] {
    return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->greeted() || c->ended(); });
  };
  ASSERT_TRUE(WaitUntil(settled, 10000));
  RunFor(500);  // a late greeting or a late end would show here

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
  const std::size_t closedBefore = closes();
  for (auto& c : clients) {
    if (c->greeted()) {
      c->Close();
      break;
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return closes() > closedBefore; }, 10000)) << EventLogs(station.work());
  RawClient next("127.0.0.2", kStation);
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
  ASSERT_TRUE(testing::StationPortFree(kStation, kPort)) << "something else listens on " << kStation << ":" << kPort;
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
      RawClient hostile("127.0.0." + std::to_string(10 + k), kStation);
      ASSERT_TRUE(hostile.WaitGreeting(5000));
      for (const std::string& w : c.writes) {
        EXPECT_TRUE(hostile.Send(w)) << "the station dropped the sender";
        RunFor(100);
      }
      RunFor(300);
      EXPECT_FALSE(hostile.ended()) << "the station dropped the sender";
    }
    ASSERT_TRUE(station.Running()) << station.Output();
    RawClient probe("127.0.0.2", kStation);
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
  RunFor(300);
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

}  // namespace
}  // namespace pv
