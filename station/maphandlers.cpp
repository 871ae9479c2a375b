#include "station/maphandlers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "core/globe.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "detection/displays.h"
#include "location/calibration.h"
#include "location/histogram.h"
#include "location/learnedtables.h"
#include "platform/checked.h"
#include "platform/proc.h"
#include "platform/socket.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr Color kCurveRemote = Rgb(255, 0, 0);
constexpr Color kCurveLocal = Rgb(0, 255, 0);
constexpr Color kCurveAxis = Rgb(255, 255, 255);
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;

// The offset from the pointer to an icon's top-left corner, y upwards.
struct Offset {
  double dx;
  double dy;
};

Offset OffsetTo(const PictureBox& icon, double x, double y) { return {icon.Left() - x, y - icon.Top()}; }

// The compass bearing of an offset, not wrapped.
double BearingOf(double dx, double dy) { return 90.0 - kRadToDeg * Atan2Full(dx, dy); }

// An angle change in (-180, 180].
double HalfTurn(double change) {
  double c = WrapToRange(change, 360.0);
  if (c > 180.0) c -= 360.0;
  return c;
}

// The drag calibration of one side alone: the pointer's new offset `now`
// slid along the line through the other station at the press (`other`),
// and the change of the bearing from `start` to the slid end point, which
// is written to `end`. A press on the other station's corner gives no line
// to slide along, and no change.
double SlidChange(Offset start, Offset other, Offset now, double* end) {
  if (other.dx == 0.0 && other.dy == 0.0) {
    end[0] = start.dx;
    end[1] = start.dy;
    return 0.0;
  }
  if (std::fabs(other.dx) <= std::fabs(other.dy)) {
    end[0] = start.dx + (now.dy - start.dy) * other.dx / other.dy;
    end[1] = now.dy;
  } else {
    end[0] = now.dx;
    end[1] = start.dy + (now.dx - start.dx) * other.dy / other.dx;
  }
  return (Atan2Full(start.dx, start.dy) - Atan2Full(end[0], end[1])) * kRadToDeg;
}

bool Checked(const CheckBox& box) { return box.Value() == 1; }

// Kinds of reason the timed learning keeps to say each only once: more
// than there are ways to fail, fewer than would let a changing station
// name fill the log.
constexpr std::size_t kMaxLearnReasons = 16;

// A strike that all three stations heard is one stored pair with each
// listened station, so the smaller count of pairs bounds the strikes a
// learning could find, at the cost of one pass over the ring.
int SharedStrikesAtMost(const PairRing& ring, int16_t a, int16_t b) {
  int withA = 0;
  int withB = 0;
  for (int k = 0; k < PairRing::kSize; ++k) {
    const int slot = ring.PairSlot(k);
    if (slot == a) ++withA;
    if (slot == b) ++withB;
  }
  return std::min(withA, withB);
}

// The kind of a reason: its text with the figures taken out, so that "183
// usable strikes" and "190 usable strikes" are one reason.
std::string ReasonKind(const std::string& why) {
  std::string kind;
  for (std::size_t i = 0; i < why.size(); ++i) {
    const auto c = static_cast<unsigned char>(why[i]);
    if (std::isdigit(c) != 0) {
      if (kind.empty() || kind.back() != '#') kind += '#';
      continue;
    }
    // A decimal point between digits is part of the figure.
    if ((c == '.' || c == ',') && !kind.empty() && kind.back() == '#' && i + 1 < why.size() &&
        std::isdigit(static_cast<unsigned char>(why[i + 1])) != 0)
      continue;
    kind += why[i];
  }
  return kind;
}

}  // namespace

MapHandlers::MapHandlers(MapHandlersEnv env) : e_(std::move(env)) {}

void MapHandlers::Edge(const char* name, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception&) {
    const VbError err = AsVbError(std::current_exception());
    e_.services.log.err.Set(err);
    LogLine(e_.services.log, std::string(name) + ": Error " + std::to_string(err.number) + " " + err.description);
  }
}

