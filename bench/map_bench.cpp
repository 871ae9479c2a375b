// The map view of a started station (A at 50.93272 N 4.43579 E on the
// built-in map, B at 48.15 N 11.58 E on slot 1, listened to on client
// socket 0) with a full ring of 2000 stored pairs: the full redraw without
// and with the sector tint, and one MapUpdatePlot of a new strike over the
// 2000-strike history.
//
// BM_PlotInAStorm sets a plot against the full redraw in the same run: a
// storm of 20 located strikes a second with the default Age (30 minutes),
// whose history of 2000 strikes spans the last 100 seconds. Its counters:
// plotUs and redrawMs, the two costs in processor time; plotShare, the
// plot's cost as a share of the redraw's (target: 0.001 or less);
// visitsPerPlot, the strikes whose colour a plot worked out again;
// repaints, the plots that had to repaint the whole history.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "benchstation.h"
#include "core/globe.h"
#include "support/plainpass.h"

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

  // `spacing`: seconds between two of the stored pairs, which are the last
  // 2000 at random places.
  explicit MapStation(bool sectors, double spacing = 0.6) {
    ClassMapper& b = *s.location.Mappers[1];
    b.Longitude = kBLon;
    b.Latitude = kBLat;
    b.RemoteX = 1;  // active; the redraw places it
    s.window.form.optSectors.SetDesignValue(sectors ? 1 : 0);
    for (int i = 0; i < PairRing::kSize; ++i) StorePair(rig.clock.Now() - (PairRing::kSize - i) * spacing / 86400.0);
    s.map.UpdateMapPicture();
  }

  // A pair at a random place of the storm.
  void StorePair(double time) {
    const double sLat = lat(gen), sLon = lon(gen);
    s.location.ring.Store(time, std::fmod(BearingTo(kALat, kALon, sLat, sLon), 180.0), 1,
                          std::fmod(BearingTo(kBLat, kBLon, sLat, sLon), 180.0));
  }

  std::mt19937_64 gen{11};
  std::uniform_real_distribution<double> lat{46, 54}, lon{0, 16};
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

void BM_PlotInAStorm(benchmark::State& state) {
  constexpr int kStrikesPerSecond = 20;
  constexpr int16_t kAge = 30;  // the default
  constexpr int kPlots = 4000;  // per round: 200 s of the storm
  constexpr int kRedraws = 3;   // per round
  MapStation m(false, 1.0 / kStrikesPerSecond);
  FormControls& f = m.s.window.form;
  MapPlot& plot = m.s.location.plot;
  std::uniform_real_distribution<double> xy(100, 450);
  // A round of located strikes: stored as the locator stores them, then
  // plotted, each at its time, as the locator plots them.
  std::vector<std::array<double, 3>> round(kPlots);  // time, x, y
  const auto newRound = [&] {
    for (auto& [time, x, y] : round) {
      m.rig.Advance(1000 / kStrikesPerSecond);
      time = m.rig.clock.Now();
      m.StorePair(time);
      x = xy(m.gen);
      y = xy(m.gen);
    }
  };
  const auto plotRound = [&] {
    for (const auto& [time, x, y] : round)
      plot.MapUpdatePlot(f.Picture4, f.Picture8, x, y, MapPlot::kShift, time, kAge);
  };
  newRound();  // the storm settles
  plotRound();
  double plotSeconds = 0, redrawSeconds = 0;
  int64_t plots = 0, redraws = 0, visits = 0, repaints = 0;
  for (auto _ : state) {
    newRound();
    const MapPlot::PlotCounts before = plot.Counts();
    const double t0 = pv::testing::ThreadCpuSeconds();
    plotRound();
    const double t1 = pv::testing::ThreadCpuSeconds();
    visits += plot.Counts().visits - before.visits;
    repaints += plot.Counts().repaints - before.repaints;
    for (int k = 0; k < kRedraws; ++k) m.s.map.UpdateMapPicture();
    const double t2 = pv::testing::ThreadCpuSeconds();
    plotSeconds += t1 - t0;
    redrawSeconds += t2 - t1;
    plots += kPlots;
    redraws += kRedraws;
  }
  const double plotUs = 1e6 * plotSeconds / static_cast<double>(plots);
  const double redrawMs = 1e3 * redrawSeconds / static_cast<double>(redraws);
  state.counters["plotUs"] = plotUs;
  state.counters["redrawMs"] = redrawMs;
  state.counters["plotShare"] = plotUs / (1e3 * redrawMs);
  state.counters["visitsPerPlot"] = static_cast<double>(visits) / static_cast<double>(plots);
  state.counters["repaints"] = static_cast<double>(repaints);
}
BENCHMARK(BM_PlotInAStorm)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
