#include "location/builtinmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/globe.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int kErrInvalidPicture = 481;
constexpr int kMapSize = static_cast<int>(kMapPixels);

// ---- reading the data -----------------------------------------------------------

// Splits map data into its words, skipping comment lines.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}

  // The next word, or an empty view at the end.
  std::string_view Next() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '#' && lineStart_) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        lineStart_ = c == '\n';
        ++pos_;
      } else {
        break;
      }
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\r' &&
           text_[pos_] != '\n') {
      ++pos_;
    }
    lineStart_ = false;
    return text_.substr(start, pos_ - start);
  }

  // Bytes not read yet: no record can have more numbers than that.
  std::size_t Left() const { return text_.size() - pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool lineStart_ = true;
};

[[noreturn]] void BadData(const std::string& what) {
  Raise(kErrInvalidPicture, "Invalid picture: map data " + what, "ParseMapData");
}

std::int64_t WholeNumber(std::string_view word) {
  std::int64_t v = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, v);
  if (word.empty() || ec != std::errc() || ptr != end) {
    BadData(word.empty() ? "ends inside a record" : "holds \"" + std::string(word) + "\"");
  }
  return v;
}

// ---- geometry on the unit sphere -------------------------------------------------

struct Vec3 {
  double x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalised(Vec3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

Vec3 ToVec(GeoPoint p) {
  const double lon = p.lon * kDegToRad, lat = p.lat * kDegToRad;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

GeoPoint ToGeo(Vec3 v) {
  return {std::atan2(v.y, v.x) * kRadToDeg, std::atan2(v.z, std::hypot(v.x, v.y)) * kRadToDeg};
}

// Shapes are cut to the spherical square whose sides are great circles
// kGuardDeg from the centre: it holds the whole map picture for any map
// radius up to about 6000 km and lies within 68 degrees of the centre, so
// every point left has a position in the projection (which has none beyond
// a quarter of the globe).
constexpr double kGuardDeg = 60.0;
// Edges longer than this are drawn through points along their great circle,
// so that a long cut edge keeps to its side of the square in the projection
// instead of cutting across the picture as a straight chord.
constexpr double kMaxEdgeDeg = 1.0;

struct Guard {
  // Inside where Dot(p, normal) >= 0 for all four.
  Vec3 normals[4];
};

Guard GuardFor(const MapGeometry& g) {
  const double lon = g.longitude * kDegToRad, lat = g.latitude * kDegToRad;
  const Vec3 centre = ToVec({g.longitude, g.latitude});
  const Vec3 east{-std::sin(lon), std::cos(lon), 0.0};
  const Vec3 north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  const double s = std::sin(kGuardDeg * kDegToRad), c = std::cos(kGuardDeg * kDegToRad);
  // The great circle through the point kGuardDeg from the centre in
  // direction d, square to d.
  auto side = [&](Vec3 d) { return s * centre - c * d; };
  return {{side(north), side(-1.0 * north), side(east), side(-1.0 * east)}};
}

// Where the arc a-b crosses the plane of `normal` (a and b on either side).
Vec3 Crossing(Vec3 a, Vec3 b, Vec3 normal) {
  const double da = Dot(a, normal), db = Dot(b, normal);
  return Normalised(a + (da / (da - db)) * (b - a));
}

// Sutherland-Hodgman, one great circle at a time: the part of a ring
// beyond a side is replaced by a run along that side.
std::vector<Vec3> CutRing(std::vector<Vec3> ring, const Guard& guard) {
  for (const Vec3& n : guard.normals) {
    if (ring.empty()) break;
    std::vector<Vec3> out;
    out.reserve(ring.size() + 4);
    Vec3 prev = ring.back();
    bool prevIn = Dot(prev, n) >= 0.0;
    for (const Vec3& cur : ring) {
      const bool curIn = Dot(cur, n) >= 0.0;
      if (curIn != prevIn) out.push_back(Crossing(prev, cur, n));
      if (curIn) out.push_back(cur);
      prev = cur;
      prevIn = curIn;
    }
    ring = std::move(out);
  }
  return ring;
}

// The pieces of a line that lie inside the guard square.
std::vector<std::vector<Vec3>> CutLine(const std::vector<Vec3>& line, const Guard& guard) {
  std::vector<std::vector<Vec3>> pieces;
  if (line.empty()) return pieces;
  pieces.push_back(line);
  for (const Vec3& n : guard.normals) {
    std::vector<std::vector<Vec3>> next;
    for (const auto& piece : pieces) {
      std::vector<Vec3> cur;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        const bool in = Dot(piece[i], n) >= 0.0;
        if (i > 0 && in != (Dot(piece[i - 1], n) >= 0.0)) {
          cur.push_back(Crossing(piece[i - 1], piece[i], n));
          if (!in) {
            next.push_back(std::move(cur));
            cur.clear();
          }
        }
        if (in) cur.push_back(piece[i]);
      }
      if (!cur.empty()) next.push_back(std::move(cur));
    }
    pieces = std::move(next);
  }
  return pieces;
}

// ---- projection -------------------------------------------------------------------

struct Pixel {
  double x;  // to the right
  double y;  // downwards
};

class Projector {
 public:
  explicit Projector(const MapGeometry& g) : g_(g) {}

  // Appends the positions of the points from a to b (b itself excluded), with
  // points along the great circle where the edge is long.
  void Edge(Vec3 a, Vec3 b, std::vector<Pixel>& out) const {
    out.push_back(Project(a));
    const double angle = std::acos(std::clamp(Dot(a, b), -1.0, 1.0)) * kRadToDeg;
    if (angle <= 2.0 * kMaxEdgeDeg) return;
    const int steps = static_cast<int>(std::ceil(angle / kMaxEdgeDeg));
    for (int i = 1; i < steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      out.push_back(Project(Normalised(a + t * (b - a))));
    }
  }

  Pixel Project(Vec3 v) const {
    const GeoPoint p = ToGeo(v);
    double x = 0.0, y = 0.0;
    GlobeToMapXY(g_.longitude, g_.latitude, g_.radiusKm, p.lon, p.lat, x, y);
    // GlobeToMapXY counts y upwards from the bottom; pictures count rows down.
    return {x, kMapPixels - y};
  }

 private:
  MapGeometry g_;
};

// ---- filling ------------------------------------------------------------------------

// Even-odd scanline fill: a pixel is land when a ray from its centre crosses
// the ring edges an odd number of times. Each row keeps the x positions where
// edges cross it; an edge counts on rows from its upper end up to, not
// including, its lower end, so a vertex on a row is counted once.
class ScanlineFill {
 public:
  ScanlineFill() : rows_(kMapSize) {}

  void AddRing(const std::vector<Pixel>& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      AddEdge(ring[i], ring[(i + 1) % ring.size()]);
    }
  }

  void Paint(Raster& image, Color c) {
    for (int row = 0; row < kMapSize; ++row) {
      auto& xs = rows_[static_cast<std::size_t>(row)];
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Pixels whose centre lies in [xs[i], xs[i + 1]).
        const double from = std::max(std::ceil(xs[i]), 0.0);
        const double to = std::min(std::ceil(xs[i + 1]), static_cast<double>(kMapSize));
        for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x) {
          image.pixels[static_cast<std::size_t>(row) * kMapSize + static_cast<std::size_t>(x)] = c;
        }
      }
    }
  }

 private:
  void AddEdge(Pixel a, Pixel b) {
    if (a.y == b.y) return;
    if (a.y > b.y) std::swap(a, b);
    const double first = std::max(std::ceil(a.y), 0.0);
    const double last = std::min(std::ceil(b.y), static_cast<double>(kMapSize));
    const double slope = (b.x - a.x) / (b.y - a.y);
    for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
      rows_[static_cast<std::size_t>(row)].push_back(a.x + (row - a.y) * slope);
    }
  }

  std::vector<std::vector<double>> rows_;
};

}  // namespace