void MapHandlers::Wire() {
  FormControls& f = e_.form;
  const auto edge = [this](const char* name, auto fn) {
    // The arguments pass by reference: DragOver moves the dragged icon itself.
    return [this, name, fn](auto&&... args) { Edge(name, [&] { fn(args...); }); };
  };
  f.Picture1.Click = edge("Picture1_Click", [this] { Picture1_Click(); });
  f.Picture1.MouseDown = edge("Picture1_MouseDown", [this](int b, int s, double x, double y) {
    Picture1_MouseDown(b, s, x, y);
  });
  f.Picture4.Click = edge("Picture4_Click", [this] { Picture4_Click(); });
  f.Picture5.Click = edge("Picture5_Click", [this] { Picture5_Click(); });
  f.Picture4.MouseDown = edge("Picture4_MouseDown", [this](int b, int s, double x, double y) {
    Picture4_MouseDown(b, s, x, y);
  });
  f.Picture4.MouseUp = edge("Picture4_MouseUp", [this](int b, int s, double x, double y) {
    Picture4_MouseUp(b, s, x, y);
  });
  f.Picture4.MouseMove = edge("Picture4_MouseMove", [this](int b, int s, double x, double y) {
    Picture4_MouseMove(b, s, x, y);
  });
  f.Picture4.DragOver = edge("Picture4_DragOver", [this](PictureBox& source, double x, double y) {
    Picture4_DragOver(source, x, y);
  });
  f.Picture6.MouseMove = edge("Picture6_MouseMove", [this](int b, int s, double x, double y) {
    Picture6_MouseMove(b, s, x, y);
  });
  for (PictureBox& icon : f.Picture7) {
    const int i = icon.Index;
    icon.MouseUp = edge("Picture7_MouseUp", [this, i](int b, int s, double x, double y) {
      Picture7_MouseUp(i, b, s, x, y);
    });
    icon.MouseMove = edge("Picture7_MouseMove", [this, i](int b, int s, double x, double y) {
      Picture7_MouseMove(i, b, s, x, y);
    });
  }

  f.File2.Click = edge("File2_Click", [this] { File2_Click(); });
  f.File2.DblClick = edge("File2_DblClick", [this] { File2_DblClick(); });
  f.File3.Click = edge("File3_Click", [this] { File3_Click(); });
  f.cmdCancel.Click = edge("cmdCancel_Click", [this] { cmdCancel_Click(); });
  f.cmdCancel2.Click = edge("cmdCancel2_Click", [this] { cmdCancel2_Click(); });
  f.cmdClearPicture1.Click = edge("cmdClearPicture1_Click", [this] { cmdClearPicture1_Click(); });
  f.cmdClearPicture4.Click = edge("cmdClearPicture4_Click", [this] { cmdClearPicture4_Click(); });
  f.cmdReset.Click = edge("cmdReset_Click", [this] { cmdReset_Click(); });

  f.SSTab1.Click = edge("SSTab1_Click", [this](int previous) { SSTab1_Click(previous); });
  f.SSTab1.GotFocus = edge("SSTab1_GotFocus", [this] { SSTab1_GotFocus(); });
  f.SSTab3.Click = edge("SSTab3_Click", [this](int previous) { SSTab3_Click(previous); });
  f.SSTab4.Click = edge("SSTab4_Click", [this](int previous) { SSTab4_Click(previous); });

  f.cmbRemoteHost.Click = edge("cmbRemoteHost_Click", [this] { cmbRemoteHost_Click(); });
  f.cmdSelect.Click = edge("cmdSelect_Click", [this] { cmdSelect_Click(); });
  f.cmdConnect.Click = edge("cmdConnect_Click", [this] { cmdConnect_Click(); });
  f.cmdDisconnect.Click = edge("cmdDisconnect_Click", [this] { cmdDisconnect_Click(); });
  f.cmdDelete.Click = edge("cmdDelete_Click", [this] { cmdDelete_Click(); });
  f.cmdWhoIs.Click = edge("cmdWhoIs_Click", [this] { cmdWhoIs_Click(); });
  f.cmdResetCnt.Click = edge("cmdResetCnt_Click", [this] { cmdResetCnt_Click(); });
  f.cmdResetCorr.Click = edge("cmdResetCorr_Click", [this] { cmdResetCorr_Click(); });
  f.Form.Paint = edge("Form_Paint", [this] { Form_Paint(); });

  f.cmdClearpSD.Click = edge("cmdClearpSD_Click", [this] { cmdClearpSD_Click(); });
  f.cmdUndopSD.Click = edge("cmdUndopSD_Click", [this] { cmdUndopSD_Click(); });
  f.cmdLearnpSD.Click = edge("cmdLearnpSD_Click", [this] { cmdLearnpSD_Click(); });
}

// ---- views ------------------------------------------------------------------------

void MapHandlers::SetSSTab4Visible(bool visible) { e_.form.SSTab4.SetEnabled(visible); }

void MapHandlers::Picture1_Click() {
  FormControls& f = e_.form;
  if (!e_.view.bPicture1RightClick) {
    f.Picture1.SetVisible(false);
    f.Picture4.SetVisible(true);
    SetSSTab4Visible(true);
  } else {
    OpenChooser(f.Frame3, f.txtMapFilename2, f.File2, e_.settings.MapFilenamePicture1,
                e_.settings.MapFilenamePicture1, e_.view.bPicture1RightClick);
  }
}

void MapHandlers::Picture1_MouseDown(int button, int, double, double) {
  if (button == kRightButton) e_.view.bPicture1RightClick = true;
}

void MapHandlers::Picture4_Click() {
  FormControls& f = e_.form;
  if (!e_.view.bPicture4RightClick) {
    // On the calibration page a click on the map calibrates.
    if (IsSSTab3Page1()) return;
    f.Picture4.SetVisible(false);
    f.Picture5.SetVisible(true);
    SetSSTab4Visible(false);
  } else {
    OpenChooser(f.Frame2, f.txtMapFilename, f.File3, e_.settings.MapFilenamePicture4,
                Slot(e_.location.Mappers, 0).MapFilenamePicture4, e_.view.bPicture4RightClick);
  }
}

