/*
 * Measures the calling thread's CPU time and runs a fixed recursive filter over stereo frames, as
 * the reference cost.
 */
#include "support/plainpass.h"

#include <ctime>

namespace pv::testing {

double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double PlainPass(std::span<const StereoFrame> frames) {
  constexpr int kSections = 4;
  double a1[kSections] = {}, a2[kSections] = {}, b1[kSections] = {}, b2[kSections] = {};
  double sum[kSections] = {};
  for (const StereoFrame& f : frames) {
    for (int i = 0; i < kSections; ++i) {
      // Each section has its own coefficient: 1.2, 1.3, 1.4 and 1.5 for sections 0 to 3.
      const double c = 1.2 + 0.1 * i;
      const double a = f.left - c * a1[i] + 0.8 * a2[i];
      const double b = f.right - c * b1[i] + 0.8 * b2[i];
      // The two earlier outputs of each channel shift down one step: a2 takes the old a1, and a1
      // takes the new output.
      a2[i] = a1[i];
      a1[i] = a;
      b2[i] = b1[i];
      b1[i] = b;
      sum[i] += a * a + b * b;
    }
  }
  return sum[0] + sum[1] + sum[2] + sum[3];
}

}  // namespace pv::testing
