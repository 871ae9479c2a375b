#pragma once
// The window's handlers of the calibration: the drag calibration on the map
// with its reset and undo, the calibration pages and the correction curve,
// and the site learning ("Learn" and the heartbeat's timed run) that writes
// the calibrations of this station and the two it listens to.
//
// Every handler the window runs is an edge: a failure in it is recorded as
// the pending error and written to the event log, and the program goes on.
#include <array>
#include <cstdint>
#include <vector>

#include "core/controls.h"
#include "core/editors.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "location/icons.h"
#include "location/map.h"
#include "location/sitelearn.h"
#include "station/stationstate.h"

namespace pv {

class StationChooser;

// The controls of the calibration.
struct CalibrationControls {
  // The map, where the drag calibrates, with this station's icon and the
  // other stations' icons.
  PictureBox& Picture4;
  PictureBox& Picture6;
  std::array<PictureBox, kStationSlots>& Picture7;
  // The calibration page ("Calib" of the "Radar" tab) and its "Local" and
  // "Remote" pages.
  TabControl& SSTab3;
  TabControl& SSTab4;
  // Which side a drag turns, and how: by an angle or through the table.
  CheckBox& OptionCalibLocal;
  CheckBox& OptionCalibRemote;
  OptionButton& OptionCalibrateAngle;
  OptionButton& OptionCalibrateNonLinAngle;
  // The drag's read-outs and the correction angles.
  TextBox& txtLocalDx;
  TextBox& txtLocaldY;
  TextBox& txtLocaldA;
  TextBox& txtRemotedX;
  TextBox& txtRemotedY;
  TextBox& txtRemotedA;
  TextBox& txtLocalCorrectionAngle;
  TextBox& txtCorrectionAngle;
  // The correction curve and its file name.
  PictureBox& PicpSD;
  Label& LblpSD;
  // The calibration sector on the map.
  Shape& ShapeCircle;
  Line& LineUbound;
  Line& LineLBound;
  CommandButton& cmdClearpSD;
  CommandButton& cmdUndopSD;
  CommandButton& cmdLearnpSD;
  // What "Learn" said, below the button.
  Label& lblLearn;

  static CalibrationControls Of(FormControls& f);
};

struct CalibrationHandlersEnv {
  CalibrationControls controls;
  MapWindowState& view;
  SettingsMirrors& settings;
  // The slots, the stored pairs, the learned calibrations and the station
  // list.
  LocationState& location;
  // The working folder, the locale and the log of the handlers' failures.
  const Services& services;
  Editors& editors;
  StationIcons& icons;
  MapRedraw& map;
  StationChooser& chooser;
};

class CalibrationHandlers {
 public:
  explicit CalibrationHandlers(CalibrationHandlersEnv env);
  CalibrationHandlers(const CalibrationHandlers&) = delete;
  CalibrationHandlers& operator=(const CalibrationHandlers&) = delete;

  // Puts the handlers on the controls.
  void Wire();

  // ---- the calibration pages --------------------------------------------------------------
  // Whether the calibration page is chosen, and which of its pages was
  // seen last: "Remote" (1) or "Local" (0).
  bool IsSSTab3Page1();
  bool IsSSTab4Page1();
  bool IsSSTab4Page0();
  // The calibration overlay on the map and the curve.
  void CalibrationDisplay();

  // ---- the drag calibration ---------------------------------------------------------------
  void Picture4_MouseDown(int button, int shift, double x, double y);
  void Picture4_MouseUp(int button, int shift, double x, double y);
  void cmdClearpSD_Click();
  void cmdUndopSD_Click();
  void DrawpSDCurve();

  // ---- the site learning ------------------------------------------------------------------
  // "Learn": learns the site errors of this station and of the two stations
  // its client sockets listen to, writes what it learned into their
  // calibrations and says what it did or why it did nothing, in the event
  // log and below the button (lblLearn) until the next change of a
  // calibration (a drag, "Reset", "Undo", a timed learning that writes).
  void cmdLearnpSD_Click();
  // The heartbeat's learning, every five minutes while LearnSiteError is
  // on: as "Learn", but a run that learns nothing says why only once per
  // kind of reason until it learns again, and a ring without enough strikes
  // heard by all three is passed over without a search.
  void LearnSiteErrorsTimed();

 private:
  // One learning run, written and shown. `timed`: the heartbeat's run,
  // which first counts the stored pairs.
  SiteLearnResult RunSiteLearning(bool timed);
  // After a learning or its undo wrote the calibrations of the slots
  // `written`: slot 0's angle into its setting and box, the others' into
  // the station list, then the map, the shown station and the curve.
  void ShowCalibrationsWritten(const std::vector<int16_t>& written);

  CalibrationHandlersEnv e_;
};

}  // namespace pv
