/*
 * Three reference converters. RefNumberText writes a value with up to n significant digits,
 * switching to E notation for large or tiny exponents. RefFormat renders a value through a digit
 * pattern, and RefFormatDate renders a day count through a date pattern. Both number paths start
 * from Significant, which reads the decimal digits and exponent out of std::to_chars, and
 * RefFormat rounds on that digit string through RoundDecimal. The LocaleProfile supplies the
 * decimal point and the date and time separators, and failures go through Raise with the platform
 * error codes.
 */
#pragma once
// The number and date to text conversions as the program first wrote them:
// decimal digits through the library's precision formatting, and temporary
// strings at every step. Slow, but simple enough to trust: the faster conversion is
// checked against it value for value.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/vberror.h"

namespace pv::reference {

// Declared ahead because RefFormat falls back to it for an empty pattern. The default of 15 digits
// lives only here, so the definition below does not repeat it.
std::string RefNumberText(double value, const LocaleProfile& locale, int significantDigits = 15);

namespace detail {

// The date range the program's day counts may take: 1 January 100 to
// 31 December 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958466.0;  // exclusive: the day after 9999-12-31

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

// Rejects NaN, infinities and counts outside [kMinDate, kMaxDate) with kErrOverflow. The exclusive
// upper bound still admits every time of day on the last day.
inline void CheckDate(double dayCount) {
  if (!std::isfinite(dayCount) || dayCount < kMinDate || dayCount >= kMaxDate) {
    Raise(kErrOverflow);
  }
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Pads a single character with a leading zero, so 7 gives "07", while 12, 123 and -5 pass
// unchanged.
inline std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// 15 (or n) significant decimal digits of a finite, positive value and the
// decimal exponent of the first one: value ~ d.ddd x 10^exp.
struct SigDigits {
  std::string digits;
  int exp = 0;
};

// Scientific output with precision n - 1 carries exactly n digits; for example, 1234.5 with n = 5
// is "1.2345e+03". The loop keeps the digits before 'e' and drops the point, and the exponent is
// parsed after that. Callers pass a finite positive value and an n of at least 1.
inline SigDigits Significant(double positive, int n) {
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), positive,
                           std::chars_format::scientific, n - 1);
  SigDigits out;
  const char* p = buf.data();
  for (; p != res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) out.digits += *p;
  }
  if (p != res.ptr) {
    ++p;  // 'e'
    // std::from_chars does not accept a leading '+', so it is skipped here.
    if (*p == '+') ++p;
    std::from_chars(p, res.ptr, out.exp);
  }
  return out;
}

// Adds one to a decimal digit string.
inline void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return;
    }
  }
  // Only reached when every digit was 9, as when "999" becomes "1000".
  digits.insert(digits.begin(), '1');
}

// A non-negative value rounded half away from zero to `decimals` places,
// taken from its 15 significant digits (so 0.05 counts as exactly 0.05 and
// 2.675 as 2.675): the whole digits without leading zeros (empty for 0) and
// exactly `decimals` fraction digits.
inline void RoundDecimal(double a, int decimals, std::string& whole, std::string& frac) {
  std::string n;  // a x 10^decimals, as a digit string
  if (a > 0) {
    const SigDigits sd = Significant(a, 15);
    // keep counts the significant digits at or above the last decimal place. For 2.675 with 2
    // decimals, the digits are "267500000000000" with exp 0, so keep is 3 and n = "267". The next
    // digit, 5, then rounds it to "268".
    const long keep = static_cast<long>(sd.exp) + decimals + 1;
    const long total = static_cast<long>(sd.digits.size());
    if (keep >= total) {
      n = sd.digits + std::string(static_cast<size_t>(keep - total), '0');
    } else if (keep >= 0) {
      n = sd.digits.substr(0, static_cast<size_t>(keep));
      if (sd.digits[static_cast<size_t>(keep)] >= '5') Increment(n);
    }
  }
  size_t lead = 0;
  while (lead < n.size() && n[lead] == '0') ++lead;
  n.erase(0, lead);
  const size_t dec = static_cast<size_t>(decimals);
  // Below 1 the whole part stays empty and the fraction is left-padded, so n = "1" with 2 decimals
  // gives frac "01".
  if (n.size() <= dec) {
    whole.clear();
    frac = std::string(dec - n.size(), '0') + n;
  } else {
    whole = n.substr(0, n.size() - dec);
    frac = n.substr(n.size() - dec);
  }
}
}  // namespace detail

