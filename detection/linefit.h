#pragma once
// Least-squares line fit over a sliding window of points (u, v).
//
// The pulse detector feeds the (east-west, north-south) samples of a pulse
// and takes the pulse's axis from the fitted line. The window keeps its
// newest `capacity` points in a ring together with running sums of u, u²,
// v, v² and u·v, so adding a point costs constant work whether the window is
// filling or full. The sums are rebuilt from the ring every time the ring
// wraps: for the detector's inputs (multiples of 1/8 below 2^15 in
// magnitude) every sum is exact anyway, and for any other input the
// rounding of the add/subtract updates cannot pile up beyond one window.
#include <cstdint>
#include <vector>

namespace pv {

class ClassLKK {
 public:
  // Fit error returned when no held point can be measured (fewer than two
  // points, or every measured point at the origin): there is no scale to
  // express a distance in, so the fit counts as useless (10 % or more is
  // already a bad fit to every caller).
  static constexpr double kFitErrorUndefined = 100.0;

  // Number of points held, 0 to the capacity.
  int32_t N = 0;

  // Empties the window and sets its capacity. Raises 9 for a negative
  // capacity. Reuses its storage, so a repeated Init of the same capacity
  // does not allocate.
  void Init(int32_t capacity);

  // Adds a point; when the window is full the oldest point leaves it.
  // Raises 9 before any Init and on a window of capacity 0.
  void Update(double u, double v);

  // The line v = A·u + B, fitted along the direction of the larger spread:
  // the fit of v on u, unless the inverted fit of u on v has the smaller
  // slope. A degenerate cloud (all points equal, fewer than two points, or
  // all points on one vertical line) gives A = 1e9, B = 0.
  void GetABYX(double& A, double& B) const;

  // e = the largest perpendicular distance of the held points (the oldest
  // one excepted) from the line v = A·u + B, in percent of the largest
  // distance of those points from the origin. kFitErrorUndefined when there
  // is nothing to measure.
  void GetFitError2(double A, double B, double& e) const;

  int32_t Capacity() const { return cap_; }

  // The running totals over the held points (for checks and diagnostics).
  struct Sums {
    double su = 0, suu = 0, sv = 0, svv = 0, suv = 0;
  };
  const Sums& Totals() const { return sums_; }

  // Held point number k (0 <= k < N), 0 = the oldest, N - 1 = the newest.
  double U(int32_t k) const { return u_[Slot(k)]; }
  double V(int32_t k) const { return v_[Slot(k)]; }

 private:
  int32_t Slot(int32_t k) const {
    const int32_t i = head_ + k;
    return i >= cap_ ? i - cap_ : i;
  }
  void Rebuild();

  std::vector<double> u_, v_;
  int32_t cap_ = 0;
  int32_t head_ = 0;  // ring slot of the oldest point once the window is full
  bool ready_ = false;
  Sums sums_;
};

}  // namespace pv
