// The per-pair work of the location path that this folder's tables and focus
// add: the focus average over a full history of 500 strikes (each located
// pair, and 2000 of them in every full map redraw), and the calibration
// mapping of a bearing (two per pair).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "location/focus.h"
#include "location/mapper.h"

namespace {

struct Strike {
  double x, y;
};

// A storm of a few cells between two stations, so that some strikes match
// and most do not.
std::vector<Strike> Storm(int n) {
  std::mt19937 gen(11);
  std::normal_distribution<double> spread(0.0, 6.0);
  std::vector<Strike> out;
  for (int k = 0; k < n; ++k) {
    const double cx = 150.0 + 60.0 * (k % 5);
    const double cy = 300.0 + 25.0 * (k % 3);
    out.push_back({cx + spread(gen), cy + spread(gen)});
  }
  return out;
}

void BM_GetFocusFullHistory(benchmark::State& state) {
  const std::vector<Strike> storm = Storm(4096);
  pv::Class2DFocus focus;
  std::size_t k = 0;
  for (; k < 500; ++k) {
    double x = storm[k].x, y = storm[k].y;
    focus.GetFocus(100, 100, 450, 120, x, y, 2, 30, 45000.0);
  }
  for (auto _ : state) {
    const Strike& s = storm[k++ % storm.size()];
    double x = s.x, y = s.y;
    benchmark::DoNotOptimize(focus.GetFocus(100, 100, 450, 120, x, y, 2, 30, 45000.0));
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GetFocusFullHistory);

void BM_DestinToSource(benchmark::State& state) {
  pv::ClassMapper m;
  for (int i = 0; i < 18; ++i) m.pD[static_cast<std::size_t>(i)] += 3.0f * std::sin(i * 0.7f);
  float b = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.DestinToSource(b));
    b = b >= 359.0f ? 0.0f : b + 0.37f;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DestinToSource);

}  // namespace

BENCHMARK_MAIN();
