#include "detection/detectionlog.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/textutil.h"
#include "platform/files.h"
#include "platform/proc.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int kErrDiskFull = 61;

// Every "," of a formatted field becomes ".": the log's numbers are read by
// programs that split the line at its commas.
std::string Dotted(std::string text) {
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  return text;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void WriteLine(std::FILE* f, const std::string& line) {
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fflush(f) != 0) {
    Raise(errno == ENOSPC ? kErrDiskFull : kErrPathFileAccess);
  }
}

}  // namespace

ProcOptions BeginReporting(ReportEnv& env, std::string_view procName) {
  SetErrorContext(env.log.state.ctx, procName);
  LogEnv* log = &env.log;
  return {.name = std::string(procName),
          .mode = Mode::Report,
          .reporter = [log] { return RuntimeError(*log); },
          .terminator = &env.end};
}

std::string DetectionLogName(double now, const LocaleProfile& locale) {
  return "Data\\" + FormatDate(now, "yyyymmdd", locale) + "N.csv";
}

std::string DetectionLogLine(double date, double direction, double energyDb, double sample,
                             int32_t milliseconds, const LocaleProfile& locale) {
  std::string line = Dotted(DateTimeText(date, locale));
  line += ',';
  line += FormatDot(direction, "000.0", locale);
  line += ',';
  line += FormatDot(sample, "0000000000", locale);
  line += ',';
  line += FormatDot(energyDb, "000.0", locale);
  line += ',';
  line += FormatDot(milliseconds, "000000000", locale);
  return line;
}

void FileUpdate(ReportEnv& env, double date, double direction, double energyDb, double sample,
                int32_t milliseconds) {
  LogEnv& log = env.log;
  Proc::run(log.err, BeginReporting(env, "FileUpdate"), [&](Proc& p) {
    const std::string name = p.value([&] { return DetectionLogName(log.clock.Now(), log.locale); });
    FilePtr file;
    p.quiet([&] {
      file.reset(std::fopen(log.files.Resolve(name).c_str(), "ab"));
      if (!file) Raise(kErrPathFileAccess);
    });
    p([&] {
      WriteLine(
          file.get(),
          DetectionLogLine(date, direction, energyDb, sample, milliseconds, log.locale) + "\r\n");
    });
  });
}

void WriteNoiseLine(Files& files, double now, const LocaleProfile& locale, const DetectorState& d) {
  files.Append(".\\Log\\Noise" + FormatDate(now, "YYYYMMDD", locale) + ".log",
               DateTimeText(now, locale) + "; " + std::to_string(d.AutoThresholdMax) + "; " +
                   std::to_string(d.DetectionThreshold) + "; " + std::to_string(d.AutoThresholdMin) + "\r\n");
}

}  // namespace pv
