// The soak run: three whole stations on loopback addresses, each listening
// to the other two, under a storm of 5 strikes a second, for ten minutes
// (PELTROVAN_SOAK_SECONDS). One of them is killed and started again twice.
// It prints the lines each station logged and sent, the lines received, the
// lines lost outside the windows in which a station was down or its peers
// had not yet reconnected, the longest detection tick and the resident
// memory at the start and the end.
//
// Not part of the ordinary run (the test is disabled); scripts/soak.sh runs
// it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/filebytes.h"
#include "support/split.h"
#include "support/stationproc.h"
#include "support/tempdir.h"

namespace pv {
namespace {

using testing::Split;

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using testing::ReadLines;
using testing::StationListFile;
using testing::StationListLine;
using testing::StationProcess;
using testing::StationSetup;

struct Node {
  std::string address, name;
  double lat, lon;
};
const Node kNodes[] = {
    {"127.0.0.2", "Soak A", 50.10, 4.10},
    {"127.0.0.3", "Soak B", 50.60, 5.20},
    {"127.0.0.4", "Soak C", 49.70, 5.60},
};

int SoakSeconds() {
  const char* v = std::getenv("PELTROVAN_SOAK_SECONDS");
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : 600;
}

// "YYYY/MM/DD HH:MM:SS" in local time as seconds since the epoch; -1 when
// it does not read.
long long LineTime(const std::string& date) {
  std::tm tm{};
  if (std::sscanf(date.c_str(), "%d/%d/%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

// A detection as both the log and the wire give it: time, sample clock, ms.
struct Detection {
  long long time = -1;
  std::string key;
};

std::vector<Detection> Logged(const fs::path& work) {
  std::vector<Detection> out;
  const fs::path data = work / "Data";
  if (!fs::is_directory(data)) return out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().ends_with("N.csv")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    for (const std::string& line : ReadLines(f)) {
      const auto v = Split(line, ',');
      if (v.size() < 5) continue;
      out.push_back({LineTime(v[0]), v[0] + "," + v[2] + "," + v[4]});
    }
  }
  return out;
}

// Received lines by sender name.
std::map<std::string, std::vector<Detection>> Received(const fs::path& work, std::size_t& total) {
  std::map<std::string, std::vector<Detection>> out;
  total = 0;
  for (const std::string& line : ReadLines(work / "received.txt")) {
    ++total;
    const std::size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const auto v = Split(std::string_view(line).substr(sp + 1), ',');
    if (v.size() < 8) continue;
    out[v[7]].push_back({LineTime(v[0]), v[0] + "," + v[2] + "," + v[4]});
  }
  return out;
}

long long Now() { return static_cast<long long>(Clock::to_time_t(Clock::now())); }

long Longest(const fs::path& work) {
  long best = 0;
  for (const auto& e : fs::directory_iterator(work)) {
    if (!e.path().filename().string().starts_with("longest-tick")) continue;
    for (const std::string& l : ReadLines(e.path())) best = std::max(best, std::atol(l.c_str()));
  }
  return best;
}

TEST(Soak, DISABLED_ThreeStationsUnderAStormWithTwoRestarts) {
  const int seconds = SoakSeconds();
  testing::TempDir dir;
  std::vector<std::unique_ptr<StationProcess>> st;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> list;
    int slot = 0;
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      ++slot;
      list.push_back(StationListLine(slot, kNodes[j].name, kNodes[j].address, kNodes[j].lat, kNodes[j].lon));
    }
    StationSetup s;
    s.bindAddress = kNodes[i].address;
    s.name = kNodes[i].name;
    s.latitude = kNodes[i].lat;
    s.longitude = kNodes[i].lon;
    s.recorderConf = "source = storm\nrate = 5\nnoise = 20\nseed = " + std::to_string(1000 + i) +
                     "\namplitude = 24000\nref_km = 100\nmin_km = 20\nmax_km = 700\n";
    s.stationList = StationListFile(list);
    s.settings = {{"ClientSocket", "Tag 0", "1"}, {"ClientSocket", "Tag 1", "2"}};
    s.traceTicks = true;
    fs::create_directories(dir / kNodes[i].name.substr(5));
    st.push_back(std::make_unique<StationProcess>(dir / kNodes[i].name.substr(5), s));
  }
  const long long begin = Now();
  for (auto& s : st) ASSERT_TRUE(s->Start());
  std::this_thread::sleep_for(std::chrono::seconds(std::min(10, seconds / 10)));
  long rssStart[3];
  for (int i = 0; i < 3; ++i) rssStart[i] = st[i]->RssKiB();

  // B goes down twice, for 10 s each time.
  struct Down {
    long long from, to;
  };
  std::vector<Down> downs;
  const auto until = [&](double fraction) {
    const auto t = Clock::from_time_t(static_cast<std::time_t>(begin)) +
                   std::chrono::milliseconds(static_cast<long long>(seconds * 1000 * fraction));
    std::this_thread::sleep_until(t);
  };
  for (double at : {1.0 / 3, 2.0 / 3}) {
    until(at);
    const long long killed = Now();
    st[1]->Kill();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ASSERT_TRUE(st[1]->Start());
    downs.push_back({killed, Now()});
  }
  until(1.0);
  long rssEnd[3];
  for (int i = 0; i < 3; ++i) rssEnd[i] = st[i]->RssKiB();
  const long long end = Now();
  for (auto& s : st) s->Stop();

  std::printf("soak: %d s, three stations, storm rate 5, station B killed at %lld s and %lld s for 10 s\n", seconds,
              downs[0].from - begin, downs[1].from - begin);
  std::size_t lostTotal = 0;
  std::vector<std::vector<Detection>> sent(3);
  for (int i = 0; i < 3; ++i) sent[i] = Logged(st[i]->work());
  for (int r = 0; r < 3; ++r) {
    std::size_t total = 0;
    const auto got = Received(st[r]->work(), total);
    std::printf("%s: sent %zu lines, received %zu lines, longest detection tick %.1f ms, RSS %ld -> %ld KiB\n",
                kNodes[r].name.c_str(), sent[r].size(), total, Longest(st[r]->work()) / 1000.0, rssStart[r],
                rssEnd[r]);
    for (int s = 0; s < 3; ++s) {
      if (s == r) continue;
      const auto it = got.find(kNodes[s].name);
      const std::vector<Detection> none;
      const std::vector<Detection>& in = it == got.end() ? none : it->second;
      std::set<std::string> keys;
      for (const Detection& d : in) keys.insert(d.key);
      // Windows in which lines may be lost: before the first line arrived,
      // from 2 s before a kill of either side until the first line from
      // the sender arrived again, and the last 2 s.
      std::vector<Down> windows;
      long long first = end;
      for (const Detection& d : in) first = std::min(first, d.time);
      windows.push_back({0, first});
      for (const Down& d : downs) {
        if (s != 1 && r != 1) continue;
        long long back = end;
        for (const Detection& x : in)
          if (x.time > d.to) back = std::min(back, x.time);
        windows.push_back({d.from - 2, back});
      }
      windows.push_back({end - 2, end + 3600});
      std::size_t inWindow = 0, lost = 0, delivered = 0;
      long long windowSeconds = 0;
      for (const Down& w : windows) windowSeconds += std::max(0LL, std::min(w.to, end) - std::max(w.from, begin));
      for (const Detection& d : sent[s]) {
        const bool excused =
            std::any_of(windows.begin(), windows.end(), [&](const Down& w) { return d.time >= w.from && d.time <= w.to; });
        if (keys.count(d.key) != 0) {
          ++delivered;
        } else if (excused) {
          ++inWindow;
        } else {
          ++lost;
        }
      }
      lostTotal += lost;
      std::printf("  from %s: delivered %zu, missing in down/reconnect windows %zu (%lld s), lost %zu\n",
                  kNodes[s].name.c_str(), delivered, inWindow, windowSeconds, lost);
    }
  }
  EXPECT_EQ(lostTotal, 0u);
  for (int i = 0; i < 3; ++i) EXPECT_GT(sent[i].size(), static_cast<std::size_t>(seconds / 2));
}

}  // namespace
}  // namespace pv
