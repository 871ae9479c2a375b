// One learning run of the site errors over a full ring of 2000 stored
// pairs (1000 discharges heard by three stations, one with a quadrantal
// site error, 2 degrees of bearing noise, 5 % wrong pairings), as the
// window thread runs it: plainly, and with every calibration hand-made,
// which adds the fits that judge them on held-out strikes. The counter
// "of_50ms" is the run's time as a share of the 50 ms a run may take;
// "strikes" and "tables" say what it used and would write.
//
// BM_LearnButton is the whole "Learn" of a started station on the same
// ring: the learning, the writing of the tables and their files, the
// station list, the full redraw of the map and the curve; its "of_50ms"
// is the window thread's time for all of it. Each run starts from the
// identity tables ("Undo" of the run before, not timed).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "benchstation.h"
#include "location/sitelearn.h"
#include "support/sitering.h"

namespace {

using namespace pv;

void Learn(benchmark::State& state, bool handMade) {
  testing::SiteStorm storm;
  storm.discharges = PairRing::kSize / 2;
  storm.sigma = 2.0;
  storm.wrongShare = 0.05;
  storm.error[0] = {0.0, 4.0, 30.0};
  const PairRing ring = testing::SiteRing(storm);
  SiteLearnInput in = testing::SiteInput(ring);
  if (handMade) {
    // Each station's table bent by hand, a little, somewhere.
    for (SiteLearnStation* s : {&in.home, &in.listened[0], &in.listened[1]}) {
      s->current.pD[9] += 1.5f;
      s->handMade = true;
    }
  }
  double seconds = 0.0;
  SiteLearnResult r;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    r = LearnSiteErrors(in);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(r);
  }
  state.counters["of_50ms"] = seconds / static_cast<double>(state.iterations()) / 0.050;
  // What the run did: the strikes it used and the tables it would write.
  state.counters["strikes"] = r.used;
  int written = 0;
  for (const SiteCorrection& c : r.stations) written += c.replace ? 1 : 0;
  state.counters["tables"] = written;
}

void BM_LearnSiteErrors(benchmark::State& state) { Learn(state, false); }
BENCHMARK(BM_LearnSiteErrors)->Unit(benchmark::kMillisecond);

void BM_LearnSiteErrorsAllHandMade(benchmark::State& state) { Learn(state, true); }
BENCHMARK(BM_LearnSiteErrorsAllHandMade)->Unit(benchmark::kMillisecond);

void BM_LearnButton(benchmark::State& state) {
  bench::BenchStation rig("learn-bench", {{"Setting", "Latitude", "50.93272"},
                                          {"Setting", "Longitude", "4.43579"},
                                          {"Setting", "AngularSeparation", "10"},
                                          {"ClientSocket", "Tag 0", "1"},
                                          {"ClientSocket", "Tag 1", "2"}});
  Station& s = rig.station;
  const std::array<testing::SitePlace, 2> peers = {testing::kSiteB, testing::kSiteC};
  for (std::size_t i = 0; i < peers.size(); ++i) {
    ClassMapper& m = *s.location.Mappers[i + 1];
    m.Latitude = peers[i].lat;
    m.Longitude = peers[i].lon;
    m.sRemoteName = i == 0 ? "Station B" : "Station C";
    m.RemoteX = 1;  // active; the redraw places it
  }
  testing::SiteStorm storm;
  storm.discharges = PairRing::kSize / 2;
  storm.sigma = 2.0;
  storm.wrongShare = 0.05;
  storm.error[0] = {0.0, 4.0, 30.0};
  s.location.ring = testing::SiteRing(storm);
  s.map.UpdateMapPicture();
  double seconds = 0.0;
  int written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (s.location.learned.undoArmed) s.window.form.cmdUndopSD.Click();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    s.window.form.cmdLearnpSD.Click();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    written = static_cast<int>(s.location.learned.undo.size());
  }
  state.counters["of_50ms"] = seconds / static_cast<double>(state.iterations()) / 0.050;
  state.counters["tables"] = written;
}
BENCHMARK(BM_LearnButton)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
