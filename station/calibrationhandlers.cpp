#include "station/calibrationhandlers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include "core/globe.h"
#include "core/numbertext.h"
#include "location/calibration.h"
#include "location/learnedtables.h"
#include "platform/checked.h"
#include "station/stationchooser.h"

namespace pv {

namespace {

constexpr Color kCurveRemote = Rgb(255, 0, 0);
constexpr Color kCurveLocal = Rgb(0, 255, 0);
constexpr Color kCurveAxis = Rgb(255, 255, 255);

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

CalibrationControls CalibrationControls::Of(FormControls& f) {
  return CalibrationControls{.Picture4 = f.Picture4,
                             .Picture6 = f.Picture6,
                             .Picture7 = f.Picture7,
                             .SSTab3 = f.SSTab3,
                             .SSTab4 = f.SSTab4,
                             .OptionCalibLocal = f.OptionCalibLocal,
                             .OptionCalibRemote = f.OptionCalibRemote,
                             .OptionCalibrateAngle = f.OptionCalibrateAngle,
                             .OptionCalibrateNonLinAngle = f.OptionCalibrateNonLinAngle,
                             .txtLocalDx = f.txtLocalDx,
                             .txtLocaldY = f.txtLocaldY,
                             .txtLocaldA = f.txtLocaldA,
                             .txtRemotedX = f.txtRemotedX,
                             .txtRemotedY = f.txtRemotedY,
                             .txtRemotedA = f.txtRemotedA,
                             .txtLocalCorrectionAngle = f.txtLocalCorrectionAngle,
                             .txtCorrectionAngle = f.txtCorrectionAngle,
                             .PicpSD = f.PicpSD,
                             .LblpSD = f.LblpSD,
                             .ShapeCircle = f.ShapeCircle,
                             .LineUbound = f.LineUbound,
                             .LineLBound = f.LineLBound,
                             .cmdClearpSD = f.cmdClearpSD,
                             .cmdUndopSD = f.cmdUndopSD,
                             .cmdLearnpSD = f.cmdLearnpSD,
                             .lblLearn = f.lblLearn};
}

CalibrationHandlers::CalibrationHandlers(CalibrationHandlersEnv env) : e_(std::move(env)) {}

void CalibrationHandlers::Wire() {
  CalibrationControls& c = e_.controls;
  LogEnv& log = e_.services.log;
  c.Picture4.MouseDown = AtEdge(log, "Picture4_MouseDown", [this](int b, int s, double x, double y) {
    Picture4_MouseDown(b, s, x, y);
  });
  c.Picture4.MouseUp = AtEdge(log, "Picture4_MouseUp", [this](int b, int s, double x, double y) {
    Picture4_MouseUp(b, s, x, y);
  });
  c.cmdClearpSD.Click = AtEdge(log, "cmdClearpSD_Click", [this] { cmdClearpSD_Click(); });
  c.cmdUndopSD.Click = AtEdge(log, "cmdUndopSD_Click", [this] { cmdUndopSD_Click(); });
  c.cmdLearnpSD.Click = AtEdge(log, "cmdLearnpSD_Click", [this] { cmdLearnpSD_Click(); });
}

// ---- the calibration pages ------------------------------------------------------------------

void CalibrationHandlers::CalibrationDisplay() {
  CalibrationControls& f = e_.controls;
  const bool drawn = e_.icons.DrawCalibrationSector(f.ShapeCircle, f.LineUbound, f.LineLBound,
                                                    dCalibSectorBearing, dCalibSectorWidth);
  const bool shown = drawn && IsSSTab3Page1() && IsSSTab4Page1();
  f.ShapeCircle.SetVisible(shown);
  f.LineUbound.SetVisible(shown);
  f.LineLBound.SetVisible(shown);
  DrawpSDCurve();
}

bool CalibrationHandlers::IsSSTab3Page1() { return e_.controls.SSTab3.Tab() == 1; }

bool CalibrationHandlers::IsSSTab4Page1() {
  if (e_.controls.SSTab4.Tab() == 1) e_.view.bCalibPage = 1;
  return e_.view.bCalibPage == 1;
}

bool CalibrationHandlers::IsSSTab4Page0() {
  if (e_.controls.SSTab4.Tab() <= 0) e_.view.bCalibPage = 0;
  return e_.view.bCalibPage == 0;
}

// ---- the drag calibration ------------------------------------------------------------------

void CalibrationHandlers::Picture4_MouseDown(int button, int, double x, double y) {
  CalibrationControls& f = e_.controls;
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

void CalibrationHandlers::Picture4_MouseUp(int button, int, double x, double y) {
  CalibrationControls& f = e_.controls;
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
    e_.chooser.ShowShownStation();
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
    e_.chooser.ShowShownStation();
  }
  DrawpSDCurve();
}

void CalibrationHandlers::cmdClearpSD_Click() {
  CalibrationControls& f = e_.controls;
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
  e_.chooser.ShowShownStation();
  DrawpSDCurve();
}

void CalibrationHandlers::cmdUndopSD_Click() {
  e_.controls.lblLearn.SetCaption("");
  if (e_.location.learned.undoArmed) {
    // The last change was a learning: it is taken back in every slot it
    // wrote, whichever sides are checked.
    ShowCalibrationsWritten(UndoSiteLearning(e_.location.Mappers, e_.location.learned,
                                             e_.services.files, e_.services.locale));
    return;
  }
  CalibrationControls& f = e_.controls;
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
  e_.chooser.ShowShownStation();
  DrawpSDCurve();
}

void CalibrationHandlers::DrawpSDCurve() {
  CalibrationControls& f = e_.controls;
  f.PicpSD.SetVisible(IsSSTab3Page1());
  // The whole correction a bearing gets: the table and the angle added
  // after it (a learning puts the constant part of a site error there).
  // Drawn again when it differs from the curve the panel shows.
  const auto curve = [&](const ClassMapper& m, double angle, Color colour) {
    MapWindowState::CurveShown now{.colour = colour};
    for (std::size_t k = 0; k < now.correction.size(); ++k) {
      const int b = 10 * static_cast<int>(k);
      now.correction[k] = HalfTurn(m.DestinToSource(static_cast<float>(b)) + angle - b);
    }
    f.LblpSD.SetCaption(m.pSDdat);
    if (now == e_.view.curve) return;
    e_.view.curve = now;
    f.PicpSD.Cls();
    for (std::size_t k = 0; k < now.correction.size(); ++k) {
      const int b = 10 * static_cast<int>(k);
      f.PicpSD.PSet(b, now.correction[k], colour);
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

void CalibrationHandlers::cmdLearnpSD_Click() {
  const SiteLearnResult r = RunSiteLearning(false);
  const std::string said = SiteLearnLogText(r, e_.services.locale);
  LogLine(e_.services.log, said);
  // Also where the user pressed the button, until the next change of a
  // calibration.
  e_.controls.lblLearn.SetCaption(said);
}

void CalibrationHandlers::LearnSiteErrorsTimed() {
  if (!e_.settings.LearnSiteError) return;
  const SiteLearnResult r = RunSiteLearning(true);
  std::vector<std::string>& said = e_.location.learnReasonsLogged;
  if (r.learned) {
    // What stopped it before may stop it again later: said again then.
    said.clear();
    e_.controls.lblLearn.SetCaption("");
    LogLine(e_.services.log, SiteLearnLogText(r, e_.services.locale));
    return;
  }
  const std::string kind = ReasonKind(r.why);
  if (std::find(said.begin(), said.end(), kind) != said.end() || said.size() >= kMaxLearnReasons)
    return;
  said.push_back(kind);
  LogLine(e_.services.log, SiteLearnLogText(r, e_.services.locale));
}

SiteLearnResult CalibrationHandlers::RunSiteLearning(bool timed) {
  LocationState& loc = e_.location;
  const std::vector<int16_t> listened = e_.chooser.ClientSlots();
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

void CalibrationHandlers::ShowCalibrationsWritten(const std::vector<int16_t>& written) {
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
    TextBox& box = e_.controls.txtLocalCorrectionAngle;
    box.SetText(Format(Slot(e_.location.Mappers, 0).dCorrectionAngle, "0.0", e_.services.locale));
    e_.editors.txtLocalCorrectionAngle_KeyUp(0, 0);
    redrawn = box.BackColor() != kBoxInvalidColour;
  }
  if (others) e_.location.stationList->StationListSave();
  if (!written.empty() && !redrawn) e_.map.UpdateMapPicture();
  // Rewrites the angle boxes and draws the curve of the slot shown.
  e_.chooser.ShowShownStation();
}

}  // namespace pv
