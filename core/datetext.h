#pragma once
// Dates to and from text: date patterns, the system's text form of a date
// and time, weekday names, and the fixed form peers send.
//
// Dates are written and read through an explicit LocaleProfile, never
// through the process locale, so "the system's form" means dates as
// "YYYY/MM/DD HH:MM:SS" with the profile's date and time separators. None of
// these functions keeps state.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace pv {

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
