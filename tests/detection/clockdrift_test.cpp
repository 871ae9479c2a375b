#include "detection/clockdrift.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/files.h"
#include "platform/locale.h"

namespace pv {
namespace {

namespace fs = std::filesystem;

constexpr double kMinute = 1.0 / 1440;
constexpr double kPerDayNominal = 22050.0 * 86400;

// A fresh working folder per test, removed afterwards.
class ClockDriftFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("pv-clockdrift-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Read() const {
    std::ifstream in(dir_ / "ClockDrift.dat", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& text) const {
    std::ofstream out(dir_ / "ClockDrift.dat", std::ios::binary);
    out << text;
  }
  fs::path dir_;
};

// ---- keeping pairs ------------------------------------------------------------

struct GapCase {
  double base;    // day count the precise clock started from
  double tickMs;  // tick count of the first pair
  double gapMs;
  bool kept;
};

class PairSpacing : public ::testing::TestWithParam<GapCase> {};

TEST_P(PairSpacing, KeepsAtMostOnePairAMinute) {
  // Times made as the precise clock makes them: a base plus ticks.
  const GapCase& c = GetParam();
  const double t1 = c.base + c.tickMs / 1000 / 86400;
  const double t2 = c.base + (c.tickMs + c.gapMs) / 1000 / 86400;
  ClassClockDrift d;
  d.Update(t1, 1000);
  EXPECT_EQ(d.index, 1);  // the first pair after creation is always kept, in slot 1
  d.Update(t2, 2000);
  EXPECT_EQ(d.index, c.kept ? 2 : 1);
  EXPECT_EQ(d.S[2], c.kept ? 2000 : 0);
  EXPECT_EQ(d.tLast, c.kept ? t2 : t1);
}

std::vector<GapCase> GapCases() {
  std::vector<GapCase> out;
  // An exact minute must count as a minute whatever the rounding of the day
  // counts does to it (46004.37 + 1 s and + 60 s differ by 59.9999996 s).
  for (double base : {46004.37, 46004.5, 46100.999, 45999.0000001})
    for (double tick : {1000.0, 123456.0, 18000000.0, 99999999.0}) {
      out.push_back({base, tick, 59000, false});
      out.push_back({base, tick, 59999, false});
      out.push_back({base, tick, 60000, true});
      out.push_back({base, tick, 61000, true});
      out.push_back({base, tick, 3600000, true});
    }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, PairSpacing, ::testing::ValuesIn(GapCases()));

TEST(ClockDrift, RingWrapsAfterAThousandPairs) {
  ClassClockDrift d;
  const double t0 = 46000;
  for (int k = 1; k <= 1003; ++k) d.Update(t0 + k * kMinute, 1000.0 * k);
  EXPECT_EQ(d.index, 3);
  EXPECT_EQ(d.S[3], 1003000);
  EXPECT_EQ(d.S[999], 999000);
  EXPECT_EQ(d.S[0], 1000000);
  EXPECT_EQ(d.T[1000], 0);  // the spare slot stays empty
  EXPECT_EQ(d.S[1000], 0);
}

// ---- the rate ----------------------------------------------------------------

TEST(ClockDrift, RateIsZeroWithoutTwoNeighbours) {
  ClassClockDrift d;
  EXPECT_EQ(d.GetCoarse(), 0);
  d.Update(46000, 123456);
  EXPECT_EQ(d.GetCoarse(), 0);
}

TEST(ClockDrift, TwoPairsAMinuteApartGiveTheNominalRate) {
  ClassClockDrift d;
  const double t0 = 46004.25;
  d.Update(t0, 5000000);
  d.Update(t0 + kMinute, 5000000 + 60 * 22050);
  EXPECT_NEAR(d.GetCoarse(), kPerDayNominal, kPerDayNominal * 1e-7);
}

TEST(ClockDrift, MedianIgnoresTheWrapOfSampleClock) {
  // Pairs a minute apart at 22051 counts a second; SampleClock wraps at
  // 2100000000 between two of them.
  ClassClockDrift d;
  const double t0 = 46004.0;
  double clock = 2100000000.0 - 3.5 * 60 * 22051;
  for (int k = 0; k < 9; ++k) {
    d.Update(t0 + k * kMinute, clock);
    clock += 60 * 22051;
    if (clock >= 2100000000.0) clock -= 2100000000.0;
  }
  EXPECT_NEAR(d.GetCoarse(), 22051.0 * 86400, 22051.0 * 86400 * 1e-7);
}

TEST(ClockDrift, StepsAcrossTheRingsSeamAreLeftOut) {
  // Slot 999 only pairs with the always-empty slot 1000, never with slot 0.
  ClassClockDrift d;
  d.T[999] = 46000;
  d.S[999] = 1000;
  d.T[0] = 46000 + kMinute;
  d.S[0] = 1000 + 60 * 22050;
  d.index = 0;
  EXPECT_EQ(d.GetCoarse(), 0);
  // The step from the newest pair to the oldest is left out too.
  ClassClockDrift e;
  e.T[5] = 46000;
  e.S[5] = 1000;
  e.T[6] = 46000 + kMinute;
  e.S[6] = 1000 + 60 * 22050;
  e.index = 5;  // slot 5 is the newest, slot 6 the oldest
  EXPECT_EQ(e.GetCoarse(), 0);
  e.index = 6;
  EXPECT_NEAR(e.GetCoarse(), kPerDayNominal, kPerDayNominal * 1e-7);
}

TEST(ClockDrift, RateIsTheMedianOfNeighbourRates) {
  ClassClockDrift d;
  const double t0 = 46004.0;
  // Rates 22040, 22050, 22060, then a jump of a restart (SampleClock back
  // to a small value), then 22055: median 22050.
  const double rates[] = {22040, 22050, 22060};
  double clock = 1e6, t = t0;
  d.Update(t, clock);
  for (double r : rates) {
    t += 2 * kMinute;
    clock += 120 * r;
    d.Update(t, clock);
  }
  t += 30 * kMinute;
  clock = 5000;
  d.Update(t, clock);
  t += kMinute;
  clock += 60 * 22055;
  d.Update(t, clock);
  EXPECT_NEAR(d.GetCoarse() / 86400, 22050, 22050 * 1e-7);
}

// ---- the file -----------------------------------------------------------------

TEST_F(ClockDriftFiles, RoundTripUnderBothDecimalSeparators) {
  for (const LocaleProfile& loc : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
    Files files(dir_);
    ClassClockDrift a;
    std::mt19937 gen(5);
    double t = 46004.123456789, clock = 1234;
    for (int k = 0; k < 1234; ++k) {
      t += kMinute * (1 + (gen() % 1000) / 1000.0);
      clock = std::fmod(clock + 22050 * 60 + (gen() % 100), 2100000000.0);
      a.Update(t, clock);
    }
    a.Save(files, loc);
    const std::string text = Read();
    EXPECT_EQ(text.substr(0, 7), " 234 \r\n");
    // 1 index line and 1000 slot lines, each ended by CR LF.
    size_t lines = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2))
      ++lines;
    EXPECT_EQ(lines, 1001u);
    // The time of day is written with the locale's separator.
    const size_t line2 = text.find("\r\n") + 2;
    EXPECT_EQ(text[line2 + 5], loc.decimal) << text.substr(line2, 40);

