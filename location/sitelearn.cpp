#include "location/sitelearn.h"

// How the site errors are learned.
//
// The data. The locator stores every pair of this station's detection with
// a listened station's in the ring, with both raw bearings (0 to 180: a
// bearing line has no sense). A discharge that all three stations heard
// leaves two entries, one per listened slot, that carry the same local
// detection: the same local raw bearing to the last digit (it is the same
// number, also after the ring file's rounding, which rounds both alike),
// stored moments apart (each when the later of its two detections reached
// this station, so they differ by the peers' network delays). So the
// matching rule is: one entry of each listened slot, equal local raw
// bearings, stored at most kPairWindowSeconds apart. Two discharges with
// the very same local bearing that close in time are rare, and a group
// with more than one entry of a slot is left out rather than guessed at.
// Entries the locator took back are no pairs. A strike is used when its
// three bearings meet (kMaxMissDeg, kMaxRangeKm) and, where they meet,
// every two of them cross at least at the locator's AngularSeparation.
//
// The model. Station s measures m = b + e_s(b) + noise, b the true
// great-circle bearing from the station to the strike, e_s(b) = c0 +
// a cos 2b + s sin 2b: axial like the tables, the constant an antenna
// turned on its mast, the rest the quadrantal error that the conductors
// around a loop make. Higher harmonics are small at a real site, and with
// a few hundred strikes they would mostly fit noise. Each strike's
// position is a nuisance unknown. The residual is the axial difference
// m - b - e_s(b), folded into -90..90.
//
// The fit. Gauss-Newton on all unknowns at once, the positions eliminated
// strike by strike (each strike couples only its own 2 unknowns with the
// terms), so a step costs one pass over the strikes and a 9 x 9 solve.
// Least squares is the maximum-likelihood fit for Gaussian bearing noise;
// a strike made of detections of different discharges misses wildly, so
// the strikes are weighted by their miss against a robust scale (the
// median miss), first gently (Huber), then with Tukey's biweight, which
// gives a wild strike no weight at all.
//
// Which stations. A station's error is learned only when the strikes show
// it: every choice of stations to free (the others keep their present
// calibration) is scored by its misfit plus ln(strikes) per fitted term,
// the Bayesian information criterion. Noise alone then moves no table, and
// a clean station is left as it is.
//
// The gauge. Three bearings that meet do not fix three errors uniquely:
// any projective map of the plane (in the gnomonic projection, where great
// circles are lines) that keeps the three stations in place maps each
// station's bundle of bearing lines onto itself. Those maps form a family
// with two degrees of freedom, and each changes the bearings by constant
// and quadrantal terms, exactly the terms fitted; so corrections of that
// family fit equally well, and a least-squares solution is anywhere in it
// (a minimum-norm one spreads one station's error over all three). With
// one station held at its calibration one degree of freedom is left, with
// two none. We choose on purpose: the fit is kept off the family's flat
// directions (read off the reduced normal matrix) and then moved along
// them to where the sum over the stations of each correction's RMS size is
// smallest, the smallest corrections that fit. A sum of sizes, not of
// squares, keeps a station's error on that station rather than sharing it
// out.
//
// The output. The constant becomes the correction angle, in tenths of a
// degree, and the rest (the remainder of the constant included) the
// 18-pair table, so the locator, the re-location and the displays use it
// unchanged. Tenths, because every place an angle is kept gives them back
// unchanged: the correction boxes show one decimal and their editors take
// what a box shows (a key release in a box showing 1.2 for 1.23 would make
// it 1.2), this station's setting is read back through its box's rule, and
// the station list keeps two decimals. So the next learning finds its own
// calibration as it wrote it.
//
// Hand-made calibrations. A hand-made calibration among the stations
// chosen is replaced only when the learned one closes strikes held out of
// the fit (one in kHeldOutEvery) strictly better than keeping it and
// fitting the others around it; otherwise it stays.

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "core/globe.h"
#include "core/mathutil.h"
#include "core/numbertext.h"
#include "platform/locale.h"

