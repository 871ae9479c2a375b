#pragma once
// The list of stations heard online: first in, first out. One entry leaves
// with every relay; a station whose name, address, longitude text or
// latitude text is already listed is not added again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale.h"

namespace pv {

class ListControl;

struct OnlineEntry {
  double time = 0;  // when the entry was added
  std::string name, address, longitude, latitude;
};

// Reads a number the way the profile's own conversion would: the whole
// text (blanks around it allowed) must be a number with the profile's
// decimal separator; the other one of "." and "," is taken as a digit
// grouping and skipped before the decimal separator. Anything else, and a
// number too large for a double, reads 0. Never raises.
double LocaleNumber(std::string_view text, const LocaleProfile& locale);

class ClassOnline {
 public:
  // Empties the list and gives it room for n - 1 entries plus the spare
  // slot that a new entry overwrites while the list is full (so that entry
  // is lost). A negative n raises 9.
  void Init(int16_t n);

  // Adds the station unless the list already holds it (Found).
  void Update(std::string_view name, std::string_view address, std::string_view longitude,
              std::string_view latitude, double now, const LocaleProfile& locale);

  // Adds an entry when the name is not empty and both position texts read
  // as numbers other than 0 (see LocaleNumber). Raises 9 before Init.
  void Into(std::string_view name, std::string_view address, std::string_view longitude,
            std::string_view latitude, double now, const LocaleProfile& locale);

  // True when an entry in use has the same name, or address, or longitude
  // text, or latitude text (exact comparison).
  bool Found(std::string_view name, std::string_view address, std::string_view longitude,
             std::string_view latitude) const;

  // The oldest entry; false when the list is empty.
  bool Top(OnlineEntry& entry) const;
  // The oldest entry, which leaves the list; false (nothing changed) when
  // the list is empty.
  bool From(OnlineEntry& entry);

  // One line per entry, oldest first:
  // " " + date and time + ", " + address + ", " + longitude + ", " +
  // latitude + ", " + name.
  void Display(ListControl& list, const LocaleProfile& locale) const;

  int16_t Count() const { return count_; }
  int16_t Capacity() const { return capacity_; }

 private:
  std::vector<OnlineEntry> entries_;  // indexes 0 to capacity
  int16_t count_ = 0;
  int16_t capacity_ = 0;
};

}  // namespace pv
