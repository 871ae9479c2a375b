#pragma once
// The window's handlers of the three views and the tabs: switching between
// the direction display, the map and the 24-hour history by clicks; the two
// background choosers with their clear and reset commands; the tab changes.
//
// Every handler the window runs is an edge: a failure in it is recorded as
// the pending error and written to the event log, and the program goes on.
#include <string>

#include "core/controls.h"
#include "core/editors.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "location/map.h"
#include "platform/settings.h"
#include "station/stationstate.h"

namespace pv {

class CalibrationHandlers;
class StationChooser;

// The controls of the views and the tabs.
struct ViewControls {
  PictureBox& Picture1;  // the direction display
  PictureBox& Picture4;  // the map
  PictureBox& Picture5;  // the 24-hour history
  PictureBox& Picture9;  // the direction display's clean copy
  Label& Text2;          // the pulse count
  // The background choosers: the map's and the direction display's.
  Frame& Frame2;
  Frame& Frame3;
  TextBox& txtMapFilename;
  TextBox& txtMapFilename2;
  FileList& File2;
  FileList& File3;
  CommandButton& cmdCancel;
  CommandButton& cmdCancel2;
  CommandButton& cmdClearPicture1;
  CommandButton& cmdClearPicture4;
  CommandButton& cmdReset;
  // The tabs, the online list of the fourth page, the station chooser the
  // first one fills, and the label of the calibration page.
  TabControl& SSTab1;
  TabControl& SSTab3;
  TabControl& SSTab4;
  ListControl& lstOnline;
  ListControl& cmbRemoteHost;
  Label& lblCalibrationMode;

  static ViewControls Of(FormControls& f);
};

struct ViewHandlersEnv {
  ViewControls controls;
  MapWindowState& view;
  SettingsMirrors& settings;
  // The slots, the plot history, the stored pairs and the station list.
  LocationState& location;
  // The direction display's trail and the pulse count.
  DetectionState& detection;
  SettingsStore& store;
  // The working folder, the locale and the log of the handlers' failures.
  const Services& services;
  Editors& editors;
  MapRedraw& map;
  StationChooser& chooser;
  CalibrationHandlers& calibration;
};

class ViewHandlers {
 public:
  explicit ViewHandlers(ViewHandlersEnv env);
  ViewHandlers(const ViewHandlers&) = delete;
  ViewHandlers& operator=(const ViewHandlers&) = delete;

  // Puts the handlers on the controls.
  void Wire();

  // ---- views ------------------------------------------------------------------
  void Picture1_Click();
  void Picture1_MouseDown(int button, int shift, double x, double y);
  void Picture4_Click();
  void Picture5_Click();
  // Passes the map view's visibility to the calibration sub-tabs (enabled
  // only while the map shows).
  void SetSSTab4Visible(bool visible);

  // ---- background choosers -------------------------------------------------------
  void File2_Click();
  void File2_DblClick();
  void File3_Click();
  // A background chosen for the direction display: the display reloads.
  void RadarBackgroundChosen();
  // A map picture chosen: slot 0 takes it, the shown station and the map
  // are drawn.
  void MapPictureChosen();
  void cmdCancel_Click();
  void cmdCancel2_Click();
  void cmdClearPicture1_Click();
  void cmdClearPicture4_Click();
  void cmdReset_Click();

  // ---- tabs -------------------------------------------------------------------------
  void SSTab1_Click(int previousTab);
  void SSTab1_GotFocus();
  void SSTab3_Click(int previousTab);
  void SSTab4_Click(int previousTab);

 private:
  void OpenChooser(Frame& frame, TextBox& box, FileList& list, const std::string& current,
                   const std::string& select, bool& flag);

  ViewHandlersEnv e_;
};

}  // namespace pv
