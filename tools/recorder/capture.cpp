/*
 * Runs arecord as a child process whose stdout is a pipe, and hands out the pipe's read end. Start
 * spawns it with an empty signal mask and default signal handling. Stop closes the pipe, then
 * terminates and reaps the child. Wait closes the pipe and reaps a child that has already ended,
 * reporting how. Both reset pid_ and fd_ to -1, so calling either again, or the destructor after
 * them, does nothing.
 */
#include "tools/recorder/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace pv::recorder {

std::vector<std::string> ArecordArguments(const std::string& device) {
  std::vector<std::string> a = {"arecord", "-q", "-f", "S16_LE", "-c", "2", "-r", "22050", "-t", "raw"};
  if (!device.empty()) {
    a.push_back("-D");
    a.push_back(device);
  }
  return a;
}

Capture::~Capture() { Stop(); }

bool Capture::Start(const std::string& device, std::string& error) {
  int p[2];
  // O_CLOEXEC keeps the read end out of the child; dup2 gives the child a stdout without the flag.
  if (::pipe2(p, O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&fa, p[1], STDOUT_FILENO);
  // This program blocks its stop signals to read them from a descriptor;
  // the child must get them the ordinary way.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t deflt;
  sigemptyset(&deflt);
  sigaddset(&deflt, SIGPIPE);
  sigaddset(&deflt, SIGTERM);
  sigaddset(&deflt, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &deflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::vector<std::string> args = ArecordArguments(device);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "arecord", &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(p[1]);
  if (rc != 0) {
    ::close(p[0]);
    // posix_spawnp returns the error number instead of setting errno.
    error = std::string("cannot start arecord (from alsa-utils): ") + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  fd_ = p[0];
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  return true;
}

void Capture::Stop() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Up to 2 s for a clean exit, then force it.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    const timespec ten{0, 10'000'000};
    ::nanosleep(&ten, nullptr);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Capture::Wait() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ <= 0) return "not running";
  int status = 0;
  // Its output is closed, so it has ended or is about to.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
      return "ended";
    }
    const timespec ten{0, 10'000'000};
    ::nanosleep(&ten, nullptr);
  }
  // fd_ is already -1, so Stop only signals and reaps.
  Stop();
  return "closed its output and was stopped";
}

}  // namespace pv::recorder
