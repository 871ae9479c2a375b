// The station program. It takes no arguments and reads no environment of
// its own: it runs in the current folder, which holds its data files, and
// keeps its settings in the user's settings store.
#include <QApplication>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/frmpeltrovan.h"
#include "app/startup.h"
#include "app/station.h"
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
  });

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