namespace pv {

namespace {

constexpr int kTerms = kSiteErrorTerms;
constexpr int kStations = 3;
constexpr double kDeg = kPi / 180.0;

// Two ring entries carry one local detection when their local raw bearings
// are equal (this close, for numbers that went through the same rounding)
// and they were stored this close in time: a slow peer's line arrives
// within seconds.
constexpr double kSameBearing = 1e-6;
constexpr double kPairWindowSeconds = 10.0;
// Bearings that miss each other by more than this at their best meeting
// point cannot be of one discharge: no site error of a loop is that large.
constexpr double kMaxMissDeg = 20.0;
// Nor is a strike this far from a station heard by it.
constexpr double kMaxRangeKm = 3000.0;
constexpr double kEarthKm = 6371.0;
// One strike in this many is held out to judge a hand-made calibration.
constexpr int kHeldOutEvery = 5;
// Tukey's biweight constant and Huber's, in units of the robust scale.
constexpr double kTukey = 4.685;
constexpr double kHuber = 2.0;
constexpr int kHuberIterations = 3;
// The weights are renewed before this many steps, then held.
constexpr int kReweightIterations = 10;
constexpr int kMaxIterations = 30;
constexpr int kRefitIterations = 12;
// A step that changes no term by more than this ends the fit (degrees).
constexpr double kSettled = 1e-3;
// A learned correction larger than this anywhere is not a site error; its
// table would not stay monotonic either.
constexpr double kMaxCorrectionDeg = 30.0;
// A change smaller than this anywhere is not written (the station list
// keeps angles to 0.01 degree).
constexpr double kMinChangeDeg = 0.01;
// Weight of each term in a correction's RMS size over all bearings: 1 for
// the constant, 1/2 for a harmonic.
constexpr std::array<double, kTerms> TermWeights() {
  std::array<double, kTerms> w{};
  w[0] = 1.0;
  for (std::size_t i = 1; i < w.size(); ++i) w[i] = 0.5;
  return w;
}
constexpr std::array<double, kTerms> kTermWeight = TermWeights();

// ---- small vector geometry on the unit sphere ------------------------------------

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Norm(Vec3 a) { return std::sqrt(Dot(a, a)); }
Vec3 Unit(Vec3 a) {
  const double n = Norm(a);
  return n > 0 ? (1.0 / n) * a : a;
}

Vec3 PointOf(double latDeg, double lonDeg) {
  const double la = latDeg * kDeg, lo = lonDeg * kDeg;
  return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// A point with its local east and north.
struct Frame {
  Vec3 p, east, north;
};
Frame FrameAt(Vec3 p) {
  Frame f;
  f.p = p;
  Vec3 e{-p.y, p.x, 0.0};
  if (Norm(e) < 1e-12) e = {0.0, 1.0, 0.0};  // at a pole any east will do
  f.east = Unit(e);
  f.north = Cross(p, f.east);
  return f;
}
// Direction at f towards `to`, radians clockwise from north.
double AzimuthAt(const Frame& f, Vec3 to) { return std::atan2(Dot(to, f.east), Dot(to, f.north)); }

// An angle difference of axial bearings folded into -90..90 degrees.
double Axial(double d) { return d - 180.0 * std::nearbyint(d / 180.0); }

// ---- the error model -----------------------------------------------------------------

// The terms at a true bearing b given by cos 2b and sin 2b, and their
// derivatives by b (per radian).
void Basis(double c2, double s2, std::array<double, kTerms>& f, std::array<double, kTerms>& df) {
  f[0] = 1.0;
  df[0] = 0.0;
  double c = c2, s = s2;
  for (int h = 1; 2 * h < kTerms; ++h) {
    const auto i = static_cast<std::size_t>(2 * h - 1);
    f[i] = c;
    f[i + 1] = s;
    df[i] = -2 * h * s;
    df[i + 1] = 2 * h * c;
    const double nc = c * c2 - s * s2;  // the next harmonic
    s = s * c2 + c * s2;
    c = nc;
  }
}

double Dotted(const std::array<double, kTerms>& c, const std::array<double, kTerms>& f) {
  double e = 0;
  for (std::size_t j = 0; j < c.size(); ++j) e += c[j] * f[j];
  return e;
}

double ErrorOf(const std::array<double, kTerms>& c, double bearingDeg) {
  std::array<double, kTerms> f{}, df{};
  Basis(std::cos(2 * bearingDeg * kDeg), std::sin(2 * bearingDeg * kDeg), f, df);
  return Dotted(c, f);
}

// RMS size of a correction over all bearings.
double SizeOf(const std::array<double, kTerms>& c) {
  double s = 0;
  for (std::size_t j = 0; j < c.size(); ++j) s += kTermWeight[j] * c[j] * c[j];
  return std::sqrt(s);
}

// ---- small dense algebra ---------------------------------------------------------------

// Solves a x = b (row-major, size n) by elimination with partial pivoting;
// false when it is singular.
bool Solve(std::vector<double> a, std::vector<double> b, int n, std::vector<double>& x) {
  const auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int i = col + 1; i < n; ++i)
      if (std::fabs(at(i, col)) > std::fabs(at(piv, col))) piv = i;
    if (std::fabs(at(piv, col)) < 1e-300) return false;
    if (piv != col) {
      for (int j = 0; j < n; ++j) std::swap(at(col, j), at(piv, j));
      std::swap(b[static_cast<std::size_t>(col)], b[static_cast<std::size_t>(piv)]);
    }
    for (int i = col + 1; i < n; ++i) {
      const double f = at(i, col) / at(col, col);
      if (f == 0) continue;
      for (int j = col; j < n; ++j) at(i, j) -= f * at(col, j);
      b[static_cast<std::size_t>(i)] -= f * b[static_cast<std::size_t>(col)];
    }
  }
  x.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < n; ++j) s -= at(i, j) * x[static_cast<std::size_t>(j)];
    x[static_cast<std::size_t>(i)] = s / at(i, i);
  }
  return true;
}

// Eigenvalues and eigenvectors (columns of v) of a symmetric matrix, by
// Jacobi rotations; small sizes only.
void Eigen(std::vector<double> a, int n, std::vector<double>& values, std::vector<double>& v) {
  const auto A = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  v.assign(static_cast<std::size_t>(n * n), 0.0);
  const auto V = [&](int i, int j) -> double& { return v[static_cast<std::size_t>(i * n + j)]; };
  for (int i = 0; i < n; ++i) V(i, i) = 1.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0, diag = 0;
    for (int i = 0; i < n; ++i) {
      diag += A(i, i) * A(i, i);
      for (int j = i + 1; j < n; ++j) off += A(i, j) * A(i, j);
    }
    if (off <= 1e-30 * diag) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (A(p, q) == 0) continue;
        const double theta = (A(q, q) - A(p, p)) / (2 * A(p, q));
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = A(k, p), akq = A(k, q);
          A(k, p) = c * akp - s * akq;
          A(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = A(p, k), aqk = A(q, k);
          A(p, k) = c * apk - s * aqk;
          A(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = V(k, p), vkq = V(k, q);
          V(k, p) = c * vkp - s * vkq;
          V(k, q) = s * vkp + c * vkq;
        }
      }
    }
  }
  values.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = A(i, i);
}

// ---- strikes -------------------------------------------------------------------------------

struct Strike {
  std::array<double, kStations> raw{};  // raw bearings, degrees 0..180
  Vec3 p;                               // where the raw bearings meet best
};

struct Geometry {
  std::array<Frame, kStations> st;
};

// How a station sees a point: its bearing (degrees 0..360), cos and sin of
// twice the bearing, and the bearing's derivatives by a move of the point
// east and north (degrees per radian of arc).
struct Seen {
  double bearing, c2, s2, dE, dN;
};

Seen See(const Geometry& g, int s, const Frame& fp) {
  const Frame& fs = g.st[static_cast<std::size_t>(s)];
  Seen v;
  const double x = Dot(fp.p, fs.east), y = Dot(fp.p, fs.north);
  const double r2 = std::max(x * x + y * y, 1e-300);
  v.bearing = std::atan2(x, y) / kDeg;
  if (v.bearing < 0) v.bearing += 360.0;
  v.c2 = (y * y - x * x) / r2;
  v.s2 = 2 * x * y / r2;
  // The way from the point back to the station: moving the point across
  // it turns the bearing by the move over the sine of the distance.
  const Vec3 back = fs.p + (-Dot(fs.p, fp.p)) * fp.p;
  const double te = Dot(back, fp.east), tn = Dot(back, fp.north);
  const double sin2 = std::max(te * te + tn * tn, 1e-18);
  v.dE = -tn / sin2 / kDeg;
  v.dN = te / sin2 / kDeg;
  return v;
}

