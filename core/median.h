#pragma once
// A sliding window over the last N values of a stream, with an index of the
// values in ascending order so that the median, the mean and the spreads can
// be read after every new value. Each value may carry a paired second value.
//
// The window allocates only in Start; Update and Update2 run in O(size) at
// worst and never allocate.
#include <cstdint>
#include <vector>

namespace pv {

class ClassMedian {
 public:
  // (Re)initialises the window for `size` values: empties it and zeroes the
  // stored values. The ring position is kept, so a restarted window fills from
  // where the old one stopped. A negative size raises error 9.
  void Start(int32_t size);

  // Adds one value, dropping the oldest once the window is full. Returns 0.
  // Raises error 9 before the first Start and error 11 on a window of size 0.
  int16_t Update(double x);
  // As Update, and keeps y as the value paired with x.
  int16_t Update2(double x, double y);

  // Number of values held, 0 to size.
  int32_t Length() const { return count_; }
  // The value at sorted position round((count - 1) / 2), halves to even;
  // 0 for an empty window.
  double Median() const;
  // As Median, and `paired` receives the paired value of the same entry
  // (0 for an empty window).
  double Median2(double& paired) const;
  // sum / count, 0 for an empty window.
  double Mean() const;
  // Population variance around Mean() (no square root taken).
  double Sigma() const;
  // Variance of the middle half of the sorted values around their own mean.
  double VarianceMean() const;

  // Window length given to the last Start.
  int32_t Size() const { return size_; }
  // The ring slot of the value at sorted position `position` (0 to
  // Length() - 1); -1 for an unused position.
  int32_t OrderAt(int32_t position) const;
  // The value in ring slot `slot`.
  double ValueAt(int32_t slot) const;

 private:
  int16_t Add(double x, const double* y);

  int32_t size_ = 0;
  int32_t count_ = 0;
  int32_t write_ = 0;
  double sum_ = 0.0;
  bool started_ = false;
  std::vector<double> x_;       // slots 0 to size (slot size never used)
  std::vector<double> y_;       // paired values, same slots
  std::vector<int32_t> order_;  // positions 0 to size; -1 when unused
};

}  // namespace pv
