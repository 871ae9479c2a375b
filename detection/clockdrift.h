#pragma once
// The sample-clock rate model: the sound card's clock (SampleClock, 22050
// nominal counts per second) measured against the precise wall clock.
// Pairs of (time, SampleClock) taken at detections, at most one a minute,
// go into a ring of 1000; the rate is the median over neighbouring pairs of
// the counts per day between them. The ring survives restarts in
// "ClockDrift.dat" in the working folder: the station loads it right after
// creating the model and saves it when it lets the model go.
#include <array>
#include <cstdint>

#include "core/fileread.h"
#include "core/median.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace pv {

inline constexpr const char* kClockDriftFile = "ClockDrift.dat";

class ClassClockDrift {
 public:
  static constexpr int kRing = 1000;

  ClassClockDrift();

  // Offers a pair: kept when at least 60 s have passed since the pair kept
  // last (always for the first pair after creation or loading).
  void Update(double t, double samples);

  // The median rate in SampleClock counts per day over neighbouring stored
  // pairs; 0 when no pair of neighbours qualifies.
  void GetCoarse(double& r);
  double GetCoarse() {
    double r = 0;
    GetCoarse(r);
    return r;
  }

  // Writes "ClockDrift.dat", replacing it: the index line, then the 1000
  // slots, numbers in the locale's form. Failures go to the caller.
  void Save(const Files& files, const LocaleProfile& locale) const;
  // Reads "ClockDrift.dat", accepting "," or "." as decimal separator. Any
  // failure (above all a missing file) ends the reading quietly, keeping
  // what was read so far. Says whether the file read whole: the index line
  // and 1000 lines of two numbers (core/datafile.h).
  FileRead Load(const Files& files);

  // Times (day counts) and SampleClock values by slot; slots 0..999 form the
  // ring, slot 1000 stays 0. Empty slots hold 0.
  std::array<double, kRing + 1> T{};
  std::array<double, kRing + 1> S{};
  // Slot of the newest pair.
  int16_t index = 0;
  // Time of the pair kept last; 0 after creation and after loading.
  double tLast = 0;

 private:
  ClassMedian rates_;
};

// The clock figure of this station that greetings carry: the coarse rate
// over 22. Raises 91 while there is no model.
double ClockFigure(ClassClockDrift* model);

}  // namespace pv
