#include "location/pairring.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "location/mapper.h"
#include "platform/checked.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace pv {

namespace {

// Any position, also one read from a damaged file, brought into the ring.
int Wrap(int k) { return ((k % PairRing::kSize) + PairRing::kSize) % PairRing::kSize; }

// A whole number as the file prints it: a blank where a minus sign would
// stand, the digits, and a blank after.
std::string PrintedNumber(int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; }

// A bearing the re-location can calibrate: the calibration works in single
// precision.
bool SingleBearing(double v) { return std::fabs(v) <= static_cast<double>(FLT_MAX); }

}  // namespace

void PairRing::Store(double time, double dirLocal, int16_t mapper, double dirRemote) {
  pMAIndex = static_cast<int16_t>(Wrap(pMAIndex + 1));
  const auto k = static_cast<std::size_t>(pMAIndex);
  pMAFlag[k] = -1;
  pMADirLocal[k] = dirLocal;
  pMAMapper[k] = mapper;
  pMADirRemote[k] = dirRemote;
  pMATime[k] = time;
}

void PairRing::TakeBack() {
  // Left flagged, the rejected pair would come back at the next re-location
  // of the map although the locator refused it.
  pMAFlag[static_cast<std::size_t>(Wrap(pMAIndex))] = 0;
  pMAIndex = static_cast<int16_t>(Wrap(pMAIndex + kSize - 1));
}

void PairRing::Clear() { *this = PairRing{}; }

double PairRing::NewestTime() const { return pMATime[static_cast<std::size_t>(Wrap(pMAIndex))]; }

int PairRing::Position(int i) const { return Wrap(pMAIndex + Wrap(i) + 1); }

int PairRing::PairSlot(int k) const {
  if (k < 0 || k >= kSize) return -1;
  const auto e = static_cast<std::size_t>(k);
  if (pMAFlag[e] == 0) return -1;
  const int slot = pMAMapper[e];
  return slot >= 0 && slot <= kNumberOfMappers ? slot : -1;
}

FileRead LoadpMA(PairRing& ring, const Files& files, const Clock& clock) {
  if (ring.pMAIndex != 0) return {};
  std::string text;
  bool read = false;
  FirstBadLine bad;
  try {
    if (!files.FileExists(kPairRingFile)) return {};
    text = files.ReadAll(kPairRingFile);
    read = true;
    const std::vector<std::string_view> lines = SplitLines(text, PairRing::kSize + 1);
    if (!lines.empty()) {
      bad.At(1);
      bad.Whole(ReadsAsNumber(lines[0]));
      ring.pMAIndex = static_cast<int16_t>(Wrap(CInt(ValDot(lines[0]))));
    }
    std::vector<std::string> fields;
    for (std::size_t n = 1; n < lines.size(); ++n) {
      bad.At(n + 1);
      int count = 0;
      const bool split = MatchPattern(lines[n], "*;*;*;*;*", fields, count);
      bad.Whole(split && std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return ReadsAsNumber(f); }));
      if (!split) continue;
      const double t = ValDot(std::string_view(fields[0]));
      const int16_t flag = CInt(ValDot(std::string_view(fields[1])));
      const double local = ValDot(std::string_view(fields[2]));
      const int16_t mapper = CInt(ValDot(std::string_view(fields[3])));
      const double remote = ValDot(std::string_view(fields[4]));
      const auto i = n - 1;
      // A damaged entry whose bearing no single can hold is kept as read
      // but holds no pair: it stays off the map instead of ending the
      // re-location of every pair after it.
      ring.pMAFlag[i] = SingleBearing(local) && SingleBearing(remote) ? flag : int16_t{0};
      ring.pMADirLocal[i] = local;
      ring.pMAMapper[i] = mapper;
      ring.pMADirRemote[i] = remote;
      ring.pMATime[i] = t == 0.0 ? clock.Now() : t;
    }
  } catch (const std::exception&) {
    // quietly: what was read stays; the line that failed does not read
    bad.Whole(false);
  }
  if (!read) return {};
  return TextFileRead(text, PairRing::kSize + 1, bad.Line());
}

void SavepMA(const PairRing& ring, const Files& files, const LocaleProfile& locale) {
  std::string out = PrintedNumber(ring.pMAIndex) + "\r\n";
  out.reserve(static_cast<std::size_t>(PairRing::kSize) * 40);
  for (std::size_t i = 0; i < PairRing::kSize; ++i) {
    out += Format(ring.pMATime[i], "0.000000", locale);
    out += ';';
    out += PrintedNumber(ring.pMAFlag[i]);
    out += ';';
    out += Format(ring.pMADirLocal[i], "000.00", locale);
    out += ';';
    out += PrintedNumber(ring.pMAMapper[i]);
    out += ';';
    out += Format(ring.pMADirRemote[i], "000.00", locale);
    out += "\r\n";
  }
  files.WriteAll(kPairRingFile, out);
}

}  // namespace pv
