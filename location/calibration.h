#pragma once
// Bearing calibration tables: each station slot maps a measured bearing to
// a true one through a table of up to 19 pairs (see ClassMapper). This
// header holds the table's files and the loads the station runs for all
// slots.
//
// File: one line per pair in table order, the true bearing, ";", the
// measured bearing, each in the locale's number form for a single-precision
// value (up to 7 significant digits), lines ended with CR LF; no header. The
// reader cuts a line at its first ";" (or its first "," when it has no ";")
// and takes "," or "." as decimal point. Reading stops at the first line
// that has neither, or that does not read (a bearing of 2^24 degrees or
// more does not read); the pairs read so far make the
// table. A file without a single pair leaves the identity table, and lines
// beyond the table's capacity are ignored.
//
// A station's file lives in the folder "pSD" under a name made from its
// position, so that a station keeps its calibration when its slot changes.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/fileread.h"

#include "location/mapper.h"

namespace pv {

class Files;
struct LocaleProfile;

inline constexpr char kCalibrationFolder[] = "pSD";
// The undo copies of the drag calibration, in the working folder: slot 0's
// table and the shown station's.
inline constexpr char kLocalUndoFile[] = "Local_pSD.dat";
inline constexpr char kRemoteUndoFile[] = "Remote_pSD.dat";

// A calibration apart from its slot: the table's pairs and the correction
// angle added after the mapping. What the site learning computes with,
// compares and keeps for its undo.
struct CalibrationTable {
  std::array<float, ClassMapper::kCalibrationSize> pS{};
  std::array<float, ClassMapper::kCalibrationSize> pD{};
  int16_t pSDCount = 0;
  double correctionAngle = 0.0;

  // The identity table (18 pairs every 10 degrees) and no angle.
  static CalibrationTable Identity();
  // A slot's table with the correction angle its bearings get (for slot 0
  // that is the station's LocalCorrectionAngle).
  static CalibrationTable Of(const ClassMapper& m, double correctionAngle);
  // Puts the pairs and the angle into the slot; the change mark and the
  // file are the caller's.
  void CopyTo(ClassMapper& m) const;
  // As the slot's DestinToSource.
  float DestinToSource(float bearing) const;
  // The calibrated bearing of a raw one, as the locator forms it: the
  // table, the angle, wrapped into 0..360.
  double TrueBearing(double raw) const;
  // Every pair maps a bearing to itself and the angle is 0.
  bool CorrectsNothing() const;
  // The same pairs in use and angle, each within `tolerance` degrees.
  bool SameAs(const CalibrationTable& o, double tolerance) const;
};

// The text of a table file for the pairs in use.
std::string CalibrationFileText(const ClassMapper& m, const LocaleProfile& locale);

// Init of one slot with a copy of its calibration file name: the load at
// start-up and after the station's position changed.
FileRead LoadCalibrationTable(ClassMapper& m, const Files& files);
// The same for every slot that exists, 0 to 100 in order. The damaged
// files it read, each once, by the name the slots give them.
std::vector<std::pair<std::string, FileRead>> LoadCalibrationTables(MapperArray& mappers, const Files& files);

}  // namespace pv
