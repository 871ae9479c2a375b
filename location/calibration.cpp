#include "location/calibration.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string_view>
#include <utility>

#include "core/datafile.h"
#include "core/globe.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "core/text.h"
#include "platform/checked.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/vberror.h"

namespace pv {

namespace {

constexpr int kIdentityPairs = 18;
constexpr float kHalfTurn = 180.0f;
// Beyond 2^24 single precision no longer holds whole degrees, and the
// table's arithmetic overflows near the largest single: such a number is
// no bearing, and ends the reading as a line that does not read.
constexpr float kMaxTableBearing = 16777216.0f;

// Pair j of the table continued periodically: beyond either end the pairs
// repeat with both bearings moved by 180 degrees per table length.
void ContinuedPair(const std::array<float, ClassMapper::kCalibrationSize>& pS,
                   const std::array<float, ClassMapper::kCalibrationSize>& pD, int n, int j,
                   float& s, float& d) {
  const int q = (j >= 0 ? j : j - n + 1) / n;  // floor(j / n)
  const auto k = static_cast<std::size_t>(j - q * n);
  const float shift = kHalfTurn * static_cast<float>(q);
  s = pS[k] + shift;
  d = pD[k] + shift;
}

// The pairs in use, never more than the table holds.
int PairsInUse(int16_t count) {
  if (count <= 0) return 0;
  return count < ClassMapper::kCalibrationSize ? count : ClassMapper::kCalibrationSize;
}
int PairsInUse(const ClassMapper& m) { return PairsInUse(m.pSDCount); }

float TableDestinToSource(const std::array<float, ClassMapper::kCalibrationSize>& pS,
                          const std::array<float, ClassMapper::kCalibrationSize>& pD, int16_t count,
                          float bearing) {
  const float x0 = bearing;
  float x = bearing;
  if (x > kHalfTurn) x -= kHalfTurn;
  const int n = PairsInUse(count);
  if (n == 0) return x;

  // The first pair of neighbours j - 1, j (j from -5 to n + 5) whose
  // destinations enclose the bearing. Each step's lower pair is the last
  // step's upper one, and j's place in the table moves on by one, so that
  // only the first pair needs the division.
  float lowS, lowD;
  ContinuedPair(pS, pD, n, -6, lowS, lowD);
  int q = -((6 + n - 1) / n);  // floor(-6 / n)
  int k = -6 - q * n;
  float r = 0.0f;
  for (int i = -5; i <= n + 5; ++i) {
    if (++k == n) {
      k = 0;
      ++q;
    }
    const float shift = kHalfTurn * static_cast<float>(q);
    const float upS = pS[static_cast<std::size_t>(k)] + shift;
    const float upD = pD[static_cast<std::size_t>(k)] + shift;
    if (lowD < x && x <= upD) {
      const float t = static_cast<float>((static_cast<double>(x) - lowD) / (upD - lowD));
      r = lowS + (upS - lowS) * t;
      break;
    }
    lowS = upS;
    lowD = upD;
  }
  // The table is axial: restore the half circle the bearing came from.
  const float diff = std::fabs(x0 - r);
  if (diff > 90.0f && diff < 270.0f) r += kHalfTurn;
  return r;
}

// Reads a table file into the slot's first entries. A line that does not
// read ends the reading; the pairs read until then become the table, sorted.
// Without a single pair the table stays as it was. Says whether the file
// read whole: a line whose two fields are no numbers (read as 0, as ever)
// is damage too.
FileRead ReadTable(ClassMapper& m, std::string_view file, const Files& files) {
  int count = 0;
  std::string text;
  bool read = false;
  std::size_t badLine = 0;
  try {
    text = files.ReadAll(file);
    read = true;
    for (const std::string_view line : SplitLines(text, ClassMapper::kCalibrationSize)) {
      std::size_t cut = line.find(';');
      if (cut == std::string_view::npos) cut = line.find(',');
      if (cut == std::string_view::npos) break;
      const std::string_view sText = line.substr(0, cut), dText = line.substr(cut + 1);
      if (badLine == 0 && !(ReadsAsNumber(sText) && ReadsAsNumber(dText))) badLine = static_cast<std::size_t>(count) + 1;
      const float s = CSng(ValDot(sText));
      const float d = CSng(ValDot(dText));
      if (!(std::fabs(s) < kMaxTableBearing) || !(std::fabs(d) < kMaxTableBearing)) break;
      m.pS[static_cast<std::size_t>(count)] = s;
      m.pD[static_cast<std::size_t>(count)] = d;
      ++count;
    }
  } catch (const std::exception&) {
    // a file that cannot be read, or a number that does not fit, ends the
    // reading: what was read stays
  }
  if (count > 0) {
    m.pSDCount = static_cast<int16_t>(count);
    m.Sort();
  }
  if (!read) return {};
  // The reading ended before the lines it could take (at most the table's
  // size) were all taken: that line does not read.
  const std::size_t lines = SplitLines(text, ClassMapper::kCalibrationSize).size();
  if (badLine == 0 && static_cast<std::size_t>(count) < lines) badLine = static_cast<std::size_t>(count) + 1;
  return TextFileRead(text, 0, badLine);
}

std::string FractionDigits(double v) {
  return Format(Frac(v), "0.00000", LocaleProfile::Dot()).substr(2);
}

}  // namespace

float ClassMapper::DestinToSource(float bearing) const {
  return TableDestinToSource(pS, pD, pSDCount, bearing);
}

void ClassMapper::UpdatepSD(double centre, double /*width*/, double corr, double& offset) {
  const double a = std::floor(centre);
  const int n = PairsInUse(*this);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double s = pS[k];
    // Only pairs at whole true bearings below 180 are moved.
    if (s < 0.0 || s > 179.0 || s != std::floor(s)) continue;
    const double w = (std::cos((s - a) * 2.0 * kPi / 180.0) + 1.0) / 2.0;
    pD[k] = static_cast<float>(pD[k] - w * corr);
  }
  if (n > 0) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      sum += pD[k] - pS[k];
    }
    const double mean = sum / n;
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      pD[k] = static_cast<float>(pD[k] - mean);
    }
    offset += mean;
  }
  bSDDirty = true;
}

