#pragma once
// Starting outside programs: the recorder, the picture converter, the
// publishing script, the FTP client, the alarm program, the text editor and
// the program that opens web addresses. A program is started from an argument
// vector, never through a shell, and never waited for.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// The window the started program should get, numbered as the program's
// callers know them. On Linux a started program opens its windows as its
// window manager decides, so the style is accepted and has no effect.
enum class WindowStyle : int {
  Hidden = 0,
  NormalFocus = 1,
  MinimizedFocus = 2,
  MinimizedNoFocus = 6,
};

// Splits a command line into the program (element 0) and its arguments.
// Rules:
//  - blanks and tabs separate words; a run of them counts as one;
//  - a double quote starts or ends a quoted stretch in which blanks belong to
//    the word; the quote characters themselves are dropped, so
//    "C:\My Maps\x.bmp" and C:\"My Maps"\x.bmp are both one word;
//  - "" stands for an empty word;
//  - every other character, "\" and ";" included, is kept as it is.
// There is no escape character: "\" separates folders in these lines.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Finds the file to run for a program name, or returns an empty path.
// - A plain name ending in ".exe" or ".bat" (any case), also when written
//   after ".\" or "./", is looked for in the working folder, then in every
//   folder of the search path; in each folder first as written, then
//   without the suffix. (The station's own helpers, such as the picture
//   converter, may live beside the station or on the search path.)
// - Any other name with "\" or "/" in it is a path ("\" counts as "/"),
//   relative to the working folder unless absolute.
// - Any other plain name is looked for on the search path only, so a file
//   in the working folder never stands in for a system program.
// In the working folder and for paths the last component is matched without
// regard to case when no file has the exact spelling. A candidate counts only
// when it is a regular file that may be executed. Empty entries of the search
// path are skipped.
std::filesystem::path FindProgram(std::string_view name, const std::filesystem::path& workDir,
                                  std::string_view searchPath);

// The programs named in the station's command lines that this system has
// under other names, and what stands in for them:
//  - "notepad <file>": the user's text editor, $VISUAL or else $EDITOR
//    (a command line of its own, split as SplitCommandLine does), or the
//    desktop's opener when neither is set;
//  - "explorer <address>": the desktop's opener;
//  - "ftp -s:<script> <arguments>": the system's ftp client with the
//    script as its standard input, which is what "-s:" asks of it.
// Every other command is left as it is. The program names compare without
// regard to case.
struct Counterpart {
  std::vector<std::string> argv;
  std::string standardInput;  // a file for the program's standard input; empty: none
};
Counterpart CounterpartOf(const std::vector<std::string>& argv, const std::string& opener,
                          std::string_view visual, std::string_view editor);

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Runs a command line (see SplitCommandLine) without waiting and returns
  // the process id. A program that cannot be found raises run-time error 53
  // "File not found"; an empty line, or a program that is found but fails to
  // start, raises 5.
  virtual std::int64_t Shell(std::string_view commandLine, WindowStyle style) = 0;
  // Runs an already split argument vector (element 0 the program, found as
  // Shell finds it) without waiting; each element reaches the program as one
  // argument, blanks and quotes included. Raises as Shell does.
  virtual std::int64_t Start(const std::vector<std::string>& argv, WindowStyle style) = 0;
  // Opens a document or a web address with the desktop's opener; the address
  // is passed as one argument, whatever it contains.
  virtual std::int64_t Open(std::string_view address, WindowStyle style) = 0;
  // True while the program that Shell, Start or Open started under this id
  // is still running; false once it has ended, and for an id this launcher
  // did not start. A launcher that starts nothing real says false.
  virtual bool IsRunning(std::int64_t /*pid*/) { return false; }
  // True when Shell would find the program that a command line names.
  virtual bool Has(std::string_view program) = 0;
};

class SystemLauncher final : public Launcher {
 public:
  // workDir: the station's working folder; programs start in it.
  // opener: the program that opens documents and addresses.
  // searchPath: the folder list to search, ":"-separated; unset means the
  // process's PATH at the moment of each call.
  explicit SystemLauncher(std::filesystem::path workDir, std::string opener = "xdg-open",
                          std::optional<std::string> searchPath = std::nullopt);

  std::int64_t Shell(std::string_view commandLine, WindowStyle style) override;
  std::int64_t Open(std::string_view address, WindowStyle style) override;

  // Starts an already split argument vector (element 0 the program).
  std::int64_t Start(const std::vector<std::string>& argv, WindowStyle style) override;

  // Started programs are detached, so they are not this process's children
  // to wait for: the process table tells, and the start time noted at the
  // start tells a process id given to another program since apart.
  bool IsRunning(std::int64_t pid) override;
  bool Has(std::string_view program) override;

 private:
  std::string SearchPath() const;

  std::filesystem::path workDir_;
  std::string opener_;
  std::optional<std::string> searchPath_;
  // Start time (clock ticks since boot) of each started program that had
  // not ended when last looked at.
  std::map<std::int64_t, unsigned long long> started_;
};

// Records what would have been started, starts nothing; for tests of callers.
class RecordingLauncher final : public Launcher {
 public:
  struct Call {
    bool open = false;  // Open() rather than Shell()
    std::string text;   // the command line or the address
    WindowStyle style = WindowStyle::Hidden;
    // The program and its arguments as the program would get them (Shell
    // and Start); empty for Open. For Start, text is the vector joined by
    // blanks.
    std::vector<std::string> argv = {};
  };

  std::int64_t Shell(std::string_view commandLine, WindowStyle style) override;
  std::int64_t Start(const std::vector<std::string>& argv, WindowStyle style) override;
  std::int64_t Open(std::string_view address, WindowStyle style) override;
  // True for the ids listed in `running`.
  bool IsRunning(std::int64_t pid) override;
  // True for the programs listed in `installed` (compared without regard to
  // case); nothing is installed at first.
  bool Has(std::string_view program) override;

  std::vector<Call> calls;
  // Ids (the call's number, from 1) of the programs that count as running.
  std::vector<std::int64_t> running;
  // Programs (element 0 of the split line, compared without regard to case)
  // that raise 53 as if they were not installed.
  std::vector<std::string> missing;
  std::vector<std::string> installed;
};

}  // namespace pv
