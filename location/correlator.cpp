#include "location/correlator.h"

namespace pv {

ClassCorrelator::ClassCorrelator() {
  TOAMedian.Start(kTOAMedianWindow);
  Median.Start(kMedianWindow);
}

void ClassCorrelator::SetPreDrift(double value) { dPreDrift = value; }

// The value comes in hundredths: a drift rate of r ms per day is applied as
// r * 100 and moves the pre-drift by r.
void ClassCorrelator::UpdatePreDrift(double value) { dPreDrift += value / 100; }

}  // namespace pv
