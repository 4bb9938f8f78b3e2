/*
 * Gives the exact signs of the orientation and incircle determinants for inputs the inline filters
 * cannot decide. Coordinate differences become exact expansions of up to two components through
 * twoDiff. Products go through mulE, which scales one expansion by each component of the other
 * with scaleE and accumulates with sumE. The sign of the result is read from its largest
 * component. All scratch buffers are fixed-size arrays sized for the largest expansion each step
 * can produce.
 */
#include "surface/predicates.h"

#include <cmath>

// Expansion arithmetic after Shewchuk ("Adaptive Precision Floating-Point Arithmetic and Fast Robust
// Geometric Predicates", 1997). This file is compiled with floating-point contraction off: a fused
// multiply-add would break the error-free transformations below.

namespace varnel::surface {
namespace {

constexpr double kSplitter = 134217729.0;  // 2^27 + 1

inline void twoSum(double a, double b, double& x, double& y) {
  // y is the rounding error of x, so x + y equals a + b exactly.
  x = a + b;
  double bv = x - a, av = x - bv;
  y = (a - av) + (b - bv);
}
inline void fastTwoSum(double a, double b, double& x, double& y) {
  // This needs |a| >= |b| (or a zero), which scaleE guarantees by passing the product's high part
  // first.
  x = a + b;
  y = b - (x - a);
}
inline void twoDiff(double a, double b, double& x, double& y) {
  x = a - b;
  double bv = a - x, av = x + bv;
  y = (a - av) + (bv - b);
}
inline void split(double a, double& hi, double& lo) {
  // Cuts a's significand into two halves of at most 26 bits each, so products of halves are exact.
  double c = kSplitter * a;
  hi = c - (c - a);
  lo = a - hi;
}
inline void twoProduct(double a, double b, double& x, double& y) {
  x = a * b;
  double ahi, alo, bhi, blo;
  split(a, ahi, alo);
  split(b, bhi, blo);
  // Removes the exact half-products from x one at a time. What remains, negated, is the rounding
  // error of a * b.
  double err1 = x - ahi * bhi, err2 = err1 - alo * bhi, err3 = err2 - ahi * blo;
  y = alo * blo - err3;
}

// Expansions: sums of non-overlapping doubles in increasing magnitude, zeros removed; the sign of
// the exact value is the sign of the last component. Lengths are counts; buffers are the caller's.
int sumE(int en, const double* e, int fn, const double* f, double* h) {
  int ei = 0, fi = 0, hn = 0;
  auto next = [&]() {
    // (f > e) == (f > -e) holds when |f| >= |e|, so the smaller-magnitude component is taken next.
    // This keeps q growing in magnitude, and ties go to e.
    if (ei < en && (fi >= fn || ((f[fi] > e[ei]) == (f[fi] > -e[ei])))) return e[ei++];
    return f[fi++];
  };
  // Two empty expansions (both zero) sum to an empty one.
  if (en + fn == 0) return 0;
  double q = next();
  while (ei < en || fi < fn) {
    double x = next(), qn, hh;
    twoSum(q, x, qn, hh);
    if (hh != 0.0) h[hn++] = hh;
    q = qn;
  }
  if (q != 0.0) h[hn++] = q;
  return hn;
}

int scaleE(int en, const double* e, double b, double* h) {
  int hn = 0;
  // Scaling by zero gives the empty expansion, i.e. exact zero.
  if (en == 0 || b == 0.0) return 0;
  double q, hh;
  twoProduct(e[0], b, q, hh);
  if (hh != 0.0) h[hn++] = hh;
  for (int i = 1; i < en; ++i) {
    double p1, p0, s;
    twoProduct(e[i], b, p1, p0);
    twoSum(q, p0, s, hh);
    if (hh != 0.0) h[hn++] = hh;
    fastTwoSum(p1, s, q, hh);
    if (hh != 0.0) h[hn++] = hh;
  }
  if (q != 0.0) h[hn++] = q;
  return hn;
}

constexpr int kMulMax = 1024;

// h = e * f; 2 * en * fn must not exceed kMulMax.
int mulE(int en, const double* e, int fn, const double* f, double* h) {
  double part[kMulMax], acc[kMulMax];
  int hn = 0;
  for (int i = 0; i < fn; ++i) {
    int pn = scaleE(en, e, f[i], part);
    // h is both the accumulator and the output, and sumE cannot write over its own input, so h is
    // copied out first.
    for (int k = 0; k < hn; ++k) acc[k] = h[k];
    hn = sumE(hn, acc, pn, part, h);
  }
  return hn;
}

void negE(int n, double* e) {
  for (int i = 0; i < n; ++i) e[i] = -e[i];
}

int diffE(double a, double b, double* h) {
  double x, y;
  twoDiff(a, b, x, y);
  int n = 0;
  // The small part goes first to keep increasing magnitude. Equal inputs give length 0.
  if (y != 0.0) h[n++] = y;
  if (x != 0.0) h[n++] = x;
  return n;
}

double orientExactImpl(double ax, double ay, double bx, double by, double cx, double cy) {
  double acx[2], bcy[2], acy[2], bcx[2], l[8], r[8], d[16];
  // det = (ax-cx)(by-cy) - (ay-cy)(bx-cx). Each difference has at most 2 components, each product
  // at most 2*2*2 = 8, and their sum at most 16.
  int nacx = diffE(ax, cx, acx), nbcy = diffE(by, cy, bcy), nacy = diffE(ay, cy, acy), nbcx = diffE(bx, cx, bcx);
  int nl = mulE(nacx, acx, nbcy, bcy, l);
  int nr = mulE(nacy, acy, nbcx, bcx, r);
  negE(nr, r);
  int nd = sumE(nl, l, nr, r, d);
  // A length of 0 means the determinant is exactly zero.
  return nd ? d[nd - 1] : 0.0;
}

// One term of the incircle determinant: lift(p) * (q.x * r.y - r.x * q.y), differences against d.
int incircleTerm(const double* px, int npx, const double* py, int npy, const double* qx, int nqx, const double* qy,
                 int nqy, const double* rx, int nrx, const double* ry, int nry, double* out) {
  // cross and lift each reach at most 2*(2*2*2) = 16 components, so their product needs at most
  // 2*16*16 = 512, which matches the callers' term buffers.
  double t1[8], t2[8], cross[16], s1[8], s2[8], lift[16];
  int n1 = mulE(nqx, qx, nry, ry, t1);
  int n2 = mulE(nrx, rx, nqy, qy, t2);
  negE(n2, t2);
  int nc = sumE(n1, t1, n2, t2, cross);
  int m1 = mulE(npx, px, npx, px, s1);
  int m2 = mulE(npy, py, npy, py, s2);
  int nl = sumE(m1, s1, m2, s2, lift);
  return mulE(nl, lift, nc, cross, out);
}

double incircleExactImpl(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  double adx[2], ady[2], bdx[2], bdy[2], cdx[2], cdy[2];
  int nadx = diffE(ax, dx, adx), nady = diffE(ay, dy, ady), nbdx = diffE(bx, dx, bdx), nbdy = diffE(by, dy, bdy),
      ncdx = diffE(cx, dx, cdx), ncdy = diffE(cy, dy, cdy);
  double ta[512], tb[512], tc[512], ab[1024], det[1536];
  // Each of a, b and c is lifted once, with the other two taken in cyclic order. The three terms
  // sum to at most 1536 components.
  int na = incircleTerm(adx, nadx, ady, nady, bdx, nbdx, bdy, nbdy, cdx, ncdx, cdy, ncdy, ta);
  int nb = incircleTerm(bdx, nbdx, bdy, nbdy, cdx, ncdx, cdy, ncdy, adx, nadx, ady, nady, tb);
  int nc = incircleTerm(cdx, ncdx, cdy, ncdy, adx, nadx, ady, nady, bdx, nbdx, bdy, nbdy, tc);
  int nab = sumE(na, ta, nb, tb, ab);
  int nd = sumE(nab, ab, nc, tc, det);
  return nd ? det[nd - 1] : 0.0;
}

}  // namespace
}  // namespace varnel::surface

namespace varnel::surface {

double orient2dExact(double ax, double ay, double bx, double by, double cx, double cy) {
  return orientExactImpl(ax, ay, bx, by, cx, cy);
}

double incircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  return incircleExactImpl(ax, ay, bx, by, cx, cy, dx, dy);
}

}  // namespace varnel::surface
