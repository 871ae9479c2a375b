// One slot's correlator per detection handed in, in a storm of ten strikes
// a second seen by both stations (30 % of each side's detections without a
// partner), once locked on; and the synchronisation picture's row that the
// strike locator draws after every detection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "core/form.h"
#include "correlatorbenchenv.h"
#include "location/correlator.h"
#include "location/histogram.h"

namespace {

using namespace pv;

using Env = bench::CorrelatorBenchEnv;

// Detections of both sides in the order they are handed in.
class Storm {
 public:
  struct Detection {
    double time;
    bool local;
  };
  Detection Next() {
    if (pendingRemote_) {
      pendingRemote_ = false;
      return {remote_, false};
    }
    t_ += -std::log(1.0 - Uniform()) / 14.3;  // 10 strikes and 4.3 strays a second
    const bool stray = Uniform() < 0.3;
    const double local = 1e8 + t_ * 22050 + Uniform() * 60;
    const double remote = local - 5300 * 22 + Uniform() * 60;
    if (stray) return Uniform() < 0.5 ? Detection{local, true} : Detection{remote, false};
    remote_ = remote;
    pendingRemote_ = true;
    return {local, true};
  }

 private:
  double Uniform() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 gen_{7};
  double t_ = 0;
  double remote_ = 0;
  bool pendingRemote_ = false;
};

void BM_CorrelatorPerDetection(benchmark::State& state) {
  Env e;
  ClassCorrelator c(e.env);
  Storm storm;
  double median = 0, diff = 0;
  int16_t other = 0;
  for (int k = 0; k < 2000; ++k) {
    const Storm::Detection d = storm.Next();
    c.Correlator(0, 0, 45, -20, d.time, d.local, median, diff, other);
  }
  int64_t accepted = 0;
  for (auto _ : state) {
    const Storm::Detection d = storm.Next();
    accepted += c.Correlator(0, 0, 45, -20, d.time, d.local, median, diff, other) ? 1 : 0;
    e.clock.Advance(70);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["accepted"] =
      benchmark::Counter(static_cast<double>(accepted) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CorrelatorPerDetection);

void BM_DisplaySyncRow(benchmark::State& state) {
  ClassCorrelator c;
  HistogramView view(c.cMediumHistogram);
  PictureBox picture(kSyncWidth, kSyncHeight);
  int32_t bin = 0, peak = 0;
  uint32_t n = 0;
  for (auto _ : state) {
    c.cMediumHistogram.Update(5300 + (n++ % 7), bin, peak, 10, 0);
    view.DisplaySync(picture);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DisplaySyncRow);

}  // namespace

BENCHMARK_MAIN();
