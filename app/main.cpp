// The station program. It runs in the current folder, which holds its data
// files, and keeps its settings in the user's settings store. Its command
// line is read before anything else: --help, --version and a bad option
// touch no file and take no lock (core/commandline.h).
//
// One station runs in a folder: the first holds ".peltrovan.lock" there for
// as long as it runs, and a second one started in the same folder says so
// on stderr and ends (exit code 1) before it touches any file.
//
// With a display it shows its window; without one (or with --no-window) it
// runs the same station under an application without widgets, on the
// offscreen platform that its pictures need for fonts. SIGTERM or SIGINT
// shuts it down as closing the window does; one that comes during start-up
// is answered once start-up is done.
//
// At start it prints one line on stdout: the folder, the address it
// listens on and where its logs go; and on stderr what keeps it from
// working as set up (a folder where nothing can be written, a bind address
// that is not this machine's).
//
// For tests and diagnosis, PELTROVAN_RECEIVED_TRACE may name a file to which
// every detection line received from a peer is appended as it arrives, one
// line each. PELTROVAN_TICK_TRACE may name a file that holds the longest
// detection tick so far, in microseconds; it is replaced whole whenever that
// figure grows, so a killed program leaves its last figure (it is not
// flushed to the disk: a power cut may take it).
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/frmpeltrovan.h"
#include "app/frmsplash.h"
#include "app/qterrorbox.h"
#include "core/commandline.h"
#include "core/unattendedbox.h"
#include "core/startnotes.h"
#include "network/network.h"
#include "platform/clipboard.h"
#include "platform/filelock.h"
#include "platform/settings.h"
#include "platform/termsignals.h"
#include "station/startup.h"
#include "station/station.h"
#include "station/stationrun.h"

namespace {

// Where the settings store keeps this user's file, for the usage text.
std::string SettingsFileForUsage() {
  try {
    return pv::SettingsStore::DefaultFile(pv::kAppName).string();
  } catch (...) {
    return "~/.config/Peltrovan/Peltrovan.ini";
  }
}

// What keeps the station from working as set up on stderr, then the start
// line on stdout.
void ReportAtStart(pv::Station& station, pv::SettingsStore& store, const std::filesystem::path& here,
                   const std::string& how) {
  if (const std::string refused = pv::ReportRefusedBindAddress(station.log, station.net.hub, store.File());
      !refused.empty()) {
    std::cerr << refused << std::endl;
  }
  std::cout << pv::StartLine(here, station.net.hub, pv::kStationPort, pv::kLinkPort) << how << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const pv::CommandLine cl = pv::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (cl.action) {
    case pv::CommandLine::Action::Help:
      std::cout << pv::UsageText(SettingsFileForUsage()) << std::flush;
      return pv::kExitOk;
    case pv::CommandLine::Action::Version:
      std::cout << pv::VersionLine() << std::endl;
      return pv::kExitOk;
    case pv::CommandLine::Action::Refuse:
      std::cerr << cl.refusal << std::endl;
      return pv::kExitBadOption;
    case pv::CommandLine::Action::Run:
      break;
  }
  // A request to stop that comes from here on waits until the station takes
  // it (pv::StationRun), rather than ending the program half started.
  pv::HoldTerminationSignals();
  const bool noWindow = pv::RunsWithoutWindow(cl, [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  });

  const std::filesystem::path here = std::filesystem::current_path();
  pv::FileLock folderLock;
  if (folderLock.TryLock(here / ".peltrovan.lock") == pv::LockResult::kHeld) {
    std::cerr << "Peltrovan: another station is already running in " << here.string()
              << " (it holds .peltrovan.lock); this one does not start." << std::endl;
    return pv::kExitFolderTaken;
  }
  // A folder where not even the lock file could be made is reported below.
  const std::string unwritable = pv::UnwritableFolderMessage(here);
  if (!unwritable.empty()) std::cerr << unwritable << std::endl;

  std::unique_ptr<QGuiApplication> app;
  std::unique_ptr<pv::ErrorBox> errorBox;
  if (noWindow) {
    // No widget is made; the pictures still draw text, which needs a
    // platform for its fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
    errorBox = std::make_unique<pv::UnattendedErrorBox>(std::cerr);
  } else {
    app = std::make_unique<QApplication>(argc, argv);
    errorBox = std::make_unique<pv::QtErrorBox>();
  }
  // Shut-down decides when the program ends, not the last window.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  pv::SystemClock clock;
  pv::QtTerminator terminator;
  pv::SystemLauncher launcher(here);
  // The user's own file: a head without the program's name ("[Network]")
  // is read as the program's.
  pv::SettingsStore store(pv::SettingsStore::DefaultFile(pv::kAppName), pv::kAppName);
  pv::Files files(here);
  pv::SystemClipboard clipboard;

  pv::Station station(pv::StationServices{
      .clock = clock,
      .box = *errorBox,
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

  std::filesystem::path tickTrace, tickTemp;
  int64_t longestTickUs = 0;
  if (const char* name = std::getenv("PELTROVAN_TICK_TRACE"); name != nullptr && *name != 0) {
    tickTrace = name;
    // The figure is written beside the file and renamed over it, so that a
    // kill never leaves it empty; without an fsync, which has no place on
    // the tick's thread.
    tickTemp = tickTrace.parent_path() / ("." + tickTrace.filename().string() + ".tmp");
    pv::Timer& timer1 = station.detection.Timer1;
    timer1.OnTimer = [&tickTrace, &tickTemp, &longestTickUs, tick = std::move(timer1.OnTimer)] {
      const auto start = std::chrono::steady_clock::now();
      tick();
      const int64_t us =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      if (us <= longestTickUs) return;
      longestTickUs = us;
      std::ofstream out(tickTemp, std::ios::binary | std::ios::trunc);
      out << us << '\n';
      out.close();
      if (out) std::rename(tickTemp.c_str(), tickTrace.c_str());
    };
  }

  pv::LifeCycle life(station);
  // SIGTERM, SIGINT and closing the window stop the station through this
  // one path; one that comes while start-up runs waits for its end.
  pv::StationRun run(life);

  if (noWindow) {
    if (run.Start([&] { ReportAtStart(station, store, here, ", running without a window"); })) return pv::kExitOk;
    return app->exec();
  }

  pv::FrmPeltrovan window(station.window.form);
  pv::FrmSplash splashWindow(station.splash);
  window.onAboutPictureClick = [&station] { station.splash.Picture10_Click(); };
  // A click on a synchronisation picture cycles its read-outs.
  window.onPictureMouse = [&station](const pv::PictureMouseEvent& e) {
    if (e.kind == pv::MouseKind::Click && e.name == "PicSync" && e.index >= 0)
      station.locationHandlers.PicSync_Click(static_cast<int16_t>(e.index));
  };
  window.onClose = [&run] { run.Stop(); };

  if (run.Start([&] { ReportAtStart(station, store, here, ""); })) return pv::kExitOk;
  window.show();
  if (!unwritable.empty()) {
    // Said once, without stopping the station: it runs on and detects.
    auto* box = new QMessageBox(QMessageBox::Warning, "Peltrovan", QString::fromStdString(unwritable),
                                QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  }
  return app->exec();
}
