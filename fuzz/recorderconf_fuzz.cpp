// The recorder stand-in's "sonvelt.conf": parsed, and a storm it chooses
// run for half a second of frames, each new strike written as a line of
// the ground truth. A shared storm starts a minute after its epoch on the
// wall clock.
#include <chrono>
#include <string>
#include <vector>

#include "fuzz/fuzzenv.h"
#include "tools/recorder/config.h"
#include "tools/recorder/storm.h"

namespace {

constexpr int kFrames = pv::kSampleRate / 2;
constexpr int kChunk = 2205;

template <class Source>
void Run(Source& source, bool shared) {
  std::vector<pv::StereoFrame> frames(kChunk);
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1735689600));
  for (int done = 0; done < kFrames; done += kChunk) {
    source.Produce(frames);
    for (const pv::recorder::Strike& s : source.NewStrikes()) (void)pv::recorder::TruthLine(s, when, shared);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv::recorder;
  Config cfg;
  std::string error;
  if (!ParseConfig(pv::fuzz::AsText(data, size), cfg, error) || cfg.source != SourceKind::kStorm) return 0;
  if (cfg.storm == StormKind::kShared) {
    const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(cfg.epoch + 60));
    SharedStormSource storm(cfg, StormTimeNs(cfg, wall));
    Run(storm, true);
  } else {
    StormSource storm(cfg);
    Run(storm, false);
  }
  return 0;
}