Vec3 Moved(const Frame& f, double dE, double dN) {
  // A step of at most 0.03 rad (about 190 km), so that a far guess comes
  // in without jumping over the globe.
  const double len = std::sqrt(dE * dE + dN * dN);
  if (len > 0.03) {
    dE *= 0.03 / len;
    dN *= 0.03 / len;
  }
  return Unit(f.p + dE * f.east + dN * f.north);
}

// Moves a point towards where the bearings b, less each station's error
// c, miss least (Gauss-Newton, up to `steps` steps); returns the sum of
// the squared misses at the point it leaves (degrees squared).
double Settle(const Geometry& g, const std::array<double, kStations>& b,
              const std::array<std::array<double, kTerms>, kStations>* c, Vec3& where, int steps) {
  double sum = 0;
  for (int it = 0;; ++it) {
    const Frame fp = FrameAt(where);
    double d11 = 1e-12, d12 = 0, d22 = 1e-12, g1 = 0, g2 = 0;
    sum = 0;
    for (int s = 0; s < kStations; ++s) {
      const auto su = static_cast<std::size_t>(s);
      const Seen v = See(g, s, fp);
      double e = 0;
      if (c != nullptr) {
        std::array<double, kTerms> f{}, df{};
        Basis(v.c2, v.s2, f, df);
        e = Dotted((*c)[su], f);
      }
      const double r = Axial(b[su] - v.bearing - e);
      sum += r * r;
      // r falls as the bearing rises
      d11 += v.dE * v.dE;
      d12 += v.dE * v.dN;
      d22 += v.dN * v.dN;
      g1 -= v.dE * r;
      g2 -= v.dN * r;
    }
    if (it == steps) break;
    const double det = d11 * d22 - d12 * d12;
    const double sE = -(d22 * g1 - d12 * g2) / det;
    const double sN = -(d11 * g2 - d12 * g1) / det;
    where = Moved(fp, sE, sN);
    if (sE * sE + sN * sN < 1e-18) steps = it + 1;  // one more look, to report the miss there
  }
  return sum;
}

// Places a strike where three axial bearings (degrees) miss least,
// starting from the best of their pairwise crossings; returns the sum of
// the squared misses there (degrees squared).
double Place(const Geometry& g, const std::array<double, kStations>& b, Vec3& where) {
  std::array<Vec3, kStations> normal{};
  for (int s = 0; s < kStations; ++s) {
    const Frame& f = g.st[static_cast<std::size_t>(s)];
    const double a = b[static_cast<std::size_t>(s)] * kDeg;
    normal[static_cast<std::size_t>(s)] = Cross(f.p, std::cos(a) * f.north + std::sin(a) * f.east);
  }
  const Vec3 centre = g.st[0].p + g.st[1].p + g.st[2].p;
  double best = -1;
  for (int s = 0; s < kStations; ++s) {
    Vec3 x = Cross(normal[static_cast<std::size_t>(s)],
                   normal[static_cast<std::size_t>((s + 1) % kStations)]);
    if (Norm(x) < 1e-12) continue;
    x = Unit(x);
    if (Dot(x, centre) < 0) x = -1.0 * x;
    const double m = Settle(g, b, nullptr, x, 0);
    if (best < 0 || m < best) {
      best = m;
      where = x;
    }
  }
  if (best < 0) return 1e30;  // three identical lines
  return Settle(g, b, nullptr, where, 12);
}

// ---- the joint fit -------------------------------------------------------------------------

// The projective maps that keep the three stations in place and map each
// free station's bundle of lines onto itself (and a fixed one's line by
// line) form a family of this size: two with all three free, one (a
// perspective centred on the fixed station, with the other two on its
// axis) with one fixed, none with two fixed.
int FlatCount(int freeStations) { return freeStations == 3 ? 2 : (freeStations == 2 ? 1 : 0); }

struct FitResult {
  std::array<std::array<double, kTerms>, kStations> c{};
  std::vector<Vec3> p;         // the strikes' places
  std::vector<double> weight;  // per strike of the fit, 0 for one taken for a wrong pairing
  double scale = 0;            // robust scale of the strikes' misses, degrees
};

// One strike at the present unknowns.
struct Row {
  std::array<double, kStations> r{}, jE{}, jN{};
  std::array<std::array<double, kTerms>, kStations> f{};
  double miss = 0;
};
// What one strike leaves for the back-substitution.
struct Link {
  double dinv[4];
  double gp[2];
  std::array<std::array<double, 2 * kTerms>, kStations> B;  // kTerms x 2 per station
  bool inFit;
};

// The fits' per-strike scratch, kept from one fit of a run to the next:
// fresh memory for every fit costs more than the fit.
struct FitWorkspace {
  std::vector<Row> rows;
  std::vector<Link> links;
};

class JointFit {
 public:
  // `bearings`: per strike the bearings the fit takes (raw for a free
  // station, calibrated for a fixed one); `start`: where they meet, or
  // (`warm`) where a fit of the same strikes left them, which needs no
  // gentle start.
  JointFit(const Geometry& g, const std::vector<std::array<double, kStations>>& bearings,
           std::vector<Vec3> start, const std::array<bool, kStations>& free, bool warm,
           FitWorkspace& work)
      : g_(g),
        b_(bearings),
        p_(std::move(start)),
        huber_(warm ? 0 : kHuberIterations),
        rows_(work.rows),
        links_(work.links) {
    int freeStations = 0;
    for (int s = 0; s < kStations; ++s) {
      const auto su = static_cast<std::size_t>(s);
      index_[su] = free[su] ? n_ : -1;
      if (free[su]) {
        n_ += kTerms;
        ++freeStations;
      }
    }
    flatCount_ = FlatCount(freeStations);
    w_.assign(b_.size(), 1.0);
    rows_.resize(b_.size());
  }

