#pragma once
// How a test sets up a whole station, in its own process (StationRig) or as
// the real program (StationProcess): its address, name and position, its
// station list and further settings, and what only one of the two reads.
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/settingskeys.h"
#include "platform/locale.h"
#include "platform/settings.h"

namespace pv::testing {

// A recorder configuration: a storm with a fixed seed, a few strikes a
// second.
inline constexpr const char* kStormConf =
    "source = storm\n"
    "rate = 3\n"
    "noise = 20\n"
    "seed = 20240601\n";

struct StationSetup {
  std::string bindAddress = {};  // 127.x.y.z; none stored when empty
  // Stored unless empty (nullopt), so that a first start can be tested.
  std::optional<std::string> name = "New Station";
  std::optional<double> latitude = 0.0;
  std::optional<double> longitude = 0.0;
  // The program only: "sonvelt.conf" beside it; empty: a quiet recorder.
  std::string recorderConf = {};
  // "StationList.dat" as written into the working folder; empty: none.
  std::string stationList = {};
  // Further settings (section, key, value), stored after the above.
  std::vector<std::tuple<std::string, std::string, std::string>> settings = {};
  // The program only: writes every received detection line to
  // "received.txt", and keeps the longest detection tick (microseconds) of
  // the Nth start in "longest-tick<N>.txt".
  bool traceReceived = true;
  bool traceTicks = false;
  // The program only: a program (with its arguments) that starts the
  // station, e.g. one that takes privileges away; empty: started directly.
  std::vector<std::string> launcher = {};
  // The program only: its own arguments, and whether it starts where there
  // is no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM);
  // otherwise it shows its window on the offscreen platform.
  std::vector<std::string> arguments = {};
  bool withoutDisplay = false;
  // In this process only: the locale profile, the manual clock's start
  // (day count; 0: now) and whether the rig shuts the station down when it
  // goes (a test of shut-down does it itself).
  LocaleProfile locale = LocaleProfile::Dot();
  double startTime = 0;
  bool shutDownWhenDone = true;
};

// Stores the setup's settings: the bind address, name and position (each
// unless empty), then the further settings.
inline void StoreSetup(SettingsStore& store, const StationSetup& setup) {
  auto fixed = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    return std::string(buf);
  };
  if (!setup.bindAddress.empty()) store.SaveSetting(kAppName, "Network", "BindAddress", setup.bindAddress);
  if (setup.name) store.SaveSetting(kAppName, "Setting", "StationName", *setup.name);
  if (setup.latitude) store.SaveSetting(kAppName, "Setting", "Latitude", fixed(*setup.latitude));
  if (setup.longitude) store.SaveSetting(kAppName, "Setting", "Longitude", fixed(*setup.longitude));
  for (const auto& [section, key, value] : setup.settings) store.SaveSetting(kAppName, section, key, value);
}

}  // namespace pv::testing
