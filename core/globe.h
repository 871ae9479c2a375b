#pragma once
// Geometry on the globe and on the map picture: angle wrapping, the
// full-circle arctangent, great-circle distance and directions, the crossing
// of two bearings on the sphere and on the flat map, and the pixel of a
// geographic point on the 557 x 557 map.
//
// Angles at the interfaces are degrees, bearings clockwise from north.
// The conversion factor matters for the results: most functions use the
// rounded 57.2958 degrees per radian, GreatCircleAngles and GlobeToMapXY the
// exact 180 / pi.
//
// Arithmetic failures are raised as VbError (platform/vberror.h):
// 5 for an argument outside a function's domain or a NaN input, 6 for an
// overflow or an infinite input, 11 for a division by zero.
#include <array>
#include <cstdint>
#include <numbers>
#include <string>

namespace pv {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;
// The rounded factor most of the geometry converts with.
inline constexpr double kDegPerRadian = 57.2958;
// Mean earth radius of the distance formula, km.
inline constexpr double kEarthRadiusKm = 6378137.0 / 1000.0;
// WGS-84 ellipsoid.
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84InvF = 298.257223563;
// The map picture is kMapPixels x kMapPixels.
inline constexpr double kMapPixels = 557.0;

// Brings x into 0..m, both ends included (WrapToRange(360, 360) is 360).
// m must be positive (else error 5).
double WrapToRange(double x, double m);

// Angle of the vector (x, y) counter-clockwise from the positive x axis,
// radians in [0, 2 pi); 0 for the null vector.
double Atan2Full(double x, double y);

// Great-circle distance in km between two points given latitude first.
// A radius of 0 means the earth radius 6378.137 km.
double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2, double radius = 0.0);

// a1: bearing from point 1 to point 2, a2: bearing from point 2 to point 1,
// both -180..180 degrees, east positive.
void GreatCircleAngles(double lat1, double lon1, double lat2, double lon2, double& a1, double& a2);

// Crossing of the great circles leaving two stations (longitude first) in
// the given bearings: the one of the two antipodal crossings nearer to the
// stations. lon comes back in 0..360, lat in -90..90.
void IntersectBearings(double lon1, double lat1, double bearing1, double lon2, double lat2,
                       double bearing2, double& lon, double& lat);

// Crossing of two straight bearing lines on the map plane. Parallel lines
// divide by 1e-6 instead of 0 and give a far-away point.
void IntersectLines(double x1, double y1, double bearing1, double x2, double y2, double bearing2,
                    double& x, double& y);

// Pixel of a geographic point on the map picture around (centreLon,
// centreLat) with the given radius in km; y counts upwards from the bottom.
// A point on the far side of the globe gives (-1, -1). A radius of 0 raises
// error 11.
void GlobeToMapXY(double centreLon, double centreLat, double radiusKm, double lon, double lat,
                  double& x, double& y);

// The sines and cosines of a place that the crossing, distance and
// direction formulas take from it, each computed as those formulas do: a
// station's stay the same from one strike to the next.
struct PlaceTrig {
  double lon = 0.0;  // degrees, as given
  double lat = 0.0;
  double l = 0.0;  // lon and lat in radians by the rounded factor
  double sinL = 0.0, cosL = 0.0;
  double sinP = 0.0, cosP = 0.0;
  double sinB = 0.0, cosB = 0.0;  // of the colatitude, by the exact factor
  static PlaceTrig Of(double lon, double lat);
};

// The same of a map's centre for GlobeToMapXY.
struct MapCentreTrig {
  double lon = 0.0;  // degrees, as given
  double lat = 0.0;
  double sinU = 0.0, cosU = 0.0;  // of its reduced latitude
  static MapCentreTrig Of(double lon, double lat);
};

// The functions above with the trigonometry of their fixed places given:
// the same results, bit for bit.
double GreatCircleDistance(const PlaceTrig& from, double lat2, double lon2, double radius = 0.0);
void GreatCircleAngles(double lat1, double lon1, const PlaceTrig& to, double& a1, double& a2);
void IntersectBearings(const PlaceTrig& from1, double bearing1, const PlaceTrig& from2, double bearing2,
                       double& lon, double& lat);
void GlobeToMapXY(const MapCentreTrig& centre, double radiusKm, double lon, double lat, double& x, double& y);

// The trigonometry of the last few places and of the last map centre asked
// for, each kept while its coordinates stay the same to the bit (-0 and 0,
// and NaNs, told apart).
class GlobeTrigCache {
 public:
  PlaceTrig Place(double lon, double lat);
  MapCentreTrig Centre(double lon, double lat);

 private:
  struct Key {
    std::uint64_t lon = 0, lat = 0;
    bool used = false;
    static Key Of(double lon, double lat);
    bool operator==(const Key&) const = default;
  };
  // This station and the stations it locates with.
  static constexpr int kPlaces = 8;
  std::array<Key, kPlaces> placeKeys_{};
  std::array<PlaceTrig, kPlaces> places_{};
  int next_ = 0;
  Key centreKey_{};
  MapCentreTrig centre_{};
};

// The degree, minute and second texts of a decimal coordinate: degrees the
// next lower whole number as "000", minutes and seconds 0..59 as "00"
// (-4.5 gives "-005", "30", "00"). Degrees + minutes / 60 + seconds / 3600
// is the value rounded down to the whole second, as the value stands in
// decimals: 4.35 gives "004", "21", "00", although 4.35 x 3600 falls just
// below 15660 in binary.
void ShowDegMinSec(double value, std::string& degrees, std::string& minutes, std::string& seconds);

}  // namespace pv
