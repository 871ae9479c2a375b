#include "platform/checked.h"

#include <cfloat>
#include <cmath>

namespace pv {

double Finite(double x) {
  if (!std::isfinite(x)) Raise(kErrOverflow);
  return x;
}

float Finite(float x) {
  if (!std::isfinite(x)) Raise(kErrOverflow);
  return x;
}

double RoundHalfEven(double x) {
  Finite(x);
  const double whole = std::trunc(x);
  // x - trunc(x) is exact for every double, so a true half is seen as one
  // (adding 0.5 and flooring would turn 0.49999999999999994 into 1).
  const double frac = x - whole;
  if (std::fabs(frac) != 0.5) return std::round(x);
  if (std::fmod(whole, 2.0) == 0.0) return whole;
  return whole + (x > 0 ? 1.0 : -1.0);
}

int16_t CInt(double x) {
  const double r = RoundHalfEven(x);
  if (r < INT16_MIN || r > INT16_MAX) Raise(kErrOverflow);
  return static_cast<int16_t>(r);
}

int32_t CLng(double x) {
  const double r = RoundHalfEven(x);
  if (r < INT32_MIN || r > INT32_MAX) Raise(kErrOverflow);
  return static_cast<int32_t>(r);
}

float CSng(double x) {
  // Converting a double beyond float's range is undefined, not infinity.
  if (std::fabs(Finite(x)) > static_cast<double>(FLT_MAX)) Raise(kErrOverflow);
  return static_cast<float>(x);
}

double Fix(double x) { return std::trunc(Finite(x)); }

double Int(double x) { return std::floor(Finite(x)); }

double Div(double a, double b) {
  Finite(a);
  Finite(b);
  if (b == 0.0) Raise(a == 0.0 ? kErrOverflow : kErrDivByZero);
  return Finite(a / b);
}

int32_t IDiv(int32_t a, int32_t b) {
  if (b == 0) Raise(kErrDivByZero);
  if (a == INT32_MIN && b == -1) Raise(kErrOverflow);
  return a / b;
}

int32_t Mod(int32_t a, int32_t b) {
  if (b == 0) Raise(kErrDivByZero);
  if (b == -1) return 0;  // INT32_MIN % -1 is undefined in C++
  return a % b;
}

double Log(double x) {
  if (Finite(x) <= 0.0) Raise(kErrInvalidCall);
  return std::log(x);
}

double Sqr(double x) {
  if (Finite(x) < 0.0) Raise(kErrInvalidCall);
  return std::sqrt(x);
}

double Exp(double x) { return Finite(std::exp(Finite(x))); }

}  // namespace pv
