#include "core/globe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/vberror.h"

namespace pv {

namespace {

// Division that fails the way the old arithmetic did instead of producing
// an infinity or a NaN: 11 for x / 0, 6 (overflow) for 0 / 0 or a result too
// large for a double.
double Divide(double num, double den) {
  if (den == 0.0) Raise(num == 0.0 ? kErrOverflow : kErrDivByZero);
  const double r = num / den;
  if (!std::isfinite(r)) Raise(kErrOverflow);
  return r;
}

double Finite(double v) {
  if (!std::isfinite(v)) Raise(kErrOverflow);
  return v;
}

// Square root of a value that should lie in 0..1 but may stray just below 0
// through rounding (1 - c * c with |c| a hair above 1).
double SqrtClamped(double v) { return std::sqrt(std::max(0.0, v)); }

double Norm3(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// Whole number with at least `width` digits, sign in front: the "000"/"00"
// number patterns.
std::string ZeroPadded(int64_t v, int width) {
  const bool negative = v < 0;
  uint64_t mag = negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + mag % 10));
    mag /= 10;
  } while (mag != 0);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

double WrapToRange(double x, double m) {
  if (std::isnan(m) || std::isnan(x) || !(m > 0.0)) Raise(kErrInvalidCall);
  if (!std::isfinite(m) || !std::isfinite(x)) Raise(kErrOverflow);
  // Values many turns away are brought near first: stepping by m would take
  // very long, and stop moving at all once m is below the spacing of doubles
  // around x.
  if (std::fabs(x) > m * 1.0e6) x = std::fmod(x, m);
  while (x < 0.0) x = x + m;
  while (x > m) x = x - m;
  return x;
}

double Atan2Full(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) Raise(kErrInvalidCall);
  if (std::isinf(x) || std::isinf(y)) Raise(kErrOverflow);
  if (x == 0.0 && y == 0.0) return 0.0;
  double a;
  if (std::fabs(y) < std::fabs(x)) {
    a = std::atan(y / x);
  } else {
    a = kPi / 2.0 - std::atan(x / y);
  }
  if (x < 0.0 && -y > x) a += kPi;
  if (y < 0.0 && x > 0.0) a += kPi;
  if (y < 0.0 && -y < x) a += kPi;
  if (x == 0.0 && y < 0.0) a = 3.0 * kPi / 2.0;
  return a;
}

namespace {

// The parts of PlaceTrig the crossing and the distance take (the rounded
// factor), and those the directions take (the exact one).
void SetRoundedTrig(PlaceTrig& t, double lon, double lat) {
  t.lon = lon;
  t.lat = lat;
  t.l = lon / kDegPerRadian;
  const double p = lat / kDegPerRadian;
  t.sinL = std::sin(t.l);
  t.cosL = std::cos(t.l);
  t.sinP = std::sin(p);
  t.cosP = std::cos(p);
}

void SetColatitudeTrig(PlaceTrig& t, double lon, double lat) {
  t.lon = lon;
  t.lat = lat;
  const double b = kPi / 2.0 - lat / (180.0 / kPi);
  t.sinB = std::sin(b);
  t.cosB = std::cos(b);
}

}  // namespace

PlaceTrig PlaceTrig::Of(double lon, double lat) {
  PlaceTrig t;
  SetRoundedTrig(t, lon, lat);
  SetColatitudeTrig(t, lon, lat);
  return t;
}

MapCentreTrig MapCentreTrig::Of(double lon, double lat) {
  const double f = 1.0 / kWgs84InvF;
  const double U = std::atan((1.0 - f) * std::tan(lat * (kPi / 180.0)));
  return MapCentreTrig{lon, lat, std::sin(U), std::cos(U)};
}

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2, double radius) {
  PlaceTrig from;
  SetRoundedTrig(from, lon1, lat1);
  return GreatCircleDistance(from, lat2, lon2, radius);
}

double GreatCircleDistance(const PlaceTrig& from, double lat2, double lon2, double radius) {
  lat2 = lat2 / kDegPerRadian;
  lon2 = lon2 / kDegPerRadian;
  const double c = from.sinP * std::sin(lat2) + std::cos(lat2) * from.cosP * std::cos(lon2 - from.l);
  const double s = SqrtClamped(1.0 - c * c);
  const double central = Atan2Full(c, s);
  if (radius == 0.0) radius = 6378137.0 / 1000.0;
  return Finite(central * radius);
}

void GreatCircleAngles(double lat1, double lon1, double lat2, double lon2, double& a1, double& a2) {
  PlaceTrig to;
  SetColatitudeTrig(to, lon2, lat2);
  GreatCircleAngles(lat1, lon1, to, a1, a2);
}

