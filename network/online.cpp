/*
 * Keeps a fixed-size first-in-first-out list of stations. Init sizes the slot vector and must run
 * before Into, which reads the position texts with LocaleNumber and writes the next slot. Update
 * calls Into only when Found sees no entry that shares any one of the four fields. Top copies slot
 * 0, From removes it by shifting the later entries down, and Display writes each used slot to a
 * list control.
 */
#include "network/online.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/controls.h"
#include "core/datetext.h"
#include "platform/vberror.h"

namespace pv {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

double LocaleNumber(std::string_view text, const LocaleProfile& locale) {
  const char point = locale.decimal;
  // The separator that is not the decimal point is the grouping mark; with decimal ',' the text
  // "1.234,5" builds "1234.5".
  const char grouping = point == ',' ? '.' : ',';
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::string number;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') number += '-';
    ++i;
  }
  bool digits = false;
  // A grouping mark is skipped only after a digit has been seen, so a text that starts with it
  // leaves this loop at once and later reads 0.
  for (; i < n && (IsDigit(text[i]) || (digits && text[i] == grouping)); ++i) {
    if (text[i] == grouping) continue;
    number += text[i];
    digits = true;
  }
  if (i < n && text[i] == point) {
    number += '.';
    for (++i; i < n && IsDigit(text[i]); ++i) {
      number += text[i];
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    number += 'e';
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool expDigits = false;
    for (; i < n && IsDigit(text[i]); ++i) {
      number += text[i];
      expDigits = true;
    }
    if (!expDigits) return 0.0;
  }
  while (i < n && text[i] == ' ') ++i;
  // Any character left after the trailing blanks, such as a second decimal point, makes the whole
  // text read 0.
  if (i != n) return 0.0;
  double value = 0.0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports a value too large for a double as an error, which reads 0 here like
  // unparsed text.
  if (res.ec != std::errc() || res.ptr != number.data() + number.size() || !std::isfinite(value))
    return 0.0;
  return value;
}

void ClassOnline::Init(int16_t n) {
  if (n < 0) Raise(kErrSubscript);
  // One slot more than n. Init(3) gives four slots, and because Into stops raising count_ at
  // capacity_ - 1, count_ ends at 2 and slot 2 is overwritten while the list is full.
  entries_.assign(static_cast<size_t>(n) + 1, OnlineEntry{});
  count_ = 0;
  capacity_ = n;
}

void ClassOnline::Update(std::string_view name, std::string_view address,
                         std::string_view longitude, std::string_view latitude, double now,
                         const LocaleProfile& locale) {
  if (!Found(name, address, longitude, latitude))
    Into(name, address, longitude, latitude, now, locale);
}

void ClassOnline::Into(std::string_view name, std::string_view address,
                       std::string_view longitude, std::string_view latitude, double now,
                       const LocaleProfile& locale) {
  const double lon = LocaleNumber(longitude, locale);
  const double lat = LocaleNumber(latitude, locale);
  // A position text that does not read as a number also reads 0, so it is dropped here just like a
  // true zero.
  if (name.empty() || lon == 0.0 || lat == 0.0) return;
  if (static_cast<size_t>(count_) >= entries_.size()) Raise(kErrSubscript);
  OnlineEntry& e = entries_[static_cast<size_t>(count_)];
  e.time = now;
  e.name = name;
  e.address = address;
  e.longitude = longitude;
  e.latitude = latitude;
  if (count_ < capacity_ - 1) ++count_;
}

bool ClassOnline::Found(std::string_view name, std::string_view address,
                        std::string_view longitude, std::string_view latitude) const {
  for (int16_t i = 0; i < count_; ++i) {
    const OnlineEntry& e = entries_[static_cast<size_t>(i)];
    if (e.name == name || e.address == address || e.longitude == longitude ||
        e.latitude == latitude)
      return true;
  }
  return false;
}

bool ClassOnline::Top(OnlineEntry& entry) const {
  if (count_ == 0) return false;
  entry = entries_.front();
  return true;
}

bool ClassOnline::From(OnlineEntry& entry) {
  if (!Top(entry)) return false;
  // Shifts each later entry down one slot in order, so index 0 is again the oldest; the last used
  // slot is left moved-from and is freed by the decrement.
  for (int16_t i = 0; i + 1 < count_; ++i)
    entries_[static_cast<size_t>(i)] = std::move(entries_[static_cast<size_t>(i) + 1]);
  --count_;
  return true;
}

void ClassOnline::Display(ListControl& list, const LocaleProfile& locale) const {
  list.Clear();
  for (int16_t i = 0; i < count_; ++i) {
    const OnlineEntry& e = entries_[static_cast<size_t>(i)];
    list.AddItem(" " + DateTimeText(e.time, locale) + ", " + e.address + ", " + e.longitude +
                 ", " + e.latitude + ", " + e.name);
  }
}

}  // namespace pv
