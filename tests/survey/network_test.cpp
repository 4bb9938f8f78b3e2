/*
 * Tests the 3D least-squares network adjustment on synthetic networks built from known
 * coordinates, and the job and report code around it. `Truth` holds exact coordinates and makes
 * error-free observations from them; `at` gives a station with offsets, used for the
 * approximations. Tests cover constrained and free datums, levelling, blunders and robust
 * weighting, zenith curvature and refraction, direction sets, refusals, the write-back into a job,
 * and report text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "model/operation_error.h"
#include "survey/network.h"
#include "survey/network_job.h"

namespace varnel::survey {
namespace {

constexpr double PI = 3.14159265358979323846;

// Bearings are in degrees clockwise from north, from atan2(ΔE, ΔN), shifted into 0–360.
struct Truth {
  std::map<std::string, NetPoint3> p;
  double brg(const std::string& a, const std::string& b) const {
    double x = std::atan2(p.at(b).e - p.at(a).e, p.at(b).n - p.at(a).n) * 180 / PI;
    return x < 0 ? x + 360 : x;
  }
  double dist(const std::string& a, const std::string& b) const {
    return std::hypot(p.at(b).n - p.at(a).n, p.at(b).e - p.at(a).e);
  }
  double dh(const std::string& a, const std::string& b) const { return p.at(b).h.value() - p.at(a).h.value(); }
  Net3Obs distance(const std::string& a, const std::string& b) const {
    Net3Obs o;
    o.kind = ObsKind::distance, o.from = a, o.to = b, o.value = dist(a, b);
    return o;
  }
  Net3Obs angle(const std::string& at, const std::string& bs, const std::string& fs) const {
    Net3Obs o;
    o.kind = ObsKind::angle, o.at = at, o.from = bs, o.to = fs;
    // The angle runs clockwise from backsight to foresight. Adding 720 keeps fmod's argument
    // positive: fs 10°, bs 350° gives 10 − 350 + 720 = 380, then 20.
    o.value = std::fmod(brg(at, fs) - brg(at, bs) + 720, 360);
    return o;
  }
  Net3Obs bearing(const std::string& a, const std::string& b) const {
    Net3Obs o;
    o.kind = ObsKind::bearing, o.from = a, o.to = b, o.value = brg(a, b);
    return o;
  }
  Net3Obs height(const std::string& a, const std::string& b) const {
    Net3Obs o;
    o.kind = ObsKind::height, o.from = a, o.to = b, o.value = dh(a, b);
    return o;
  }
  // Offsets shift plan always but height only when the station has one, so plan-only stations stay
  // plan-only.
  NetStation at(const std::string& id, double dn = 0, double de = 0, double dhh = 0) const {
    NetPoint3 q = p.at(id);
    q.n += dn, q.e += de;
    if (q.h.has()) q.h = q.h.value() + dhh;
    return {id, q};
  }
};

Truth quad() {
  Truth t;
  t.p["A"] = {1000, 1000, 50};
  t.p["B"] = {1000, 1400, 52};
  t.p["C"] = {1350, 1420, 55};
  t.p["D"] = {1320, 980, 51};
  return t;
}

// Six distances plus, at each of the four corners, the three angles between pairs of the other
// corners: 6 + 12 = 18 observations.
std::vector<Net3Obs> bracedQuad(const Truth& t) {
  std::vector<Net3Obs> o;
  const char* ids[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) o.push_back(t.distance(ids[i], ids[j]));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = j + 1; k < 4; ++k)
        if (j != i && k != i) o.push_back(t.angle(ids[i], ids[j], ids[k]));
  return o;
}

std::map<std::string, NetPoint3> coords(const Network3DAdjustment& a) {
  std::map<std::string, NetPoint3> m;
  for (const auto& k : a.coords) m[k.id] = k.value;
  return m;
}

TEST(Network, BracedQuadrilateralRecoversTheTruth) {
  const Truth t = quad();
  // A and B held, C and D started under a metre off, leaving four plan unknowns; hence the
  // redundancy of 18 − 4.
  const auto a = adjustNetwork3D({t.at("A"), t.at("B")}, {t.at("C", 0.7, -0.4), t.at("D", -0.3, 0.9)}, bracedQuad(t));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mode, "constrained");
  EXPECT_TRUE(a->converged);
  EXPECT_LE(a->iterations, 5);  // quadratic convergence: the partial derivatives are right
  const auto c = coords(*a);
  for (const char* id : {"C", "D"}) {
    EXPECT_NEAR(c.at(id).n, t.p.at(id).n, 1e-6) << id;
    EXPECT_NEAR(c.at(id).e, t.p.at(id).e, 1e-6) << id;
    EXPECT_FALSE(c.at(id).h.has());  // a horizontal network never solves a height
  }
  // Error-free observations leave only rounding in the reference variance.
  EXPECT_LT(std::sqrt(a->referenceVariance), 1e-3);
  EXPECT_EQ(a->redundancy, 6 + 12 - 4);
  EXPECT_EQ(a->freeStations, (std::vector<std::string>{"C", "D"}));
  ASSERT_TRUE(a->chiSquare);
  EXPECT_EQ(a->blunders, 0);
}

TEST(Network, IterationLimitIsReportedAsNotConverged) {
  const Truth t = quad();
  NetOptions opt;
  opt.maxIter = 1;
  // Starting several metres off with one iteration allowed cannot meet the convergence test, and
  // the summary must say so.
  const auto a = adjustNetwork3D({t.at("A"), t.at("B")}, {t.at("C", 3, -4), t.at("D", -3, 5)}, bracedQuad(t), opt);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->converged);
  EXPECT_NE(networkSummary(*a).find("not converged"), std::string::npos);
}

// With nothing held, `constraints` is the datum defect. Distances and angles leave two shifts and
// a rotation (3), a bearing takes the rotation (2), and angles alone also leave scale (4).
TEST(Network, FreeNetworkDatumDefects) {
  const Truth t = quad();
  std::vector<NetStation> approx = {t.at("A", 0.1), t.at("B", 0, 0.2), t.at("C", -0.1), t.at("D", 0, -0.1)};
  struct Case {
    const char* what;
    std::vector<Net3Obs> obs;
    int constraints;
  };
  std::vector<Net3Obs> withBearing = bracedQuad(t);
  withBearing.push_back(t.bearing("A", "B"));
  std::vector<Net3Obs> anglesOnly;
  for (const auto& o : bracedQuad(t))
    if (o.kind == ObsKind::angle) anglesOnly.push_back(o);
  const Case cases[] = {{"distances and angles", bracedQuad(t), 3},
                        {"with a bearing", withBearing, 2},
                        {"angles alone", anglesOnly, 4}};
  for (const Case& c : cases) {
    const auto a = adjustNetwork3D({}, approx, c.obs);
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->mode, "free") << c.what;
    EXPECT_EQ(a->constraints, c.constraints) << c.what;
    EXPECT_LT(std::sqrt(a->referenceVariance), 1e-3) << c.what;
    // Inner constraints: the adjusted centroid stays at the approximations' centroid.
    double n0 = 0, e0 = 0, n1 = 0, e1 = 0;
    for (const auto& s : approx) n0 += s.p.n, e0 += s.p.e;
    for (const auto& k : a->coords) n1 += k.value.n, e1 += k.value.e;
    EXPECT_NEAR(n0, n1, 1e-6) << c.what;
    EXPECT_NEAR(e0, e1, 1e-6) << c.what;
    // The shape is the truth's: every distance agrees.
    const auto m = coords(*a);
    const double d = std::hypot(m.at("C").n - m.at("A").n, m.at("C").e - m.at("A").e);
    // With scale free, the angles-only network may come out at any size, so its distance is not
    // compared.
    if (c.constraints < 4) {
      EXPECT_NEAR(d, t.dist("A", "C"), 1e-6) << c.what;
    }
  }
  // GNSS vectors fix orientation and scale: only translations remain.
  std::vector<Net3Obs> vecs;
  // Vectors carry ΔN, ΔE and ΔU, so the three shifts, in height as well as plan, are all that is
  // left undefined.
  for (auto [a, b] : {std::pair{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "A"}, {"A", "C"}}) {
    Net3Obs o;
    o.kind = ObsKind::vector, o.from = a, o.to = b;
    o.dn = t.p.at(b).n - t.p.at(a).n, o.de = t.p.at(b).e - t.p.at(a).e, o.du = t.dh(a, b);
    vecs.push_back(o);
  }
  const auto v = adjustNetwork3D({}, approx, vecs);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->constraints, 3);
}

// Four height differences round a loop with three unknown heights: redundancy 4 − 3 = 1. No plan
// observation is made, so no plan precision or ellipse is reported.
TEST(Network, LevellingLoopSolvesHeightsOnly) {
  const Truth t = quad();
  std::vector<Net3Obs> o = {t.height("A", "B"), t.height("B", "C"), t.height("C", "D"), t.height("D", "A")};
  o[1].value += 0.004;  // a 4 mm misclose round the loop
  const auto a = adjustNetwork3D({t.at("A")}, {t.at("B", 0, 0, 0.3), t.at("C", 0, 0, -0.2), t.at("D")}, o);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sigmaHz.empty());
  EXPECT_TRUE(a->ellipses.empty());
  EXPECT_EQ(a->sigmaH.size(), 3u);
  EXPECT_EQ(a->redundancy, 1);
  const auto c = coords(*a);
  // Equal weights: each of the four legs takes -1 mm.
  EXPECT_NEAR(c.at("B").h.value(), 52 - 0.001, 1e-9);
  EXPECT_NEAR(c.at("C").h.value(), 55 + 0.004 - 0.002, 1e-9);
  EXPECT_NEAR(c.at("D").h.value(), 51 + 0.001, 1e-9);
  EXPECT_EQ(c.at("B").n, 1000);  // untouched in plan
}

// A held station with no height holds only N and E; its height becomes an unknown like any other.
TEST(Network, HeldStationWithoutHeightIsHeldInPlanOnly) {
  Truth t = quad();
  std::vector<Net3Obs> o = {t.height("A", "B"), t.height("B", "C")};
  NetStation a = t.at("A");
  a.p.h.reset();
  // No held height anywhere: the heights have no datum.
  EXPECT_FALSE(adjustNetwork3D({a}, {t.at("B"), t.at("C")}, o));
  // One held height elsewhere: A's height is solved, never taken as 0.
  o.push_back(t.height("C", "A"));
  const auto r = adjustNetwork3D({a, t.at("C")}, {t.at("B", 0, 0, 1)}, o);
  ASSERT_TRUE(r);
  // With C held at 55, the C→A difference of −5 gives A = 50.
  EXPECT_NEAR(coords(*r).at("A").h.value(), 50, 1e-9);
}

TEST(Network, BlunderIsFlaggedAndRobustDownWeightsIt) {
  // A redundant net: six stations, all distances and a bearing, two held.
  Truth t;
  t.p = {{"P1", {0, 0, {}}},    {"P2", {0, 500, {}}},   {"P3", {400, 600, {}}},
         {"P4", {700, 250, {}}}, {"P5", {350, -200, {}}}, {"P6", {300, 250, {}}}};
  std::vector<Net3Obs> o;
  std::vector<std::string> ids;
  for (const auto& [id, p] : t.p) ids.push_back(id);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (std::size_t j = i + 1; j < ids.size(); ++j) o.push_back(t.distance(ids[i], ids[j]));
    o.push_back(t.angle(ids[i], ids[(i + 1) % ids.size()], ids[(i + 2) % ids.size()]));
    o.push_back(t.angle(ids[i], ids[(i + 3) % ids.size()], ids[(i + 4) % ids.size()]));
  }
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1);
  // Seeded noise of 5 mm on distances and 3″ on angles; the blunder added next is 1 m, far above
  // either.
  for (auto& x : o) x.value += noise(rng) * (x.kind == ObsKind::distance ? 0.005 : 3.0 / 3600);
  std::size_t bad = 0;
  // Ids come in sorted order with i < j, so the P3→P5 distance occurs exactly once.
  for (std::size_t i = 0; i < o.size(); ++i)
    if (o[i].kind == ObsKind::distance && o[i].from == "P3" && o[i].to == "P5") bad = i;
  o[bad].value += 1.0;
  const std::vector<NetStation> fixed = {t.at("P1"), t.at("P2")};
  const std::vector<NetStation> approx = {t.at("P3"), t.at("P4"), t.at("P5"), t.at("P6")};
  const auto a = adjustNetwork3D(fixed, approx, o);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->residuals[bad].blunder);
  // The blunder must exceed the 3.29 threshold on Baarda's w and also be the largest |w| in the
  // net.
  EXPECT_GT(std::fabs(a->residuals[bad].baarda), 3.29);
  double worst = 0;
  std::size_t worstAt = 0;
  for (std::size_t i = 0; i < a->residuals.size(); ++i)
    if (std::fabs(a->residuals[i].baarda) > worst) worst = std::fabs(a->residuals[i].baarda), worstAt = i;
  EXPECT_EQ(worstAt, bad);
  EXPECT_NE(networkSummary(*a).find("⚠"), std::string::npos);
  // The robust run must weight the blunder below 1 and count at least one down-weighted
  // observation.
  NetOptions robust;
  robust.robust = true;
  const auto r = adjustNetwork3D(fixed, approx, o, robust);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->robust);
  EXPECT_LT(r->residuals[bad].weightFactor, 1);
  EXPECT_GE(r->downweighted, 1);
  EXPECT_NE(networkSummary(*r).find("robust: "), std::string::npos);
}

TEST(Network, ZenithOverAKilometreAndTheCorrectionSwitch) {
  Truth t;
  t.p = {{"A", {0, 0, 100}}, {"B", {1000, 0, 105}}};
  // The expected correction for 1000 m is about 0.0683 m.
  const double c = curvatureRefractionCorrection(1000);
  EXPECT_NEAR(c, 0.0683, 5e-5);
  Net3Obs z;
  z.kind = ObsKind::zenith, z.from = "A", z.to = "B";
  // The reading is built as if B stood c higher, so with the correction on B's height comes out at
  // 105 and with it off at 105 − c.
  z.value = std::atan2(1000.0, 5.0 - c) * 180 / PI;  // what the instrument reads: the target appears high
  const std::vector<Net3Obs> o = {t.distance("A", "B"), t.bearing("A", "B"), z};
  const auto on = adjustNetwork3D({t.at("A")}, {t.at("B", 0.1, 0.1, 0.5)}, o);
  ASSERT_TRUE(on);
  EXPECT_NEAR(coords(*on).at("B").h.value(), 105, 1e-6);
  EXPECT_TRUE(on->refractionK.has());
  NetOptions off;
  off.curvatureRefraction = false;
  const auto no = adjustNetwork3D({t.at("A")}, {t.at("B", 0.1, 0.1, 0.5)}, o, off);
  ASSERT_TRUE(no);
  EXPECT_NEAR(coords(*no).at("B").h.value(), 105 - c, 1e-6);
  EXPECT_FALSE(no->refractionK.has());
  EXPECT_NE(formatNetworkReportMarkdown(*no, "", 0).find("curvature &amp; refraction NOT applied"), std::string::npos);
}

TEST(Network, DirectionSetOrientation) {
  Truth t = quad();
  std::vector<Net3Obs> o;
  // Each direction is bearing minus orientation, wrapped into 0–360. The adjustment has to recover
  // 300.25 as the single orientation unknown for the setup at A.
  const double orient = 300.25;  // circle zero points at bearing 300.25
  for (const char* to : {"B", "C", "D"}) {
    Net3Obs d;
    d.kind = ObsKind::direction, d.from = "A", d.to = to;
    d.value = std::fmod(t.brg("A", to) - orient + 720, 360);
    o.push_back(d);
  }
  o.push_back(t.distance("A", "C"));
  o.push_back(t.distance("A", "D"));
  const auto a = adjustNetwork3D({t.at("A"), t.at("B")}, {t.at("C", 0.2), t.at("D", 0, 0.3)}, o);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->orientations.size(), 1u);
  EXPECT_NEAR(a->orientations[0].value, orient, 1e-9);
  EXPECT_NEAR(coords(*a).at("C").n, 1350, 1e-6);
}

// Refused: no observations, an observation naming a station that is neither held nor approximate,
// and one from a station to itself.
TEST(Network, RefusesWhatCannotBeAdjusted) {
  const Truth t = quad();
  EXPECT_FALSE(adjustNetwork3D({t.at("A")}, {t.at("B")}, {}));
  EXPECT_FALSE(adjustNetwork3D({t.at("A")}, {t.at("B")}, {t.distance("A", "C")}));  // C unknown
  Net3Obs self = t.distance("A", "B");
  self.to = "A";
  EXPECT_FALSE(adjustNetwork3D({t.at("A")}, {t.at("B")}, {self}));
  // B is given A's exact coordinates.
  NetStation same = t.at("A");
  same.id = "B";
  NetFailure why;
  EXPECT_FALSE(adjustNetwork3D({t.at("A")}, {same}, {t.distance("A", "B")}, {}, &why));
  // A station fixed by one distance only: singular.
  EXPECT_FALSE(adjustNetwork3D({t.at("A")}, {t.at("B")}, {t.distance("A", "B")}, {}, &why));
  EXPECT_EQ(why.reason, "singular");
}

// "NOPE" is not in the project and does not appear in `datumSet`. The stated 10.5 replaces BM1's
// 10.0 before levelling, so X = 12.5 and Y = 11.5; Z is in no observation and keeps its height.
TEST(NetworkJob, StatedLevelAndWriteBack) {
  Project p;
  auto add = [&](const char* id, double n, double e, OptNum z) {
    Point q;
    q.pt = Str(id);
    q.n = n, q.e = e, q.z = z;
    p.points = p.points.push_back(q);
  };
  add("BM1", 0, 0, 10.0);
  add("X", 0, 100, 12.0);
  add("Y", 100, 100, {});
  add("Z", 900, 900, 1.0);
  const Job job = makeJob(p);
  NetworkInput in;
  in.fixedIds = {"BM1", "NOPE"};
  in.fixedHeights["BM1"] = 10.5;
  Net3Obs h1;
  h1.kind = ObsKind::height, h1.from = "BM1", h1.to = "X", h1.value = 2.0;
  Net3Obs h2 = h1;
  h2.from = "X", h2.to = "Y", h2.value = -1.0;
  in.observations = {h1, h2};
  const auto r = applyNetworkAdjustment(job, in);
  EXPECT_EQ(r.datumSet, (std::vector<std::string>{"BM1"}));
  EXPECT_EQ(r.updated, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(r.job->points[0].z.value(), 10.5);
  EXPECT_NEAR(r.job->points[1].z.value(), 12.5, 1e-9);
  EXPECT_NEAR(r.job->points[2].z.value(), 11.5, 1e-9);
  EXPECT_EQ(r.job->points[3].z.value(), 1.0);
  EXPECT_EQ(job->points[0].z.value(), 10);  // the given job is a value, untouched
  EXPECT_NE(networkSummary(r.adjustment, r.datumSet).find(", stated RL set on BM1"), std::string::npos);

  NetworkInput bad;
  bad.observations = {h1};
  bad.fixedIds = {};
  // Z and Y are linked only to each other, never to the held BM1, so the system is singular and
  // the job layer throws `NETWORK_SINGULAR`.
  Net3Obs lonely = h1;
  lonely.from = "Z", lonely.to = "Y";
  bad.fixedIds = {"BM1"};
  bad.observations = {lonely};
  try {
    applyNetworkAdjustment(job, bad);
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), NETWORK_SINGULAR);
  }
}

TEST(NetworkReport, ContentAndEscaping) {
  const Truth t = quad();
  auto obs = bracedQuad(t);
  const auto a = adjustNetwork3D({t.at("A"), t.at("B")}, {t.at("C"), t.at("D")}, obs);
  ASSERT_TRUE(a);
  // The timestamp is in milliseconds since the epoch.
  const std::string html = formatNetworkReportHtml(*a, "Lot <1> & 2", 1765670400000);  // 2025-12-14 00:00 UTC
  // Angle brackets and ampersand in the title must be escaped, and the raw text must not appear
  // anywhere.
  EXPECT_NE(html.find("Network adjustment report — Lot &lt;1&gt; &amp; 2"), std::string::npos);
  EXPECT_EQ(html.find("Lot <1>"), std::string::npos);
  EXPECT_NE(html.find("Generated 2025-12-14 00:00."), std::string::npos);
  EXPECT_NE(html.find("Adjusted stations (1-σ error ellipses)"), std::string::npos);
  EXPECT_NE(html.find("Zenith sights: curvature &amp; refraction applied (k = 0.13)"), std::string::npos);
  EXPECT_NE(html.find("Mode: constrained"), std::string::npos);
  const std::string md = formatNetworkReportMarkdown(*a, "", 1765670400000);
  EXPECT_NE(md.find("# Network adjustment report\n"), std::string::npos);
  EXPECT_NE(md.find("| From | To | Type | Residual | Std (w) | Redund. | Flag |"), std::string::npos);
  // An empty job name falls back to "survey" in the file name.
  EXPECT_EQ(networkReportFileName(""), "survey-network-adjustment.html");
  EXPECT_EQ(networkReportFileName("Job 7"), "Job 7-network-adjustment.html");
}

}  // namespace
}  // namespace varnel::survey
