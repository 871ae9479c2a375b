// A detection line as a peer sends it, taken apart with and without
// "RTClock" and with both decimal separators of the window, then handed to
// the strike locator as the detection of listened slot 1, right after one
// of this station's own at the same moment of its sample clock (shifted by
// a fixed clock offset), so that a run of lines can lock the slot's
// correlator on and locate strikes from the peer's bearings. The input may
// hold several lines, each ended by CR.
#include <string>
#include <string_view>

#include "fuzz/fuzzenv.h"
#include "fuzz/locate.h"
#include "network/detectionline.h"

namespace {

// Local minus remote sample count: 5300 ms of clock offset.
constexpr double kOffsetSamples = 22.0 * 5300.0;
// This station's bearing of every discharge.
constexpr double kLocalBearing = 128.0;

}  // namespace

// The station is made before the first input: making it is not the
// reader's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)pv::fuzz::LocatorStation::Shared();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pv;
  const std::string_view input = fuzz::AsText(data, size);
  fuzz::LocatorStation& st = fuzz::LocatorStation::Shared();
  std::size_t pos = 0;
  while (pos <= input.size()) {
    std::size_t cr = input.find('\r', pos);
    if (cr == std::string_view::npos) cr = input.size();
    const std::string_view line = input.substr(pos, cr - pos);
    pos = cr + 1;
    (void)IsDetectionLine(line);
    for (const bool rtClock : {false, true}) {
      for (const LocaleProfile& locale : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
        ReceivedDetection d;
        (void)ParseDetectionLine(line, rtClock, locale, d);
      }
    }
    ReceivedDetection d;
    if (!ParseDetectionLine(line, false, LocaleProfile::Dot(), d) || !d.timeValid) continue;
    fuzz::Locate(st, 0, kLocalBearing, -20.0, d.time + kOffsetSamples, true);
    fuzz::Locate(st, 1, d.direction, d.energy, d.time, false);
  }
  return 0;
}
