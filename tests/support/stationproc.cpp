/*
 * Runs the station program as a child in a folder tree of its own: the constructor lays out the
 * working, home and runtime folders, the recorder link, its configuration and the settings, and
 * Start spawns the station there. Stop, Wait and Kill end it, and each then stops any recorder
 * left running in the working folder.
 */
#include "support/stationproc.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "core/settingskeys.h"
#include "platform/settings.h"
#include "support/filebytes.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace pv::testing {

namespace fs = std::filesystem;

namespace {

// Zero-pads the integer part to intDigits and puts a space where a positive value's sign would go:
// Fixed(4.43579, 5, 3) is " 004.43579", Fixed(-4.5, 5, 3) is "-004.50000".
std::string Fixed(double v, int decimals, int intDigits) {
  const bool neg = v < 0;
  if (neg) v = -v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0*.*f", intDigits + (decimals > 0 ? decimals + 1 : 0), decimals, v);
  return std::string(neg ? "-" : " ") + buf;
}

}  // namespace

StationProcess::StationProcess(fs::path root, StationSetup setup)
    : root_(std::move(root)), setup_(std::move(setup)) {
  work_ = root_ / "station";
  home_ = root_ / "home";
  runtime_ = root_ / "runtime";
  for (const fs::path& p : {work_, home_, runtime_}) fs::create_directories(p);
  // The runtime folder gets owner rights only, as Qt expects of XDG_RUNTIME_DIR.
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  // create_symlink throws if the link already exists, so each StationProcess needs a fresh root.
  fs::create_symlink(RECORDER_BIN_PATH, work_ / "Sonvelt");
  WriteFile(work_ / "sonvelt.conf",
            setup_.recorderConf.empty() ? std::string("source = storm\nrate = 0\nnoise = 20\nseed = 1\n")
                                        : setup_.recorderConf);
  if (!setup_.stationList.empty()) WriteFile(work_ / "StationList.dat", setup_.stationList);
  fs::create_directories(ini().parent_path());
  SettingsStore store(ini());
  StoreSetup(store, setup_);
}

StationProcess::~StationProcess() { Kill(); }

fs::path StationProcess::ini() const { return home_ / ".config" / kAppName / (std::string(kAppName) + ".ini"); }

bool StationProcess::Start() {
  // XDG_CONFIG_HOME is removed so the settings are looked up under HOME/.config, where the
  // constructor wrote them.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", std::nullopt},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"XDG_RUNTIME_DIR", runtime_.string()}};
  if (setup_.withoutDisplay) {
    // env[2] is QT_QPA_PLATFORM: without a display the station starts with no platform named and
    // no display to find.
    env[2].second = std::nullopt;
    env.push_back({"DISPLAY", std::nullopt});
    env.push_back({"WAYLAND_DISPLAY", std::nullopt});
  }
  if (setup_.traceReceived) env.push_back({"PELTROVAN_RECEIVED_TRACE", (work_ / "received.txt").string()});
  // Counted before the file names are made, so the first start writes output1.txt and each later
  // start its own file.
  ++starts_;
  if (setup_.traceTicks)
    env.push_back({"PELTROVAN_TICK_TRACE", (work_ / ("longest-tick" + std::to_string(starts_) + ".txt")).string()});
  std::vector<std::string> argv = setup_.launcher;
  argv.push_back(PELTROVAN_BIN_PATH);
  argv.insert(argv.end(), setup_.arguments.begin(), setup_.arguments.end());
  pid_ = Spawn(argv, work_, EnvironmentWith(env), root_ / ("output" + std::to_string(starts_) + ".txt"));
  return pid_ > 0;
}

std::optional<int> StationProcess::Stop(std::chrono::milliseconds limit, int signal) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, signal);
  return Wait(limit);
}

std::optional<int> StationProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  // When the child has not ended within limit, it is killed and reaped, and nullopt is returned.
  auto code = WaitExit(pid_, limit);
  if (!code) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  StopProcesses(ProcessesIn(work_, RECORDER_BIN_PATH), std::chrono::seconds(5));
  return code;
}

void StationProcess::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  StopProcesses(ProcessesIn(work_, RECORDER_BIN_PATH), std::chrono::seconds(5));
}

TracedEnd StationProcess::StopAndKillAtRename(int nth, std::chrono::milliseconds limit) {
  // SYS_rename exists only on some architectures; the kill comes at the nth call of any of these.
  std::vector<long> renames = {SYS_renameat, SYS_renameat2};
#ifdef SYS_rename
  renames.push_back(SYS_rename);
#endif
  // The SIGTERM is sent only once tracing is in place, so the shutdown it starts can be cut off at
  // a rename.
  const TracedEnd end = KillAtSystemCall(pid_, renames, nth, [this] { ::kill(pid_, SIGTERM); }, limit);
  // A reaped pid must not be waited for again; otherwise Kill sends SIGKILL and reaps it.
  if (end.exitCode) pid_ = -1;  // reaped
  Kill();
  return end;
}

bool StationProcess::Running() const { return pid_ > 0 && testing::Running(pid_); }

long StationProcess::RssKiB() const {
  if (pid_ <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The line reads like "VmRSS:   1234 kB"; atol skips the spaces and stops at the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::string StationProcess::Output() const {
  std::string all;
  for (int i = 1; i <= starts_; ++i) all += ReadFile(root_ / ("output" + std::to_string(i) + ".txt"));
  return all;
}

std::string TodayStamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

std::string StationListLine(int slot, const std::string& name, const std::string& address, double latitude,
                            double longitude) {
  char label[32];
  std::snprintf(label, sizeof label, "Station %02d", slot);
  // For slot 3 at 52.37 N 9.73 E this begins "Station 03; 009.73000; 52.37000; MAP_2000.BMP;
  // pSD3.dat;", longitude first.
  return std::string(label) + ";" + Fixed(longitude, 5, 3) + ";" + Fixed(latitude, 5, 2) + "; MAP_2000.BMP; pSD" +
         std::to_string(slot) + ".dat; " + address + "; " + name + ";  00.00;  1.00;  0000000; ; ";
}

std::string StationListFile(const std::vector<std::string>& lines) {
  std::string out;
  for (int i = 1; i <= 100; ++i) {
    if (static_cast<std::size_t>(i) <= lines.size()) {
      out += lines[static_cast<std::size_t>(i) - 1];
    } else {
      out += StationListLine(i, "", "0.0.0.0", 0, 0);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace pv::testing
