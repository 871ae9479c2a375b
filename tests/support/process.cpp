/*
 * Starts the station program as a child process, follows it through /proc and ptrace, and ends it,
 * for the tests. A child is forked with its output sent to files and dies with the test. The test
 * can then wait until the child blocks opening a given file, kill it at the nth entry into chosen
 * system calls, wait for its exit code, or find and stop processes by working folder and program.
 * A process ended by a signal is reported as 128 plus the signal number throughout.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/filebytes.h"
#include "support/tempdir.h"

extern char** environ;

namespace pv::testing {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

pid_t Spawn(const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env, const fs::path& output, const fs::path& errorOutput) {
  // The strings are copied so that argv and envp can point at writable char buffers that stay
  // alive until execve, which takes char* rather than const char*.
  std::vector<std::string> argStore = args;
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = env;
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The paths are made into strings before fork, so the child only calls open, dup2, chdir and
  // execve on buffers that are already built.
  const std::string out = output.string();
  const std::string err = errorOutput.string();
  const std::string dir = cwd.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The program dies with the test that started it: a test that crashes
    // or runs out of time must not leave a station running, holding its
    // ports and locks. (The signal follows the thread that forked: tests
    // start programs from their main thread.) A test that is already gone
    // gets no program at all.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(125);
    // Both stdout and stderr go to the output file; a separate error file, when given, then
    // replaces stderr. A file that cannot be opened leaves the inherited stream in place.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    if (!err.empty()) {
      const int efd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (efd >= 0) ::dup2(efd, STDERR_FILENO);
    }
    // Exit codes 125, 126 and 127 mark failures of this set-up (parent gone, no folder, execve
    // failed), not the program's own exits.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // The mask and ignored signals outlive execve: a test's own must not
    // shield the program from a stop that would end it in the field.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

bool WaitOpening(pid_t pid, const fs::path& path, milliseconds limit) {
  const std::string want = path.string();
  const auto deadline = Steady::now() + limit;
  // Polls every 5 ms until the deadline passes or the child is no longer running.
  while (Steady::now() < deadline && Running(pid)) {
    // "<number> <argument>..." while it sleeps in a system call.
    std::istringstream call(ReadFile("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string arguments[2];
    // A file that cannot be read or parsed gives no matching number, so name stays empty and the
    // loop polls again.
    call >> number >> arguments[0] >> arguments[1];
    std::string name;
    if (number == SYS_openat) name = arguments[1];
#ifdef SYS_open
    if (number == SYS_open) name = arguments[0];
#endif
    if (!name.empty()) {
      // The name as it lies in the child's memory.
      std::string named(want.size() + 1, '\0');
      iovec local{named.data(), named.size()};
      // The arguments in /proc/<pid>/syscall are hexadecimal addresses in the child's memory.
      iovec remote{reinterpret_cast<void*>(std::stoull(name, nullptr, 16)), named.size()};
      if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(named.size()) &&
          named == want + '\0')
        return true;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

TracedEnd KillAtSystemCall(pid_t pid, const std::vector<long>& numbers, int nth, const std::function<void()>& then,
                           milliseconds limit) {
  TracedEnd end;
  // PTRACE_SEIZE attaches without stopping the child. TRACESYSGOOD marks system-call stops as
  // SIGTRAP | 0x80, and EXITKILL kills the child if this tracer goes away.
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    end.error = std::string("ptrace: ") + std::strerror(errno);
    return end;
  }
  // The deadline: a child that runs on is killed, which ends the wait below.
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  // The watchdog waits for done or the limit; on timeout the SIGKILL makes waitpid report the
  // child's death, which ends the loop.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return done; })) ::kill(pid, SIGKILL);
  });
  ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
  bool thenRun = false;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, __WALL) != pid) {
      end.error = std::string("waitpid: ") + std::strerror(errno);
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      // A child killed by SIGKILL gives 128 + 9 = 137.
      end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    int deliver = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      // Only entries are counted, and only for the listed numbers, so each call counts once. With
      // numbers {SYS_openat} and nth 2, the child dies on entering its second openat, before that
      // call runs.
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
          std::find(numbers.begin(), numbers.end(), static_cast<long>(info.entry.nr)) != numbers.end() &&
          ++end.calls == nth) {
        ::kill(pid, SIGKILL);
        end.killed = true;
        break;
      }
    } else if (status >> 16 == PTRACE_EVENT_STOP) {
      // Stopped to be traced: from here on each call is seen.
      if (!thenRun && then) then();
      thenRun = true;
    } else {
      // Any other stop is a signal for the child; it is passed on at the resume, so the child sees
      // the signal as if it were not traced.
      deliver = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
  }
  {
    // done is set under the lock so that the watchdog's wait cannot miss the notify.
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  watchdog.join();
  return end;
}

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    // The name is everything before the first '='; an entry without '=' counts as a name on its
    // own.
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& c : changes) changed = changed || c.first == name;
    // Variables named in changes are dropped here; those with a value are added back at the end,
    // and a change with no value removes the variable.
    if (!changed) out.push_back(entry);
  }
  for (const auto& c : changes) {
    if (c.second) out.push_back(c.first + "=" + *c.second);
  }
  return out;
}

std::optional<int> WaitExit(pid_t pid, milliseconds limit) {
  const auto deadline = Steady::now() + limit;
  while (Steady::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A negative result means that pid is no child of this process or was already reaped, so
    // waiting longer cannot help.
    if (r < 0) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return std::nullopt;
}

std::vector<pid_t> ProcessesIn(const fs::path& folder, const fs::path& exe) {
  std::vector<pid_t> out;
  std::error_code ec;
  const fs::path wantCwd = fs::canonical(folder, ec);
  const fs::path wantExe = fs::canonical(exe, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only entries named wholly by digits are processes.
    if (r.ec != std::errc() || r.ptr != name.data() + name.size()) continue;
    std::error_code e1, e2;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", e1);
    const fs::path prog = fs::read_symlink(entry.path() / "exe", e2);
    // Processes whose links cannot be read, such as those of other users, are skipped.
    if (!e1 && !e2 && cwd == wantCwd && prog == wantExe) out.push_back(pid);
  }
  return out;
}

bool Running(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  // The state follows the last ')', since the command name in parentheses may itself hold one. A
  // zombie, or a stat that cannot be read, counts as not running.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void StopProcesses(const std::vector<pid_t>& pids, milliseconds limit) {
  // Every process gets SIGTERM first, so they all stop at once and share one deadline; those still
  // running when it passes get SIGKILL.
  for (pid_t p : pids) ::kill(p, SIGTERM);
  const auto deadline = Steady::now() + limit;
  for (pid_t p : pids) {
    while (Running(p) && Steady::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    if (Running(p)) ::kill(p, SIGKILL);
  }
}

std::optional<uint64_t> StatusFrames(const fs::path& folder) {
  const std::string s = ReadFile(folder / "sonvelt.status");
  constexpr std::string_view kHead = "frames ";
  // The file must start with "frames " and then digits: "frames 4410\n" gives 4410, and any text
  // after the digits is ignored.
  if (s.rfind(kHead, 0) != 0) return std::nullopt;
  uint64_t n = 0;
  const char* first = s.data() + kHead.size();
  const auto r = std::from_chars(first, s.data() + s.size(), n);
  if (r.ec != std::errc() || r.ptr == first) return std::nullopt;
  return n;
}

}  // namespace pv::testing
