// Two real stations, each the program started headless with a recorder
// stand-in of its own, each with the other in its station list: they
// connect, greet and say hello, register each other, and each receives
// every detection the other logs while they are connected, once, whole and
// in order.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/filebytes.h"
#include "support/qtenv.h"
#include "support/split.h"
#include "support/stationproc.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::Split;

namespace fs = std::filesystem;
using testing::ReadLines;
using testing::StationListFile;
using testing::StationListLine;
using testing::StationProcess;
using testing::StationSetup;
using testing::TempDir;
using testing::WaitUntil;

constexpr int kFramesPerSecond = 22050;
// Detections each station logs, and the other receives, once they are
// connected, before both are stopped.
constexpr std::size_t kExchanged = 20;

struct Peer {
  const char* address;
  const char* name;
  double latitude, longitude;
  const char* latText;  // as its detection messages write the position
  const char* lonText;
  int seed;
};
const Peer kA = {"127.0.0.2", "Station Aa", 50.93272, 4.43579, "50.93272", "04.43579", 11};
const Peer kB = {"127.0.0.3", "Station Bb", 51.5, 5.25, "51.50000", "05.25000", 29};

StationSetup SetupFor(const Peer& self, const Peer& other) {
  StationSetup s;
  s.bindAddress = self.address;
  s.name = self.name;
  s.latitude = self.latitude;
  s.longitude = self.longitude;
  s.recorderConf = "source = storm\nrate = 3\nnoise = 20\nseed = " + std::to_string(self.seed) +
                   "\nlatitude = " + std::to_string(self.latitude) + "\nlongitude = " +
                   std::to_string(self.longitude) + "\n";
  s.stationList = StationListFile({StationListLine(1, other.name, other.address, other.latitude, other.longitude)});
  // One client socket serves the other station; the second stays free.
  s.settings = {{"ClientSocket", "Tag 0", "1"}, {"ClientSocket", "Tag 1", ""}};
  return s;
}

// One detection of the sender's daily log: the last four fields are
// direction, sample clock, energy and ms (the date before them is written
// in the system's form).
struct Logged {
  double direction;
  long long sample;
  std::string energy, ms;
};

std::vector<Logged> DetectionLog(const StationProcess& p) {
  std::vector<Logged> out;
  for (const std::string& line : ReadLines(p.work() / "Data" / (testing::TodayStamp() + "N.csv"))) {
    if (line.empty()) continue;
    const auto f = Split(line, ',');
    if (f.size() < 5) {
      ADD_FAILURE() << "log line " << line;
      continue;
    }
    const std::size_t n = f.size();
    out.push_back({std::stod(f[n - 4]), std::stoll(f[n - 3]), f[n - 2], f[n - 1]});
  }
  return out;
}

// Complete lines of the daily log so far, while the station still writes it.
std::size_t LoggedLines(const StationProcess& p) {
  const std::string all = testing::ReadFile(p.work() / "Data" / (testing::TodayStamp() + "N.csv"));
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n'));
}

// The detection lines a station received, checked for their form; the
// sample clock of each, in the order they came.
struct Received {
  std::vector<long long> samples;
  std::map<long long, std::vector<std::string>> bySample;  // fields of each line
};

// The line with every digit written as '9', so that its form compares as text.
std::string Shape(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= '0' && c <= '9') c = '9';
  return out;
}

// The slot, date, direction, sample clock, energy and ms of a received
// line, followed by the sender's position and name as it sends them.
bool WellFormed(const std::string& line, const Peer& sender) {
  const std::string tail = std::string(",") + sender.latText + "," + sender.lonText + "," + sender.name;
  if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return false;
  if (line.rfind("1 ", 0) != 0) return false;  // slot 1
  const std::string head = Shape(std::string_view(line).substr(2, line.size() - 2 - tail.size()));
  return head == "9999/99/99 99:99:99,999.99,9999999999,999.9,999999999" ||
         head == "9999/99/99 99:99:99,999.99,9999999999,-999.9,999999999";
}

Received ReceivedFrom(const StationProcess& p, const Peer& sender) {
  Received r;
  for (const std::string& line : ReadLines(p.work() / "received.txt")) {
    EXPECT_TRUE(WellFormed(line, sender)) << "malformed: " << line;
    const auto f = Split(line.substr(2), ',');
    if (f.size() < 5) continue;
    const long long sample = std::stoll(f[2]);
    r.samples.push_back(sample);
    r.bySample[sample] = f;
  }
  return r;
}

