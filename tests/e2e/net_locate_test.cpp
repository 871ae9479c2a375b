// Strikes located by real stations: each station the program started
// headless with a recorder stand-in of its own, all hearing one shared storm
// (46 to 53.5 N, 1 to 15 E, one strike a second, a bearing error of 1
// degree), each listing the others. The located strikes are read as an
// outside viewer reads them, from each station's link output (port 4712),
// and compared with the storm's truth.
//
//   A 50.93272 N 4.43579 E on 127.0.N.2, B 48.15 N 11.58 E on 127.0.N.3,
//   C 52.37 N 9.73 E on 127.0.N.4,
//
// where each test has a block 127.0.N.0/24 of its own (N from 21 to 23, see
// tests/schedule.cmake), so that the tests run side by side.
//
// A link line gives the distance and bearing from the station at the moment
// of the location; the strike it stands for is the nearest of the strikes
// that happened in the second and a half before it arrived. A located
// strike more than 200 km from it is a wrong pair.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/datetext.h"
#include "core/globe.h"
#include "network/linkline.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/socket.h"
#include "support/filebytes.h"
#include "support/portcheck.h"
#include "support/process.h"
#include "support/qtenv.h"
#include "support/split.h"
#include "support/stationproc.h"
#include "support/stormconf.h"
#include "support/stormtruth.h"
#include "support/tempdir.h"
#include "tools/recorder/config.h"
#include "tools/recorder/storm.h"

namespace pv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::StationListFile;
using testing::StationListLine;
using testing::StationProcess;
using testing::StationSetup;
using testing::TempDir;

struct Site {
  std::string address;
  const char* name;
  double latitude, longitude;
};
// The three stations on the block 127.0.<block>.0/24.
struct Sites {
  Site a, b, c;
};
Sites SitesOn(int block) {
  const std::string net = "127.0." + std::to_string(block) + ".";
  return {{net + "2", "Station A", 50.93272, 4.43579},
          {net + "3", "Station B", 48.15, 11.58},
          {net + "4", "Station C", 52.37, 9.73}};
}

constexpr int kSeed = 7;

StationSetup SetupFor(const Site& self, const std::vector<Site>& others, const fs::path& ram,
                      const std::vector<std::tuple<std::string, std::string, std::string>>& extra) {
  StationSetup s;
  s.bindAddress = self.address;
  s.name = self.name;
  s.latitude = self.latitude;
  s.longitude = self.longitude;
  s.recorderConf = testing::SharedStormConf{.latitude = self.latitude,
                                            .longitude = self.longitude,
                                            .rate = 1,
                                            .seed = kSeed,
                                            .bearingSigma = 1}
                       .Text();
  std::vector<std::string> lines;
  for (const Site& o : others)
    lines.push_back(StationListLine(static_cast<int>(lines.size()) + 1, o.name, o.address, o.latitude, o.longitude));
  s.stationList = StationListFile(lines);
  s.settings = {{"ClientSocket", "Tag 0", others.size() > 0 ? "1" : ""},
                {"ClientSocket", "Tag 1", others.size() > 1 ? "2" : ""},
                {"Setting", "MapperIndex", "1"},
                {"Setting", "AngularSeparation", "10"},
                // The sample file in a folder of its own: the recorder start
                // clears "audio.dat" in the working folder a second after it
                // started the recorder, which would cost the first second.
                {"RAMDrive", "Path", ram.string() + "/"}};
  for (const auto& e : extra) s.settings.push_back(e);
  s.traceReceived = false;
  return s;
}

using testing::ParseNumber;
using testing::ReadTruth;
using testing::Split;
using testing::Truth;

// ---- the truth and the detection logs -----------------------------------------------

