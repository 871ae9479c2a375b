#pragma once
// The daily detection log: one text line per local detection, appended to
// "Data\" + date "YYYYMMDD" + "N.csv" in the working folder. The file is
// opened for appending, written and closed again for every detection, so an
// outside reader always sees whole lines. The program never reads it back.
//
// Line: date and time, direction, sample clock, energy, milliseconds, joined
// by "," and ended by CR LF:
//   2026/12/13 11:55:02,045.3,0000012345,-070.2,000000037
// The date keeps the system's date and time separators; every number uses
// "." as decimal point whatever the locale, so the columns stay parseable.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errorlog.h"
#include "detection/detector.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/proc.h"

namespace pv {

// Where a reporting procedure of the detection displays sends a failure:
// the error log and box (RuntimeError, under the ErrorContext the
// procedure set) and the end of the program when the answer is Abort.
struct ReportEnv {
  LogEnv& log;
  Terminator& end;
};

// Step 1 of a reporting procedure: sets `procName`, "Init" and the
// Abort/Retry/Ignore buttons in the ErrorContext, and gives the options of
// its Proc: report failures through RuntimeError and act on the answer.
ProcOptions BeginReporting(ReportEnv& env, std::string_view procName);

// "Data\" + the date of `now` as "YYYYMMDD" + "N.csv".
std::string DetectionLogName(double now, const LocaleProfile& locale);

// One log line without its line end. Raises 6 for a value that cannot be
// written (NaN, infinity, a date outside the years 100..9999).
std::string DetectionLogLine(double date, double direction, double energyDb, double sample,
                             int32_t milliseconds, const LocaleProfile& locale);

// Appends the line of one detection to today's log (today by env.log.clock;
// the line carries `date`, the time of the pulse). A log file that cannot be
// opened (no "Data" folder, no permission) ends the call silently and loses
// the line; any later failure is reported as "FileUpdate" through
// RuntimeError and the answer is acted on: Abort ends the program, Retry
// runs the failing statement again, Ignore goes on.
void FileUpdate(ReportEnv& env, double date, double direction, double energyDb, double sample,
                int32_t milliseconds);

// The noise log's line of the minute, appended to ".\Log\Noise<date>.log":
// the date and time of `now`, then the largest automatic threshold, the
// detection threshold and the smallest automatic threshold since the last
// line. File errors reach the caller.
void WriteNoiseLine(Files& files, double now, const LocaleProfile& locale, const DetectorState& d);

}  // namespace pv