MapShapes ParseMapData(std::string_view text) {
  MapShapes shapes;
  Words words(text);
  for (std::string_view kind = words.Next(); !kind.empty(); kind = words.Next()) {
    const bool land = kind == "L";
    if (!land && kind != "B") BadData("has a record of unknown kind \"" + std::string(kind) + "\"");
    const std::int64_t count = WholeNumber(words.Next());
    const std::int64_t least = land ? 3 : 2;
    // Each point takes at least four bytes ("0 0 "), so a count beyond what
    // is left cannot be right and is not allowed to reserve memory.
    if (count < least || static_cast<std::uint64_t>(count) > words.Left() / 4 + 1) {
      BadData("has a record of " + std::to_string(count) + " points");
    }
    std::vector<GeoPoint> points;
    points.reserve(static_cast<std::size_t>(count));
    std::int64_t lon = 0, lat = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t dLon = WholeNumber(words.Next());
      const std::int64_t dLat = WholeNumber(words.Next());
      // Bounded before adding, so the sums cannot overflow.
      if (std::abs(dLon) > 36000 || std::abs(dLat) > 18000) BadData("has a step off the globe");
      lon += dLon;
      lat += dLat;
      if (std::abs(lon) > 18000 || std::abs(lat) > 9000) BadData("has a point off the globe");
      points.push_back({static_cast<double>(lon) / 100.0, static_cast<double>(lat) / 100.0});
    }
    (land ? shapes.land : shapes.borders).push_back(std::move(points));
  }
  return shapes;
}

