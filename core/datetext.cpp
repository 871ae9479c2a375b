/*
 * Turns day counts into text through date patterns, and reads the fixed "yyyy/mm/dd hh:nn:ss" form
 * back into a day count. FormatDate checks the range, rounds to the whole second, splits the
 * pattern into tokens, decides which "m" tokens mean minutes, and then writes each token.
 * ParseDateText first puts the profile's separators at the four fixed places, then ReadDateText
 * checks each field and builds the date with MakeDate. Bad input to FormatDate, WeekdayName or
 * WeekdayNameOf raises; bad input to ReadDateText gives 0.0.
 */
#include "core/datetext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/textbuilder.h"
#include "platform/clock.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// The date range the program's day counts may take: 1 January 100 to
// 31 December 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958466.0;  // exclusive: the day after 9999-12-31

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

// February has 28 days here; ReadDateText adds the leap day.
constexpr std::array<int, 12> kDaysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CheckDate(double dayCount) {
  // NaN fails isfinite; the upper bound is exclusive.
  if (!std::isfinite(dayCount) || dayCount < kMinDate || dayCount >= kMaxDate) {
    Raise(kErrOverflow);
  }
}

}  // namespace

std::string FormatDate(double dayCount, std::string_view pattern, const LocaleProfile& locale) {
  CheckDate(dayCount);
  // The system's date formatting rounds to the nearest whole second.
  const long long secs = std::llround(dayCount * 86400.0);
  const DateParts p = SplitDate(static_cast<double>(secs) / 86400.0);

  enum class Kind {
    Literal,
    Year4,
    Year2,
    DayOfYear,
    MonthOrMinute,
    MonthAbbr,
    MonthName,
    Day,
    WeekdayAbbr,
    WeekdayFull,
    Hour,
    Minute,
    Second
  };
  // A literal's text is a piece of the pattern or one of the profile's
  // separators, both of which outlive the tokens.
  struct Tok {
    Kind kind = Kind::Literal;
    int width = 1;
    std::string_view text{};
  };
  // There are never more tokens than pattern characters; the patterns the
  // program writes dates with fit the fixed list.
  constexpr size_t kFixedToks = 32;
  std::array<Tok, kFixedToks> fixed{};
  std::vector<Tok> grown;
  // Each pass of the loop pushes at most one token and uses at least one character. A pattern
  // longer than 32 characters therefore gets a vector of its own length.
  if (pattern.size() > kFixedToks) grown.resize(pattern.size());
  Tok* const toks = grown.empty() ? fixed.data() : grown.data();
  size_t count = 0;
  auto push = [&](Kind kind, int width = 1, std::string_view text = {}) { toks[count++] = {kind, width, text}; };

  // Only ASCII capitals are lowered.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < pattern.size();) {
    const char c = lower(pattern[i]);
    size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == c) ++run;
    switch (c) {
      case 'y':
        // A lone "y" is the day of the year, and "yyy" is already a four-digit year; "yyyyy" stays
        // one token.
        push(run >= 3 ? Kind::Year4 : run == 2 ? Kind::Year2 : Kind::DayOfYear);
        i += run;
        continue;
      case 'm':
        // The run is kept as the width, so that "m" and "mm" can still be told apart after the
        // minute test below.
        push(run >= 4 ? Kind::MonthName : run == 3 ? Kind::MonthAbbr : Kind::MonthOrMinute, static_cast<int>(run));
        i += run;
        continue;
      case 'd':
        push(run >= 4 ? Kind::WeekdayFull : run == 3 ? Kind::WeekdayAbbr : Kind::Day, static_cast<int>(run));
        i += run;
        continue;
      case 'h':
        // Runs longer than two are treated as width 2, so "hhh" is one hour token.
        push(Kind::Hour, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case 'n':
        push(Kind::Minute, run >= 2 ? 2 : 1);
        i += run;
        continue;
      case 's':
        push(Kind::Second, run >= 2 ? 2 : 1);
        i += run;
        continue;
      // The text points at the profile's own separator character, which stays valid while `locale`
      // lives.
      case '/': push(Kind::Literal, 1, {&locale.dateSep, 1}); break;
      case ':': push(Kind::Literal, 1, {&locale.timeSep, 1}); break;
      case '\\':
        // A backslash at the very end of the pattern writes nothing.
        if (i + 1 < pattern.size()) push(Kind::Literal, 1, pattern.substr(++i, 1));
        break;
      case '"': {
        const size_t end = pattern.find('"', i + 1);
        // An unclosed quote runs to the end of the pattern. Otherwise i stops on the closing
        // quote, which the ++i below then skips.
        const size_t stop = end == std::string_view::npos ? pattern.size() : end;
        push(Kind::Literal, 1, pattern.substr(i + 1, stop - i - 1));
        i = stop;
        break;
      }
      default: push(Kind::Literal, 1, pattern.substr(i, 1)); break;
    }
    // The letter cases skip this with continue, since they have already moved past their whole
    // run.
    ++i;
  }

  // "m" means minutes right after an hour or right before seconds.
  for (size_t k = 0; k < count; ++k) {
    if (toks[k].kind != Kind::MonthOrMinute) continue;
    Kind before = Kind::Literal, after = Kind::Literal;
    // This finds the nearest non-literal token on each side, skipping literals. So "hh:mm" and
    // "mm:ss" give minutes, while "yyyy/mm/dd" keeps the month. Only width 1 or 2 "m" tokens can
    // change.
    for (size_t j = k; j-- > 0;) {
      if (toks[j].kind != Kind::Literal) {
        before = toks[j].kind;
        break;
      }
    }
    for (size_t j = k + 1; j < count; ++j) {
      if (toks[j].kind != Kind::Literal) {
        after = toks[j].kind;
        break;
      }
    }
    if (before == Kind::Hour || after == Kind::Second) toks[k].kind = Kind::Minute;
  }

  TextBuilder out;
  auto number = [&out](int v, int width) { out.PutNumber(v, width >= 2 ? 2 : 1); };
  for (size_t k = 0; k < count; ++k) {
    const Tok& t = toks[k];
    switch (t.kind) {
      case Kind::Literal: out.Put(t.text); break;
      case Kind::Year4: out.PutNumber(p.year, 4); break;
      // For example, 2026 gives 26.
      case Kind::Year2: out.PutNumber(p.year % 100, 2); break;
      case Kind::DayOfYear:
        // This is the whole day count minus the day count of 1 January, plus 1. So 1 January is 1
        // and 1 February is 32.
        out.PutNumber(static_cast<int>(std::floor(static_cast<double>(secs) / 86400.0) - MakeDate(p.year, 1, 1)) + 1);
        break;
      case Kind::MonthOrMinute: number(p.month, t.width); break;
      // A month name is cut to its first three letters.
      case Kind::MonthAbbr: out.Put(std::string_view(kMonths[static_cast<size_t>(p.month - 1)]).substr(0, 3)); break;
      case Kind::MonthName: out.Put(kMonths[static_cast<size_t>(p.month - 1)]); break;
      case Kind::Day: number(p.day, t.width); break;
      // SplitDate's weekday, 0 for Sunday, indexes the table directly.
      case Kind::WeekdayAbbr: out.Put(std::string_view(kWeekdays[static_cast<size_t>(p.weekday)]).substr(0, 3)); break;
      case Kind::WeekdayFull: out.Put(kWeekdays[static_cast<size_t>(p.weekday)]); break;
      case Kind::Hour: number(p.hour, t.width); break;
      case Kind::Minute: number(p.minute, t.width); break;
      case Kind::Second: number(p.second, t.width); break;
    }
  }
  return out.Take();
}

