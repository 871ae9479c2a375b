#include "location/map.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/mathutil.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "platform/checked.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/proc.h"

namespace pv {

namespace {

// A geometry file is a handful of lines; more are not read.
constexpr std::size_t kMaxGeometryLines = 1000;
// The sector tint's own degree-to-radian factor.
constexpr double kSectorDegToRad = 0.017453286279273523;
// The colours whose quarter tints the sectors, by order number mod 8.
constexpr Color kSectorPalette[8] = {Rgb(0, 0, 0),     Rgb(128, 0, 0),   Rgb(0, 128, 0),
                                     Rgb(0, 0, 128),   Rgb(128, 128, 0), Rgb(128, 0, 128),
                                     Rgb(0, 128, 128), Rgb(128, 128, 128)};

// The value of a geometry line for one key: the number after the first ":"
// that follows the key; false when the line does not hold the key and a
// ":" after it.
bool GeometryValue(std::string_view line, std::string_view key, double& value) {
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  const std::size_t colon = line.find(':', at + key.size());
  if (colon == std::string_view::npos) return false;
  value = ValDot(line.substr(colon + 1));
  return true;
}

}  // namespace

std::string MapGeometryFileName(std::string_view pictureName) {
  const std::size_t keep = pictureName.size() > 3 ? pictureName.size() - 3 : 0;
  return std::string(pictureName.substr(0, keep)) + "dat";
}

void ReadMapGeometry(std::string_view text, MapGeometry& g) {
  for (std::string_view line : SplitLines(text, kMaxGeometryLines)) {
    GeometryValue(line, "Ra", g.radiusKm);
    GeometryValue(line, "Lo", g.longitude);
    GeometryValue(line, "La", g.latitude);
  }
}

// ---- the sector tint ------------------------------------------------------------

SectorTint SectorTint::Compute(const Picture& map, const MapperArray& mappers,
                               std::span<const int16_t> clientSlots, double homeX, double homeY,
                               const std::function<void()>& tick) {
  SectorTint t;
  const int w = CInt(map.ScaleWidth() - 1);
  const int h = CInt(map.ScaleHeight() - 1);
  t.width_ = map.Width();
  t.height_ = map.Height();
  t.add_.assign(static_cast<std::size_t>(t.width_) * static_cast<std::size_t>(t.height_), 0);

  // The listened stations that count, in socket order, with their order
  // number among them.
  struct Station {
    double x, y;
    int order;
  };
  std::vector<Station> stations;
  int order = 0;
  for (int16_t s : clientSlots) {
    if (s < 0 || s > kNumberOfMappers) continue;
    const auto& m = mappers[static_cast<std::size_t>(s)];
    if (!m || !m->MapperActive()) continue;
    ++order;
    // Slot 0 is this station: it may win a pixel but tints none.
    stations.push_back({m->RemoteX, m->RemoteY, s >= 1 ? order : -1});
  }

  for (int x = 0; x <= w; ++x) {
    if (x % 10 == 0 && tick) tick();
    if (stations.empty()) continue;
    for (int y = 0; y <= h; ++y) {
      const double dL = std::sqrt((x - homeX) * (x - homeX) + (y - homeY) * (y - homeY));
      const double aL = VectorAngleDeg(y - homeY, x - homeX);
      double best = 0.0;
      int winner = 0;
      bool any = false;
      for (const Station& s : stations) {
        const double dR = std::sqrt((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y));
        const double aR = VectorAngleDeg(y - s.y, x - s.x);
        double c = std::fabs(aR - aL);
        if (c > 180.0) c = 360.0 - c;
        if (c > 90.0) c = 180.0 - c;
        const double e = dL * dR / (std::fabs(std::sin(c * kSectorDegToRad)) + 0.00001);
        if (!any || e < best) {
          any = true;
          best = e;
          winner = s.order;
        }
      }
      if (winner <= 0) continue;
      // y counts upwards: the pixel's row is h + 1 - y.
      const int row = h + 1 - y;
      if (x < t.width_ && row >= 0 && row < t.height_) {
        t.add_[static_cast<std::size_t>(row) * static_cast<std::size_t>(t.width_) +
               static_cast<std::size_t>(x)] = CLng(kSectorPalette[winner % 8] / 4.0);
      }
    }
  }
  return t;
}

Color SectorTint::At(int x, int row) const {
  if (x < 0 || row < 0 || x >= width_ || row >= height_) return 0;
  return add_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
              static_cast<std::size_t>(x)];
}

