#pragma once
// A started station for the benchmarks: a temporary folder of its own, a
// settings file holding the given settings, and fakes for the clock, the
// error box, the end of the program and the program starter. The folder
// goes when the object does, after the station's shut-down.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "app/startup.h"
#include "app/station.h"
#include "core/settingskeys.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"

namespace pv::bench {

using Settings = std::vector<std::tuple<std::string, std::string, std::string>>;

// A fresh folder under `in` named after `prefix`; `in` itself when none can
// be made.
inline std::filesystem::path MakeFolder(const std::filesystem::path& in, const std::string& prefix) {
  std::string tmpl = (in / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return in;
  return tmpl;
}

class BenchStation {
 public:
  BenchStation(const std::string& prefix, const Settings& settings)
      : folder(MakeFolder(std::filesystem::temp_directory_path(), prefix)),
        store(Store(folder / "Peltrovan.ini", settings)),
        files(folder),
        station(StationServices{.clock = clock,
                                .box = box,
                                .terminator = terminator,
                                .launcher = launcher,
                                .store = store,
                                .files = files,
                                .sleep = [](int) {}}),
        life(station) {
    life.Form_Initialize();
  }
  ~BenchStation() {
    life.Form_Unload();
    life.Form_Terminate();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  BenchStation(const BenchStation&) = delete;
  BenchStation& operator=(const BenchStation&) = delete;

  std::filesystem::path folder;
  ManualClock clock{MakeDate(2026, 6, 1, 12, 0, 0), 1000};
  ScriptedErrorBox box;
  RecordingTerminator terminator;
  RecordingLauncher launcher;
  SettingsStore store;
  Files files;
  Station station;
  LifeCycle life;

 private:
  static std::filesystem::path Store(const std::filesystem::path& ini, const Settings& settings) {
    SettingsStore s(ini);
    for (const auto& [section, key, value] : settings) s.SaveSetting(kAppName, section, key, value);
    return ini;
  }
};

}  // namespace pv::bench