void ClassMapper::Sort() {
  const int n = PairsInUse(*this);
  for (int pass = 0; pass < n; ++pass) {
    for (int j = 0; j + 1 < n; ++j) {
      const auto a = static_cast<std::size_t>(j);
      if (pS[a] > pS[a + 1]) {
        std::swap(pS[a], pS[a + 1]);
        std::swap(pD[a], pD[a + 1]);
      }
    }
  }
}

void ClassMapper::Clear() {
  for (int i = 0; i < kIdentityPairs; ++i) {
    pS[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
    pD[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
  }
  pSDCount = kIdentityPairs;
}

std::string ClassMapper::pSDFilename() const {
  return "pSD" + FractionDigits(Longitude) + FractionDigits(Latitude) + ".dat";
}

FileRead ClassMapper::Init(std::string& name, const Files& files) {
  Clear();
  try {
    const std::string own = pSDFilename();
    const std::string path = std::string(".\\") + kCalibrationFolder + "\\" + own;
    const bool hasPosition = Longitude != 0.0 && Latitude != 0.0;
    if (hasPosition && files.FileExists(path)) {
      pSDdat = path;
      name = path;
    } else {
      if (hasPosition && files.FileExists(name)) {
        files.CopyFile(name, path);
        pSDdat = path;
        name = path;
      }
      if (!files.FileExists(name)) {
        pSDdat = path;
        name = path;
      }
    }
    // The file left in the working folder by older versions has moved.
    if (files.FileExists(own) && files.FileExists(path)) files.Kill(own);
    if (files.FileExists(name)) return ReadTable(*this, name, files);
  } catch (const VbError& e) {
    // reports nothing to its caller: a failing copy or delete ends the
    // load there, and goes to the error log
    files.ReportFailure("ClassMapper.Init", e);
  } catch (const std::exception&) {
  }
  return {};
}

FileRead ClassMapper::pSD_Restore(std::string_view file, const Files& files) {
  Clear();
  return ReadTable(*this, file, files);
}

void ClassMapper::Save(const Files& files, const LocaleProfile& locale) const {
  if (!bSDDirty || pSDdat.empty()) return;
  pSD_Backup(pSDdat, files, locale);
}

void ClassMapper::pSD_Backup(std::string_view file, const Files& files,
                             const LocaleProfile& locale) const {
  try {
    files.WriteAll(file, CalibrationFileText(*this, locale));
  } catch (const VbError& e) {
    // reports nothing to its caller, whose calibration goes on; the file is
    // replaced whole or not at all, and a failure goes to the error log
    files.ReportFailure("ClassMapper.pSD_Backup", e);
  } catch (const std::exception&) {
  }
}

std::string CalibrationFileText(const ClassMapper& m, const LocaleProfile& locale) {
  std::string out;
  const int n = PairsInUse(m);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    out += NumberText(m.pS[k], locale, 7);
    out += ';';
    out += NumberText(m.pD[k], locale, 7);
    out += "\r\n";
  }
  return out;
}

CalibrationTable CalibrationTable::Identity() {
  CalibrationTable t;
  for (int i = 0; i < kIdentityPairs; ++i) {
    t.pS[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
    t.pD[static_cast<std::size_t>(i)] = static_cast<float>(10 * i);
  }
  t.pSDCount = kIdentityPairs;
  return t;
}

CalibrationTable CalibrationTable::Of(const ClassMapper& m, double correctionAngle) {
  CalibrationTable t;
  t.pS = m.pS;
  t.pD = m.pD;
  t.pSDCount = m.pSDCount;
  t.correctionAngle = correctionAngle;
  return t;
}

void CalibrationTable::CopyTo(ClassMapper& m) const {
  m.pS = pS;
  m.pD = pD;
  m.pSDCount = pSDCount;
  m.dCorrectionAngle = correctionAngle;
}

float CalibrationTable::DestinToSource(float bearing) const {
  return TableDestinToSource(pS, pD, pSDCount, bearing);
}

double CalibrationTable::TrueBearing(double raw) const {
  return WrapToRange(DestinToSource(CSng(raw)) + correctionAngle, 360.0);
}

bool CalibrationTable::CorrectsNothing() const {
  if (correctionAngle != 0.0) return false;
  const int n = PairsInUse(pSDCount);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (pS[k] != pD[k]) return false;
  }
  return true;
}

bool CalibrationTable::SameAs(const CalibrationTable& o, double tolerance) const {
  const int n = PairsInUse(pSDCount);
  if (n != PairsInUse(o.pSDCount)) return false;
  if (std::fabs(correctionAngle - o.correctionAngle) > tolerance) return false;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (std::fabs(pS[k] - o.pS[k]) > tolerance || std::fabs(pD[k] - o.pD[k]) > tolerance)
      return false;
  }
  return true;
}

FileRead LoadCalibrationTable(ClassMapper& m, const Files& files) {
  std::string name = m.pSDdat;
  return m.Init(name, files);
}

std::vector<std::pair<std::string, FileRead>> LoadCalibrationTables(MapperArray& mappers, const Files& files) {
  std::vector<std::pair<std::string, FileRead>> damaged;
  for (auto& m : mappers) {
    if (!m) continue;
    FileRead read = LoadCalibrationTable(*m, files);
    // Slots at one position share a file: it is named once.
    const std::string file = files.Resolve(m->pSDdat).string();
    if (read.damaged() && std::none_of(damaged.begin(), damaged.end(), [&](const auto& d) { return files.Resolve(d.first).string() == file; }))
      damaged.emplace_back(m->pSDdat, std::move(read));
  }
  return damaged;
}

}  // namespace pv
