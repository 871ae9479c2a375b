#pragma once
// What every fuzz target shares: the input as text, a working folder that
// lives as long as the process (one per process, not per input, so that
// fuzzing stays fast), and the station-wide environment a reader reports
// through.
//
// A reader of outside input must never report a run-time error on what it
// reads: the error box here stops the process, so a report is found like a
// crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/errorlog.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/vberror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that make a station once, before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace pv::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The process's working folder, made at the first call and removed at exit.
const std::filesystem::path& WorkFolder();

// Writes the input as a file of the working folder; the name is relative to
// it, as the station names its files.
void WriteInput(std::string_view name, std::string_view bytes);

// An error box that is never to be seen: it prints what it was asked and
// aborts.
class NoReportBox final : public ErrorBox {
 public:
  int Ask(const std::string& prompt, int buttons, const std::string& title, const std::string& helpFile,
          int helpContext) override;
};

// Files in the working folder, a clock stopped at 2026-12-13 11:55:02, the
// error state and the logs, reporting through NoReportBox, and the services
// made of them.
struct ReportingEnv {
  ReportingEnv();
  Files files{WorkFolder()};
  ManualClock clock;
  LocaleProfile locale = LocaleProfile::Dot();
  ErrState err;
  NoReportBox box;
  ErrorLogState logState;
  LogEnv log{files, clock, locale, err, box, logState};
  Services services = Services::Of(log);
  RecordingTerminator end;
};

}  // namespace pv::fuzz
