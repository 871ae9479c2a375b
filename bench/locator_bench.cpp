// The strike locator per detection handed to one slot, in a storm of ten
// strikes a second around two stations (A at 50.93272 N 4.43579 E, B at
// 48.15 N 11.58 E on slot 1) with 30 % of each side's detections without a
// partner, once locked on: pairing, crossing on the globe, the ring, the
// synchronisation picture and the repaint of the map's 2000-strike history
// for every located strike. And the rebuild of the map's history from a
// full ring of 2000 stored pairs, on the globe and on the map plane.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/globe.h"
#include "correlatorbenchenv.h"
#include "location/locator.h"
#include "location/mapview.h"

namespace {

using namespace pv;

constexpr double kALon = 4.43579, kALat = 50.93272;
constexpr double kBLon = 11.58, kBLat = 48.15;

double BearingTo(double lat, double lon, double toLat, double toLon) {
  double there = 0, back = 0;
  GreatCircleAngles(lat, lon, toLat, toLon, there, back);
  return there < 0 ? there + 360 : there;
}

// A station's locator with nothing that fails: no log, no error box.
struct Station {
  bench::CorrelatorBenchEnv e;
  ManualClock& clock = e.clock;
  CorrelatorEnv& corr = e.env;
  MapperArray mappers;
  PairRing ring;
  MapPlot plot;
  bool relocating = false;
  StrikeLocator locator{LocatorEnv{mappers, ring, corr, relocating, [] {}}};
  MapView mapView{locator, plot, corr};
  Picture map{557, 557};
  Picture clean{557, 557};
  Picture sync{400, 120};
  Label a, b, c, d, count;
  TextBox local, remote;
  LocatorSettings settings;
  PairBearings bearings;

  explicit Station(bool globe) {
    e.shown = 1;
    CreateMappers(mappers, "", "");
    for (auto& m : mappers) m->Corr->Attach(corr);
    settings.Longitude = kALon;
    settings.Latitude = kALat;
    settings.Age = 30;
    settings.FocusWindow = 2;
    settings.AngularSeparation = 10;
    settings.HomeX = 278.5;
    settings.HomeY = 278.5;
    ClassMapper& home = *mappers[0];
    home.MapRadius = globe ? 2000.0 : 0.0;
    home.MapLongitude = globe ? kALon : 0.0;
    home.MapLatitude = globe ? kALat : 0.0;
    ClassMapper& slot = *mappers[1];
    slot.Longitude = kBLon;
    slot.Latitude = kBLat;
    GlobeToMapXY(kALon, kALat, 2000.0, kBLon, kBLat, slot.RemoteX, slot.RemoteY);
  }
  MapUpdateView View() { return {map, clean, sync, &a, &b, &c, &d, &local, &remote, &count, &bearings}; }
};

// Detections of both sides in the order they are handed in.
class Storm {
 public:
  explicit Storm(const Station& s) : s_(s) {}
  MapUpdateInput Next() {
    if (pendingRemote_) {
      pendingRemote_ = false;
      return remote_;
    }
    t_ += -std::log(1.0 - Uniform()) / 14.3;  // 10 strikes and 4.3 strays a second
    const double lat = 46 + 8 * Uniform(), lon = 16 * Uniform();
    const double local = 1e8 + t_ * 22050 + Uniform() * 60;
    const MapUpdateInput l{s_.settings.HomeX,
                           s_.settings.HomeY,
                           BearingTo(kALat, kALon, lat, lon),
                           -20,
                           local,
                           true,
                           1};
    const ClassMapper& b = *s_.mappers[1];
    remote_ = {b.RemoteX,
               b.RemoteY,
               BearingTo(kBLat, kBLon, lat, lon),
               -25,
               local - 5300 * 22 + Uniform() * 60,
               false,
               0};
    if (Uniform() < 0.3) {  // a stray of either side
      if (Uniform() < 0.5) return remote_;
      return l;
    }
    pendingRemote_ = true;
    return l;
  }

 private:
  double Uniform() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }
  const Station& s_;
  std::mt19937_64 gen_{7};
  double t_ = 0;
  MapUpdateInput remote_;
  bool pendingRemote_ = false;
};

void BM_MapUpdatePerDetection(benchmark::State& state) {
  Station s(true);
  Storm storm(s);
  ClassMapper& slot = *s.mappers[1];
  const MapUpdateView view = s.View();
  for (int k = 0; k < 4000; ++k) {
    s.mapView.MapUpdate(slot, storm.Next(), s.settings, view);
    s.clock.Advance(70);
  }
  int64_t located = 0;
  for (auto _ : state) {
    located += s.mapView.MapUpdate(slot, storm.Next(), s.settings, view).located() ? 1 : 0;
    s.clock.Advance(70);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["located"] =
      benchmark::Counter(static_cast<double>(located) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MapUpdatePerDetection);

// A full ring: 2000 pairs of the last 20 minutes at random places.
void FillRing(Station& s) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> lat(46, 54), lon(0, 16);
  for (int i = 0; i < PairRing::kSize; ++i) {
    const double sLat = lat(gen), sLon = lon(gen);
    s.ring.Store(s.clock.Now() - (PairRing::kSize - i) * 0.6 / 86400.0,
                 std::fmod(BearingTo(kALat, kALon, sLat, sLon), 180.0), 1,
                 std::fmod(BearingTo(kBLat, kBLon, sLat, sLon), 180.0));
  }
}

void BM_RelocateStrikes(benchmark::State& state) {
  Station s(state.range(0) != 0);
  FillRing(s);
  s.settings.optFocus = 1;
  int64_t shown = 0;
  for (auto _ : state) {
    s.mapView.RelocateStrikes(s.map, s.settings);
    shown = 0;
    for (int i = 0; i < MapPlot::C_PLOTHISTORY; ++i) shown += s.plot.Entry(i).time != 0 ? 1 : 0;
  }
  state.counters["shown"] = benchmark::Counter(static_cast<double>(shown));
}
BENCHMARK(BM_RelocateStrikes)->ArgName("globe")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