// The strikes whose sferic a detection of the daily log starts (a pulse
// starts within the first frames of its sferic).
std::set<uint64_t> DetectedStrikes(const StationProcess& p, const std::vector<Truth>& truth) {
  std::set<uint64_t> out;
  const fs::path log = p.work() / "Data" / (testing::TodayStamp() + "N.csv");
  for (const std::string& line : Split(testing::ReadFile(log), '\n')) {
    const auto f = Split(line, ',');
    int64_t sample = 0;
    if (f.size() < 5 || !ParseNumber(f[f.size() - 3], sample)) continue;
    for (const Truth& t : truth)
      if (sample >= t.frame - 10 && sample <= t.frame + 60) out.insert(t.strike);
  }
  return out;
}

// The pairs of one slot's correlation log ("Data\\Corr_YYYYMMDD <slot
// label>.csv", written with the log option on): how many, and how many of
// them paired the two detections of one strike (the local and the remote
// detection time are the two stations' sample counts at the pulses).
struct Pairs {
  int total = 0;
  int sameStrike = 0;
};

fs::path CorrelationLogFile(const StationProcess& p, int slot) {
  char label[32];
  std::snprintf(label, sizeof label, "Station %02d", slot);
  return p.work() / "Data" / ("Corr_" + testing::TodayStamp() + " " + label + ".csv");
}

// The whole pairs a slot's correlation log holds so far.
int PairLines(const StationProcess& p, int slot) {
  int n = 0;
  for (const std::string& line : Split(testing::ReadFile(CorrelationLogFile(p, slot)), '\n')) {
    const auto f = Split(line, ',');
    double local = 0, remote = 0;
    if (f.size() >= 9 && ParseNumber(f[7], local) && ParseNumber(f[8], remote)) ++n;
  }
  return n;
}

Pairs CorrelationLog(const StationProcess& p, int slot, const std::vector<Truth>& self,
                     const std::vector<Truth>& peer) {
  Pairs out;
  for (const std::string& line : Split(testing::ReadFile(CorrelationLogFile(p, slot)), '\n')) {
    const auto f = Split(line, ',');
    double local = 0, remote = 0;
    if (f.size() < 9 || !ParseNumber(f[7], local) || !ParseNumber(f[8], remote)) continue;
    ++out.total;
    const Truth* a = testing::TruthAt(self, local);
    const Truth* b = testing::TruthAt(peer, remote);
    if (a != nullptr && b != nullptr && a->strike == b->strike) ++out.sameStrike;
  }
  return out;
}

// ---- the link viewer -----------------------------------------------------------------

struct LinkLine {
  Clock::time_point received;
  double distanceKm = 0, bearing = 0;
};

// "YYYY-MM-DD HH:MM:SS.mmm000, 000123.4, 045.0, -1" without its line end.
bool ParseLinkLine(const std::string& line, LinkLine& l) {
  const auto f = Split(line, ',');
  return f.size() == 4 && ParseNumber(f[1], l.distanceKm) && ParseNumber(f[2], l.bearing) && f[3] == " -1";
}

// Where a line puts its strike, on the storm's sphere. The station measures
// the distance on its own earth (radius 6378.137 km), the storm and its
// truth lie on a sphere of 6371 km, where an arc of the same angle is
// 0.11 % shorter (1.7 km at 1500 km): the distance is scaled to the storm's
// sphere before it is walked.
void LinePosition(const Site& self, const LinkLine& l, double& lat, double& lon) {
  recorder::SphericalDestination(self.latitude, self.longitude, l.bearing,
                                 l.distanceKm * recorder::kEarthRadiusKm / kEarthRadiusKm, lat, lon);
}

// How far a line's position may lie from its strike `distanceKm` away: the
// bearing is written to 0.1 degree and the distance to 0.1 km (half a step
// either way), with 50 m to spare for the five decimals the alarm program
// is given.
double LineRoundingKm(double distanceKm) { return 0.1 + distanceKm * 0.05 * kDegToRad; }

// A viewer on the station's link port: connects once the station listens
// and keeps every whole line with the moment it arrived.
class LinkViewer {
 public:
  explicit LinkViewer(std::string address) : address_(std::move(address)) {}
  ~LinkViewer() {
    if (fd_ >= 0) ::close(fd_);
  }
  LinkViewer(const LinkViewer&) = delete;
  LinkViewer& operator=(const LinkViewer&) = delete;

