/*
 * Tests the text helpers. MatchPattern splits a line at the literal pieces of a template whose '*'
 * marks the fields. ValDot and the Format family turn text into numbers and numbers into text
 * under a dot or comma LocaleProfile. The date functions format, set the separators of, and parse
 * the slash-and-colon form that one system sends to another. The reference namespace keeps plain
 * versions of the splitter, the date reader and ValDot; the random tests feed both versions the
 * same inputs from a fixed seed and compare results, errors and changed arguments, reporting at
 * most 20 mismatches.
 */
#include "core/datetext.h"
#include "core/numbertext.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/vberror.h"
#include "support/errors.h"

namespace pv {
namespace {

using testing::ErrorOf;

// The splitting and the date reading as they were written first, kept as
// the reference their faster forms must match on any input.
namespace reference {

// Cuts the template at its runs of '*' into literal pieces and finds each piece in order after the
// end of the one before. The fields are the text between neighbouring pieces, plus the text before
// the first piece or after the last when the template starts or ends with '*' and that text is not
// empty.
bool MatchPattern(std::string_view text, std::string_view tmpl, std::vector<std::string>& fields, int& count) {
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] == '*') {
      ++i;
      continue;
    }
    const size_t end = std::min(tmpl.find('*', i), tmpl.size());
    pieces.push_back(tmpl.substr(i, end - i));
    i = end;
  }
  // A template of only '*', or an empty one, has no piece to search for; more than 101 pieces
  // would need more than 102 fields.
  if (pieces.empty()) Raise(kErrInvalidCall, "Template without a separator");
  if (pieces.size() > 101) Raise(kErrSubscript);
  // At most pieces plus one fields can come out, so the list grows to that size but never shrinks.
  // Every entry is emptied before the search, so even a failed match leaves no stale field, while
  // count keeps its old value.
  if (fields.size() < pieces.size() + 1) fields.resize(pieces.size() + 1);
  for (auto& f : fields) f.clear();
  std::vector<size_t> starts(pieces.size());
  // The search is not anchored: for "xx Radius: 2000" with "Ra*:*" the first piece is found at 3,
  // and the "xx " before it is dropped.
  starts[0] = text.find(pieces[0]);
  if (starts[0] == std::string_view::npos) return false;
  for (size_t k = 1; k < pieces.size(); ++k) {
    starts[k] = text.find(pieces[k], starts[k - 1] + pieces[k - 1].size());
    if (starts[k] == std::string_view::npos) return false;
  }
  int n = 0;
  // A leading field needs text before the first piece. ",b,c,d,e,f" with "*,*,*,*,*,*" finds its
  // first comma at 0, so the fields are b to f and count is 5.
  if (tmpl.front() == '*' && starts[0] > 0) fields[n++] = std::string(text.substr(0, starts[0]));
  for (size_t k = 1; k < pieces.size(); ++k) {
    const size_t from = starts[k - 1] + pieces[k - 1].size();
    fields[n++] = std::string(text.substr(from, starts[k] - from));
  }
  const size_t tail = starts.back() + pieces.back().size();
  if (tmpl.back() == '*' && tail < text.size()) fields[n++] = std::string(text.substr(tail));
  count = n;
  return true;
}

// When the text is as long as this locale's date-time text for a sample date, places 4, 7, 13 and
// 16 are overwritten with the locale's separators, in the caller's string too, so any character at
// those places reads. In a 19-character text these are the two date and the two time separators.
double ParseDateText(std::string& text, const LocaleProfile& locale) {
  const std::string sample = DateTimeText(MakeDate(2000, 1, 1), locale);
  if (text.size() == sample.size()) {
    for (size_t pos : {size_t{4}, size_t{7}, size_t{13}, size_t{16}}) text[pos] = sample[pos];
  }
  std::string_view s(text);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  size_t i = 0;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Takes at most maxDigits digits and fails when another digit follows, so a five-digit year or a
  // three-digit hour makes the whole text read as 0.
  auto readNumber = [&](size_t maxDigits, int& out) {
    size_t len = 0;
    out = 0;
    while (i < s.size() && isDigit(s[i]) && len < maxDigits) {
      out = out * 10 + (s[i] - '0');
      ++i;
      ++len;
    }
    return len > 0 && !(i < s.size() && isDigit(s[i]));
  };
  auto expect = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readNumber(4, year) || !expect(locale.dateSep) || !readNumber(2, month) || !expect(locale.dateSep) ||
      !readNumber(2, day)) {
    return 0.0;
  }
  // The time is optional. When present, it follows one blank plus any further blanks, needs hours
  // and minutes, may add seconds, and nothing may follow it.
  if (i < s.size()) {
    if (!expect(' ')) return 0.0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (!readNumber(2, hour) || !expect(locale.timeSep) || !readNumber(2, minute)) return 0.0;
    if (i < s.size() && (!expect(locale.timeSep) || !readNumber(2, second))) return 0.0;
    if (i != s.size()) return 0.0;
  }
  constexpr std::array<int, 12> kDaysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Any failed check gives the zero date 0.0 rather than an error. Leap years follow the Gregorian
  // rule: 2024 gets 29 February, but 1900 does not, because it is divisible by 100 and not by 400.
  if (year < 100 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return 0.0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int monthDays = kDaysInMonth[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > monthDays) return 0.0;
  return MakeDate(year, month, day, hour, minute, second);
}

