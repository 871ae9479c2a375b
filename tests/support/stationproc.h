#pragma once
// A whole station program for the end-to-end tests: its own working folder,
// home and runtime folder, its own loopback address, the recorder stand-in
// beside it (a storm, or silence), started headless and stopped with SIGTERM.
#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/stationsetup.h"

namespace pv::testing {

class StationProcess {
 public:
  StationProcess(std::filesystem::path root, StationSetup setup);
  ~StationProcess();
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // Starts the program; false when it cannot be started.
  bool Start();
  // SIGTERM (or the signal given) and wait; the exit code, or nullopt when
  // it had to be killed.
  std::optional<int> Stop(std::chrono::milliseconds limit = std::chrono::seconds(20), int signal = SIGTERM);
  // Waits for the program to end by itself; its exit code, or nullopt when it
  // had to be killed at `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // SIGKILL at once (a crash), and the recorder with it.
  void Kill();
  // SIGTERM, then SIGKILL (and the recorder with it) as the program enters
  // its `nth` rename after the signal, before that rename runs: a write
  // that is about to replace its file. How it ended (see KillAtSystemCall).
  TracedEnd StopAndKillAtRename(int nth, std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool Running() const;

  // The resident memory in KiB (0 when unknown).
  long RssKiB() const;
  std::string Output() const;

  const std::filesystem::path& work() const { return work_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path ini() const;
  pid_t pid() const { return pid_; }
  const StationSetup& setup() const { return setup_; }

 private:
  std::filesystem::path root_, work_, home_, runtime_;
  StationSetup setup_;
  pid_t pid_ = -1;
  int starts_ = 0;
};

// "YYYYMMDD" of today's local date, as the daily logs name their files.
std::string TodayStamp();

// One line of "StationList.dat" for a station at an address, in the
// program's own column format (slot label "Station NN").
std::string StationListLine(int slot, const std::string& name, const std::string& address, double latitude,
                            double longitude);
// A full 100-line list with the given lines first and empty slots after.
std::string StationListFile(const std::vector<std::string>& lines);

}  // namespace pv::testing