Raster RenderMap(const MapShapes& shapes, const MapGeometry& geometry) {
  const Guard guard = GuardFor(geometry);
  const Projector projector(geometry);
  auto toVecs = [](const std::vector<GeoPoint>& pts) {
    std::vector<Vec3> v;
    v.reserve(pts.size());
    for (const GeoPoint& p : pts) v.push_back(ToVec(p));
    return v;
  };

  Raster image;
  image.width = kMapSize;
  image.height = kMapSize;
  image.pixels.assign(static_cast<std::size_t>(kMapSize) * kMapSize, kMapSeaColor);

  ScanlineFill fill;
  std::vector<Pixel> ring;
  for (const auto& shape : shapes.land) {
    const std::vector<Vec3> cut = CutRing(toVecs(shape), guard);
    ring.clear();
    for (std::size_t i = 0; i < cut.size(); ++i) projector.Edge(cut[i], cut[(i + 1) % cut.size()], ring);
    fill.AddRing(ring);
  }
  fill.Paint(image, kMapLandColor);

  // Borders go on with the surface's own line drawing, which also drops
  // what lies off the picture.
  Picture surface(kMapSize, kMapSize);
  surface.SetBackground(image);
  std::vector<Pixel> line;
  for (const auto& shape : shapes.borders) {
    for (const auto& piece : CutLine(toVecs(shape), guard)) {
      line.clear();
      for (std::size_t i = 0; i + 1 < piece.size(); ++i) projector.Edge(piece[i], piece[i + 1], line);
      line.push_back(projector.Project(piece.back()));
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        surface.Line(line[i].x, line[i].y, line[i + 1].x, line[i + 1].y, kMapBorderColor);
      }
      // Line leaves out its end point; the line's last point is painted here.
      surface.PSet(line.back().x, line.back().y, kMapBorderColor);
    }
  }
  return surface.Image();
}

Raster BuiltinMapImage() { return RenderMap(ParseMapData(BuiltinMapData()), C_DEFAULTMAP); }

void DrawBuiltinMap(Picture& picture) { picture.SetBackground(BuiltinMapImage()); }

}  // namespace pv
