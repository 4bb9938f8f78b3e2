/*
 * Adjusts a survey network by least squares. Held and approximate stations become working
 * stations, and each observation becomes a record that names its stations and gets unknown columns
 * for plan position, height and setup orientation. Engine then runs Gauss-Newton: it linearises
 * every record into scalar equations, forms sparse normal equations and factors them with LDLᵀ. A
 * free network holds a few datum unknowns and projects each correction onto inner constraints.
 * Optional robust rounds down-weight records and restart from the start values. The last factor
 * then gives cofactors for residuals, redundancy numbers, Baarda statistics and error ellipses,
 * and networkSummary turns the result into one sentence.
 */
#include "survey/network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#ifdef VARNEL_HAVE_METIS
#include <iostream>  // the METIS support header reports through std::cerr without including it
#include <Eigen/MetisSupport>
#endif

#include "geom/fixed.h"

namespace varnel::survey {

// Maps each kind to the lower-case name that obsKindFromName matches against.
const char* obsKindName(ObsKind k) {
  switch (k) {
    case ObsKind::distance: return "distance";
    case ObsKind::slope: return "slope";
    case ObsKind::bearing: return "bearing";
    case ObsKind::direction: return "direction";
    case ObsKind::angle: return "angle";
    case ObsKind::zenith: return "zenith";
    case ObsKind::height: return "height";
    case ObsKind::vector: return "vector";
  }
  // Reached only by a value outside the enumerators.
  return "distance";
}

// Tries each kind's name in turn with an exact, case-sensitive compare, so any other spelling
// gives nullopt.
std::optional<ObsKind> obsKindFromName(const std::string& s) {
  static const ObsKind all[] = {ObsKind::distance, ObsKind::slope,  ObsKind::bearing, ObsKind::direction,
                                ObsKind::angle,    ObsKind::zenith, ObsKind::height,  ObsKind::vector};
  for (ObsKind k : all)
    if (s == obsKindName(k)) return k;
  return std::nullopt;
}

// These four kinds are read in degrees, and their standard deviations are in arc-seconds until
// divided by RHO when records are built.
bool isAngular(ObsKind k) {
  return k == ObsKind::bearing || k == ObsKind::direction || k == ObsKind::angle || k == ObsKind::zenith;
}

namespace {

constexpr double PI_ = 3.14159265358979323846;
constexpr double RHO = 648000.0 / PI_;  // arc-seconds per radian
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
#ifdef VARNEL_HAVE_METIS
using Ordering = Eigen::MetisOrdering<int>;
#else
using Ordering = Eigen::AMDOrdering<int>;
#endif
using Solver = Eigen::SimplicialLDLT<SpMat, Eigen::Lower, Ordering>;

// std::remainder gives a result in [-π, π], and the step below turns -π into +π so every result
// lies in (-π, π]. For example, 3π/2 becomes -π/2.
double wrap(double a) {
  a = std::remainder(a, 2 * PI_);
  if (a <= -PI_) a += 2 * PI_;
  return a;
}

// Every kind but height needs plan coordinates, vectors included.
bool horizontalKind(ObsKind k) { return k != ObsKind::height; }
// These kinds involve the height difference, so their stations get height unknowns.
bool verticalKind(ObsKind k) {
  return k == ObsKind::slope || k == ObsKind::zenith || k == ObsKind::height || k == ObsKind::vector;
}

// Used when an observation's sd is missing, non-finite or not positive: 5 arc-seconds for angles,
// 0.005 for heights and 0.01 for the other kinds.
double defaultSd(ObsKind k) {
  if (isAngular(k)) return 5.0;
  if (k == ObsKind::height) return 0.005;
  return 0.01;
}

// A working station. cN, cE and cH are its unknown columns, or -1 when that part is held or no
// observation needs it. referenced marks a station named by at least one observation.
struct Sta {
  std::string id;
  double n = 0, e = 0, h = 0;
  bool fixed = false, hKnown = false;
  int cN = -1, cE = -1, cH = -1;
  bool referenced = false;
};

// One coefficient of an equation: the unknown's column and the partial derivative.
struct Term {
  int col;
  double a;
};
// One scalar linearised equation. l is the observed value minus the computed one, and record
// indexes recs, so the three equations of a vector share it.
struct Eq {
  Term t[8];
  int nt = 0;
  double l = 0, w = 0;  // w unscaled
  int record = 0;
  // A zero coefficient is kept: the normal matrix then has the same pattern at every iteration,
  // so its ordering and symbolic factorisation are worked out once.
  void add(int col, double a) {
    // A negative column is a held part, so it simply drops out of the equation.
    if (col >= 0) t[nt++] = {col, a};
  }
};

// Points into the caller's observation vector. from, to and at are station indices, and oriCol is
// the orientation column, used only by directions.
struct Rec {
  const Net3Obs* o;
  int from = -1, to = -1, at = -1;
  int oriCol = -1;
  double sd = 0;  // metres or radians
};

// The inverse's entries inside the filled pattern of an LDL' factor (Takahashi's recurrences),
// in the factor's permuted numbering.
class SparseInverse {
 public:
  // Works columns from last to first, because column j of the inverse needs the columns to its
  // right. A column with no off-diagonal entries has a diagonal of 1/D. The off-diagonals come
  // from the gathered sums, and the diagonal is 1/D(j) minus the dot product of column j of L with
  // the new column of Z.
  void compute(const SpMat& L, const Eigen::VectorXd& D) {
    L_ = &L;
    const int n = static_cast<int>(L.cols());
    zd_.assign(n, 0);
    zv_.assign(static_cast<std::size_t>(L.nonZeros()), 0);
    const int* Lp = L.outerIndexPtr();
    const int* Li = L.innerIndexPtr();
    const double* Lx = L.valuePtr();
    // pos[row] is the row's place in the column being worked, -1 elsewhere; acc gathers sums.
    std::vector<int> pos(n, -1);
    std::vector<double> acc;
    for (int j = n - 1; j >= 0; --j) {
      const int b = Lp[j], e = Lp[j + 1], m = e - b;
      if (m == 0) {
        zd_[j] = 1.0 / D[j];
        continue;
      }
      acc.assign(m, 0.0);
      // Marks the rows of struct(j) so that rows met while walking other columns can be tested in
      // constant time.
      for (int p = 0; p < m; ++p) pos[Li[b + p]] = p;
      // Z(i, j) = -sum over k in struct(j) of L(k, j) Z(i, k), for i in struct(j). Each pair of
      // struct(j) is met once, walking column k of Z (which holds every row of struct(j) below k,
      // by the fill of the factor), and feeds both of its sums.
      const int last = Li[e - 1];
      for (int q = 0; q < m; ++q) {
        const int k = Li[b + q];
        const double lk = Lx[b + q];
        // The k = i term of the sum, which uses the diagonal of Z.
        acc[q] += lk * zd_[k];
        // Rows within a column are taken as sorted, so the walk stops past the last row of
        // struct(j). The binary search in at relies on the same ordering.
        for (int r = Lp[k]; r < Lp[k + 1] && Li[r] <= last; ++r) {
          const int p = pos[Li[r]];
          if (p < 0) continue;
          const double z = zv_[r];
          acc[p] += lk * z;
          acc[q] += Lx[b + p] * z;
        }
      }
      double s = 0;
      for (int p = 0; p < m; ++p) {
        zv_[b + p] = -acc[p];
        s += Lx[b + p] * zv_[b + p];
        // Clears the marks, so the next column starts with every pos at -1.
        pos[Li[b + p]] = -1;
      }
      zd_[j] = 1.0 / D[j] - s;
    }
  }
  // Z(r, c) for an entry inside the pattern (NaN outside it).
  double at(int r, int c) const {
    // Only the lower triangle is stored, so the pair is swapped into it and the row is searched in
    // column c. The hit's offset in L's index array is also its offset in zv_.
    if (r == c) return zd_[c];
    if (r < c) std::swap(r, c);
    const int* Lp = L_->outerIndexPtr();
    const int* Li = L_->innerIndexPtr();
    const int* lo = Li + Lp[c];
    const int* hi = Li + Lp[c + 1];
    const int* it = std::lower_bound(lo, hi, r);
    if (it == hi || *it != r) return NaN;
    return zv_[static_cast<std::size_t>(it - Li)];
  }