void MapHandlers::Picture5_Click() {
  FormControls& f = e_.form;
  f.Picture5.SetVisible(false);
  f.Picture1.SetVisible(true);
  SetSSTab4Visible(false);
}

// ---- background choosers ----------------------------------------------------------------

void MapHandlers::OpenChooser(Frame& frame, TextBox& box, FileList& list, const std::string& current,
                              const std::string& select, bool& flag) {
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
  flag = false;
}

void MapHandlers::File2_Click() {
  FormControls& f = e_.form;
  if (e_.view.bPicture1RightClick) return;
  const int i = f.File2.ListIndex();
  if (i < 0 || i >= f.File2.ListCount()) return;
  f.txtMapFilename2.SetText(f.File2.Items()[static_cast<std::size_t>(i)]);
  e_.editors.ApplyMapFilenamePicture1();
  f.Frame3.SetVisible(false);
}

void MapHandlers::File2_DblClick() { e_.view.bPicture1RightClick = true; }

void MapHandlers::File3_Click() {
  FormControls& f = e_.form;
  if (e_.view.bPicture4RightClick) return;
  const int i = f.File3.ListIndex();
  if (i < 0 || i >= f.File3.ListCount()) return;
  f.txtMapFilename.SetText(f.File3.Items()[static_cast<std::size_t>(i)]);
  e_.editors.ApplyMapFilenamePicture4();
  f.Frame2.SetVisible(false);
}

void MapHandlers::RadarBackgroundChosen() {
  FormControls& f = e_.form;
  LoadRadarMap(e_.detection.trail, f.Picture1, f.Picture9, e_.services.files, e_.settings.MapFilenamePicture1);
}

void MapHandlers::MapPictureChosen() {
  Slot(e_.location.Mappers, 0).MapFilenamePicture4 = e_.settings.MapFilenamePicture4;
  ShowMapper(e_.settings.MapperIndex, e_.net.ClientIndex);
  e_.map.UpdateMapPicture();
}

void MapHandlers::cmdCancel_Click() { e_.form.Frame2.SetVisible(false); }

void MapHandlers::cmdCancel2_Click() { e_.form.Frame3.SetVisible(false); }

void MapHandlers::cmdClearPicture1_Click() {
  FormControls& f = e_.form;
  ClearpXY(e_.detection.trail);
  e_.detection.detector.PulseCount = 0;
  f.Text2.SetCaption("0");
  LoadRadarMap(e_.detection.trail, f.Picture1, f.Picture9, e_.services.files, e_.settings.MapFilenamePicture1);
  cmdCancel2_Click();
}

void MapHandlers::cmdClearPicture4_Click() {
  LocationState& loc = e_.location;
  e_.form.Picture4.Cls();
  loc.plot.ClearpX2();
  ClearMapStrikes(loc.ring);
  Slot(loc.Mappers, 0).c2DFocus.Clear();
  e_.map.UpdateMapPicture();
  cmdCancel_Click();
}

void MapHandlers::cmdReset_Click() {
  e_.settings.MapFilenamePicture4.clear();
  Slot(e_.location.Mappers, 0).MapFilenamePicture4.clear();
  e_.store.SaveSetting(kAppName, "Setting", "MapFilenamePicture4", "");
  // A redraw without a map file keeps the picture shown and reads the old
  // map's geometry file again: "Reset" puts the built-in map back first,
  // and its geometry with it.
  e_.form.Picture4.SetBackground(e_.map.BuiltinMap());
  Slot(e_.location.Mappers, 0).DatFilenamePicture4.clear();
  e_.map.UpdateMapPicture();
}

// ---- tabs -------------------------------------------------------------------------------

void MapHandlers::SSTab1_Click(int previousTab) {
  const int page = e_.form.SSTab1.Tab();
  e_.form.lstOnline.SetVisible(page == 3 && previousTab != 3);
}

void MapHandlers::SSTab1_GotFocus() {
  e_.location.stationList->StationListTo(e_.form.cmbRemoteHost);
}

void MapHandlers::SSTab3_Click(int) {
  FormControls& f = e_.form;
  SetSSTab4Visible(f.Picture4.Visible());
  f.lblCalibrationMode.SetVisible(IsSSTab3Page1());
  CalibrationDisplay();
}

void MapHandlers::SSTab4_Click(int) { CalibrationDisplay(); }

void MapHandlers::CalibrationDisplay() {
  FormControls& f = e_.form;
  const bool drawn = e_.icons.DrawCalibrationSector(f.ShapeCircle, f.LineUbound, f.LineLBound,
                                                    dCalibSectorBearing, dCalibSectorWidth);
  const bool shown = drawn && IsSSTab3Page1() && IsSSTab4Page1();
  f.ShapeCircle.SetVisible(shown);
  f.LineUbound.SetVisible(shown);
  f.LineLBound.SetVisible(shown);
  DrawpSDCurve();
}

bool MapHandlers::IsSSTab3Page1() { return e_.form.SSTab3.Tab() == 1; }

bool MapHandlers::IsSSTab4Page1() {
  if (e_.form.SSTab4.Tab() == 1) e_.view.bCalibPage = 1;
  return e_.view.bCalibPage == 1;
}

