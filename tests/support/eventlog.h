#pragma once
// What a station wrote to its event logs. Header only: for the tests of
// core and the libraries above it.
#include <filesystem>
#include <string>
#include <system_error>

#include "core/errorlog.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/filebytes.h"

namespace pv::testing {

// Everything a station wrote to the logs of its working folder
// ("log/*.log": the event logs of every weekday, the noise logs).
inline std::string EventLogs(const std::filesystem::path& work) {
  std::string all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(work / "log", ec)) {
    if (e.path().extension() == ".log") all += ReadFile(e.path());
  }
  return all;
}

// Today's event log of the working folder of `files` ("" when there is none).
inline std::string EventLog(const Files& files, const Clock& clock) {
  return ReadFile(files.Resolve(EventLogName(clock.Now())));
}

}  // namespace pv::testing
