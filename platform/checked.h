#pragma once
// Arithmetic that fails the way the program's handlers expect. Plain C++
// arithmetic never fails: it wraps, truncates, or produces NaN and infinity
// that then travel silently into pictures, logs and the wire. These helpers
// raise the numbered run-time errors instead:
//   5  invalid procedure call   Log of x <= 0, Sqr of x < 0
//   6  overflow                 a conversion out of range, an overflowing
//                               result, 0 / 0, any NaN or infinity
//   9  subscript out of range   an array index outside its bounds
//   11 division by zero         x / 0 for x <> 0, integer \ 0 and Mod 0
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <array>
#include <vector>

#include "platform/vberror.h"

namespace pv {

// Passes a finite value on; raises 6 for NaN or infinity.
double Finite(double x);
float Finite(float x);

// Rounds to the nearest whole number, a half to the even neighbour
// (0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -2.5 -> -2). Raises 6 for NaN/infinity.
double RoundHalfEven(double x);

// Conversions to 16-bit and 32-bit integers: rounded as RoundHalfEven, then
// raising 6 when the result does not fit (CInt(32767.5) overflows,
// CInt(-32768.5) gives -32768).
int16_t CInt(double x);
int32_t CLng(double x);
// To single precision: raises 6 when the value is beyond float's range.
float CSng(double x);

// The whole part: Fix truncates toward zero, Int rounds down
// (Fix(-2.5) = -2, Int(-2.5) = -3). Both raise 6 for NaN/infinity.
double Fix(double x);
double Int(double x);

// Floating division: 11 when b is 0 and a is not, 6 for 0 / 0 (the old
// platform's numbering), 6 when the quotient overflows or an operand is
// not finite.
double Div(double a, double b);

// Integer division (the "\" operator) and remainder, truncating toward zero;
// the remainder takes the sign of the dividend. Raise 11 for a zero
// divisor; IDiv(INT32_MIN, -1) does not fit and raises 6. To divide
// floating values the old way, convert first: IDiv(CLng(a), CLng(b)).
int32_t IDiv(int32_t a, int32_t b);
int32_t Mod(int32_t a, int32_t b);

// Raise 5 outside their domain (Log: x <= 0, Sqr: x < 0), 6 for NaN/inf.
double Log(double x);
double Sqr(double x);
// Raises 6 when e^x overflows (x above about 709.78) or x is not finite.
double Exp(double x);

// Checked element access for a zero-based vector: raises 9 outside [0, size).
template <class T>
T& At(std::vector<T>& v, long i) {
  if (i < 0 || static_cast<unsigned long>(i) >= v.size()) Raise(kErrSubscript);
  return v[static_cast<size_t>(i)];
}
template <class T>
const T& At(const std::vector<T>& v, long i) {
  if (i < 0 || static_cast<unsigned long>(i) >= v.size()) Raise(kErrSubscript);
  return v[static_cast<size_t>(i)];
}

// The same for a fixed-size array.
template <class T, size_t N>
T& At(std::array<T, N>& v, long i) {
  if (i < 0 || static_cast<unsigned long>(i) >= N) Raise(kErrSubscript);
  return v[static_cast<size_t>(i)];
}
template <class T, size_t N>
const T& At(const std::array<T, N>& v, long i) {
  if (i < 0 || static_cast<unsigned long>(i) >= N) Raise(kErrSubscript);
  return v[static_cast<size_t>(i)];
}

// An array with bounds chosen by the declaration (a(1 To 100) or a(0 To 100)).
// Every access is checked and raises 9 outside [LBound, UBound]. Bounds are
// 32-bit, as the old arrays' were; bounds outside that range raise 9. An
// array may be empty (upper = lower - 1); an upper bound below that raises 9.
template <class T>
class VbArray {
 public:
  VbArray() = default;
  VbArray(long lower, long upper, const T& fill = T()) { ReDim(lower, upper, fill); }
  // Given contents, the first one at index lower.
  VbArray(long lower, std::initializer_list<T> items) {
    if (lower < INT32_MIN || lower > INT32_MAX) Raise(kErrSubscript);
    CheckBounds(lower, lower + static_cast<long>(items.size()) - 1);
    items_.assign(items);
    lower_ = lower;
  }

  long LBound() const { return lower_; }
  long UBound() const { return lower_ + Count() - 1; }
  long Count() const { return static_cast<long>(items_.size()); }
  bool Contains(long i) const { return i >= lower_ && i <= UBound(); }

  T& operator()(long i) { return items_[Offset(i)]; }
  const T& operator()(long i) const { return items_[Offset(i)]; }

  // New bounds; the contents are reset to fill.
  void ReDim(long lower, long upper, const T& fill = T()) {
    const size_t n = CheckBounds(lower, upper);
    items_.assign(n, fill);
    lower_ = lower;
  }
  // New upper bound; elements that stay keep their values.
  void ReDimPreserve(long upper, const T& fill = T()) {
    items_.resize(CheckBounds(lower_, upper), fill);
  }

  // The raw storage, for algorithms that need contiguous data.
  std::vector<T>& Items() { return items_; }
  const std::vector<T>& Items() const { return items_; }

 private:
  size_t Offset(long i) const {
    if (!Contains(i)) Raise(kErrSubscript);
    return static_cast<size_t>(i - lower_);
  }
  // With both bounds inside 32 bits, every sum above fits in a long.
  static size_t CheckBounds(long lower, long upper) {
    if (lower < INT32_MIN || lower > INT32_MAX || upper < INT32_MIN || upper > INT32_MAX ||
        upper < lower - 1)
      Raise(kErrSubscript);
    return static_cast<size_t>(upper - lower + 1);
  }

  long lower_ = 0;
  std::vector<T> items_;
};

}  // namespace pv