bool MapHandlers::IsSSTab4Page0() {
  if (e_.form.SSTab4.Tab() <= 0) e_.view.bCalibPage = 0;
  return e_.view.bCalibPage == 0;
}

// ---- the station chooser and the icons ------------------------------------------------------

void MapHandlers::SaveMapperIndex() {
  e_.store.SaveSetting(kAppName, "Setting", "MapperIndex", std::to_string(e_.settings.MapperIndex));
}

void MapHandlers::cmbRemoteHost_Click() {
  const int i = e_.form.cmbRemoteHost.ListIndex();
  e_.settings.MapperIndex = static_cast<int16_t>(i + 1 < 0 ? 0 : i + 1);
  e_.net.ClientIndex = e_.network.FreeClientIndex(0);
  e_.form.txtRemoteHost.SetText(Slot(e_.location.Mappers, e_.settings.MapperIndex).sIP);
  ApplyMapperSelection();
}

void MapHandlers::ApplyMapperSelection() {
  NetworkState& n = e_.net;
  Socket& socket = *At(n.sckClient, n.ClientIndex);
  if (socket.State() != kSckClosed) e_.network.sckClient_Close(n.ClientIndex);
  // The supervision connects the socket to its new station.
  socket.Tag = std::to_string(e_.settings.MapperIndex);
  SaveMapperIndex();
  e_.map.UpdateMapPicture();
  ShowMapper(e_.settings.MapperIndex, n.ClientIndex);
}

void MapHandlers::cmdSelect_Click() {
  e_.settings.MapperIndex = e_.view.SelectedStation;
  e_.net.ClientIndex = e_.network.ClientIndexOfMapper(e_.settings.MapperIndex);
  SaveMapperIndex();
  ShowMapper(e_.settings.MapperIndex, e_.net.ClientIndex);
}

void MapHandlers::cmdConnect_Click() {
  e_.settings.MapperIndex = e_.view.SelectedStation < 0 ? int16_t{0} : e_.view.SelectedStation;
  e_.net.ClientIndex = e_.network.FreeClientIndex(e_.view.PreviousStation);
  e_.form.txtRemoteHost.SetText(Slot(e_.location.Mappers, e_.settings.MapperIndex).sIP);
  ApplyMapperSelection();
}

void MapHandlers::cmdDisconnect_Click() {
  NetworkState& n = e_.net;
  const int16_t selected = e_.view.SelectedStation;
  for (int16_t i = 0; i < n.NumClients; ++i) {
    Socket& socket = *At(n.sckClient, i);
    if (ValDot(socket.Tag) != selected) continue;
    // An empty tag: the supervision no longer connects the socket.
    socket.Tag.clear();
    e_.network.sckClient_Close(i);
    At(e_.form.Picture7, selected).SetBackColor(e_.colours.lGreyColor);
  }
}

void MapHandlers::cmdDelete_Click() {
  cmdDisconnect_Click();
  const int16_t selected = e_.view.SelectedStation;
  ClassMapper& m = Slot(e_.location.Mappers, selected);
  m.Longitude = 0.0;
  m.Latitude = 0.0;
  m.sIP.clear();
  At(e_.form.Picture7, selected).SetVisible(false);
  m.RemoteX = 0.0;
  e_.location.stationList->StationListSave();
  e_.view.SelectedStation = e_.view.PreviousStation;
  e_.map.UpdateMapPicture();
}

void MapHandlers::cmdWhoIs_Click() {
  FormControls& f = e_.form;
  f.cmdWhoIs.SetChecked(!f.cmdWhoIs.Checked());
  const bool on = f.cmdWhoIs.Checked();
  for (Label* l : {&f.lblWhoIs, &f.LblStationName, &f.lblStationIp, &f.lblStationHostName,
                   &f.LblStationLastHeared, &f.LblStationClock})
    l->SetVisible(on);
  e_.icons.LayoutStationInfo(e_.view.SelectedStation);
}

void MapHandlers::cmdResetCnt_Click() {
  ClassMapper& m = Slot(e_.location.Mappers, e_.view.SelectedStation);
  m.Corr->lRemoteSampleCount = 0;
  m.Corr->lLocalSampleCount = 0;
  m.Corr->lCorrelatedCount = 0;
  m.lCorrelatedPlottedCount = 0;
}

void MapHandlers::cmdResetCorr_Click() {
  const int16_t c = e_.network.FreeClientIndex(e_.view.SelectedStation);
  ClassMapper& m = Slot(e_.location.Mappers, e_.view.SelectedStation);
  m.Corr->Clear();
  m.Corr->Parent = &m;
  pv::cmdClearPicSync_Click(At(e_.form.PicSync, c));
}

void MapHandlers::Form_Paint() { ShowMapper(e_.settings.MapperIndex, e_.net.ClientIndex); }

void MapHandlers::Picture7_MouseUp(int index, int button, int, double, double) {
  MapWindowState& v = e_.view;
  v.PreviousStation = v.SelectedStation;
  v.SelectedStation = static_cast<int16_t>(index);
  if (button == 0 || button == kLeftButton) {
    cmdSelect_Click();
  } else if (button == kRightButton) {
    e_.form.mnuPopUp.PopUp();
  }
}

