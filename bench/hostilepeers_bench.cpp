// What careless and hostile peers cost a station in this process, with
// real sockets on the loopback (the station binds to 127.0.12.90, its peers
// to 127.0.12.91 and up). Time is wall time, the event loop included.
//
//  - BM_DetectionBurst: the station listens to one peer (slot 1), which
//    sends 10,000 detection lines at once, each with another position.
//  - BM_HelloFlood: a peer connected to the station's server sends 2,000
//    hellos with alternating names, each as a block of its own (the next
//    one when the station has read the last).
//    Counters of both: handler_ms (the handlers' time on the window
//    thread), longest_ms (the longest single handler run: the longest the
//    station stood still), list_writes and list_writes/s (saves of
//    "StationList.dat", seen by the rename of its side file, per second
//    of the run), log_KiB (growth of the event log).
//  - BM_NonReadingPeers: one reader and 18 peers that said hello and never
//    read, connected to the station's server, while the station queues 100
//    detections a second (ten every 100 ms, each tick ending with a pump
//    step as the detection tick does). Runs PV_BENCH_SECONDS (default
//    600) seconds and prints per minute what the reader got and the
//    memory. The non-readers keep their receive buffers and segments
//    small, so that what they leave unread soon piles up in the station
//    rather than in the system's buffers. Counters: reader_lost_pct,
//    queue_lost, rss_growth_KiB, dropped (non-readers the station let go).
//
// PV_BENCH_NET (default 127.0.12) moves every address to another /24;
// PV_BENCH_DEAF (0 to 18, default 18) sets the number of non-readers.
//
// Run: build/bench/hostilepeers_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchstation.h"
#include "support/rawclient.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// PV_BENCH_NET (default 127.0.12) names another /24 of the loopback, so
// that two builds can be measured side by side.
std::string Net() {
  const char* env = std::getenv("PV_BENCH_NET");
  return env != nullptr && *env != 0 ? env : "127.0.12";
}
const std::string kStationAddressText = Net() + ".90";
const std::string kPeerAddressText = Net() + ".91";
const char* const kStationAddress = kStationAddressText.c_str();
const char* const kPeerAddress = kPeerAddressText.c_str();
constexpr quint16 kPort = 4711;

double MsSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

template <typename Cond>
bool PumpUntil(Cond cond, int ms) {
  const auto end = Steady::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Steady::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::uintmax_t FolderBytes(const fs::path& folder) {
  std::uintmax_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) n += e.file_size(ec);
  return n;
}

// One line of "StationList.dat", and the list with it in slot 1.
std::string ListWithSlot1(const std::string& name, const std::string& address) {
  std::string out = "Station 01;  004.50000;  51.00000; MAP_2000.BMP; pSD1.dat; " + address + "; " + name +
                    ";  00.00;  1.00;  0000000; ; \r\n";
  for (int i = 2; i <= 100; ++i) {
    char label[32];
    std::snprintf(label, sizeof label, "Station %02d", i);
    out += std::string(label) + ";  000.00000;  00.00000; MAP_2000.BMP; pSD" + std::to_string(i) +
           ".dat; 0.0.0.0; ;  00.00;  1.00;  0000000; ; \r\n";
  }
  return out;
}

