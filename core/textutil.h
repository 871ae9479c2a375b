#pragma once
// Text, number and date helpers shared by every part of the program.
//
// Texts are std::string with one Windows-1252 byte per character. Numbers
// and dates are written and read through an explicit LocaleProfile, never
// through the process locale, so "the system's form" means: the profile's
// decimal separator, and dates as "YYYY/MM/DD HH:MM:SS" with the profile's
// date and time separators.
//
// None of these functions keeps state.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale.h"

namespace pv {

// ---------------------------------------------------------------- texts --

// Upper case of one Windows-1252 character (ASCII letters and the accented
// letters of the code page).
char UpperChar1252(char c);
std::string Upper1252(std::string_view text);
// Whether Upper1252(a) == Upper1252(b), without writing either.
bool EqualIgnoringCase1252(std::string_view a, std::string_view b);

// Replaces the first occurrence of `find` (compared without regard to case)
// by `replacement`. At most 4096 characters of the text after the occurrence
// are kept. An empty `find`, or one that does not occur, leaves the text as
// it is.
std::string ReplaceFirst(std::string_view text, std::string_view find,
                         std::string_view replacement);

// Splits `text` by a template such as "*,*,*" or "Ra*:*": the runs of
// characters other than '*' are literal pieces found in order, case counts.
// Every element of `fields` is emptied first (the list is grown to hold one
// more field than the template has pieces). On a match `count` is set to
// the number of fields written and true is returned; an empty leading or
// trailing field is not written, so the later fields move down. Without a
// match `count` keeps its value and false is returned.
// A template without any literal piece raises 5; more than 101 pieces
// raise 9.
bool MatchPattern(std::string_view text, std::string_view tmpl, std::vector<std::string>& fields,
                  int& count);
// The same split without copies: the fields are views into `text`, which
// must outlive them. `fields` must hold one more element than the template
// has pieces (else 9 is raised); they are emptied first.
bool MatchPattern(std::string_view text, std::string_view tmpl, std::span<std::string_view> fields,
                  int& count);

// The pieces one after the other, in one string sized once. Read-outs
// that are written at every detection are put together this way instead
// of by a chain of temporary strings.
std::string JoinText(std::initializer_list<std::string_view> pieces);

// The decimal digits of an integer as std::to_string writes them, held
// where the object lies; valid while it lives.
class IntegerText {
 public:
  explicit IntegerText(int64_t value);
  operator std::string_view() const { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_;
};

// The text without its leading and trailing blanks (tabs and other
// characters stay).
std::string_view TrimBlanks(std::string_view text);

// True for the empty text and for a text whose first character is 0..9.
bool StartsWithDigit(std::string_view text);

// The text followed by blanks up to `width`; a longer text is unchanged.
std::string PadRight(std::string_view text, int width);

// -------------------------------------------------------------- numbers --

// Reads the leading number of a text whatever the locale: every "," of the
// caller's text becomes "." first (the text is changed). Blanks, tabs and
// line feeds are skipped anywhere; sign, digits, one ".", and an exponent
// with 'E' or 'D' are read up to the first other character. No number
// gives 0. A number too large for a double raises 6; one too small reads 0.
double ValDot(std::string& text);
// The same for a text that is not the caller's variable: only a copy changes.
double ValDot(std::string_view text);

// Formats a number with a digit pattern the way the system's formatter
// does: '0' is a digit or a leading/trailing zero, '#' a digit or nothing,
// the first '.' the decimal point (written as the profile's separator),
// '%' multiplies by 100, a character after '\' and text in double quotes
// are literal, any other character is literal. The value is first taken to
// 15 significant digits and then rounded half away from zero to the
// pattern's decimals, so 0.05 with "0.0" gives "0.1". A negative value gets
// "-" in front (also when it rounds to zero: -0.04 with "0.0" is "-0.0").
// An empty pattern gives NumberText. NaN or infinity raises 6; a pattern
// with ';' sections, ',' grouping or an exponent part raises 5.
std::string Format(double value, std::string_view pattern, const LocaleProfile& locale);

// Format, then every "," replaced by ".": numbers that leave the program.
std::string FormatDot(double value, std::string_view pattern,
                      const LocaleProfile& locale = LocaleProfile::Dot());

// A numeric column: the template without its leading and trailing blanks
// is formatted as by Format (keeping the profile's decimal separator); a
// value of 0 or more gets a blank in front where a negative one has "-";
// the result is padded on the right to the length of the whole template.
std::string FormatColumn(double value, std::string_view tmpl, const LocaleProfile& locale);

// A number in the system's default form (no pattern): up to
// `significantDigits` significant digits (15 for a double, 7 for a
// single-precision value), no trailing zeros, the profile's decimal
// separator, and the exponent form ("1E-05", "1.5E+16") for very small or
// very large values. NaN or infinity raises 6.
std::string NumberText(double value, const LocaleProfile& locale, int significantDigits = 15);

// ---------------------------------------------------------------- dates --
// Dates are day counts (days since 30 December 1899, the time of day as the
// fraction). A day count outside the years 100..9999, NaN or infinity
// raises 6.

// Formats a date with a pattern: yyyy, yy, m/mm (month, or minutes right
// after an hour or right before seconds), mmm/mmmm (English month names),
// d/dd, ddd/dddd (English weekday names), h/hh, n/nn, s/ss; letters in
// either case. "/" writes the profile's date separator and ":" its time
// separator; quoted text and characters after '\' are literal, as is any
// other character. The time is rounded to the nearest whole second.
std::string FormatDate(double dayCount, std::string_view pattern, const LocaleProfile& locale);

// The system's text form of a date and time, as used by the logs and
// displays: "YYYY/MM/DD HH:MM:SS" with the profile's separators.
std::string DateTimeText(double dayCount, const LocaleProfile& locale);
// The length of that text: the date separators stand at 4 and 7, the time
// separators at 13 and 16.
inline constexpr std::size_t kDateTimeTextLength = 19;

// English weekday name, whatever the language: 0 Sunday ... 6 Saturday.
std::string WeekdayName(int weekday);
// English weekday name of a day count.
std::string WeekdayNameOf(double dayCount);

// Sets characters 5 and 8 (counted from 1) to "/" and 14 and 17 to ":",
// forcing the wire's "YYYY/MM/DD HH:MM:SS" form. A text shorter than 17
// characters only gets the places it has.
void FixDateSeparators(std::string& text);

// Reads a date and time written in the fixed form. A 19-character text
// first gets the profile's separators at characters 5, 8, 14 and 17 (the
// caller's text is changed); then the text is read as year, month, day and
// optionally hours, minutes and seconds with the profile's separators. An
// unreadable text gives the zero date (0); nothing is raised.
double ParseDateText(std::string& text, const LocaleProfile& locale);
// The same for a text that is not the caller's variable: only a copy changes.
double ParseDateText(std::string_view text, const LocaleProfile& locale);

}  // namespace pv
