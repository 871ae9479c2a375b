#pragma once
// Numbers to and from text: the locale-free reader and the number patterns
// and default form of the system's formatter.
//
// Numbers are written and read through an explicit LocaleProfile, never
// through the process locale, so "the system's form" means the profile's
// decimal separator. None of these functions keeps state.
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace pv {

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

}  // namespace pv