// A station in a folder of its own, started, with the heartbeat run
// by hand; the handlers of the given sockets timed.
struct Home {
  explicit Home(std::string stationList, pv::bench::Settings extra = {})
      : folder(pv::bench::MakeFolder(fs::temp_directory_path(), "pv-hostilebench")) {
    pv::testing::StationSetup setup{.bindAddress = kStationAddress,
                                    .name = "Home Station",
                                    .latitude = 50.93272,
                                    .longitude = 4.43579,
                                    .stationList = std::move(stationList),
                                    .settings = {{"ClientSocket", "Tag 0", "1"}, {"ClientSocket", "Tag 1", ""}}};
    setup.settings.insert(setup.settings.end(), extra.begin(), extra.end());
    rig = std::make_unique<pv::testing::StationRig>(folder, setup);
    rig->Start();
    // The bench runs the supervision and the detection side itself.
    for (pv::Timer* t : {&rig->station.detection.Timer1, &rig->station.detection.Timer2, &rig->station.heartbeat.Timer3,
                         &rig->station.detection.TimerDelay})
      t->SetEnabled(false);
    logBytes = FolderBytes(rig->work() / "log");
    // Every save of the list renames its side file over it (both ends of
    // the rename are watched, so that no two events in a row are alike and
    // merged).
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, rig->work().c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~Home() {
    ::close(watch);
    rig.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Times every data event of the socket, and counts the list's saves
  // after each.
  void Time(pv::Socket& socket) {
    socket.OnDataArrival = [this, handler = std::move(socket.OnDataArrival)](int32_t bytes) {
      const auto t0 = Steady::now();
      handler(bytes);
      const double ms = MsSince(t0);
      handlerMs += ms;
      longestMs = std::max(longestMs, ms);
      CountListWrite();
    };
  }
  void CountListWrite() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(watch, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_MOVED_TO) != 0 && e->len > 0 && std::string(e->name) == "StationList.dat") ++writes;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  void Tick() {
    rig->Advance(1000);
    rig->station.heartbeat.Timer3_Timer();
    CountListWrite();
  }
  void Report(benchmark::State& st, double wallMs) {
    st.counters["handler_ms"] = handlerMs;
    st.counters["longest_ms"] = longestMs;
    st.counters["list_writes"] = static_cast<double>(writes);
    st.counters["list_writes/s"] = static_cast<double>(writes) / (wallMs / 1000);
    st.counters["log_KiB"] = static_cast<double>(FolderBytes(rig->work() / "log") - logBytes) / 1024;
  }

  fs::path folder;
  std::unique_ptr<pv::testing::StationRig> rig;
  int watch = -1;
  std::uintmax_t logBytes = 0;
  int64_t writes = 0;
  double handlerMs = 0, longestMs = 0;
};

void BM_DetectionBurst(benchmark::State& st) {
  constexpr int kLines = 10000;
  for (auto _ : st) {
    QTcpServer peer;
    if (!peer.listen(QHostAddress(QString::fromLatin1(kPeerAddress)), kPort)) {
      st.SkipWithError("the peer's port is taken");
      return;
    }
    Home home(ListWithSlot1("Alpha", kPeerAddress));
    home.Time(*home.rig->station.net.sckClient[0]);
    home.CountListWrite();
    home.Tick();  // connects client socket 0 to the peer
    if (!PumpUntil([&] { return peer.hasPendingConnections(); }, 10000)) {
      st.SkipWithError("the station did not connect");
      return;
    }
    QTcpSocket* conn = peer.nextPendingConnection();
    std::string burst = "#O2026/06/01 12:00:00 Connected to Peltrovan, Alpha, 004.50000, 051.00000, V8.5.31, 0\n\r";
    conn->write(burst.data(), static_cast<qint64>(burst.size()));
    PumpUntil([&] { return home.rig->station.net.sckClient[0]->Tag == "1" && home.rig->station.net.bClientDataSeen; },
              5000);
    int got = 0;
    home.rig->station.road.onRemoteDetection = [&](int16_t, const pv::ReceivedDetection&, const std::string&) {
      ++got;
    };
    burst.clear();
    for (int i = 0; i < kLines; ++i) {
      char line[160];
      std::snprintf(line, sizeof line, "2026/06/01 12:00:01,030.00,%010d,-045.3,000000120,%08.5f,04.50000,Alpha\r",
                    i + 1, 51.0 + (i % 2 == 0 ? 0.001 : 0.002) + i * 0.00001);
      burst += line;
    }
    home.handlerMs = home.longestMs = 0;
    home.writes = 0;
    const auto t0 = Steady::now();
    conn->write(burst.data(), static_cast<qint64>(burst.size()));
    // The heartbeat beats once a second meanwhile, as it would.
    auto nextTick = Steady::now() + std::chrono::seconds(1);
    const bool all = PumpUntil(
        [&] {
          if (Steady::now() >= nextTick) {
            home.Tick();
            nextTick += std::chrono::seconds(1);
          }
          return got >= kLines;
        },
        600000);
    const double wall = MsSince(t0);
    home.Tick();  // and once after the burst
    if (!all) st.SkipWithError("lines were lost");
    home.Report(st, wall);
    st.counters["lines"] = got;
  }
}

void BM_HelloFlood(benchmark::State& st) {
  constexpr int kHellos = 2000;
  for (auto _ : st) {
    Home home(ListWithSlot1("Alpha", Net() + ".95"));
    pv::Station& s = home.rig->station;
    home.Tick();  // listens
    QTcpSocket flood;
    flood.bind(QHostAddress(QString::fromLatin1(kPeerAddress)), 0);
    flood.connectToHost(QString::fromLatin1(kStationAddress), kPort);
    if (!PumpUntil([&] { return flood.bytesAvailable() > 0; }, 10000)) {
      st.SkipWithError("not greeted");
      return;
    }
    flood.readAll();
    int16_t served = 0;
    for (int16_t i = 1; i < s.net.NumServers; ++i)
      if (s.net.sckServer[i]->State() == pv::kSckConnected) served = i;
    home.Time(*s.net.sckServer[served]);
    home.CountListWrite();
    const auto t0 = Steady::now();
    auto nextTick = Steady::now() + std::chrono::seconds(1);
    bool ok = true;
    for (int k = 0; k < kHellos && ok; ++k) {
      const std::string hello = std::string("2026/06/01 12:00:00,0.0.0.0,52.00000,006.00000,") +
                                (k % 2 ? "Flood One" : "Flood Two") + ",x,#O\r";
      const int32_t before = s.net.ServerMsgCount[served];
      flood.write(hello.data(), static_cast<qint64>(hello.size()));
      ok = PumpUntil(
          [&] {
            if (Steady::now() >= nextTick) {
              home.Tick();
              nextTick += std::chrono::seconds(1);
            }
            return s.net.ServerMsgCount[served] > before;
          },
          10000);
    }
    const double wall = MsSince(t0);
    home.Tick();
    if (!ok) st.SkipWithError("a hello was not read");
    home.Report(st, wall);
    st.counters["hellos/s"] = kHellos / (wall / 1000);
  }
}

void BM_NonReadingPeers(benchmark::State& st) {
  const char* env = std::getenv("PV_BENCH_SECONDS");
  const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 600;
  for (auto _ : st) {
    Home home(ListWithSlot1("Alpha", Net() + ".95"));
    pv::Station& s = home.rig->station;
    home.Tick();  // listens
    QTcpSocket reader;
    reader.bind(QHostAddress(QString::fromLatin1(kPeerAddress)), 0);
    int64_t lines = 0;
    std::string pending;
    QObject::connect(&reader, &QIODevice::readyRead, &reader, [&] {
      const QByteArray b = reader.readAll();
      pending.append(b.constData(), static_cast<std::size_t>(b.size()));
      std::size_t pos = 0;
      for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r', pos)) {
        if (pending.compare(pos, 2, "20") == 0) ++lines;
        pos = cr + 1;
      }
      pending.erase(0, pos);
    });
    reader.connectToHost(QString::fromLatin1(kStationAddress), kPort);
    if (!PumpUntil([&] { return reader.state() == QAbstractSocket::ConnectedState; }, 10000)) {
      st.SkipWithError("the reader did not connect");
      return;
    }
    const std::string hello = "2026/06/01 12:00:00,0.0.0.0,52.00000,006.00000,Reader,x,#O\r";
    reader.write(hello.data(), static_cast<qint64>(hello.size()));
    std::vector<std::unique_ptr<pv::testing::NonReader>> deaf;
    const char* deafEnv = std::getenv("PV_BENCH_DEAF");
    const int deafCount = deafEnv != nullptr ? std::clamp(std::atoi(deafEnv), 0, 18) : 18;
    for (int i = 0; i < deafCount; ++i) deaf.push_back(std::make_unique<pv::testing::NonReader>(Net() + "." + std::to_string(92 + i), kStationAddress));
    PumpUntil([&] { return false; }, 1000);
    const auto connectedServers = [&] {
      int n = 0;
      for (int16_t i = 1; i < s.net.NumServers; ++i) n += s.net.sckServer[i]->State() == pv::kSckConnected;
      return n;
    };
    const int servedAtStart = connectedServers();
    const long rss0 = RssKiB();
    int64_t queued = 0;
    const uint64_t lost0 = s.net.Fifo.lost;
    const auto t0 = Steady::now();
    auto nextTick = t0;
    int64_t minuteQueued = 0, minuteLines = 0;
    std::fprintf(stderr, "non-reading peers: %d served at start, RSS %ld KiB\n", servedAtStart, rss0);
    for (int tick = 0; tick < seconds * 10; ++tick) {
      nextTick += std::chrono::milliseconds(100);
      PumpUntil([&] { return Steady::now() >= nextTick; }, 1000);
      home.rig->Advance(100);
      for (int k = 0; k < 10; ++k)
        s.network.QueueDetectionMessage(home.rig->clock.Now(), 123.4, -20.5, static_cast<double>(++queued), 45);
      s.network.Timer6_Timer();
      if (tick % 10 == 9) home.Tick();
      if (tick % 600 == 599) {
        std::fprintf(stderr, "minute %d: reader got %lld of %lld (%.1f %% lost this minute), queue lost %llu, "
                     "served %d, RSS %ld KiB\n",
                     (tick + 1) / 600, static_cast<long long>(lines), static_cast<long long>(queued),
                     100.0 * (1.0 - static_cast<double>(lines - minuteLines) /
                                        static_cast<double>(std::max<int64_t>(queued - minuteQueued, 1))),
                     static_cast<unsigned long long>(s.net.Fifo.lost - lost0), connectedServers(), RssKiB());
        minuteQueued = queued;
        minuteLines = lines;
      }
    }
    PumpUntil([&] { return !s.net.Timer6.Enabled(); }, 5000);
    PumpUntil([&] { return false; }, 500);
    (void)t0;
    st.counters["reader_lost_pct"] = 100.0 * (1.0 - static_cast<double>(lines) / static_cast<double>(queued));
    st.counters["queue_lost"] = static_cast<double>(s.net.Fifo.lost - lost0);
    st.counters["rss_growth_KiB"] = static_cast<double>(RssKiB() - rss0);
    st.counters["dropped"] = servedAtStart - connectedServers();
  }
}

BENCHMARK(BM_DetectionBurst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelloFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NonReadingPeers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
