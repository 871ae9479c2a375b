#pragma once
// The time correlator of one station slot: pairs this station's detections
// with those of the slot's station by arrival time. So far it holds what the
// station list and the slot need: the owner, the clock pre-drift and the two
// statistics windows.
#include "core/median.h"

namespace pv {

class ClassMapper;

class ClassCorrelator {
 public:
  // Window lengths of the synchronisation and the arrival-time windows.
  static constexpr int kMedianWindow = 5;
  static constexpr int kTOAMedianWindow = 10;

  ClassCorrelator();
  ClassCorrelator(const ClassCorrelator&) = delete;
  ClassCorrelator& operator=(const ClassCorrelator&) = delete;

  // The owning slot; set by the owner, which outlives its correlator.
  ClassMapper* Parent = nullptr;

  // Synchronisation window: admitted time differences (5 values).
  ClassMedian Median;
  // Arrival-time window (10 values); restarted whenever the station list
  // reads the slot.
  ClassMedian TOAMedian;

  // Clock pre-drift rate between the two stations, ms per day.
  double dPreDrift = 0.0;

  // Sets the pre-drift rate (user entry, station list).
  void SetPreDrift(double value);
  // Moves the pre-drift rate by value / 100 (the drift scan passes 100
  // times its step).
  void UpdatePreDrift(double value);
};

}  // namespace pv
