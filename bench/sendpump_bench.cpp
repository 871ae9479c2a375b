// The send pump as peers see it: a station in this process, listening on a
// loopback address of its own, with all 19 server sockets connected to raw
// TCP clients in the same process. Time is wall time, the event loop
// included, since the pump's pace is set by completed sends and its 10 ms
// timer, not by the processor.
//
//  - BM_SendPumpThroughput: 50 detections queued at once (the queue holds
//    99) and the loop run until every client has every line.
//    Counters: messages/s (each message delivered to all 19 clients) and
//    lines/s (single deliveries).
//  - BM_SendPumpLatency: one detection at a time, queued and followed by
//    the one pump step that ends every detection tick; the time until the
//    first and until the last of the 19 clients has the line.
//  - BM_SendPumpBurst: 200 detections within one tick. The queue keeps 99,
//    the rest is lost; every client must get exactly the 99 kept, first to
//    last, in order. Counters: lost, kept, and the time to drain.
//
// Run: build-x/bench/sendpump_bench (the station binds to 127.0.0.6 and
// the clients to 127.0.0.7, port 4711).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchstation.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* kStationAddress = "127.0.0.6";
constexpr const char* kClientAddress = "127.0.0.7";
constexpr int kClients = 19;
constexpr int kDeadlineMs = 30000;

// Runs the event loop until the condition holds; false at the deadline.
template <typename Cond>
bool PumpUntil(Cond cond, int ms = kDeadlineMs) {
  const auto end = Steady::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Steady::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

// A raw client: counts the detection lines after the greeting, when each
// arrived, and (when asked) keeps them.
struct Client {
  QTcpSocket socket;
  std::string pending;
  bool greeted = false;
  bool keep = false;
  int64_t lines = 0;
  Steady::time_point lastArrival{};
  std::vector<std::string> kept;

  void Connect() {
    socket.bind(QHostAddress(QString::fromLatin1(kClientAddress)), 0);
    QObject::connect(&socket, &QIODevice::readyRead, &socket, [this] { Read(); });
    socket.connectToHost(QString::fromLatin1(kStationAddress), static_cast<quint16>(pv::kStationPort));
  }
  void Read() {
    const QByteArray bytes = socket.readAll();
    pending.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto now = Steady::now();
    if (!greeted) {
      const auto end = pending.find("\n\r");
      if (end == std::string::npos) return;
      greeted = true;
      pending.erase(0, end + 2);
    }
    std::size_t pos = 0;
    for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r', pos)) {
      ++lines;
      lastArrival = now;
      if (keep) kept.push_back(pending.substr(pos, cr - pos));
      pos = cr + 1;
    }
    pending.erase(0, pos);
  }
};

struct Rig {
  Rig()
      : s("pv-sendpumpbench", {{"Network", "BindAddress", kStationAddress},
                               {"Setting", "StationName", "Bench Station"},
                               {"Setting", "Latitude", "50.93272"},
                               {"Setting", "Longitude", "4.43579"}}) {
    // The supervision opens the listener.
    station.heartbeat.Timer3_Timer();
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(std::make_unique<Client>());
      clients.back()->Connect();
    }
    connected = PumpUntil([&] {
      for (const auto& c : clients)
        if (!c->greeted) return false;
      return true;
    });
    // The pump's first message after start walks every socket once with
    // an empty message; one detection brings it to its steady state.
    if (connected) {
      Detect(0);
      connected = PumpUntil([&] { return AllHave(1) && !station.net.Timer6.Enabled(); });
      for (auto& c : clients) c->lines = 0;
    }
  }

  // One local detection, numbered by its sample clock.
  void Detect(int64_t n) {
    station.network.QueueDetectionMessage(clock.Now(), 123.4, -20.5, static_cast<double>(n), 45);
  }
  bool AllHave(int64_t lines) const {
    for (const auto& c : clients)
      if (c->lines < lines) return false;
    return true;
  }

  // The clients go before the station shuts down.
  pv::bench::BenchStation s;
  pv::ManualClock& clock = s.clock;
  pv::Station& station = s.station;
  std::vector<std::unique_ptr<Client>> clients;
  bool connected = false;
};

