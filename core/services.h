#pragma once
// What every part of a running station works with, handed over once: the
// wall clock, the working folder, the locale profile of the texts, the
// error and event logs with the pending error, and the program's version.
// The station builds one; each handler's environment holds a reference to
// it instead of a copy of each.
#include <string>

#include "core/errorlog.h"
#include "core/version.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace pv {

struct Services {
  const Clock& clock;
  Files& files;  // the working folder
  const LocaleProfile& locale;
  // The error report and the event log: the pending error, the error
  // context and the error box.
  LogEnv& log;
  ProgramVersion version = kProgramVersion;

  // The services of a log alone: its clock, folder and locale.
  static Services Of(LogEnv& log) { return Services{log.clock, log.files, log.locale, log}; }

  // "V8.5.31": the version as captions, greetings and reports show it.
  std::string AppVersion() const { return MakeAppVersion(version); }
};

}  // namespace pv