  FitResult Run() {
    // Held out of the family from the start: left free, the noise would
    // carry the fit far along it, where its directions bend.
    FindFlat();
    Iterate(kMaxIterations, huber_);
    // Twice: the family is curved, so the first move along its flat
    // directions leaves a little to re-fit and to choose again.
    for (int round = 0; round < 2 && flatCount_ > 0; ++round) {
      ChooseInFamily();
      Iterate(kRefitIterations, 0);
    }
    FitResult r;
    r.c = c_;
    r.p = p_;
    r.weight = w_;
    r.scale = scale_;
    return r;
  }

 private:
  // Residuals and derivatives of every strike at the present unknowns.
  void Look() {
    for (std::size_t k = 0; k < b_.size(); ++k) {
      Row& row = rows_[k];
      const Frame fp = FrameAt(p_[k]);
      double sum = 0;
      for (int s = 0; s < kStations; ++s) {
        const auto su = static_cast<std::size_t>(s);
        const Seen v = See(g_, s, fp);
        std::array<double, kTerms> df{};
        Basis(v.c2, v.s2, row.f[su], df);
        const double e = Dotted(c_[su], row.f[su]);
        const double de = Dotted(c_[su], df) * kDeg;  // degrees of error per degree of bearing
        row.r[su] = Axial(b_[k][su] - v.bearing - e);
        row.jE[su] = -(1 + de) * v.dE;
        row.jN[su] = -(1 + de) * v.dN;
        sum += row.r[su] * row.r[su];
      }
      row.miss = std::sqrt(sum);
    }
  }

