#pragma once
// What the correlators of a station and their histograms take from outside:
// one environment per station, shared by every slot's correlator.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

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
//
// The correlator runs one of these for every candidate pair of every
// detection, so the ordinary way costs nothing on the heap: the reporter
// refers to `beforeReport` where it lies, for the procedure's whole run.
template <class Body, class BeforeReport = std::nullptr_t>
ProcEnd RunReporting(CorrelatorEnv* env, std::string_view name, Body&& body,
                     BeforeReport&& beforeReport = nullptr) {
  if (env == nullptr) {
    ErrState none;
    return Proc::run(none, {.name = std::string(name), .mode = Mode::Pass}, body);
  }
  // The synchronisation test of every candidate names itself again; a
  // context that already reads so is left as it is.
  constexpr std::string_view kPhase = "Init";
  ErrorContext& ctx = env->log.state.ctx;
  if (ctx.sErrProcName != name || ctx.sErrPhase != kPhase || ctx.lErrButtons != kAbortRetryIgnore)
    SetErrorContext(ctx, name, kPhase, kAbortRetryIgnore);
  LogEnv* log = &env->log;
  auto* before = &beforeReport;
  return Proc::run(log->err,
                   {.name = std::string(name),
                    .mode = Mode::Report,
                    .reporter =
                        [log, before] {
                          if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<BeforeReport>>)
                            (*before)();
                          else
                            (void)before;
                          return RuntimeError(*log);
                        },
                    .terminator = &env->end},
                   body);
}

}  // namespace pv
