// Stations that calibrate each other, end to end: three real stations, each
// started headless with a recorder stand-in of its own, all hearing one
// shared storm (46 to 53.5 N, 1 to 15 E, two strikes a second, a bearing
// error of 2 degrees at every station), each listening to both others, all
// with the timed site learning on. Station A's antenna has a quadrantal site
// error of 4 degrees. Beside them, on other addresses, the same three
// stations hear the same storm without A's error: the yardstick.
//
//   with the error:    A 127.0.0.2, B 127.0.0.3, C 127.0.0.4
//   without it:        A 127.0.0.5, B 127.0.0.6, C 127.0.0.7
//   A 50.93272 N 4.43579 E, B 48.15 N 11.58 E, C 52.37 N 9.73 E.
//
// Each station learns at its fifth minute of running. The pairs are read
// from the stations' correlation logs: the two calibrated bearings of each
// pair, crossed (flat crossings left out, as the locator leaves them), and
// the strike both detections belong to by the storm's truth; pairs of two
// strikes are left out. The run takes about seven minutes, longer than a
// test of the test command may, so it is disabled there and the accuracy
// script runs it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/numbertext.h"
#include "core/settingskeys.h"
#include "core/text.h"
#include "location/calibration.h"
#include "location/mapper.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "support/eventlog.h"
#include "support/filebytes.h"
#include "support/sitering.h"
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
using std::chrono::seconds;
using testing::StationProcess;
using testing::StationSetup;
using testing::Truth;

struct Site {
  const char* name;
  double latitude, longitude;
};
const std::array<Site, 3> kSites = {{{"Station A", 50.93272, 4.43579},
                                     {"Station B", 48.15, 11.58},
                                     {"Station C", 52.37, 9.73}}};

constexpr int kSeed = 7;
constexpr double kQuadrantal = 4.0;
constexpr double kPhase = 30.0;
constexpr double kAngularSeparation = 10.0;  // the stations' setting
const testing::SiteError kErrorOfA{0.0, kQuadrantal, kPhase};

// ---- the geometry -------------------------------------------------------------------

struct Vec {
  double x, y, z;
};
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Unit(Vec a) {
  const double n = std::sqrt(Dot(a, a));
  return {a.x / n, a.y / n, a.z / n};
}

// The place of a site as a unit vector.
Vec At(const Site& s) {
  const double la = s.latitude * kPi / 180.0, lo = s.longitude * kPi / 180.0;
  return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// The pole of the great circle through a place at a bearing.
Vec Pole(const Site& s, double bearing) {
  const double la = s.latitude * kPi / 180.0, lo = s.longitude * kPi / 180.0, b = bearing * kPi / 180.0;
  const Vec north{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)};
  const Vec east{-std::sin(lo), std::cos(lo), 0.0};
  const Vec ahead{std::cos(b) * north.x + std::sin(b) * east.x, std::cos(b) * north.y + std::sin(b) * east.y,
                  std::cos(b) * north.z + std::sin(b) * east.z};
  return Cross(At(s), ahead);
}

// Where the bearing lines of two stations cross, on the side of the globe
// the first station is on: the logged bearings are the lines' (0 to 180),
// not their directions. False when they cross flatter than `minAngle`
// degrees, as the locator refuses them.
bool Crossing(const Site& a, double bearingA, const Site& b, double bearingB, double minAngle, double& lat,
              double& lon) {
  const Vec pa = Pole(a, bearingA), pb = Pole(b, bearingB);
  const double angle = std::acos(std::min(1.0, std::fabs(Dot(pa, pb)))) * 180.0 / kPi;
  if (angle < minAngle) return false;
  Vec c = Unit(Cross(pa, pb));
  if (Dot(c, At(a)) < 0) c = {-c.x, -c.y, -c.z};
  lat = std::asin(c.z) * 180.0 / kPi;
  lon = std::atan2(c.y, c.x) * 180.0 / kPi;
  return true;
}

// ---- the run --------------------------------------------------------------------------

// One located pair: the stations (0 A, 1 B, 2 C), the true time of its
// strike and how far from it the crossing lies.
struct Located {
  int station, peer;
  double trueS, errorKm;
};

struct Network {
  bool siteError;
  testing::TempDir dir;
  std::vector<std::unique_ptr<StationProcess>> stations;
  std::array<double, 3> learnedAtS{};  // storm seconds of the first "Learn:" line

