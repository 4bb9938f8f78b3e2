/*
 * Projects between geodetic latitude and longitude and Transverse Mercator grid coordinates with
 * Krüger's sixth-order series in the third flattening n. tmCoefficients turns an ellipsoid into
 * the α and β series constants. The TransverseMercatorSeries constructor copies them into 1-based
 * arrays, scales the rectifying radius by k0, and adds δ coefficients for conformal-to-geodetic
 * latitude. Forward maps go through gaussSchreiber to the conformal sphere and then add the α
 * series by complex Clenshaw summation; the inverse subtracts the β series and then applies δ.
 * gridForward and gridInverse add and remove the false origin around two function-local static
 * projections, on WGS84 and GRS80, built on first use.
 */
#include "geodesy/tm.h"

#include <cmath>
#include <limits>

#include "geom/angles.h"

namespace varnel {

namespace {

// Returned in both grid coordinates when input is rejected, so bad input gives NaN rather than an
// exception.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Σ c[k]·sin(2k·ζ) for k = 1..6 with ζ = ξ + iη, by Clenshaw's recurrence
// b_k = c_k + 2cos(2ζ)·b_{k+1} − b_{k+2}, sum = b_1·sin(2ζ). Complex arithmetic is written out:
// std::complex multiplication goes through a slow NaN-checking helper.
inline void clenshawComplex(const double* c, double xi, double eta, double& sumXi, double& sumEta) {
  // With ζ = ξ + iη, cos(2ζ) = cos2ξ·cosh2η − i·sin2ξ·sinh2η, so ar + i·ai is 2cos(2ζ); sinh and
  // cosh both come from one exp call.
  const double s2 = std::sin(2 * xi), c2 = std::cos(2 * xi);
  const double ex = std::exp(2 * eta), iex = 1 / ex;
  const double sh = (ex - iex) / 2, ch = (ex + iex) / 2;
  const double ar = 2 * c2 * ch, ai = -2 * s2 * sh;
  double y0r = 0, y0i = 0, y1r = 0, y1i = 0;
  // Runs k = 6 down to 1 with the complex product a·b expanded by hand; c[k] is real, so it only
  // adds to the real part, and c[0] is never read.
  for (int k = 6; k >= 1; --k) {
    const double tr = ar * y0r - ai * y0i - y1r + c[k];
    const double ti = ar * y0i + ai * y0r - y1i;
    y1r = y0r;
    y1i = y0i;
    y0r = tr;
    y0i = ti;
  }
  const double sr = s2 * ch, si = c2 * sh;  // sin(2ζ)
  // The final b_1·sin(2ζ) as a complex product: the real part is the ξ correction, the imaginary
  // part the η correction.
  sumXi = y0r * sr - y0i * si;
  sumEta = y0r * si + y0i * sr;
}

// Σ c[k]·sin(2k·x) for k = 1..6, by Clenshaw's recurrence.
inline double clenshawReal(const double* c, double x) {
  const double s2 = std::sin(2 * x), a = 2 * std::cos(2 * x);
  double y0 = 0, y1 = 0;
  // Real Clenshaw sum b_k = c_k + 2cos(2x)·b_{k+1} − b_{k+2}, result b_1·sin(2x); reads c[1]..c[6]
  // only.
  for (int k = 6; k >= 1; --k) {
    const double t = a * y0 - y1 + c[k];
    y1 = y0;
    y0 = t;
  }
  return y0 * s2;
}

// Values already in [−180, 180] pass untouched; others are reduced by whole turns, e.g. 190
// becomes −170.
double lonInRange(double lon) {
  if (lon > 180.0 || lon < -180.0) lon = std::remainder(lon, 360.0);
  return lon;
}

// Zones outside 1..60 make gridForward and gridInverse return NaN instead of using a meridian off
// the zone grid.
bool validZone(int zone) { return zone >= 1 && zone <= 60; }

}  // namespace

// α_k and β_k are polynomials in n from order n^k up to n⁶, so higher coefficients are
// successively smaller; the rectifying radius is a/(1+n)·(1 + n²/4 + n⁴/64 + n⁶/256).
TmCoefficients tmCoefficients(const Ellipsoid& ell) {
  const double n = ell.n(), n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  TmCoefficients t;
  t.n = n;
  t.alpha[0] = n / 2 - 2.0 / 3 * n2 + 5.0 / 16 * n3 + 41.0 / 180 * n4 - 127.0 / 288 * n5 + 7891.0 / 37800 * n6;
  t.alpha[1] = 13.0 / 48 * n2 - 3.0 / 5 * n3 + 557.0 / 1440 * n4 + 281.0 / 630 * n5 - 1983433.0 / 1935360 * n6;
  t.alpha[2] = 61.0 / 240 * n3 - 103.0 / 140 * n4 + 15061.0 / 26880 * n5 + 167603.0 / 181440 * n6;
  t.alpha[3] = 49561.0 / 161280 * n4 - 179.0 / 168 * n5 + 6601661.0 / 7257600 * n6;
  t.alpha[4] = 34729.0 / 80640 * n5 - 3418889.0 / 1995840 * n6;
  t.alpha[5] = 212378941.0 / 319334400 * n6;
  t.beta[0] = n / 2 - 2.0 / 3 * n2 + 37.0 / 96 * n3 - 1.0 / 360 * n4 - 81.0 / 512 * n5 + 96199.0 / 604800 * n6;
  t.beta[1] = 1.0 / 48 * n2 + 1.0 / 15 * n3 - 437.0 / 1440 * n4 + 46.0 / 105 * n5 - 1118711.0 / 3870720 * n6;
  t.beta[2] = 17.0 / 480 * n3 - 37.0 / 840 * n4 - 209.0 / 4480 * n5 + 5569.0 / 90720 * n6;
  t.beta[3] = 4397.0 / 161280 * n4 - 11.0 / 504 * n5 - 830251.0 / 7257600 * n6;
  t.beta[4] = 4583.0 / 161280 * n5 - 108847.0 / 3991680 * n6;
  t.beta[5] = 20648693.0 / 638668800 * n6;
  t.rectifyingRadius = ell.a / (1 + n) * (1 + n2 / 4 + n4 / 64 + n6 / 256);
  return t;
}

TransverseMercatorSeries::TransverseMercatorSeries(const Ellipsoid& ellipsoid, double k0)
    : ell_(ellipsoid), k0_(k0), e_(std::sqrt(ellipsoid.e2())) {
  const TmCoefficients t = tmCoefficients(ellipsoid);
  // k0 is folded into the radius once so forward and inverse only multiply or divide by kA_.
  kA_ = k0 * t.rectifyingRadius;
  // Index 0 is zeroed and never read, so index k holds the coefficient of sin(2kζ) as the Clenshaw
  // loops expect.
  alp_[0] = bet_[0] = del_[0] = 0;
  for (int k = 0; k < 6; ++k) {
    alp_[k + 1] = t.alpha[k];
    bet_[k + 1] = t.beta[k];
  }
  // Conformal latitude χ to geodetic latitude φ: φ = χ + Σ δk·sin(2kχ), Karney (2011) eq. 37 and
  // its sixth-order coefficients. Far more accurate than the classic series in e² truncated at e⁸,
  // whose neglected terms reach a few micrometres.
  const double n = t.n, n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
  del_[1] = 2 * n - 2.0 / 3 * n2 - 2 * n3 + 116.0 / 45 * n4 + 26.0 / 45 * n5 - 2854.0 / 675 * n6;
  del_[2] = 7.0 / 3 * n2 - 8.0 / 5 * n3 - 227.0 / 45 * n4 + 2704.0 / 315 * n5 + 2323.0 / 945 * n6;
  del_[3] = 56.0 / 15 * n3 - 136.0 / 35 * n4 - 1262.0 / 105 * n5 + 73814.0 / 2835 * n6;
  del_[4] = 4279.0 / 630 * n4 - 332.0 / 35 * n5 - 399572.0 / 14175 * n6;
  del_[5] = 4174.0 / 315 * n5 - 144838.0 / 6237 * n6;
  del_[6] = 601676.0 / 22275 * n6;
}

namespace {
// The point on the Gauss-Schreiber projection of the conformal sphere, the start of both forward
// mappings.
struct GaussSchreiber {
  double sphi, tau, taup, slam, clam, xip, etap;
};

inline GaussSchreiber gaussSchreiber(double lat, double lon, double lon0, double e) {
  GaussSchreiber g;
  // λ is reduced into [−180, 180] first, so a point just across the antimeridian from lon0 gets a
  // small λ instead of one near 360°.
  const double lam = std::remainder(lon - lon0, 360.0) * D2R;
  const double phi = lat * D2R;
  g.sphi = std::sin(phi);
  g.tau = g.sphi / std::cos(phi);
  // Conformal latitude as its tangent τ' (well conditioned up to the poles).
  const double sig = std::sinh(e * std::atanh(e * g.sphi));
  // σ = sinh(e·atanh(e·sin φ)) and τ' = τ·√(1+σ²) − σ·√(1+τ²), so the conformal latitude is never
  // formed as an angle.
  g.taup = g.tau * std::hypot(1.0, sig) - sig * std::hypot(1.0, g.tau);
  g.slam = std::sin(lam);
  g.clam = std::cos(lam);
  // ξ' = atan2(sin φ', cos φ' cos λ), η' = atanh(cos φ' sin λ).
  g.xip = std::atan2(g.taup, g.clam);
  // asinh(sin λ / hypot(τ', cos λ)) equals atanh(cos φ'·sin λ) but stays finite and accurate as
  // the argument nears 1.
  g.etap = std::asinh(g.slam / std::hypot(g.taup, g.clam));
  return g;
}
}  // namespace

void TransverseMercatorSeries::forward(double lat, double lon, double lon0, double& x, double& y) const {
  const GaussSchreiber g = gaussSchreiber(lat, lon, lon0, e_);
  const double xip = g.xip, etap = g.etap;
  double dxi, deta;
  clenshawComplex(alp_, xip, etap, dxi, deta);
  // Easting comes from η and northing from ξ: x = kA·(η' + Δη), y = kA·(ξ' + Δξ).
  x = kA_ * (etap + deta);
  y = kA_ * (xip + dxi);
}

void TransverseMercatorSeries::forward(double lat, double lon, double lon0, double& x, double& y, double& gamma,
                                       double& k) const {
  // The binding order must match the field order of GaussSchreiber.
  const auto [sphi, tau, taup, slam, clam, xip, etap] = gaussSchreiber(lat, lon, lon0, e_);
  // Convergence and scale of the Gauss-Schreiber projection.
  double gam = std::atan2(slam * taup, clam * std::hypot(1.0, taup));
  double kk = std::sqrt(1 - ell_.e2() * sphi * sphi) * std::hypot(1.0, tau) / std::hypot(taup, clam);
  // The series and its derivative 1 + Σ 2k·α_k·cos(2kζ'), both by Clenshaw in one pass.
  const double s2 = std::sin(2 * xip), c2 = std::cos(2 * xip);
  const double ex = std::exp(2 * etap), iex = 1 / ex;
  const double sh = (ex - iex) / 2, ch = (ex + iex) / 2;
  const double ar = 2 * c2 * ch, ai = -2 * s2 * sh;
  // y accumulates the series with coefficients α_j and z its derivative with 2j·α_j; both use the
  // same multiplier 2cos(2ζ').
  double y0r = 0, y0i = 0, y1r = 0, y1i = 0, z0r = 0, z0i = 0, z1r = 0, z1i = 0;
  for (int j = 6; j >= 1; --j) {
    const double tr = ar * y0r - ai * y0i - y1r + alp_[j];
    const double ti = ar * y0i + ai * y0r - y1i;
    y1r = y0r; y1i = y0i; y0r = tr; y0i = ti;
    const double ur = ar * z0r - ai * z0i - z1r + 2 * j * alp_[j];
    const double ui = ar * z0i + ai * z0r - z1i;
    z1r = z0r; z1i = z0i; z0r = ur; z0i = ui;
  }
  const double sr = s2 * ch, si = c2 * sh;     // sin(2ζ')
  const double cr = c2 * ch, ci = -s2 * sh;    // cos(2ζ')
  // A Clenshaw cosine sum evaluates to b_1·cos(2ζ') − b_2, so z0·cos(2ζ') − z1 plus the leading 1
  // is the complex derivative.
  const double dr = 1 + (cr * z0r - ci * z0i) - z1r;
  const double di = (cr * z0i + ci * z0r) - z1i;
  x = kA_ * (etap + y0r * si + y0i * sr);
  y = kA_ * (xip + y0r * sr - y0i * si);
  // The argument of the derivative rotates the convergence and its modulus scales k; kA_/(k0·a) is
  // the rectifying radius over a, and k0 is applied once at the end.
  gam -= std::atan2(di, dr);
  kk *= (kA_ / (k0_ * ell_.a)) * std::hypot(dr, di);
  gamma = gam * R2D;
  k = k0_ * kk;
}

void TransverseMercatorSeries::inverse(double x, double y, double lon0, double& lat, double& lon) const {
  // Undo the scaling, then subtract the β series to return to the Gauss-Schreiber plane.
  const double xi = y / kA_, eta = x / kA_;
  double dxi, deta;
  clenshawComplex(bet_, xi, eta, dxi, deta);
  const double xip = xi - dxi, etap = eta - deta;
  const double shEta = std::sinh(etap), cXi = std::cos(xip);
  // Closed-form inverse of the Gauss-Schreiber step: χ = atan2(sin ξ', hypot(sinh η', cos ξ')), λ
  // = atan2(sinh η', cos ξ').
  const double chi = std::atan2(std::sin(xip), std::hypot(shEta, cXi));
  const double lam = std::atan2(shEta, cXi);
  const double phi = chi + clenshawReal(del_, chi);
  lat = phi * R2D;
  // Wrapped because lon0 + λ can pass ±180 in zones 1 and 60.
  lon = lonInRange(lon0 + lam * R2D);
}

// Zone 1 gives −177, zone 56 gives 153, zone 60 gives 177.
double utmCentralMeridian(int zone) { return (zone - 1) * 6.0 - 180.0 + 3.0; }

int utmZoneFromLon(double lon) {
  if (!std::isfinite(lon)) return 0;
  // remainder is exact, so a longitude a whisker under 180 stays in zone 60 rather than rounding
  // over to -180.
  double r = std::remainder(lon, 360.0);  // [-180, 180]
  // Mapping 180 to −180 puts both ±180 in zone 1.
  if (r == 180.0) r = -180.0;
  // For example 150 gives floor(25) + 31 = 56, and −180 gives floor(−30) + 31 = 1.
  const int z = static_cast<int>(std::floor(r / 6.0)) + 31;
  return z < 1 ? 1 : z > 60 ? 60 : z;
}

const TransverseMercatorSeries& utmSeries() {
  // Function-local static: built on first call, with initialisation that C++ makes thread-safe.
  static const TransverseMercatorSeries s(WGS84);
  return s;
}

const TransverseMercatorSeries& mgaSeries() {
  static const TransverseMercatorSeries s(GRS80);
  return s;
}

namespace {
UtmCoord gridForward(const TransverseMercatorSeries& tm, double lat, double lon, int zone) {
  UtmCoord r;
  r.zone = zone;
  // Decided from the input sign before validation; latitude 0 counts as northern, so the equator
  // has northing 0.
  r.southern = lat < 0;
  if (!std::isfinite(lat) || !std::isfinite(lon) || !validZone(zone) || std::fabs(lat) > 90) {
    r.e = r.n = kNaN;
    return r;
  }
  double x, y;
  tm.forward(lat, lon, utmCentralMeridian(zone), x, y);
  r.e = x + UTM_FALSE_EASTING;
  // y is negative south of the equator; the false northing keeps southern northings positive.
  r.n = r.southern ? y + UTM_FALSE_NORTHING_SOUTH : y;
  return r;
}

GeoCoord gridInverse(const TransverseMercatorSeries& tm, double e, double n, int zone, bool southern) {
  if (!std::isfinite(e) || !std::isfinite(n) || !validZone(zone)) return {kNaN, kNaN};
  GeoCoord g;
  // The caller's flag, not the size of the northing, decides whether the false northing is
  // removed.
  tm.inverse(e - UTM_FALSE_EASTING, southern ? n - UTM_FALSE_NORTHING_SOUTH : n, utmCentralMeridian(zone), g.lat,
             g.lon);
  return g;
}
}  // namespace

UtmCoord utmForward(double lat, double lon, int zone) { return gridForward(utmSeries(), lat, lon, zone); }
UtmCoord mgaForward(double lat, double lon, int zone) { return gridForward(mgaSeries(), lat, lon, zone); }
GeoCoord utmInverse(double e, double n, int zone, bool southern) {
  return gridInverse(utmSeries(), e, n, zone, southern);
}
GeoCoord mgaInverse(double e, double n, int zone, bool southern) {
  return gridInverse(mgaSeries(), e, n, zone, southern);
}

}  // namespace varnel
