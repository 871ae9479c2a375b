// The station program. It takes no arguments: it runs in the current
// folder, which holds its data files, and keeps its settings in the user's
// settings store.
//
// For tests and diagnosis, PELTROVAN_RECEIVED_TRACE may name a file to which
// every detection line received from a peer is appended as it arrives, one
// line each.
#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/frmpeltrovan.h"
#include "app/startup.h"
#include "app/station.h"
#include "platform/clipboard.h"
#include "platform/qterrorbox.h"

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
    station.network.onRemoteDetection = [&trace](const pv::RemoteDetection& d, const std::string& line) {
      trace << d.slot << ' ' << line << '\n';
      trace.flush();
    };
  }

  pv::FrmPeltrovan window(station.form);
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
