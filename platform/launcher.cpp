/*
 * Starts outside programs for the station. SplitCommandLine turns a command line into words,
 * CounterpartOf maps the names notepad, explorer and "ftp -s:" to local counterparts, FindProgram
 * finds the file to run, and SystemLauncher::Start runs it detached. Start remembers each pid with
 * its start time from the process table, so IsRunning answers only for processes this launcher
 * started and is not fooled by a reused pid. RecordingLauncher starts nothing: it records each
 * call and answers Has and IsRunning from its own lists.
 */
#include "platform/launcher.h"

#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/text1252.h"
#include "platform/vberror.h"

namespace fs = std::filesystem;

namespace pv {

namespace {

// Each byte goes through unsigned char so that bytes above 127 are valid arguments to tolower.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// ".exe" and ".bat" name programs that are looked for in the working folder first.
bool EndsWithExe(std::string_view name) {
  // The name must be longer than the extension, so ".exe" alone is not a program name.
  return name.size() > 4 &&
         (EqualNoCase(name.substr(name.size() - 4), ".exe") || EqualNoCase(name.substr(name.size() - 4), ".bat"));
}

bool IsRunnable(const fs::path& p) {
  std::error_code ec;
  // A folder, or a file this process may not execute, is passed over.
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// dir/name as spelt, else the one entry of dir whose name matches without
// regard to case (the first in listing order when several do).
fs::path FindInFolder(const fs::path& dir, const std::string& name, bool anyCase) {
  if (name.empty()) return {};
  fs::path exact = dir / name;
  if (IsRunnable(exact)) return exact;
  // Search path folders are only tried with the exact spelling.
  if (!anyCase) return {};
  std::error_code ec;
  // A listing error ends the search quietly with nothing found.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualNoCase(it->path().filename().string(), name) && IsRunnable(it->path())) {
      return it->path();
    }
  }
  return {};
}

// The names to try for a program name: as written, then without ".exe".
std::vector<std::string> Spellings(const std::string& name) {
  std::vector<std::string> out{name};
  // "Calc.EXE" gives "Calc.EXE" and then "Calc".
  if (EndsWithExe(name)) out.push_back(name.substr(0, name.size() - 4));
  return out;
}

// State letter and start time of a process from the process table; false
// when there is no such process.
bool ProcessStat(std::int64_t pid, char& state, unsigned long long& startTime) {
  if (pid <= 0) return false;
  // A pid with no entry has no file, so getline fails and the result is false.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  // The program's name, in parentheses, may hold blanks and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  // After the name: field 3 the state ... field 22 the start time.
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(line).substr(close + 1);
  while (!rest.empty() && fields.size() < 20) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // When no blank follows, the rest of the line is the last field.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0].size() != 1) return false;
  state = fields[0][0];
  const std::string_view st = fields[19];
  return std::from_chars(st.data(), st.data() + st.size(), startTime).ec == std::errc();
}

// The process runs and is the one that had this start time; a zombie has
// ended.
bool StillRunning(std::int64_t pid, unsigned long long startTime) {
  char state = 0;
  unsigned long long now = 0;
  if (!ProcessStat(pid, state, now)) return false;
  // 'Z' is a zombie, 'X' and 'x' a dead process; a different start time means the pid now belongs
  // to another process.
  return state != 'Z' && state != 'X' && state != 'x' && now == startTime;
}

}  // namespace

// Quotes are not kept and do not end a word: a "" b gives three words, the middle one empty, and
// ab"c d"e gives the one word "abc de". An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has started (possibly an empty quoted one)
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) {
        words.push_back(word);
        word.clear();
        inWord = false;
      }
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

