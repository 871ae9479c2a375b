#include "core/form.h"

#include "core/colours.h"

namespace pv {

namespace {

constexpr Color kScopeBack = Rgb(0, 0, 64);

void Text(TextBox& c, const char* text, const char* tip = nullptr) {
  c.SetDesignText(text);
  if (tip) c.ToolTipText = tip;
}

void Caption(Label& c, const char* caption) { c.SetCaption(caption); }

void Check(CheckBox& c, const char* caption, int value, const char* tip = nullptr) {
  c.Caption = caption;
  c.SetDesignValue(value);
  if (tip) c.ToolTipText = tip;
}

void Button(CommandButton& c, const char* caption, const char* tip = nullptr) {
  c.Caption = caption;
  if (tip) c.ToolTipText = tip;
}

void Tabs(TabControl& c, std::vector<std::string> captions) { c.TabCaptions = std::move(captions); }

// The five read-outs of one synchronisation picture: white text on black,
// one row each from the picture's top-left corner.
void SyncReadout(Label& c, int row, const char* tip) {
  c.ToolTipText = tip;
  c.SetForeColor(kWhite);
  c.SetBackColor(kBlack);
  c.Move(4, 4 + 16 * row, 200, 14);
}

// The "Who is" labels: the name (row 0) goes beside the clicked icon; the
// station's details stand in the map's bottom-left corner, above the
// projection's ring, where they cover neither the header at the top left
// nor the age key under it. The window sizes each to its text.
constexpr int kWhoIsRow = 14;
constexpr int kWhoIsDetails = 5;

void WhoIsLabel(Label& c, int row) {
  c.SetVisible(false);
  c.AutoSize = true;
  const int bottom = kViewSize - 20;  // above the ring at 543..553
  c.Move(4, bottom - kWhoIsRow * (kWhoIsDetails + 1 - row), 120, 13);
}

}  // namespace

void ForEachControl(FormControls& f, const std::function<void(Control&)>& fn) {
  fn(f.Form);
#define PV_VISIT(type, name) fn(f.name);
  PV_FORM_SINGLE_CONTROLS(PV_VISIT)
#undef PV_VISIT
#define PV_VISIT_PICTURE(type, name, w, h) fn(f.name);
  PV_FORM_PICTURES(PV_VISIT_PICTURE)
#undef PV_VISIT_PICTURE
  for (auto& c : f.PicSync) fn(c);
  for (auto& c : f.lblAvgDiffTime) fn(c);
  for (auto& c : f.lblPrevAvgDiffTime) fn(c);
  for (auto& c : f.txtDiffTime) fn(c);
  for (auto& c : f.lblRemoteSampleCountCorrelated) fn(c);
  for (auto& c : f.lblRemoteSampleCount) fn(c);
  for (auto& c : f.Picture7) fn(c);
}

void SetDesignValues(FormControls& f) {
  // ---- names ---------------------------------------------------------------
  f.Form.Name = "FrmPeltrovan";
#define PV_NAME(type, name) f.name.Name = #name;
  PV_FORM_SINGLE_CONTROLS(PV_NAME)
#undef PV_NAME
#define PV_NAME_PICTURE(type, name, w, h) f.name.Name = #name;
  PV_FORM_PICTURES(PV_NAME_PICTURE)
#undef PV_NAME_PICTURE
  auto nameArray = [](auto& arr, const char* name) {
    for (std::size_t i = 0; i < arr.size(); ++i) {
      arr[i].Name = name;
      arr[i].Index = static_cast<int>(i);
    }
  };
  nameArray(f.PicSync, "PicSync");
  nameArray(f.lblAvgDiffTime, "lblAvgDiffTime");
  nameArray(f.lblPrevAvgDiffTime, "lblPrevAvgDiffTime");
  nameArray(f.txtDiffTime, "txtDiffTime");
  nameArray(f.lblRemoteSampleCountCorrelated, "lblRemoteSampleCountCorrelated");
  nameArray(f.lblRemoteSampleCount, "lblRemoteSampleCount");
  nameArray(f.Picture7, "Picture7");

  // ---- the window ----------------------------------------------------------
  f.Form.SetCaption("Peltrovan");
  f.Form.Move(0, 0, 792, 573);
  f.Form.SetVisible(false);  // shown when start-up is done

  // ---- views and their choosers ----------------------------------------------
  f.Picture1.SetVisible(true);
  f.Picture4.SetVisible(false);
  f.Picture5.SetVisible(false);
  f.Picture8.SetVisible(false);
  f.Picture9.SetVisible(false);
  // The history runs 0 to 24 hours across and 0 to 180 degrees down.
  f.Picture5.Scale(0, 0, 24, 180);
  f.lstOnline.SetVisible(false);
  f.lstOnline.Move(0, 0, kViewSize, 220);

  f.Frame3.Caption = "Background";
  f.Frame3.SetVisible(false);
  f.Frame3.Move(120, 120, 320, 300);
  f.File2.Pattern = "*.bmp;*.jpg;*.gif";
  f.File2.ToolTipText = "Select file to be used as background in picture.";
  f.txtMapFilename2.ToolTipText = "Filename of background in picture.";
  Button(f.cmdClearPicture1, "Clear", "Clear all lightning strikes in picture.");
  Button(f.cmdCancel2, "Cancel", "Close this menu, discard changes");

  f.Frame2.Caption = "Map";
  f.Frame2.SetVisible(false);
  f.Frame2.Move(120, 120, 320, 300);
  f.File3.Pattern = "*.bmp;*.jpg;*.gif";
  f.File3.ToolTipText = "Select file to be used as background in picture.";
  f.txtMapFilename.ToolTipText = "Filename of background in picture.";
  Button(f.cmdClearPicture4, "Clear", "Clear all lightning strikes in picture.");
  Button(f.cmdReset, "Reset");
  Button(f.cmdCancel, "Cancel", "Close this menu, discard changes");

  f.File1.Pattern = "*N.csv";
  f.FileArchive.Pattern = "StationList.dat;MAP*.dat;MAP*.bmp";
  f.FileArchive.SetVisible(false);

  // ---- the scopes and the detection read-outs ----------------------------------
  // Amplitude: 0 to 100 across, 0 at the bottom to 58000 at the top.
  f.Picture2.Scale(0, 58000, 100, 0);
  f.Picture2.SetBackColor(kScopeBack);
  // X-y: -24000 to 24000 both ways, y upwards.
  f.Picture3.Scale(-24000, 24000, 24000, -24000);
  f.Picture3.SetBackColor(kScopeBack);
  // White, or red for a clipped pulse, on the scopes' dark blue.
  Caption(f.Label4, "Amplitude");
  f.Label4.SetBackColor(static_cast<uint32_t>(kScopeBack));
  f.Label4.SetForeColor(kWhite);
  Caption(f.Label2, "Strike count");
  Caption(f.Text2, "0");
  Text(f.Text3, "");
  Text(f.Text4, "");
  Text(f.Text5, "");

  // ---- tab controls ---------------------------------------------------------
  Tabs(f.SSTab1, {"Radar", "Remote", "Sync", "Internet", "Map"});
  Tabs(f.SSTab3, {"Setup", "Calib", "Gain", "Options", "About"});
  Tabs(f.SSTab5, {"Antenna", "Filter", "Diag", "RAM Drv", "Alarm"});
  Tabs(f.SSTab4, {"Local", "Remote", "Drag && Drop"});
  Tabs(f.SSTab2, {"Local Station", "Display Options"});
  Tabs(f.SSTab6, {"0.00000 ", "00\xB0 00' 00\""});

  // ---- Radar > Setup > Antenna ---------------------------------------------------
  Caption(f.Label5, "Direction");
  Caption(f.Label6, "Channels");
  Check(f.Check1, "CW-CCW", 0);
  Check(f.Check2, "+90 \xB0", 0);
  Check(f.Check3, "- 90 \xB0", 0);
  Check(f.Check4, "Mod 180", 0);
  Check(f.Check5, "North - South", 0);
  Check(f.Check6, "East   - West", 0);

  // ---- Radar > Setup > Filter ------------------------------------------------------
  // Clear at design so that start-up's checking of the box runs its handler.
  Check(f.OptionHighPass, "DSP Filter", 0);
  Check(f.OptionInhibit, "Inhibit 200 mS", 0);

  // ---- Radar > Setup > Diag ------------------------------------------------------
  Text(f.txtSamplesInPrevFile, "");

  // ---- Radar > Setup > RAM Drv -------------------------------------------------------
  Text(f.txtRAMDrive, "");

  // ---- Radar > Setup > Alarm ---------------------------------------------------------
  Text(f.txtAlarmRate, "10");
  Text(f.txtAlarmDistance, "25");
  Text(f.txtAlarmLatitude, "52.0");
  Text(f.txtAlarmLongitude, "6.0");
  Button(f.cmdAsLocal, "As station");

  // ---- Radar > Calib ---------------------------------------------------------------
  Text(f.txtLocalCorrectionAngle, "0.0");
  Text(f.txtCorrectionAngle, "0.0");
  Check(f.OptionRemoteCWCCW, "CW-CCW", 0);
  f.OptionCalibrateAngle.Caption = "Angle";
  f.OptionCalibrateAngle.ToolTipText = "Local and remote angle are modified.";
  f.OptionCalibrateNonLinAngle.Caption = "Angle from pSD file";
  f.OptionCalibrateNonLinAngle.ToolTipText =
      "Use the *_pSD.dat file mentioned in the StationList.dat file ( column 5 ) to correct angle.";
  f.OptionCalibrateAngle.Group = {&f.OptionCalibrateAngle, &f.OptionCalibrateNonLinAngle};
  f.OptionCalibrateNonLinAngle.Group = f.OptionCalibrateAngle.Group;
  f.OptionCalibrateAngle.SetDesignValue(false);
  f.OptionCalibrateNonLinAngle.SetDesignValue(true);
  Check(f.OptionCalibLocal, "Local", 1);
  Check(f.OptionCalibRemote, "Remote", 1);
  Button(f.cmdClearpSD, "Reset", "Reset calibration of pSD files to default.");
  Button(f.cmdUndopSD, "Undo", "Undo the last drag && drop calibration.");
  Button(f.cmdLearnpSD, "Learn",
         "Learn the site errors of this station and the two it listens to from the strikes all three heard.");
  // The correction curve: bearings 0 to 180 across, the correction from +45
  // at the top to -45 degrees at the bottom.
  f.PicpSD.Scale(-5, 45, 185, -45);
  f.PicpSD.SetVisible(false);
  Caption(f.LblpSD, "");
  for (TextBox* t : {&f.txtLocalDx, &f.txtLocaldY, &f.txtLocaldA, &f.txtRemotedX,
                     &f.txtRemotedY, &f.txtRemotedA})
    Text(*t, "");
  // What the last "Learn" did, until the next change of a calibration.
  Caption(f.lblLearn, "");
  Caption(f.lblCalibrationMode,
          "Calibration mode. Drag && Drop lightning showers to their correct location.");
  f.lblCalibrationMode.SetVisible(false);

  // ---- Radar > Gain ---------------------------------------------------------------
  Text(f.txtTresholdQuotient, "80");
  Text(f.txtThresholdOffset, "0");
  Check(f.OptionAutoDetectionWindow, "Enable", 0);
  Text(f.txtMinAuto, "99");
  Text(f.txtSigmaNoise, "");
  Text(f.txtlThreshold, "");
  Text(f.txtQ, "");

  // ---- Radar > Options --------------------------------------------------------------
  Check(f.OptionLogLocalRemote, "Log YYYYMMDD.csv", 0);
  Check(f.OptionNoiseLog, "Noise Log", 0);
  Check(f.OptionAngleCorrectionInRadar, "Display angle corrections", 0);
  Check(f.OptionRemoteShow, "Display remote data", 0);
  Check(f.OptionClockDriftCompensation, "Enable", 1);
  Check(f.OptionRealTime, "Realtime clock", 0);
  Text(f.txtMindB, "- dB");
  Text(f.txtMaxdB, "- dB");

  // ---- Radar > About --------------------------------------------------------------
  Button(f.Command1, "", "Show splash screen again.");
  Caption(f.Label22, "Peltrovan is a program for amateur meteorologists and storm-chasers");
  Button(f.cmdTestCalc, "Test");
  Button(f.cmdTestLineNumber, "Line #");

  // ---- Remote --------------------------------------------------------------------
  Text(f.txtRemoteHost, kDesignRemoteHost);
  f.cmbRemoteHost.SetDesignText("");
  Check(f.optStationListUpdate, "Update station list", 1);
  Button(f.cmdEditStationList, "Edit StationList");
  // Why "Edit StationList" opened nothing, until it opens the list.
  Caption(f.lblEditStationList, "");
  Text(f.txtStateServer, "", "All server connection states");
  Text(f.txtStateClient, "", "Connection state of client");
  const char* holdTip = "Terminate all connection when set, re-connect when cleared";
  Check(f.optionHoldServer, "Hold server", 0, holdTip);
  Check(f.OptionHoldClient, "Hold client", 0, holdTip);
  f.CmbStateServer.SetDesignText("ServerState");
  Text(f.txtLastPing, "0.0.0.0");
  Text(f.txtBadPing, "0.0.0.0");
  Text(f.txtDateRecv, "", "Last received data of client connection");
  Text(f.txtLocal, "");
  Text(f.txtRemote, "");
  Caption(f.lblStrikeCount4, "0");

  // ---- Sync ----------------------------------------------------------------------
  for (int i = 0; i < kSyncPictures; ++i) {
    f.PicSync[i].SetVisible(i == 0);
    f.PicSync[i].Move(0, 0);
    SyncReadout(f.lblAvgDiffTime[i], 0, "Difference in mSec between local and remote clock");
    SyncReadout(f.lblPrevAvgDiffTime[i], 1,
                "Previous difference in mSec between local and remote clock");
    SyncReadout(f.txtDiffTime[i], 2, "Estimated difference in mSec between local and remote clock");
    SyncReadout(f.lblRemoteSampleCountCorrelated[i], 3, "Length of message received by client");
    SyncReadout(f.lblRemoteSampleCount[i], 4, "Correlation results for remote data");
  }
  Button(f.cmdLeft, "<");
  Button(f.cmdRight, ">");
  Text(f.txtLocalClockDrift, "-100000", "Local clock");
  Text(f.txtRemoteClockDrift, "-100000", "Remote clock");
  Text(f.txtDiffLocalRemote, "-100000", "Estimated clock drift");
  Text(f.txtClockDrift, "0");
  Check(f.OptionScan, "Scan", 0,
        "Clock drift scan from -900000 to 900000 in steps of 1000. Stops when good correlation is "
        "reached.");

  // ---- Internet ---------------------------------------------------------------------
  Text(f.txtAnnouncement, "");
  Text(f.txtFtpTo, "");
  Button(f.cmdTestFtp, "T",
         "Start FTP transfer when pushed or wait 10 minutes. Publish.bat will be executed.");
  Button(f.cmdHomePage, "Home page");
  Text(f.txtHomePage, kDesignHomePage);
  Button(f.cmdExplorer, "Lightning in Europe");
  Text(f.txtLightningInEurope, kDesignLightningInEurope);

  // ---- Map > Local Station --------------------------------------------------------------
  Text(f.txtStationName, "New Station");
  Text(f.txtLatitude, "-89.99999");
  Text(f.txtLongitude, "-179.99999");
  // The same position in degrees, minutes and seconds (whole degrees the
  // next lower integer, minutes and seconds counting upwards from them).
  Text(f.txtLatDeg, "-90");
  Text(f.txtLatMin, "0");
  Text(f.txtLatSec, "0");
  Text(f.txtLongDeg, "-180");
  Text(f.txtLongMin, "0");
  Text(f.txtLongSec, "0");
  Text(f.txtAngleClientServer, "", "Direction from local- to remote station.");
  Text(f.txtAngleServerClient, "", "Direction from remote- to local station.");
  Text(f.txtAngleAtServer, "000.0");

  // ---- Map > Display Options ---------------------------------------------------------------
  Caption(f.lblAge, "Age (Min.)");
  Text(f.txtAge, "30");
  Text(f.txtAngularSeparation, "10");
  Text(f.txtMinStrength, "80");
  Text(f.txtFocusWindow, "1");
  Check(f.optFocus, "Focus window", 0);
  Check(f.optSectors, "Sectors", 0);
  Check(f.OptionTOAFilter, "TOA Filter", 0);

  // ---- on the map: icons, frame of the shown station, overlay, who-is ----------------------------
  f.Picture6.Move(20, 20);
  // This station's icon in the colour of its marker, so that it stands out
  // on the map's dark land and sea.
  f.Picture6.SetBackColor(Rgb(0, 255, 0));
  for (auto& icon : f.Picture7) icon.Move(20, 20);
  f.ShapeMapperIndex.ShapeKind = Shape::kSquare;
  f.ShapeMapperIndex.SetBorderColor(kWhite);
  f.ShapeMapperIndex.Move(19, 19, 11, 11);
  f.ShapeCircle.ShapeKind = Shape::kCircle;
  f.ShapeCircle.SetBorderColor(kWhite);
  f.LineUbound.SetBorderColor(kWhite);
  f.LineLBound.SetBorderColor(kWhite);
  // The two indicators of the map's projection, in the bottom-left corner.
  f.shpSphere.ShapeKind = Shape::kCircle;
  f.shpSphere.SetBorderColor(kWhite);
  f.shpSphere.Move(4, kViewSize - 14, 10, 10);
  f.shp2D.ShapeKind = Shape::kSquare;
  f.shp2D.SetBorderColor(kWhite);
  f.shp2D.Move(4, kViewSize - 14, 10, 10);
  WhoIsLabel(f.lblWhoIs, 0);
  WhoIsLabel(f.LblStationName, 1);
  WhoIsLabel(f.lblStationIp, 2);
  WhoIsLabel(f.lblStationHostName, 3);
  WhoIsLabel(f.LblStationLastHeared, 4);
  WhoIsLabel(f.LblStationClock, 5);

  // ---- the icons' pop-up menu --------------------------------------------------------------
  f.mnuPopUp.Caption = "PopUp";
  f.mnuPopUp.SetVisible(false);
  f.cmdSelect.Caption = "Select";
  f.cmdConnect.Caption = "Connect";
  f.cmdDisconnect.Caption = "Disconnect";
  f.cmdWhoIs.Caption = "Who is";
  f.cmdDelete.Caption = "Delete";
  f.cmdResetCnt.Caption = "Reset Correlation Counter";
  f.cmdClearPicSync.Caption = "Clear Correlation Display";
  f.cmdResetCorr.Caption = "Reset Correlator";
}

}  // namespace pv
