#pragma once
// What a station wrote to its event logs. Header only: for the tests of
// core and the libraries above it.
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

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

// A time of today as a local day count. A log file last written on another
// day is dropped before the next line, and the files get the real time as
// their modification time: a station whose manual clock shows another day
// than the machine's keeps only its last line in each log. A test that
// reads several lines of one log runs on today's date. Close to midnight
// it waits for the new day rather than flake.
inline double TodayAt(int h, int m, int s) {
  SystemClock sys;
  DateParts now = SplitDate(sys.Now());
  if (now.hour == 23 && now.minute >= 59) {
    std::this_thread::sleep_for(std::chrono::seconds(61 - now.second));
    now = SplitDate(sys.Now());
  }
  return MakeDate(now.year, now.month, now.day, h, m, s);
}

}  // namespace pv::testing