fs::path FindProgram(std::string_view nameIn, const fs::path& workDir, std::string_view searchPath) {
  std::string name(nameIn);
  // Backslashes become slashes, so ".\Tools\x.exe" and "./Tools/x.exe" are looked up alike.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty()) return {};
  // ".\" names the working folder, where the lookup of such names starts.
  if (name.starts_with("./") && EndsWithExe(name) && name.find('/', 2) == std::string::npos) name.erase(0, 2);

  // A name with a folder part is looked up only in that folder (relative to the working folder),
  // in any case; the search path is not used.
  if (name.find('/') != std::string::npos) {
    fs::path p(name);
    if (p.is_relative()) p = workDir / p;
    const fs::path dir = p.parent_path();
    for (const std::string& s : Spellings(p.filename().string())) {
      fs::path found = FindInFolder(dir, s, true);
      if (!found.empty()) return found;
    }
    return {};
  }

  const std::vector<std::string> spellings = Spellings(name);
  // ".exe" and ".bat" names try the working folder first, in any case; the search path below takes
  // exact spellings only.
  if (EndsWithExe(name)) {
    for (const std::string& s : spellings) {
      fs::path found = FindInFolder(workDir, s, true);
      if (!found.empty()) return found;
    }
  }
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    // "/usr/bin::/bin" gives "/usr/bin", "" and "/bin"; the loop runs while start <= size so that
    // the last entry is read too.
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view dir = searchPath.substr(start, end - start);
    // An empty entry would mean the current folder; it is not searched.
    if (!dir.empty()) {
      for (const std::string& s : spellings) {
        fs::path found = FindInFolder(fs::path(std::string(dir)), s, false);
        if (!found.empty()) return found;
      }
    }
    start = end + 1;
  }
  return {};
}

Counterpart CounterpartOf(const std::vector<std::string>& argv, const std::string& opener,
                          std::string_view visual, std::string_view editor) {
  // Any other program passes through unchanged, with no standard input.
  Counterpart c{argv, {}};
  if (argv.empty()) return c;
  const std::string& program = argv[0];
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  if (EqualNoCase(program, "notepad")) {
    // VISUAL wins over EDITOR; with both unset or empty the opener stands in. The file names after
    // "notepad" follow the editor's own words.
    std::vector<std::string> cmd = SplitCommandLine(!visual.empty() ? visual : editor);
    if (cmd.empty()) cmd = {opener};
    cmd.insert(cmd.end(), rest.begin(), rest.end());
    c.argv = std::move(cmd);
  } else if (EqualNoCase(program, "explorer")) {
    c.argv = {opener};
    c.argv.insert(c.argv.end(), rest.begin(), rest.end());
  } else if (EqualNoCase(program, "ftp") && rest.size() >= 1 && rest[0].size() > 3 &&
             EqualNoCase(std::string_view(rest[0]).substr(0, 3), "-s:")) {
    // The script named by "-s:" is fed to ftp as standard input, and the "-s:" word itself is
    // dropped.
    c.standardInput = rest[0].substr(3);
    std::replace(c.standardInput.begin(), c.standardInput.end(), '\\', '/');
    c.argv = {program};
    c.argv.insert(c.argv.end(), rest.begin() + 1, rest.end());
  }
  return c;
}

SystemLauncher::SystemLauncher(fs::path workDir, std::string opener,
                               std::optional<std::string> searchPath)
    : workDir_(std::move(workDir)), opener_(std::move(opener)), searchPath_(std::move(searchPath)) {}

std::string SystemLauncher::SearchPath() const {
  // An explicit search path wins even when empty; with neither it nor PATH there is nothing to
  // search.
  if (searchPath_) return *searchPath_;
  const char* env = std::getenv("PATH");
  return env ? std::string(env) : std::string();
}

