#pragma once
// A yardstick for the tests that bound a cost: the CPU of the code under test
// is taken as a ratio to a plain pass over the same frames, measured in turns
// with it, so that a machine whose shared cores run at half speed for seconds
// at a time slows both sides alike. The pass lives in the support library,
// built with the libraries' optimisation whatever the test programs are
// built with.
#include <span>

#include "detection/samplefile.h"

namespace pv::testing {

// The calling thread's CPU time, in seconds.
double ThreadCpuSeconds();

// The frames through four independent second-order sections per channel,
// returning the sum of their squares. Like the detector, and unlike a
// single chain of results, it keeps the core's units busy, so it slows down
// when the detector does.
double PlainPass(std::span<const StereoFrame> frames);

}  // namespace pv::testing
