#include "core/globe.h"

#include <algorithm>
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

double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2, double radius) {
  lat1 = lat1 / kDegPerRadian;
  lon1 = lon1 / kDegPerRadian;
  lat2 = lat2 / kDegPerRadian;
  lon2 = lon2 / kDegPerRadian;
  const double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat2) * std::cos(lat1) * std::cos(lon2 - lon1);
  const double s = SqrtClamped(1.0 - c * c);
  const double central = Atan2Full(c, s);
  if (radius == 0.0) radius = 6378137.0 / 1000.0;
  return Finite(central * radius);
}

void GreatCircleAngles(double lat1, double lon1, double lat2, double lon2, double& a1, double& a2) {
  const double k = 180.0 / kPi;
  const double a = kPi / 2.0 - lat1 / k;
  const double b = kPi / 2.0 - lat2 / k;
  double C = (lon2 - lon1) / k;
  C = WrapToRange(C + kPi, 2.0 * kPi) - kPi;

  const double cosc = std::cos(a) * std::cos(b) + std::sin(a) * std::sin(b) * std::cos(C);
  const double sinc = SqrtClamped(1.0 - cosc * cosc);

  double cosT1 = 0.0;
  if (sinc * std::sin(a) != 0.0) cosT1 = (std::cos(b) - std::cos(a) * cosc) / (sinc * std::sin(a));
  double cosT2 = 0.0;
  if (sinc * std::sin(b) != 0.0) cosT2 = (std::cos(a) - std::cos(b) * cosc) / (sinc * std::sin(b));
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
  const double l1 = lon1 / kDegPerRadian, p1 = lat1 / kDegPerRadian;
  const double b1 = (bearing1 + 90.0) / kDegPerRadian;
  const double l2 = lon2 / kDegPerRadian, p2 = lat2 / kDegPerRadian;
  const double b2 = (bearing2 + 90.0) / kDegPerRadian;

  // A point (lon, lat) of the unit sphere is (sin lat, -cos lat cos lon,
  // cos lat sin lon); u1, u2 are the normals of the two great circles.
  const double u1x = std::cos(b1) * std::cos(p1);
  const double u1y = std::sin(l1) * std::sin(b1) + std::cos(l1) * std::sin(p1) * std::cos(b1);
  const double u1z = std::cos(l1) * std::sin(b1) - std::sin(l1) * std::sin(p1) * std::cos(b1);
  const double u2x = std::cos(b2) * std::cos(p2);
  const double u2y = std::sin(l2) * std::sin(b2) + std::cos(l2) * std::sin(p2) * std::cos(b2);
  const double u2z = std::cos(l2) * std::sin(b2) - std::sin(l2) * std::sin(p2) * std::cos(b2);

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
  const double s1x = std::sin(p1), s1y = -std::cos(p1) * std::cos(l1), s1z = std::cos(p1) * std::sin(l1);
  const double s2x = std::sin(p2), s2y = -std::cos(p2) * std::cos(l2), s2z = std::cos(p2) * std::sin(l2);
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
  const double a = kWgs84A;
  const double f = 1.0 / kWgs84InvF;
  const double b = (1.0 - f) * a;
  const double rad = kPi / 180.0;

  const double L = (lon - centreLon) * rad;
  const double U1 = std::atan((1.0 - f) * std::tan(centreLat * rad));
  const double U2 = std::atan((1.0 - f) * std::tan(lat * rad));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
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