    ClassClockDrift b;
    EXPECT_EQ(b.Load(files).state, FileRead::State::kWhole);
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(b.tLast, 0);  // not stored: the first pair after a start is kept
    for (int k = 0; k <= 1000; ++k) {
      EXPECT_NEAR(b.T[k], a.T[k], 1e-9) << k;  // 15 significant digits of a day count
      EXPECT_EQ(b.S[k], a.S[k]) << k;
    }
    EXPECT_NEAR(b.GetCoarse(), a.GetCoarse(), a.GetCoarse() * 1e-6);
  }
}

TEST_F(ClockDriftFiles, WritesNumbersWithFifteenSignificantDigits) {
  Files files(dir_);
  ClassClockDrift a;
  a.T[0] = 46004.123456789012;
  a.S[0] = 2099999999;
  a.T[1] = 0.5;
  a.S[1] = 0;
  a.index = 0;
  a.Save(files, LocaleProfile::Comma());
  const std::string text = Read();
  EXPECT_EQ(text.substr(0, 5), " 0 \r\n");
  EXPECT_EQ(text.substr(5, 28), "46004,123456789;2099999999\r\n");
  EXPECT_EQ(text.substr(33, 7), "0,5;0\r\n");
  EXPECT_EQ(text.substr(40, 5), "0;0\r\n");
}

