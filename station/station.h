#pragma once
// The station: all long-lived state of the running program in one object,
// with the services it runs on passed in. Nothing here is global, so a test
// builds a station without a window (or two in one process) on a manual
// clock, a scripted error box, a recording launcher and a temporary folder.
//
// The state is grouped by subsystem (window, detection, network, location),
// each group a plain struct. The handler classes get an environment of the
// groups and services they use, never the whole station; only the life
// cycle (station/startup.h), which builds and saves every subsystem, works on
// the station as a whole.
//
// The station owns its controls (FormControls), which a window binds to when
// there is one, and wires its handlers into them and into its timers.
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/editors.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/mathutil.h"
#include "core/median.h"
#include "core/publish.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "core/splash.h"
#include "core/stopwatch.h"
#include "detection/clockdrift.h"
#include "detection/detectionlog.h"
#include "detection/detector.h"
#include "detection/displays.h"
#include "detection/tick.h"
#include "location/correlatorenv.h"
#include "location/icons.h"
#include "location/locator.h"
#include "location/map.h"
#include "location/mapper.h"
#include "location/mapview.h"
#include "location/stationlist.h"
#include "network/fifo.h"
#include "network/ignorelist.h"
#include "network/network.h"
#include "network/online.h"
#include "network/sendpump.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/vberror.h"
#include "station/detectionhandlers.h"
#include "station/detectionroad.h"
#include "station/developer.h"
#include "station/heartbeat.h"
#include "station/calibrationhandlers.h"
#include "station/locationhandlers.h"
#include "station/stationchooser.h"
#include "station/stationslots.h"
#include "station/stationstate.h"
#include "station/viewhandlers.h"

namespace pv {

// What the station runs on. main() passes the real services; a test passes
// its fakes and a temporary working folder.
struct StationServices {
  Clock& clock;
  ErrorBox& box;
  Terminator& terminator;
  Launcher& launcher;
  SettingsStore& store;
  Files& files;  // the working folder
  LocaleProfile locale = {};
  // Blocks the thread for the given milliseconds (the recorder start waits).
  std::function<void(int)> sleep = {};
  // Ends the event loop once shut-down is done; nothing when empty.
  std::function<void()> endProcess = {};
  // The clipboard; none in tests that do not need it.
  Clipboard* clipboard = nullptr;
  // Processes the window's pending events once (the splash paints, the
  // developer test shows its progress); nothing when empty.
  std::function<void()> doEvents = {};
  // Where the station says what the operator must know at once (a damaged
  // data file kept aside); none when null.
  std::ostream* terminal = &std::cerr;
};

class Station {
 public:
  explicit Station(StationServices given);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // ---- services --------------------------------------------------------
  Clock& clock;
  ErrorBox& box;
  Terminator& terminator;
  Launcher& launcher;
  SettingsStore& store;
  Files& files;
  LocaleProfile locale;
  std::function<void(int)> sleep;
  std::function<void()> endProcess;
  Clipboard* clipboard;
  std::function<void()> doEvents;
  std::ostream* terminal;

  // ---- error state and logs ------------------------------------------------
  ErrState err;  // the pending error
  ErrorLogState errorLog;
  LogEnv log;
  // Where the detection log and displays report their failures.
  ReportEnv report;

  // What every handler works with, handed over once: the clock, the
  // folder, the locale, the logs above and the version.
  Services services;

  // ---- shared state ---------------------------------------------------------
  PreciseTimeState preciseTime;
  SettingsMirrors settings;

  // ---- state by subsystem ------------------------------------------------------
  WindowState window;
  DetectionState detection;
  NetworkState net;
  LocationState location;

  // ---- strike location -------------------------------------------------------
  // What every slot's correlator takes from the station.
  CorrelatorEnv corrEnv;
  StrikeLocator locator;
  // Hands each detection to the locator and shows what it located.
  MapView mapView;
  LocationHandlers locationHandlers;

  // ---- handlers ---------------------------------------------------------------
  Editors editors;
  DetectionTick detectionTick;
  // The detector's window side.
  DetectionHandlers detectionHandlers;
  // The hand-offs of every detection, ours and our peers'.
  DetectionRoad road;
  NetworkHandlers network;
  // The map view: the station icons, the full redraw and the window's
  // handlers of the views and tabs, of choosing the shown station, and of
  // the calibration.
  StationIcons icons;
  MapRedraw map;
  ViewHandlers viewHandlers;
  StationChooser stationChooser;
  CalibrationHandlers calibrationHandlers;
  // The splash and about window.
  SplashScreen splash;
  // Publishing, the day change, the picture headers and the launchers.
  Publisher publisher;
  DeveloperButtons developer;
  // The second's and the minute's duties.
  Heartbeat heartbeat;

  // The shown station takes the address typed for it.
  void SetShownAddress(const std::string& address);
  // A data file that did not read to its end (`read`) is kept aside and
  // said once, under `procName`, in the error log and on the terminal;
  // one that read whole ends a hold on it (core/datafile.h).
  void KeepIfDamaged(std::string_view procName, std::string_view file, const FileRead& read);

 private:
  // The about page's, the internet page's and the station list's buttons.
  void WireWindowButtons();
  // A line for the terminal, when there is one.
  void Say(const std::string& line);

  // The network's view of the station list and the map's icons.
  StationSlots stationSlots_;
  // The random numbers of the developer test.
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace pv