// Every detection `sender` logged from the moment the receiver had
// connected arrives exactly once; only the last second before the stop
// may be missing.
void ExpectEveryDetectionArrived(const std::vector<Logged>& log, std::size_t loggedBeforeConnected,
                                 const Received& got) {
  ASSERT_FALSE(got.samples.empty());
  for (std::size_t i = 1; i < got.samples.size(); ++i)
    EXPECT_LT(got.samples[i - 1], got.samples[i]) << "out of order or twice at " << i;

  const long long first = got.samples.front();
  const long long last = got.samples.back();
  const long long lastLogged = log.empty() ? 0 : log.back().sample;
  std::size_t expected = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Logged& d = log[i];
    if (i < loggedBeforeConnected && d.sample < first) continue;  // before the connection
    const auto it = got.bySample.find(d.sample);
    if (it == got.bySample.end()) {
      EXPECT_TRUE(d.sample > last && lastLogged - d.sample <= kFramesPerSecond)
          << "lost: sample " << d.sample;
      continue;
    }
    ++expected;
    const auto& f = it->second;
    EXPECT_NEAR(std::stod(f[1]), d.direction, 0.051) << d.sample;
    EXPECT_EQ(f[3], d.energy) << d.sample;
    EXPECT_EQ(f[4], d.ms) << d.sample;
  }
  // Nothing arrived that the sender did not log.
  EXPECT_EQ(expected, got.samples.size());
}

// A station list after the run: still 100 lines of 12 columns, with the
// other station in slot 1, heard during the run.
void ExpectRegistered(const StationProcess& p, const Peer& other, const std::string& startStamp) {
  const auto lines = ReadLines(p.work() / "StationList.dat");
  ASSERT_EQ(lines.size(), 100u);
  for (const std::string& line : lines) ASSERT_EQ(Split(line, ';').size(), 12u) << line;
  auto cols = Split(lines[0], ';');
  for (std::string& c : cols) {
    c.erase(0, c.find_first_not_of(' '));
    c.erase(c.find_last_not_of(' ') + 1);
  }
  EXPECT_EQ(cols[5], other.address);
  EXPECT_EQ(cols[6], other.name);
  std::string heard;
  for (const char c : cols[10])
    if (c >= '0' && c <= '9') heard += c;
  EXPECT_GE(heard, startStamp) << cols[10];
}

std::string StampNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

// Nobody listens on the station port of the address yet: a station left
// over from another test there would take our peer's place.
bool PortFree(const char* address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

TEST(TwoStations, ExchangeEveryDetectionAndRegisterEachOther) {
  ASSERT_TRUE(WaitUntil([] { return PortFree(kA.address, 4711) && PortFree(kB.address, 4711); }, 60000))
      << "another program keeps the station port of " << kA.address << " or " << kB.address;
  TempDir dir;
  StationProcess a(dir / "a", SetupFor(kA, kB));
  StationProcess b(dir / "b", SetupFor(kB, kA));
  const std::string startStamp = StampNow();
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());

  const auto receivedAny = [](const StationProcess& p) {
    std::error_code ec;
    return fs::file_size(p.work() / "received.txt", ec) > 0 && !ec;
  };
  // A first attempt that comes before the peer listens (a loaded machine
  // starts a station late) is tried again only after 30 s.
  ASSERT_TRUE(WaitUntil([&] { return receivedAny(a) && receivedAny(b); }, 90000))
      << "A:\n" << a.Output() << "\nB:\n" << b.Output();
  // What each had logged by the time both were seen connected.
  const std::size_t aBefore = LoggedLines(a);
  const std::size_t bBefore = LoggedLines(b);

  // Both go on until each has logged, and the other received, more than
  // kExchanged further detections.
  const auto exchanged = [&](const StationProcess& sender, std::size_t before, const StationProcess& receiver) {
    return LoggedLines(sender) > before + kExchanged && ReadLines(receiver.work() / "received.txt").size() > kExchanged;
  };
  EXPECT_TRUE(WaitUntil([&] { return exchanged(a, aBefore, b) && exchanged(b, bBefore, a); }, 60000))
      << "A logged " << LoggedLines(a) << ", B logged " << LoggedLines(b);
  ASSERT_TRUE(a.Running());
  ASSERT_TRUE(b.Running());
  ::kill(a.pid(), SIGTERM);
  ::kill(b.pid(), SIGTERM);
  EXPECT_EQ(a.Stop(), 0);
  EXPECT_EQ(b.Stop(), 0);

  const auto aLog = DetectionLog(a);
  const auto bLog = DetectionLog(b);
  EXPECT_GT(aLog.size(), aBefore + kExchanged);
  EXPECT_GT(bLog.size(), bBefore + kExchanged);
  {
    SCOPED_TRACE("A to B");
    ExpectEveryDetectionArrived(aLog, aBefore, ReceivedFrom(b, kA));
  }
  {
    SCOPED_TRACE("B to A");
    ExpectEveryDetectionArrived(bLog, bBefore, ReceivedFrom(a, kB));
  }
  {
    SCOPED_TRACE("A's list");
    ExpectRegistered(a, kB, startStamp);
  }
  {
    SCOPED_TRACE("B's list");
    ExpectRegistered(b, kA, startStamp);
  }
}

}  // namespace
}  // namespace pv
