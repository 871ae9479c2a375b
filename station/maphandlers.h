#pragma once
// The window's handlers around the three views and the map: switching
// between the direction display, the map and the 24-hour history by
// clicks; the two background choosers with their clear and reset commands;
// the tab changes and the tab tests; the station chooser, the station
// icons (clicks, drags, the pop-up menu and its commands); the drag
// calibration on the map with its reset and undo and the correction curve;
// the site learning ("Learn" and the heartbeat's timed run) that writes
// the calibrations of this station and the two it listens to; and the
// display of the shown station.
//
// Every handler the window runs is an edge: a failure in it is recorded as
// the pending error and written to the event log, and the program goes on.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/editors.h"
#include "core/errorlog.h"
#include "core/form.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "location/icons.h"
#include "location/locator.h"
#include "location/map.h"
#include "location/sitelearn.h"
#include "network/network.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/settings.h"
#include "station/stationstate.h"

namespace pv {

struct MapHandlersEnv {
  FormControls& form;
  MapWindowState& view;
  SettingsMirrors& settings;
  LocationState& location;
  NetworkState& net;
  DetectionState& detection;
  SettingsStore& store;
  // The working folder, the locale and the log of the handlers' failures.
  const Services& services;
  const ColourTables& colours;
  Editors& editors;
  NetworkHandlers& network;
  StationIcons& icons;
  MapRedraw& map;
};

class MapHandlers {
 public:
  explicit MapHandlers(MapHandlersEnv env);
  MapHandlers(const MapHandlers&) = delete;
  MapHandlers& operator=(const MapHandlers&) = delete;

  // Puts the handlers on the controls and the window's paint.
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
  bool IsSSTab3Page1();
  bool IsSSTab4Page1();
  bool IsSSTab4Page0();

  // ---- the station chooser and the icons ------------------------------------------------
  void cmbRemoteHost_Click();
  void ApplyMapperSelection();
  void cmdSelect_Click();
  void cmdConnect_Click();
  void cmdDisconnect_Click();
  void cmdDelete_Click();
  void cmdWhoIs_Click();
  void cmdResetCnt_Click();
  void cmdResetCorr_Click();
  void Form_Paint();
  void Picture7_MouseUp(int index, int button, int shift, double x, double y);
  void Picture7_MouseMove(int index, int button, int shift, double x, double y);
  void Picture6_MouseMove(int button, int shift, double x, double y);
  void Picture4_MouseMove(int button, int shift, double x, double y);
  void Picture4_DragOver(PictureBox& source, double x, double y);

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

  // ---- the shown station ---------------------------------------------------------------------
  // Shows slot `slot` in the window with client socket `client`.
  void ShowMapper(int16_t slot, int16_t client);
  // The connection colours of the station icons, from the client sockets.
  void UpdateStationColors();
  // The slots of the client sockets, in socket order; a tag that names no
  // slot gives -1.
  std::vector<int16_t> ClientSlots() const;

 private:
  void OpenChooser(Frame& frame, TextBox& box, FileList& list, const std::string& current,
                   const std::string& select, bool& flag);
  // The "Remote" page's read-outs of the station shown, from its slot; with
  // `other` (another station is shown now) those left by the one before
  // are cleared.
  void ShowStationReadouts(const ClassMapper& m, bool other);
  // The calibration overlay and curve of the calibration pages.
  void CalibrationDisplay();
  // One learning run, written and shown. `timed`: the heartbeat's run,
  // which first counts the stored pairs.
  SiteLearnResult RunSiteLearning(bool timed);
  // After a learning or its undo wrote the calibrations of the slots
  // `written`: slot 0's angle into its setting and box, the others' into the station list,
  // then the map, the shown station and the curve.
  void ShowCalibrationsWritten(const std::vector<int16_t>& written);
  // Saves "Setting"/"MapperIndex".
  void SaveMapperIndex();
  // Runs a handler for the window: a failure is logged, not thrown.
  void Edge(const char* name, const std::function<void()>& f);

  MapHandlersEnv e_;
};

}  // namespace pv
