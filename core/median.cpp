#include "core/median.h"

#include <cmath>
#include <utility>

#include "platform/vberror.h"

namespace pv {

namespace {

// Nearest whole number, halves to even, as an integer of the given range;
// a value outside it is an overflow.
int32_t RoundHalfEven(double v, double lo, double hi) {
  const double r = std::nearbyint(v);  // default rounding mode: halves to even
  if (!(r >= lo && r <= hi)) Raise(kErrOverflow);
  return static_cast<int32_t>(r);
}

int32_t RoundInt32(double v) { return RoundHalfEven(v, -2147483648.0, 2147483647.0); }
int32_t RoundInt16(double v) { return RoundHalfEven(v, -32768.0, 32767.0); }

}  // namespace

void ClassMedian::Start(int32_t size) {
  if (size < 0) Raise(kErrSubscript);
  const auto slots = static_cast<size_t>(size) + 1;
  x_.assign(slots, 0.0);
  y_.assign(slots, 0.0);
  order_.assign(slots, -1);
  size_ = size;
  sum_ = 0.0;
  count_ = 0;
  // The ring position survives a restart; a smaller window must not leave it
  // pointing past its last slot.
  if (write_ >= size_) write_ = 0;
  started_ = true;
}

int16_t ClassMedian::Update(double x) { return Add(x, nullptr); }

int16_t ClassMedian::Update2(double x, double y) { return Add(x, &y); }

int16_t ClassMedian::Add(double x, const double* y) {
  if (!started_) Raise(kErrSubscript);
  if (size_ == 0) Raise(kErrDivByZero);  // the ring position is taken modulo size

  sum_ -= x_[write_];

  int32_t p = count_;
  for (int32_t i = 0; i < count_; ++i) {
    if (order_[i] == write_) {
      p = i;
      break;
    }
  }

  if (count_ < size_) ++count_;

  sum_ += x;
  x_[write_] = x;
  if (y) y_[write_] = *y;
  order_[p] = write_;
  write_ = (write_ + 1) % size_;

  // Sink: a new value moves below the values equal to it.
  const int32_t placed = p;
  while (p > 0 && x_[order_[p]] <= x_[order_[p - 1]]) {
    std::swap(order_[p], order_[p - 1]);
    --p;
  }
  // Rise: when the value sank, the first comparison already stops.
  for (int32_t q = placed + 1; q < count_; ++q) {
    if (x_[order_[q - 1]] <= x_[order_[q]]) break;
    std::swap(order_[q - 1], order_[q]);
  }
  return 0;
}

double ClassMedian::Median() const {
  double paired = 0.0;
  return Median2(paired);
}

double ClassMedian::Median2(double& paired) const {
  if (count_ == 0) {
    paired = 0.0;
    return 0.0;
  }
  const int32_t k = RoundInt32((count_ - 1) / 2.0);
  const int32_t slot = order_[k];
  paired = y_[slot];
  return x_[slot];
}

double ClassMedian::Mean() const {
  if (count_ == 0) return 0.0;
  return sum_ / count_;
}

double ClassMedian::Sigma() const {
  if (count_ == 0) return 0.0;
  const double mean = Mean();
  double s = 0.0;
  for (int32_t i = 0; i < count_; ++i) {
    const double d = x_[order_[i]] - mean;
    s += d * d;
  }
  return s / count_;
}

double ClassMedian::VarianceMean() const {
  const int32_t n = count_;
  const int32_t h = RoundInt16(n / 2.0);
  const int32_t q = RoundInt16(n / 4.0);
  if (h <= 0) return 0.0;
  double m = 0.0;
  for (int32_t i = q; i < q + h; ++i) m += x_[order_[i]];
  m /= h;
  double s = 0.0;
  for (int32_t i = q; i < q + h; ++i) {
    const double d = x_[order_[i]] - m;
    s += d * d;
  }
  return s / h;
}

int32_t ClassMedian::OrderAt(int32_t position) const {
  if (position < 0 || static_cast<size_t>(position) >= order_.size()) Raise(kErrSubscript);
  return order_[position];
}

double ClassMedian::ValueAt(int32_t slot) const {
  if (slot < 0 || static_cast<size_t>(slot) >= x_.size()) Raise(kErrSubscript);
  return x_[slot];
}

}  // namespace pv
