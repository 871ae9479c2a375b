// A peer's detection line taken apart: how far each line is usable, and
// the time base of the pairing with and without "RTClock".
#include "network/detectionline.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/datetext.h"
#include "core/text.h"
#include "network/protocol.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/vberror.h"

namespace pv {
namespace {

using Sender = ReceivedDetection::Sender;

// The wire's field order, as the reference reader takes it: date, direction, sample clock, energy,
// then a rest holding the milliseconds, latitude, longitude and a name that may contain spaces.
constexpr const char* kLine = "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,50.93272,04.43579,Ridge Top";

// Positions in the case comments count from one: 5 and 8 hold the date's separators, 14 and 17 the
// time's. The cases vary the leading digit and whether each pair matches, not which separator is
// used.
TEST(DetectionLine, ShapeIsTheDigitTwoAndTheDateSeparators) {
  const struct {
    const char* line;
    bool shaped;
  } cases[] = {
      {kLine, true},
      {"2026-12-13 11:53:41,1,2,3,4", true},        // any separators, as long as they pair
      {"2026/12-13 11:53:41,1,2,3,4", false},       // 5 and 8 differ
      {"2026/12/13 11:53.41,1,2,3,4", false},       // 14 and 17 differ
      {"1026/12/13 11:53:41,1,2,3,4", false},       // not a "2"
      {"", false},
      {"2", true},                                  // short: the places beyond the end agree
  };
  for (const auto& c : cases) EXPECT_EQ(IsDetectionLine(c.line), c.shaped) << c.line;
}

// Each line is judged at three levels: whether a detection comes out, whether its time is usable,
// and how its sender fields stand. A direction or energy that will not read rejects the line. A
// clock that overflows keeps the line, with timeValid false. Under RTClock the time is the
// milliseconds over ten, so 45 gives 4.5.
TEST(DetectionLine, HowFarEachLineIsUsable) {
  const LocaleProfile dot = LocaleProfile::Dot();
  const struct {
    const char* what;
    std::string line;
    bool rtClock;
    bool detection;  // false: the line ends its block before anything is shown
    bool timeValid;
    double time;
    Sender sender;
  } cases[] = {
      {"whole line", kLine, false, true, true, 123, Sender::kValid},
      {"RTClock takes ms / 10", kLine, true, true, true, 4.5, Sender::kValid},
      {"no sender fields", "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045", false, true, true, 123,
       Sender::kNone},
      {"a one-letter name fails the station checks",
       "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,50.93272,04.43579,X", false, true, true, 123,
       Sender::kInvalid},
      {"a latitude off the globe", "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,95,04.43579,Ridge",
       false, true, true, 123, Sender::kInvalid},
      {"four fields", "2026/12/13 11:53:41,007.46,0000000123,-045.3", false, false, false, 0, Sender::kNone},
      {"a direction too large for a double", "2026/12/13 11:53:41,1e999,0000000123,-045.3,000000045", false,
       false, false, 0, Sender::kNone},
      {"an energy too large for a double", "2026/12/13 11:53:41,007.46,0000000123,9e999,000000045", false,
       false, false, 0, Sender::kNone},
      {"a sample clock too large for a double", "2026/12/13 11:53:41,007.46,9e999,-045.3,000000045", false,
       true, false, 0, Sender::kNone},
      {"RTClock with ms too large for a double", "2026/12/13 11:53:41,007.46,0000000123,-045.3,9e999", true,
       true, false, 0, Sender::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedDetection d;
    ASSERT_EQ(ParseDetectionLine(c.line, c.rtClock, dot, d), c.detection);
    // A rejected line is checked no further, since the reference leaves out as it was.
    if (!c.detection) continue;
    EXPECT_EQ(d.timeValid, c.timeValid);
    if (c.timeValid) {
      EXPECT_DOUBLE_EQ(d.time, c.time);
    }
    EXPECT_EQ(d.senderFields, c.sender);
  }
}

TEST(DetectionLine, FieldsAsTheyWereSent) {
  ReceivedDetection d;
  ASSERT_TRUE(ParseDetectionLine(kLine, false, LocaleProfile::Dot(), d));
  EXPECT_DOUBLE_EQ(d.remoteTime, MakeDate(2026, 12, 13, 11, 53, 41));
  EXPECT_DOUBLE_EQ(d.direction, 7.46);
  EXPECT_DOUBLE_EQ(d.energy, -45.3);
  EXPECT_EQ(d.sender.name, "Ridge Top");
  EXPECT_DOUBLE_EQ(d.sender.latitude, 50.93272);
  EXPECT_DOUBLE_EQ(d.sender.longitude, 4.43579);
  // A station with "," as its decimal separator still reads the wire's "."
  // numbers, and its own date separators are put in before the date is read.
  ReceivedDetection c;
  ASSERT_TRUE(ParseDetectionLine(kLine, false, LocaleProfile::Comma(), c));
  EXPECT_DOUBLE_EQ(c.direction, 7.46);
  EXPECT_DOUBLE_EQ(c.remoteTime, d.remoteTime);
}

// The reader as first written, each field copied out of the line, kept as
// the reference the reader must match on any input.
namespace reference {

// Builds the result in a local and moves it into out only on success. The five-field pattern
// leaves everything after the fourth comma in fields[4], which feeds both the RTClock time and the
// sender tail.
bool ParseDetectionLine(std::string_view line, bool rtClock, const LocaleProfile& locale, ReceivedDetection& out) {
  std::vector<std::string> fields;
  int n = 0;
  if (!MatchPattern(line, "*,*,*,*,*", fields, n)) return false;
  ReceivedDetection d;
  d.remoteTime = ParseDateText(fields[0], locale);
  if (!TryValDot(fields[1], d.direction) || !TryValDot(fields[3], d.energy)) return false;
  try {
    if (rtClock) {
      const std::string& rest = fields[4];
      // With no comma in the rest, find gives npos and substr takes all of it, so "000000045"
      // alone still gives 4.5.
      d.time = Val(rest.substr(0, rest.find(','))) / 10;
    } else {
      d.time = Val(fields[2]);
    }
    d.timeValid = std::isfinite(d.time);
  } catch (const VbError&) {
    d.timeValid = false;
  }
  // Zeroing an unusable time gives SameBits a fixed value to compare.
  if (!d.timeValid) d.time = 0;
  std::vector<std::string> tail;
  // senderFields keeps its default unless the rest splits into milliseconds, latitude, longitude
  // and name; the "no sender fields" case expects that default to be kNone.
  if (MatchPattern(fields[4], "*,*,*,*", tail, n)) {
    d.senderFields = ParseStationRecord2(tail, d.sender) ? Sender::kValid : Sender::kInvalid;
  }
  out = std::move(d);
  return true;
}

}  // namespace reference

// Compares raw bits, so a NaN matches an identical NaN and -0 differs from +0, which
// EXPECT_DOUBLE_EQ would not tell apart.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DetectionLine, ReadsAsTheReferenceOverRandomAndEdgeInput) {
  // A fixed seed keeps the 40,000 generated lines the same on every run.
  std::mt19937_64 gen(20261215);
  const std::string line = kLine;
  // Edge lines: empty input and bare commas, extra commas around the real line, an empty last
  // field, surplus fields, and spaces, -0 and an exponent inside numbers.
  std::vector<std::string> lines = {"", ",", ",,,,", ",,,,,,,", line, "," + line, line + ",",
                                    "2026/12/13 11:53:41,1,2,3,",
                                    "2026/12/13 11:53:41,1,2,3,4,5,6,7,8,9",
                                    "2026/12/13 11:53:41, 7.5 ,1e3,-0,45,50.9,4.4,Ab"};
  // The real line with some characters changed, and short noise.
  const std::string alphabet = "0123456789,.-+eE /:xAb";
  std::uniform_int_distribution<size_t> place(0, std::strlen(kLine) - 1), pick(0, alphabet.size() - 1),
      length(0, 30);
  for (int k = 0; k < 20000; ++k) {
    std::string changed = line;
    // One to four characters change, cycling with k, and a place may be picked twice.
    for (int c = 0; c < 1 + k % 4; ++c) changed[place(gen)] = alphabet[pick(gen)];
    lines.push_back(changed);
    std::string noise;
    for (size_t c = length(gen); c > 0; --c) noise += alphabet[pick(gen)];
    lines.push_back(noise);
  }
  int failures = 0;
  for (const std::string& text : lines) {
    // Each line is read four ways: both locales, each with both time bases.
    for (const LocaleProfile& locale : {LocaleProfile::Dot(), LocaleProfile::Comma()}) {
      for (const bool rtClock : {false, true}) {
        ReceivedDetection want, got;
        const bool wantOk = reference::ParseDetectionLine(text, rtClock, locale, want);
        const bool gotOk = ParseDetectionLine(text, rtClock, locale, got);
        const bool same = wantOk == gotOk && SameBits(want.remoteTime, got.remoteTime) &&
                          SameBits(want.direction, got.direction) && SameBits(want.energy, got.energy) &&
                          want.timeValid == got.timeValid && SameBits(want.time, got.time) &&
                          want.senderFields == got.senderFields && want.sender.name == got.sender.name &&
                          SameBits(want.sender.latitude, got.sender.latitude) &&
                          SameBits(want.sender.longitude, got.sender.longitude);
        // Every mismatch is counted, but only the first 20 are reported.
        if (!same && ++failures <= 20) ADD_FAILURE() << "'" << text << "' rtClock " << rtClock;
      }
    }
  }
}

}  // namespace
}  // namespace pv