  bool connected() const { return connected_; }
  const std::vector<LinkLine>& lines() const { return lines_; }
  Clock::time_point connectedAt() const { return connectedAt_; }
  // Whether the viewer was connected all through [from, to): a strike
  // located while it was not had no line to send it.
  bool ConnectedThrough(Clock::time_point from, Clock::time_point to) const {
    for (const auto& [start, end] : periods_) {
      if (start <= from && to <= end) return true;
    }
    return false;
  }

  // Reads what has come, or tries to connect; returns within `waitMs`.
  void Poll(int waitMs) {
    if (!connected_) {
      if (!TryConnect()) {
        ::usleep(static_cast<useconds_t>(waitMs) * 1000);
        return;
      }
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      // The station closed the viewer: it listens again a second later.
      ::close(fd_);
      fd_ = -1;
      connected_ = false;
      periods_.back().second = Clock::now();
      return;
    }
    const Clock::time_point now = Clock::now();
    pending_.append(buf, static_cast<std::size_t>(n));
    // "YYYY-MM-DD HH:MM:SS.mmm000, 000123.4, 045.0, -1" + LF + CR
    for (std::size_t end; (end = pending_.find("\n\r")) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      LinkLine l;
      l.received = now;
      if (!ParseLinkLine(line, l)) {
        ADD_FAILURE() << "link line: " << line;
        continue;
      }
      lines_.push_back(l);
    }
  }

 private:
  bool TryConnect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4712);
    ::inet_pton(AF_INET, address_.c_str(), &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    connected_ = true;
    connectedAt_ = Clock::now();
    periods_.emplace_back(connectedAt_, Clock::time_point::max());
    return true;
  }

  std::string address_;
  int fd_ = -1;
  bool connected_ = false;
  Clock::time_point connectedAt_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> periods_;  // connected, closed
  std::string pending_;
  std::vector<LinkLine> lines_;
};

// ---- figures -----------------------------------------------------------------------

// The storm's epoch on the wall clock.
Clock::time_point Epoch() {
  int64_t s = 0;
  recorder::ParseUtc("2025-01-01T00:00:00Z", s);
  return Clock::time_point(seconds(s));
}

double TrueSeconds(Clock::time_point t) {
  return std::chrono::duration<double>(t - Epoch()).count();
}

struct Figures {
  int lines = 0;         // link lines
  int correct = 0;       // distinct strikes located within 200 km
  int wrong = 0;         // lines more than 200 km from their strike
  int bothDetected = 0;  // strikes both stations detected while the viewer listened
  double medianKm = 0, p90Km = 0;
  double firstAfterS = -1;  // from both stations running to the first line
};

