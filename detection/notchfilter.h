#pragma once
// High-pass filter of one antenna channel: an 8-tap alternating comb,
//   y[n] = (x[n] - x[n-1] + x[n-2] - x[n-3] + x[n-4] - x[n-5] + x[n-6] - x[n-7]) / 8,
// kept as a running sum over a ring of the last 8 weighted inputs. Gain 1 at
// half the sample rate, zeros at 0 Hz and at every eighth of the sample rate
// below it (0, 2.76, 5.51 and 8.27 kHz at 22050 frames per second).
//
// The running sum is only ever updated, never rebuilt. Fed with whole
// 16-bit samples every term is a multiple of 1/2 far below 2^52, so the sum
// stays exact however long the filter runs.
#include <array>
#include <cstdint>

namespace pv {

class ClassNotchFilter {
 public:
  ClassNotchFilter();

  // Filters one sample and returns the output.
  //
  // The sum takes the change of its ring slot in one add, not the old
  // term out and the new one in: with whole samples every step is exact, so
  // the result is the same to the bit, and the sum's chain from one sample
  // to the next is half as long. The output weight is the slot's weight
  // times 0.5, a power of two, so scaling by it at once is exact too.
  double Filter2(double x) {
    const int32_t i = i_;
    const double w = c3_[i];
    const double in = w * x;
    const double s = s_ + (in - ring_[i]);
    ring_[i] = in;
    s_ = s;
    i_ = (i + 1) & 7;
    return s * (w * 0.5);
  }
  // The same with the output written to y.
  void Filter2(double x, double& y) { y = Filter2(x); }

 private:
  std::array<double, 8> ring_{};
  std::array<double, 8> c3_{};
  double s_ = 0;
  int32_t i_ = 0;
};

}  // namespace pv