void MapHandlers::Picture7_MouseMove(int index, int, int, double, double) {
  const PictureBox& icon = At(e_.form.Picture7, index);
  e_.view.DragStartLeft = icon.Left();
  e_.view.DragStartTop = icon.Top();
}

void MapHandlers::Picture6_MouseMove(int, int, double, double) {
  e_.view.DragStartLeft = e_.form.Picture6.Left();
  e_.view.DragStartTop = e_.form.Picture6.Top();
}

void MapHandlers::Picture4_MouseMove(int, int, double x, double y) {
  if (IsSSTab3Page1()) return;
  e_.view.DragStartLeft = x;
  e_.view.DragStartTop = y;
  e_.form.LineUbound.SetVisible(false);
}

void MapHandlers::Picture4_DragOver(PictureBox& source, double x, double y) {
  FormControls& f = e_.form;
  MapWindowState& v = e_.view;
  // The icon follows the pointer at a quarter of its movement, for fine
  // placing.
  source.Move((x - v.DragStartLeft) / 4.0 + v.DragStartLeft, (y - v.DragStartTop) / 4.0 + v.DragStartTop);
  const bool own = &source == &f.Picture6;
  const bool station = source.Name == f.Picture7[0].Name && source.Index >= 0 &&
                       &source == &At(f.Picture7, source.Index);
  if (!own && !station) return;
  const std::string& mapFile = Slot(e_.location.Mappers, e_.settings.MapperIndex).MapFilenamePicture4;
  const std::string section = IconSection(own, source.Index, mapFile);
  e_.store.SaveSetting(kAppName, section, "X", NumberText(source.Left(), e_.services.locale));
  e_.store.SaveSetting(kAppName, section, "Y", NumberText(source.Top(), e_.services.locale));
  const double x0 = source.Width() / 2.0 + source.Left() - 1.0;
  const double y0 = f.Picture4.ScaleHeight() - source.Top() - source.Height() / 2.0 - 1.0;
  if (own) {
    e_.location.HomeX = x0;
    e_.location.HomeY = y0;
  } else {
    ClassMapper& m = Slot(e_.location.Mappers, source.Index);
    m.RemoteX = x0;
    m.RemoteY = y0;
  }
}

// ---- the drag calibration ------------------------------------------------------------------

void MapHandlers::Picture4_MouseDown(int button, int, double x, double y) {
  FormControls& f = e_.form;
  if (button == kRightButton) e_.view.bPicture4RightClick = true;
  if (button != kLeftButton || !IsSSTab3Page1()) return;
  std::array<double, 10>& c = e_.view.CalibStart;
  const Offset l = OffsetTo(f.Picture6, x, y);
  const Offset r = OffsetTo(At(f.Picture7, e_.settings.MapperIndex), x, y);
  c[0] = l.dx;
  c[1] = l.dy;
  c[2] = WrapToRange(BearingOf(l.dx, l.dy), 360.0);
  c[5] = r.dx;
  c[6] = r.dy;
  c[7] = WrapToRange(BearingOf(r.dx, r.dy), 360.0);
  const auto number = [this](double v) { return NumberText(v, e_.services.locale); };
  f.txtLocalDx.SetText("dX:" + number(c[0]));
  f.txtLocaldY.SetText("dY:" + number(c[1]));
  f.txtLocaldA.SetText("lA:" + number(c[2]));
  f.txtRemotedX.SetText("dX:" + number(c[5]));
  f.txtRemotedY.SetText("dY:" + number(c[6]));
  f.txtRemotedA.SetText("rA:" + number(c[7]));
}

