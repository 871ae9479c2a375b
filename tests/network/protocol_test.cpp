/*
 * Checks the text protocol helpers: capability bits and the stripper of leading "#" tokens, the
 * Val and TryValDot number readers, the writers of detection, greeting, hello and online-record
 * lines under several locale profiles, FirstLine, and the two station-record validators. Several
 * tests write a line and read it back through MatchPattern splits and the record parsers the way a
 * receiver does, so writer and reader layouts must change together. Errors are observed through
 * ErrorOf, which the tests expect to give 0 when a call raises nothing. Each table row type has a
 * PrintTo so that a failure names its input briefly instead of dumping large or binary bytes.
 */
#include "network/protocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/datetext.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "support/errors.h"

namespace pv {
namespace {

using pv::testing::ErrorOf;

// A profile that writes dates as 2026-12-13 and times as 11.53.41 with a
// decimal comma, as many systems do.
LocaleProfile DashProfile() { return {',', '-', '.'}; }

// ------------------------------------------------------------ capabilities --

TEST(Capability, HasNeedsEveryBitOfTheFlag) {
  // Every bit of the flag must be present: 3 holds the relay bit and 2 lacks it, and 1 fails for
  // flag 3 because the 2 bit is missing.
  EXPECT_TRUE(HasCapability(3, kCapRelay));
  EXPECT_FALSE(HasCapability(2, kCapRelay));
  EXPECT_FALSE(HasCapability(1, 3));
  uint32_t caps = 2;
  // Adding works as a bitwise OR, so a second add changes nothing: 2 then 3 then still 3, never 4.
  AddCapability(caps, kCapRelay);
  AddCapability(caps, kCapRelay);
  EXPECT_EQ(caps, 3u);
}

struct PrefixCase {
  std::string in;
  std::string out;
  // Bits learnt from the tokens; the test always starts from 0.
  uint32_t caps;  // starting from 0
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class StripPrefixes : public ::testing::TestWithParam<PrefixCase> {};

// Tokens are taken only at the start of the message. "#O" sets the relay bit, and any other "#"
// plus one character is dropped without effect.
TEST_P(StripPrefixes, RemovesTokensAndLearnsRelay) {
  const PrefixCase& c = GetParam();
  std::string message = c.in;
  uint32_t caps = 0;
  StripMessagePrefixes(message, caps);
  EXPECT_EQ(message, c.out);
  EXPECT_EQ(caps, c.caps);
}

// The lowercase "#o" is dropped as an unknown token, a "#O" later in the text stays, a lone "#"
// empties the message, and in "##O" the second '#' is taken as the first token's letter, which
// leaves "O".
INSTANTIATE_TEST_SUITE_P(
    Cases, StripPrefixes,
    ::testing::Values(PrefixCase{"#O#X2026/12/13 11:53:41", "2026/12/13 11:53:41", 1},
                      PrefixCase{"#X2026/12/13 11:53:41", "2026/12/13 11:53:41", 0},
                      PrefixCase{"#O#O#O2026", "2026", 1}, PrefixCase{"#", "", 0},
                      PrefixCase{"#o2026", "2026", 0},  // the letter's case counts
                      PrefixCase{"2026/12/13 #O", "2026/12/13 #O", 0}, PrefixCase{"", "", 0},
                      PrefixCase{"#O", "", 1}, PrefixCase{"##O", "O", 0}));

TEST(Capability, StripKeepsCapabilitiesAlreadyLearnt) {
  std::string message = "#X rest";
  uint32_t caps = kCapRelay;
  // Stripping only adds bits, so a relay bit learnt earlier survives "#X". Exactly two characters
  // go, which keeps the blank that follows.
  StripMessagePrefixes(message, caps);
  EXPECT_EQ(caps, kCapRelay);
  EXPECT_EQ(message, " rest");
}

// ------------------------------------------------------------------- Val --

struct ValCase {
  std::string text;
  // The value Val should give for the text.
  double value;
};
void PrintTo(const ValCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ValTable : public ::testing::TestWithParam<ValCase> {};

// Only '.' counts as a decimal point.
TEST_P(ValTable, OnlyPointIsADecimalPoint) {
  EXPECT_DOUBLE_EQ(Val(GetParam().text), GetParam().value);
}

// A comma ends the number, so "12,5" reads 12 and the first field of "0000000123,-045.3" reads
// 123. Blanks inside are skipped (" 1 2" gives 12), letters end the number, an exponent works
// ("1E3" gives 1000), and "nan" and "0x10" both read 0.
INSTANTIATE_TEST_SUITE_P(Cases, ValTable,
                         ::testing::Values(ValCase{"12.5", 12.5}, ValCase{"12,5", 12},
                                           ValCase{"0000000123,-045.3", 123},
                                           ValCase{" 1 2", 12}, ValCase{"-7km", -7},
                                           ValCase{"", 0}, ValCase{",5", 0},
                                           ValCase{"1E3,4", 1000}, ValCase{"nan", 0},
                                           ValCase{"0x10", 0}, ValCase{"3", 3}));

TEST(Val, TooLargeRaisesOverflowLikeValDotButTryValDotDoesNot) {
  // Val raises error 6 for a number too large.
  EXPECT_EQ(ErrorOf([] { Val("1e999"); }), 6);
  double v = 5;
  // TryValDot reports false and sets its output to 0 instead of raising, and it does take a comma
  // as the decimal point.
  EXPECT_FALSE(TryValDot("1e999", v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(TryValDot("3,5", v));
  EXPECT_EQ(v, 3.5);
  EXPECT_TRUE(TryValDot("1e-999", v)) << "a number too small reads 0, which is readable";
  EXPECT_EQ(v, 0);
}

// ------------------------------------------------------------ line writers --

class DetectionLine : public ::testing::TestWithParam<LocaleProfile> {};

TEST_P(DetectionLine, IsTheSameOnEverySystem) {
  const double t = MakeDate(2026, 12, 13, 11, 53, 41);
  EXPECT_EQ(DetectionMessageLine(t, 7.456, 123, -45.27, 45, 50.93272, 4.43579, "New Station",
                                 GetParam()),
            "2026/12/13 11:53:41,007.46,0000000123,-045.3,000000045,50.93272,04.43579,"
            "New Station\r");
}

// The three profiles differ in decimal, date and time separators, and the expected text is the
// same for each.
INSTANTIATE_TEST_SUITE_P(Profiles, DetectionLine,
                         ::testing::Values(LocaleProfile::Dot(), LocaleProfile::Comma(),
                                           DashProfile()));

TEST(DetectionLine, NameGoesUnchangedAndLargeNumbersKeepTheirDigits) {
  // 359.999 rounds up to "360.00". Numbers wider than their padding keep every digit, and commas
  // in the name are written as they are.
  const double t = MakeDate(2026, 1, 2, 3, 4, 5);
  EXPECT_EQ(DetectionMessageLine(t, 359.999, 2099999999, -100, 123456789, -5.5, -170.25,
                                 "A, B, C", LocaleProfile::Comma()),
            "2026/01/02 03:04:05,360.00,2099999999,-100.0,123456789,-05.50000,-170.25000,"
            "A, B, C\r");
}

TEST(DetectionLine, ANaNNumberRaisesForTheCallerToHandle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN makes the writer raise error 6 instead of producing a line.
  EXPECT_EQ(ErrorOf([&] { DetectionMessageLine(46000, nan, 1, 1, 1, 1, 1, "x", {}); }), 6);
}

// A round trip through the receiver's splits. The last '*' of a pattern takes the rest of the
// line, so f[4] holds the count, position and name, and that tail is split again into four fields.
TEST(DetectionLine, ReadsBackThroughTheReceiversSplit) {
  const double t = MakeDate(2026, 12, 13, 11, 53, 41);
  std::string line = DetectionMessageLine(t, 7.456, 123, -45.27, 45, 50.93272, 4.43579,
                                          "Ghent, BE", DashProfile());
  // Left in place, the CR would end up as part of the name.
  line.pop_back();  // the CR
  std::vector<std::string> f;
  int n = 0;
  ASSERT_TRUE(MatchPattern(line, "*,*,*,*,*", f, n));
  std::string date = f[0];
  // The date is read back exactly even with the dash profile, whose separators the written line
  // does not use.
  EXPECT_DOUBLE_EQ(ParseDateText(date, DashProfile()), t);
  EXPECT_DOUBLE_EQ(Val(f[2]), 123);
  std::vector<std::string> rest;
  ASSERT_TRUE(MatchPattern(f[4], "*,*,*,*", rest, n));
  EXPECT_DOUBLE_EQ(Val(rest[0]), 45);
  StationAnnouncement rec;
  ASSERT_TRUE(ParseStationRecord2(rest, rec));
  EXPECT_DOUBLE_EQ(rec.latitude, 50.93272);
  EXPECT_DOUBLE_EQ(rec.longitude, 4.43579);
  EXPECT_EQ(rec.name, "Ghent, BE") << "the last field keeps further commas";
}

// Layout of the greeting: the "#O" token, the date, the fixed banner, then the fields joined by ",
// ". Longitude comes before latitude, each with three integer digits and five decimals, and the
// clock is rounded to a whole number (3926.6 gives 3927). The line ends with LF then CR.
TEST(Greeting, LayoutWithTokenBlanksAndLfCr) {
  const double t = MakeDate(2026, 12, 13, 11, 53, 41);
  EXPECT_EQ(GreetingLine(t, "New Station", 4.43579, 50.93272, "V8.5.31", 0, DashProfile()),
            "#O2026/12/13 11:53:41 Connected to Peltrovan, New Station, 004.43579, "
            "050.93272, V8.5.31, 0\n\r");
  // Offset 21 skips the 2-character token and the 19-character date, which leaves the part that
  // depends on the numbers.
  EXPECT_EQ(GreetingLine(t, "S", -4.5, -5.5, "V1.0.0", 3926.6, {}).substr(21),
            " Connected to Peltrovan, S, -004.50000, -005.50000, V1.0.0, 3927\n\r");
}

// Stripping the greeting's "#O" is what marks its sender as a relay. The six-field split keeps the
// blank after each comma, so the name and version come back with a leading blank.
TEST(Greeting, ReadsBackAsAStationRecord) {
  std::string line =
      GreetingLine(MakeDate(2026, 12, 13), "New Station", 4.43579, 50.93272, "V8.5.31", 12, {});
  uint32_t caps = 0;
  StripMessagePrefixes(line, caps);
  EXPECT_EQ(caps, kCapRelay);
  std::vector<std::string> f;
  int n = 0;
  ASSERT_TRUE(MatchPattern(line, "*,*,*,*,*,*", f, n));
  StationAnnouncement rec;
  ASSERT_TRUE(ParseStationRecord(rec, f));
  EXPECT_EQ(rec.name, " New Station");
  EXPECT_DOUBLE_EQ(rec.longitude, 4.43579);
  EXPECT_DOUBLE_EQ(rec.latitude, 50.93272);
  EXPECT_EQ(rec.version, " V8.5.31");
  // The LF and CR that end the line do not disturb the clock value.
  EXPECT_DOUBLE_EQ(rec.clock, 12);
}

TEST(Hello, PositionFormsAndFirstCommaOfNameAndAnnouncement) {
  const double t = MakeDate(2026, 12, 13, 11, 53, 41);
  EXPECT_EQ(HelloLine(t, 50.93272, 4.43579, "Name, City, Land", "Hi, there, all",
                      LocaleProfile::Comma()),
            "2026/12/13 11:53:41,0.0.0.0,50.93272,004.43579,Name  City, Land,"
            "Hi  there, all,#O\r");
  // An empty announcement leaves an empty field between two commas.
  EXPECT_EQ(HelloLine(t, -5.5, -4.43579, "N", "", DashProfile()),
            "2026/12/13 11:53:41,0.0.0.0,-05.50000,-004.43579,N,,#O\r");
}

TEST(OnlineRecord, FillsTheHelloLayoutFromAnEntry) {
  const double t = MakeDate(2026, 12, 13, 11, 53, 41);
  // Position values arrive as text and are written again in the fixed widths, and the comma in
  // "50,93272" is read as a decimal point.
  EXPECT_EQ(OnlineStationRecordLine(t, "10.0.0.7", "50,93272", "4.43579", " Far, away",
                                    "Ann, x", DashProfile()),
            "2026/12/13 11:53:41,10.0.0.7,50.93272,004.43579, Far  away,Ann  x,#O\r");
}

// Time 0 is written as 1899/12/30 00:00:00. Unlike the hello line, this one keeps every comma of
// the name, replaces only the announcement's first comma, and has no "#O" at the end.
TEST(OldHello, BeforeTheFirstPulseCarriesTheZeroDate) {
  EXPECT_EQ(OldHelloLine(0, "192.168.1.2", 50.93272, 4.43579, "Far, away, x", "Ann, x",
                         DashProfile()),
            "1899/12/30 00:00:00,192.168.1.2,50.93272,004.43579,Far, away, x,Ann  x\r");
}

// ------------------------------------------------------------ FirstLine --

struct FirstLineCase {
  std::string block;
  std::string line;
};
// Blocks can be 40000 bytes long or hold NUL bytes, so only their size is printed.
void PrintTo(const FirstLineCase& c, std::ostream* os) { *os << c.block.size() << " bytes"; }

class FirstLineTable : public ::testing::TestWithParam<FirstLineCase> {};

// A CR at position 0 is not taken as a line end, and the whole block then comes back unchanged. LF
// does not end a line, a block without a CR comes back whole, and NUL bytes are kept.
TEST_P(FirstLineTable, CutsAtACrThatIsNotTheFirstCharacter) {
  EXPECT_EQ(FirstLine(GetParam().block), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstLineTable,
    ::testing::Values(FirstLineCase{"hello\rrelay\r", "hello"}, FirstLineCase{"a\r", "a"},
                      FirstLineCase{"\rabc\r", "\rabc\r"}, FirstLineCase{"no end", "no end"},
                      FirstLineCase{"", ""}, FirstLineCase{"x\ny\rz", "x\ny"},
                      FirstLineCase{std::string(40000, 'a') + "\rb", std::string(40000, 'a')},
                      FirstLineCase{std::string("a\0b\rc", 5), std::string("a\0b", 3)}));

// ------------------------------------------------------- station records --

struct RecordCase {
  std::vector<std::string> fields;  // as the greeting's split delivers them
  bool valid;
};
void PrintTo(const RecordCase& c, std::ostream* os) {
  // Fields can be a megabyte long, so each is cut to 20 characters for printing.
  for (const auto& f : c.fields) *os << '[' << f.substr(0, 20) << ']';
}

class GreetingRecord : public ::testing::TestWithParam<RecordCase> {};

// Whatever the fields, nothing is raised, and a rejected record leaves the output untouched.
TEST_P(GreetingRecord, ValidOnlyWithPositionAndName) {
  const RecordCase& c = GetParam();
  StationAnnouncement rec;
  rec.name = "before";
  bool valid = false;
  EXPECT_EQ(ErrorOf([&] { valid = ParseStationRecord(rec, c.fields); }), 0);
  EXPECT_EQ(valid, c.valid);
  if (!c.valid) {
    EXPECT_EQ(rec.name, "before") << "an invalid record leaves the output alone";
  }
}

// Builds the six fields a greeting split gives, the banner field first, with each value carrying
// its leading blank.
std::vector<std::string> Greet(std::string name, std::string lon, std::string lat,
                               std::string clock = " 0\n") {
  return {"#O2026/12/13 11:53:41 Connected to Peltrovan", std::move(name), std::move(lon),
          std::move(lat), " V8.5.31", std::move(clock)};
}

// The name needs two characters counting its leading blank. Latitude 89, longitude 180 and
// longitude 0 fail, and so do values that read 0 (nan, 0x10), too-large values, inf and an
// unreadable clock. A comma decimal passes, the name's bytes are not checked, and a megabyte of 9s
// fails while a megabyte-long fraction passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreetingRecord,
    ::testing::Values(
        RecordCase{Greet(" Station", " 004.43579", " 050.93272"), true},
        RecordCase{Greet(" S", " 004,43579", " 050,93272"), true},
        RecordCase{Greet("S", " 4", " 50"), false},                 // name too short
        RecordCase{Greet(" Station", " 4", " 89"), false},          // latitude 89
        RecordCase{Greet(" Station", " 180", " 50"), false},        // longitude 180
        RecordCase{Greet(" Station", " 0", " 50"), false},          // longitude 0
        RecordCase{Greet(" Station", " 4", " nan"), false},         // reads 0
        RecordCase{Greet(" Station", " 4", " 1e999"), false},       // too large
        RecordCase{Greet(" Station", " 1e999", " 50"), false},
        RecordCase{Greet(" Station", " 4", " 50", " 1e999"), false},  // clock unreadable
        RecordCase{Greet(" Station", " 0x10", " 50"), false},       // reads 0
        RecordCase{Greet(" Station", " inf", " 50"), false},
        RecordCase{Greet(std::string("\0\xff\x80", 3), " 4", " 50"), true},
        RecordCase{Greet(" a;b\r\n,c", " 4", " 50"), true},
        RecordCase{Greet(std::string(1 << 20, 'x'), " 4", " 50"), true},
        RecordCase{Greet(" S", std::string(1 << 20, '9'), " 50"), false},
        RecordCase{Greet(" S", " 4." + std::string(1 << 20, '5'), " 50"), true},
        RecordCase{{"x", " Station", " 4"}, false},                 // too few fields
        RecordCase{{}, false}));

struct Record2Case {
  std::vector<std::string> fields;  // ms, latitude, longitude, name
  bool valid;
};
void PrintTo(const Record2Case& c, std::ostream* os) {
  // Fields can be a megabyte long, so each is cut to 20 characters for printing.
  for (const auto& f : c.fields) *os << '[' << f.substr(0, 20) << ']';
}

class DetectionRecord : public ::testing::TestWithParam<Record2Case> {};

TEST_P(DetectionRecord, ValidOnlyWithPositionAndName) {
  StationAnnouncement rec;
  rec.version = "kept";
  bool valid = false;
  // This parser never writes the version field and raises nothing.
  EXPECT_EQ(ErrorOf([&] { valid = ParseStationRecord2(GetParam().fields, rec); }), 0);
  EXPECT_EQ(valid, GetParam().valid);
  EXPECT_EQ(rec.version, "kept");
}

// -88.9 and -179.9 pass while -89 fails, a one-letter name fails, and three fields are too few.
// "5\0" reads as 5, and the name's bytes are not checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionRecord,
    ::testing::Values(Record2Case{{"000000045", "50.93272", "04.43579", "New Station"}, true},
                      Record2Case{{"0", "-88.9", "-179.9", "AB"}, true},
                      Record2Case{{"0", "-89", "4", "AB"}, false},
                      Record2Case{{"0", "50", "4", "A"}, false},
                      Record2Case{{"0", "1e999", "4", "AB"}, false},
                      Record2Case{{"0", "50", "-1e999", "AB"}, false},
                      Record2Case{{"0", "nan", "4", "AB"}, false},
                      Record2Case{{"0", "50", "4"}, false},
                      Record2Case{{"0", std::string("5\0", 2), "4", "\xe9\xe8"}, true}));

// None of these blocks may raise anywhere in the chain.
TEST(Readers, NothingAPeerSendsRaisesOutOfTheSplitAndParse) {
  // Whole received blocks of every odd kind go through the same steps as the
  // handlers take them: first line, tokens, split, record checks, date.
  const std::vector<std::string> blocks = {
      std::string("\0\0\0,\0,\0,\0,\0,\0\r", 13),
      "#O#O#O#,1e999,1e999,1e999,1e999,1e999\n\r",
      "2026/13/45 99:99:99,nan,0x10,1e999,inf,-inf,1e-999,\xff\xfe\r",
      "#" + std::string(1 << 20, 'O') + ",a,b,c,d,e",
      std::string(1 << 20, ',') + "\r",
      "2026/12/13 11:53:41,007.46," + std::string(1 << 20, '9') + ",-045.3,45,50,4,N\r",
  };
  for (const std::string& block : blocks) {
    EXPECT_EQ(ErrorOf([&] {
                std::string line = FirstLine(block);
                uint32_t caps = 0;
                StripMessagePrefixes(line, caps);
                std::vector<std::string> f;
                int n = 0;
                StationAnnouncement rec;
                // Both splits are tried on the same line, as a receiver that does not yet know the
                // message kind would.
                if (MatchPattern(line, "*,*,*,*,*,*", f, n)) ParseStationRecord(rec, f);
                if (MatchPattern(line, "*,*,*,*,*", f, n)) {
                  std::string date = f[0];
                  ParseDateText(date, LocaleProfile::Dot());
                  std::vector<std::string> rest;
                  if (MatchPattern(f[4], "*,*,*,*", rest, n)) ParseStationRecord2(rest, rec);
                }
              }),
              0)
        << block.substr(0, 40);
  }
}

TEST(Readers, AMonthOf13ReadsAsTheZeroDate) {
  std::string date = "2026/13/13 11:53:41";
  // An impossible month gives the zero date instead of raising.
  EXPECT_EQ(ParseDateText(date, LocaleProfile::Dot()), 0);
}

}  // namespace
}  // namespace pv