// Every number read through the library's conversion, as first written.
double ValDot(std::string_view text) {
  // Skips blanks, tabs and line feeds anywhere inside the number, but not carriage returns. It
  // takes '.' or ',' as the point, once only, and accepts E, e, D or d for the exponent, so "1 2"
  // reads as 12 and "1,234.5" as 1.234.
  size_t i = 0;
  const size_t n = text.size();
  auto skip = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isPoint = [](char c) { return c == '.' || c == ','; };
  skip();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string mantissa;
  bool point = false;
  int digitsBeforePoint = 0;
  for (skip(); i < n; skip()) {
    if (isDigit(text[i])) {
      mantissa += text[i];
      if (!point) ++digitsBeforePoint;
    } else if (isPoint(text[i]) && !point) {
      point = true;
      mantissa += '.';
    } else {
      break;
    }
    ++i;
  }
  // A sign or point with no digit, as in "-" or ".", reads as 0.
  if (mantissa.find_first_of("0123456789") == std::string::npos) return 0.0;
  long exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    skip();
    bool expNeg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNeg = text[i] == '-';
      ++i;
    }
    for (skip(); i < n && isDigit(text[i]); skip()) {
      // The exponent stops growing once it reaches 100000, so a long run of exponent digits cannot
      // overflow the long and still makes the number out of range.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNeg) exponent = -exponent;
  }
  // The sign stays out of the text given to from_chars and is applied afterwards, so "-0" gives
  // negative zero.
  const std::string number = mantissa + "e" + std::to_string(exponent);
  double value = 0.0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  // Out of range means too large or too small, and the power of ten of the first nonzero digit
  // decides which. "1e999" gives 1-0-1+999 = 999 and raises overflow, while a point followed by
  // 400 zeros and a 1 gives 1-401-1, below zero, and reads as 0.
  if (res.ec == std::errc::result_out_of_range) {
    const size_t firstNonZero = mantissa.find_first_of("123456789");
    if (firstNonZero == std::string::npos) return 0.0;
    long position = 0;
    for (size_t k = 0; k < firstNonZero; ++k) {
      if (isDigit(mantissa[k])) ++position;
    }
    if (digitsBeforePoint - position - 1 + exponent > 0) Raise(kErrOverflow);
    return 0.0;
  }
  if (res.ec != std::errc()) return 0.0;
  return negative ? -value : value;
}

}  // namespace reference

// A random text of `length` characters drawn from `alphabet`.
std::string RandomText(std::mt19937_64& gen, std::string_view alphabet, size_t length) {
  // alphabet must not be empty. Each character is drawn uniformly from gen, so a fixed seed
  // repeats the same texts.
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (size_t k = 0; k < length; ++k) out += alphabet[pick(gen)];
  return out;
}

// ------------------------------------------------------------ MatchPattern --

struct MatchCase {
  std::string text;
  std::string tmpl;
  bool matched;
  std::vector<std::string> fields;  // the fields written (count = size)
};

// Readable case names in test listings.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << '"' << c.text << "\" with \"" << c.tmpl << '"'; }

class MatchPatternTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchPatternTable, SplitsAsTheTemplateSays) {
  const MatchCase& c = GetParam();
  // Stale values in the caller's list must not survive the call.
  std::vector<std::string> fields(12, "stale");
  // The call gets twelve stale fields and a count of 99. Without a match, count stays 99 and every
  // field is empty; with a match, the entries past count must be empty too.
  int count = 99;
  const bool matched = MatchPattern(c.text, c.tmpl, fields, count);
  EXPECT_EQ(matched, c.matched);
  if (!c.matched) {
    EXPECT_EQ(count, 99) << "the count keeps the caller's value without a match";
    for (const auto& f : fields) EXPECT_EQ(f, "");
    return;
  }
  ASSERT_EQ(count, static_cast<int>(c.fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i], i < c.fields.size() ? c.fields[i] : "") << "field " << i;
  }
}

// Two cases traced. "Lo: 5" with "Lo*:*" has the pieces "Lo" and ":", giving the empty text
// between them and the trailing " 5". "," with "*,*" matches but has no text around the comma, so
// count is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPatternTable,
    ::testing::Values(MatchCase{"52.1,4.3,7", "*,*,*,*,*,*", false, {}},
                      MatchCase{",b,c,d,e,f", "*,*,*,*,*,*", true, {"b", "c", "d", "e", "f"}},
                      MatchCase{"a,b,c,d,e,", "*,*,*,*,*,*", true, {"a", "b", "c", "d", "e"}},
                      MatchCase{"a,,c,d,e,f", "*,*,*,*,*,*", true, {"a", "", "c", "d", "e", "f"}},
                      MatchCase{"a,b,c,d,e,f", "*,*,*,*,*,*", true, {"a", "b", "c", "d", "e", "f"}},
                      MatchCase{"10.0.0.1", "*.*.*.*", true, {"10", "0", "0", "1"}},
                      MatchCase{"10.0.0", "*.*.*.*", false, {}},
                      MatchCase{"lo: 5", "Lo*:*", false, {}},
                      MatchCase{"Lo: 5", "Lo*:*", true, {"", " 5"}},
                      MatchCase{"Radius: 2000", "Ra*:*", true, {"dius", " 2000"}},
                      // Not anchored: text before the first piece is skipped.
                      MatchCase{"xx Radius: 2000", "Ra*:*", true, {"dius", " 2000"}},
                      // The trailing field takes the rest, separators included.
                      MatchCase{"a,b,c", "*,*", true, {"a", "b,c"}},
                      MatchCase{"1.5;2.5", "*;*", true, {"1.5", "2.5"}},
                      // A run of '*' acts as one.
                      MatchCase{"a,b", "**,***", true, {"a", "b"}},
                      // Without a trailing '*' the rest of the line is not a field.
                      MatchCase{"a,b;tail", "*,*;", true, {"a", "b"}},
                      MatchCase{"", "*,*", false, {}}, MatchCase{",", "*,*", true, {}},
                      // Case counts in the pieces.
                      MatchCase{"aXb", "*x*", false, {}}));