void MapHandlers::Picture4_MouseUp(int button, int, double x, double y) {
  FormControls& f = e_.form;
  SettingsMirrors& s = e_.settings;
  MapWindowState& v = e_.view;
  if (button != kLeftButton || !IsSSTab3Page1()) return;
  f.lblLearn.SetCaption("");
  std::array<double, 10>& c = v.CalibStart;
  const bool local = Checked(f.OptionCalibLocal);
  const bool remote = Checked(f.OptionCalibRemote);
  const Offset l = OffsetTo(f.Picture6, x, y);
  const Offset r = OffsetTo(At(f.Picture7, s.MapperIndex), x, y);
  const Offset l0{c[0], c[1]};
  const Offset r0{c[5], c[6]};
  double dL = 0.0;
  double dR = 0.0;
  if (local && remote) {
    dL = BearingOf(l.dx, l.dy) - c[2];
    dR = BearingOf(r.dx, r.dy) - c[7];
  } else if (local) {
    dL = SlidChange(l0, r0, l, &c[3]);
  } else if (remote) {
    dR = SlidChange(r0, l0, r, &c[8]);
  }
  dL = HalfTurn(dL);
  dR = HalfTurn(dR);
  const auto number = [this](double value) { return NumberText(value, e_.services.locale); };
  f.txtLocalDx.SetText("dX:" + number(l.dx));
  f.txtLocaldY.SetText("dY:" + number(l.dy));
  f.txtLocaldA.SetText("dlA:" + number(dL));
  f.txtRemotedX.SetText("dX:" + number(r.dx));
  f.txtRemotedY.SetText("dY:" + number(r.dy));
  f.txtRemotedA.SetText("drA:" + number(dR));

  ClassMapper& home = Slot(e_.location.Mappers, 0);
  ClassMapper& shown = Slot(e_.location.Mappers, s.MapperIndex);
  const auto showAngle = [this](TextBox& box, double angle) { box.SetText(Format(angle, "##0.0", e_.services.locale)); };
  if (f.OptionCalibrateAngle.Value()) {
    // The drag takes the one level of undo from a learning before it.
    if (local || remote) ForgetSiteLearningUndo(e_.location.learned);
    if (local) {
      v.PrevLocalCorrectionAngle = s.LocalCorrectionAngle;
      s.LocalCorrectionAngle += dL;
      home.dCorrectionAngle = s.LocalCorrectionAngle;
      showAngle(f.txtLocalCorrectionAngle, s.LocalCorrectionAngle);
      e_.editors.txtLocalCorrectionAngle_KeyUp(0, 0);
    }
    if (remote) {
      v.PrevCorrectionAngle = s.CorrectionAngle;
      s.CorrectionAngle += dR;
      shown.dCorrectionAngle = s.CorrectionAngle;
      showAngle(f.txtCorrectionAngle, s.CorrectionAngle);
      e_.editors.txtCorrectionAngle_KeyUp(0, 0);
    }
    e_.map.UpdateMapPicture();
    ShowMapper(s.MapperIndex, e_.net.ClientIndex);
  } else if (f.OptionCalibrateNonLinAngle.Value()) {
    if (local || remote) ForgetSiteLearningUndo(e_.location.learned);
    // Both undo copies are written, whichever side changes.
    shown.pSD_Backup(kRemoteUndoFile, e_.services.files, e_.services.locale);
    if (remote) {
      v.PrevCorrectionAngle = s.CorrectionAngle;
      shown.UpdatepSD(c[7] - 90.0, dCalibSectorWidth, -dR, s.CorrectionAngle);
      showAngle(f.txtCorrectionAngle, s.CorrectionAngle);
      e_.editors.txtCorrectionAngle_KeyUp(0, 0);
      shown.dCorrectionAngle = s.CorrectionAngle;
      shown.Save(e_.services.files, e_.services.locale);
    }
    home.pSD_Backup(kLocalUndoFile, e_.services.files, e_.services.locale);
    if (local) {
      v.PrevLocalCorrectionAngle = s.LocalCorrectionAngle;
      home.UpdatepSD(c[2] - 90.0, dCalibSectorWidth, -dL, s.LocalCorrectionAngle);
      showAngle(f.txtLocalCorrectionAngle, s.LocalCorrectionAngle);
      e_.editors.txtLocalCorrectionAngle_KeyUp(0, 0);
      home.dCorrectionAngle = s.LocalCorrectionAngle;
      home.Save(e_.services.files, e_.services.locale);
    }
    e_.map.UpdateMapPicture();
    ShowMapper(s.MapperIndex, e_.net.ClientIndex);
  }
  DrawpSDCurve();
}

void MapHandlers::cmdClearpSD_Click() {
  FormControls& f = e_.form;
  f.lblLearn.SetCaption("");
  const bool angleMode = f.OptionCalibrateAngle.Value();
  const bool local = Checked(f.OptionCalibLocal);
  const bool remote = Checked(f.OptionCalibRemote);
  const auto reset = [&](TextBox& box, void (Editors::*keyUp)(int, int), ClassMapper& m) {
    if (angleMode) {
      box.SetText("0.0");
      (e_.editors.*keyUp)(0, 0);
    } else {
      m.bSDDirty = true;
      m.Clear();
      m.Save(e_.services.files, e_.services.locale);
    }
  };
  if (remote)
    reset(f.txtCorrectionAngle, &Editors::txtCorrectionAngle_KeyUp,
          Slot(e_.location.Mappers, e_.settings.MapperIndex));
  if (local)
    reset(f.txtLocalCorrectionAngle, &Editors::txtLocalCorrectionAngle_KeyUp, Slot(e_.location.Mappers, 0));
  // A reset is the operator's change: "Undo" no longer takes back a
  // learning before it.
  if (local || remote) ForgetSiteLearningUndo(e_.location.learned);
  if (local || remote) e_.map.UpdateMapPicture();
  ShowMapper(e_.settings.MapperIndex, e_.net.ClientIndex);
  DrawpSDCurve();
}

