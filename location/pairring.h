#pragma once
// The matched-pair ring: the last 2000 pairs of one local and one remote
// detection that the strike locator formed, with their raw bearings before
// calibration, so that the map can be rebuilt at any time with the current
// calibration, geometry and options. Shared by the locator (which stores
// and takes back pairs) and the re-location of the map; kept across runs in
// "pMA.dat".
//
// File "pMA.dat", lines ended by CR LF: line 1 the index of the newest pair
// written as a printed number (a blank, the digits, a blank); then one line
// per entry in position order: the pair's day count ("0.000000"), ";", the
// flag as a printed number ("-1 " for a pair, " 0 " for an empty entry),
// ";", the local bearing ("000.00"), ";", the slot as a printed number,
// ";", the remote bearing ("000.00"); numbers with the locale's decimal
// separator. The reader takes "," or ".".
#include <array>
#include <cstdint>

#include "core/fileread.h"

namespace pv {

class Clock;
class Files;
struct LocaleProfile;

inline constexpr char kPairRingFile[] = "pMA.dat";

struct PairRing {
  static constexpr int kSize = 2000;

  std::array<double, kSize> pMATime{};       // day count when the pair was formed
  std::array<int16_t, kSize> pMAFlag{};      // -1 (true) holds a pair, 0 empty
  std::array<double, kSize> pMADirLocal{};   // raw local bearing, degrees
  std::array<int16_t, kSize> pMAMapper{};    // slot of the pair's remote station
  std::array<double, kSize> pMADirRemote{};  // raw remote bearing, degrees
  int16_t pMAIndex = 0;                      // position of the newest pair

  // Stores a pair after the newest one and makes it the newest.
  void Store(double time, double dirLocal, int16_t mapper, double dirRemote);
  // Takes the newest pair back out (the locator rejected it for its arrival
  // time or its energy): the entry is no longer a pair, so that the next
  // re-location does not plot what was refused, and the one before it is
  // the newest again. The next pair stored goes into the same entry.
  void TakeBack();
  // Empties every entry; the next pair goes to position 1.
  void Clear();

  // Day count of the newest pair.
  double NewestTime() const;
  // Position of the i-th entry counted from the oldest (i = 0) to the newest
  // (i = kSize - 1).
  int Position(int i) const;
  // The slot of entry k when it holds a pair of a slot that exists (0 to
  // 100), else -1. A damaged file may carry other slot numbers; such an
  // entry is kept as read but never names a slot, so the re-location of the
  // map passes over it: one damaged line must not end the rebuild of every
  // strike after it.
  int PairSlot(int k) const;
};

// Fills the ring from "pMA.dat" when it is still empty (pMAIndex 0); a
// missing, short or damaged file ends the load quietly and keeps what was
// read. An entry with the day count 0 gets `clock`'s present time. An index
// outside the ring is brought into it. An entry whose bearing is too large
// for single precision holds no pair (its flag reads 0). Says whether the
// file read whole: 2001 lines, each of numbers (core/datafile.h).
FileRead LoadpMA(PairRing& ring, const Files& files, const Clock& clock);
// Writes the whole ring to "pMA.dat". A failure reaches the caller.
void SavepMA(const PairRing& ring, const Files& files, const LocaleProfile& locale);

}  // namespace pv
