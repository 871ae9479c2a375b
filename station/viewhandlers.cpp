/*
 * Handles the clicks that switch the window between the direction display, the map and the 24-hour
 * history, the two file choosers that set those pictures' backgrounds, the clear and reset
 * commands, and the tab changes. Wire puts each handler on its control, wrapped by AtEdge under
 * the handler's own name. A left click moves Picture1 to Picture4, Picture4 to Picture5 and
 * Picture5 back to Picture1. A right press sets bPicture1RightClick or bPicture4RightClick in the
 * shared MapWindowState, so the following click opens a chooser instead of switching. While that
 * flag is set, the chooser list's click is passed over; OpenChooser clears the flag as its last
 * step.
 */
#include "station/viewhandlers.h"

#include <string>
#include <utility>

#include "detection/displays.h"
#include "location/mapplot.h"
#include "station/calibrationhandlers.h"
#include "station/stationchooser.h"

namespace pv {

// Binds each reference to the form's control of the same name, so the result points into f and is
// only usable while f lives.
ViewControls ViewControls::Of(FormControls& f) {
  return ViewControls{.Picture1 = f.Picture1,
                      .Picture4 = f.Picture4,
                      .Picture5 = f.Picture5,
                      .Picture9 = f.Picture9,
                      .Text2 = f.Text2,
                      .Frame2 = f.Frame2,
                      .Frame3 = f.Frame3,
                      .txtMapFilename = f.txtMapFilename,
                      .txtMapFilename2 = f.txtMapFilename2,
                      .File2 = f.File2,
                      .File3 = f.File3,
                      .cmdCancel = f.cmdCancel,
                      .cmdCancel2 = f.cmdCancel2,
                      .cmdClearPicture1 = f.cmdClearPicture1,
                      .cmdClearPicture4 = f.cmdClearPicture4,
                      .cmdReset = f.cmdReset,
                      .SSTab1 = f.SSTab1,
                      .SSTab3 = f.SSTab3,
                      .SSTab4 = f.SSTab4,
                      .lstOnline = f.lstOnline,
                      .cmbRemoteHost = f.cmbRemoteHost,
                      .lblCalibrationMode = f.lblCalibrationMode};
}

ViewHandlers::ViewHandlers(ViewHandlersEnv env) : e_(std::move(env)) {}

// The names given to AtEdge are the handlers' names, which is what a logged failure is filed
// under.
void ViewHandlers::Wire() {
  ViewControls& c = e_.controls;
  LogEnv& log = e_.services.log;
  c.Picture1.Click = AtEdge(log, "Picture1_Click", [this] { Picture1_Click(); });
  // Only Picture1's press is wired here; it must arrive before the Click it goes with, because the
  // Click reads the flag it sets.
  c.Picture1.MouseDown = AtEdge(log, "Picture1_MouseDown", [this](int b, int s, double x, double y) {
    Picture1_MouseDown(b, s, x, y);
  });
  c.Picture4.Click = AtEdge(log, "Picture4_Click", [this] { Picture4_Click(); });
  c.Picture5.Click = AtEdge(log, "Picture5_Click", [this] { Picture5_Click(); });

  c.File2.Click = AtEdge(log, "File2_Click", [this] { File2_Click(); });
  c.File2.DblClick = AtEdge(log, "File2_DblClick", [this] { File2_DblClick(); });
  c.File3.Click = AtEdge(log, "File3_Click", [this] { File3_Click(); });
  c.cmdCancel.Click = AtEdge(log, "cmdCancel_Click", [this] { cmdCancel_Click(); });
  c.cmdCancel2.Click = AtEdge(log, "cmdCancel2_Click", [this] { cmdCancel2_Click(); });
  c.cmdClearPicture1.Click = AtEdge(log, "cmdClearPicture1_Click", [this] { cmdClearPicture1_Click(); });
  c.cmdClearPicture4.Click = AtEdge(log, "cmdClearPicture4_Click", [this] { cmdClearPicture4_Click(); });
  c.cmdReset.Click = AtEdge(log, "cmdReset_Click", [this] { cmdReset_Click(); });

  // The tab controls hand their handlers the index of the page that was shown before the click.
  c.SSTab1.Click = AtEdge(log, "SSTab1_Click", [this](int previous) { SSTab1_Click(previous); });
  c.SSTab1.GotFocus = AtEdge(log, "SSTab1_GotFocus", [this] { SSTab1_GotFocus(); });
  c.SSTab3.Click = AtEdge(log, "SSTab3_Click", [this](int previous) { SSTab3_Click(previous); });
  c.SSTab4.Click = AtEdge(log, "SSTab4_Click", [this](int previous) { SSTab4_Click(previous); });
}

// ---- views ------------------------------------------------------------------------

void ViewHandlers::SetSSTab4Visible(bool visible) { e_.controls.SSTab4.SetEnabled(visible); }

// Left click: the map replaces the direction display, and the calibration sub-tabs are enabled
// because the map is now showing. After a right press, the chooser opens instead, and the current
// name serves both as the box text and as the entry to select.
void ViewHandlers::Picture1_Click() {
  ViewControls& c = e_.controls;
  if (!e_.view.bPicture1RightClick) {
    c.Picture1.SetVisible(false);
    c.Picture4.SetVisible(true);
    SetSSTab4Visible(true);
  } else {
    // The flag is passed by reference so OpenChooser can clear it only after it has made its own
    // selection.
    OpenChooser(c.Frame3, c.txtMapFilename2, c.File2, e_.settings.MapFilenamePicture1,
                e_.settings.MapFilenamePicture1, e_.view.bPicture1RightClick);
  }
}

// The press only ever sets the flag; OpenChooser is what clears it again, so a right press
// followed by a click always opens the chooser.
void ViewHandlers::Picture1_MouseDown(int button, int, double, double) {
  if (button == kRightButton) e_.view.bPicture1RightClick = true;
}

// Left click: the history replaces the map and the sub-tabs are disabled. After a right press,
// Frame2 opens with the settings mirror's name in the box, and slot 0's map name is the entry to
// select.
void ViewHandlers::Picture4_Click() {
  ViewControls& c = e_.controls;
  if (!e_.view.bPicture4RightClick) {
    // On the calibration page a click on the map calibrates.
    if (e_.calibration.IsSSTab3Page1()) return;
    c.Picture4.SetVisible(false);
    c.Picture5.SetVisible(true);
    SetSSTab4Visible(false);
  } else {
    OpenChooser(c.Frame2, c.txtMapFilename, c.File3, e_.settings.MapFilenamePicture4,
                Slot(e_.location.Mappers, 0).MapFilenamePicture4, e_.view.bPicture4RightClick);
  }
}

// Closes the cycle: back to the direction display, which has no calibration sub-tabs.
void ViewHandlers::Picture5_Click() {
  ViewControls& c = e_.controls;
  c.Picture5.SetVisible(false);
  c.Picture1.SetVisible(true);
  SetSSTab4Visible(false);
}

// ---- background choosers ----------------------------------------------------------------

void ViewHandlers::OpenChooser(Frame& frame, TextBox& box, FileList& list, const std::string& current,
                               const std::string& select, bool& flag) {
  // Shows the frame, puts the current name in the box and focuses it, then refills the list from
  // the working folder using the list's own pattern. It selects the first entry equal to select,
  // if there is one.
  frame.SetVisible(true);
  box.SetText(current);
  box.SetFocus();
  list.Clear();
  for (std::string& name : e_.services.files.ListFiles(".", list.Pattern)) list.AddItem(std::move(name));
  // Selecting the current file raises the list's click, which the flag
  // still set makes it pass over: nothing is applied again.
  for (int i = 0; i < list.ListCount(); ++i) {
    if (list.Items()[static_cast<std::size_t>(i)] == select) {
      list.SetListIndex(i);
      break;
    }
  }
  // This must come after SetListIndex, because the click that the selection raises has to see the
  // flag still set.
  flag = false;
}

// Ignored while the right-click flag is set. The index is range-checked because it can be -1 or
// stale. The chosen name goes into txtMapFilename2 before the editor applies it, since the editor
// takes the box's text.
void ViewHandlers::File2_Click() {
  ViewControls& c = e_.controls;
  if (e_.view.bPicture1RightClick) return;
  const int i = c.File2.ListIndex();
  if (i < 0 || i >= c.File2.ListCount()) return;
  c.txtMapFilename2.SetText(c.File2.Items()[static_cast<std::size_t>(i)]);
  e_.editors.ApplyMapFilenamePicture1();
  c.Frame3.SetVisible(false);
}

// After a double click the flag stays set, so further clicks in File2 are passed over until
// Picture1_Click opens the chooser again.
void ViewHandlers::File2_DblClick() { e_.view.bPicture1RightClick = true; }

void ViewHandlers::File3_Click() {
  ViewControls& c = e_.controls;
  if (e_.view.bPicture4RightClick) return;
  const int i = c.File3.ListIndex();
  if (i < 0 || i >= c.File3.ListCount()) return;
  c.txtMapFilename.SetText(c.File3.Items()[static_cast<std::size_t>(i)]);
  e_.editors.ApplyMapFilenamePicture4();
  c.Frame2.SetVisible(false);
}

// Reloads the direction display and its clean copy in Picture9 from the name held in the settings
// mirror.
void ViewHandlers::RadarBackgroundChosen() {
  ViewControls& c = e_.controls;
  LoadRadarMap(e_.detection.trail, c.Picture1, c.Picture9, e_.services.files, e_.settings.MapFilenamePicture1);
}

// Slot 0 takes the new name first, so that both the station display and the map redraw see it.
void ViewHandlers::MapPictureChosen() {
  Slot(e_.location.Mappers, 0).MapFilenamePicture4 = e_.settings.MapFilenamePicture4;
  e_.chooser.ShowShownStation();
  e_.map.UpdateMapPicture();
}

void ViewHandlers::cmdCancel_Click() { e_.controls.Frame2.SetVisible(false); }

void ViewHandlers::cmdCancel2_Click() { e_.controls.Frame3.SetVisible(false); }

// Empties the dot trail, zeroes the pulse count and its label, and reloads the clean background.
// It then closes the direction display's chooser.
void ViewHandlers::cmdClearPicture1_Click() {
  ViewControls& c = e_.controls;
  ClearpXY(e_.detection.trail);
  e_.detection.detector.PulseCount = 0;
  c.Text2.SetCaption("0");
  LoadRadarMap(e_.detection.trail, c.Picture1, c.Picture9, e_.services.files, e_.settings.MapFilenamePicture1);
  cmdCancel2_Click();
}

// Clears the map picture, the plotted strikes, the strikes kept in the pair ring and slot 0's
// focus before redrawing, so the redraw starts from nothing. It then closes the map chooser.
void ViewHandlers::cmdClearPicture4_Click() {
  LocationState& loc = e_.location;
  e_.controls.Picture4.Cls();
  loc.plot.ClearpX2();
  ClearMapStrikes(loc.ring);
  Slot(loc.Mappers, 0).c2DFocus.Clear();
  e_.map.UpdateMapPicture();
  cmdCancel_Click();
}

void ViewHandlers::cmdReset_Click() {
  e_.settings.MapFilenamePicture4.clear();
  Slot(e_.location.Mappers, 0).MapFilenamePicture4.clear();
  // Stores an empty name, so the next start also has no map file.
  e_.store.SaveSetting(kAppName, "Setting", "MapFilenamePicture4", "");
  // A redraw without a map file keeps the picture shown and reads the old
  // map's geometry file again: "Reset" puts the built-in map back first,
  // and its geometry with it.
  e_.controls.Picture4.SetBackground(e_.map.BuiltinMap());
  Slot(e_.location.Mappers, 0).DatFilenamePicture4.clear();
  e_.map.UpdateMapPicture();
}

// ---- tabs -------------------------------------------------------------------------------

void ViewHandlers::SSTab1_Click(int previousTab) {
  // The online list shows only on arriving at page 3 from another page: with previousTab 2 and
  // page 3 it shows, while clicking page 3 again when it is already shown (previous 3) hides it.
  const int page = e_.controls.SSTab1.Tab();
  e_.controls.lstOnline.SetVisible(page == 3 && previousTab != 3);
}

// Refills the station chooser from the station list each time the tabs get focus.
void ViewHandlers::SSTab1_GotFocus() { e_.location.stationList->StationListTo(e_.controls.cmbRemoteHost); }

void ViewHandlers::SSTab3_Click(int) {
  ViewControls& c = e_.controls;
  // The sub-tabs follow the map's visibility, so they are enabled only while the map shows.
  SetSSTab4Visible(c.Picture4.Visible());
  // The calibration mode label is shown only on the calibration page.
  c.lblCalibrationMode.SetVisible(e_.calibration.IsSSTab3Page1());
  e_.calibration.CalibrationDisplay();
}

void ViewHandlers::SSTab4_Click(int) { e_.calibration.CalibrationDisplay(); }

}  // namespace pv