void MapHandlers::cmdUndopSD_Click() {
  e_.form.lblLearn.SetCaption("");
  if (e_.location.learned.undoArmed) {
    // The last change was a learning: it is taken back in every slot it
    // wrote, whichever sides are checked.
    ShowCalibrationsWritten(UndoSiteLearning(e_.location.Mappers, e_.location.learned,
                                             e_.services.files, e_.services.locale));
    return;
  }
  FormControls& f = e_.form;
  SettingsMirrors& s = e_.settings;
  const bool tableMode = f.OptionCalibrateNonLinAngle.Value();
  const bool local = Checked(f.OptionCalibLocal);
  const bool remote = Checked(f.OptionCalibRemote);
  if (local) {
    ClassMapper& home = Slot(e_.location.Mappers, 0);
    s.LocalCorrectionAngle = e_.view.PrevLocalCorrectionAngle;
    home.dCorrectionAngle = s.LocalCorrectionAngle;
    if (tableMode) {
      home.pSD_Restore(kLocalUndoFile, e_.services.files);
      home.Save(e_.services.files, e_.services.locale);
    }
  }
  if (remote) {
    ClassMapper& shown = Slot(e_.location.Mappers, s.MapperIndex);
    s.CorrectionAngle = e_.view.PrevCorrectionAngle;
    shown.dCorrectionAngle = s.CorrectionAngle;
    if (tableMode) {
      shown.pSD_Restore(kRemoteUndoFile, e_.services.files);
      shown.Save(e_.services.files, e_.services.locale);
    }
  }
  if (local || remote) e_.map.UpdateMapPicture();
  ShowMapper(s.MapperIndex, e_.net.ClientIndex);
  DrawpSDCurve();
}

void MapHandlers::DrawpSDCurve() {
  FormControls& f = e_.form;
  f.PicpSD.SetVisible(IsSSTab3Page1());
  // The whole correction a bearing gets: the table and the angle added
  // after it (a learning puts the constant part of a site error there).
  const auto curve = [&](const ClassMapper& m, double angle, Color colour) {
    f.PicpSD.Cls();
    f.LblpSD.SetCaption(m.pSDdat);
    for (int b = 0; b <= 170; b += 10) {
      f.PicpSD.PSet(b, HalfTurn(m.DestinToSource(static_cast<float>(b)) + angle - b), colour);
      f.PicpSD.PSet(b, 0, kCurveAxis);
    }
  };
  if (IsSSTab3Page1() && IsSSTab4Page1()) {
    const ClassMapper& shown = Slot(e_.location.Mappers, e_.settings.MapperIndex);
    curve(shown, shown.dCorrectionAngle, kCurveRemote);
  }
  if (IsSSTab3Page1() && IsSSTab4Page0())
    curve(Slot(e_.location.Mappers, 0), e_.settings.LocalCorrectionAngle, kCurveLocal);
}

// ---- the site learning ------------------------------------------------------------------------

void MapHandlers::cmdLearnpSD_Click() {
  const SiteLearnResult r = RunSiteLearning(false);
  const std::string said = SiteLearnLogText(r, e_.services.locale);
  LogLine(e_.services.log, said);
  // Also where the user pressed the button, until the next change of a
  // calibration.
  e_.form.lblLearn.SetCaption(said);
}

void MapHandlers::LearnSiteErrorsTimed() {
  if (!e_.settings.LearnSiteError) return;
  const SiteLearnResult r = RunSiteLearning(true);
  std::vector<std::string>& said = e_.location.learnReasonsLogged;
  if (r.learned) {
    // What stopped it before may stop it again later: said again then.
    said.clear();
    e_.form.lblLearn.SetCaption("");
    LogLine(e_.services.log, SiteLearnLogText(r, e_.services.locale));
    return;
  }
  const std::string kind = ReasonKind(r.why);
  if (std::find(said.begin(), said.end(), kind) != said.end() || said.size() >= kMaxLearnReasons)
    return;
  said.push_back(kind);
  LogLine(e_.services.log, SiteLearnLogText(r, e_.services.locale));
}

SiteLearnResult MapHandlers::RunSiteLearning(bool timed) {
  LocationState& loc = e_.location;
  const std::vector<int16_t> listened = ClientSlots();
  const SiteLearnInput in = SiteLearnInputOf(loc.Mappers, loc.ring, listened, e_.settings.LocalCorrectionAngle,
                                             e_.settings.AngularSeparation, loc.learned);
  if (timed && in.listened.size() == 2 &&
      SharedStrikesAtMost(loc.ring, in.listened[0].slot, in.listened[1].slot) < kMinLearnStrikes) {
    SiteLearnResult r;
    r.why = "fewer than " + std::to_string(kMinLearnStrikes) + " strikes heard by all three";
    return r;
  }
  SiteLearnResult r = LearnSiteErrors(in);
  const std::vector<int16_t> written =
      ApplySiteLearning(r, loc.Mappers, loc.learned, e_.services.files, e_.services.locale);
  if (!written.empty()) ShowCalibrationsWritten(written);
  return r;
}

void MapHandlers::ShowCalibrationsWritten(const std::vector<int16_t>& written) {
  SettingsMirrors& s = e_.settings;
  bool others = false;
  bool redrawn = false;
  for (int16_t slot : written) {
    if (slot != 0) {
      others = true;
      continue;
    }
    // The station's own angle goes in as a drag puts it: shown in its box,
    // whose editor sets the angle the locator reads, saves it in the
    // box's own form (which start-up takes back) and redraws the map. The
    // angle is one the box shows exactly, so box, setting and angle agree.
    TextBox& box = e_.form.txtLocalCorrectionAngle;
    box.SetText(Format(Slot(e_.location.Mappers, 0).dCorrectionAngle, "0.0", e_.services.locale));
    e_.editors.txtLocalCorrectionAngle_KeyUp(0, 0);
    redrawn = box.BackColor() != kBoxInvalidColour;
  }
  if (others) e_.location.stationList->StationListSave();
  if (!written.empty() && !redrawn) e_.map.UpdateMapPicture();
  // Rewrites the angle boxes and draws the curve of the slot shown.
  ShowMapper(s.MapperIndex, e_.net.ClientIndex);
}

