#pragma once
// One station slot. The main window holds 101 of them: slot 0 is this
// station, slots 1 to 100 the remote stations of the station list. Other
// code reads and writes the fields directly. A slot holds no window
// controls: the window finds a slot's controls by the slot's index.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/fileread.h"
#include "location/correlator.h"
#include "location/focus.h"

namespace pv {

class Files;
struct LocaleProfile;

// Highest slot index; slots run from 0 to kNumberOfMappers.
inline constexpr int kNumberOfMappers = 100;

class ClassMapper {
 public:
  // Entries of the bearing calibration table (indexes 0 to 18).
  static constexpr int kCalibrationSize = 19;

  // Creates the correlator (owned, its Parent is this slot) and starts the
  // calibration table as the identity: pS(i) = pD(i) = 10 * i, 18 pairs used.
  ClassMapper();
  ~ClassMapper();
  // The correlator points back here, so a slot never moves.
  ClassMapper(const ClassMapper&) = delete;
  ClassMapper& operator=(const ClassMapper&) = delete;

  std::unique_ptr<ClassCorrelator> Corr;

  std::string sLocalName;   // slot label, names the correlation log
  std::string sRemoteName;  // station name
  // Position on the map picture; RemoteX not 0 marks the slot active.
  double RemoteX = 0.0;
  double RemoteY = 0.0;
  double Longitude = 0.0;  // degrees east
  double Latitude = 0.0;   // degrees north
  std::string MapFilenamePicture4;
  std::string DatFilenamePicture4;
  double MapLongitude = 0.0;
  double MapLatitude = 0.0;
  double MapRadius = 0.0;    // km
  std::string pSDdat;        // calibration file name
  std::string sIP;           // numeric address or host name
  std::string sRemoteIP;     // numeric address of a station with a host name
  bool bOnline = false;            // heard since the icons were last updated
  double dCorrectionAngle = 0.0;   // degrees
  double dBalance = 0.0;
  bool bSDDirty = false;
  uint32_t tCapability = 0;
  double dLastHeared = 0.0;  // day count
  double dClock = 0.0;
  double dThisTOADiffTime = 0.0;  // ms
  double dTOADiffTime = 0.0;      // ms
  uint32_t lColor = 0;
  int32_t lCorrelatedPlottedCount = 0;
  int16_t MapperIndex = 0;
  double dDistanceToLocal = 0.0;   // km
  double dDistanceToRemote = 0.0;  // km
  double dTravelTime = 0.0;        // ms

  // The bearing calibration table (true and measured bearing in degrees) and
  // the number of pairs in use. Only the calibration code changes them.
  std::array<float, kCalibrationSize> pS{};
  std::array<float, kCalibrationSize> pD{};
  int16_t pSDCount = 0;

  // Map position of the slot's last crossing, kept between locations.
  double StrikeX = 0.0;
  double StrikeY = 0.0;

  // Averaging of recent located strikes; only slot 0's is used, for the
  // strikes of every station pair.
  Class2DFocus c2DFocus;

  // ---- the bearing calibration table (calibration.cpp) ----
  // The true bearing for a measured one (degrees; the table is axial and
  // continued periodically beyond its ends). May lie a little outside
  // 0..360: callers wrap it.
  float DestinToSource(float bearing) const;
  // Bends the table around the whole-degree bearing `centre`: each pair
  // with a whole true bearing below 180 moves its measured bearing by
  // `corr` weighted by a raised cosine of period 180 (1 at the centre, 0 at
  // +-90); then the mean shift of all pairs is taken out of the table and
  // added to `offset`. `width` is not used. Marks the table changed.
  void UpdatepSD(double centre, double width, double corr, double& offset);
  // Loads the table at start-up or after a position change, moving the
  // calibration file into the folder "pSD" under the name made from the
  // position; `name` is the file named so far and receives the file taken.
  // Reports nothing to its caller: a failing copy, delete or read ends it
  // there (a failed copy or delete goes to Files::ReportFailure). Says
  // whether the table's file read whole (core/datafile.h).
  FileRead Init(std::string& name, const Files& files);
  // Replaces the table by the pairs of a file (identity when it is missing);
  // the change mark stays as it is. Says whether the file read whole.
  FileRead pSD_Restore(std::string_view file, const Files& files);
  // Sorts the pairs in use by true bearing (equal bearings keep their order).
  void Sort();
  // The identity table: 18 pairs (10 i, 10 i); entry 18 is not touched.
  void Clear();
  // Writes the table to pSDdat while the table is marked changed.
  void Save(const Files& files, const LocaleProfile& locale) const;
  // Writes the table to `file` whatever the change mark says. Reports
  // nothing to its caller: the file is replaced whole or not at all, and a
  // failure goes to Files::ReportFailure.
  void pSD_Backup(std::string_view file, const Files& files, const LocaleProfile& locale) const;
  // "pSD" + five decimals of the longitude + five of the latitude + ".dat".
  std::string pSDFilename() const;

  // The slot is in use.
  bool MapperActive() const { return RemoteX != 0.0; }
  // The station was heard less than `minutes` before `now` (day counts).
  bool HearedFromSince(double minutes, double now) const;
};

using MapperArray = std::array<std::unique_ptr<ClassMapper>, kNumberOfMappers + 1>;

// Creates slots 0 to 100 in order: label "Station " + (index + 1),
// calibration file "pSD" + index + ".dat", position 0 (inactive), address
// `slot0Address` for slot 0 and empty for the others, the map picture name
// and the slot's own index.
void CreateMappers(MapperArray& mappers, std::string_view slot0Address,
                   std::string_view mapFilename);

// Checked slot access: raises 9 outside 0 to 100 and 91 for a slot that is
// not there (before start-up made it, after shut-down released it).
ClassMapper& Slot(MapperArray& mappers, long i);
const ClassMapper& Slot(const MapperArray& mappers, long i);

// Releases slots 1 to 100 (each correlator before its slot), then slot 0.
void ReleaseMappers(MapperArray& mappers);

}  // namespace pv
