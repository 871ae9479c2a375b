// The built-in map drawn at start-up: reading the compiled-in data,
// projecting and filling it, and laying it into the map view's surface.
//
//  - BM_ParseMapData: reading the data alone.
//  - BM_DrawBuiltinMap: the whole start-up step.
#include <benchmark/benchmark.h>

#include "core/globe.h"
#include "location/builtinmap.h"
#include "platform/picture.h"

namespace {

void BM_ParseMapData(benchmark::State& state) {
  for (auto _ : state) {
    pv::MapShapes shapes = pv::ParseMapData(pv::BuiltinMapData());
    benchmark::DoNotOptimize(shapes);
  }
}
BENCHMARK(BM_ParseMapData)->Unit(benchmark::kMillisecond);

void BM_DrawBuiltinMap(benchmark::State& state) {
  pv::Picture picture(static_cast<int>(pv::kMapPixels), static_cast<int>(pv::kMapPixels));
  for (auto _ : state) {
    pv::DrawBuiltinMap(picture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawBuiltinMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