std::int64_t SystemLauncher::Start(const std::vector<std::string>& argvIn, WindowStyle /*style*/) {
  // The window style has nothing to act on here: see WindowStyle.
  if (argvIn.empty() || argvIn[0].empty()) Raise(kErrInvalidCall);
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  const Counterpart c = CounterpartOf(argvIn, opener_, visual ? visual : "", editor ? editor : "");
  const std::vector<std::string>& argv = c.argv;
  // Tested again because a counterpart can be empty: VISUAL set to "" splits into one empty word.
  if (argv.empty() || argv[0].empty()) Raise(kErrInvalidCall);
  // File names on this system are UTF-8; the program's texts are not.
  const fs::path program = FindProgram(ToQString(argv[0]).toStdString(), workDir_, SearchPath());
  if (program.empty()) Raise(kErrFileNotFound);

  QProcess process;
  process.setProgram(QString::fromStdString(program.string()));
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << ToQString(argv[i]);
  process.setArguments(args);
  process.setWorkingDirectory(QString::fromStdString(workDir_.string()));
  if (!c.standardInput.empty()) {
    fs::path input = ToQString(c.standardInput).toStdString();
    // The script is found from the working folder and must exist as a regular file, else 53 is
    // raised before anything starts.
    if (input.is_relative()) input = workDir_ / input;
    std::error_code ec;
    if (!fs::is_regular_file(input, ec)) Raise(kErrFileNotFound);
    process.setStandardInputFile(QString::fromStdString(input.string()));
  }
  qint64 pid = 0;
  // Detached, the child goes on after the QProcess object is destroyed at return.
  const bool ok = process.startDetached(&pid);
  if (!ok) Raise(kErrInvalidCall);

  // Only programs still running are remembered, so the list stays as short
  // as the programs this station keeps running.
  for (auto it = started_.begin(); it != started_.end();) {
    it = StillRunning(it->first, it->second) ? std::next(it) : started_.erase(it);
  }
  char state = 0;
  unsigned long long startTime = 0;
  // When the new process can no longer be read in the process table, its pid is still returned but
  // not remembered, so IsRunning reports false for it.
  if (ProcessStat(pid, state, startTime)) started_[pid] = startTime;
  return pid;
}

bool SystemLauncher::IsRunning(std::int64_t pid) {
  const auto it = started_.find(pid);
  if (it == started_.end()) return false;
  if (StillRunning(pid, it->second)) return true;
  // An ended process is dropped at its first check.
  started_.erase(it);
  return false;
}

bool SystemLauncher::Has(std::string_view program) {
  // The same lookup as Start, without the counterparts, so "notepad" is looked for under its own
  // name.
  return !FindProgram(ToQString(std::string(program)).toStdString(), workDir_, SearchPath()).empty();
}

std::int64_t SystemLauncher::Shell(std::string_view commandLine, WindowStyle style) {
  return Start(SplitCommandLine(commandLine), style);
}

std::int64_t SystemLauncher::Open(std::string_view address, WindowStyle style) {
  return Start({opener_, std::string(address)}, style);
}

std::int64_t RecordingLauncher::Shell(std::string_view commandLine, WindowStyle style) {
  const std::vector<std::string> argv = SplitCommandLine(commandLine);
  if (argv.empty()) Raise(kErrInvalidCall);
  for (const std::string& m : missing) {
    // A name in missing, in any case, raises 53 as a program not found would.
    if (EqualNoCase(m, argv[0])) Raise(kErrFileNotFound);
  }
  calls.push_back({false, std::string(commandLine), style, argv});
  // The count of calls stands as the pid: the first call returns 1.
  return static_cast<std::int64_t>(calls.size());
}

std::int64_t RecordingLauncher::Start(const std::vector<std::string>& argv, WindowStyle style) {
  if (argv.empty() || argv[0].empty()) Raise(kErrInvalidCall);
  for (const std::string& m : missing) {
    if (EqualNoCase(m, argv[0])) Raise(kErrFileNotFound);
  }
  std::string text;
  // Words are joined with single blanks, without quotes.
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  calls.push_back({false, text, style, argv});
  return static_cast<std::int64_t>(calls.size());
}

bool RecordingLauncher::Has(std::string_view program) {
  return std::any_of(installed.begin(), installed.end(), [&](const std::string& p) { return EqualNoCase(p, program); });
}

bool RecordingLauncher::IsRunning(std::int64_t pid) {
  return std::find(running.begin(), running.end(), pid) != running.end();
}

std::int64_t RecordingLauncher::Open(std::string_view address, WindowStyle style) {
  // Open calls are marked with true, Shell and Start calls with false; an address is never checked
  // against missing.
  calls.push_back({true, std::string(address), style});
  return static_cast<std::int64_t>(calls.size());
}

}  // namespace pv