 private:
  // Points at the solver's factor, so the solver must not be refactored while at is used.
  const SpMat* L_ = nullptr;
  std::vector<double> zd_, zv_;
};

// Working state of one adjustment. Unknown columns hold station parts first, nStationCols of them,
// and then nOri orientations. red maps each column to the reduced system that is actually
// factored.
class Engine {
 public:
  Engine(const NetOptions& opt) : opt_(opt) {}

  std::vector<Sta> st;
  std::unordered_map<std::string, int> index;
  std::vector<Rec> recs;
  std::vector<double> scale;  // robust factor per record
  std::vector<std::string> oriIds;
  std::vector<int> oriFirst;  // first record of each setup
  int ncols = 0, nStationCols = 0, nOri = 0;
  std::vector<double> ori;  // current orientations, radians
  // True when no held station was given, so the datum comes from inner constraints.
  bool free = false;
  // The number of datum directions, the columns of G. Zero in a constrained network.
  int defect = 0;
  Eigen::MatrixXd G;        // ncols x defect
  Eigen::MatrixXd H;        // (G'G)^-1
  std::vector<int> red;     // column -> reduced index, -1 for a datum unknown
  int nred = 0;
  Solver solver;            // the last iteration's factor: the statistics' cofactors come from it
  bool factored = false;
  // Together with analysedNonZeros, lets the symbolic analysis be reused while the pattern keeps
  // its size.
  bool analysed = false;
  Eigen::Index analysedNonZeros = 0;
  // The reason string that adjustNetwork3D passes on when iterate fails.
  std::string failure;

  double ccorr(double d) const {
    return opt_.curvatureRefraction ? curvatureRefractionCorrection(d, opt_.refractionCoefficient) : 0.0;
  }

