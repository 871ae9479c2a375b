#pragma once
// Angle and number tests, and the colour tables and helpers shared by the
// displays and the map.
//
// Colours are 24-bit values red + 256 x green + 65536 x blue held in a
// 32-bit integer (red in the low byte).
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace pv {

// ---- angles, degrees ----

// Unsigned difference of two directions, 0 to 180.
double AngleDiff(double a, double b);
// Folds a and b to the acute angle (0 to 90) between two lines whose
// directions differ by that much; true when both are at least `limit`.
bool BothFoldedAnglesAtLeast(double a, double b, double limit);
// BothFoldedAnglesAtLeast(AngleDiff(a, ref), AngleDiff(b, ref), limit).
bool SeparationOk(double limit, double ref, double a, double b);
// True when a < -limit or b < -limit.
bool EitherBelowMinusLimit(double a, double b, int16_t limit);
// True when 0 <= x <= scaleWidth and 0 <= y <= scaleHeight (all bounds in).
bool InsidePicture(double x, double y, double scaleWidth, double scaleHeight);
// Angle of the vector (x, y) counter-clockwise from the x axis, degrees.
double VectorAngleDeg(double x, double y);

// ---- numbers ----

// x - floor(x).
double Frac(double x);
// (|x| / m minus its whole part) * m; x and -x agree. m = 0 raises 11
// (6 when x is 0 too).
double ModAbs(double x, double m);

// The larger / smaller of a and b; on a tie, a.
template <class A, class B>
auto VarMax(const A& a, const B& b) -> std::common_type_t<A, B> {
  using R = std::common_type_t<A, B>;
  return b > a ? static_cast<R>(b) : static_cast<R>(a);
}
template <class A, class B>
auto VarMin(const A& a, const B& b) -> std::common_type_t<A, B> {
  using R = std::common_type_t<A, B>;
  return b < a ? static_cast<R>(b) : static_cast<R>(a);
}

// Number of elements met when enumerating c.
template <class C>
int32_t CollectionCount(const C& c) {
  int32_t n = 0;
  for (auto it = std::begin(c); it != std::end(c); ++it) ++n;
  return n;
}

// ---- colours ----

constexpr int32_t RGB(int32_t r, int32_t g, int32_t b) { return r + 256 * g + 65536 * b; }

// Low byte, second byte of c.
int16_t RedOf(int32_t c);
int16_t GreenOf(int32_t c);
// Third byte of c; 255 for a negative c.
int16_t BlueOf(int32_t c);
// 255 above 255, 0 below 0, else v itself (not rounded).
double ClampColor(double v);

// Colour of a map point `ageDays` old with an age window of `ageMinutes`:
// white through yellow and red to black at the end of the window plus one
// minute; black beyond, white for a time in the future. Raises 6 when
// |ageMinutes| + 1 does not fit 16 bits.
int32_t AgeColor(double ageDays, int16_t ageMinutes);

// AgeColor's ramp: the window plus one minute in kAgeRampSteps steps of
// AgeRampStepDays days each (which raises 6 as AgeColor does). The colour
// of an age changes only where the age passes a whole number of steps.
inline constexpr int kAgeRampSteps = 768;
double AgeRampStepDays(int16_t ageMinutes);

// The ramp itself: the colour of an age `x` steps of the ramp old (x a
// number). AgeColor is this after its checks; a caller that has made the
// window's checks once may call it directly.
inline int32_t AgeRampColor(double x) {
  const auto component = [](double v) {
    const double f = std::floor(v);
    return f > 255.0 ? 255 : f < 0.0 ? 0 : static_cast<int32_t>(f);
  };
  if (x >= 768.0) return RGB(0, 0, 0);
  if (x < 0.0) return RGB(255, 255, 255);  // a time in the future
  if (x < 256.0) return RGB(255, 255, component(255.0 - x));
  if (x < 512.0) return RGB(255, component(511.0 - x), 0);
  return RGB(component(767.0 - x), 0, 0);
}

inline constexpr int C_PALETTESIZE = 256;

// The shared colour tables, filled once at start-up by InitMarkerColors,
// BuildRampPalette and BuildGaussPalette, in this order.
struct ColourTables {
  // Marker colours 1 to 3 (index 0 and 4 unused).
  std::array<int16_t, 5> MarkerR{};
  std::array<int16_t, 5> MarkerG{};
  std::array<int16_t, 5> MarkerB{};
  // The amplitude palette; entries 0 to C_PALETTESIZE - 1 are used.
  std::array<int16_t, C_PALETTESIZE + 1> PaletteR{};
  std::array<int16_t, C_PALETTESIZE + 1> PaletteG{};
  std::array<int16_t, C_PALETTESIZE + 1> PaletteB{};
  // Base grey of the station icons.
  int32_t lGreyColor = 0;
};

void InitMarkerColors(ColourTables& t);
void BuildRampPalette(ColourTables& t);
// Builds the palette from the marker colours (InitMarkerColors first).
void BuildGaussPalette(ColourTables& t);

}  // namespace pv
