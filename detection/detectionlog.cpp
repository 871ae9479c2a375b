/*
 * Builds and appends the detection log's lines and the noise log's line. FileUpdate names today's
 * file from the log clock and opens it for appending through AppendFile. It then writes the CR LF
 * ended line from DetectionLogLine through WriteLine, all inside a reporting procedure that
 * BeginReporting sets up. The descriptor is closed when AppendFile leaves scope at the end of each
 * call. WriteNoiseLine goes through Files::Append instead and reports nothing itself.
 */
#include "detection/detectionlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/datetext.h"
#include "core/numbertext.h"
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

// The log file opened for appending. A plain descriptor: the line goes out
// in one write, without a stream's buffer, seek and status call on every
// detection.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open(const char* path) {
    // O_APPEND puts every write at the current end, even when another process appended in between.
    // A failed open leaves fd_ at -1, so the destructor closes nothing.
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

void WriteLine(const AppendFile& file, std::string_view line) {
  // A short write leaves the rest of the line in the view for the next pass. A signal before any
  // byte (EINTR) repeats the call, while 0 bytes or any other error raise, ENOSPC as disk full.
  while (!line.empty()) {
    const ssize_t n = ::write(file.fd(), line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Raise(n < 0 && errno == ENOSPC ? kErrDiskFull : kErrPathFileAccess);
    line.remove_prefix(static_cast<std::size_t>(n));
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
  // The columns go date, direction, sample, energy, milliseconds: the sample comes before the
  // energy, although the parameters list energyDb first.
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
    AppendFile file;
    // The open runs as a quiet statement. A failure there ends the call without a report, and the
    // line is lost.
    p.quiet([&] {
      if (!file.Open(log.files.Resolve(name).c_str())) Raise(kErrPathFileAccess);
    });
    p([&] {
      // CR LF is added here, so the whole line is handed to WriteLine at once.
      WriteLine(file, DetectionLogLine(date, direction, energyDb, sample, milliseconds, log.locale) + "\r\n");
    });
  });
}

void WriteNoiseLine(Files& files, double now, const LocaleProfile& locale, const DetectorState& d) {
  files.Append(".\\Log\\Noise" + FormatDate(now, "YYYYMMDD", locale) + ".log",
               DateTimeText(now, locale) + "; " + std::to_string(d.AutoThresholdMax) + "; " +
                   std::to_string(d.DetectionThreshold) + "; " + std::to_string(d.AutoThresholdMin) + "\r\n");
}

}  // namespace pv