// ---- the shown station -----------------------------------------------------------------------

void MapHandlers::ShowMapper(int16_t slot, int16_t client) {
  FormControls& f = e_.form;
  SettingsMirrors& s = e_.settings;
  const LocaleProfile& locale = e_.services.locale;
  const ClassMapper& m = Slot(e_.location.Mappers, slot);
  MapWindowState::ShownTexts& shown = e_.view.shown;
  const bool other = slot != shown.slot;
  shown.slot = slot;
  // Writes what a box shows of the station, when another station is shown
  // or the box still holds what was written here last (its value changed
  // elsewhere). A box holding other text holds the user's: typed, and taken
  // by its editor at the key's release, or refused by it. True when it
  // wrote.
  const auto show = [other](TextBox& box, std::string& last, std::string text) {
    if (!other) {
      const bool same = box.Text() == text;
      if (same) last = std::move(text);
      if (same || box.Text() != last) return false;
    }
    last = text;
    box.SetText(std::move(text));
    return true;
  };
  s.CorrectionAngle = m.dCorrectionAngle;
  show(f.txtClockDrift, shown.clockDrift, NumberText(std::floor(m.Corr->dPreDrift), locale));
  show(f.txtRemoteHost, shown.remoteHost, m.sIP);
  // The boxes' editors run on key releases only: writing them runs none.
  // A red box holds text the user has to mend (typed, or a stored value
  // that was refused) while its setting keeps the last accepted value: the
  // station-wide boxes keep that text. The shown station's own angle is
  // written whatever the box held, and is a valid value.
  if (f.txtLocalCorrectionAngle.BackColor() != kBoxInvalidColour)
    show(f.txtLocalCorrectionAngle, shown.localAngle, Format(s.LocalCorrectionAngle, "0.0", locale));
  if (show(f.txtCorrectionAngle, shown.remoteAngle, Format(s.CorrectionAngle, "0.0", locale)))
    MarkBox(f.txtCorrectionAngle, true);
  if (f.txtAngularSeparation.BackColor() != kBoxInvalidColour)
    show(f.txtAngularSeparation, shown.separation, Format(s.AngularSeparation, "0.0", locale));
  ShowStationReadouts(m, other);
  for (std::size_t i = 0; i < f.PicSync.size(); ++i) f.PicSync[i].SetVisible(static_cast<int>(i) == client);
  if (e_.detection.cClockDrift) {
    DisplayClockDrift(e_.detection.cClockDrift->GetCoarse(), m.dClock, f.txtLocalClockDrift,
                      f.txtRemoteClockDrift, f.txtDiffLocalRemote, locale);
  }
  DrawpSDCurve();
  e_.icons.PositionMapperLine();
  e_.icons.LayoutStationInfo(e_.view.SelectedStation);
}

void MapHandlers::ShowStationReadouts(const ClassMapper& m, bool other) {
  FormControls& f = e_.form;
  // The chooser names the station shown, however it was chosen (the
  // chooser, an icon, "Connect"); an item chosen in it is the slot after
  // the item's number.
  ListControl& chooser = f.cmbRemoteHost;
  const int item = m.MapperIndex >= 1 && m.MapperIndex <= chooser.ListCount() ? m.MapperIndex - 1 : -1;
  if (other || chooser.ListIndex() != item) {
    chooser.SetDesignListIndex(item);
    chooser.SetDesignText(m.sRemoteName);
  }
  f.lblStrikeCount4.SetCaption(JoinText({IntegerText(m.lCorrelatedPlottedCount)}));
  if (!other) return;
  // The last line received and the client's state were the station's
  // shown before; this one's come with its next line and the next second.
  f.txtDateRecv.SetText("");
  f.txtStateClient.SetText("");
}

std::vector<int16_t> MapHandlers::ClientSlots() const {
  std::vector<int16_t> found;
  for (int16_t i = 0; i < e_.net.NumClients && static_cast<std::size_t>(i) < e_.net.sckClient.size(); ++i)
    found.push_back(NetworkHandlers::TagSlot(*e_.net.sckClient[static_cast<std::size_t>(i)]));
  return found;
}

void MapHandlers::UpdateStationColors() {
  std::vector<ClientSocketView> clients;
  for (int16_t i = 0; i < e_.net.NumClients && static_cast<std::size_t>(i) < e_.net.sckClient.size(); ++i) {
    const Socket& socket = *e_.net.sckClient[static_cast<std::size_t>(i)];
    clients.push_back({NetworkHandlers::TagSlot(socket), socket.State()});
  }
  e_.icons.UpdateStationColors(clients);
}

}  // namespace pv