  // The equations at the current state; false when a record is geometrically undefined.
  bool equations(std::vector<Eq>& eqs) const {
    eqs.clear();
    eqs.reserve(recs.size() + 8);
    for (std::size_t r = 0; r < recs.size(); ++r) {
      const Rec& R = recs[r];
      const Net3Obs& o = *R.o;
      const double w = 1.0 / (R.sd * R.sd);
      const Sta& A = st[R.from];
      const Sta& B = st[R.to];
      Eq q;
      q.record = static_cast<int>(r);
      q.w = w;
      // Fails for plan positions under about 1e-9 apart, where bearings and their partials are
      // undefined.
      auto leg = [&](const Sta& P, const Sta& Q, double& dN, double& dE, double& d2) {
        dN = Q.n - P.n;
        dE = Q.e - P.e;
        d2 = dN * dN + dE * dE;
        return d2 >= 1e-18;
      };
      double dN, dE, d2;
      switch (o.kind) {
        case ObsKind::height: {
          q.l = o.value - (B.h - A.h);
          q.add(B.cH, 1);
          q.add(A.cH, -1);
          eqs.push_back(q);
          break;
        }
        case ObsKind::vector: {
          // Three independent equations, one per component, all with the record's weight.
          const double obs[3] = {o.dn, o.de, o.du};
          const double comp[3] = {B.n - A.n, B.e - A.e, B.h - A.h};
          const int cb[3] = {B.cN, B.cE, B.cH}, ca[3] = {A.cN, A.cE, A.cH};
          for (int k = 0; k < 3; ++k) {
            Eq v;
            v.record = static_cast<int>(r);
            v.w = w;
            v.l = obs[k] - comp[k];
            v.add(cb[k], 1);
            v.add(ca[k], -1);
            eqs.push_back(v);
          }
          break;
        }
        case ObsKind::distance: {
          if (!leg(A, B, dN, dE, d2)) return false;
          const double d = std::sqrt(d2);
          q.l = o.value - d;
          q.add(B.cN, dN / d), q.add(B.cE, dE / d), q.add(A.cN, -dN / d), q.add(A.cE, -dE / d);
          eqs.push_back(q);
          break;
        }
        case ObsKind::slope: {
          if (!leg(A, B, dN, dE, d2)) return false;
          const double dH = B.h - A.h;
          const double s = std::sqrt(d2 + dH * dH);
          if (s < 1e-9) return false;
          q.l = o.value - s;
          q.add(B.cN, dN / s), q.add(B.cE, dE / s), q.add(B.cH, dH / s);
          q.add(A.cN, -dN / s), q.add(A.cE, -dE / s), q.add(A.cH, -dH / s);
          eqs.push_back(q);
          break;
        }
        case ObsKind::bearing:
        case ObsKind::direction: {
          if (!leg(A, B, dN, dE, d2)) return false;
          double comp = std::atan2(dE, dN);
          // A direction is the bearing minus its setup's orientation, so the orientation's
          // coefficient is -1.
          if (o.kind == ObsKind::direction) comp -= ori[R.oriCol - nStationCols];
          q.l = wrap(o.value * PI_ / 180 - comp);
          const double pN = -dE / d2, pE = dN / d2;
          q.add(B.cN, pN), q.add(B.cE, pE), q.add(A.cN, -pN), q.add(A.cE, -pE);
          if (o.kind == ObsKind::direction) q.add(R.oriCol, -1);
          eqs.push_back(q);
          break;
        }
        case ObsKind::angle: {
          const Sta& S = st[R.at];
          double fN, fE, f2;
          if (!leg(S, B, dN, dE, d2) || !leg(S, A, fN, fE, f2)) return false;
          // The angle at S is the bearing S→B minus the bearing S→A, so S takes the negated sum of
          // both legs' partials.
          q.l = wrap(o.value * PI_ / 180 - (std::atan2(dE, dN) - std::atan2(fE, fN)));
          const double tN = -dE / d2, tE = dN / d2, bN = -fE / f2, bE = fN / f2;
          q.add(B.cN, tN), q.add(B.cE, tE);
          q.add(A.cN, -bN), q.add(A.cE, -bE);
          q.add(S.cN, bN - tN), q.add(S.cE, bE - tE);
          eqs.push_back(q);
          break;
        }
        case ObsKind::zenith: {
          if (!leg(A, B, dN, dE, d2)) return false;
          const double d = std::sqrt(d2);
          const double c = ccorr(d);
          // u is the height difference less the curvature and refraction correction, and the
          // zenith angle is atan2(d, u). For example, u = 0 gives 90°.
          const double u = (B.h - A.h) - c;
          const double s2 = d2 + u * u;
          if (s2 < 1e-18) return false;
          q.l = wrap(o.value * PI_ / 180 - std::atan2(d, u));
          const double twoCOverD = (opt_.curvatureRefraction && d >= 1e-9) ? 2 * c / d : 0.0;
          // ∂z/∂d = (u + 2c)/s². The 2c term is the change of u through the correction, whose
          // slope in d is taken as 2c/d, as for a correction proportional to d².
          const double rho = (u + d * twoCOverD) / s2;
          const double pN = rho * dN / d, pE = rho * dE / d, pH = -d / s2;
          q.add(B.cN, pN), q.add(B.cE, pE), q.add(B.cH, pH);
          q.add(A.cN, -pN), q.add(A.cE, -pE), q.add(A.cH, -pH);
          eqs.push_back(q);
          break;
        }
      }
    }
    return true;
  }

