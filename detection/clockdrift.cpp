#include "detection/clockdrift.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/datafile.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "platform/checked.h"
#include "platform/vberror.h"

namespace pv {

namespace {

// Pairs are kept at most once a minute. The times are day counts near
// 46000, whose rounding is about a microsecond: two stamps exactly a minute
// apart may differ by a hair less than 60 s, so half a millisecond (below
// the clock's resolution) is allowed.
constexpr double kMinSpacingSeconds = 60.0 - 0.0005;

}  // namespace

ClassClockDrift::ClassClockDrift() { rates_.Start(kRing); }

void ClassClockDrift::Update(double t, double samples) {
  if ((t - tLast) * 86400 >= kMinSpacingSeconds) {
    tLast = t;
    index = static_cast<int16_t>((index + 1) % kRing);
    T[index] = t;
    S[index] = samples;
  }
}

void ClassClockDrift::GetCoarse(double& r) {
  rates_.Start(kRing);
  for (int m = 0; m <= kRing - 2; ++m) {
    const int a = (index + kRing - 1 - m) % kRing;
    const int j = a + 1;  // not wrapped: slot 999 pairs with the empty slot 1000
    const double dS = S[j] - S[a];
    const double dT = T[j] - T[a];
    if (S[j] != 0 && dT != 0 && S[a] != 0) rates_.Update(dS / dT);
  }
  r = rates_.Median();
}

void ClassClockDrift::Save(const Files& files, const LocaleProfile& locale) const {
  // The index line as a number is printed: a place for the sign, the
  // digits, a trailing blank.
  std::string out;
  out.reserve(kRing * 40);
  out += index < 0 ? "-" : " ";
  out += std::to_string(index < 0 ? -static_cast<int>(index) : static_cast<int>(index));
  out += " \r\n";
  for (int k = 0; k < kRing; ++k) {
    out += NumberText(T[k], locale);
    out += ';';
    out += NumberText(S[k], locale);
    out += "\r\n";
  }
  files.WriteAll(kClockDriftFile, out);
}

FileRead ClassClockDrift::Load(const Files& files) {
  rates_.Start(kRing);
  std::string text;
  bool read = false;
  FirstBadLine bad;
  try {
    if (!files.FileExists(kClockDriftFile)) return {};
    text = files.ReadAll(kClockDriftFile);
    read = true;
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text.data() + pos, end - pos);
      // A line ends at CR, LF or CR LF.
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        ++end;
      pos = end + 1;
    }
    if (lines.empty()) return TextFileRead(text, kRing + 1, 0);
    // A corrupt index is brought into the ring instead of pointing outside it.
    bad.At(1);
    bad.Whole(ReadsAsNumber(lines[0]));
    const int16_t first = CInt(ValDot(lines[0]));
    index = static_cast<int16_t>(((first % kRing) + kRing) % kRing);
    std::vector<std::string> fields;
    int k = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      bad.At(i + 1);
      int count = 0;
      const bool split = MatchPattern(lines[i], "*;*", fields, count);
      bad.Whole(split && ReadsAsNumber(fields[0]) && ReadsAsNumber(fields[1]));
      if (!split) continue;
      T[k] = ValDot(std::string_view(fields[0]));
      S[k] = ValDot(std::string_view(fields[1]));
      k = (k + 1) % kRing;
    }
  } catch (const std::exception&) {
    bad.Whole(false);
  }
  if (!read) return {};
  return TextFileRead(text, kRing + 1, bad.Line());
}

double ClockFigure(ClassClockDrift* model) {
  if (model == nullptr) Raise(kErrObjectNotSet);
  double r = 0;
  model->GetCoarse(r);
  return r / 22;
}

}  // namespace pv