  // Weights from the misses: first gently (Huber), then Tukey's biweight.
  void Reweight(bool huber) {
    std::vector<double> q(rows_.size());
    for (std::size_t k = 0; k < rows_.size(); ++k) q[k] = rows_[k].miss;
    const auto mid = q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2);
    std::nth_element(q.begin(), mid, q.end());
    // The miss of a strike is the size of one normal variable (three
    // bearings, two of whose freedoms the position takes).
    scale_ = std::max(*mid / 0.6745, 0.01);
    for (std::size_t k = 0; k < rows_.size(); ++k) {
      const double u = rows_[k].miss / scale_;
      if (huber) {
        w_[k] = u <= kHuber ? 1.0 : kHuber / u;
      } else {
        const double t = u / kTukey;
        w_[k] = t < 1 ? (1 - t * t) * (1 - t * t) : 0.0;
      }
    }
  }

  // The normal matrix of the terms with the positions eliminated (in S_,
  // lower and upper triangle) and its right-hand side, from the rows.
  void Assemble() {
    const std::size_t n = static_cast<std::size_t>(n_);
    S_.assign(n * n, 0.0);
    gc_.assign(n, 0.0);
    links_.resize(b_.size());
    for (std::size_t k = 0; k < b_.size(); ++k) {
      const Row& row = rows_[k];
      Link& L = links_[k];
      L.inFit = w_[k] > 0;
      const double w = L.inFit ? w_[k] : 1.0;  // an outlier still finds its place
      double d11 = 1e-12, d12 = 0, d22 = 1e-12, gp1 = 0, gp2 = 0;
      for (std::size_t s = 0; s < kStations; ++s) {
        d11 += w * row.jE[s] * row.jE[s];
        d12 += w * row.jE[s] * row.jN[s];
        d22 += w * row.jN[s] * row.jN[s];
        gp1 += w * row.jE[s] * row.r[s];
        gp2 += w * row.jN[s] * row.r[s];
      }
      const double det = d11 * d22 - d12 * d12;
      L.dinv[0] = d22 / det;
      L.dinv[1] = -d12 / det;
      L.dinv[2] = -d12 / det;
      L.dinv[3] = d11 / det;
      L.gp[0] = gp1;
      L.gp[1] = gp2;
      if (!L.inFit) continue;
      // The terms' rows: dr/dc = -f.
      for (int s = 0; s < kStations; ++s) {
        const auto su = static_cast<std::size_t>(s);
        const int base = index_[su];
        if (base < 0) continue;
        for (int j = 0; j < kTerms; ++j) {
          const auto ju = static_cast<std::size_t>(j);
          const double fj = row.f[su][ju];
          L.B[su][2 * ju] = -w * fj * row.jE[su];
          L.B[su][2 * ju + 1] = -w * fj * row.jN[su];
          gc_[static_cast<std::size_t>(base + j)] -= w * fj * row.r[su];
          for (int i = 0; i <= j; ++i)
            S_[static_cast<std::size_t>((base + j) * n_ + base + i)] +=
                w * fj * row.f[su][static_cast<std::size_t>(i)];
        }
      }
      // S -= B Dinv B^T, g -= B Dinv gp (lower triangle).
      for (int s = 0; s < kStations; ++s) {
        const auto su = static_cast<std::size_t>(s);
        const int bs = index_[su];
        if (bs < 0) continue;
        for (int j = 0; j < kTerms; ++j) {
          const double* bj = &L.B[su][2 * static_cast<std::size_t>(j)];
          const double x0 = bj[0] * L.dinv[0] + bj[1] * L.dinv[2];
          const double x1 = bj[0] * L.dinv[1] + bj[1] * L.dinv[3];
          gc_[static_cast<std::size_t>(bs + j)] -= x0 * L.gp[0] + x1 * L.gp[1];
          for (int t = 0; t <= s; ++t) {
            const int bt = index_[static_cast<std::size_t>(t)];
            if (bt < 0) continue;
            const int iMax = t == s ? j : kTerms - 1;
            for (int i = 0; i <= iMax; ++i) {
              const double* bi = &L.B[static_cast<std::size_t>(t)][2 * static_cast<std::size_t>(i)];
              S_[static_cast<std::size_t>((bs + j) * n_ + bt + i)] -= x0 * bi[0] + x1 * bi[1];
            }
          }
        }
      }
    }
    for (int i = 0; i < n_; ++i)
      for (int j = 0; j < i; ++j)
        S_[static_cast<std::size_t>(j * n_ + i)] = S_[static_cast<std::size_t>(i * n_ + j)];
  }

  // One Gauss-Newton step from the assembled system; returns the largest
  // change of a term.
  double Step() {
    const std::size_t n = static_cast<std::size_t>(n_);
    std::vector<double> dc(n, 0.0);
    if (n > 0) {
      std::vector<double> S = S_, rhs(n, 0.0);
      // A faint pull towards zero keeps the system regular; along the
      // family's flat directions, once found, a stiff one keeps the choice.
      double trace = 0;
      for (std::size_t i = 0; i < n; ++i) trace += S[i * n + i];
      const double unit = trace > 0 ? trace / n_ : 1.0;
      for (int s = 0; s < kStations; ++s) {
        const int base = index_[static_cast<std::size_t>(s)];
        if (base < 0) continue;
        for (int j = 0; j < kTerms; ++j) {
          const auto i = static_cast<std::size_t>(base + j);
          const double m = kTermWeight[static_cast<std::size_t>(j)];
          S[i * n + i] += 1e-9 * unit * m;
          rhs[i] = -(gc_[i] + 1e-9 * unit * m *
                                  c_[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)]);
        }
      }
      for (const std::vector<double>& v : flat_) {
        for (std::size_t i = 0; i < n; ++i) {
          const double mi = kTermWeight[i % kTerms] * v[i];
          for (std::size_t j = 0; j < n; ++j)
            S[i * n + j] += 1e3 * unit * mi * kTermWeight[j % kTerms] * v[j];
        }
      }
      if (!Solve(S, rhs, n_, dc)) return 0.0;
    }
    double largest = 0;
    for (double& d : dc) {
      d = std::clamp(d, -5.0, 5.0);
      largest = std::max(largest, std::fabs(d));
    }
    for (int s = 0; s < kStations; ++s) {
      const int base = index_[static_cast<std::size_t>(s)];
      if (base < 0) continue;
      for (int j = 0; j < kTerms; ++j)
        c_[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)] +=
            dc[static_cast<std::size_t>(base + j)];
    }
    // The positions follow: dp = -Dinv (gp + B^T dc).
    for (std::size_t k = 0; k < b_.size(); ++k) {
      const Link& L = links_[k];
      double h0 = L.gp[0], h1 = L.gp[1];
      if (L.inFit) {
        for (int s = 0; s < kStations; ++s) {
          const auto su = static_cast<std::size_t>(s);
          const int base = index_[su];
          if (base < 0) continue;
          for (int j = 0; j < kTerms; ++j) {
            const double d = dc[static_cast<std::size_t>(base + j)];
            h0 += L.B[su][2 * static_cast<std::size_t>(j)] * d;
            h1 += L.B[su][2 * static_cast<std::size_t>(j) + 1] * d;
          }
        }
      }
      p_[k] = Moved(FrameAt(p_[k]), -(L.dinv[0] * h0 + L.dinv[1] * h1),
                    -(L.dinv[2] * h0 + L.dinv[3] * h1));
    }
    return largest;
  }

  // Gauss-Newton steps, the weights renewed before each of the first
  // kReweightIterations (gently for the first `huber`) and then held, so
  // that strikes on the edge of the biweight cannot keep the fit swinging.
  void Iterate(int maxIterations, int huber) {
    for (int it = 0; it < maxIterations; ++it) {
      Look();
      if (it < kReweightIterations) Reweight(it < huber);
      Assemble();
      if (Step() < kSettled && it >= huber) break;
    }
    Look();
    Reweight(false);
  }

  // The family's directions at the present point: the flattest of the
  // normal matrix, in the metric of the correction size.
  void FindFlat() {
    flat_.clear();
    if (flatCount_ == 0) return;
    Look();
    Assemble();
    const int n = n_;
    std::vector<double> a(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        a[static_cast<std::size_t>(i * n + j)] =
            S_[static_cast<std::size_t>(i * n + j)] /
            std::sqrt(kTermWeight[static_cast<std::size_t>(i % kTerms)] *
                      kTermWeight[static_cast<std::size_t>(j % kTerms)]);
    std::vector<double> values, vectors;
    Eigen(a, n, values, vectors);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
      return values[static_cast<std::size_t>(x)] < values[static_cast<std::size_t>(y)];
    });
    for (int k = 0; k < flatCount_; ++k) {
      const int e = order[static_cast<std::size_t>(k)];
      std::vector<double> v(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] =
            vectors[static_cast<std::size_t>(i * n + e)] /
            std::sqrt(kTermWeight[static_cast<std::size_t>(i % kTerms)]);
      flat_.push_back(v);
    }
  }

  // Moves the terms along the family to where the sum of the stations'
  // correction sizes is smallest, by reweighted least squares (Weiszfeld's
  // iteration for a sum of norms); the strikes then find their places.
  void ChooseInFamily() {
    FindFlat();
    const std::size_t m = flat_.size();
    std::vector<double> t(m, 0.0);
    const auto moved = [&](int s) {
      std::array<double, kTerms> cs = c_[static_cast<std::size_t>(s)];
      for (int j = 0; j < kTerms; ++j) {
        const auto i = static_cast<std::size_t>(index_[static_cast<std::size_t>(s)] + j);
        for (std::size_t e = 0; e < m; ++e) cs[static_cast<std::size_t>(j)] += flat_[e][i] * t[e];
      }
      return cs;
    };
    for (int it = 0; it < 200; ++it) {
      std::vector<double> H(m * m, 0.0), h(m, 0.0);
      for (int s = 0; s < kStations; ++s) {
        if (index_[static_cast<std::size_t>(s)] < 0) continue;
        const double u = 1.0 / std::max(SizeOf(moved(s)), 1e-6);
        for (int j = 0; j < kTerms; ++j) {
          const auto i = static_cast<std::size_t>(index_[static_cast<std::size_t>(s)] + j);
          const double mw = u * kTermWeight[static_cast<std::size_t>(j)];
          for (std::size_t e = 0; e < m; ++e) {
            h[e] -= mw * flat_[e][i] * c_[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
            for (std::size_t f = 0; f < m; ++f) H[e * m + f] += mw * flat_[e][i] * flat_[f][i];
          }
        }
      }
      std::vector<double> next;
      if (!Solve(H, h, static_cast<int>(m), next)) break;
      double change = 0;
      for (std::size_t e = 0; e < m; ++e) change = std::max(change, std::fabs(next[e] - t[e]));
      t = next;
      if (change < 1e-9) break;
    }
    std::array<std::array<double, kTerms>, kStations> c = c_;
    for (int s = 0; s < kStations; ++s)
      if (index_[static_cast<std::size_t>(s)] >= 0) c[static_cast<std::size_t>(s)] = moved(s);
    c_ = c;
    for (std::size_t k = 0; k < b_.size(); ++k) Settle(g_, b_[k], &c_, p_[k], 3);
  }

  const Geometry& g_;
  const std::vector<std::array<double, kStations>>& b_;
  std::vector<Vec3> p_;
  std::array<int, kStations> index_{};
  int huber_;
  int n_ = 0;
  int flatCount_ = 0;
  std::array<std::array<double, kTerms>, kStations> c_{};
  std::vector<double> w_;
  double scale_ = 1.0;
  std::vector<Row>& rows_;
  std::vector<Link>& links_;
  std::vector<double> S_, gc_;
  std::vector<std::vector<double>> flat_;
};

