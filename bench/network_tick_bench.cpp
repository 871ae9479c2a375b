// A station in a storm of ten strikes a second with 19 peers connected to
// its server, alone or with the two stations it listens to: station A of
// up to three in-process stations that hear one shared storm (A at 50.93 N 4.44 E, B at 48.15 N
// 11.58 E, C at 52.37 N 9.73 E), with 19 raw TCP clients that greeted A,
// sent their hello and read every line A sends them.
//
// The figure is A's processor time per simulated second on this thread:
// its detection ticks (detector, daily log, location against both listened
// stations, queueing for the 19 peers, read-outs), its handling of the
// lines B and C send it (pairing, location, the map) and the event loop
// (the send pump writing every detection to 19 sockets, the timers). The
// clients read on a thread of their own and are not counted; B's and C's
// ticks are not counted either.
//
// With listened:2, sameThread:0 (the case the aim is for) B's and C's lines
// are recorded before the count starts and handed to A at the step at
// which they sent them, so that A runs alone on its thread as a real
// station does, whose peers run on other machines; sameThread:1 runs B and
// C between A's ticks as well, which leaves A's caches to them (A's inputs,
// and so what it locates, are the same in both).
//
// Counters: xRealTime, the multiple of real time that one core sustains
// (target: 500 or more); xRealTimeTick, the same for the detection ticks
// alone; located, the strikes A located; linesPerPeer, the detection lines
// each client received (every client must receive every line A sent);
// plots, A's plots of its map; plotRepaints, those that had to repaint the
// whole history, and plotRedrawn, those that painted over what others drew
// on the map (both should be rare). After the table the program prints the
// ratios of listened:2 to listened:0 (the cost of locating; the aim for
// xRealTimeTick with sameThread:0 is 0.8 or more).
//
// Run: build-x/bench/network_tick_bench (the station listens on
// 127.0.0.8:4711, the clients connect from 127.0.0.9).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchstation.h"
#include "network/protocol.h"
#include "platform/locale.h"
#include "support/plainpass.h"
#include "support/portcheck.h"
#include "support/rawclient.h"
#include "support/stormnet.h"

namespace {

using namespace pv;
using Steady = std::chrono::steady_clock;

constexpr const char* kStationAddress = "127.0.0.8";
constexpr const char* kClientAddress = "127.0.0.9";
constexpr int kPeers = 19;
constexpr double kRate = 10.0;      // strikes a second
constexpr int kSeconds = 120;       // simulated
constexpr int kWarmUpSteps = 100;   // 10 s before the count starts
constexpr int kDeadlineMs = 30000;

template <typename Cond>
bool PumpUntil(Cond cond, int ms = kDeadlineMs) {
  const auto end = Steady::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Steady::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The 19 peers on a thread of their own: each connects, sends its hello
// and then counts the lines it reads after the greeting.
class Peers {
 public:
  Peers() {
    for (int i = 0; i < kPeers; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, kClientAddress, &from.sin_addr);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(kStationPort));
      ::inet_pton(AF_INET, kStationAddress, &to.sin_addr);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      const std::string hello = HelloLine(MakeDate(2026, 6, 1, 12, 0, 0), 45.0 + i * 0.1, 2.0 + i * 0.1,
                                          "Peer " + std::to_string(i), "", LocaleProfile::Dot());
      if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
        ::close(fd);
        continue;
      }
      peers_.push_back(std::make_unique<Peer>(fd));
    }
    reader_ = std::thread([this] { Read(); });
  }
  ~Peers() {
    stop_ = true;
    reader_.join();
    for (auto& p : peers_) ::close(p->fd);
  }

  int connected() const { return static_cast<int>(peers_.size()); }
  int greeted() const {
    int n = 0;
    for (const auto& p : peers_) n += p->greeted.load() ? 1 : 0;
    return n;
  }
  int64_t FewestLines() const {
    int64_t fewest = INT64_MAX;
    for (const auto& p : peers_) fewest = std::min<int64_t>(fewest, p->lines.load());
    return peers_.empty() ? 0 : fewest;
  }
  void ResetLines() {
    for (auto& p : peers_) p->lines = 0;
  }

 private:
  struct Peer {
    explicit Peer(int f) : fd(f) {}
    int fd;
    std::string pending;
    std::atomic<bool> greeted{false};
    std::atomic<int64_t> lines{0};
  };

  void Read() {
    std::vector<pollfd> fds;
    for (const auto& p : peers_) fds.push_back({p->fd, POLLIN, 0});
    char buf[65536];
    while (!stop_) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
          fds[i].fd = -1;  // closed: poll skips it
          continue;
        }
        Peer& p = *peers_[i];
        p.pending.append(buf, static_cast<std::size_t>(n));
        if (!p.greeted) {
          const auto end = p.pending.find("\n\r");
          if (end == std::string::npos) continue;
          p.pending.erase(0, end + 2);
          p.greeted = true;
        }
        std::size_t pos = 0;
        int64_t lines = 0;
        for (auto cr = p.pending.find('\r'); cr != std::string::npos; cr = p.pending.find('\r', pos)) {
          ++lines;
          pos = cr + 1;
        }
        p.pending.erase(0, pos);
        p.lines += lines;
      }
    }
  }

  std::vector<std::unique_ptr<Peer>> peers_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// st.range(0): the stations A listens to (0 or 2); st.range(1): 1 when B
