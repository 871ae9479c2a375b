#pragma once
// The station's long-lived state, one plain struct per subsystem. The
// station (station/station.h) owns one of each; the handler classes get the
// groups they work on through their environments. The network's state is
// the network's own (network/network.h).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"
#include "core/mathutil.h"
#include "core/stopwatch.h"
#include "detection/clockdrift.h"
#include "detection/detector.h"
#include "detection/displays.h"
#include "detection/tick.h"
#include "location/alarm.h"
#include "location/learnedtables.h"
#include "location/locator.h"
#include "location/mapper.h"
#include "location/mapplot.h"
#include "location/mapview.h"
#include "location/pairring.h"
#include "location/stationlist.h"
#include "network/network.h"
#include "platform/timer.h"

namespace pv {

// The mouse buttons as the mouse handlers number them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;

// What the map view and its handlers keep between events.
struct MapWindowState {
  // The station icon released last on the map, and the one before it; the
  // icons' pop-up menu acts on SelectedStation.
  int16_t SelectedStation = 0;
  int16_t PreviousStation = 0;
  // The corner an icon drag starts from, in map pixels.
  double DragStartLeft = 0.0;
  double DragStartTop = 0.0;
  // A right button press on the direction display or the map: its next
  // click opens the view's background chooser.
  bool bPicture1RightClick = false;
  bool bPicture4RightClick = false;
  // The calibration page last seen: 1 "Remote", 0 "Local".
  int16_t bCalibPage = 0;
  // The correction angles before the last drag calibration (one undo).
  double PrevLocalCorrectionAngle = 0.0;
  double PrevCorrectionAngle = 0.0;
  // The drag calibration: the local offset x, y and bearing at the press,
  // the local end point, the remote offset x, y and bearing at the press,
  // the remote end point.
  std::array<double, 10> CalibStart{};
  // What the display of the shown station last wrote into the boxes that
  // have an editor, and for which slot. A box that holds other text holds
  // what the user is typing and is left alone until another station is
  // shown: the window repaints between a key's press and its release, and
  // a rewrite then would throw the key away before the release hands the
  // text to the box's editor.
  struct ShownTexts {
    int16_t slot = -1;
    std::string remoteHost, clockDrift, localAngle, remoteAngle, separation;
  } shown;
  // What the correction curve panel shows: the colour of its curve (none
  // before the first drawing) and the correction at 0, 10, ... 170 degrees.
  // The panel is drawn again only when one of them changes, which is after
  // every change of the table or the angle it shows, and costs the window
  // no repaint when nothing changed.
  struct CurveShown {
    std::optional<Color> colour;
    std::array<double, 18> correction{};
    bool operator==(const CurveShown&) const = default;
  } curve;
};

// The window's own state besides the controls' values.
struct WindowState {
  FormControls form;
  ColourTables colours;
  bool bInitialising = false;  // while set, map redraws are skipped
  MapWindowState map;
};

// The detection side: the detector, the tick that feeds it, the recorder
// start, the dead time and what the detections leave on the displays.
struct DetectionState {
  // The pulse detector with its filters, noise window and line fit. Its opt
  // is where the settings editors keep the antenna and filter options and
  // the thresholds: the detector reads no other copy.
  DetectorState detector;
  DetectionTickState tick;
  // The direction display's dot and fading trail.
  RadarTrail trail;
  std::string AudioFile;  // the recorder folder + "audio.dat"
  std::unique_ptr<CStopWatchMM> StopWatchTimer1, StopWatchTimer2;
  // The sample-clock rate model: made at start-up (reading "ClockDrift.dat")
  // and released at shut-down (writing it).
  std::unique_ptr<ClassClockDrift> cClockDrift;
  Timer Timer1;      // the detection tick, every 100 ms
  Timer Timer2;      // the recorder start, once
  Timer TimerDelay;  // the 200 ms dead time after a pulse; enabled at design time
};

// The station slots and what places this station among them.
struct LocationState {
  // Slot 0 is this station, 1 to 100 the stations of the station list.
  MapperArray Mappers;
  // The station-list operations on the slots; made with the station.
  std::unique_ptr<StationList> stationList;
  // The balance of the shown station's slot, and this station's own (1).
  double CurrentBalance = 0.0;
  double LocalBalance = 1.0;
  // This station's place on the map picture (pixels, y upwards from the
  // bottom), the frame of the slots' RemoteX and RemoteY. The map sets it
  // when it places the own station's icon (and when the user drags that
  // icon); until the map exists it stays 0.
  double HomeX = 0;
  double HomeY = 0;
  double dScanStep = 0.0;  // step of the clock-drift scan
  // The last 2000 pairs with their raw bearings, kept in "pMA.dat": the
  // map's strikes are rebuilt from them.
  PairRing ring;
  // The strikes painted on the map.
  MapPlot plot;
  // The bearings of the last completed pair of any slot, which the bearing
  // boxes keep showing after a detection that completes none.
  PairBearings bearings;
  // Made at start-up with the stored rate and distance.
  std::unique_ptr<ClassAlarm> cStrikeAlarm;
  // Display phase of the synchronisation pictures' read-outs (0 to 2).
  int16_t syncPhase = 0;
  // The calibrations the site learning wrote and its one-level undo.
  LearnedTables learned;
  // Why the timed learning learned nothing, one entry per kind of reason
  // already written to the event log since it last learned: a station that
  // cannot learn (one peer, too few strikes) says so once, not every five
  // minutes for as long as it runs.
  std::vector<std::string> learnReasonsLogged;
};

}  // namespace pv
