// The detection tick without the detector: reading and deleting a sample
// file of 2205 frames (100 ms of samples) under the recorder's lock, and the
// frame loop that counts them. Reports frames per second and the multiple
// of real time (22050 frames per second) one core sustains.
//
//  - BM_TickRead: the sample file is written outside the timed region.
//  - BM_TickReadEmptyHook: the same with a detector hook that does nothing,
//    the price of the per-frame call point.
//  - BM_TickWriteAndRead: the recorder's write included, for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/errorlog.h"
#include "core/form.h"
#include "core/stopwatch.h"
#include "detection/samplefile.h"
#include "detection/tick.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/timer.h"

namespace {

constexpr int kFramesPerTick = 2205;
constexpr double kRate = pv::kSampleRate;

class EmptyHook : public pv::TickClient {
 public:
  bool ProcessFrame(int16_t left, int16_t right, int32_t clock) override {
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    benchmark::DoNotOptimize(clock);
    return false;
  }
};

// A tick with everything it needs, in a folder of its own.
struct Rig {
  Rig() : files(MakeFolder()), log{files, clock, pv::LocaleProfile::Dot(), err, box, logState} {
    pv::SetDesignValues(form);
    watch = std::make_unique<pv::CStopWatchMM>(clock);
    tick = std::make_unique<pv::DetectionTick>(
        pv::DetectionTickEnv{services, terminator, launcher, form, timer2, watch, lastServerLine, audioFile,
                             nullptr},
        state);
    frames.resize(kFramesPerTick);
    for (int i = 0; i < kFramesPerTick; ++i) {
      frames[i].left = static_cast<int16_t>((i * 37) % 2000 - 1000);
      frames[i].right = static_cast<int16_t>((i * 53) % 2000 - 1000);
    }
    file = files.Resolve(audioFile);
  }
  ~Rig() {
    std::error_code ec;
    std::filesystem::remove_all(files.WorkDir(), ec);
  }
  static std::filesystem::path MakeFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pv-tickbench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return std::filesystem::temp_directory_path();
    return tmpl;
  }
  void WriteTick() { writer.Append(file, frames); }

  pv::Files files;
  pv::ManualClock clock{46000.5, 1000};
  pv::ErrState err;
  pv::ScriptedErrorBox box;
  pv::ErrorLogState logState;
  pv::LogEnv log;
  pv::Services services = pv::Services::Of(log);
  pv::RecordingTerminator terminator;
  pv::RecordingLauncher launcher;
  pv::FormControls form;
  pv::Timer timer2;
  std::unique_ptr<pv::CStopWatchMM> watch;
  std::string lastServerLine = "-";
  std::string audioFile = "audio.dat";
  pv::DetectionTickState state;
  std::unique_ptr<pv::DetectionTick> tick;
  pv::SampleFileWriter writer;
  std::vector<pv::StereoFrame> frames;
  std::filesystem::path file;
};

void Report(benchmark::State& st) {
  const double frames = static_cast<double>(st.iterations()) * kFramesPerTick;
  st.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  st.counters["xRealTime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void Run(benchmark::State& st, bool hook, bool timeWrite) {
  Rig rig;
  EmptyHook empty;
  if (hook) rig.tick->client = &empty;
  for (auto _ : st) {
    if (!timeWrite) st.PauseTiming();
    rig.WriteTick();
    if (!timeWrite) st.ResumeTiming();
    rig.tick->Timer1_Timer();
  }
  if (rig.state.lFramesInFile != kFramesPerTick) st.SkipWithError("frames lost");
  Report(st);
}

void BM_TickRead(benchmark::State& st) { Run(st, false, false); }
void BM_TickReadEmptyHook(benchmark::State& st) { Run(st, true, false); }
void BM_TickWriteAndRead(benchmark::State& st) { Run(st, false, true); }

BENCHMARK(BM_TickRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickReadEmptyHook)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickWriteAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
