#pragma once
// What the correlators of a station and their histograms take from outside:
// one environment per station, shared by every slot's correlator.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/errorlog.h"
#include "core/stopwatch.h"
#include "platform/msgbox.h"
#include "platform/proc.h"

namespace pv {

struct CorrelatorEnv {
  // The clock (log.clock), the error context, the event log and the error box.
  LogEnv& log;
  // Ends the program when a report is answered with Abort.
  Terminator& end;
  // The base of the precise time that stamps the synchronisation samples.
  PreciseTimeState& preciseTime;
  // The "RTClock" option: times are the peers' milliseconds / 10, not sample
  // counts.
  const bool& RTClock;
  // The slot shown in the window.
  const int16_t& MapperIndex;
  // Shows a text in the pre-drift box (txtClockDrift); may be empty.
  std::function<void(const std::string&)> showClockDrift = {};
};

// Runs a procedure that reports its own failures: it names itself in the
// error context, and a failure is reported and answered as everywhere (Abort
// ends the program, Retry runs the statement again, Ignore goes on).
// `beforeReport`, when given, runs just before the report. Without an
// environment, failures go to the caller.
template <class Body>
ProcEnd RunReporting(CorrelatorEnv* env, std::string_view name, Body&& body,
                     std::function<void()> beforeReport = {}) {
  if (env == nullptr) {
    ErrState none;
    return Proc::run(none, {.name = std::string(name), .mode = Mode::Pass}, body);
  }
  SetErrorContext(env->log.state.ctx, name);
  LogEnv* log = &env->log;
  return Proc::run(log->err,
                   {.name = std::string(name),
                    .mode = Mode::Report,
                    .reporter =
                        [log, before = std::move(beforeReport)] {
                          if (before) before();
                          return RuntimeError(*log);
                        },
                    .terminator = &env->end},
                   body);
}

}  // namespace pv
