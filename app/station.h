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
#include <vector>

#include "app/detectionhandlers.h"
#include "app/network.h"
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
#include "location/mapper.h"
#include "location/stationlist.h"
#include "network/fifo.h"
#include "network/ignorelist.h"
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
  // The clipboard; none in tests that do not need it.
  Clipboard* clipboard = nullptr;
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
  Clipboard* clipboard;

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

  // ---- station slots ---------------------------------------------------------------
  // Slot 0 is this station, 1 to 100 the stations of the station list.
  MapperArray Mappers;
  // The station-list operations on the slots; made with the slots.
  std::unique_ptr<StationList> stationList;

  // ---- network --------------------------------------------------------------------
  // The address every socket binds to (empty: all), and the pending
  // connection requests.
  SocketHub hub;
  std::vector<std::unique_ptr<Socket>> sckServer;  // 0 listens; 1 to 19 accepted
  std::vector<std::unique_ptr<Socket>> sckClient;  // one per listened station
  Socket sckPing{hub};
  Socket sckLink{hub};
  int16_t NumServers = 0;
  int16_t ListenIndex = 0;
  std::vector<int32_t> ServerMsgCount;  // blocks received per server socket
  bool bServerRequestBusy = false;
  ModFifo Fifo;         // detection messages waiting for the send pump
  SendPumpState pump;
  std::vector<int16_t> IdleCounters;  // silent minutes per client socket
  bool bClientDataSeen = false;
  bool bDataArrivalBusy = false;
  // Per client socket: the start of a line whose rest has not arrived yet.
  std::vector<std::string> clientPartial;
  std::string PendingPingIp;  // the ping in progress
  std::string BadPingIp;      // the last ping left unanswered
  std::unique_ptr<CStopWatchMM> StopWatchPing;
  double lastRequestedPing = 0;
  // This station's place on the map picture; set when the map places it.
  double HomeX = 0;
  double HomeY = 0;  // when a peer last had a ping started
  ClassOnline cOnline;  // stations heard online
  IgnoreList ignoreList;
  NetworkSupervision supervision;

  // ---- timers ---------------------------------------------------------------------
  Timer Timer1;      // the detection tick, every 100 ms
  Timer Timer2;      // the recorder start, once
  Timer TimerDelay;  // the 200 ms dead time after a pulse; enabled at design time
  Timer Timer3;      // the supervision tick, every second
  Timer Timer6;      // the send pump, every 10 ms while messages wait

  // ---- handlers ---------------------------------------------------------------------
  DetectionTickState tick;
  Editors editors;
  DetectionTick detection;
  // The detector's window side and the hand-offs of each detection.
  DetectionHandlers detectionHandlers;
  NetworkHandlers network;
};

}  // namespace pv