// The strike a link line stands for: the nearest, on the globe, of those
// that happened in the 1.5 s before the line arrived.
Figures Compare(const Site& self, const LinkViewer& viewer, const std::vector<Truth>& truth,
                const std::set<uint64_t>& detectedBySelf, const std::set<uint64_t>& detectedByPeer,
                Clock::time_point bothRunning, Clock::time_point until) {
  Figures f;
  std::vector<double> errors;
  std::set<uint64_t> located;
  for (const LinkLine& l : viewer.lines()) {
    // Lines read after the stop arrived late: their moment says nothing of
    // when the strike happened.
    if (l.received > until) continue;
    ++f.lines;
    if (f.firstAfterS < 0) f.firstAfterS = std::chrono::duration<double>(l.received - bothRunning).count();
    double lat = 0, lon = 0;
    LinePosition(self, l, lat, lon);
    const double at = TrueSeconds(l.received);
    double best = 1e9;
    uint64_t strike = 0;
    for (const Truth& t : truth) {
      if (t.trueS < at - 1.5 || t.trueS > at + 0.1) continue;
      const double d = recorder::SphericalDistanceKm(t.latitude, t.longitude, lat, lon);
      if (d < best) {
        best = d;
        strike = t.strike;
      }
    }
    errors.push_back(best);
    if (best > 200) {
      ++f.wrong;
    } else {
      located.insert(strike);
    }
  }
  std::sort(errors.begin(), errors.end());
  if (!errors.empty()) {
    f.medianKm = errors[errors.size() / 2];
    f.p90Km = errors[errors.size() * 9 / 10];
  }
  // Strikes both detected while the station located and the viewer could
  // hear of them, with a margin at either end for the exchange and the stop.
  // How soon it starts to locate is bounded on its own (firstAfterS): a
  // loaded machine starts a station late, which says nothing of how many
  // strikes it then locates.
  Clock::time_point locating = viewer.connectedAt();
  for (const LinkLine& l : viewer.lines()) {
    if (l.received > until) continue;
    locating = std::max(locating, l.received);
    break;
  }
  const double from = TrueSeconds(locating) + 2;
  const double to = TrueSeconds(until) - 2;
  for (const Truth& t : truth) {
    if (t.trueS < from || t.trueS > to) continue;
    if (detectedBySelf.count(t.strike) && detectedByPeer.count(t.strike)) ++f.bothDetected;
  }
  for (uint64_t s : located) {
    const auto t = std::find_if(truth.begin(), truth.end(), [&](const Truth& x) { return x.strike == s; });
    if (t != truth.end() && t->trueS >= from && t->trueS <= to) ++f.correct;
  }
  return f;
}

void Print(const std::string& what, const Figures& f) {
  std::printf("%-24s %4d lines, %4d of %4d both detected located (%5.1f %%), median %6.2f km, 90th %7.2f km, "
              "wrong %4.1f %%, first after %5.1f s\n",
              what.c_str(), f.lines, f.correct, f.bothDetected,
              f.bothDetected > 0 ? 100.0 * f.correct / f.bothDetected : 0.0, f.medianKm, f.p90Km,
              f.lines > 0 ? 100.0 * f.wrong / f.lines : 0.0, f.firstAfterS);
}

// ---- the run -------------------------------------------------------------------------

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

struct StationRun {
  TempDir dir;
  std::vector<Site> sites;
  std::vector<std::unique_ptr<StationProcess>> stations;
  std::vector<std::unique_ptr<LinkViewer>> viewers;
  Clock::time_point starting, bothRunning, stopped;

  StationRun(const std::vector<Site>& s,
      const std::vector<std::vector<std::tuple<std::string, std::string, std::string>>>& extra)
      : sites(s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      std::vector<Site> others;
      for (std::size_t j = 0; j < s.size(); ++j)
        if (j != i) others.push_back(s[j]);
      const fs::path root = dir / s[i].name;
      const fs::path ram = root / "ram";
      fs::create_directories(ram);
      stations.push_back(std::make_unique<StationProcess>(
          root, SetupFor(s[i], others, ram, i < extra.size() ? extra[i] : Settings{})));
      viewers.push_back(std::make_unique<LinkViewer>(s[i].address));
    }
  }
  ~StationRun() {
    for (auto& st : stations) st->Stop();
  }

  bool Start() {
    for (const Site& s : sites)
      for (const quint16 port : {quint16(4711), quint16(4712)})
        if (!testing::StationPortFree(s.address.c_str(), port)) {
          ADD_FAILURE() << "something else listens on " << s.address << ":" << port;
          return false;
        }
    starting = Clock::now();
    for (auto& st : stations)
      if (!st->Start()) return false;
    bothRunning = Clock::now();
    return true;
  }

  // Serves the viewers until `cond` holds or `limit` passes.
  template <class Cond>
  bool ServeUntil(Cond cond, seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      for (auto& v : viewers) v->Poll(20);
      if (cond()) return true;
    }
    return cond();
  }

  // As ServeUntil, for a wait whose pace is the machine's: each new line
  // moves the deadline (testing::WaitWhileProgressing).
  template <class Cond, class Progress>
  bool ServeWhileProgressing(Cond cond, Progress progress, seconds limit, seconds idle, seconds cap) {
    const auto ms = [](seconds s) { return static_cast<int>(s.count() * 1000); };
    return testing::WaitWhileProgressing(
        [&] {
          for (auto& v : viewers) v->Poll(20);
          return cond();
        },
        [&] { return static_cast<std::size_t>(progress()); }, ms(limit), ms(idle), ms(cap));
  }

  void Stop() {
    stopped = Clock::now();
    for (auto& st : stations) st->Stop();
    // What a station sent its viewer before it stopped is still to be
    // read: a strike located in the last moments has its line there (and
    // may have started the alarm program).
    const auto deadline = Clock::now() + seconds(5);
    for (auto& v : viewers) {
      while (v->connected() && Clock::now() < deadline) v->Poll(20);
    }
  }

  std::vector<Truth> TruthOf(std::size_t i) const { return ReadTruth(stations[i]->work() / "storm-truth.csv"); }
};

