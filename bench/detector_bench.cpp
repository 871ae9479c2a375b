// The detector's frame step over ten minutes of synthetic samples: noise
// alone, a storm of ten sferics a second, and a never-ending circular
// interferer. Reports frames per second and the multiple of real time
// (22050 frames per second) that one core sustains.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "detection/detector.h"

namespace {

// Builds ten minutes of two-channel 16-bit frames for one scenario once, then each benchmark
// iteration feeds every frame through the detector from a fresh state and adds up its detections.
// Make sums an optional rotating tone, seeded Gaussian noise and, for the storm, decaying bursts,
// then rounds them to samples.
constexpr double kRate = 22050;
constexpr size_t kFrames = size_t(kRate) * 600;  // ten minutes
// The per-frame clock wraps here, but one pass of 13,230,000 frames never reaches it.
constexpr int32_t kClockWrap = 2100000000;

struct Frame {
  int16_t left, right;
};

int16_t ToSample(double v) {
  // Clamping before the cast saturates out-of-range sums instead of converting them past int16_t.
  return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

void Noise(std::vector<double>& ns, std::vector<double>& ew, double sigma, uint32_t seed) {
  std::mt19937 gen(seed);
  // The 0.5 offset keeps values strictly inside (0, 1), so the log below stays finite.
  auto uniform = [&] { return (double(gen()) + 0.5) / 4294967296.0; };
  for (size_t k = 0; k < ns.size(); ++k) {
    // Box–Muller: each frame gets two independent normals of deviation sigma, one per channel.
    const double r = std::sqrt(-2 * std::log(uniform()));
    const double a = 2 * std::numbers::pi * uniform();
    ns[k] += sigma * r * std::cos(a);
    ew[k] += sigma * r * std::sin(a);
  }
}

enum Scenario { kNoise, kStorm, kEndless };

std::vector<Frame> Make(Scenario what) {
  std::vector<double> ns(kFrames, 0.0), ew(kFrames, 0.0);
  if (what == kEndless) {
    // 10 kHz in radians per frame; cosine and sine make a circular field of amplitude 20000.
    const double w = 2 * std::numbers::pi * 10000 / kRate;
    for (size_t k = 0; k < kFrames; ++k) {
      ns[k] = 20000 * std::cos(w * double(k));
      ew[k] = 20000 * std::sin(w * double(k));
    }
  }
  Noise(ns, ew, 30, 42);
  if (what == kStorm) {
    std::mt19937 gen(7);
    // Ten sferics a second, 2205 frames apart, random bearing and strength.
    for (size_t at = 1000; at + 99 < kFrames; at += 2205) {
      // A bearing in hundredths of a degree (0 to 359.99), turned into radians.
      const double phi = double(gen() % 36000) / 100 * std::numbers::pi / 180;
      const double amp = 8000 + double(gen() % 22000);
      for (size_t n = 0; n < 99; ++n) {
        // A 5 kHz carrier decaying with a time constant of 11.025 frames (0.5 ms).
        const double s = amp * std::exp(-double(n) / (kRate * 0.0005)) *
                         std::sin(2 * std::numbers::pi * 5000 * double(n) / kRate);
        ns[at + n] += s * std::cos(phi);
        ew[at + n] += s * std::sin(phi);
      }
    }
  }
  std::vector<Frame> out(kFrames);
  for (size_t k = 0; k < kFrames; ++k) out[k] = {ToSample(ns[k]), ToSample(ew[k])};
  return out;
}

void RunDetector(benchmark::State& state, Scenario what) {
  const std::vector<Frame> frames = Make(what);
  int64_t detections = 0;
  for (auto _ : state) {
    // A fresh state each pass, so every iteration sees the same history.
    pv::DetectorState det;
    pv::DetectorHost host;
    int32_t clock = 0;
    for (const Frame& f : frames) {
      clock = clock + 1 == kClockWrap ? 0 : clock + 1;
      detections += pv::ProcessFrame(det, host, f.left, f.right, clock);
    }
    benchmark::DoNotOptimize(det.dDirection);
  }
  const double frameCount = double(kFrames) * double(state.iterations());
  // kIsRate divides by elapsed time; xRealTime is seconds of signal per second.
  state.counters["frames/s"] = benchmark::Counter(frameCount, benchmark::Counter::kIsRate);
  state.counters["xRealTime"] = benchmark::Counter(frameCount / kRate, benchmark::Counter::kIsRate);
  state.counters["detections"] = double(detections) / double(state.iterations());
}

void BM_DetectorNoise(benchmark::State& state) { RunDetector(state, kNoise); }
void BM_DetectorStorm(benchmark::State& state) { RunDetector(state, kStorm); }
void BM_DetectorEndlessPulse(benchmark::State& state) { RunDetector(state, kEndless); }

BENCHMARK(BM_DetectorNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorStorm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorEndlessPulse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
