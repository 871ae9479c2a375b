#pragma once
// The station icons on the map view: one small picture box per station
// (Picture6 for this station, Picture7(i) for slot i), coloured by the
// state of the station's connection, with a marker of two small circles
// drawn under each icon onto the map, a frame around the icon of the shown
// station and the "Who is" labels of the icon last clicked.
//
// On a map with geometry (a radius) the icons sit on their stations'
// positions; on a map without one they keep the places the user dragged
// them to, stored in the settings store per map picture M (the shown
// station's map file): keys "X" and "Y" (the icon's left and top edge in
// map pixels) in the section "Home" + M for this station's icon, "Remote"
// + slot + M for slot 1 to 100 and "Remote" + M for slot 0.
//
// HomeX, HomeY and each slot's RemoteX, RemoteY are the stations' map
// positions, y counted upwards from the bottom of the map; a slot is active
// while its RemoteX is not 0.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/controls.h"
#include "core/services.h"
#include "location/mapper.h"

namespace pv {

class Clock;
class SettingsStore;
struct LocaleProfile;

// The map view's outer size in pixels: the 557 pixel map in its frame.
// Icons stored beyond it are kept 20 pixels inside.
inline constexpr double kMapViewOuter = 561.0;
inline constexpr double kIconMargin = 20.0;

// Connection colours of a station.
inline constexpr Color kStationHeard = Rgb(192, 192, 192);  // heard within 30 minutes
inline constexpr Color kStationConnecting = Rgb(255, 255, 0);
inline constexpr Color kStationConnected = Rgb(255, 0, 0);
// The colour of this station's marker.
inline constexpr Color kOwnMarker = Rgb(0, 255, 0);
// Minutes within which a station counts as heard.
inline constexpr double kHeardMinutes = 30.0;

// The state of one client socket as the icons see it: the slot its tag
// names and its socket state (0 closed, 7 connected).
struct ClientSocketView {
  int16_t slot = 0;
  int16_t state = 0;
};

// The "Who is" labels: the name beside the icon and the station's details.
struct WhoIsLabels {
  Label& lblWhoIs;
  Label& LblStationName;
  Label& lblStationIp;
  Label& lblStationHostName;
  Label& LblStationLastHeared;
  Label& LblStationClock;
};

struct StationIconsEnv {
  MapperArray& Mappers;
  PictureBox& Picture4;  // the map: its scale, and the markers are drawn on it
  PictureBox& Picture6;  // this station's icon
  std::span<PictureBox> Picture7;  // slot i's icon is element i
  Shape& ShapeMapperIndex;  // the frame of the shown station's icon
  // The calibration overlay around the shown station.
  Shape& ShapeCircle;
  Line& LineUbound;
  Line& LineLBound;
  WhoIsLabels whoIs;
  const SettingsStore& store;  // the stored icon positions
  const Services& services;  // the clock and the locale of the station information
  // This station's map position, set here.
  double& HomeX;
  double& HomeY;
  // This station's position on the globe.
  const double& Longitude;
  const double& Latitude;
  const int16_t& MapperIndex;  // the shown station
  const int32_t& lGreyColor;   // the icons' base grey
  // The calibration overlay is shown only on the calibration page of the
  // remote station; empty: never.
  std::function<bool()> overlayPage = {};
};

// The settings section of an icon's stored position: this station's icon
// ("Home" + M) or slot `slot`'s ("Remote" + slot + M, "Remote" + M for 0).
std::string IconSection(bool own, int slot, std::string_view mapFile);

// The calibration overlay's direction and width: never set, so its two
// lines point north from the shown station.
inline constexpr double dCalibSectorBearing = 0.0;
inline constexpr double dCalibSectorWidth = 0.0;

class StationIcons {
 public:
  explicit StationIcons(StationIconsEnv env);

  // Places this station's icon and slot `slot`'s, sets HomeX, HomeY and the
  // slot's RemoteX, RemoteY when it is active, and (on a map with geometry)
  // shows or hides the calibration overlay. On a map without geometry an
  // icon goes where it was stored (else stays), 20 pixels inside the view
  // at least.
  void DrawStationOnMap(int16_t slot);
  // DrawStationOnMap for slots 1 to 100, then this station's icon to the front.
  void RedrawAllMappers();
  // Two circles (radius 2 and 3) around the centre of this station's icon,
  // in green, and around slot `slot`'s icon in its colour when it is active
  // (with `onlyHighlighted`, only when it is connected or connecting).
  void DrawMapperMarker(int16_t slot, bool onlyHighlighted);
  // The markers of slots 1 to 100, then those of the connected and
  // connecting stations again, on top of their neighbours'.
  void RefreshMapperMarkers();
  // The connection colours: dark grey, silver for a station heard within 30
  // minutes, then per client socket (in order, so the later one of two on
  // one slot wins) dark grey when closed, yellow while not closed, red when
  // connected. A coloured icon comes to the front. A socket whose tag names
  // no slot is passed over.
  void UpdateStationColors(std::span<const ClientSocketView> clients);
  // Frames the shown station's icon; the frame is hidden while that icon
  // is.
  void PositionMapperLine();
  // Fills the "Who is" labels with slot `slot`'s details and puts the name
  // beside its icon, on the left side when it would stick out of the map.
  void LayoutStationInfo(int16_t slot);
  // Places the calibration overlay around the shown station: a circle as
  // large as fits in the map and two lines from the station to it at
  // bearing +- width / 2. False, and nothing moved, when the station lies
  // off the map.
  bool DrawCalibrationSector(Shape& circle, Line& line1, Line& line2, double bearing, double width);

  // The base colour of a station: half of the icons' grey.
  Color BaseColor() const;

 private:
  PictureBox& Icon(int slot) const;
  // The stored edge of an icon along one axis, or `current` when none is
  // stored; kept inside the view.
  double StoredEdge(const std::string& section, const char* key, double current) const;

  StationIconsEnv env_;
};

}  // namespace pv
