#pragma once
// A whole station in the test's own process, without a window: a folder and
// a settings file of its own, its sockets bound to one loopback address, a
// manual clock (for the 1-, 6- and 25-minute rules), a scripted error box
// and a recording program starter. Header only: for tests that link the
// application library.
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/startup.h"
#include "app/station.h"
#include "core/settingskeys.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "support/tempdir.h"

namespace pv::testing {

struct RigSetup {
  std::string bindAddress = {};  // 127.x.y.z; required
  std::string name = "New Station";
  double latitude = 0;
  double longitude = 0;
  // "StationList.dat" written into the folder before start; empty: none.
  std::string stationList = {};
  // Further settings (section, key, value) stored before start.
  std::vector<std::tuple<std::string, std::string, std::string>> settings = {};
  LocaleProfile locale = LocaleProfile::Dot();
};

// Owns its folder (under `root`), its store and its fakes; Start() runs the
// start-up, and the station then lives on the test's event loop. The
// destructor shuts the station down.
class StationRig {
 public:
  StationRig(const std::filesystem::path& root, RigSetup setup)
      : setup_(std::move(setup)),
        work_(Prepare(root, setup_)),
        store(root / "Peltrovan.ini"),
        files(work_),
        station(StationServices{.clock = clock,
                                .box = box,
                                .terminator = terminator,
                                .launcher = launcher,
                                .store = store,
                                .files = files,
                                .locale = setup_.locale,
                                .sleep = [](int) {},
                                .clipboard = &clipboard}),
        life(station) {
    store.SaveSetting(kAppName, "Network", "BindAddress", setup_.bindAddress);
    store.SaveSetting(kAppName, "Setting", "StationName", setup_.name);
    store.SaveSetting(kAppName, "Setting", "Latitude", Fixed(setup_.latitude));
    store.SaveSetting(kAppName, "Setting", "Longitude", Fixed(setup_.longitude));
    for (const auto& [section, key, value] : setup_.settings) store.SaveSetting(kAppName, section, key, value);
  }
  ~StationRig() { Stop(); }
  StationRig(const StationRig&) = delete;
  StationRig& operator=(const StationRig&) = delete;

  void Start() { life.Form_Initialize(); }
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    life.Form_Unload();
    life.Form_Terminate();
  }

  const std::filesystem::path& work() const { return work_; }
  const RigSetup& setup() const { return setup_; }

  // Moves the wall clock and the tick counter on by ms milliseconds.
  void Advance(uint32_t ms) { clock.Advance(ms); }

 private:
  static std::string Fixed(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f", v);
    return buf;
  }
  static std::filesystem::path Prepare(const std::filesystem::path& root, const RigSetup& setup) {
    const std::filesystem::path work = root / "work";
    std::filesystem::create_directories(work);
    if (!setup.stationList.empty()) WriteFile(work / "StationList.dat", setup.stationList);
    return work;
  }

  RigSetup setup_;
  std::filesystem::path work_;
  bool stopped_ = false;

 public:
  ManualClock clock{SystemClock().Now(), 1000};
  ScriptedErrorBox box;
  RecordingTerminator terminator;
  RecordingLauncher launcher;
  MemoryClipboard clipboard;
  SettingsStore store;
  Files files;
  Station station;
  LifeCycle life;
};

}  // namespace pv::testing