  // Normal equations of the reduced unknowns, factored; false when singular.
  bool factor(const std::vector<Eq>& eqs, Solver& solver, Eigen::VectorXd& rhs) {
    std::vector<Eigen::Triplet<double, int>> trip;
    trip.reserve(eqs.size() * 10);
    rhs.setZero(nred);
    Eigen::VectorXd diag = Eigen::VectorXd::Zero(nred);
    for (const Eq& q : eqs) {
      const double w = q.w * scale[q.record];
      for (int a = 0; a < q.nt; ++a) {
        const int i = red[q.t[a].col];
        if (i < 0) continue;
        rhs[i] += w * q.t[a].a * q.l;
        for (int b = 0; b < q.nt; ++b) {
          const int j = red[q.t[b].col];
          if (j < 0 || j > i) continue;
          trip.emplace_back(i, j, w * q.t[a].a * q.t[b].a);
          if (i == j) diag[i] += w * q.t[a].a * q.t[b].a;
        }
      }
    }
    // With nothing reduced, rhs is empty and there is nothing to factor.
    if (nred == 0) return true;
    SpMat N(nred, nred);
    N.setFromTriplets(trip.begin(), trip.end());
    // Because zero coefficients are kept, the pattern is normally the same every iteration and the
    // symbolic analysis runs once.
    if (!analysed || N.nonZeros() != analysedNonZeros) {
      solver.analyzePattern(N);
      analysed = true;
      analysedNonZeros = N.nonZeros();
    }
    solver.factorize(N);
    if (solver.info() != Eigen::Success) return false;
    // vectorD is in the factor's permuted order, so the original diagonal is permuted to match.
    const Eigen::VectorXd pd = solver.permutationP() * diag;
    const Eigen::VectorXd D = solver.vectorD();
    for (int k = 0; k < nred; ++k)
      if (!(D[k] > 1e-10 * pd[k]) || !std::isfinite(D[k])) return false;
    return true;
  }

  // The full correction from the reduced solution (zero on the datum, then S-transformed).
  Eigen::VectorXd expand(const Eigen::VectorXd& xr) const {
    Eigen::VectorXd x = Eigen::VectorXd::Zero(ncols);
    for (int c = 0; c < ncols; ++c)
      if (red[c] >= 0) x[c] = xr[red[c]];
    // Subtracts G(GᵀG)⁻¹Gᵀx, which makes Gᵀx zero: the correction then obeys the inner constraints
    // whichever unknowns were held.
    if (defect > 0) x -= G * (H * (G.transpose() * x));
    return x;
  }

  // A constrained network reduces nothing. A free one builds a direction for each undetermined
  // motion: N/E translation, height translation, rotation about the plan centroid (only without
  // bearings or vectors) and scale (only without distances, slopes or vectors). For example,
  // distances alone give three directions.
  void setupDatum() {
    defect = 0;
    red.assign(ncols, 0);
    if (!free) {
      for (int c = 0; c < ncols; ++c) red[c] = c;
      nred = ncols;
      return;
    }
    bool anyHz = false, anyH = false, bearingSeen = false, scaleSeen = false, vectorSeen = false;
    for (const Sta& s : st) {
      anyHz = anyHz || s.cN >= 0;
      anyH = anyH || s.cH >= 0;
    }
    for (const Rec& r : recs) {
      bearingSeen = bearingSeen || r.o->kind == ObsKind::bearing;
      vectorSeen = vectorSeen || r.o->kind == ObsKind::vector;
      scaleSeen = scaleSeen || r.o->kind == ObsKind::distance || r.o->kind == ObsKind::slope ||
                  r.o->kind == ObsKind::vector;
    }
    // The centroid of the stations with plan unknowns, so rotation and scale are taken about the
    // network's middle.
    double nc = 0, ec = 0;
    int cnt = 0;
    for (const Sta& s : st)
      if (s.cN >= 0) nc += s.n, ec += s.e, ++cnt;
    if (cnt) nc /= cnt, ec /= cnt;
    std::vector<Eigen::VectorXd> cols;
    auto column = [&] { return Eigen::VectorXd(Eigen::VectorXd::Zero(ncols)); };
    if (anyHz) {
      Eigen::VectorXd tn = column(), te = column();
      for (const Sta& s : st)
        if (s.cN >= 0) tn[s.cN] = 1, te[s.cE] = 1;
      cols.push_back(tn), cols.push_back(te);
    }
    if (anyH) {
      Eigen::VectorXd th = column();
      for (const Sta& s : st)
        if (s.cH >= 0) th[s.cH] = 1;
      cols.push_back(th);
    }
    // A GNSS vector carries the grid's own orientation as well as its scale.
    if (anyHz && !bearingSeen && !vectorSeen) {
      Eigen::VectorXd rot = column();
      for (const Sta& s : st)
        if (s.cN >= 0) rot[s.cN] = -(s.e - ec), rot[s.cE] = s.n - nc;
      // Rotating the network turns every setup orientation by the same angle.
      for (int k = 0; k < nOri; ++k) rot[nStationCols + k] = 1;
      cols.push_back(rot);
    }
    if (anyHz && !scaleSeen) {
      Eigen::VectorXd sc = column();
      for (const Sta& s : st)
        if (s.cN >= 0) sc[s.cN] = s.n - nc, sc[s.cE] = s.e - ec;
      cols.push_back(sc);
    }
    defect = static_cast<int>(cols.size());
    G.resize(ncols, defect);
    for (int k = 0; k < defect; ++k) G.col(k) = cols[k];
    // Hold the unknowns along which the defect's directions are best determined: greedy row
    // selection with Gram-Schmidt in the defect's own space.
    std::vector<Eigen::VectorXd> basis;
    std::vector<int> chosen;
    for (int k = 0; k < defect; ++k) {
      int best = -1;
      double bestNorm = 0;
      // For each direction, picks the column whose row of G has the largest part outside the rows
      // already chosen, relative to the row's length. Ties keep the first column, and the search
      // stops when nothing independent is left.
      for (int c = 0; c < ncols; ++c) {
        Eigen::VectorXd row = G.row(c).transpose();
        const double full = row.norm();
        if (full == 0) continue;
        for (const auto& b : basis) row -= b.dot(row) * b;
        const double rn = row.norm() / full;  // relative, so metres and radians compare
        if (rn > bestNorm + 1e-12) bestNorm = rn, best = c;
      }
      if (best < 0 || bestNorm < 1e-9) break;
      Eigen::VectorXd row = G.row(best).transpose();
      for (const auto& b : basis) row -= b.dot(row) * b;
      basis.push_back(row.normalized());
      chosen.push_back(best);
    }
    // H is used by expand and by the cofactor correction.
    H = (G.transpose() * G).inverse();
    nred = 0;
    for (int c = 0; c < ncols; ++c) {
      const bool isDatum = std::find(chosen.begin(), chosen.end(), c) != chosen.end();
      red[c] = isDatum ? -1 : nred++;
    }
  }