TEST(MatchPattern, SplitsAsTheReferenceOverRandomAndEdgeInput) {
  std::mt19937_64 gen(20261215);
  std::uniform_int_distribution<size_t> length(0, 24);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"", "*"}, {"", ","}, {",", "*,*"}, {",,,,", "*,*,*,*,*"}, {"a,b,c,d,e,f", "*,*,*,*,*"},
      {"2026/12/13 11:53:41,123.4,56789,-3.5,1234,50.9,4.4,Station A", "*,*,*,*,*"},
      {"x,y", "**,**"}, {"abab", "ab*ab"}, {"ab", "ab*ab"}, {"a;b", "*;*;*"},
      {std::string(300, ','), std::string(101, ',')},
      {std::string(300, ','), std::string(102, ',')},
  };
  // Template lengths are taken modulo 9, so templates stay short and have a fair chance of
  // matching the random texts.
  for (int k = 0; k < 20000; ++k)
    cases.emplace_back(RandomText(gen, "ab,;*", length(gen)), RandomText(gen, "ab,;*", length(gen) % 9));
  int failures = 0;
  for (const auto& [text, tmpl] : cases) {
    // Both start from the same used field list, longer than needed.
    std::vector<std::string> want(3, "old"), got(3, "old");
    // Three used entries are fewer than many templates need, so growing is tested, and more than
    // some need, so clearing is tested too.
    int wantCount = -1, gotCount = -1;
    bool wantMatched = false, gotMatched = false;
    const int wantError = ErrorOf([&] { wantMatched = reference::MatchPattern(text, tmpl, want, wantCount); });
    const int gotError = ErrorOf([&] { gotMatched = MatchPattern(text, tmpl, got, gotCount); });
    if ((wantError != gotError || wantMatched != gotMatched || want != got || wantCount != gotCount) &&
        ++failures <= 20)
      ADD_FAILURE() << "'" << text << "' by '" << tmpl << "'";
    // The split into views of the text, into a list with room to spare
    // that holds stale views.
    std::array<std::string_view, 110> views;
    // 110 entries is more than the 102 fields allowed, so no legal split runs out of room. Every
    // stale view past the fields must come back empty; this is checked only when the reference
    // raised no error.
    views.fill("old");
    int viewCount = -1;
    bool viewMatched = false;
    const int viewError = ErrorOf([&] { viewMatched = MatchPattern(text, tmpl, views, viewCount); });
    bool sameViews = true;
    for (size_t k = 0; k < views.size(); ++k) sameViews = sameViews && views[k] == (k < want.size() ? want[k] : "");
    if ((wantError != viewError || wantMatched != viewMatched || (wantError == 0 && !sameViews) ||
         wantCount != viewCount) &&
        ++failures <= 20)
      ADD_FAILURE() << "views: '" << text << "' by '" << tmpl << "'";
  }
}

TEST(MatchPattern, ViewsNeedRoomForEveryField) {
  std::array<std::string_view, 2> views;
  int count = 0;
  EXPECT_EQ(ErrorOf([&] { MatchPattern("a,b", "*,*", views, count); }), 0);
  EXPECT_EQ(views[1], "b");
  // An array cannot grow: three fields need three slots, so two slots raise kErrSubscript.
  EXPECT_EQ(ErrorOf([&] { MatchPattern("a,b,c", "*,*,*", views, count); }), kErrSubscript);
}

TEST(MatchPattern, GrowsAShortFieldList) {
  std::vector<std::string> fields;
  int count = 0;
  ASSERT_TRUE(MatchPattern("1;2;3;4;5", "*;*;*;*;*", fields, count));
  EXPECT_EQ(count, 5);
  ASSERT_GE(fields.size(), 5u);
  EXPECT_EQ(fields[4], "5");
}

