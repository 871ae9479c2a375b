/*
 * Places the station icons on the map view and keeps their colours, markers, frame, "Who is"
 * labels and calibration overlay in step with them. DrawStationOnMap either projects the stations'
 * globe positions through GlobeToMapXY or, on a map without a radius, restores the icon edges kept
 * in the settings store; either way it writes HomeX, HomeY and the slot's RemoteX, RemoteY.
 * DrawCalibrationSector later reads the shown slot's RemoteX, RemoteY. UpdateStationColors stores
 * each slot's colour in lColor, which DrawMapperMarker then reads, so colours are best updated
 * before markers are drawn.
 */
#include "location/icons.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/datetext.h"
#include "core/globe.h"
#include "core/numbertext.h"
#include "core/settingskeys.h"
#include "platform/checked.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/settings.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// The overlay's own degree conversion.
constexpr double kOverlayDegPerRadian = 57.2958;

// The centre of an icon as its marker takes it.
struct Centre {
  double x;
  double y;
};

// The midpoint of the icon's first and last pixel column and row; only the bottom row is rounded
// half-even. Example: left 10, width 9 gives right 18 and x 14; top 5, height 8 gives bottom 12
// and y 8.5.
Centre MarkerCentre(const PictureBox& icon) {
  const double left = icon.Left();
  const double top = icon.Top();
  const double right = left + icon.Width() - 1;
  const double bottom = RoundHalfEven(top + icon.Height() - 1);
  return {(left + right) / 2.0, (top + bottom) / 2.0};
}

// Circles of radius 2 and 3 in one colour around the same centre give a ring two pixels wide on
// the map picture.
void DrawMarker(Picture& map, const PictureBox& icon, Color c) {
  const Centre m = MarkerCentre(icon);
  map.Circle(m.x, m.y, 2, c);
  map.Circle(m.x, m.y, 3, c);
}

}  // namespace

// Slot 0 carries no number, so for map file M: own gives "Home" + M, slot 0 "Remote" + M, slot 5
// "Remote5" + M.
std::string IconSection(bool own, int slot, std::string_view mapFile) {
  if (own) return "Home" + std::string(mapFile);
  if (slot == 0) return "Remote" + std::string(mapFile);
  return "Remote" + std::to_string(slot) + std::string(mapFile);
}

StationIcons::StationIcons(StationIconsEnv env) : env_(std::move(env)) {}

PictureBox& StationIcons::Icon(int slot) const {
  // A negative slot, or one past the end of the icon span, raises kErrSubscript instead of
  // indexing.
  if (slot < 0 || static_cast<std::size_t>(slot) >= env_.Picture7.size()) Raise(kErrSubscript);
  return env_.Picture7[static_cast<std::size_t>(slot)];
}

// Halves the packed colour integer as a whole and converts it with CLng, e.g. a grey of 200 gives
// 100.
Color StationIcons::BaseColor() const { return CLng(env_.lGreyColor / 2.0); }

double StationIcons::StoredEdge(const std::string& section, const char* key, double current) const {
  // The default handed to GetSetting is `current` as NumberText renders it, so a missing key
  // yields the icon's present edge, which is then clamped like a stored one.
  const std::string stored =
      env_.store.GetSetting(kAppName, section, key, NumberText(current, env_.services.locale));
  double v = ValDot(stored);
  // Clamps to 20 to 541: a stored 600 becomes 541, a stored 5 becomes 20.
  if (v > kMapViewOuter - kIconMargin) v = kMapViewOuter - kIconMargin;
  if (v < kIconMargin) v = kIconMargin;
  return v;
}