  // The change used for convergence is the largest station coordinate change. Orientations are
  // applied but not counted, because they are in radians.
  void apply(const Eigen::VectorXd& x, double& maxChange) {
    maxChange = 0;
    for (Sta& s : st) {
      if (s.cN >= 0) {
        s.n += x[s.cN], s.e += x[s.cE];
        maxChange = std::max({maxChange, std::fabs(x[s.cN]), std::fabs(x[s.cE])});
      }
      if (s.cH >= 0) {
        s.h += x[s.cH];
        maxChange = std::max(maxChange, std::fabs(x[s.cH]));
      }
    }
    for (int k = 0; k < nOri; ++k) ori[k] += x[nStationCols + k];
    // A non-finite change becomes infinity so that iterate reports the system as singular.
    if (!std::isfinite(maxChange)) maxChange = std::numeric_limits<double>::infinity();
  }

  // Each direction estimates its setup's orientation as bearing minus direction. These are
  // averaged by summing sines and cosines, so 359° and 1° average to 0° and not 180°. A setup with
  // no usable direction starts at 0.
  void initOrientations() {
    std::vector<double> sn(nOri, 0), cs(nOri, 0);
    for (const Rec& r : recs) {
      if (r.o->kind != ObsKind::direction) continue;
      const Sta& A = st[r.from];
      const Sta& B = st[r.to];
      if (A.n == B.n && A.e == B.e) continue;
      const double d = std::atan2(B.e - A.e, B.n - A.n) - r.o->value * PI_ / 180;
      sn[r.oriCol - nStationCols] += std::sin(d);
      cs[r.oriCol - nStationCols] += std::cos(d);
    }
    ori.assign(nOri, 0);
    for (int k = 0; k < nOri; ++k) ori[k] = (sn[k] == 0 && cs[k] == 0) ? 0 : std::atan2(sn[k], cs[k]);
  }

  // Gauss-Newton from the current state. False when singular or undefined.
  bool iterate(int& iterations, bool& converged) {
    std::vector<Eq> eqs;
    Eigen::VectorXd rhs;
    iterations = 0;
    factored = false;
    converged = nred == 0 && defect == 0;
    if (ncols == 0) return equations(eqs);
    for (int it = 1; it <= opt_.maxIter; ++it) {
      if (!equations(eqs)) {
        failure = "coincident";
        return false;
      }
      if (!factor(eqs, solver, rhs)) {
        failure = "singular";
        return false;
      }
      factored = true;
      // Solves the factored system for the reduced correction. There is none when every unknown is
      // held.
      const Eigen::VectorXd xr = nred ? Eigen::VectorXd(solver.solve(rhs)) : Eigen::VectorXd();
      double change = 0;
      apply(expand(xr), change);
      iterations = it;
      if (!std::isfinite(change)) {
        failure = "singular";
        return false;
      }
      if (change < opt_.tol) {
        converged = true;
        break;
      }
    }
    return true;
  }

