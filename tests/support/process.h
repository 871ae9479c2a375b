#pragma once
// Child processes for the end-to-end tests: the station program and the
// recorder it starts, run in folders of their own and stopped on a deadline.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pv::testing {

// Starts argv[0] with its arguments in `cwd` with the environment `env`, its
// stdout and stderr into `output` (stderr into `errorOutput` when one is
// named). Returns the child's pid. The child is killed when the calling
// thread ends (the test crashed or timed out).
//
// It starts as a service manager starts a program: no signal blocked, and
// SIGTERM and SIGINT as the system handles them (ending it) until it takes
// them over itself.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
            const std::vector<std::string>& env, const std::filesystem::path& output,
            const std::filesystem::path& errorOutput = {});

// Waits until the main thread of a child sleeps in opening `path`, named as
// the child names it (as on a FIFO that nobody has opened for the other
// end); false when it ended or was not there within `limit`.
bool WaitOpening(pid_t pid, const std::filesystem::path& path, std::chrono::milliseconds limit);

// How a child traced by KillAtSystemCall ended.
struct TracedEnd {
  // Killed as it entered the call asked for.
  bool killed = false;
  // The counted calls it entered.
  int calls = 0;
  // Its exit code (128 + signal) when it ended otherwise; it is reaped then.
  std::optional<int> exitCode;
  // Why it could not be traced; nothing else happened then.
  std::string error;
};

// Traces the main thread of the child `pid`, runs `then` (which may send it
// a signal), and kills it with SIGKILL as it enters its `nth` call of one of
// the system calls `numbers`, before the call runs; it is killed at `limit`
// in any case. Needs the right to trace one's own child (ptrace).
TracedEnd KillAtSystemCall(pid_t pid, const std::vector<long>& numbers, int nth, const std::function<void()>& then,
                           std::chrono::milliseconds limit);

// Our environment with some variables replaced or removed (value nullopt).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

// The exit code of a child (128 + signal when a signal ended it), or nullopt
// when it has not ended within `limit`.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds limit);

// Processes whose working folder is `folder` and whose program is `exe`: the
// recorder that the station started and left running (not our child).
std::vector<pid_t> ProcessesIn(const std::filesystem::path& folder,
                               const std::filesystem::path& exe);

// Whether a process still runs; an ended one not yet reaped does not count.
bool Running(pid_t pid);

// SIGTERM to each, then SIGKILL to those still running after `limit`.
void StopProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

// The recorder's count of frames written, from "sonvelt.status" in `folder`.
std::optional<uint64_t> StatusFrames(const std::filesystem::path& folder);

}  // namespace pv::testing