void BM_SendPumpThroughput(benchmark::State& st) {
  constexpr int kBatch = 50;
  Rig rig;
  if (!rig.connected) {
    st.SkipWithError("the clients were not all greeted");
    return;
  }
  int64_t sent = 0;
  for (auto _ : st) {
    for (int i = 0; i < kBatch; ++i) rig.Detect(++sent);
    if (!PumpUntil([&] { return rig.AllHave(sent); })) {
      st.SkipWithError("a client is missing lines");
      break;
    }
  }
  if (rig.station.net.Fifo.lost != 0) st.SkipWithError("messages were lost");
  st.counters["messages/s"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
  st.counters["lines/s"] = benchmark::Counter(static_cast<double>(sent) * kClients, benchmark::Counter::kIsRate);
}

void BM_SendPumpLatency(benchmark::State& st) {
  Rig rig;
  if (!rig.connected) {
    st.SkipWithError("the clients were not all greeted");
    return;
  }
  int64_t sent = 0;
  double firstMs = 0, lastMs = 0, worstMs = 0;
  for (auto _ : st) {
    // Let the pump go idle first, as between two detections.
    st.PauseTiming();
    PumpUntil([&] { return !rig.station.net.Timer6.Enabled(); });
    st.ResumeTiming();
    const auto t0 = Steady::now();
    rig.Detect(++sent);
    // The end of the detection tick runs one pump step.
    rig.station.network.Timer6_Timer();
    if (!PumpUntil([&] { return rig.AllHave(sent); })) {
      st.SkipWithError("a client is missing lines");
      break;
    }
    Steady::time_point first = Steady::time_point::max(), last{};
    for (const auto& c : rig.clients) {
      first = std::min(first, c->lastArrival);
      last = std::max(last, c->lastArrival);
    }
    const double f = std::chrono::duration<double, std::milli>(first - t0).count();
    const double l = std::chrono::duration<double, std::milli>(last - t0).count();
    firstMs += f;
    lastMs += l;
    worstMs = std::max(worstMs, l);
  }
  const double n = static_cast<double>(std::max<int64_t>(sent, 1));
  st.counters["firstClient_ms"] = firstMs / n;
  st.counters["allClients_ms"] = lastMs / n;
  st.counters["worst_ms"] = worstMs;
}

void BM_SendPumpBurst(benchmark::State& st) {
  constexpr int kBurst = 200;
  Rig rig;
  if (!rig.connected) {
    st.SkipWithError("the clients were not all greeted");
    return;
  }
  for (auto& c : rig.clients) c->keep = true;
  uint64_t lost = 0;
  int64_t kept = 0;
  int64_t base = 0;
  for (auto _ : st) {
    st.PauseTiming();
    PumpUntil([&] { return !rig.station.net.Timer6.Enabled(); });
    for (auto& c : rig.clients) c->kept.clear();
    const uint64_t lostBefore = rig.station.net.Fifo.lost;
    st.ResumeTiming();
    // One tick: every detection queued, then the tick's pump step.
    for (int i = 1; i <= kBurst; ++i) rig.Detect(base + i);
    rig.station.network.Timer6_Timer();
    lost = rig.station.net.Fifo.lost - lostBefore;
    kept = kBurst - static_cast<int64_t>(lost);
    const int64_t before = rig.clients.front()->lines;
    if (!PumpUntil([&] { return rig.AllHave(before + kept) && !rig.station.net.Timer6.Enabled(); })) {
      st.SkipWithError("a client is missing lines");
      break;
    }
    st.PauseTiming();
    // The queue holds 99: the first 99 of the burst arrive, in order, at
    // every client, and nothing else.
    for (const auto& c : rig.clients) {
      bool ok = static_cast<int64_t>(c->kept.size()) == kept;
      for (int64_t i = 0; ok && i < kept; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, ",%010lld,", static_cast<long long>(base + 1 + i));
        ok = c->kept[static_cast<std::size_t>(i)].find(want) != std::string::npos;
      }
      if (!ok) st.SkipWithError("a client got other lines than the kept ones");
    }
    base += kBurst;
    st.ResumeTiming();
  }
  if (lost != static_cast<uint64_t>(kBurst - (pv::ModFifo::kSlots - 1))) st.SkipWithError("unexpected loss");
  st.counters["lost"] = static_cast<double>(lost);
  st.counters["kept"] = static_cast<double>(kept);
}

BENCHMARK(BM_SendPumpThroughput)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendPumpLatency)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendPumpBurst)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pv::bench::MainWithEventLoop(argc, argv); }
