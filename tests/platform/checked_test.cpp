/*
 * Tests the checked numeric helpers: half-even rounding, range-checked conversions, whole-part
 * functions, guarded arithmetic, and bounds-checked vector and VbArray access. Each test is
 * table-driven, looping over case structs. Failures are read through ErrorOf, which gives the
 * error number a callable raised, or 0 when it returned normally.
 */
#include "support/errors.h"
#include "platform/checked.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace pv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::ErrorOf;

// Expected outputs are whole numbers, so EXPECT_EQ can compare the doubles exactly.
struct RoundCase {
  double in;
  double out;
};

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, and 1e15 + 0.5 gives the even 1e15.
// 4503599627370497.0 is already whole and must come back unchanged.
TEST(CheckedRound, HalvesGoToTheEvenNeighbour) {
  const RoundCase cases[] = {
      {0.5, 0},   {1.5, 2},     {2.5, 2},    {3.5, 4},     {-0.5, 0},  {-1.5, -2},
      {-2.5, -2}, {-3.5, -4},   {0.4, 0},    {0.6, 1},     {-0.6, -1}, {2.4999999, 2},
      {1e15 + 0.5, 1e15},        {1e15 + 1.5, 1e15 + 2},    {4503599627370497.0, 4503599627370497.0},
      // The largest double below one half must not round up (the
      // floor(x + 0.5) trap).
      {0.49999999999999994, 0},  {-0.49999999999999994, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.in), c.out) << "in " << c.in;
  }
}

TEST(CheckedConvert, CIntAndCLngRoundAndCheckTheirRange) {
  // intErr and lngErr decide whether expectInt and expectLng hold a value or the error number the
  // call must raise.
  struct Case {
    double in;
    int expectInt;  // expected CInt, or the error number when err is set
    bool intErr;
    long long expectLng;
    bool lngErr;
  };
  // Rounding happens before the range check. For example, 32767.5 rounds to the even 32768, which
  // is too big for CInt (error 6) but fine for CLng. -32768.5 rounds to -32768, which is in range
  // for both.
  const Case cases[] = {
      {2.5, 2, false, 2, false},
      {-2.5, -2, false, -2, false},
      {32767.0, 32767, false, 32767, false},
      {32767.4, 32767, false, 32767, false},
      {32767.5, 6, true, 32768, false},  // rounds to 32768: too big for 16 bits
      {-32768.5, -32768, false, -32768, false},  // rounds to the even -32768
      {-32768.6, 6, true, -32769, false},
      {2147483647.4, 6, true, 2147483647, false},
      {2147483647.5, 6, true, 6, true},
      {-2147483648.5, 6, true, -2147483648LL, false},
      {-2147483649.0, 6, true, 6, true},
      {kNaN, 6, true, 6, true},
      {kInf, 6, true, 6, true},
      {-kInf, 6, true, 6, true},
  };
  for (const auto& c : cases) {
    // Many rows share the same expectations, so the trace names the input that failed.
    SCOPED_TRACE(std::to_string(c.in));
    if (c.intErr)
      EXPECT_EQ(ErrorOf([&] { CInt(c.in); }), c.expectInt);
    else
      EXPECT_EQ(CInt(c.in), c.expectInt);
    if (c.lngErr)
      EXPECT_EQ(ErrorOf([&] { CLng(c.in); }), c.expectLng);
    else
      EXPECT_EQ(CLng(c.in), c.expectLng);
  }
}

// -FLT_MAX converts exactly, but 1e39 lies beyond float range and must raise 6 instead of becoming
// infinity.
TEST(CheckedConvert, CSngRaisesBeyondFloatRange) {
  EXPECT_EQ(CSng(1.5), 1.5f);
  EXPECT_EQ(CSng(-static_cast<double>(FLT_MAX)), -FLT_MAX);
  EXPECT_EQ(ErrorOf([] { CSng(1e39); }), 6);
  EXPECT_EQ(ErrorOf([] { CSng(-1e39); }), 6);
  EXPECT_EQ(ErrorOf([] { CSng(kNaN); }), 6);
}