void StationIcons::DrawStationOnMap(int16_t slot) {
  ClassMapper& m = Slot(env_.Mappers, slot);
  const ClassMapper& home = Slot(env_.Mappers, 0);
  PictureBox& own = env_.Picture6;
  PictureBox& icon = Icon(slot);
  const double sh = env_.Picture4.ScaleHeight();

  // A zero radius on slot 0 means no projection is possible, so positions are taken from the icons
  // rather than the reverse.
  if (home.MapRadius == 0.0) {
    // A map without geometry: the icons stay where the user put them.
    const std::string& mapFile = Slot(env_.Mappers, env_.MapperIndex).MapFilenamePicture4;
    const std::string ownSection = IconSection(true, 0, mapFile);
    own.Move(StoredEdge(ownSection, "X", own.Left()), StoredEdge(ownSection, "Y", own.Top()));
    const std::string section = IconSection(false, slot, mapFile);
    icon.Move(StoredEdge(section, "X", icon.Left()), StoredEdge(section, "Y", icon.Top()));
    // The map position is the icon's centre less one pixel, with y turned to count upwards.
    // Example: left 100, width 16 gives HomeX 107; scale height 557, top 200, height 16 gives
    // HomeY 557 - 200 - 8 - 1 = 348.
    env_.HomeX = own.Width() / 2.0 + own.Left() - 1.0;
    env_.HomeY = sh - own.Top() - own.Height() / 2.0 - 1.0;
    if (m.MapperActive()) {
      m.RemoteX = icon.Width() / 2.0 + icon.Left() - 1.0;
      m.RemoteY = sh - icon.Top() - icon.Height() / 2.0 - 1.0;
    }
    // This branch returns before the overlay code, so the overlay's visibility stays as it was.
    return;
  }

  GlobeToMapXY(home.MapLongitude, home.MapLatitude, home.MapRadius, env_.Longitude, env_.Latitude,
               env_.HomeX, env_.HomeY);
  // The inverse of the branch above: the icon's centre goes onto HomeX, HomeY, with y turned back
  // to count downwards from the top.
  own.Move(env_.HomeX - own.Width() / 2.0, sh - env_.HomeY - own.Height() / 2.0);
  if (m.MapperActive()) {
    double x = 0.0;
    double y = 0.0;
    GlobeToMapXY(home.MapLongitude, home.MapLatitude, home.MapRadius, m.Longitude, m.Latitude, x, y);
    // A place at x = 0 would mark the station inactive: it keeps its place.
    if (x != 0.0) {
      m.RemoteX = x;
      m.RemoteY = y;
    }
    // The icon follows RemoteX, RemoteY even when the projection was refused, so it stays at its
    // last place.
    icon.Move(m.RemoteX - icon.Width() / 2.0, sh - m.RemoteY - icon.Height() / 2.0);
  }
  const bool drawn = DrawCalibrationSector(env_.ShapeCircle, env_.LineUbound, env_.LineLBound,
                                           dCalibSectorBearing, dCalibSectorWidth);
  // An empty overlayPage function counts as false, so the overlay stays hidden.
  const bool shown = drawn && env_.overlayPage && env_.overlayPage();
  env_.ShapeCircle.SetVisible(shown);
  env_.LineUbound.SetVisible(shown);
  env_.LineLBound.SetVisible(shown);
}

void StationIcons::RedrawAllMappers() {
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) DrawStationOnMap(i);
  // Picture6 comes to the front after every remote icon has been placed, so this station's icon
  // lies above them all.
  env_.Picture6.ZOrder();
}

void StationIcons::DrawMapperMarker(int16_t slot, bool onlyHighlighted) {
  const ClassMapper& m = Slot(env_.Mappers, slot);
  // This station's marker is drawn on every call, whatever the slot's state.
  DrawMarker(env_.Picture4, env_.Picture6, kOwnMarker);
  const auto c = static_cast<Color>(m.lColor);
  if (m.MapperActive() && (!onlyHighlighted || c == kStationConnected || c == kStationConnecting))
    DrawMarker(env_.Picture4, Icon(slot), c);
}

void StationIcons::RefreshMapperMarkers() {
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) DrawMapperMarker(i, false);
  // The second pass paints the connected and connecting markers again, so a neighbour drawn later
  // in the first pass cannot cover them.
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) DrawMapperMarker(i, true);
}

void StationIcons::UpdateStationColors(std::span<const ClientSocketView> clients) {
  const Color base = BaseColor();
  const double now = env_.services.clock.Now();
  for (int16_t i = 1; i <= kNumberOfMappers; ++i) {
    ClassMapper& m = Slot(env_.Mappers, i);
    Color c = base;
    // Every slot starts at the base grey, or silver when active and heard within kHeardMinutes.
    if (m.MapperActive() && m.HearedFromSince(kHeardMinutes, now)) c = kStationHeard;
    if (c != base) Icon(i).ZOrder();
    m.lColor = static_cast<uint32_t>(c);
  }
  for (const ClientSocketView& k : clients) {
    if (k.slot < 0 || k.slot > kNumberOfMappers) continue;
    Color c = base;
    // A socket overrides the first loop: state 0 resets even a heard station to the base grey, any
    // positive state gives yellow, and 7 gives red. When two sockets name one slot, the later one
    // wins.
    if (k.state > 0) c = kStationConnecting;
    if (k.state == 7) c = kStationConnected;
    if (c != base) Icon(k.slot).ZOrder();
    Slot(env_.Mappers, k.slot).lColor = static_cast<uint32_t>(c);
  }
  // Colours are applied only after both loops, so each icon shows the final value.
  for (int16_t i = 1; i <= kNumberOfMappers; ++i)
    Icon(i).SetBackColor(static_cast<Color>(Slot(env_.Mappers, i).lColor));
}

