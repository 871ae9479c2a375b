// The station program. It takes no arguments: it runs in the current
// folder, which holds its data files, and keeps its settings in the user's
// settings store.
//
// For tests and diagnosis, PELTROVAN_RECEIVED_TRACE may name a file to which
// every detection line received from a peer is appended as it arrives, one
// line each. PELTROVAN_TICK_TRACE may name a file that holds the longest
// detection tick so far, in microseconds; it is rewritten whenever that
// figure grows, so it survives a killed program.
#include <QApplication>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/frmpeltrovan.h"
#include "app/startup.h"
#include "app/station.h"
#include "platform/clipboard.h"
#include "app/qterrorbox.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Shut-down decides when the program ends, not the last window.
  QApplication::setQuitOnLastWindowClosed(false);

  const std::filesystem::path here = std::filesystem::current_path();
  pv::SystemClock clock;
  pv::QtErrorBox box;
  pv::QtTerminator terminator;
  pv::SystemLauncher launcher(here);
  pv::SettingsStore store(pv::SettingsStore::DefaultFile(pv::kAppName));
  pv::Files files(here);
  pv::SystemClipboard clipboard;

  pv::Station station(pv::StationServices{
      .clock = clock,
      .box = box,
      .terminator = terminator,
      .launcher = launcher,
      .store = store,
      .files = files,
      .locale = pv::LocaleProfile{},
      .sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
      .endProcess = [] { QCoreApplication::exit(0); },
      .clipboard = &clipboard,
  });

  std::ofstream trace;
  if (const char* name = std::getenv("PELTROVAN_RECEIVED_TRACE"); name != nullptr && *name != 0) {
    trace.open(name, std::ios::binary | std::ios::app);
    station.road.onRemoteDetection = [&trace](int16_t slot, const pv::ReceivedDetection&,
                                              const std::string& line) {
      trace << slot << ' ' << line << '\n';
      trace.flush();
    };
  }

  std::string tickTrace;
  int64_t longestTickUs = 0;
  if (const char* name = std::getenv("PELTROVAN_TICK_TRACE"); name != nullptr && *name != 0) {
    tickTrace = name;
    pv::Timer& timer1 = station.detection.Timer1;
    timer1.OnTimer = [&tickTrace, &longestTickUs, tick = std::move(timer1.OnTimer)] {
      const auto start = std::chrono::steady_clock::now();
      tick();
      const int64_t us =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      if (us <= longestTickUs) return;
      longestTickUs = us;
      std::ofstream(tickTrace, std::ios::binary | std::ios::trunc) << std::to_string(us) << '\n';
    };
  }

  pv::FrmPeltrovan window(station.window.form);
  pv::LifeCycle life(station);
  // Closing the window, by the user or by SIGTERM or SIGINT, shuts down.
  window.onClose = [&life] {
    life.Form_Unload();
    life.Form_Terminate();
  };

  life.Form_Initialize();
  window.show();
  return app.exec();
}
