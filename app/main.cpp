// The station program. It takes no arguments: it runs in the current
// folder, which holds its data files, and keeps its settings in the user's
// settings store.
//
// One station runs in a folder: the first holds ".peltrovan.lock" there for
// as long as it runs, and a second one started in the same folder says so
// on stderr and ends (exit code 1) before it touches any file.
//
// At start it prints one line on stdout: the folder, the address it
// listens on and where its logs go; and on stderr what keeps it from
// working as set up (a folder where nothing can be written, a bind address
// that is not this machine's).
//
// For tests and diagnosis, PELTROVAN_RECEIVED_TRACE may name a file to which
// every detection line received from a peer is appended as it arrives, one
// line each. PELTROVAN_TICK_TRACE may name a file that holds the longest
// detection tick so far, in microseconds; it is rewritten whenever that
// figure grows, so it survives a killed program.
#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "app/frmpeltrovan.h"
#include "app/frmsplash.h"
#include "app/qterrorbox.h"
#include "core/startnotes.h"
#include "network/network.h"
#include "platform/clipboard.h"
#include "platform/filelock.h"
#include "station/startup.h"
#include "station/station.h"

int main(int argc, char** argv) {
  const std::filesystem::path here = std::filesystem::current_path();
  pv::FileLock folderLock;
  if (folderLock.TryLock(here / ".peltrovan.lock") == pv::LockResult::kHeld) {
    std::cerr << "Peltrovan: another station is already running in " << here.string()
              << " (it holds .peltrovan.lock); this one does not start." << std::endl;
    return 1;
  }
  // A folder where not even the lock file could be made is reported below.
  const std::string unwritable = pv::UnwritableFolderMessage(here);
  if (!unwritable.empty()) std::cerr << unwritable << std::endl;

  QApplication app(argc, argv);
  // Shut-down decides when the program ends, not the last window.
  QApplication::setQuitOnLastWindowClosed(false);

  pv::SystemClock clock;
  pv::QtErrorBox box;
  pv::QtTerminator terminator;
  pv::SystemLauncher launcher(here);
  // The user's own file: a head without the program's name ("[Network]")
  // is read as the program's.
  pv::SettingsStore store(pv::SettingsStore::DefaultFile(pv::kAppName), pv::kAppName);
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
      .doEvents = [] { QCoreApplication::processEvents(); },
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
  pv::FrmSplash splashWindow(station.splash);
  window.onAboutPictureClick = [&station] { station.splash.Picture10_Click(); };
  pv::LifeCycle life(station);
  // A click on a synchronisation picture cycles its read-outs.
  window.onPictureMouse = [&station](const pv::PictureMouseEvent& e) {
    if (e.kind == pv::MouseKind::Click && e.name == "PicSync" && e.index >= 0)
      station.locationHandlers.PicSync_Click(static_cast<int16_t>(e.index));
  };
  // Closing the window, by the user or by SIGTERM or SIGINT, shuts down.
  window.onClose = [&life] {
    life.Form_Unload();
    life.Form_Terminate();
  };

  life.Form_Initialize();
  if (const std::string refused = pv::ReportRefusedBindAddress(station.log, station.net.hub, store.File());
      !refused.empty()) {
    std::cerr << refused << std::endl;
  }
  std::cout << pv::StartLine(here, station.net.hub, pv::kStationPort, pv::kLinkPort) << std::endl;
  window.show();
  if (!unwritable.empty()) {
    // Said once, without stopping the station: it runs on and detects.
    auto* box = new QMessageBox(QMessageBox::Warning, "Peltrovan", QString::fromStdString(unwritable),
                                QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  }
  const int exitCode = app.exec();
  window.IgnoreLateTerminationSignals();
  return exitCode;
}
