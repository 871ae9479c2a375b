/*
 * Turns the program's arguments into one decision, builds the version line and the help text from
 * the program's name and version, and decides whether the station runs without a window.
 * ParseCommandLine works on strings alone, and RunsWithoutWindow reads the environment only
 * through the function it is given.
 */
#include "core/commandline.h"

#include "core/settingskeys.h"
#include "core/version.h"

namespace pv {

// Arguments are read left to right. --version and --no-window only set a field and reading goes
// on, so a later --help or bad argument still wins: "--version --help" gives Help, "--version -x"
// gives Refuse. No arguments give Run.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  // Read in order: the first of --help and a bad argument decides.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      cl.action = CommandLine::Action::Help;
      return cl;
    }
    if (a == "--version") {
      cl.action = CommandLine::Action::Version;
    } else if (a == "--no-window") {
      cl.noWindow = true;
    } else {
      cl.action = CommandLine::Action::Refuse;
      // The argument is echoed as given; control characters would let it
      // write over the terminal, so they are shown as '?'.
      std::string shown;
      // Only the first 200 bytes are echoed. Bytes from 0x80 up pass unchanged, so UTF-8 text
      // stays readable; "a\tb" is shown as "a?b".
      for (char c : a.substr(0, 200)) shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
      // rfind('-', 0) == 0 tests for a leading dash: "-x" gives unknown option "-x", while "foo"
      // gives unexpected argument "foo".
      cl.refusal = std::string(kAppName) + ": " +
                   (a.rfind('-', 0) == 0 ? "unknown option \"" : "unexpected argument \"") + shown +
                   "\"; see peltrovan --help";
      return cl;
    }
  }
  // Nothing decided early: the action is Run, or Version if --version was seen.
  return cl;
}

std::string VersionLine() {
  return std::string(kAppName) + " " + std::to_string(kProgramVersion.major) + "." +
         std::to_string(kProgramVersion.minor) + "." + std::to_string(kProgramVersion.revision);
}

std::string UsageText(const std::string& settingsFile) {
  // This "V" form goes into the error log's file name in the text below.
  const std::string version = "V" + std::to_string(kProgramVersion.major) + "." +
                              std::to_string(kProgramVersion.minor) + "." +
                              std::to_string(kProgramVersion.revision);
  return "Usage: peltrovan [--no-window]\n"
         "       peltrovan --help | --version\n"
         "\n"
         "Runs a lightning detection station in the current folder, the station\n"
         "folder: it holds the station's data files (StationList.dat, the samples\n"
         "the recorder writes, the published pictures) and one station at a time\n"
         "(the running one holds .peltrovan.lock there).\n"
         "\n"
         "Options:\n"
         "  --no-window  run without a window even where a display exists\n"
         "  --help, -h   print this text and end\n"
         "  --version    print the program's name and version and end\n"
         "\n"
         "Without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the\n"
         "station runs without a window as well: it detects, exchanges detections\n"
         "with its peers, locates strikes, publishes its pictures and writes its\n"
         "logs. An error that a window would ask about in a box (Abort, Retry,\n"
         "Ignore) is answered Ignore: the station goes on with the next step; the\n"
         "report goes to the error log and to standard error. SIGTERM or SIGINT\n"
         "stops the station with the saves of a closed window.\n"
         "\n"
         "Settings file: " +
         settingsFile +
         "\n"
         "Logs:          log/ in the station folder (the error log \"PV " +
         version +
         " log.txt\"\n"
         "               and the day's event log \"<weekday>.log\")\n"
         "\n"
         "Exit codes:\n"
         "  0  the station was stopped (window closed, SIGTERM, SIGINT, or Abort\n"
         "     in an error box, which ends it at once without the saves), or\n"
         "     --help or --version\n"
         "  1  another station runs in this folder; nothing was touched\n"
         "  2  a bad option or argument; nothing was touched\n";
}

bool RunsWithoutWindow(const CommandLine& cl, const std::function<std::string(const char*)>& env) {
  if (cl.noWindow) return true;
  // Any non-empty value in any of the three variables counts as a display.
  return env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty() && env("QT_QPA_PLATFORM").empty();
}

}  // namespace pv
