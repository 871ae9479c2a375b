#pragma once
// Capture from the sound card through ALSA's arecord, started as a child
// process with an argument vector (no shell), raw frames on its stdout.
#include <sys/types.h>

#include <string>
#include <vector>

namespace pv::recorder {

// The argument vector: arecord -q -f S16_LE -c 2 -r 22050 -t raw [-D device]
std::vector<std::string> ArecordArguments(const std::string& device);

class Capture {
 public:
  Capture() = default;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture();

  // Starts arecord (found on PATH). False with a message when it cannot run.
  bool Start(const std::string& device, std::string& error);
  int Fd() const { return fd_; }  // read end of its stdout, non-blocking
  // Ends the child (SIGTERM, then SIGKILL after a grace period) and reaps it.
  void Stop();
  // Reaps a child that has closed its output; describes how it ended.
  std::string Wait();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace pv::recorder