  const NetOptions& opt_;
};

}  // namespace

// A held id wins over the same id in approx, and within each list the first entry wins. The
// network is free only when no held station is given.
std::optional<Network3DAdjustment> adjustNetwork3D(const std::vector<NetStation>& fixed,
                                                   const std::vector<NetStation>& approx,
                                                   const std::vector<Net3Obs>& obs, const NetOptions& opt,
                                                   NetFailure* why) {
  auto fail = [&](const std::string& reason) -> std::optional<Network3DAdjustment> {
    if (why) why->reason = reason;
    return std::nullopt;
  };
  if (obs.empty()) return fail("no observations");
  Engine E(opt);
  for (const NetStation& s : fixed) {
    if (E.index.count(s.id)) continue;
    Sta t;
    t.id = s.id;
    t.n = s.p.n, t.e = s.p.e;
    t.hKnown = s.p.h.has();
    t.h = s.p.h.valueOr(0);
    t.fixed = true;
    E.index.emplace(s.id, static_cast<int>(E.st.size()));
    E.st.push_back(t);
  }
  for (const NetStation& s : approx) {
    if (E.index.count(s.id)) continue;
    Sta t;
    t.id = s.id;
    t.n = s.p.n, t.e = s.p.e;
    t.h = s.p.h.valueOr(0);
    E.index.emplace(s.id, static_cast<int>(E.st.size()));
    E.st.push_back(t);
  }
  for (const Sta& s : E.st)
    if (!std::isfinite(s.n) || !std::isfinite(s.e) || !std::isfinite(s.h)) return fail("station " + s.id + " is not finite");
  E.free = fixed.empty();
  // Records, stations and unknowns in order of first appearance.
  std::vector<int> order;
  std::vector<char> wantHz(E.st.size(), 0), wantH(E.st.size(), 0);
  // Records the order in which stations are first named, which fixes the order of the unknown
  // columns.
  auto station = [&](const std::string& id, int& out) {
    auto it = E.index.find(id);
    if (it == E.index.end()) return false;
    out = it->second;
    if (!E.st[out].referenced) order.push_back(out);
    E.st[out].referenced = true;
    return true;
  };
  std::unordered_map<std::string, int> oriIndex;
  for (const Net3Obs& o : obs) {
    Rec r;
    r.o = &o;
    if (!station(o.from, r.from)) return fail("unknown station " + o.from);
    if (!station(o.to, r.to)) return fail("unknown station " + o.to);
    if (o.kind == ObsKind::angle && !station(o.at, r.at)) return fail("unknown station " + o.at);
    if (r.from == r.to || (o.kind == ObsKind::angle && (r.at == r.from || r.at == r.to)))
      return fail("an observation names the same station twice");
    const bool finite = o.kind == ObsKind::vector
                            ? std::isfinite(o.dn) && std::isfinite(o.de) && std::isfinite(o.du)
                            : std::isfinite(o.value);
    if (!finite) return fail("an observed value is not finite");
    // Angular sds are in arc-seconds and become radians, to match the misclosures.
    double sd = o.sd.has() && std::isfinite(o.sd.value()) && o.sd.value() > 0 ? o.sd.value() : defaultSd(o.kind);
    if (isAngular(o.kind)) sd /= RHO;
    r.sd = sd;
    if (horizontalKind(o.kind)) {
      wantHz[r.from] = wantHz[r.to] = 1;
      if (r.at >= 0) wantHz[r.at] = 1;
    }
    if (verticalKind(o.kind)) wantH[r.from] = wantH[r.to] = 1;
    // A setup is identified by its from station, so every direction from one station shares an
    // orientation.
    if (o.kind == ObsKind::direction && !oriIndex.count(o.from)) {
      oriIndex.emplace(o.from, static_cast<int>(E.oriIds.size()));
      E.oriIds.push_back(o.from);
    }
    E.recs.push_back(r);
  }
  // A non-held station gets N/E if a horizontal observation names it. Any station gets H if a
  // vertical one names it, unless it is held with a known height.
  int col = 0;
  for (int i : order) {
    Sta& s = E.st[i];
    if (!s.fixed && wantHz[i]) s.cN = col++, s.cE = col++;
    // A station held without a height is held in plan only.
    if (wantH[i] && !(s.fixed && s.hKnown)) s.cH = col++;
  }
  E.nStationCols = col;
  E.nOri = static_cast<int>(E.oriIds.size());
  E.ncols = col + E.nOri;
  for (Rec& r : E.recs)
    if (r.o->kind == ObsKind::direction) r.oriCol = E.nStationCols + oriIndex[r.o->from];
  E.scale.assign(E.recs.size(), 1.0);
  E.initOrientations();
  // Kept so each robust round restarts from the same values and not from a solution fitted with
  // other weights.
  const std::vector<Sta> start = E.st;
  const std::vector<double> startOri = E.ori;
  E.setupDatum();

  int iterations = 0;
  bool converged = true;
  if (!E.iterate(iterations, converged)) return fail(E.failure);
  Network3DAdjustment out;
  out.robust = opt.robust;
  if (opt.robust) {
    std::vector<Eq> eqs;
    // At most 12 rounds. For each record, m is the RMS of √w·misclosure over its equations, and
    // its factor is min(1, robustK/m). For example, robustK = 2 and m = 4 give 0.5. Rounds stop
    // when no factor moves by 1e-3.
    for (int round = 0; round < 12; ++round) {
      if (!E.equations(eqs)) return fail("coincident");
      std::vector<double> ss(E.recs.size(), 0);
      std::vector<int> cnt(E.recs.size(), 0);
      for (const Eq& q : eqs) ss[q.record] += q.w * q.l * q.l, ++cnt[q.record];
      bool changed = false;
      std::vector<double> next(E.recs.size(), 1.0);
      for (std::size_t r = 0; r < E.recs.size(); ++r) {
        const double m = cnt[r] ? std::sqrt(ss[r] / cnt[r]) : 0;
        next[r] = m <= opt.robustK ? 1.0 : opt.robustK / m;
        changed = changed || std::fabs(next[r] - E.scale[r]) >= 1e-3;
      }
      if (!changed) break;
      E.scale = next;
      E.st = start;
      E.ori = startOri;
      if (!E.iterate(iterations, converged)) return fail(E.failure);
    }
  }

  // Statistics at the solution.
  std::vector<Eq> eqs;
  if (!E.equations(eqs)) return fail("coincident");
  Solver& solver = E.solver;
  SparseInverse Z;
  Eigen::MatrixXd QG, K, M;
  std::vector<int> perm;
  if (E.ncols > 0) {
    // The cofactors are the inverse of the last iteration's normal matrix.
    if (!E.factored) return fail("singular");
    if (E.nred > 0) {
      Z.compute(solver.matrixL().nestedExpression(), solver.vectorD());
      const auto& P = solver.permutationP().indices();
      // perm maps a reduced index to its place in the factor's numbering.
      perm.assign(P.data(), P.data() + P.size());
    }
    // QG = Q_r·G with zero datum rows, K = GᵀQ_rG and M = GH, the pieces of the projected cofactor
    // built entry by entry below.
    if (E.defect > 0) {
      Eigen::MatrixXd Gr(E.nred, E.defect);
      for (int c = 0; c < E.ncols; ++c)
        if (E.red[c] >= 0) Gr.row(E.red[c]) = E.G.row(c);
      const Eigen::MatrixXd QGr = E.nred ? Eigen::MatrixXd(solver.solve(Gr)) : Eigen::MatrixXd(0, E.defect);
      QG = Eigen::MatrixXd::Zero(E.ncols, E.defect);
      for (int c = 0; c < E.ncols; ++c)
        if (E.red[c] >= 0) QG.row(c) = QGr.row(E.red[c]);
      K = E.G.transpose() * QG;
      M = E.G * E.H;
    }
  }
  // Cofactor of two unknowns (full numbering), inner-constraint when free.
  auto Q = [&](int i, int j) {
    double q = 0;
    // Expands S·Q_r·Sᵀ with S = I − GHGᵀ, the projection expand applies to the corrections. Pairs
    // asked for share an equation, so they lie in the normal matrix's pattern.
    if (E.red[i] >= 0 && E.red[j] >= 0) q = Z.at(perm[E.red[i]], perm[E.red[j]]);
    if (E.defect > 0)
      q += -M.row(i).dot(QG.row(j)) - QG.row(i).dot(M.row(j)) + M.row(i).dot(K * M.row(j).transpose());
    return q;
  };

  const std::size_t R = E.recs.size();
  double vtpv = 0;
  std::vector<double> minR(R, 1.0), maxW(R, 0.0), sumSq(R, 0.0);
  std::vector<char> blunder(R, 0), seenR(R, 0);
  std::vector<double> single(R, 0);
  for (const Eq& q : eqs) {
    const double w = q.w * E.scale[q.record];
    // The misclosure at the solution is observed minus computed, so the residual is its negative.
    const double v = -q.l;
    vtpv += w * q.l * q.l;
    double aqa = 0;
    for (int a = 0; a < q.nt; ++a)
      for (int b = 0; b < q.nt; ++b) aqa += q.t[a].a * q.t[b].a * Q(q.t[a].col, q.t[b].col);
    // qvv is the residual's cofactor, and r = w·qvv is the redundancy number. The Baarda statistic
    // divides v by √qvv, with unit a-priori variance. A vector record keeps its smallest r, its
    // largest |w| and the sum of its squares.
    const double qvv = std::max(0.0, 1.0 / w - aqa);
    const double r = w * qvv;
    const double bw = qvv <= 1e-15 ? 0.0 : v / std::sqrt(qvv);
    if (std::fabs(bw) > BAARDA_CRITICAL && r > MIN_REDUNDANCY_FLAG) blunder[q.record] = 1;
    if (!seenR[q.record] || r < minR[q.record]) minR[q.record] = r;
    if (!seenR[q.record] || std::fabs(bw) > std::fabs(maxW[q.record])) maxW[q.record] = bw;
    seenR[q.record] = 1;
    sumSq[q.record] += v * v;
    single[q.record] = v;
  }
  const int scalarObs = static_cast<int>(eqs.size());
  // Scalar equations minus determinable unknowns. For example, 10 distances with 4 free stations
  // in a free network give 10 − (8 − 3) = 5.
  out.redundancy = scalarObs - (E.ncols - E.defect);
  out.referenceVariance = out.redundancy > 0 ? vtpv / out.redundancy : NaN;
  // Cofactors are scaled by the reference variance when it is finite and positive, otherwise by 1.
  const double s0 = std::isfinite(out.referenceVariance) && out.referenceVariance > 0 ? out.referenceVariance : 1.0;
  for (std::size_t r = 0; r < R; ++r) {
    const Rec& rec = E.recs[r];
    Net3Residual res;
    res.kind = obsKindName(rec.o->kind);
    res.from = rec.o->from;
    res.to = rec.o->to;
    if (rec.o->kind == ObsKind::vector) {
      res.v = std::sqrt(sumSq[r]);
      res.std = res.v / rec.sd;
    } else {
      // Angular residuals are reported in arc-seconds. The standardised residual divides the
      // radian value by the radian sd, so it has no unit.
      res.v = isAngular(rec.o->kind) ? single[r] * RHO : single[r];
      res.std = single[r] / rec.sd;
    }
    res.redundancyNumber = std::clamp(minR[r], 0.0, 1.0);
    res.baarda = maxW[r];
    res.blunder = blunder[r];
    res.weightFactor = E.scale[r];
    if (res.blunder) ++out.blunders;
    if (res.weightFactor < 0.999) ++out.downweighted;
    out.residuals.push_back(res);
  }
  for (const Sta& s : E.st) {
    if (!s.referenced) continue;
    if (!s.fixed) out.freeStations.push_back(s.id);
    if (s.cN >= 0) {
      const double qn = Q(s.cN, s.cN), qe = Q(s.cE, s.cE), qne = Q(s.cN, s.cE);
      out.sigmaHz.push_back({s.id, std::sqrt(std::max(0.0, (qn + qe) / 2) * s0)});
      const double sn = qn * s0, se = qe * s0, sne = qne * s0;
      // The ellipse axes are the eigenvalues mean ± root of the 2×2 covariance. For example, sn =
      // 4e-6, se = 1e-6 and sne = 0 give a = 0.002, b = 0.001 and a bearing of 0.
      const double mean = (sn + se) / 2, root = std::sqrt((sn - se) * (sn - se) / 4 + sne * sne);
      ErrorEllipse el;
      el.a = std::sqrt(std::max(0.0, mean + root));
      el.b = std::sqrt(std::max(0.0, mean - root));
      double brg = 0.5 * std::atan2(2 * sne, sn - se) * 180 / PI_;
      if (brg < 0) brg += 180;
      if (brg >= 180) brg -= 180;
      el.bearing = brg;
      out.ellipses.push_back({s.id, el});
    }
    if (s.cH >= 0) out.sigmaH.push_back({s.id, std::sqrt(std::max(0.0, Q(s.cH, s.cH)) * s0)});
  }
  for (const Sta& s : E.st) {
    NetPoint3 p;
    p.n = s.n, p.e = s.e;
    // A height is reported only when it was held or estimated.
    if ((s.fixed && s.hKnown) || s.cH >= 0) p.h = s.h;
    out.coords.push_back({s.id, p});
  }
  for (int k = 0; k < E.nOri; ++k) {
    double deg = E.ori[k] * 180 / PI_;
    deg = std::fmod(deg, 360.0);
    if (deg < 0) deg += 360;
    // Adding 360 to a tiny negative value can round to exactly 360.
    if (deg >= 360) deg = 0;
    out.orientations.push_back({E.oriIds[k], deg});
  }
  out.chiSquare = chi2GoodnessOfFit(out.referenceVariance, out.redundancy);
  out.mode = E.free ? "free" : "constrained";
  out.constraints = E.defect;
  out.iterations = iterations;
  out.converged = converged;
  out.observations = static_cast<int>(R);
  if (opt.curvatureRefraction) out.refractionK = opt.refractionCoefficient;
  return out;
}

// Builds one sentence from the result. The station count is the non-held referenced stations. σ₀
// is left out when the reference variance is NaN, which happens with no redundancy. datumSet names
// its one benchmark, or gives a count when there are more.
std::string networkSummary(const Network3DAdjustment& a, const std::vector<std::string>& datumSet) {
  std::string mode = a.mode == "free" ? "free (" + std::to_string(a.constraints) + " inner constraints)" : "constrained";
  std::string s = "Network adjusted (" + mode + "): " + std::to_string(a.freeStations.size()) + " stations, " +
                  std::to_string(a.observations) + " observations";
  if (!a.orientations.empty()) s += ", " + std::to_string(a.orientations.size()) + " orientation(s)";
  s += ", redundancy " + std::to_string(a.redundancy);
  if (std::isfinite(a.referenceVariance)) s += ", σ₀ " + formatFixed(std::sqrt(a.referenceVariance), 2);
  if (a.robust) s += ", robust: " + std::to_string(a.downweighted) + " down-weighted";
  if (a.blunders > 0) s += ", ⚠ " + std::to_string(a.blunders) + " flagged";
  if (datumSet.size() == 1) s += ", stated RL set on " + datumSet[0];
  else if (datumSet.size() > 1) s += ", stated RL set on " + std::to_string(datumSet.size()) + " benchmarks";
  s += " (" + std::to_string(a.iterations) + " iteration(s))";
  if (!a.converged) s += ", not converged";
  return s + ".";
}

}  // namespace varnel::survey