std::string DateTimeText(double dayCount, const LocaleProfile& locale) {
  // With one-character separators this pattern gives the 19 characters of kDateTimeTextLength.
  return FormatDate(dayCount, "yyyy/mm/dd hh:nn:ss", locale);
}

std::string WeekdayName(int weekday) {
  // Anything outside 0..6 raises invalid call and is never used as an index.
  if (weekday < 0 || weekday > 6) Raise(kErrInvalidCall);
  return kWeekdays[static_cast<size_t>(weekday)];
}

std::string WeekdayNameOf(double dayCount) {
  CheckDate(dayCount);
  return WeekdayName(SplitDate(dayCount).weekday);
}

void FixDateSeparators(std::string& text) {
  // The places are counted from 0 and match DateTimeText's output; places beyond the end of the
  // text are skipped.
  constexpr std::array<std::pair<size_t, char>, 4> places = {
      {{4, '/'}, {7, '/'}, {13, ':'}, {16, ':'}}};
  for (const auto& [pos, sep] : places) {
    if (pos < text.size()) text[pos] = sep;
  }
}

namespace {

// A text as long as DateTimeText writes one ("yyyy/mm/dd hh:nn:ss") takes
// the profile's separators where that puts them. Peers send one such date
// in every detection line, so the places are not worked out anew from a
// sample date each time.
template <typename Text>
void PutDateSeparators(Text& text, const LocaleProfile& locale) {
  // The text must have at least 17 characters; both callers pass exactly 19.
  text[4] = text[7] = locale.dateSep;
  text[13] = text[16] = locale.timeSep;
}

double ReadDateText(std::string_view s, const LocaleProfile& locale);

}  // namespace

