#pragma once
// A station's correlator environment for the location benchmarks: a clock
// that moves only when told, and reporting that never has anything to
// report (nothing fails, and no log is written).
#include <cstdint>
#include <filesystem>

#include "core/errorlog.h"
#include "core/stopwatch.h"
#include "location/correlatorenv.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/msgbox.h"

namespace pv::bench {

struct CorrelatorBenchEnv {
  Files files{std::filesystem::temp_directory_path().string()};
  ManualClock clock{MakeDate(2026, 12, 13, 12, 0, 0)};
  ErrState err;
  ScriptedErrorBox box;
  ErrorLogState state;
  LogEnv log{files, clock, LocaleProfile::Dot(), err, box, state};
  RecordingTerminator end;
  PreciseTimeState precise;
  bool rtClock = false;
  int16_t shown = 0;
  CorrelatorEnv env{log, end, precise, rtClock, shown};
};

}  // namespace pv::bench
