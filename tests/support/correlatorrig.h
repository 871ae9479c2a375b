#pragma once
// A correlator's environment in a fresh working folder: the reporting
// fixture (clock stopped at 2026-12-13 11:55:02, scripted error box,
// logs), the precise time, the "RTClock" option, the shown slot and the
// texts shown in the pre-drift box.
#include <string>
#include <vector>

#include "core/stopwatch.h"
#include "location/correlatorenv.h"
#include "support/reportenv.h"

namespace pv::testing {

struct CorrelatorRig : ReportEnvFixture {
  PreciseTimeState precise;
  bool rtClock = false;
  int16_t shownSlot = 0;
  std::vector<std::string> clockDriftTexts;
  CorrelatorEnv corrEnv{log_, end_, precise, rtClock, shownSlot,
                        [this](const std::string& t) { clockDriftTexts.push_back(t); }};

  // Moves the clock (wall clock and tick counter) on by whole seconds.
  void AdvanceSeconds(double seconds) {
    clock_.Advance(static_cast<uint32_t>(seconds * 1000.0));
  }
};

}  // namespace pv::testing