// ---- from the ring to strikes --------------------------------------------------------------

struct Entry {
  double local, time, remote;
  int side;  // 0: the first listened slot, 1: the second
};

// The strikes that all three heard, in ring order (oldest first).
std::vector<std::array<double, kStations>> FindStrikes(const PairRing& ring, int16_t slotA,
                                                       int16_t slotB) {
  std::vector<Entry> entries;
  entries.reserve(PairRing::kSize);
  for (int i = 0; i < PairRing::kSize; ++i) {
    const int k = ring.Position(i);
    const int slot = ring.PairSlot(k);
    if (slot != slotA && slot != slotB) continue;
    const auto e = static_cast<std::size_t>(k);
    entries.push_back(
        {ring.pMADirLocal[e], ring.pMATime[e], ring.pMADirRemote[e], slot == slotA ? 0 : 1});
  }
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].local < entries[b].local;
  });
  const double window = kPairWindowSeconds / 86400.0;
  struct Found {
    std::size_t first;  // ring order of the older entry
    std::array<double, kStations> raw;
  };
  std::vector<Found> found;
  // Runs of one local bearing; within a run, groups of entries whose times
  // follow each other within the window. A group of one entry per slot is
  // a strike; any other group is left out.
  const auto group = [&](std::vector<std::size_t>& run) {
    std::stable_sort(run.begin(), run.end(), [&](std::size_t a, std::size_t b) {
      return entries[a].time < entries[b].time;
    });
    for (std::size_t i = 0; i < run.size();) {
      std::size_t j = i + 1;
      while (j < run.size() && entries[run[j]].time - entries[run[j - 1]].time <= window) ++j;
      int count[2] = {0, 0};
      std::size_t at[2] = {0, 0};
      for (std::size_t k = i; k < j; ++k) {
        ++count[entries[run[k]].side];
        at[entries[run[k]].side] = run[k];
      }
      if (count[0] == 1 && count[1] == 1)
        found.push_back({std::min(at[0], at[1]),
                         {entries[at[0]].local, entries[at[0]].remote, entries[at[1]].remote}});
      i = j;
    }
  };
  std::vector<std::size_t> run;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!run.empty() &&
        std::fabs(entries[order[i]].local - entries[run.back()].local) > kSameBearing) {
      group(run);
      run.clear();
    }
    run.push_back(order[i]);
  }
  if (!run.empty()) group(run);
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.first < b.first; });
  std::vector<std::array<double, kStations>> out;
  out.reserve(found.size());
  for (const Found& f : found) out.push_back(f.raw);
  return out;
}

// Every two of the stations seen from the strike at least `limit` apart,
// folded as the locator folds a crossing.
bool CrossingsOk(const Geometry& g, Vec3 p, double limit) {
  const Frame fp = FrameAt(p);
  std::array<double, kStations> toward{};
  for (int s = 0; s < kStations; ++s)
    toward[static_cast<std::size_t>(s)] = AzimuthAt(fp, g.st[static_cast<std::size_t>(s)].p) / kDeg;
  for (int s = 0; s < kStations; ++s) {
    const double crossing = AngleDiff(toward[static_cast<std::size_t>(s)],
                                      toward[static_cast<std::size_t>((s + 1) % kStations)]);
    if (!BothFoldedAnglesAtLeast(crossing, crossing, limit)) return false;
  }
  return true;
}

bool WithinRange(const Geometry& g, Vec3 p) {
  for (const Frame& f : g.st) {
    if (std::atan2(Norm(Cross(f.p, p)), Dot(f.p, p)) * kEarthKm > kMaxRangeKm) return false;
  }
  return true;
}

// The table and angle that correct an error: the constant to 0.1 degree
// as the angle, the rest sampled every 10 degrees of the table's true
// bearing. False when the result is no usable table.
bool TableFor(const std::array<double, kTerms>& c, CalibrationTable& t) {
  t = CalibrationTable::Identity();
  t.correctionAngle = -std::nearbyint(c[0] * 10.0) / 10.0;
  // measured = S + angle + e(S + angle) maps the table's S to the raw bearing
  for (int i = 0; i < t.pSDCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double s = t.pS[k];
    const double h = t.correctionAngle + ErrorOf(c, s + t.correctionAngle);
    if (std::fabs(h) > kMaxCorrectionDeg) return false;
    t.pD[k] = static_cast<float>(s + h);
  }
  for (int i = 0; i < t.pSDCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double next = i + 1 < t.pSDCount ? t.pD[k + 1] : t.pD[0] + 180.0;
    if (!(next > t.pD[k])) return false;
  }
  return true;
}

// Closure of strikes with given calibrations: sum of squared misses and
// the number of bearings, over the strikes chosen.
struct Closure {
  double sum = 0;
  int bearings = 0;
  double Rms() const { return bearings > 0 ? std::sqrt(sum / bearings) : 0.0; }
};

std::array<double, kStations> Calibrated(
    const std::array<double, kStations>& raw,
    const std::array<const CalibrationTable*, kStations>& cal) {
  std::array<double, kStations> b{};
  for (int s = 0; s < kStations; ++s) {
    const auto su = static_cast<std::size_t>(s);
    b[su] = cal[su]->TrueBearing(raw[su]);
  }
  return b;
}

