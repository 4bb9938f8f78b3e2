// The adjustment against GNU Gama's own reference results for three of its test networks (the
// Charamza example: directions and distances with two held points; one held point and azimuths).
// Conversion: gons to degrees, centesimal seconds (cc) to arc-seconds, millimetres to metres; with
// axes-xy "sw" Gama's x runs south and y west, so N = -x and E = -y. Gama states every standard
// deviation against its a-priori sigma (10 here), so its qrr is our redundancy number times
// (sd / sigma-apr)^2, its standardised residual uses the a-posteriori sigma, and its ratio is our
// sigma0.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include <pugixml.hpp>

#include "survey/network.h"

namespace varnel::survey {
namespace {

// The shared samples sit beside the checkout, or two levels up from a worktree.
std::string samplesDir() {
  for (const std::string d : {std::string(VARNEL_SAMPLES_DIR), std::string(VARNEL_SOURCE_DIR) + "/../../shared/samples"})
    if (std::filesystem::exists(d + "/network")) return d + "/network/";
  return std::string(VARNEL_SAMPLES_DIR) + "/network/";
}
const std::string kDir = samplesDir();

struct GamaObs {
  double qrr = 0, stdResidual = 0, sigma = 0;
  bool hasStdResidual = false;
};

struct GamaCase {
  std::vector<NetStation> fixed, approx;
  std::vector<Net3Obs> obs;
  std::vector<GamaObs> gobs;
  std::vector<std::pair<std::string, NetPoint3>> adjusted;
  double sigmaApr = 0, aposteriori = 0;
  std::vector<double> covDiag;
};

double num(const pugi::xml_node& n, const char* child) { return std::stod(n.child(child).text().get()); }
double attr(const pugi::xml_node& n, const char* a) { return std::stod(n.attribute(a).value()); }

GamaCase load(const std::string& name) {
  GamaCase c;
  pugi::xml_document in, out;
  EXPECT_TRUE(in.load_file((kDir + name + ".gkf").c_str()));
  EXPECT_TRUE(out.load_file((kDir + name + ".xml").c_str()));
  const auto net = in.child("gama-local").child("network");
  EXPECT_STREQ(net.attribute("axes-xy").value(), "sw");
  const auto po = net.child("points-observations");
  const double distSd = attr(po, "distance-stdev"), dirSd = attr(po, "direction-stdev");
  const double aziSd = po.attribute("azimuth-stdev") ? attr(po, "azimuth-stdev") : 0;
  c.sigmaApr = attr(net.child("parameters"), "sigma-apr");
  const auto res = out.child("gama-local-adjustment");
  const auto sd = res.child("network-processing-summary").child("standard-deviation");
  c.aposteriori = num(sd, "aposteriori");
  for (auto p : res.child("coordinates").child("fixed").children("point"))
    c.fixed.push_back({p.child("id").text().get(), {-num(p, "x"), -num(p, "y"), {}}});
  for (auto p : res.child("coordinates").child("approximate").children("point")) {
    const std::string id = p.child("id").text().get();
    bool isFixed = false;
    for (const auto& f : c.fixed) isFixed = isFixed || f.id == id;
    if (!isFixed) c.approx.push_back({id, {-num(p, "x"), -num(p, "y"), {}}});
  }
  for (auto p : res.child("coordinates").child("adjusted").children("point"))
    c.adjusted.push_back({p.child("id").text().get(), {-num(p, "x"), -num(p, "y"), {}}});
  for (auto f : res.child("coordinates").child("cov-mat").children("flt")) c.covDiag.push_back(std::stod(f.text().get()));
  for (auto o : po.children("obs")) {
    const std::string from = o.attribute("from").value();
    for (auto x : o.children()) {
      Net3Obs ob;
      ob.from = from;
      ob.to = x.attribute("to").value();
      const std::string kind = x.name();
      const double val = attr(x, "val");
      double sigma = 0;
      if (kind == "direction") ob.kind = ObsKind::direction, ob.value = val * 0.9, sigma = dirSd;
      else if (kind == "azimuth") ob.kind = ObsKind::bearing, ob.value = val * 0.9, sigma = aziSd;
      else if (kind == "distance") ob.kind = ObsKind::distance, ob.value = val, sigma = distSd;
      else continue;
      if (x.attribute("stdev")) sigma = attr(x, "stdev");
      ob.sd = ob.kind == ObsKind::distance ? sigma / 1000 : sigma * 0.324;  // mm; cc = 1e-4 gon = 0.324"
      c.obs.push_back(ob);
      GamaObs g;
      g.sigma = sigma;
      c.gobs.push_back(g);
    }
  }
  // Gama lists its observations in input order.
  std::size_t i = 0;
  for (auto o : res.child("observations").children()) {
    if (i >= c.gobs.size()) break;
    c.gobs[i].qrr = num(o, "qrr");
    if (o.child("std-residual")) c.gobs[i].hasStdResidual = true, c.gobs[i].stdResidual = num(o, "std-residual");
    ++i;
  }
  EXPECT_EQ(i, c.gobs.size());
  return c;
}

class GamaOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(GamaOracle, AgreesWithReferenceResults) {
  if (!std::filesystem::exists(kDir + GetParam() + ".gkf")) GTEST_SKIP() << "no sample";
  const GamaCase c = load(GetParam());
  NetOptions opt;
  opt.curvatureRefraction = false;
  const auto a = adjustNetwork3D(c.fixed, c.approx, c.obs, opt);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->converged);
  EXPECT_EQ(a->mode, "constrained");
  std::map<std::string, NetPoint3> got;
  for (const auto& k : a->coords) got[k.id] = k.value;
  for (const auto& [id, p] : c.adjusted) {
    EXPECT_NEAR(got[id].n, p.n, 1e-6) << id;
    EXPECT_NEAR(got[id].e, p.e, 1e-6) << id;
    EXPECT_FALSE(got[id].h.has()) << id;
  }
  // Gama linearises once more at the approximations it prints; 1e-5 is far inside its printed ratio.
  EXPECT_NEAR(std::sqrt(a->referenceVariance), c.aposteriori / c.sigmaApr, 1e-5);
  const double ratio = c.aposteriori / c.sigmaApr;
  ASSERT_EQ(a->residuals.size(), c.gobs.size());
  double sumR = 0;
  for (std::size_t i = 0; i < c.gobs.size(); ++i) {
    const auto& r = a->residuals[i];
    const double f = c.sigmaApr / c.gobs[i].sigma;
    sumR += r.redundancyNumber;
    EXPECT_NEAR(r.redundancyNumber, c.gobs[i].qrr * f * f, 0.0006 * f * f) << i;
    if (c.gobs[i].hasStdResidual) {
      EXPECT_NEAR(std::fabs(r.baarda), c.gobs[i].stdResidual * ratio, 0.002) << i;
    }
  }
  EXPECT_NEAR(sumR, a->redundancy, 1e-6);
  // The covariance matrix's upper band by rows: the diagonal of the adjusted points' x and y
  // (mm^2, scaled by the a-posteriori variance) in the order they are listed.
  const std::size_t dim = static_cast<std::size_t>(std::lround((std::sqrt(8.0 * c.covDiag.size() + 1) - 1) / 2));
  ASSERT_EQ(dim * (dim + 1) / 2, c.covDiag.size());
  std::map<std::string, ErrorEllipse> ell;
  std::map<std::string, double> shz;
  for (const auto& k : a->ellipses) ell[k.id] = k.value;
  for (const auto& k : a->sigmaHz) shz[k.id] = k.value;
  std::size_t offset = 0;
  for (std::size_t k = 0; k < c.adjusted.size(); ++k) {
    const double vx = c.covDiag[offset];
    offset += dim - 2 * k;
    const double vy = c.covDiag[offset];
    offset += dim - 2 * k - 1;
    const std::string& id = c.adjusted[k].first;
    // sigmaHz^2 = (var N + var E) / 2; the ellipse's axes hold the same total.
    const double mine = 2 * shz[id] * shz[id] * 1e6;
    EXPECT_NEAR(mine, vx + vy, 1e-4 * (vx + vy)) << id;
    EXPECT_NEAR((ell[id].a * ell[id].a + ell[id].b * ell[id].b) * 1e6, vx + vy, 1e-4 * (vx + vy)) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Gama, GamaOracle,
                         ::testing::Values("gama_gama-local", "gama_azimuth-distance", "gama_fixed-azimuth"));

}  // namespace
}  // namespace varnel::survey