double ParseDateText(std::string& text, const LocaleProfile& locale) {
  // Only a text of exactly 19 characters is rewritten; any other length is read as it is.
  if (text.size() == kDateTimeTextLength) PutDateSeparators(text, locale);
  return ReadDateText(text, locale);
}

double ParseDateText(std::string_view text, const LocaleProfile& locale) {
  if (text.size() != kDateTimeTextLength) return ReadDateText(text, locale);
  // The rewrite is done on a fixed-size copy, which leaves the caller's view untouched.
  std::array<char, kDateTimeTextLength> copy;
  std::copy(text.begin(), text.end(), copy.begin());
  PutDateSeparators(copy, locale);
  return ReadDateText({copy.data(), copy.size()}, locale);
}

namespace {

double ReadDateText(std::string_view s, const LocaleProfile& locale) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  size_t i = 0;
  auto readNumber = [&](size_t maxDigits, int& out) {
    size_t len = 0;
    out = 0;
    while (i < s.size() && IsDigit(s[i]) && len < maxDigits) {
      out = out * 10 + (s[i] - '0');
      ++i;
      ++len;
    }
    // A field fails if more digits follow it than it may take, so "12345/..." fails rather than
    // splitting into a year of 1234.
    return len > 0 && !(i < s.size() && IsDigit(s[i]));
  };
  auto expect = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The date part is required; any field or separator that does not match gives 0.0.
  if (!readNumber(4, year) || !expect(locale.dateSep) || !readNumber(2, month) ||
      !expect(locale.dateSep) || !readNumber(2, day)) {
    return 0.0;
  }
  // The time part is optional. After the date come one or more spaces, then hours and minutes; the
  // seconds may be left out.
  if (i < s.size()) {
    if (!expect(' ')) return 0.0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (!readNumber(2, hour) || !expect(locale.timeSep) || !readNumber(2, minute)) return 0.0;
    if (i < s.size() && (!expect(locale.timeSep) || !readNumber(2, second))) return 0.0;
    if (i != s.size()) return 0.0;
  }

  // Fields hold only digits, so no value is negative; a year below 100 is refused.
  if (year < 100 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return 0.0;
  // This is the Gregorian rule: 1900 is not a leap year, 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int monthDays = kDaysInMonth[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  // For example, "2023/02/29" gives 0.0, while "2024/02/29" is read.
  if (day < 1 || day > monthDays) return 0.0;
  return MakeDate(year, month, day, hour, minute, second);
}

}  // namespace

}  // namespace pv