// and C run on A's thread between A's ticks, 0 when their lines were
// recorded beforehand and A runs alone, as a real station does.
void BM_StationTickWith19Peers(benchmark::State& st) {
  const int listened = static_cast<int>(st.range(0));
  const bool sameThread = st.range(1) != 0;
  if (!pv::testing::StationPortFree(kStationAddress)) {
    st.SkipWithError("something already listens on 127.0.0.8:4711");
    return;
  }
  const auto root = bench::MakeFolder(std::filesystem::temp_directory_path(), "pv-networkbench");
  double tickCpu = 0, stationCpu = 0, located = 0, lines = 0, sent = 0;
  MapPlot::PlotCounts plotted;
  {
    std::vector<pv::testing::StormStation> stations = {{"Station A", 50.93272, 4.43579, 1.0, 0.0},
                                                       {"Station B", 48.15, 11.58, 1.0, 0.0},
                                                       {"Station C", 52.37, 9.73, 1.0, 0.0}};
    stations.resize(static_cast<std::size_t>(1 + listened));
    pv::testing::StormNetwork net(root, stations, kRate, 20261214, {{"Network", "BindAddress", kStationAddress}});
    if (listened > 0 && !sameThread) net.Prerecord(0, kWarmUpSteps + kSeconds * 10);
    Station& a = net.station(0);
    int64_t aDetections = 0;
    a.road.onLocalDetection = [&, inner = a.road.onLocalDetection](const LocalDetection& d) {
      ++aDetections;
      inner(d);
    };
    // The supervision opens the listener; then the peers connect.
    a.heartbeat.Timer3_Timer();
    Peers peers;
    if (peers.connected() != kPeers || !PumpUntil([&] { return peers.greeted() == kPeers; })) {
      st.SkipWithError("the peers were not all greeted");
    } else {
      // Warm up: the first detections fill the correlators; the peers'
      // count starts after them.
      net.Run(kWarmUpSteps / 10.0);
      PumpUntil([&] { return !a.net.Timer6.Enabled(); });
      peers.ResetLines();
      const int64_t before = aDetections;
      const MapPlot::PlotCounts plotsBefore = a.location.plot.Counts();
      for (auto _ : st) {
        const double aBefore = net.CpuSeconds(0);
        double loop = 0;
        for (int k = 0; k < kSeconds * 10; ++k) {
          net.Step();
          // The event loop as a real station runs it between two ticks:
          // the send pump delivers the tick's detections.
          const double t0 = pv::testing::ThreadCpuSeconds();
          QCoreApplication::processEvents(QEventLoop::AllEvents);
          while (a.net.Timer6.Enabled()) {
            a.network.Timer6_Timer();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
          }
          loop += pv::testing::ThreadCpuSeconds() - t0;
        }
        tickCpu += net.CpuSeconds(0) - aBefore;
        stationCpu += net.CpuSeconds(0) - aBefore + loop;
      }
      sent = static_cast<double>(aDetections - before);
      if (!PumpUntil([&] { return peers.FewestLines() >= aDetections - before; }))
        st.SkipWithError("a peer is missing lines");
      lines = static_cast<double>(peers.FewestLines());
      for (const auto& r : net.located()) located += r.station == 0 ? 1 : 0;
      const MapPlot::PlotCounts& c = a.location.plot.Counts();
      plotted = {c.plots - plotsBefore.plots, c.repaints - plotsBefore.repaints, c.redrawn - plotsBefore.redrawn,
                 c.visits - plotsBefore.visits};
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const double simulated = static_cast<double>(st.iterations()) * kSeconds;
  st.counters["xRealTime"] = stationCpu > 0 ? simulated / stationCpu : 0;
  st.counters["xRealTimeTick"] = tickCpu > 0 ? simulated / tickCpu : 0;
  st.counters["located"] = located;
  st.counters["sent"] = sent;
  st.counters["linesPerPeer"] = lines;
  st.counters["plots"] = static_cast<double>(plotted.plots);
  st.counters["plotRepaints"] = static_cast<double>(plotted.repaints);
  st.counters["plotRedrawn"] = static_cast<double>(plotted.redrawn);
}

BENCHMARK(BM_StationTickWith19Peers)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->ArgNames({"listened", "sameThread"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The cost location adds to the tick: at least 0.8 is the aim.
  return pv::bench::MainWithEventLoop(
      argc, argv,
      {{"xRealTimeTick listened:2 / listened:0", "xRealTimeTick", "/listened:2/sameThread:0/", "/listened:0/"},
       {"xRealTime listened:2 / listened:0", "xRealTime", "/listened:2/sameThread:0/", "/listened:0/"},
       {"xRealTimeTick listened:2 on A's thread / listened:0", "xRealTimeTick", "/listened:2/sameThread:1/",
        "/listened:0/"}});
}