TEST(MatchPattern, TemplateLimits) {
  std::vector<std::string> fields;
  int count = 0;
  // No literal piece: nothing to split by.
  EXPECT_EQ(ErrorOf([&] { MatchPattern("abc", "", fields, count); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([&] { MatchPattern("abc", "***", fields, count); }), kErrInvalidCall);

  // This gives 101 "," pieces, the most allowed, and 102 fields, the last of them "end"; one more
  // ",*" makes 102 pieces and is refused.
  std::string tmpl = "*", text;
  for (int i = 0; i < 101; ++i) {
    tmpl += ",*";
    text += std::to_string(i) + ",";
  }
  text += "end";
  ASSERT_TRUE(MatchPattern(text, tmpl, fields, count));
  EXPECT_EQ(count, 102);
  EXPECT_EQ(fields[101], "end");
  EXPECT_EQ(ErrorOf([&] { MatchPattern(text, tmpl + ",*", fields, count); }), kErrSubscript);
}

TEST(EqualIgnoringCase1252, AgreesWithComparingUpperCase) {
  // Every pair of characters, then random texts of letters whose case
  // differs and of accented letters.
  for (int a = 0; a < 256; ++a) {
    // All 65536 pairs of single bytes, so the case mapping of every character is checked, not just
    // the letters.
    for (int b = 0; b < 256; ++b) {
      const std::string x(1, static_cast<char>(a)), y(1, static_cast<char>(b));
      ASSERT_EQ(EqualIgnoringCase1252(x, y), Upper1252(x) == Upper1252(y)) << a << " " << b;
    }
  }
  std::mt19937_64 gen(20261215);
  std::uniform_int_distribution<size_t> length(0, 6);
  const std::string alphabet = "aAbB \x8A\x9A\xC0\xE0\xF7\xD7\x9F\xFF";
  for (int k = 0; k < 20000; ++k) {
    const std::string x = RandomText(gen, alphabet, length(gen)), y = RandomText(gen, alphabet, length(gen));
    ASSERT_EQ(EqualIgnoringCase1252(x, y), Upper1252(x) == Upper1252(y)) << "'" << x << "' '" << y << "'";
  }
}

// ---------------------------------------------------- JoinText, IntegerText --

TEST(JoinText, IntegersAsToStringWritesThem) {
  std::mt19937_64 gen(20261215);
  std::vector<int64_t> values = {0, 1, -1, 9, 10, -10, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
  // Shifting by 0 to 62 places gives values of every size, from full 64-bit down to a few bits.
  for (int k = 0; k < 2000; ++k) values.push_back(static_cast<int64_t>(gen()) >> (k % 63));
  for (const int64_t v : values) {
    EXPECT_EQ(JoinText({"#", IntegerText(v), ":"}), "#" + std::to_string(v) + ":") << v;
  }
  EXPECT_EQ(JoinText({}), "");
  EXPECT_EQ(JoinText({"", "a", "", "bc"}), "abc");
}

// ------------------------------------------------------------ ReplaceFirst --

TEST(ReplaceFirst, Cases) {
  struct Case {
    std::string text, find, repl, expected;
  };
  // The search ignores case, an empty search text leaves the text as it is, and only the first
  // match is replaced.
  const std::vector<Case> cases = {
      {"Name, City, Land", ",", " ", "Name  City, Land"},
      {"abc", "B", "x", "axc"},
      {"abc", "z", "x", "abc"},
      {"abc", "", "x", "abc"},
      {"Station;Nord", ";", " ", "Station Nord"},
      // Accented letters compare without regard to case too (Windows-1252).
      {"M\xFCller", "\xDC", "ue", "Mueller"},
      {"", ",", " ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceFirst(c.text, c.find, c.repl), c.expected) << c.text;
  }
}

TEST(ReplaceFirst, KeepsAtMost4096CharactersAfterTheMatch) {
  const std::string tail(5000, 'x');
  const std::string out = ReplaceFirst("ab," + tail, ",", " ");
  // Of the 5000 characters after the comma, only 4096 remain.
  EXPECT_EQ(out, "ab " + std::string(4096, 'x'));
}

// ------------------------------------------------------------------ ValDot --

TEST(ValDot, ReadsTheLeadingNumber) {
  struct Case {
    std::string text;
    double expected;
  };
  // "\r5" reads 0 because a carriage return is not skipped and stops the number before any digit.
  // "0e999" stays 0 however large the exponent is.
  const std::vector<Case> cases = {
      {"-", 0},           {"", 0},           {"abc", 0},
      {"3,5", 3.5},       {"12,5", 12.5},    {"12.5", 12.5},
      {"1 2", 12},        {"7km", 7},        {" -1.5e3", -1500},
      {"1D2", 100},       {"2.5E-1x", 0.25}, {"1e", 1},
      {".5", 0.5},        {"-.5", -0.5},     {"+4", 4},
      {"1.2.3", 1.2},     {"1\t2\n3", 123},  {"- 5", -5},
      {"0e999", 0},       {"1e-999", 0},     {"4.43579", 4.43579},
      {"1,234.5", 1.234}, {"\r5", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_DOUBLE_EQ(ValDot(text), c.expected) << "'" << c.text << "'";
  }
}

TEST(ValDot, ChangesTheCallersTextOnly) {
  // A writable std::string argument gets its comma turned into a point; a const one is read
  // without change.
  std::string text = "3,5";
  EXPECT_DOUBLE_EQ(ValDot(text), 3.5);
  EXPECT_EQ(text, "3.5");

  const std::string fixed = "3,5";  // a value that is not the caller's variable
  EXPECT_DOUBLE_EQ(ValDot(fixed), 3.5);
  EXPECT_EQ(fixed, "3,5");
}

TEST(ValDot, NumberTooLargeRaisesOverflow) {
  std::string big = "1e999";
  EXPECT_EQ(ErrorOf([&] { ValDot(big); }), kErrOverflow);
  std::string longDigits = std::string(400, '9');
  // 400 nines put the first digit 399 places above the units, so this overflows. The same count of
  // zeros before a 1 after the point only underflows, to 0.
  EXPECT_EQ(ErrorOf([&] { ValDot(longDigits); }), kErrOverflow);
  std::string tinyFraction = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(ValDot(tinyFraction), 0.0);
}

// The bit pattern of a double, so that -0 and 0 count as different.
uint64_t Bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The fixed texts sit at the limits of double: long runs of significant digits, long integers, the
// largest finite value, very small values, and both separators.
TEST(ValDot, ReadsAsTheReferenceOverRandomAndEdgeInput) {
  std::mt19937_64 gen(20261215);
  std::vector<std::string> texts = {
      "", "-", "+", ".", ",", "-0", "-0.0", "0", "-.0", "007.46", "0000000123", "-045.3", "50.93272",
      "999999999999999", "9999999999999999", "1234567890.12345", "1234567890.123456", "0.1", "0.3",
      "0." + std::string(21, '0') + "1", "0." + std::string(22, '0') + "1", "1." + std::string(22, '0'),
      "1." + std::string(23, '0'), "000000000000000000000000012.5", "4503599627370497", "9007199254740993",
      "1.7976931348623157e308", "2.2250738585072014e-308", "4.9e-324", "12,5", "1,234.5", "5 ", "5\t", "5\n",
      "5e", "5E2", "5d-1", "5D+1", "5x", "5,", "5.", ".5.", "+ 5", "\t-7.25;", "1.5,2.5"};
  // Numbers as peers and files write them: random values with 0 to 17
  // decimals, and noise from the characters the reader cares about.
  std::uniform_real_distribution<double> magnitude(-12, 12);
  std::uniform_int_distribution<int> decimals(0, 17);
  std::uniform_int_distribution<size_t> length(0, 26);
  for (int k = 0; k < 40000; ++k) {
    const double v = std::pow(10.0, magnitude(gen)) * (gen() % 2 ? -1 : 1);
    char buf[64];
    // %.*f writes the value in plain form with a random count of 0 to 17 decimals, as files hold
    // numbers.
    std::snprintf(buf, sizeof buf, "%.*f", decimals(gen), v);
    texts.emplace_back(buf);
    texts.push_back(RandomText(gen, "0123456789.,+-eEdD \t\nx", length(gen)));
    texts.push_back(RandomText(gen, "0123456789.", length(gen)));
  }
  int failures = 0;
  for (const std::string& text : texts) {
    double want = 0, got = 0;
    const int wantError = ErrorOf([&] { want = reference::ValDot(text); });
    const int gotError = ErrorOf([&] { got = ValDot(std::string_view(text)); });
    // Only the first 20 mismatches are reported, but every one is counted.
    if ((wantError != gotError || Bits(want) != Bits(got)) && ++failures <= 20)
      ADD_FAILURE() << "'" << text << "': " << want << " against " << got;
  }
}

// ------------------------------------------------------- Format, FormatDot --

struct FormatCase {
  double value;
  std::string pattern;
  std::string dot;    // with the "." profile, and FormatDot with any profile
  std::string comma;  // Format with the "," profile
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.value << " as \"" << c.pattern << '"'; }

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// FormatDot ignores the profile and always gives the dot text, while Format follows the profile's
// decimal point.
TEST_P(FormatTable, BothProfiles) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(Format(c.value, c.pattern, LocaleProfile::Dot()), c.dot);
  EXPECT_EQ(Format(c.value, c.pattern, LocaleProfile::Comma()), c.comma);
  EXPECT_EQ(FormatDot(c.value, c.pattern, LocaleProfile::Dot()), c.dot);
  EXPECT_EQ(FormatDot(c.value, c.pattern, LocaleProfile::Comma()), c.dot);
}

// Among the rounding cases, values such as 1.005, 2.675 and 0.15 are held in binary a little below
// the written number, yet the expected text rounds them up, as the decimal number would.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTable,
    ::testing::Values(
        FormatCase{4.43579, "000.00000", "004.43579", "004,43579"},
        FormatCase{7, "0.0", "7.0", "7,0"}, FormatCase{-3.25, "000.00", "-003.25", "-003,25"},
        FormatCase{365, "00", "365", "365"}, FormatCase{52.5, "00.00000", "52.50000", "52,50000"},
        // Half away from zero, decided on the decimal value.
        FormatCase{0.05, "0.0", "0.1", "0,1"}, FormatCase{0.15, "0.0", "0.2", "0,2"},
        FormatCase{0.25, "0.0", "0.3", "0,3"}, FormatCase{2.5, "0", "3", "3"},
        FormatCase{3.5, "0", "4", "4"}, FormatCase{-2.5, "0", "-3", "-3"},
        FormatCase{0.5, "0", "1", "1"}, FormatCase{1.005, "0.00", "1.01", "1,01"},
        FormatCase{2.675, "0.00", "2.68", "2,68"},
        FormatCase{1.0000000000000002, "0.00", "1.00", "1,00"},
        FormatCase{0.1 + 0.2, "0.00000000000000000", "0.30000000000000000", "0,30000000000000000"},
        // Carries through every digit.
        FormatCase{9.96, "0.0", "10.0", "10,0"}, FormatCase{999.96, "000.0", "1000.0", "1000,0"},
        FormatCase{0.96, "0.0", "1.0", "1,0"}, FormatCase{0.04, "0.0", "0.0", "0,0"},
        // A negative value that rounds to zero keeps its sign.
        FormatCase{-0.04, "0.0", "-0.0", "-0,0"}, FormatCase{-0.0, "0.0", "0.0", "0,0"},
        FormatCase{0, "0.00000", "0.00000", "0,00000"},
        FormatCase{123456789, "000000000", "123456789", "123456789"},
        FormatCase{42, "0000000000", "0000000042", "0000000042"},
        FormatCase{2100000000, "0000000000", "2100000000", "2100000000"},
        FormatCase{1e20, "0", "100000000000000000000", "100000000000000000000"},
        FormatCase{0.000004, "0.00000", "0.00000", "0,00000"},
        FormatCase{0.000005, "0.00000", "0.00001", "0,00001"},
        // '#' places.
        FormatCase{5.25, "##0.0", "5.3", "5,3"}, FormatCase{125.25, "##0.0", "125.3", "125,3"},
        FormatCase{0, "#", "", ""}, FormatCase{0.5, "#.0", ".5", ",5"},
        FormatCase{1.5, "0.0#", "1.5", "1,5"}, FormatCase{1.25, "0.0#", "1.25", "1,25"},
        // No whole places in the pattern: the whole digits still show.
        FormatCase{12.5, ".00", "12.50", "12,50"},
        // Literals, escapes, quotes, percent.
        FormatCase{12.5, "000.0 \xB0", "012.5 \xB0", "012,5 \xB0"},
        FormatCase{0.255, "0.0%", "25.5%", "25,5%"}, FormatCase{3, "\\#0", "#3", "#3"},
        FormatCase{3, "\"n=\"0", "n=3", "n=3"},
        // An empty pattern gives the default number form.
        FormatCase{2.5, "", "2.5", "2,5"}));

TEST(Format, FailuresAreExplicit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ErrorOf([&] { FormatDot(nan, "0.0"); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { FormatDot(inf, "0.0"); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { FormatDot(-inf, "0"); }), kErrOverflow);
  // 1.7e308 is finite, but '%' multiplies it by 100, beyond the largest double.
  EXPECT_EQ(ErrorOf([&] { FormatDot(1.7e308, "0%"); }), kErrOverflow);
  // Thousands separators, sections split by ';' and exponent patterns are refused with
  // kErrInvalidCall.
  EXPECT_EQ(ErrorOf([&] { FormatDot(1, "#,##0"); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([&] { FormatDot(1, "0;-0"); }), kErrInvalidCall);
  EXPECT_EQ(ErrorOf([&] { FormatDot(1, "0.0E+00"); }), kErrInvalidCall);
  // The largest finite value still formats: all its digits.
  EXPECT_EQ(FormatDot(1.7976931348623157e308, "0").size(), 309u);
}

// ------------------------------------------------------------ FormatColumn --

TEST(FormatColumn, SignPlaceAndWidth) {
  struct Case {
    double value;
    std::string tmpl, dot, comma;
  };
  // The leading blank of the template holds the sign: it stays a blank for zero and positive
  // values and becomes '-' for negatives.
  const std::vector<Case> cases = {
      {0, " 0.00", " 0.00", " 0,00"},
      {-0.5, " 00.00", "-00.50", "-00,50"},
      {4.43579, " 000.00000", " 004.43579", " 004,43579"},
      {-4.43579, " 000.00000", "-004.43579", "-004,43579"},
      {180, " 000.0", " 180.0", " 180,0"},
      // A value with more whole digits than the template is not cut.
      {12345.5, " 000.0", " 12345.5", " 12345,5"},
      // Trailing blanks of the template pad the result.
      {1, " 0.0  ", " 1.0  ", " 1,0  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatColumn(c.value, c.tmpl, LocaleProfile::Dot()), c.dot) << c.value;
    EXPECT_EQ(FormatColumn(c.value, c.tmpl, LocaleProfile::Comma()), c.comma) << c.value;
  }
}

// -------------------------------------------------------------- NumberText --

TEST(NumberText, DefaultNumberForm) {
  struct Case {
    double value;
    int digits;
    std::string dot, comma;
  };
  // digits is the count of significant digits, and past it the exponent form is used. 1e15 at 15
  // digits gives "1E+15", 9999999.5 at 7 digits rounds to 10000000, which has eight digits, and
  // gives "1E+07", and 0.00001 turns to "1E-05" while 0.0001 stays plain.
  const std::vector<Case> cases = {
      {0, 15, "0", "0"},
      {0.5, 15, "0.5", "0,5"},
      {-12.25, 15, "-12.25", "-12,25"},
      {100, 15, "100", "100"},
      {0.1 + 0.2, 15, "0.3", "0,3"},
      {123456789012345, 15, "123456789012345", "123456789012345"},
      {1e15, 15, "1E+15", "1E+15"},
      {-1.5e16, 15, "-1.5E+16", "-1,5E+16"},
      {0.0001, 15, "0.0001", "0,0001"},
      {0.00001, 15, "1E-05", "1E-05"},
      {1.25e-7, 15, "1.25E-07", "1,25E-07"},
      {static_cast<double>(0.1f), 7, "0.1", "0,1"},
      {static_cast<double>(123.456f), 7, "123.456", "123,456"},
      {1e7, 7, "1E+07", "1E+07"},
      {9999999.5, 7, "1E+07", "1E+07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value, LocaleProfile::Dot(), c.digits), c.dot) << c.value;
    EXPECT_EQ(NumberText(c.value, LocaleProfile::Comma(), c.digits), c.comma) << c.value;
  }
  EXPECT_EQ(ErrorOf([] { NumberText(std::nan(""), LocaleProfile::Dot()); }), kErrOverflow);
}

// ------------------------------------------- StartsWithDigit and PadRight --

TEST(StartsWithDigit, Cases) {
  // The empty text counts as starting with a digit.
  EXPECT_TRUE(StartsWithDigit(""));
  EXPECT_TRUE(StartsWithDigit("10.0.0.1"));
  EXPECT_TRUE(StartsWithDigit("95.0.0.1"));
  EXPECT_TRUE(StartsWithDigit("0"));
  EXPECT_FALSE(StartsWithDigit("myhost"));
  EXPECT_FALSE(StartsWithDigit(" 1"));
  EXPECT_FALSE(StartsWithDigit("-1"));
}

TEST(PadRight, Cases) {
  EXPECT_EQ(PadRight("MAP_2000.BMP", 15), "MAP_2000.BMP   ");
  EXPECT_EQ(PadRight("abc", 2), "abc");
  EXPECT_EQ(PadRight("abc", 3), "abc");
  EXPECT_EQ(PadRight("", 2), "  ");
  // A width at or below the text length, a negative one included, returns the text unchanged.
  EXPECT_EQ(PadRight("abc", -1), "abc");
}

// -------------------------------------------------------------------- dates --

TEST(FormatDate, PatternsAndProfiles) {
  const double d = MakeDate(2026, 12, 13, 11, 53, 41);  // a Sunday
  struct Case {
    std::string pattern, dot, comma;
  };
  // Upper-case "MM" after "HH:" means minutes, and the lower-case forms give the same texts. A '/'
  // in a pattern stands for the profile's date separator, so the Comma profile writes '.' there,
  // while '-' and ':' come out as written.
  const std::vector<Case> cases = {
      {"YYYYMMDD", "20261213", "20261213"},
      {"YYYY/MM/DD HH:MM:SS", "2026/12/13 11:53:41", "2026.12.13 11:53:41"},
      {"YYYY-MM-DD HH:MM:SS", "2026-12-13 11:53:41", "2026-12-13 11:53:41"},
      {"YYYY-MM-DD", "2026-12-13", "2026-12-13"},
      {"HH:MM:SS", "11:53:41", "11:53:41"},
      {" DD/MM/YYYY", " 13/12/2026", " 13.12.2026"},
      {"yyyy/mm/dd hh:nn:ss", "2026/12/13 11:53:41", "2026.12.13 11:53:41"},
      {"dddd d mmmm yy", "Sunday 13 December 26", "Sunday 13 December 26"},
      {"ddd mmm", "Sun Dec", "Sun Dec"},
      {"\"at\" h\\h", "at 11h", "at 11h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(d, c.pattern, LocaleProfile::Dot()), c.dot) << c.pattern;
    EXPECT_EQ(FormatDate(d, c.pattern, LocaleProfile::Comma()), c.comma) << c.pattern;
  }
  EXPECT_EQ(FormatDate(MakeDate(2026, 3, 4, 5, 6, 7), "YYYY/MM/DD HH:MM:SS", LocaleProfile::Dot()),
            "2026/03/04 05:06:07");
  // Date 0 is the start of the day count, shown as 30 December 1899.
  EXPECT_EQ(FormatDate(0, "YYYY/MM/DD HH:MM:SS", LocaleProfile::Dot()), "1899/12/30 00:00:00");
}

TEST(FormatDate, RoundsToTheNearestSecond) {
  const LocaleProfile dot = LocaleProfile::Dot();
  EXPECT_EQ(FormatDate(MakeDate(2026, 12, 13, 11, 53, 41, 499), "HH:MM:SS", dot), "11:53:41");
  EXPECT_EQ(FormatDate(MakeDate(2026, 12, 13, 11, 53, 41, 500), "HH:MM:SS", dot), "11:53:42");
  // 23:59:59.700 rounds up to the next second, carrying into the next year.
  EXPECT_EQ(DateTimeText(MakeDate(2026, 12, 31, 23, 59, 59, 700), dot), "2027/01/01 00:00:00");
}

TEST(FormatDate, DatesOutsideTheRangeRaiseOverflow) {
  const LocaleProfile dot = LocaleProfile::Dot();
  EXPECT_EQ(ErrorOf([&] { DateTimeText(std::nan(""), dot); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([&] { DateTimeText(1e300, dot); }), kErrOverflow);
  // WeekdayNameOf checks its range too: a date of -1e12 days raises overflow.
  EXPECT_EQ(ErrorOf([&] { WeekdayNameOf(-1e12); }), kErrOverflow);
  EXPECT_EQ(DateTimeText(MakeDate(9999, 12, 31, 23, 59, 59), dot), "9999/12/31 23:59:59");
}

TEST(WeekdayName, EnglishWhateverTheLocale) {
  const std::vector<std::string> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(WeekdayName(i), names[static_cast<size_t>(i)]);
    // 13 December 2026 is a Sunday.
    EXPECT_EQ(WeekdayNameOf(MakeDate(2026, 12, 13 + i, 12)), names[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(ErrorOf([] { WeekdayName(7); }), kErrInvalidCall);
}

// Puts '/' at places 4 and 7 and ':' at places 13 and 16, leaving all other characters alone. A
// 16-character text has only places 4, 7 and 13.
TEST(FixDateSeparators, ForcesTheWireForm) {
  std::string text = "2026-12-13 11.53.41";
  FixDateSeparators(text);
  EXPECT_EQ(text, "2026/12/13 11:53:41");
  std::string already = "2026/12/13 11:53:41";
  FixDateSeparators(already);
  EXPECT_EQ(already, "2026/12/13 11:53:41");
  std::string shortText = "2026.12.13 11.53";  // 16 characters: only the places it has
  FixDateSeparators(shortText);
  EXPECT_EQ(shortText, "2026/12/13 11:53");
}

TEST(ParseDateText, ReadsTheFixedFormOnAnySystem) {
  const double expected = MakeDate(2026, 12, 13, 11, 53, 41);
  struct Case {
    LocaleProfile profile;
    std::string afterCall;
  };
  // The third profile has '-' between the date parts and '.' between the time parts, as the
  // expected text after the call shows.
  const std::vector<Case> profiles = {
      {LocaleProfile::Dot(), "2026/12/13 11:53:41"},
      {LocaleProfile::Comma(), "2026.12.13 11:53:41"},
      {LocaleProfile{'.', '-', '.'}, "2026-12-13 11.53.41"},
  };
  for (const auto& p : profiles) {
    std::string text = "2026/12/13 11:53:41";
    EXPECT_DOUBLE_EQ(ParseDateText(text, p.profile), expected);
    EXPECT_EQ(text, p.afterCall) << "the caller's text gets the system's separators";
  }
}

TEST(ParseDateText, UnreadableTextsGiveTheZeroDate) {
  const LocaleProfile dot = LocaleProfile::Dot();
  struct Case {
    std::string text;
    double expected;
  };
  // "abcdefghijklmnopqrs" is 19 characters long, so its separator places are overwritten, but its
  // letters are still not digits, and it reads as 0.
  const std::vector<Case> cases = {
      {"garbage", 0},
      {"", 0},
      {"abcdefghijklmnopqrs", 0},
      {"2026/02/30 00:00:00", 0},
      {"2026/13/01 00:00:00", 0},
      {"2026/12/13 24:00:00", 0},
      {"2026/12/13 11:60:00", 0},
      {"2026/12/13 11:53:41x", 0},
      {"2024/02/29 00:00:00", MakeDate(2024, 2, 29)},
      {"2026/12/13", MakeDate(2026, 12, 13)},
      {"2026/12/13 11:53", MakeDate(2026, 12, 13, 11, 53)},
      // Any characters at the separator places of a 19-character text.
      {"2026x12x13 11x53x41", MakeDate(2026, 12, 13, 11, 53, 41)},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_DOUBLE_EQ(ParseDateText(text, dot), c.expected) << "'" << c.text << "'";
  }
}

TEST(ParseDateText, ReadsAsTheReferenceOverRandomAndEdgeInput) {
  std::mt19937_64 gen(20261215);
  std::vector<std::string> texts = {"", " ", "2026/12/13 11:53:41", " 2026/12/13 11:53:41", "2026/12/13 11:53:41 ",
                                    "2026/12/13  11:53:41", "2026-12-13 11.53.41", "2026/12/13 11:53:4",
                                    "0000/00/00 00:00:00", "9999/12/31 23:59:59", "2024/02/29 00:00:00"};
  const double first = MakeDate(1900, 1, 1);
  std::uniform_real_distribution<double> when(first, MakeDate(2200, 1, 1));
  std::uniform_int_distribution<size_t> place(0, 18);
  std::uniform_int_distribution<size_t> length(0, 22);
  // Each round takes a date cut to whole seconds, so its text involves no rounding. It changes one
  // or two of the 19 places and also adds a pure noise text.
  for (int k = 0; k < 3000; ++k) {
    // A well-formed text with a character or two changed, and pure noise.
    std::string t = DateTimeText(std::floor(when(gen) * 86400.0) / 86400.0, LocaleProfile::Dot());
    t[place(gen)] = RandomText(gen, "0123456789/:.- x", 1)[0];
    if (k % 2 == 0) t[place(gen)] = RandomText(gen, "0123456789/:.- x", 1)[0];
    texts.push_back(t);
    texts.push_back(RandomText(gen, "0123456789/:.- ", length(gen)));
  }
  std::vector<LocaleProfile> profiles = {LocaleProfile::Dot(), LocaleProfile::Comma(), {'.', '-', '.'}};
  // Separators run across the byte range in steps of 5, digits among them, so the separator
  // overwrite and the digit reader meet many kinds of character.
  for (int c = 0; c < 256; c += 5) profiles.push_back({'.', static_cast<char>(c), static_cast<char>(255 - c)});
  int failures = 0;
  for (const LocaleProfile& profile : profiles) {
    for (const std::string& text : texts) {
      std::string want = text, got = text;
      const double wantDate = reference::ParseDateText(want, profile);
      const double gotDate = ParseDateText(got, profile);
      // The string_view form cannot rewrite the text, so only its date is compared with the
      // reference.
      const double viewDate = ParseDateText(std::string_view(text), profile);
      if ((wantDate != gotDate || want != got || wantDate != viewDate) && ++failures <= 20)
        ADD_FAILURE() << "'" << text << "' with separators '" << profile.dateSep << "' '" << profile.timeSep << "'";
    }
  }
}

TEST(ParseDateText, RoundTripsWithTheWireForm) {
  // The sending side formats with the system's separators and fixes them;
  // the receiving side on another system reads it back.
  const double d = MakeDate(2027, 1, 2, 3, 4, 5);
  std::string wire = DateTimeText(d, LocaleProfile::Comma());
  FixDateSeparators(wire);
  EXPECT_EQ(wire, "2027/01/02 03:04:05");
  // The wire text, written on a comma system, reads back on a system with '-' and '.' separators,
  // because the separator places of its 19-character form are replaced before reading.
  EXPECT_DOUBLE_EQ(ParseDateText(wire, LocaleProfile{'.', '-', '.'}), d);
}

}  // namespace
}  // namespace pv
