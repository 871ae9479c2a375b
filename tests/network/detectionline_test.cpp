// A peer's detection line taken apart: how far each line is usable, and
// the time base of the pairing with and without "RTClock".
#include "network/detectionline.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/locale.h"

namespace pv {
namespace {

using Sender = ReceivedDetection::Sender;

constexpr const char* kLine = "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,50.93272,04.43579,Ridge Top";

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

}  // namespace
}  // namespace pv