// Fix truncates toward zero while Int floors: -2.7 gives -2 and -3, and -0.1 gives 0 and -1.
TEST(CheckedWholePart, FixTruncatesIntFloors) {
  const struct {
    double in, fix, floor;
  } cases[] = {{2.7, 2, 2}, {-2.7, -2, -3}, {-2.5, -2, -3}, {-0.1, 0, -1}, {3.0, 3, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(Fix(c.in), c.fix) << c.in;
    EXPECT_EQ(Int(c.in), c.floor) << c.in;
  }
  EXPECT_EQ(ErrorOf([] { Fix(kNaN); }), 6);
  EXPECT_EQ(ErrorOf([] { Int(-kInf); }), 6);
}

// std::function lets lambdas of different types share one array. An err of 0 means the call must
// raise nothing. 1 / 0 raises 11 but 0 / 0 raises 6, so a zero divisor is told apart by its
// dividend. Exp(-1000) underflowing to 0 is not an error.
TEST(CheckedArithmetic, FailuresRaiseTheirNumbers) {
  const struct {
    const char* what;
    std::function<void()> f;
    int err;
  } cases[] = {
      {"1 / 0", [] { Div(1, 0); }, 11},
      {"-1 / -0", [] { Div(-1, -0.0); }, 11},
      {"0 / 0", [] { Div(0, 0); }, 6},
      {"overflowing quotient", [] { Div(1e308, 1e-308); }, 6},
      {"NaN dividend", [] { Div(kNaN, 1); }, 6},
      {"infinite divisor", [] { Div(1, kInf); }, 6},
      {"7 \\ 0", [] { IDiv(7, 0); }, 11},
      {"min \\ -1", [] { IDiv(INT32_MIN, -1); }, 6},
      {"7 Mod 0", [] { Mod(7, 0); }, 11},
      {"Log 0", [] { Log(0); }, 5},
      {"Log -1", [] { Log(-1); }, 5},
      {"Log NaN", [] { Log(kNaN); }, 6},
      {"Sqr -1", [] { Sqr(-1); }, 5},
      {"Sqr inf", [] { Sqr(kInf); }, 6},
      {"Exp 710", [] { Exp(710); }, 6},
      {"Exp -inf", [] { Exp(-kInf); }, 6},
      {"Finite NaN", [] { Finite(kNaN); }, 6},
      {"Finite float inf", [] { Finite(std::numeric_limits<float>::infinity()); }, 6},
      // Successes raise nothing.
      {"6 / 4", [] { Div(6, 4); }, 0},
      {"0 / 5", [] { Div(0, 5); }, 0},
      {"Log 1", [] { Log(1); }, 0},
      {"Sqr -0", [] { Sqr(-0.0); }, 0},
      {"Exp -1000 underflows to 0", [] { Exp(-1000); }, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.f), c.err) << c.what;
}

// IDiv truncates toward zero and Mod takes the dividend's sign. Mod(INT32_MIN, -1) yields 0 even
// though IDiv raises for the same operands.
TEST(CheckedArithmetic, ResultsAreThoseOfTheOldOperators) {
  EXPECT_DOUBLE_EQ(Div(6, 4), 1.5);
  EXPECT_EQ(IDiv(7, 2), 3);
  EXPECT_EQ(IDiv(-7, 2), -3);  // truncates toward zero
  EXPECT_EQ(Mod(7, 3), 1);
  EXPECT_EQ(Mod(-7, 3), -1);  // sign of the dividend
  EXPECT_EQ(Mod(7, -3), 1);
  EXPECT_EQ(Mod(INT32_MIN, -1), 0);
  EXPECT_EQ(Mod(2099999999 + 1, 2100000000), 0);  // the sample clock's wrap
  EXPECT_DOUBLE_EQ(Log(std::exp(2.0)), 2.0);
  EXPECT_DOUBLE_EQ(Sqr(2.25), 1.5);
  EXPECT_DOUBLE_EQ(Exp(0), 1.0);
}

// At takes a long index and returns a reference that can be written through. Negative,
// past-the-end and very large indexes all raise 9, and so does any index into an empty vector.
TEST(CheckedArray, VectorAccessIsBoundsChecked) {
  std::vector<int> v{10, 20, 30};
  EXPECT_EQ(At(v, 0), 10);
  At(v, 2) = 31;
  EXPECT_EQ(v[2], 31);
  const std::vector<int>& cv = v;
  EXPECT_EQ(At(cv, 1), 20);
  for (long bad : {-1L, 3L, 1L << 40}) EXPECT_EQ(ErrorOf([&] { At(v, bad); }), 9) << bad;
  std::vector<int> empty;
  EXPECT_EQ(ErrorOf([&] { At(empty, 0); }), 9);
}

// Count is UBound - LBound + 1, so bounds 1 to 100 give 100 slots.
TEST(CheckedArray, VbArrayKeepsItsBounds) {
  VbArray<int> a(1, 100);  // one-based, like the station slots 1 to 100
  EXPECT_EQ(a.LBound(), 1);
  EXPECT_EQ(a.UBound(), 100);
  EXPECT_EQ(a.Count(), 100);
  a(1) = 5;
  a(100) = 7;
  EXPECT_EQ(a.Items().front(), 5);
  EXPECT_EQ(a.Items().back(), 7);
  for (long bad : {0L, 101L, -1L}) EXPECT_EQ(ErrorOf([&] { a(bad); }), 9) << bad;

  // ReDimPreserve moves only the upper bound and keeps existing values; a new slot starts at 0.
  // Shrinking to 1 leaves slot 2 out of range.
  a.ReDimPreserve(101);
  EXPECT_EQ(a(1), 5);
  EXPECT_EQ(a(100), 7);
  EXPECT_EQ(a(101), 0);
  a.ReDimPreserve(1);
  EXPECT_EQ(a.UBound(), 1);
  EXPECT_EQ(ErrorOf([&] { a(2); }), 9);

  // ReDim replaces both bounds and fills every slot with its third argument: -5 to 5 gives 11
  // threes.
  a.ReDim(-5, 5, 3);
  EXPECT_EQ(a(-5), 3);
  EXPECT_EQ(a.Count(), 11);

  // An upper bound one below the lower bound makes an empty array.
  VbArray<int> empty(0, -1);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(ErrorOf([&] { empty(0); }), 9);

  // The lower bound comes first, then the values; UBound is the lower bound plus the value count
  // minus 1.
  VbArray<int> listed(1, {4, 5, 6});
  EXPECT_EQ(listed(3), 6);
  EXPECT_EQ(listed.UBound(), 3);
}

TEST(CheckedArray, VbArrayRejectsBadBounds) {
  VbArray<int> a;
  // A lower bound above the upper bound raises 9.
  EXPECT_EQ(ErrorOf([&] { a.ReDim(5, 3); }), 9);
  // Bounds beyond 32 bits would make sizes that wrap or exhaust memory.
  EXPECT_EQ(ErrorOf([&] { a.ReDim(0, 1L << 40); }), 9);
  EXPECT_EQ(ErrorOf([&] { a.ReDim(std::numeric_limits<long>::min(), 0); }), 9);
  EXPECT_EQ(ErrorOf([&] { VbArray<int>(std::numeric_limits<long>::max(), {1}); }), 9);
  // A failed ReDim keeps the array as it was.
  a.ReDim(0, 2, 1);
  // A new upper bound of -2 is below LBound 0. It raises 9 and leaves the three slots of 1 as they
  // were.
  EXPECT_EQ(ErrorOf([&] { a.ReDimPreserve(-2); }), 9);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a(2), 1);
}

}  // namespace
}  // namespace pv
