/*
 * Holds the angle tests, the remainder and colour-byte helpers, and the age-ramp and palette
 * builders, raising VbError codes on bad arithmetic. BuildGaussPalette reads the marker colours in
 * the same ColourTables, so InitMarkerColors must run first. Each palette entry mixes three bells
 * weighted by markers 3, 2 and 1, and is then scaled so that its strongest component is 255.
 */
#include "core/mathutil.h"

#include <cmath>
#include <cstdlib>

#include "core/globe.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// Nearest whole number, halves to even, into a 16-bit integer; outside the
// range (or not a number) it is an overflow.
int16_t RoundInt16(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -32768.0 && r <= 32767.0)) Raise(kErrOverflow);
  return static_cast<int16_t>(r);
}

// Bell weight of palette centre c at index i.
double Bell(int i, int c) {
  // At 0.0128 per index step, an index 127 away gives k = 1.6256 and a weight of about 0.071.
  const double k = (i - c) * 0.0002 * 64;
  return std::exp(-(k * k));
}

// Minutes of the age ramp: the window plus one.
int32_t AgeRampMinutes(int16_t ageMinutes) {
  // Widened first so that abs(-32768) gives 32768 without overflow; the window of 32769 then
  // raises, so |ageMinutes| may be at most 32766.
  const int32_t window = std::abs(static_cast<int32_t>(ageMinutes)) + 1;
  if (window > 32767) Raise(kErrOverflow);  // held as a 16-bit integer
  return window;
}

}  // namespace

double AngleDiff(double a, double b) {
  // For example a = 10, b = 350 gives -340, which wraps to 20.
  double r = WrapToRange(a - b, 360.0);
  if (r > 180.0) r = 360.0 - r;
  return r;
}

bool BothFoldedAnglesAtLeast(double a, double b, double limit) {
  // For example 170 stays 170 and folds to the acute 10.
  a = WrapToRange(a, 180.0);
  if (a > 90.0) a = 180.0 - a;
  b = WrapToRange(b, 180.0);
  if (b > 90.0) b = 180.0 - b;
  a = WrapToRange(a, 180.0);
  b = WrapToRange(b, 180.0);
  return a >= limit && b >= limit;
}

bool SeparationOk(double limit, double ref, double a, double b) {
  return BothFoldedAnglesAtLeast(AngleDiff(a, ref), AngleDiff(b, ref), limit);
}

bool EitherBelowMinusLimit(double a, double b, int16_t limit) {
  const double m = -static_cast<double>(limit);
  return a < m || b < m;
}

bool InsidePicture(double x, double y, double scaleWidth, double scaleHeight) {
  return x >= 0.0 && x <= scaleWidth && y >= 0.0 && y <= scaleHeight;
}

double VectorAngleDeg(double x, double y) { return Atan2Full(x, y) * kRadToDeg; }

double Frac(double x) { return x - std::floor(x); }

double ModAbs(double x, double m) {
  if (m == 0.0) Raise(x == 0.0 ? kErrOverflow : kErrDivByZero);
  // Dividing |x| makes x and -x agree: ModAbs(-7, 3) takes 7 / 3 and gives about 1.
  const double q = std::fabs(x) / m;
  if (!std::isfinite(q)) Raise(kErrOverflow);
  return (q - std::floor(q)) * m;
}

int16_t RedOf(int32_t c) { return static_cast<int16_t>(c & 0xFF); }

int16_t GreenOf(int32_t c) { return static_cast<int16_t>((c >> 8) & 0xFF); }

int16_t BlueOf(int32_t c) {
  if (c < 0) return 255;
  return static_cast<int16_t>((c / 65536) & 0xFF);
}

double ClampColor(double v) {
  if (v > 255.0) return 255.0;
  if (v < 0.0) return 0.0;
  return v;
}

double AgeRampStepDays(int16_t ageMinutes) {
  // A 59-minute window spans 60 minutes, so each step is 60 / (1440 x 768) days.
  return AgeRampMinutes(ageMinutes) / (24.0 * 60.0 * kAgeRampSteps);
}

int32_t AgeColor(double ageDays, int16_t ageMinutes) {
  const int32_t window = AgeRampMinutes(ageMinutes);
  if (std::isnan(ageDays)) Raise(kErrInvalidCall);
  // The age in minutes over the window, times 768 steps. With ageMinutes 59 and an age of 30
  // minutes, x = 384, which gives RGB(255, 127, 0). The window is checked before NaN, so an
  // oversized window raises 6 first.
  return AgeRampColor(ageDays * 24 * 60 * 60 / window / 60 * kAgeRampSteps);
}

void InitMarkerColors(ColourTables& t) {
  t.MarkerR[1] = 196;
  t.MarkerG[1] = 0;
  t.MarkerB[1] = 0;
  t.MarkerR[2] = 196;
  t.MarkerG[2] = 196;
  t.MarkerB[2] = 0;
  t.MarkerR[3] = 144;
  t.MarkerG[3] = 144;
  t.MarkerB[3] = 255;
}

void BuildRampPalette(ColourTables& t) { t.lGreyColor = RGB(128, 128, 128); }

void BuildGaussPalette(ColourTables& t) {
  using Table = std::array<int16_t, C_PALETTESIZE + 1>;
  using Marker = std::array<int16_t, 5>;
  Table* const palette[3] = {&t.PaletteR, &t.PaletteG, &t.PaletteB};
  const Marker* const marker[3] = {&t.MarkerR, &t.MarkerG, &t.MarkerB};

  for (int i = 0; i < C_PALETTESIZE; ++i) {
    const double g0 = Bell(i, 0), g127 = Bell(i, 127), g255 = Bell(i, 255);
    for (int k = 0; k < 3; ++k) {
      Table& px = *palette[k];
      const Marker& mx = *marker[k];
      // The index-255 bell sets the base; the other two are added only where they raise the value.
      px[i] = RoundInt16(ClampColor(mx[3] * g255));
      double s = px[i] + mx[2] * g127;
      if (px[i] < s) px[i] = RoundInt16(s);
      s = px[i] + mx[1] * g0;
      if (px[i] < s) px[i] = RoundInt16(s);
    }
    // The strongest component becomes 255; the scale is taken once, before
    // any component of this entry is changed.
    int16_t m = t.PaletteR[i];
    if (t.PaletteG[i] > m) m = t.PaletteG[i];
    if (t.PaletteB[i] > m) m = t.PaletteB[i];
    // Raises 11 when all three components of the entry rounded to 0.
    if (m == 0) Raise(kErrDivByZero);
    for (Table* px : palette) (*px)[i] = RoundInt16((*px)[i] * (255.0 / m));
  }
  // The lowest entries fade towards half brightness at index 0.
  for (int i = 0; i < 32; ++i) {
    // 255 at index 0 becomes 127.5, which rounds to even, 128; index 31 keeps 63/64.
    for (Table* px : palette) (*px)[i] = RoundInt16((*px)[i] * (32 + i) / 64.0);
  }
}

}  // namespace pv
