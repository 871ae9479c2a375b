// What a peer sends on a client socket, as the socket's data arrival takes
// it: the bytes cut into blocks as the network might deliver them, each
// block split into lines, a line cut between blocks joined again (its
// start waiting at most 4096 bytes), a greeting registering its station,
// and every detection line handed down the station's road: the read-outs
// of the shown station, the strike locator (each right after one of this
// station's own detections at the same moment of its sample clock,
// shifted by a fixed clock offset, so that a run of lines pairs and
// locates strikes) and the sender's name and position in the station list.
//
// The input: one byte of options, three bytes that choose where the rest
// is cut (each at its value / 256 of the rest's length), then the bytes.
// Options: 1 "RTClock", 2 "CW-CCW", 4 "Display remote data", 8 the second
// client socket (slot 2) instead of the first (slot 1, the shown station).
//
// The same bytes are also sent as one block first. When no line of them is
// longer than the bound, every line the one block hands on must be handed
// on, in the same order, when the bytes come cut: joining the cut lines
// may add lines that the one block dropped after a bad line, never lose or
// change one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbertext.h"
#include "detection/tick.h"
#include "fuzz/fuzzenv.h"
#include "fuzz/stationbench.h"
#include "platform/checked.h"
#include "platform/proc.h"

namespace {

// Local minus remote sample count: 5300 ms of clock offset.
constexpr double kOffsetSamples = 22.0 * 5300.0;
constexpr double kOffsetTenthMs = 530.0;
// This station's bearing of every discharge.
constexpr double kLocalBearing = 128.0;

struct HandedOn {
  int16_t slot;
  double time, direction, energy;
};

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool Same(const HandedOn& a, const HandedOn& b) {
  return a.slot == b.slot && Same(a.time, b.time) && Same(a.direction, b.direction) && Same(a.energy, b.energy);
}

// This station's detection of the same discharge, through the locator of
// every listened station, as the detection tick hands it on.
void OwnDetection(pv::Station& s, double remoteTime) {
  using namespace pv;
  LocalDetection d;
  d.time = s.clock.Now();
  d.direction = kLocalBearing;
  d.energyDb = -20.0;
  d.fitError = 1.0;
  if (s.settings.RTClock) {
    const double ms = remoteTime + kOffsetTenthMs;
    if (!(std::fabs(ms) < 2e8)) return;  // no tick of ours lies there
    d.tickMs = static_cast<int32_t>(ms * 10.0);
  } else {
    // Our own sample clock counts frames up to its wrap, whatever the
    // peer's says.
    const double own = std::fmod(remoteTime + kOffsetSamples, static_cast<double>(kSampleClockWrap));
    if (!std::isfinite(own)) return;
    d.sampleClock = own < 0 ? own + kSampleClockWrap : own;
  }
  Proc::run(s.err, {.name = "Timer1_Timer", .mode = Mode::Quiet}, [&](Proc& p) { s.locationHandlers.LocateLocal(p, d); });
}

// Sends the blocks on client socket `client`, each with the slot its
// socket's tag names as the block arrives; what the road was handed.
std::vector<HandedOn> Deliver(pv::fuzz::StationBench& bench, uint8_t options, int16_t client,
                              const std::vector<std::string_view>& blocks) {
  using namespace pv;
  bench.Reset();
  Station& s = bench.station;
  s.settings.RTClock = (options & 1) != 0;
  s.window.form.OptionRemoteCWCCW.SetDesignValue((options & 2) != 0 ? 1 : 0);
  s.window.form.OptionRemoteShow.SetDesignValue((options & 4) != 0 ? 1 : 0);
  std::vector<HandedOn> got;
  s.road.onRemoteDetection = [&](int16_t slot, const ReceivedDetection& d, const std::string&) {
    got.push_back({slot, d.time, d.direction, d.energy});
    OwnDetection(s, d.time);
  };
  for (const std::string_view block : blocks) {
    std::string text(block);
    const int16_t slot = CInt(ValDot(s.net.sckClient[static_cast<std::size_t>(client)]->Tag));
    s.network.DataArrival(client, slot, text);
    bench.ExpectNoError("a block");
  }
  s.road.onRemoteDetection = nullptr;
  return got;
}

std::size_t LongestLine(std::string_view bytes) {
  std::size_t longest = 0, start = 0;
  while (start <= bytes.size()) {
    std::size_t cr = bytes.find('\r', start);
    if (cr == std::string_view::npos) cr = bytes.size();
    longest = std::max(longest, cr - start);
    start = cr + 1;
  }
  return longest;
}

}  // namespace

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::StationBench::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  if (size < 4) return 0;
  const uint8_t options = data[0];
  const std::string_view bytes = fuzz::AsText(data + 4, size - 4);
  std::array<std::size_t, 5> cuts = {0, 0, 0, 0, bytes.size()};
  for (int i = 0; i < 3; ++i) cuts[static_cast<std::size_t>(i) + 1] = data[1 + i] * bytes.size() / 256;
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string_view> blocks;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    if (cuts[i + 1] > cuts[i]) blocks.push_back(bytes.substr(cuts[i], cuts[i + 1] - cuts[i]));
  const int16_t client = (options & 8) != 0 ? 1 : 0;

  fuzz::StationBench& bench = fuzz::StationBench::Shared();
  const std::vector<HandedOn> whole = Deliver(bench, options, client, {bytes});
  const std::vector<HandedOn> cut = Deliver(bench, options, client, blocks);
  if (LongestLine(bytes) > kMaxLineLength) return 0;
  bool kept = whole.size() <= cut.size();
  for (std::size_t i = 0; kept && i < whole.size(); ++i) kept = Same(whole[i], cut[i]);
  if (!kept) {
    std::fprintf(stderr, "fuzz: cut into %zu blocks the bytes hand on %zu lines, as one block %zu:\n", blocks.size(),
                 cut.size(), whole.size());
    for (const HandedOn& h : whole) std::fprintf(stderr, "  whole %d %.17g %.17g %.17g\n", h.slot, h.time, h.direction, h.energy);
    for (const HandedOn& h : cut) std::fprintf(stderr, "  cut   %d %.17g %.17g %.17g\n", h.slot, h.time, h.direction, h.energy);
    std::abort();
  }
  return 0;
}