  Network(bool withError, int firstAddress) : siteError(withError) {
    for (std::size_t i = 0; i < kSites.size(); ++i) {
      const Site& self = kSites[i];
      StationSetup s;
      s.bindAddress = "127.0.0." + std::to_string(firstAddress + static_cast<int>(i));
      s.name = self.name;
      s.latitude = self.latitude;
      s.longitude = self.longitude;
      // Only A's antenna has the site error.
      s.recorderConf = testing::SharedStormConf{.latitude = self.latitude,
                                                .longitude = self.longitude,
                                                .rate = 2,
                                                .seed = kSeed,
                                                .bearingSigma = 2,
                                                .quadrantal = withError && i == 0 ? kQuadrantal : 0.0,
                                                .quadrantalPhase = kPhase}
                           .Text();
      std::vector<std::string> lines;
      for (std::size_t j = 0; j < kSites.size(); ++j) {
        if (j == i) continue;
        lines.push_back(testing::StationListLine(static_cast<int>(lines.size()) + 1, kSites[j].name,
                                                 "127.0.0." + std::to_string(firstAddress + static_cast<int>(j)),
                                                 kSites[j].latitude, kSites[j].longitude));
      }
      s.stationList = testing::StationListFile(lines);
      const fs::path root = dir / self.name;
      const fs::path ram = root / "ram";
      fs::create_directories(ram);
      s.settings = {{"ClientSocket", "Tag 0", "1"},
                    {"ClientSocket", "Tag 1", "2"},
                    {"Setting", "MapperIndex", "1"},
                    {"Setting", "AngularSeparation", "10"},
                    {"Setting", "LearnSiteError", "1"},
                    {"setting", "Log", "1"},
                    {"RAMDrive", "Path", ram.string() + "/"}};
      s.traceReceived = false;
      stations.push_back(std::make_unique<StationProcess>(root, s));
    }
  }
  ~Network() {
    for (auto& s : stations) s->Stop();
  }

  bool Start() {
    for (auto& s : stations)
      if (!s->Start()) return false;
    return true;
  }
  void Stop() {
    for (auto& s : stations) s->Stop();
  }