void GreatCircleAngles(double lat1, double lon1, const PlaceTrig& to, double& a1, double& a2) {
  const double k = 180.0 / kPi;
  const double a = kPi / 2.0 - lat1 / k;
  double C = (to.lon - lon1) / k;
  C = WrapToRange(C + kPi, 2.0 * kPi) - kPi;

  const double cosA = std::cos(a), sinA = std::sin(a);
  const double cosc = cosA * to.cosB + sinA * to.sinB * std::cos(C);
  const double sinc = SqrtClamped(1.0 - cosc * cosc);

  double cosT1 = 0.0;
  if (sinc * sinA != 0.0) cosT1 = (to.cosB - cosA * cosc) / (sinc * sinA);
  double cosT2 = 0.0;
  if (sinc * to.sinB != 0.0) cosT2 = (cosA - to.cosB * cosc) / (sinc * to.sinB);
  cosT1 = std::clamp(Finite(cosT1), -1.0, 1.0);
  cosT2 = std::clamp(Finite(cosT2), -1.0, 1.0);

  const double t1 = Atan2Full(cosT1, std::sqrt(1.0 - cosT1 * cosT1)) * k;
  const double t2 = Atan2Full(cosT2, std::sqrt(1.0 - cosT2 * cosT2)) * k;
  if (C < 0.0) {
    a1 = -t1;
    a2 = t2;
  } else {
    a1 = t1;
    a2 = -t2;
  }
}

void IntersectBearings(double lon1, double lat1, double bearing1, double lon2, double lat2,
                       double bearing2, double& lon, double& lat) {
  PlaceTrig from1;
  PlaceTrig from2;
  SetRoundedTrig(from1, lon1, lat1);
  SetRoundedTrig(from2, lon2, lat2);
  IntersectBearings(from1, bearing1, from2, bearing2, lon, lat);
}

void IntersectBearings(const PlaceTrig& from1, double bearing1, const PlaceTrig& from2, double bearing2,
                       double& lon, double& lat) {
  const double b1 = (bearing1 + 90.0) / kDegPerRadian;
  const double b2 = (bearing2 + 90.0) / kDegPerRadian;
  const double sinB1 = std::sin(b1), cosB1 = std::cos(b1);
  const double sinB2 = std::sin(b2), cosB2 = std::cos(b2);

  // A point (lon, lat) of the unit sphere is (sin lat, -cos lat cos lon,
  // cos lat sin lon); u1, u2 are the normals of the two great circles.
  const double u1x = cosB1 * from1.cosP;
  const double u1y = from1.sinL * sinB1 + from1.cosL * from1.sinP * cosB1;
  const double u1z = from1.cosL * sinB1 - from1.sinL * from1.sinP * cosB1;
  const double u2x = cosB2 * from2.cosP;
  const double u2y = from2.sinL * sinB2 + from2.cosL * from2.sinP * cosB2;
  const double u2z = from2.cosL * sinB2 - from2.sinL * from2.sinP * cosB2;

  const double cx = u1y * u2z - u1z * u2y;
  const double cy = u1z * u2x - u1x * u2z;
  const double cz = u1x * u2y - u1y * u2x;

  double ix = 0.0, iy = 0.0, iz = 0.0;
  if (cx != 0.0) {
    const double ry = Divide(cy, cx);
    const double rz = Divide(cz, cx);
    const double n = Finite(std::sqrt(1.0 + ry * ry + rz * rz));
    ix = 1.0 / n;
    iy = ry / n;
    iz = rz / n;
  }

  // Of the two antipodal crossings take the one nearer to the stations.
  const double s1x = from1.sinP, s1y = -from1.cosP * from1.cosL, s1z = from1.cosP * from1.sinL;
  const double s2x = from2.sinP, s2y = -from2.cosP * from2.cosL, s2z = from2.cosP * from2.sinL;
  const double near = Norm3(ix - s2x, iy - s2y, iz - s2z) + Norm3(ix - s1x, iy - s1y, iz - s1z);
  const double far = Norm3(-ix - s2x, -iy - s2y, -iz - s2z) + Norm3(-ix - s1x, -iy - s1y, -iz - s1z);
  if (far < near) {
    ix = -ix;
    iy = -iy;
    iz = -iz;
  }

  const double c = SqrtClamped(1.0 - ix * ix);
  double p = 0.0, q = 0.0;
  if (c != 0.0) {
    p = iy / (-c);
    q = iz / c;
  }
  lat = Atan2Full(c, ix) * kDegPerRadian;
  if (lat > 180.0) lat = lat - 360.0;
  lon = Atan2Full(p, q) * kDegPerRadian;
}

void IntersectLines(double x1, double y1, double bearing1, double x2, double y2, double bearing2,
                    double& x, double& y) {
  const double a1 = std::tan((90.0 - bearing1) * kDegToRad);
  const double b1 = y1 - a1 * x1;
  const double a2 = std::tan((90.0 - bearing2) * kDegToRad);
  const double b2 = y2 - a2 * x2;
  double den = a1 - a2;
  if (den == 0.0) den = 1e-6;
  const double rx = Finite((b2 - b1) / den);
  const double ry = Finite(a1 * rx + b1);
  x = rx;
  y = ry;
}