// The miss (sqrt of the sum of three squares) of each chosen strike.
std::vector<double> MissesWith(const Geometry& g, const std::vector<Strike>& strikes,
                               const std::vector<std::size_t>& which,
                               const std::array<const CalibrationTable*, kStations>& cal) {
  std::vector<double> out;
  out.reserve(which.size());
  for (std::size_t k : which) {
    // Calibrations move a strike little: it settles from where its raw
    // bearings meet.
    Vec3 p = strikes[k].p;
    out.push_back(std::sqrt(Settle(g, Calibrated(strikes[k].raw, cal), nullptr, p, 8)));
  }
  return out;
}

struct Plan {
  std::array<bool, kStations> free{};
};

struct Fitted {
  FitResult fit;
  std::array<CalibrationTable, kStations> tables;
  bool ok = true;
};

// Fits the strikes `which` with the stations of `plan` free and the others
// at their present calibrations; `warm`, a fit of all strikes, gives the
// strikes' places to start from.
Fitted FitOn(const Geometry& g, const std::vector<Strike>& strikes,
             const std::vector<std::size_t>& which,
             const std::array<const SiteLearnStation*, kStations>& st, const Plan& plan,
             FitWorkspace& work, const FitResult* warm = nullptr) {
  std::vector<std::array<double, kStations>> b;
  std::vector<Vec3> start;
  b.reserve(which.size());
  start.reserve(which.size());
  bool anyFixed = false;
  for (bool f : plan.free) anyFixed = anyFixed || !f;
  for (std::size_t k : which) {
    std::array<double, kStations> x = strikes[k].raw;
    for (int s = 0; s < kStations; ++s) {
      const auto su = static_cast<std::size_t>(s);
      if (!plan.free[su]) x[su] = st[su]->current.TrueBearing(x[su]);
    }
    Vec3 p = warm != nullptr ? warm->p[k] : strikes[k].p;
    if (anyFixed) Settle(g, x, nullptr, p, 8);
    b.push_back(x);
    start.push_back(p);
  }
  Fitted out;
  out.fit = JointFit(g, b, std::move(start), plan.free, warm != nullptr, work).Run();
  for (int s = 0; s < kStations; ++s) {
    const auto su = static_cast<std::size_t>(s);
    if (!plan.free[su]) {
      out.tables[su] = st[su]->current;
      out.fit.c[su] = {};
    } else if (!TableFor(out.fit.c[su], out.tables[su])) {
      out.ok = false;
    }
  }
  return out;
}

std::string Degrees(double v, const LocaleProfile& locale, const char* pattern = "0.00") {
  return Format(v, pattern, locale);
}

}  // namespace

double SiteCorrection::ErrorAt(double trueBearing) const { return ErrorOf(error, trueBearing); }