TEST_F(ClockDriftFiles, LoadsGoodLinesIntoSlotsFromZeroAndKeepsTheRest) {
  Write(" 5 \r\n46000,5;100\r\nno separator here\r\n46000.75;200\r\n\r\n46001;300\r\n");
  Files files(dir_);
  ClassClockDrift d;
  d.T[3] = 7;
  d.S[3] = 8;
  d.Load(files);
  EXPECT_EQ(d.index, 5);
  EXPECT_EQ(d.T[0], 46000.5);
  EXPECT_EQ(d.S[0], 100);
  EXPECT_EQ(d.T[1], 46000.75);  // the line without ";" took no slot
  EXPECT_EQ(d.S[1], 200);
  EXPECT_EQ(d.T[2], 46001);
  EXPECT_EQ(d.S[2], 300);
  EXPECT_EQ(d.T[3], 7);  // slots beyond the file keep their values
  EXPECT_EQ(d.S[3], 8);
}

TEST_F(ClockDriftFiles, TheReaderSaysWhetherTheFileReadToItsEnd) {
  std::string whole = " 0 \r\n";
  for (int k = 0; k < ClassClockDrift::kRing; ++k) whole += "46000.5;" + std::to_string(k) + "\r\n";
  const struct {
    const char* what;
    std::string text;
    const char* damage;
  } cases[] = {
      {"1001 lines", whole, ""},
      {"empty", "", "it is empty"},
      {"cut inside its last line", whole.substr(0, whole.size() - 3), "it ends inside line 1001"},
      {"cut after a line", whole.substr(0, 5 + 11), "it ends after 2 of 1001 lines"},
      {"an index that is no number", "x" + whole.substr(3), "line 1 does not read"},
      {"a line without its separator",
       " 5 \r\n46000,5;100\r\nno separator here\r\n46000.75;200\r\n",
       "line 3 does not read; it ends after 4 of 1001 lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.text);
    Files files(dir_);
    ClassClockDrift d;
    const FileRead read = d.Load(files);
    EXPECT_EQ(read.damaged(), *c.damage != 0);
    EXPECT_EQ(read.damage, c.damage);
  }
}

TEST_F(ClockDriftFiles, MissingFileLeavesTheModelAsItIs) {
  Files files(dir_);
  ClassClockDrift d;
  d.Update(46000, 42);
  EXPECT_EQ(d.Load(files).state, FileRead::State::kNone);
  EXPECT_EQ(d.index, 1);
  EXPECT_EQ(d.S[1], 42);
}

struct BadIndexCase {
  const char* first;
  int16_t index;  // after loading
  double s0;      // slot 0 after loading
};

class ClockDriftBadIndex : public ClockDriftFiles,
                           public ::testing::WithParamInterface<BadIndexCase> {};

TEST_P(ClockDriftBadIndex, NeverLeavesTheIndexOutsideTheRing) {
  const BadIndexCase& c = GetParam();
  Write(std::string(c.first) + "\r\n46000;77\r\n");
  Files files(dir_);
  ClassClockDrift d;
  d.index = 9;
  d.Load(files);
  EXPECT_EQ(d.index, c.index);
  EXPECT_EQ(d.S[0], c.s0);
  // Whatever was loaded, the model keeps working.
  d.Update(46100, 5);
  EXPECT_GE(d.index, 0);
  EXPECT_LT(d.index, 1000);
  d.GetCoarse();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClockDriftBadIndex,
    ::testing::Values(BadIndexCase{" 12 ", 12, 77}, BadIndexCase{"12,5", 12, 77},
                      BadIndexCase{"13.5", 14, 77},  // to nearest, halves to even
                      BadIndexCase{"-5", 995, 77}, BadIndexCase{"1005", 5, 77},
                      BadIndexCase{"garbage", 0, 77},
                      // Beyond 16 bits the first line fails and nothing is read.
                      BadIndexCase{"70000", 9, 0}));

}  // namespace
}  // namespace pv
