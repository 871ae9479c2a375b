/*
 * Keeps a ring of points and their running sums in step. Init must come first; Update then adds
 * each point, taking the evicted point's terms out once the ring is full, and Rebuild sums the
 * ring afresh whenever it wraps. GetABYX derives the fitted line from the sums alone, and
 * GetFitError2 measures the held points against any given line.
 */
#include "detection/linefit.h"

#include <cmath>

#include "platform/vberror.h"

namespace pv {

void ClassLKK::Init(int32_t capacity) {
  if (capacity < 0) Raise(kErrSubscript);
  cap_ = capacity;
  u_.assign(static_cast<size_t>(capacity), 0.0);
  v_.assign(static_cast<size_t>(capacity), 0.0);
  head_ = 0;
  N = 0;
  sums_ = {};
  ready_ = true;
}

void ClassLKK::Update(double u, double v) {
  if (!ready_ || cap_ == 0) Raise(kErrSubscript);
  if (N < cap_) {
    u_[N] = u;
    v_[N] = v;
    ++N;
  } else {
    // Full: the oldest point gives up its slot to the new one.
    const double ou = u_[head_], ov = v_[head_];
    sums_.su -= ou;
    sums_.suu -= ou * ou;
    sums_.sv -= ov;
    sums_.svv -= ov * ov;
    sums_.suv -= ou * ov;
    u_[head_] = u;
    v_[head_] = v;
    // On a wrap, Rebuild already counts the new point from the ring, so the return skips the add
    // below; without it the point would be counted twice.
    if (++head_ == cap_) {
      head_ = 0;
      Rebuild();
      return;
    }
  }
  sums_.su += u;
  sums_.suu += u * u;
  sums_.sv += v;
  sums_.svv += v * v;
  sums_.suv += u * v;
}

void ClassLKK::Rebuild() {
  Sums s;
  for (int32_t k = 0; k < N; ++k) {
    const double u = U(k), v = V(k);
    s.su += u;
    s.suu += u * u;
    s.sv += v;
    s.svv += v * v;
    s.suv += u * v;
  }
  sums_ = s;
}

void ClassLKK::GetABYX(double& A, double& B) const {
  const double n = N;
  const double su = sums_.su, suu = sums_.suu, sv = sums_.sv, svv = sums_.svv, suv = sums_.suv;
  // du is zero when fewer than two points are held or all u are equal (n = 1: u² - u² = 0). dv
  // behaves the same way for v.
  const double du = n * suu - su * su;
  const double dv = n * svv - sv * sv;
  double a1, b1, a2, b2;
  if (du == 0) {
    a1 = 1e9;
    b1 = 0;
  } else {
    a1 = (n * suv - sv * su) / du;
    b1 = (suu * sv - suv * su) / du;
  }
  if (dv == 0) {
    a2 = 1e9;
    b2 = 0;
  } else {
    a2 = (n * suv - sv * su) / dv;
    b2 = (svv * su - sv * suv) / dv;
  }
  // a2 is the slope of u on v. For points on v = 10u, a1 = 10 and a2 = 0.1, so A = 1 / 0.1 = 10.
  if (std::fabs(a2) < std::fabs(a1) && a2 != 0) {
    A = 1 / a2;
    B = -b2 / a2;
  } else {
    A = a1;
    B = b1;
  }
}

void ClassLKK::GetFitError2(double A, double B, double& e) const {
  double r2max = 0, d2max = 0;
  // The distance of (u, v) from v = A·u + B, written so that neither a very
  // steep nor a flat line divides by something near zero or overflows.
  const bool steep = std::fabs(A) > 1;
  const double norm = steep ? std::sqrt(1 + 1 / (A * A)) : std::sqrt(1 + A * A);
  for (int32_t k = 1; k < N; ++k) {
    const double u = U(k), v = V(k);
    const double r2 = u * u + v * v;
    if (r2 > r2max) r2max = r2;
    // Dividing the flat formula's numerator and denominator by A gives this form, which is the
    // same perpendicular distance.
    const double d = steep ? (u - (v - B) / A) / norm : (A * u - v + B) / norm;
    const double d2 = d * d;
    if (d2 > d2max) d2max = d2;
  }
  if (!(r2max > 0) || !std::isfinite(d2max)) {
    e = kFitErrorUndefined;
    return;
  }
  // For example, a largest distance of 3 with a largest radius of 30 gives e = 10.
  e = std::sqrt(d2max) * 100 / std::sqrt(r2max);
}

}  // namespace pv