using namespace detail;

// Each pattern character becomes a token. '0' and '#' are digit places, flagged as fraction places
// after the first '.'. Later dots, '%', escaped characters and quoted runs are literals, and '%'
// also multiplies the value by 100. ';', ',', and an 'E' or 'e' followed by a sign raise
// kErrInvalidCall. The value is then rounded to the number of fraction places and written token by
// token.
inline std::string RefFormat(double value, std::string_view pattern, const LocaleProfile& locale) {
  if (!std::isfinite(value)) Raise(kErrOverflow);
  if (pattern.empty()) return RefNumberText(value, locale);

  enum class Kind { Zero, Hash, Point, Literal };
  // A literal's text is a piece of the pattern or a constant, both of which
  // outlive the tokens: no token copies its text.
  struct Tok {
    Kind kind;
    std::string_view text;
    bool frac = false;  // a digit place after the decimal point
  };
  std::vector<Tok> toks;
  toks.reserve(pattern.size());
  bool seenPoint = false;
  bool percent = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    switch (c) {
      case '0':
      case '#': toks.push_back({c == '0' ? Kind::Zero : Kind::Hash, {}, seenPoint}); break;
      case '.':
        if (seenPoint) {
          toks.push_back({Kind::Literal, ".", false});
        } else {
          seenPoint = true;
          toks.push_back({Kind::Point, {}, false});
        }
        break;
      case '%':
        percent = true;
        toks.push_back({Kind::Literal, "%", false});
        break;
      case '\\':
        if (i + 1 < pattern.size())
          toks.push_back({Kind::Literal, pattern.substr(++i, 1), false});
        break;
      case '"': {
        const size_t end = pattern.find('"', i + 1);
        const size_t stop = end == std::string_view::npos ? pattern.size() : end;
        toks.push_back({Kind::Literal, pattern.substr(i + 1, stop - i - 1), false});
        // The loop's ++i then steps past the closing quote. An unclosed quote takes the rest of
        // the pattern.
        i = stop;
        break;
      }
      case ';':
      case ',': Raise(kErrInvalidCall, "Unsupported number pattern");
      case 'E':
      case 'e':
        if (i + 1 < pattern.size() && (pattern[i + 1] == '+' || pattern[i + 1] == '-')) {
          Raise(kErrInvalidCall, "Unsupported number pattern");
        }
        toks.push_back({Kind::Literal, pattern.substr(i, 1), false});
        break;
      default: toks.push_back({Kind::Literal, pattern.substr(i, 1), false}); break;
    }
  }

  int wholePlaces = 0;
  int decimals = 0;
  for (const Tok& t : toks) {
    if (t.kind == Kind::Zero || t.kind == Kind::Hash) (t.frac ? decimals : wholePlaces)++;
  }

  double v = percent ? value * 100.0 : value;
  // Checked again because multiplying by 100 can turn a finite value into infinity.
  if (!std::isfinite(v)) Raise(kErrOverflow);
  const bool negative = v < 0;
  std::string whole, frac;
  RoundDecimal(std::fabs(v), decimals, whole, frac);

  // Fraction places written as '#' drop trailing zeros.
  size_t lastFracShown = 0;  // count of fraction digits up to the last non-zero one
  for (size_t k = frac.size(); k > 0; --k) {
    if (frac[k - 1] != '0') {
      lastFracShown = k;
      break;
    }
  }

  std::string out;
  if (negative) out += '-';
  int wholeSeen = 0;  // whole places written so far, from the left
  int fracSeen = 0;
  const int wholeLen = static_cast<int>(whole.size());
  bool wholeDigitsWritten = false;
  // Pattern "0.0" with 1234.56 rounds to whole "1234" and frac "6". The single whole place takes
  // the units digit, and the three excess digits "123" are written before it, giving "1234.6".
  auto writeExcess = [&] {
    // Digits beyond the pattern's whole places stand before the first one.
    if (!wholeDigitsWritten && wholeLen > wholePlaces)
      out += whole.substr(0, static_cast<size_t>(wholeLen - wholePlaces));
    wholeDigitsWritten = true;
  };
  for (const Tok& t : toks) {
    switch (t.kind) {
      case Kind::Zero:
      case Kind::Hash:
        if (!t.frac) {
          writeExcess();
          // Places are counted from the left and digits from the right, so "000" with whole "7"
          // writes 0, 0, 7. A '#' place beyond the digits writes nothing, so "#.0" with 0.5 gives
          // ".5" when the locale's decimal is '.'.
          const int fromRight = wholePlaces - 1 - wholeSeen;  // 0 = units
          ++wholeSeen;
          if (fromRight < wholeLen) {
            out += whole[static_cast<size_t>(wholeLen - 1 - fromRight)];
          } else if (t.kind == Kind::Zero) {
            out += '0';
          }
        } else {
          const size_t k = static_cast<size_t>(fracSeen++);
          // '0' fraction places always print. '#' places print only up to the last non-zero digit,
          // so "0.0##" with 1.5 (frac "500") gives "1.5".
          if (t.kind == Kind::Zero || k < lastFracShown) out += frac[k];
        }
        break;
      case Kind::Point:
        writeExcess();  // a pattern without whole places still shows them
        out += locale.decimal;
        break;
      case Kind::Literal: out += t.text; break;
    }
  }
  return out;
}
// Needs 1 to 17 significant digits. Zero, including -0, gives "0". Otherwise trailing zeros are
// trimmed, and E notation is used when the exponent is at least the digit count or below -4. So
// with 15 digits, 1e15 gives "1E+15", 0.00001 gives "1E-05", 1200 gives "1200" and 0.00123 gives
// "0.00123".
inline std::string RefNumberText(double value, const LocaleProfile& locale, int significantDigits) {
  if (!std::isfinite(value)) Raise(kErrOverflow);
  if (significantDigits < 1 || significantDigits > 17) Raise(kErrInvalidCall);
  if (value == 0) return "0";
  SigDigits sd = Significant(std::fabs(value), significantDigits);
  while (sd.digits.size() > 1 && sd.digits.back() == '0') sd.digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  const int e = sd.exp;
  if (e >= significantDigits || e < -4) {
    out += sd.digits[0];
    if (sd.digits.size() > 1) {
      out += locale.decimal;
      out += sd.digits.substr(1);
    }
    out += 'E';
    out += e < 0 ? '-' : '+';
    // Exponents get at least two digits, and three-digit ones such as 300 print in full.
    out += TwoDigits(std::abs(e));
  } else if (e >= 0) {
    const size_t wholeLen = static_cast<size_t>(e) + 1;
    if (sd.digits.size() <= wholeLen) {
      out += sd.digits + std::string(wholeLen - sd.digits.size(), '0');
    } else {
      out += sd.digits.substr(0, wholeLen);
      out += locale.decimal;
      out += sd.digits.substr(wholeLen);
    }
  } else {
    out += '0';
    out += locale.decimal;
    out += std::string(static_cast<size_t>(-e - 1), '0');
    out += sd.digits;
  }
  return out;
}
// The day count is rounded to the nearest second before SplitDate, so 23:59:59.6 shows as 00:00:00
// of the next day. Pattern letters group into case-insensitive runs. A single y gives the day of
// the year, yy gives a two-digit year, and three or more give a four-digit year. For m and d, one
// or two letters give numbers, three give a three-letter name and four or more give the full name.
// h, n and s pad to two digits when doubled.
inline std::string RefFormatDate(double dayCount, std::string_view pattern, const LocaleProfile& locale) {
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
  struct Tok {
    Kind kind;
    int width = 1;
    std::string text{};
  };
  std::vector<Tok> toks;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < pattern.size();) {
    const char c = lower(pattern[i]);
    size_t run = 1;
    while (i + run < pattern.size() && lower(pattern[i + run]) == c) ++run;
    switch (c) {
      case 'y':
        toks.push_back({run >= 3 ? Kind::Year4 : run == 2 ? Kind::Year2 : Kind::DayOfYear});
        i += run;
        continue;
      case 'm':
        toks.push_back({run >= 4   ? Kind::MonthName
                        : run == 3 ? Kind::MonthAbbr
                                   : Kind::MonthOrMinute,
                        static_cast<int>(run)});
        i += run;
        continue;
      case 'd':
        toks.push_back({run >= 4   ? Kind::WeekdayFull
                        : run == 3 ? Kind::WeekdayAbbr
                                   : Kind::Day,
                        static_cast<int>(run)});
        i += run;
        continue;
      case 'h':
        toks.push_back({Kind::Hour, run >= 2 ? 2 : 1});
        i += run;
        continue;
      case 'n':
        toks.push_back({Kind::Minute, run >= 2 ? 2 : 1});
        i += run;
        continue;
      case 's':
        toks.push_back({Kind::Second, run >= 2 ? 2 : 1});
        i += run;
        continue;
      case '/': toks.push_back({Kind::Literal, 1, std::string(1, locale.dateSep)}); break;
      case ':': toks.push_back({Kind::Literal, 1, std::string(1, locale.timeSep)}); break;
      case '\\':
        if (i + 1 < pattern.size())
          toks.push_back({Kind::Literal, 1, std::string(1, pattern[++i])});
        break;
      case '"': {
        const size_t end = pattern.find('"', i + 1);
        const size_t stop = end == std::string_view::npos ? pattern.size() : end;
        toks.push_back({Kind::Literal, 1, std::string(pattern.substr(i + 1, stop - i - 1))});
        i = stop;
        break;
      }
      default: toks.push_back({Kind::Literal, 1, std::string(1, pattern[i])}); break;
    }
    // Only the literal branches reach this line, since the letter cases advance i by their whole
    // run and continue. Other repeated characters are therefore taken one at a time.
    ++i;
  }

  // "m" means minutes right after an hour or right before seconds.
  for (size_t k = 0; k < toks.size(); ++k) {
    if (toks[k].kind != Kind::MonthOrMinute) continue;
    Kind before = Kind::Literal, after = Kind::Literal;
    for (size_t j = k; j-- > 0;) {
      if (toks[j].kind != Kind::Literal) {
        before = toks[j].kind;
        break;
      }
    }
    for (size_t j = k + 1; j < toks.size(); ++j) {
      if (toks[j].kind != Kind::Literal) {
        after = toks[j].kind;
        break;
      }
    }
    // Only the nearest non-literal neighbours count, so separators are skipped. Thus "hh:mm" and
    // "mm:ss" give minutes, while "dd/mm" keeps the month.
    if (before == Kind::Hour || after == Kind::Second) toks[k].kind = Kind::Minute;
  }

  auto number = [](int v, int width) { return width >= 2 ? TwoDigits(v) : std::to_string(v); };
  std::string out;
  for (const Tok& t : toks) {
    switch (t.kind) {
      case Kind::Literal: out += t.text; break;
      case Kind::Year4: {
        std::string y = std::to_string(p.year);
        out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
        break;
      }
      case Kind::Year2: out += TwoDigits(p.year % 100); break;
      case Kind::DayOfYear:
        // The day of the year is the whole-day part of the rounded count, minus MakeDate(year, 1,
        // 1), plus one.
        out += std::to_string(static_cast<int>(std::floor(static_cast<double>(secs) / 86400.0) -
                                               MakeDate(p.year, 1, 1)) +
                              1);
        break;
      case Kind::MonthOrMinute: out += number(p.month, t.width); break;
      case Kind::MonthAbbr:
        out += std::string(kMonths[static_cast<size_t>(p.month - 1)]).substr(0, 3);
        break;
      case Kind::MonthName: out += kMonths[static_cast<size_t>(p.month - 1)]; break;
      case Kind::Day: out += number(p.day, t.width); break;
      case Kind::WeekdayAbbr:
        out += std::string(kWeekdays[static_cast<size_t>(p.weekday)]).substr(0, 3);
        break;
      case Kind::WeekdayFull: out += kWeekdays[static_cast<size_t>(p.weekday)]; break;
      case Kind::Hour: out += number(p.hour, t.width); break;
      case Kind::Minute: out += number(p.minute, t.width); break;
      case Kind::Second: out += number(p.second, t.width); break;
    }
  }
  return out;
}
}  // namespace pv::reference