void SectorTint::Apply(Picture& map) const {
  for (int row = 0; row < height_; ++row) {
    for (int x = 0; x < width_; ++x) {
      const Color add = At(x, row);
      if (add == 0) continue;
      const Color c = map.Point(x, row);
      // One number: a channel above 223 carries into the next one.
      if (c >= 0) map.PSet(x, row, c + add);
    }
  }
}

// ---- the full redraw -----------------------------------------------------------

MapRedraw::MapRedraw(MapRedrawEnv env) : env_(std::move(env)), builtin_(BuiltinMapImage()) {
  env_.Picture4.SetBackground(builtin_);
}

void MapRedraw::LoadPicture(ClassMapper& home) {
  const std::string& name = home.MapFilenamePicture4;
  if (name.size() > 3) home.DatFilenamePicture4 = MapGeometryFileName(name);
  if (name.size() > 3 && env_.services.files.FileExists(name)) {
    env_.Picture4.LoadPictureScaled(env_.services.files.Resolve(name));
  } else {
    // The picture shown so far stays; what was drawn on it is redrawn below.
    env_.Picture4.Cls();
  }
}

void MapRedraw::LoadGeometry(ClassMapper& home) {
  const std::string& dat = home.DatFilenamePicture4;
  if (dat.size() > 3 && env_.services.files.FileExists(dat)) {
    MapGeometry g{home.MapRadius, home.MapLongitude, home.MapLatitude};
    ReadMapGeometry(env_.services.files.ReadAll(dat), g);
    home.MapRadius = g.radiusKm;
    home.MapLongitude = g.longitude;
    home.MapLatitude = g.latitude;
  } else {
    home.MapRadius = C_DEFAULTMAP.radiusKm;
    home.MapLongitude = C_DEFAULTMAP.longitude;
    home.MapLatitude = C_DEFAULTMAP.latitude;
  }
}

void MapRedraw::TintSectors() {
  const std::vector<int16_t> listened = env_.clientSlots ? env_.clientSlots() : std::vector<int16_t>{};
  const LocatorSettings s = env_.locatorSettings();
  const SectorTint tint = SectorTint::Compute(env_.Picture4, env_.Mappers, listened, s.HomeX, s.HomeY,
                                              env_.runDetectionTick);
  // A strike located by a tick meanwhile was painted with the whole
  // history: the clean copy must not keep it. The tint goes onto the clean
  // picture; the strikes come back with the re-location below.
  env_.Picture4.Cls();
  tint.Apply(env_.Picture4);
}

void MapRedraw::UpdateMapPicture() {
  if (env_.bInitialising) return;
  Proc::run(env_.services.log.err, {.name = "UpdateMapPicture", .mode = Mode::Quiet}, [&](Proc&) {
    ClassMapper& home = Slot(env_.Mappers, 0);
    LoadPicture(home);
    LoadGeometry(home);
    env_.shpSphere.SetVisible(true);
    env_.shp2D.SetVisible(false);
    env_.icons.RedrawAllMappers();
    if (env_.optSectors.Value() == 1) TintSectors();
    env_.icons.RefreshMapperMarkers();
    env_.Picture8.SetBackground(env_.Picture4);
    env_.mapView.RelocateStrikes(env_.Picture4, env_.locatorSettings());
    env_.plot.DrawAllLightningInPicture4(env_.Picture4, env_.Picture8, env_.services.clock.Now(), env_.Age);
    // Over the re-located strikes, so that none of them covers it; the
    // clean copy keeps the map without it.
    if (env_.drawPictureHeader) env_.drawPictureHeader();
    env_.icons.PositionMapperLine();
    env_.icons.LayoutStationInfo(env_.SelectedStation);
  });
}

}  // namespace pv