  // The station's first line of the site learning, or "".
  std::string LearnLine(std::size_t i) const {
    const std::string log = testing::EventLogs(stations[i]->work());
    const std::size_t at = log.find("Learn: ");
    if (at == std::string::npos) return "";
    return log.substr(at, log.find('\n', at) - at);
  }
  // Notes when each station has learned; true once all have.
  bool AllLearned(double nowS) {
    bool all = true;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      if (learnedAtS[i] == 0 && !LearnLine(i).empty()) learnedAtS[i] = nowS;
      all = all && learnedAtS[i] != 0;
    }
    return all;
  }

  // The station whose slot `slot` is at station i.
  static int PeerOf(int i, int slot) { return slot - 1 < i ? slot - 1 : slot; }

  std::vector<Located> Pairs() const {
    std::vector<std::vector<Truth>> truth;
    for (const auto& s : stations) truth.push_back(testing::ReadTruth(s->work() / "storm-truth.csv"));
    std::vector<Located> out;
    for (int i = 0; i < 3; ++i) {
      for (int slot = 1; slot <= 2; ++slot) {
        const int peer = PeerOf(i, slot);
        char label[32];
        std::snprintf(label, sizeof label, "Station %02d", slot);
        const fs::path file = stations[static_cast<std::size_t>(i)]->work() / "Data" /
                              ("Corr_" + testing::TodayStamp() + " " + label + ".csv");
        const std::string text = testing::ReadFile(file);
        for (const std::string& line : testing::Split(text, '\n')) {
          const std::vector<std::string> f = testing::Split(line, ',');
          double local = 0, remote = 0, tl = 0, tr = 0;
          if (f.size() < 9 || !testing::ParseNumber(f[1], local) || !testing::ParseNumber(f[2], remote) ||
              !testing::ParseNumber(f[7], tl) || !testing::ParseNumber(f[8], tr))
            continue;
          const Truth* t = testing::TruthAt(truth[static_cast<std::size_t>(i)], tl);
          const Truth* u = testing::TruthAt(truth[static_cast<std::size_t>(peer)], tr);
          if (t == nullptr || u == nullptr || t->strike != u->strike) continue;  // a wrong pair
          double lat = 0, lon = 0;
          if (!Crossing(kSites[static_cast<std::size_t>(i)], local, kSites[static_cast<std::size_t>(peer)], remote,
                        kAngularSeparation, lat, lon))
            continue;
          out.push_back({i, peer, t->trueS, recorder::SphericalDistanceKm(t->latitude, t->longitude, lat, lon)});
        }
      }
    }
    return out;
  }

  // Station i's calibration of station `of` as it stored it.
  CalibrationTable TableAt(std::size_t i, std::size_t of) const {
    const StationProcess& p = *stations[i];
    ClassMapper m;
    m.Latitude = kSites[of].latitude;
    m.Longitude = kSites[of].longitude;
    Files files(p.work());
    m.pSD_Restore(std::string(kCalibrationFolder) + "/" + m.pSDFilename(), files);
    double angle = 0;
    if (i == of) {
      SettingsStore store(p.ini());
      angle = ValDot(store.GetSetting(kAppName, "Setting", "LocalCorrectionAngle", "0"));
    } else {
      const std::string list = testing::ReadFile(p.work() / "StationList.dat");
      for (const std::string& line : testing::Split(list, '\n')) {
        const std::vector<std::string> f = testing::Split(line, ';');
        if (f.size() > 7 && TrimBlanks(f[6]) == kSites[of].name) angle = ValDot(TrimBlanks(f[7]));
      }
    }
    return CalibrationTable::Of(m, angle);
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Errors of the pairs with or without A in [from, to) storm seconds.
std::vector<double> Errors(const std::vector<Located>& pairs, double from, double to, bool withA) {
  std::vector<double> out;
  for (const Located& p : pairs)
    if (p.trueS >= from && p.trueS < to && (p.station == 0 || p.peer == 0) == withA) out.push_back(p.errorKm);
  return out;
}

double StormSeconds(Clock::time_point t) {
  int64_t epoch = 0;
  recorder::ParseUtc("2025-01-01T00:00:00Z", epoch);
  return std::chrono::duration<double>(t.time_since_epoch()).count() - static_cast<double>(epoch);
}

TEST(SiteLearnE2e, DISABLED_ThreeStationsLearnASiteErrorFromTheStormTheyShare) {
  Network withError(true, 2);
  Network clean(false, 5);
  ASSERT_TRUE(withError.Start());
  ASSERT_TRUE(clean.Start());
  // The first learning comes at the fifth minute of running.
  const auto deadline = Clock::now() + seconds(7 * 60);
  bool learned = false;
  while (!learned && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double now = StormSeconds(Clock::now());
    learned = withError.AllLearned(now) & clean.AllLearned(now);
  }
  ASSERT_TRUE(learned) << "no learning within 7 minutes";
  const double learnedFrom = *std::min_element(withError.learnedAtS.begin(), withError.learnedAtS.end());
  const double learnedTo = *std::max_element(withError.learnedAtS.begin(), withError.learnedAtS.end()) + 2;
  // Located with the learned tables.
  std::this_thread::sleep_for(seconds(100));
  const double end = StormSeconds(Clock::now()) - 2;
  withError.Stop();
  clean.Stop();

  for (std::size_t i = 0; i < 3; ++i) {
    std::printf("with the error, at %s: %s\n", kSites[i].name, withError.LearnLine(i).c_str());
    std::printf("without it,     at %s: %s\n", kSites[i].name, clean.LearnLine(i).c_str());
    EXPECT_EQ(withError.LearnLine(i).find("nothing learned"), std::string::npos) << kSites[i].name;
  }

  // A's calibration at each station against A's true site error.
  for (std::size_t i = 0; i < 3; ++i) {
    const double rms = testing::CalibrationOff(withError.TableAt(i, 0), kErrorOfA);
    std::printf("A's calibration at %s: %.2f degrees RMS off the site error\n", kSites[i].name, rms);
    EXPECT_LE(rms, 1.0) << kSites[i].name;
  }
  // Without a site error no table moves by more than half a degree.
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t of = 0; of < 3; ++of) {
      const CalibrationTable t = clean.TableAt(i, of);
      double largest = 0;
      for (int half = 0; half < 360; ++half) {
        double d = t.TrueBearing(half * 0.5) - half * 0.5;
        d -= 180.0 * std::nearbyint(d / 180.0);
        largest = std::max(largest, std::fabs(d));
      }
      std::printf("no site error: %s's table at %s moved %.2f degrees at most\n", kSites[of].name,
                  kSites[i].name, largest);
      EXPECT_LE(largest, 0.5) << kSites[of].name << " at " << kSites[i].name;
    }
  }

  const std::vector<Located> pairs = withError.Pairs();
  const std::vector<Located> cleanPairs = clean.Pairs();
  const double withABefore = Median(Errors(pairs, 0, learnedFrom, true));
  const double withAAfter = Median(Errors(pairs, learnedTo, end, true));
  const double withAClean = Median(Errors(cleanPairs, learnedTo, end, true));
  const double othersBefore = Median(Errors(pairs, 0, learnedFrom, false));
  const double othersAfter = Median(Errors(pairs, learnedTo, end, false));
  const double othersClean = Median(Errors(cleanPairs, learnedTo, end, false));
  std::printf(
      "median location error, pairs with A: %.1f km before learning (%zu pairs), %.1f km after (%zu), "
      "%.1f km without the site error (%zu): %.2f x\n",
      withABefore, Errors(pairs, 0, learnedFrom, true).size(), withAAfter,
      Errors(pairs, learnedTo, end, true).size(), withAClean, Errors(cleanPairs, learnedTo, end, true).size(),
      withAClean > 0 ? withAAfter / withAClean : 0.0);
  std::printf(
      "median location error, pairs of B and C: %.1f km before learning (%zu pairs), %.1f km after (%zu): "
      "%.2f x; %.1f km in the run without the error\n",
      othersBefore, Errors(pairs, 0, learnedFrom, false).size(), othersAfter,
      Errors(pairs, learnedTo, end, false).size(), othersBefore > 0 ? othersAfter / othersBefore : 0.0,
      othersClean);
  ASSERT_GE(Errors(pairs, learnedTo, end, true).size(), 50u);
  ASSERT_GE(Errors(cleanPairs, learnedTo, end, true).size(), 50u);
  EXPECT_LT(withAAfter, withABefore);
  EXPECT_LE(withAAfter, 1.15 * withAClean);
  // The pairs of B and C see neither A's error nor A's calibration: the
  // same strikes in the run without the error are their "before".
  EXPECT_LE(othersAfter, 1.05 * othersClean);
}

}  // namespace
}  // namespace pv