SiteLearnResult LearnSiteErrors(const SiteLearnInput& in) {
  SiteLearnResult r;
  if (in.listened.size() != 2) {
    r.why = "listens to " + std::to_string(in.listened.size()) +
            (in.listened.size() == 1 ? " station" : " stations") + ", learning needs two";
    return r;
  }
  const std::array<const SiteLearnStation*, kStations> st = {&in.home, &in.listened[0],
                                                             &in.listened[1]};
  if (in.listened[0].slot == in.listened[1].slot || in.listened[0].slot == 0 ||
      in.listened[1].slot == 0) {
    r.why = "listens to one station twice, learning needs two";
    return r;
  }
  for (const SiteLearnStation* s : st) {
    if (s->latitude == 0.0 && s->longitude == 0.0) {
      r.why = s->name + " has no position";
      return r;
    }
  }
  if (in.ring == nullptr) {
    r.why = "no stored pairs";
    return r;
  }

  Geometry g;
  for (int s = 0; s < kStations; ++s)
    g.st[static_cast<std::size_t>(s)] = FrameAt(PointOf(
        st[static_cast<std::size_t>(s)]->latitude, st[static_cast<std::size_t>(s)]->longitude));

  // The strikes, and those whose raw bearings meet, with every crossing
  // steep enough for the locator.
  const std::vector<std::array<double, kStations>> found =
      FindStrikes(*in.ring, in.listened[0].slot, in.listened[1].slot);
  r.strikes = static_cast<int>(found.size());
  std::vector<Strike> strikes;
  strikes.reserve(found.size());
  for (const auto& raw : found) {
    Strike s;
    s.raw = raw;
    const double miss = Place(g, raw, s.p);
    if (!(miss <= kMaxMissDeg * kMaxMissDeg) || !WithinRange(g, s.p) ||
        !CrossingsOk(g, s.p, in.angularSeparation))
      continue;
    strikes.push_back(s);
  }
  r.usable = static_cast<int>(strikes.size());
  if (r.usable < kMinLearnStrikes) {
    r.why = std::to_string(r.usable) + " usable strikes of " + std::to_string(r.strikes) +
            " heard by all three, " + std::to_string(kMinLearnStrikes) + " needed";
    return r;
  }

  std::vector<std::size_t> all(strikes.size());
  std::iota(all.begin(), all.end(), 0);
  const std::array<const CalibrationTable*, kStations> now = {&st[0]->current, &st[1]->current,
                                                              &st[2]->current};

  // The scale of the misses and the strikes taken for wrong pairings come
  // from the fit that frees all three.
  const auto freeOf = [](int mask) {
    Plan p;
    for (int s = 0; s < kStations; ++s) p.free[static_cast<std::size_t>(s)] = (mask >> s) & 1;
    return p;
  };
  const int allFree = (1 << kStations) - 1;
  FitWorkspace work;
  Fitted full = FitOn(g, strikes, all, st, freeOf(allFree), work);
  const std::string tooLarge = "the fit found no correction a table can hold (over " +
                               Degrees(kMaxCorrectionDeg, LocaleProfile::Dot(), "0") + " degrees)";
  if (!full.ok) {
    r.why = tooLarge;
    return r;
  }
  const double sigma = full.fit.scale;
  const double cap = kTukey * sigma;
  std::vector<std::size_t> used;
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (full.fit.weight[k] > 0)
      used.push_back(all[k]);
    else
      r.leftOut.push_back(strikes[all[k]].raw);
  }
  r.used = static_cast<int>(used.size());
  // How badly calibrations close the strikes: squared misses in units of
  // the scale, a wild one counting as the biweight's limit.
  const auto misfit = [&](const std::array<const CalibrationTable*, kStations>& cal,
                          const std::vector<std::size_t>& which) {
    double sum = 0;
    for (double q : MissesWith(g, strikes, which, cal)) sum += std::min(q * q, cap * cap);
    return sum / (sigma * sigma);
  };
  const auto tablesOf = [](const Fitted& f) {
    return std::array<const CalibrationTable*, kStations>{&f.tables[0], &f.tables[1], &f.tables[2]};
  };

  // Which stations have an error the strikes show: each choice of stations
  // to learn (the others keep their calibrations) is scored by its misfit
  // plus ln(strikes) for every term it fits (the Bayesian information
  // criterion), so that a station is learned only when freeing it closes
  // the strikes clearly better than noise would. Fewer stations first, so
  // that a tie keeps more calibrations as they are. A choice cannot fit
  // better than one that frees more, so a count of stations whose terms
  // alone cost more than the best score so far is not fitted at all.
  const double perTerm = std::log(static_cast<double>(all.size()));
  const double fullMisfit = misfit(tablesOf(full), all);
  int chosen = 0;
  double bestScore = misfit(now, all);
  Fitted chosenFit;
  for (int count = 1; count <= kStations; ++count) {
    const int terms = kTerms * count - FlatCount(count);
    if (fullMisfit + perTerm * terms >= bestScore) continue;
    for (int mask = 1; mask <= allFree; ++mask) {
      if (std::popcount(static_cast<unsigned>(mask)) != count) continue;
      const Fitted f =
          mask == allFree ? full : FitOn(g, strikes, all, st, freeOf(mask), work, &full.fit);
      if (!f.ok) continue;
      const double score =
          (mask == allFree ? fullMisfit : misfit(tablesOf(f), all)) + perTerm * terms;
      if (score < bestScore) {
        bestScore = score;
        chosen = mask;
        chosenFit = f;
      }
    }
  }

  // A hand-made calibration is replaced only when the learned one closes
  // strikes held out of the fit strictly better.
  std::array<bool, kStations> kept{};
  for (int s = 0; s < kStations; ++s) {
    if (!st[static_cast<std::size_t>(s)]->handMade || !((chosen >> s) & 1)) continue;
    std::vector<std::size_t> fitSet, heldOut;
    for (std::size_t k : all)
      (k % kHeldOutEvery == kHeldOutEvery - 1 ? heldOut : fitSet).push_back(k);
    r.heldOut = static_cast<int>(heldOut.size());
    const int without = chosen & ~(1 << s);
    const Fitted learn = FitOn(g, strikes, fitSet, st, freeOf(chosen), work, &full.fit);
    const Fitted keep = FitOn(g, strikes, fitSet, st, freeOf(without), work, &full.fit);
    const double learnScore = learn.ok ? misfit(tablesOf(learn), heldOut) : 1e300;
    const double keepScore = keep.ok ? misfit(tablesOf(keep), heldOut) : 1e300;
    if (learnScore < keepScore) continue;
    kept[static_cast<std::size_t>(s)] = true;
    chosen = without;
    if (chosen != 0) chosenFit = FitOn(g, strikes, all, st, freeOf(chosen), work, &full.fit);
  }
  if (chosen == 0) {
    chosenFit = Fitted{};
    for (int s = 0; s < kStations; ++s)
      chosenFit.tables[static_cast<std::size_t>(s)] = st[static_cast<std::size_t>(s)]->current;
  }
  if (!chosenFit.ok) {
    r.why = tooLarge;
    return r;
  }
  const Fitted& f = chosenFit;

  Closure before, after;
  for (double q : MissesWith(g, strikes, used, now)) before.sum += q * q;
  for (double q : MissesWith(g, strikes, used, tablesOf(f))) after.sum += q * q;
  before.bearings = after.bearings = kStations * r.used;
  r.fitBefore = before.Rms();
  r.fitAfter = after.Rms();

  double largest = -1;
  for (int s = 0; s < kStations; ++s) {
    const auto su = static_cast<std::size_t>(s);
    SiteCorrection c;
    c.station = *st[su];
    c.error = f.fit.c[su];
    c.learned = f.tables[su];
    c.keptHandMade = kept[su];
    for (int half = 0; half < 360; ++half) {
      const double raw = half * 0.5;
      const double d =
          std::fabs(Axial(c.learned.TrueBearing(raw) - c.station.current.TrueBearing(raw)));
      if (d > c.largestChange) {
        c.largestChange = d;
        c.largestChangeAt = raw;
      }
    }
    c.replace = ((chosen >> s) & 1) && c.largestChange >= kMinChangeDeg;
    if (c.replace) r.learned = true;
    if (c.largestChange > largest) {
      largest = c.largestChange;
      r.largest = s;
    }
    r.stations.push_back(c);
  }
  if (!r.learned) r.why = "the strikes show no error to correct";
  return r;
}

std::string SiteLearnLogText(const SiteLearnResult& r, const LocaleProfile& locale) {
  std::string out = "Learn: ";
  if (r.stations.empty()) return out + "nothing learned, " + r.why;
  for (std::size_t i = 0; i < r.stations.size(); ++i) {
    out += (i == 0 ? "" : ", ") + r.stations[i].station.name;
    if (r.stations[i].keptHandMade) out += " (hand-made kept)";
  }
  out += "; " + std::to_string(r.used) + " strikes";
  if (r.learned && r.largest >= 0) {
    const SiteCorrection& c = r.stations[static_cast<std::size_t>(r.largest)];
    out += "; largest change " + Degrees(c.largestChange, locale) + " deg at " +
           Degrees(c.largestChangeAt, locale, "0.0") + " deg of " + c.station.name;
  }
  out +=
      "; fit " + Degrees(r.fitBefore, locale) + " -> " + Degrees(r.fitAfter, locale) + " deg RMS";
  if (!r.learned) out += "; " + r.why;
  return out;
}

}  // namespace pv
