// The map view of a started station (A at 50.93272 N 4.43579 E on the
// built-in map, B at 48.15 N 11.58 E on slot 1, listened to on client
// socket 0) with a full ring of 2000 stored pairs: the full redraw without
// and with the sector tint, and one MapUpdatePlot of a new strike over the
// 2000-strike history.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "benchstation.h"
#include "core/globe.h"

namespace {

using namespace pv;

constexpr double kALon = 4.43579, kALat = 50.93272;
constexpr double kBLon = 11.58, kBLat = 48.15;

double BearingTo(double lat, double lon, double toLat, double toLon) {
  double there = 0, back = 0;
  GreatCircleAngles(lat, lon, toLat, toLon, there, back);
  return there < 0 ? there + 360 : there;
}

struct MapStation {
  bench::BenchStation rig{"map-bench",
                          {{"Setting", "Latitude", "50.93272"},
                           {"Setting", "Longitude", "4.43579"},
                           {"Setting", "AngularSeparation", "10"},
                           {"Setting", "Age", "30"},
                           {"ClientSocket", "Tag 0", "1"}}};
  Station& s = rig.station;

  explicit MapStation(bool sectors) {
    ClassMapper& b = *s.location.Mappers[1];
    b.Longitude = kBLon;
    b.Latitude = kBLat;
    b.RemoteX = 1;  // active; the redraw places it
    s.window.form.optSectors.SetDesignValue(sectors ? 1 : 0);
    // 2000 pairs of the last 20 minutes at random places.
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> lat(46, 54), lon(0, 16);
    PairRing& ring = s.location.ring;
    for (int i = 0; i < PairRing::kSize; ++i) {
      const double sLat = lat(gen), sLon = lon(gen);
      ring.Store(rig.clock.Now() - (PairRing::kSize - i) * 0.6 / 86400.0,
                 std::fmod(BearingTo(kALat, kALon, sLat, sLon), 180.0), 1,
                 std::fmod(BearingTo(kBLat, kBLon, sLat, sLon), 180.0));
    }
    s.map.UpdateMapPicture();
  }
};

void BM_FullRedraw(benchmark::State& state) {
  MapStation m(state.range(0) != 0);
  int64_t shown = 0;
  for (auto _ : state) {
    m.s.map.UpdateMapPicture();
    shown = 0;
    for (int i = 0; i < MapPlot::C_PLOTHISTORY; ++i) shown += m.s.location.plot.Entry(i).time != 0 ? 1 : 0;
  }
  state.counters["shown"] = benchmark::Counter(static_cast<double>(shown));
}
BENCHMARK(BM_FullRedraw)->ArgName("sectors")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MapUpdatePlot(benchmark::State& state) {
  MapStation m(false);
  FormControls& f = m.s.window.form;
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> xy(100, 450);
  for (auto _ : state) {
    m.s.location.plot.MapUpdatePlot(f.Picture4, f.Picture8, xy(gen), xy(gen), 1, m.rig.clock.Now(), 30);
  }
}
BENCHMARK(BM_MapUpdatePlot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