void GlobeToMapXY(double centreLon, double centreLat, double radiusKm, double lon, double lat,
                  double& x, double& y) {
  GlobeToMapXY(MapCentreTrig::Of(centreLon, centreLat), radiusKm, lon, lat, x, y);
}

void GlobeToMapXY(const MapCentreTrig& centre, double radiusKm, double lon, double lat, double& x, double& y) {
  const double a = kWgs84A;
  const double f = 1.0 / kWgs84InvF;
  const double b = (1.0 - f) * a;
  const double rad = kPi / 180.0;

  const double L = (lon - centre.lon) * rad;
  const double U2 = std::atan((1.0 - f) * std::tan(lat * rad));
  const double sinU1 = centre.sinU, cosU1 = centre.cosU;
  const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

  // One pass of the inverse formula; lambda is not iterated further.
  double lambda = L;
  double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
  const double e1 = cosU2 * sinLambda;
  const double e2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
  const double sinSigma = std::sqrt(e1 * e1 + e2 * e2);
  const double cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
  const double sigma = Atan2Full(cosSigma, sinSigma);
  const double t = cosSigma != 0.0 ? sinSigma / cosSigma : 0.0;
  const double sinAlpha = sinSigma != 0.0 ? cosU1 * cosU2 * sinLambda / sinSigma : 0.0;
  const double cos2Alpha = 1.0 - sinAlpha * sinAlpha;
  const double cos2SigmaM = cos2Alpha != 0.0 ? cosSigma - 2.0 * sinU1 * sinU2 / cos2Alpha : 0.0;
  const double C = f / 16.0 * cos2Alpha * (4.0 + f * (4.0 - 3.0 * cos2Alpha));
  lambda = L + (1.0 - C) * f * sinAlpha *
                   (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));

  const double uSq = cos2Alpha * (a * a - b * b) / (b * b);
  const double A = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
  const double B = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
  const double deltaSigma =
      B * sinSigma *
      (cos2SigmaM + B / 4.0 * (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                               B / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                                   (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
  const double s = b * A * (t - deltaSigma);

  sinLambda = std::sin(lambda);
  cosLambda = std::cos(lambda);
  const double theta = Atan2Full(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);

  const double d = a * std::atan(s / a);
  const double r = Divide(d / 1000.0, radiusKm);
  if (r < 0.0) {
    x = -1.0;
    y = -1.0;
    return;
  }
  const double rx = kMapPixels - (kMapPixels / 2.0 - kMapPixels / 2.0 * r * std::cos(theta));
  const double ry = kMapPixels - (kMapPixels / 2.0 - kMapPixels / 2.0 * r * std::sin(theta));
  x = Finite(rx);
  y = Finite(ry);
}

GlobeTrigCache::Key GlobeTrigCache::Key::Of(double lon, double lat) {
  return Key{std::bit_cast<std::uint64_t>(lon), std::bit_cast<std::uint64_t>(lat), true};
}

PlaceTrig GlobeTrigCache::Place(double lon, double lat) {
  const Key key = Key::Of(lon, lat);
  for (int i = 0; i < kPlaces; ++i) {
    if (placeKeys_[static_cast<std::size_t>(i)] == key) return places_[static_cast<std::size_t>(i)];
  }
  const auto at = static_cast<std::size_t>(next_);
  next_ = (next_ + 1) % kPlaces;
  placeKeys_[at] = key;
  places_[at] = PlaceTrig::Of(lon, lat);
  return places_[at];
}

MapCentreTrig GlobeTrigCache::Centre(double lon, double lat) {
  const Key key = Key::Of(lon, lat);
  if (!(centreKey_ == key)) {
    centreKey_ = key;
    centre_ = MapCentreTrig::Of(lon, lat);
  }
  return centre_;
}

void ShowDegMinSec(double value, std::string& degrees, std::string& minutes, std::string& seconds) {
  // The minute and second counts are whole 32-bit numbers in the remainder
  // step; anything beyond is an overflow, as is a non-finite value.
  if (!std::isfinite(value) || std::fabs(value * 3600.0) >= 2147483648.0) Raise(kErrOverflow);
  // The whole seconds, counted once, so that the three texts agree. A value
  // that is a whole second in decimals may come out a hair below it in
  // binary (4.35 x 3600 = 15659.999...). The nudge puts it back on the
  // second: it is far above the rounding error of the product, and far
  // below 0.004 s, the least by which a value with five decimals that is
  // not a whole second lies under the next one.
  constexpr double kNudgeSeconds = 1e-6;
  const auto total = static_cast<int64_t>(std::floor(value * 3600.0 + kNudgeSeconds));
  const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); };
  const int64_t deg = floorDiv(total, 3600);
  const int64_t min = floorDiv(total, 60);
  degrees = ZeroPadded(deg, 3);
  minutes = ZeroPadded(((min % 60) + 60) % 60, 2);
  seconds = ZeroPadded(((total % 60) + 60) % 60, 2);
}

}  // namespace pv