void StationIcons::PositionMapperLine() {
  const PictureBox& icon = Icon(env_.MapperIndex);
  // The frame sits one pixel up and left of the icon's top-left corner.
  env_.ShapeMapperIndex.Move(icon.Left() - 1.0, icon.Top() - 1.0);
  // A shown station without an icon on the map (this station's own slot,
  // as on a first start, or a slot not in use) has nothing to frame: the
  // frame would stand alone where that hidden icon was last put.
  env_.ShapeMapperIndex.SetVisible(icon.Visible());
}

void StationIcons::LayoutStationInfo(int16_t slot) {
  const PictureBox& icon = Icon(slot);
  const ClassMapper& m = Slot(env_.Mappers, slot);
  WhoIsLabels& w = env_.whoIs;
  // The name first goes to the right of the icon, with its bottom on the icon's top edge.
  w.lblWhoIs.Move(icon.Left() + icon.Width(), icon.Top() - w.lblWhoIs.Height());
  w.lblWhoIs.SetCaption(m.sRemoteName);
  w.LblStationName.SetCaption(m.sRemoteName);
  w.lblStationIp.SetCaption(m.sIP);
  w.lblStationHostName.SetCaption(m.sRemoteIP);
  w.LblStationLastHeared.SetCaption(DateTimeText(m.dLastHeared, env_.services.locale));
  w.LblStationClock.SetCaption(NumberText(m.dClock, env_.services.locale));
  w.lblWhoIs.ZOrder();
  // If the label would pass the map's right edge, it is moved to end at the icon's left edge and
  // given alignment 1 instead of 0.
  if (w.lblWhoIs.Left() + w.lblWhoIs.Width() > env_.Picture4.ScaleWidth()) {
    w.lblWhoIs.Move(icon.Left() - w.lblWhoIs.Width(), w.lblWhoIs.Top());
    w.lblWhoIs.SetAlignment(1);
  } else {
    w.lblWhoIs.SetAlignment(0);
  }
}

bool StationIcons::DrawCalibrationSector(Shape& circle, Line& line1, Line& line2, double bearing,
                                         double width) {
  const double hi = bearing + width / 2.0;
  const double lo = bearing - width / 2.0;
  // Converts degrees to radians with the overlay's own constant rather than pi / 180.
  const double k = 1.0 / kOverlayDegPerRadian;
  const ClassMapper& shown = Slot(env_.Mappers, env_.MapperIndex);
  const Picture& map = env_.Picture4;
  // A station far off the map has no overlay: the test comes before the
  // rounding to whole pixels, which such a position would overflow.
  const double cx = RoundHalfEven(shown.RemoteX);
  const double cy = RoundHalfEven(map.ScaleHeight() - shown.RemoteY);
  if (!(cx >= 0 && cx <= map.ScaleWidth() && cy >= 0 && cy <= map.ScaleHeight())) return false;
  // The radius is the distance to the nearest map edge, so the circle touches that edge. Example:
  // on a 557 by 557 map, RemoteX 100, RemoteY 457 gives cx 100, cy 100, r 100, and a circle at (0,
  // 0) of size 200 by 200.
  const double r = std::min({cx, cy, RoundHalfEven(map.ScaleWidth() - cx),
                             RoundHalfEven(map.ScaleHeight() - cy)});
  circle.Move(cx - r, cy - r, 2.0 * r, 2.0 * r);
  // A bearing of 0 gives the end point (cx, cy - r), straight up; with a width of 0, both lines
  // coincide.
  line1.SetPoints(cx, cy, cx + r * std::sin(k * hi), cy - r * std::cos(k * hi));
  line2.SetPoints(cx, cy, cx + r * std::sin(k * lo), cy - r * std::cos(k * lo));
  return true;
}

}  // namespace pv
