#pragma once
// The window's handlers for choosing the shown station: the station chooser
// of the "Remote" page, the station icons on the map (clicks, drags, the
// pop-up menu and its commands) and their connection colours, and the
// display of the shown station.
//
// Every handler the window runs is an edge: a failure in it is recorded as
// the pending error and written to the event log, and the program goes on.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/controls.h"
#include "core/form.h"
#include "core/mathutil.h"
#include "core/services.h"
#include "core/settingskeys.h"
#include "detection/clockdrift.h"
#include "location/icons.h"
#include "location/map.h"
#include "network/network.h"
#include "platform/settings.h"
#include "station/stationstate.h"

namespace pv {

class CalibrationHandlers;

// The controls of the station chooser, the icons and the shown station.
struct ChooserControls {
  FormWindow& Form;  // its paint shows the shown station again
  ListControl& cmbRemoteHost;
  TextBox& txtRemoteHost;
  // The map, where icons are dragged, with this station's icon, the other
  // stations' icons and the line of the calibration sector.
  PictureBox& Picture4;
  PictureBox& Picture6;
  std::array<PictureBox, kStationSlots>& Picture7;
  Line& LineUbound;
  // The icons' pop-up menu and its commands.
  PopupMenu& mnuPopUp;
  MenuItem& cmdSelect;
  MenuItem& cmdConnect;
  MenuItem& cmdDisconnect;
  MenuItem& cmdWhoIs;
  MenuItem& cmdDelete;
  MenuItem& cmdResetCnt;
  MenuItem& cmdResetCorr;
  // The "Who is" panel.
  WhoIsLabels whoIs;
  // What shows the shown station: its synchronisation picture, pre-drift,
  // correction angles and clocks.
  std::array<PictureBox, kSyncPictures>& PicSync;
  TextBox& txtClockDrift;
  TextBox& txtLocalCorrectionAngle;
  TextBox& txtCorrectionAngle;
  TextBox& txtAngularSeparation;
  TextBox& txtLocalClockDrift;
  TextBox& txtRemoteClockDrift;
  TextBox& txtDiffLocalRemote;
  // The "Remote" page's read-outs of the station shown: its plotted
  // strikes, its last line received and its client socket's state.
  Label& lblStrikeCount4;
  TextBox& txtDateRecv;
  TextBox& txtStateClient;

  static ChooserControls Of(FormControls& f);
};

// The "Who is" labels of the window.
WhoIsLabels WhoIsLabelsOf(FormControls& f);

struct StationChooserEnv {
  ChooserControls controls;
  MapWindowState& view;
  SettingsMirrors& settings;
  // The slots, this station's place on the map and the station list.
  LocationState& location;
  // The client sockets and the shown station's socket.
  NetworkState& net;
  // The sample-clock rate model (the clock read-out); none before start-up.
  const std::unique_ptr<ClassClockDrift>& clockDrift;
  SettingsStore& store;
  // The working folder, the locale and the log of the handlers' failures.
  const Services& services;
  const ColourTables& colours;
  NetworkHandlers& network;
  StationIcons& icons;
  MapRedraw& map;
  CalibrationHandlers& calibration;
};

class StationChooser {
 public:
  explicit StationChooser(StationChooserEnv env);
  StationChooser(const StationChooser&) = delete;
  StationChooser& operator=(const StationChooser&) = delete;

  // Puts the handlers on the controls and the window's paint.
  void Wire();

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

  // ---- the shown station ---------------------------------------------------------------------
  // Shows slot `slot` in the window with client socket `client`.
  void ShowMapper(int16_t slot, int16_t client);
  // Shows the shown station with the shown client socket.
  void ShowShownStation();
  // The connection colours of the station icons, from the client sockets.
  void UpdateStationColors();
  // The slots of the client sockets, in socket order; a tag that names no
  // slot gives -1.
  std::vector<int16_t> ClientSlots() const;

 private:
  // Saves "Setting"/"MapperIndex".
  void SaveMapperIndex();
  // The client socket for station `slot`, chosen by the user: the one that
  // listens to it already, else FreeClientIndex(`fallbackSlot`).
  int16_t ClientFor(int16_t slot, int16_t fallbackSlot);
  // The "Remote" page's read-outs of the station shown, from its slot; with
  // `other` (another station is shown now) those left by the one before
  // are cleared.
  void ShowStationReadouts(const ClassMapper& m, bool other);

  StationChooserEnv e_;
};

}  // namespace pv
