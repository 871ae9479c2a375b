#pragma once
// The station: all long-lived state of the running program in one object,
// with the services it runs on passed in. Nothing here is global, so a test
// builds a station without a window (or two in one process) on a manual
// clock, a scripted error box, a recording launcher and a temporary folder.
//
// The station owns its controls (FormControls), which a window binds to when
// there is one, and wires its handlers into them and into its timers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/detectionhandlers.h"
#include "core/editors.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/mathutil.h"
#include "core/median.h"
#include "core/settingskeys.h"
#include "core/stopwatch.h"
#include "detection/clockdrift.h"
#include "detection/detectionlog.h"
#include "detection/detector.h"
#include "detection/displays.h"
#include "detection/tick.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/timer.h"
#include "platform/vberror.h"

namespace pv {

// The program's version.
inline constexpr int kVersionMajor = 8;
inline constexpr int kVersionMinor = 5;
inline constexpr int kVersionRevision = 31;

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
};

class Station {
 public:
  explicit Station(StationServices services);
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

  // ---- error state and logs ------------------------------------------------
  ErrState err;  // the pending error
  ErrorLogState errorLog;
  LogEnv log;

  // ---- shared state ---------------------------------------------------------
  PreciseTimeState preciseTime;
  ColourTables colours;
  FormControls form;
  SettingsMirrors settings;

  // ---- values set at start-up -------------------------------------------------
  std::string AppVersion;
  bool bInitialising = false;  // while set, map redraws are skipped
  double dScanStep = 0.0;      // step of the clock-drift scan
  std::string LastServerLine;  // last line received on a server socket
  float Ln10 = 0.0f;           // ln 10 in single precision, for the dB scale
  double Pi = 0.0;
  double DegToRad = 0.0;
  double RadToDeg = 0.0;
  std::string AudioFile;  // the recorder folder + "audio.dat"
  int16_t NumClients = 0;
  int16_t ClientIndex = 0;  // client socket and sync picture of the shown station
  double LocalBalance = 0.0;
  int16_t SelectedStation = 0;

  // ---- objects made at start-up ---------------------------------------------------
  std::unique_ptr<CStopWatchMM> StopWatchTimer1, StopWatchTimer2, StopWatchTimer3,
      StopWatchPublish, StopWatchDayChange, StopWatchTimer6;
  // The sample-clock rate model: made at start-up (reading "ClockDrift.dat")
  // and released at shut-down (writing it).
  std::unique_ptr<ClassClockDrift> cClockDrift;

  // ---- detection --------------------------------------------------------------------
  // The pulse detector with its filters, noise window and line fit. Its opt
  // is where the settings editors keep the antenna and filter options and
  // the thresholds: the detector reads no other copy.
  DetectorState detector;
  // The direction display's dot and fading trail.
  RadarTrail trail;
  // Where the detection log and displays report their failures.
  ReportEnv report;

  // ---- timers ---------------------------------------------------------------------
  Timer Timer1;      // the detection tick, every 100 ms
  Timer Timer2;      // the recorder start, once
  Timer TimerDelay;  // the 200 ms dead time after a pulse; enabled at design time

  // ---- handlers ---------------------------------------------------------------------
  DetectionTickState tick;
  Editors editors;
  DetectionTick detection;
  // The detector's window side and the hand-offs of each detection.
  DetectionHandlers detectionHandlers;
};

}  // namespace pv
