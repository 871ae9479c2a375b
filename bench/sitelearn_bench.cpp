// One learning run of the site errors over a full ring of 2000 stored
// pairs (1000 discharges heard by three stations, one with a quadrantal
// site error, 2 degrees of bearing noise, 5 % wrong pairings), as the
// window thread runs it: plainly, and with every calibration hand-made,
// which adds the fits that judge them on held-out strikes. The counter
// "of_50ms" is the run's time as a share of the 50 ms a run may take;
// "strikes" and "tables" say what it used and would write.
#include <benchmark/benchmark.h>

#include <chrono>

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

}  // namespace

BENCHMARK_MAIN();
