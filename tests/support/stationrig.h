#pragma once
// A whole station in the test's own process, without a window: a working
// folder and a settings file of its own, a manual clock (for the 1-, 6- and
// 25-minute rules), a scripted error box, a recording program starter and
// end of the program. The one rig of the integration tests and the
// benchmarks. Header only: for programs that link the application library.
//
//   root/work             the working folder
//   root/Peltrovan.ini    the settings file
#include <filesystem>
#include <functional>
#include <span>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/settingskeys.h"
#include "detection/samplefile.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "station/startup.h"
#include "station/station.h"
#include "support/filebytes.h"
#include "support/stationsetup.h"
#include "support/tempdir.h"

namespace pv::testing {

// The address of an in-process station whose test chose none: one in
// 127.1.0.0/16 made from the process id, where no test that takes the port
// locks binds, so that tests run side by side rarely share one.
inline std::string UnlockedStationAddress() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.1." + std::to_string(pid / 254 % 254 + 1) + "." + std::to_string(pid % 254 + 1);
}

// Owns its store and its fakes; the settings of the setup are stored as the
// rig is made, and Start() runs the start-up. The station then lives on the
// test's event loop. Unless the setup says otherwise the destructor shuts
// the station down.
class StationRig {
 public:
  StationRig(const std::filesystem::path& root, StationSetup setup)
      : setup_(std::move(setup)),
        work_(Prepare(root, setup_)),
        ini_(root / "Peltrovan.ini"),
        clock(setup_.startTime != 0 ? setup_.startTime : SystemClock().Now(), 1000),
        store(ini_),
        files(work_),
        station(StationServices{.clock = clock,
                                .box = box,
                                .terminator = terminator,
                                .launcher = launcher,
                                .store = store,
                                .files = files,
                                .locale = setup_.locale,
                                .sleep =
                                    [this](int ms) {
                                      slept += ms;
                                      if (onSleep) onSleep(ms);
                                    },
                                .endProcess = [this] { ++ended; },
                                .clipboard = &clipboard,
                                .doEvents =
                                    [this] {
                                      if (onDoEvents) onDoEvents();
                                    },
                                .terminal = &terminal}),
        life(station) {
    StoreSetup(store, setup_);
    // Unless the test chose where the station's sockets live, it gets an
    // address of its own: on every address it would take the station ports
    // from the tests that hold their lock (and fail their listening).
    if (store.GetSetting(kAppName, "Network", "BindAddress", "").empty())
      store.SaveSetting(kAppName, "Network", "BindAddress", UnlockedStationAddress());
  }
  ~StationRig() {
    if (setup_.shutDownWhenDone) Stop();
  }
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
  const std::filesystem::path& ini() const { return ini_; }
  const StationSetup& setup() const { return setup_; }

  // Moves the wall clock and the tick counter on by ms milliseconds.
  void Advance(uint32_t ms) { clock.Advance(ms); }

  // One detection tick that finds these frames in the sample file, 100 ms
  // after the last one.
  bool Tick(std::span<const StereoFrame> frames) {
    if (!frames.empty() &&
        writer.Append(files.Resolve(station.detection.AudioFile), frames) != AppendStatus::kWritten)
      return false;
    clock.Advance(100);
    station.detection.Timer1.Fire();
    return true;
  }

 private:
  static std::filesystem::path Prepare(const std::filesystem::path& root, const StationSetup& setup) {
    const std::filesystem::path work = root / "work";
    std::filesystem::create_directories(work);
    if (!setup.stationList.empty()) WriteFile(work / "StationList.dat", setup.stationList);
    return work;
  }

  StationSetup setup_;
  std::filesystem::path work_;
  std::filesystem::path ini_;
  bool stopped_ = false;

 public:
  ManualClock clock;
  ScriptedErrorBox box;
  RecordingTerminator terminator;
  RecordingLauncher launcher;
  MemoryClipboard clipboard;
  SettingsStore store;
  Files files;
  int slept = 0;  // what the station's waits asked for, in ms
  int ended = 0;  // how often the station ended its event loop
  // Where the station blocks (the recorder start, the saves of the tables)
  // and where it lets events run (the splash's paint at start-up): a test
  // may act there; nothing happens by default.
  std::function<void(int ms)> onSleep;
  std::function<void()> onDoEvents;
  std::ostringstream terminal;  // what the station said on the terminal
  Station station;
  LifeCycle life;
  SampleFileWriter writer;  // the recorder's side of the sample file
};

}  // namespace pv::testing