// The start of the local second "YYYY/MM/DD", "HH:MM:SS".
Clock::time_point CallSecond(const std::string& date, const std::string& time) {
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(8, 2));
  tm.tm_hour = std::stoi(time.substr(0, 2));
  tm.tm_min = std::stoi(time.substr(3, 2));
  tm.tm_sec = std::stoi(time.substr(6, 2));
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm));
}

// Two stations, the storm heard for a little over a minute after the first
// strike was located.
void LocateWithTwoStations(bool toaFilter, bool withAlarm, int block) {
  const Site kA = SitesOn(block).a, kB = SitesOn(block).b;
  const std::string toa = toaFilter ? "1" : "0";
  std::vector<std::tuple<std::string, std::string, std::string>> a = {{"setting", "TOAFilter", toa},
                                                                      {"setting", "Log", "1"}};
  if (withAlarm) {
    // Close strikes: everything within 2000 km of A, more than one a minute.
    a.push_back({"Setting", "AlarmRate", "1"});
    a.push_back({"Setting", "AlarmDistance", "2000"});
    a.push_back({"Setting", "AlarmLatitude", "50.93272"});
    a.push_back({"Setting", "AlarmLongitude", "4.43579"});
  }
  StationRun run({kA, kB}, {a, {{"setting", "TOAFilter", toa}}});
  const fs::path calls = run.stations[0]->work() / "alarm-calls.txt";
  if (withAlarm) {
    // The user's alarm program: notes its two arguments and ends.
    const fs::path program = run.stations[0]->work() / "Alarm.exe";
    testing::WriteFile(program, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> '" + calls.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  ASSERT_TRUE(run.Start());
  auto lines = [&](std::size_t i) { return run.viewers[i]->lines().size(); };
  ASSERT_TRUE(run.ServeUntil([&] { return lines(0) > 0 && lines(1) > 0; }, seconds(60)))
      << "no strike located within 60 s: " << run.stations[0]->Output() << run.stations[1]->Output();
  // With the TOA filter at most 1 % of the lines may be wrong: 100 lines
  // make that one line (with fewer, a single late or stray line would
  // break a bound meant to allow it).
  const std::size_t enough = toaFilter ? 100 : 60;
  EXPECT_TRUE(run.ServeWhileProgressing([&] { return lines(0) >= enough && lines(1) >= enough; },
                                        [&] { return lines(0) + lines(1); }, seconds(toaFilter ? 150 : 90),
                                        seconds(20), seconds(200)));
  run.Stop();

  const std::vector<Truth> truthA = run.TruthOf(0);
  const std::vector<Truth> truthB = run.TruthOf(1);
  const std::set<uint64_t> detA = DetectedStrikes(*run.stations[0], truthA);
  const std::set<uint64_t> detB = DetectedStrikes(*run.stations[1], truthB);
  for (std::size_t i = 0; i < 2; ++i) {
    const Figures f = Compare(run.sites[i], *run.viewers[i], i == 0 ? truthA : truthB, i == 0 ? detA : detB,
                              i == 0 ? detB : detA, run.bothRunning, run.stopped);
    const std::string what = std::string(toaFilter ? "TOA filter, " : "") + "at " + run.sites[i].name;
    Print(what, f);
    SCOPED_TRACE(what);
    EXPECT_GE(f.correct, 0.70 * f.bothDetected);
    EXPECT_LE(f.medianKm, 25.0);
    EXPECT_LE(f.p90Km, 80.0);
    EXPECT_LE(f.wrong, (toaFilter ? 0.01 : 0.05) * f.lines);
    EXPECT_LE(f.firstAfterS, 60.0);
  }

  // Every pair A's correlator completed, used or not, by the truth of
  // both detections.
  const Pairs pairs = CorrelationLog(*run.stations[0], 1, truthA, truthB);
  std::printf("at A: %d pairs completed, %d of one strike (%.1f %% paired wrongly)\n", pairs.total,
              pairs.sameStrike, pairs.total > 0 ? 100.0 * (pairs.total - pairs.sameStrike) / pairs.total : 0.0);

  if (!withAlarm) return;
  // "rate;distance;latitude;longitude;date" and the time of day: the
  // command line split at its blank.
  // (QRegularExpression: std::regex trips a false "maybe uninitialised"
  // warning in the sanitizer build.)
  const QRegularExpression form(R"(^2\|(\d+\.\d);(\d+\.\d);(\d\d\.\d{5});(-?\d{3}\.\d{5});(\d{4}/\d\d/\d\d)\|(\d\d:\d\d:\d\d)$)");
  const std::vector<std::string> calledWith = Split(testing::ReadFile(calls), '\n');
  ASSERT_GT(calledWith.size(), 1u) << "the alarm program did not run";
  int checked = 0;
  int unseen = 0;
  for (const std::string& c : calledWith) {
    if (c.empty()) continue;
    const QRegularExpressionMatch m = form.match(QString::fromStdString(c));
    ASSERT_TRUE(m.hasMatch()) << c;
    const auto group = [&m](int i) { return m.captured(i).toStdString(); };
    double rate = 0, distance = 0, lat = 0, lon = 0;
    ASSERT_TRUE(ParseNumber(std::string_view(group(1)), rate) && ParseNumber(std::string_view(group(2)), distance));
    lat = std::stod(group(3));
    lon = std::stod(group(4));
    EXPECT_GT(rate, 1.0) << c;
    EXPECT_LE(distance, 2000.0) << c;
    // The distance is the alarm centre's to the strike written beside it.
    EXPECT_NEAR(distance, GreatCircleDistance(kA.latitude, kA.longitude, lat, lon), 0.1) << c;
    // The date and time are the call's own: within the run, whichever
    // days it spans (a run may cross midnight).
    const Clock::time_point at = CallSecond(group(5), group(6));
    EXPECT_GE(at + seconds(1), run.starting) << c;
    EXPECT_LE(at, Clock::now()) << c;
    // A strike that A located and sent to its viewer (whose line gives
    // the position to its rounding). The call carries its second: a
    // strike located while the viewer was not connected (before it had
    // connected, or after the station let it go), or as the station was
    // being stopped (its last line may go with the closing socket), is not
    // looked for.
    if (at + seconds(1) > run.stopped || !run.viewers[0]->ConnectedThrough(at, at + seconds(1))) {
      ++unseen;
      continue;
    }
    double best = 1e9;
    for (const LinkLine& l : run.viewers[0]->lines()) {
      double llat = 0, llon = 0;
      LinePosition(kA, l, llat, llon);
      best = std::min(best, recorder::SphericalDistanceKm(llat, llon, lat, lon));
    }
    EXPECT_LE(best, LineRoundingKm(distance)) << c;
    ++checked;
  }
  std::printf("the alarm program ran %d times, %d of them while the viewer was not connected or A stopped\n",
              checked + unseen, unseen);
  EXPECT_GT(checked, 0) << "no alarm while the viewer was connected";
}

// The station's own line for a strike, read as the viewer above reads it,
// lands on the strike within the line's rounding, out to the farthest
// alarm (2000 km) and in every direction.
TEST(LinkLineReadBack, LandsOnItsStrikeWithinTheLinesRounding) {
  const Site a = SitesOn(21).a;
  const double now = SystemClock().Now();
  for (const double distanceKm : {3.0, 480.0, 1521.8, 1999.0}) {
    for (double bearing = 0.5; bearing < 360.0; bearing += 7.3) {
      double lat = 0, lon = 0;
      recorder::SphericalDestination(a.latitude, a.longitude, bearing, distanceKm, lat, lon);
      double strikeLon = lon;
      const std::optional<std::string> text =
          LinkLineFor(kSckConnected, now, a.longitude, a.latitude, strikeLon, lat, 0, LocaleProfile::Dot());
      ASSERT_TRUE(text.has_value());
      LinkLine l;
      ASSERT_TRUE(ParseLinkLine(text->substr(0, text->find("\n\r")), l)) << *text;
      double llat = 0, llon = 0;
      LinePosition(a, l, llat, llon);
      EXPECT_LE(recorder::SphericalDistanceKm(llat, llon, lat, lon),
                LineRoundingKm(GreatCircleDistance(a.latitude, a.longitude, lat, lon)))
          << distanceKm << " km at " << bearing << " degrees: " << *text;
    }
  }
}

TEST(LocateE2e, TwoStationsLocateTheSharedStormAndStartTheAlarm) { LocateWithTwoStations(false, true, 21); }

TEST(LocateE2e, TwoStationsWithTheTOAFilter) { LocateWithTwoStations(true, false, 22); }

// Three stations: each listens to both others, each on a client socket,
// slot and correlator of its own, and locates with each.
TEST(LocateE2e, ThreeStationsEachLocateWithBothPeers) {
  const std::vector<std::tuple<std::string, std::string, std::string>> log = {{"setting", "Log", "1"}};
  const Sites sites = SitesOn(23);
  StationRun run({sites.a, sites.b, sites.c}, {log, log, log});
  ASSERT_TRUE(run.Start());
  // Enough lines at every viewer, and every slot's correlator has paired
  // enough detections to judge (a station slowed by a loaded machine
  // sends its detections late and its peers pair fewer of them a minute).
  auto enough = [&] {
    for (auto& v : run.viewers)
      if (v->lines().size() < 40) return false;
    for (auto& st : run.stations)
      for (int slot = 1; slot <= 2; ++slot)
        if (PairLines(*st, slot) < 15) return false;
    return true;
  };
  EXPECT_TRUE(run.ServeUntil(enough, seconds(200)));
  run.Stop();
  for (std::size_t i = 0; i < 3; ++i) {
    // Each link line is a strike located with one of the two peers: the
    // bearing from the station to it points towards the strike the line
    // stands for, and the peers are told apart by the truth.
    const std::vector<Truth> truth = run.TruthOf(i);
    const std::set<uint64_t> none;
    const Figures f = Compare(run.sites[i], *run.viewers[i], truth, none, none, run.bothRunning, run.stopped);
    Print(std::string("three stations, at ") + run.sites[i].name, f);
    EXPECT_LE(f.medianKm, 25.0) << run.sites[i].name;
    // Each slot's correlator paired this station's detections with those of
    // the peer of that slot.
    for (int slot = 1; slot <= 2; ++slot) {
      // The others in order, as the station list names them.
      const std::size_t peer = static_cast<std::size_t>(slot - 1) < i ? static_cast<std::size_t>(slot - 1)
                                                                      : static_cast<std::size_t>(slot);
      const Pairs pairs = CorrelationLog(*run.stations[i], slot, truth, run.TruthOf(peer));
      std::printf("  slot %d (%s): %d pairs, %d of one strike\n", slot, run.sites[peer].name, pairs.total,
                  pairs.sameStrike);
      EXPECT_GE(pairs.sameStrike, 10) << run.sites[i].name << " with " << run.sites[peer].name;
      EXPECT_GE(pairs.sameStrike, 0.9 * pairs.total) << run.sites[i].name << " with " << run.sites[peer].name;
    }
  }
}

}  // namespace
}  // namespace pv
