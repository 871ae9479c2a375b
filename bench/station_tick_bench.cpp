// The station's detection tick as it runs every 100 ms: reading and
// deleting the sample file, the detector on every frame, and the hand-offs
// of every detection (daily log, rate model, read-outs, direction display,
// history), on a station with its controls but without a window. Each run
// replays 10 minutes of synthetic samples, one tick of 2205 frames per
// iteration; the sample file is written outside the timed region, so the
// figure is the tick's own cost, reading included.
//
//  - BM_StationTickStorm: a sferic in every tick, 10 detections a second.
//  - BM_StationTickNoise: noise alone, no detection.
//  - BM_StationTickEndlessPulse: a tone that never drops below the
//    threshold, so one pulse lasts the whole replay.
//
// The sample file lies on the RAM drive /dev/shm when there is one (the
// recorder's folder of a real station), the daily log in the working
// folder on disk.
//
// Counters: frames/s and xRealTime, the multiple of real time (22050
// frames per second) that one core sustains; the targets are 1000 for the
// storm and the noise and 100 for the endless pulse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/benchstation.h"
#include "detection/samplefile.h"

namespace {

constexpr int kFramesPerTick = 2205;
constexpr int kTicks = 6000;  // 10 minutes
constexpr double kRate = pv::kSampleRate;
constexpr double kNoise = 20;

enum class Scene { kStorm, kNoise, kEndlessPulse };

// The frames of one tick: noise, plus a damped 5 kHz sferic (storm) or a
// rotating 10 kHz field of constant strength (endless pulse).
class Synth {
 public:
  explicit Synth(Scene scene) : scene_(scene), gen_(20240601) {}

  void Next(std::vector<pv::StereoFrame>& out) {
    out.resize(kFramesPerTick);
    std::vector<double> l(kFramesPerTick), r(kFramesPerTick);
    for (int i = 0; i < kFramesPerTick; ++i) {
      l[i] = kNoise * gauss_(gen_);
      r[i] = kNoise * gauss_(gen_);
    }
    if (scene_ == Scene::kStorm) {
      const int at = 100 + static_cast<int>(gen_() % 1900);
      const double amplitude = 4000 + static_cast<double>(gen_() % 16000);
      const double b = static_cast<double>(gen_() % 3600) / 10 * std::numbers::pi / 180;
      for (int k = 0; k < 60; ++k) {
        const double v = amplitude * std::exp(-k / (kRate * 0.0005)) *
                         std::sin(2 * std::numbers::pi * 5000 * k / kRate);
        l[at + k] += v * std::cos(b);
        r[at + k] += v * std::sin(b);
      }
    } else if (scene_ == Scene::kEndlessPulse) {
      for (int i = 0; i < kFramesPerTick; ++i, ++phase_) {
        const double w = 2 * std::numbers::pi * 10000 * static_cast<double>(phase_) / kRate;
        l[i] += 4000 * std::cos(w);
        r[i] += 4000 * std::sin(w);
      }
    }
    for (int i = 0; i < kFramesPerTick; ++i) {
      out[i] = {static_cast<int16_t>(std::lround(l[i])), static_cast<int16_t>(std::lround(r[i]))};
    }
  }

 private:
  Scene scene_;
  std::mt19937 gen_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  int64_t phase_ = 0;
};

// A started station in a folder of its own, with its sample file on a RAM
// drive where the machine has one, as a station is set up.
struct Rig {
  Rig()
      : ramDrive(pv::bench::MakeFolder(
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path(),
            "pv-stationbench-ram")),
        s("pv-stationbench", {{"RAMDrive", "Path", ramDrive.string() + "/"},
                              {"Network", "BindAddress", "127.0.0.1"}}),
        sampleFile(s.files.Resolve(s.station.detection.AudioFile)) {}
  ~Rig() {
    std::error_code ec;
    std::filesystem::remove_all(ramDrive, ec);
  }

  std::filesystem::path ramDrive;
  pv::bench::BenchStation s;
  pv::ManualClock& clock = s.clock;
  pv::Station& station = s.station;
  std::filesystem::path sampleFile;
  pv::SampleFileWriter writer;
};

void Run(benchmark::State& st, Scene scene, int32_t wantPulses) {
  Rig rig;
  Synth synth(scene);
  std::vector<pv::StereoFrame> frames;
  for (auto _ : st) {
    st.PauseTiming();
    synth.Next(frames);
    if (rig.writer.Append(rig.sampleFile, frames) != pv::AppendStatus::kWritten) {
      st.SkipWithError("the sample file could not be written");
      break;
    }
    rig.clock.Advance(100);
    st.ResumeTiming();
    rig.station.detection.Timer1.Fire();
  }
  const double total = static_cast<double>(st.iterations()) * kFramesPerTick;
  if (rig.station.detection.tick.SampleClock != static_cast<int32_t>(total)) st.SkipWithError("frames lost");
  if (rig.station.detection.detector.PulseCount != wantPulses) st.SkipWithError("unexpected detections");
  if (!rig.s.box.shown.empty()) st.SkipWithError("the tick reported an error");
  st.counters["frames/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  st.counters["xRealTime"] = benchmark::Counter(total / kRate, benchmark::Counter::kIsRate);
  st.counters["pulses"] = rig.station.detection.detector.PulseCount;
}

void BM_StationTickStorm(benchmark::State& st) { Run(st, Scene::kStorm, kTicks); }
void BM_StationTickNoise(benchmark::State& st) { Run(st, Scene::kNoise, 0); }
void BM_StationTickEndlessPulse(benchmark::State& st) { Run(st, Scene::kEndlessPulse, 1); }

BENCHMARK(BM_StationTickStorm)->Iterations(kTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StationTickNoise)->Iterations(kTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StationTickEndlessPulse)->Iterations(kTicks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
