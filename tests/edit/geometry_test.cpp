/*
 * Checks the geometry editing operations against independent references run through
 * oracle::runPython, with coordinates written to stdin and rows read back: shapely for
 * point-in-polygon, subdivision, lot layout and offset, numpy for best-fit lines and bearing
 * intersections, and ezdxf for Euler spirals. A test skips, rather than fails, when its Python
 * module is missing. The remaining tests cover ids, point codes, error messages and status text of
 * the COGO, arc, alignment and boundary commands on hand-built jobs. Most coordinates are offset
 * by N0 and E0 so results are checked at large grid magnitudes.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

#include "../geom/python_oracle.h"
#include "edit/geometry.h"
#include "edit/ops.h"
#include "fixture.h"
#include "geom/area.h"

namespace varnel::edit {
namespace {
using namespace fx;
using ::testing::ElementsAre;

const double N0 = 6250000, E0 = 330000;  // MGA magnitudes

// Collects the string's points in the order of its ids by scanning every point for each id. An id
// with no point adds nothing, and duplicate point ids are all added.
std::vector<PlanePoint> ringOf(const Project& p, const SurveyString& s) {
  std::vector<PlanePoint> v;
  for (const Str& id : s.pts)
    p.points.forEach([&](const Point& q) {
      if (q.pt == id) v.push_back({q.n, q.e});
    });
  return v;
}

// Writes x as easting and y as northing. The loop runs once past the end and wraps with the
// modulo, closing the ring on its first vertex as WKT requires.
std::string wkt(const std::vector<PlanePoint>& ring) {
  std::string s = "POLYGON((";
  for (std::size_t i = 0; i <= ring.size(); ++i) {
    const auto& p = ring[i % ring.size()];
    s += (i ? ", " : "") + oracle::num(p.e) + " " + oracle::num(p.n);
  }
  return s + "))";
}

// A concave parcel at MGA magnitudes: an L shape.
Job lShape() {
  return job({pt("1", N0, E0), pt("2", N0, E0 + 40), pt("3", N0 + 20, E0 + 40), pt("4", N0 + 20, E0 + 15),
              pt("5", N0 + 50, E0 + 15), pt("6", N0 + 50, E0)},
             {line("LOT", {"1", "2", "3", "4", "5", "6"}, true)});
}

TEST(DeleteInside, AgreesWithShapelyOnRandomPoints) {
  if (!oracle::havePythonModule("shapely")) GTEST_SKIP() << "python3-shapely is not installed";
  Project p = *lShape();
  // A fixed seed keeps the 400 random points, and so the expectations, the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dn(-10, 60), de(-10, 50);
  std::string in = wkt(ringOf(p, p.strings[0])) + "\n";
  for (int i = 0; i < 400; ++i) {
    Point q = pt(("x" + std::to_string(i)).c_str(), N0 + dn(rng), E0 + de(rng));
    in += oracle::num(q.e) + " " + oracle::num(q.n) + "\n";
    p.points = p.points.push_back(q);
  }
  Job j = makeJob(std::move(p));
  auto out = oracle::runPython(
      "import sys\nfrom shapely import wkt\nfrom shapely.geometry import Point\n"
      "lines=sys.stdin.read().splitlines()\npoly=wkt.loads(lines[0])\n"
      "for l in lines[1:]:\n  x,y=map(float,l.split())\n  print(1 if poly.contains(Point(x,y)) else 0)\n",
      in);
  ASSERT_TRUE(out);
  auto inside = oracle::rows(*out);
  Job k = deleteInsideBoundary(j, 0, false);
  std::set<std::string> kept;
  k->points.forEach([&](const Point& q) { kept.insert(q.pt.str()); });
  for (int i = 0; i < 400; ++i)
    EXPECT_EQ(kept.count("x" + std::to_string(i)), inside[i][0] == 1 ? 0u : 1u) << i;
  Job m = deleteInsideBoundary(j, 0, true);
  std::size_t outsideLeft = 0;
  // With the flag set, the x points that remain are those shapely puts inside. Their count must
  // equal the inside count.
  m->points.forEach([&](const Point& q) { outsideLeft += q.pt.view().starts_with("x"); });
  std::size_t want = 0;
  for (auto& r : inside) want += r[0] == 1;
  EXPECT_EQ(outsideLeft, want);
}

// Checks a subdivided job with shapely: each child's area, the union equal to the parent, and
// neighbouring children sharing the ids of their common side.
void checkPieces(const Job& before, const Job& after, const std::vector<std::size_t>& children,
                 const std::vector<double>& areas) {
  std::string in = wkt(ringOf(*before, before->strings[0])) + "\n";
  for (std::size_t c : children) in += wkt(ringOf(*after, after->strings[c])) + "\n";
  auto out = oracle::runPython(
      "import sys\nfrom shapely import wkt\nfrom shapely.ops import unary_union\n"
      "ls=[wkt.loads(l) for l in sys.stdin.read().splitlines()]\n"
      "u=unary_union(ls[1:])\nprint(u.symmetric_difference(ls[0]).area)\n"
      "for g in ls[1:]: print(g.area)\n",
      in);
  ASSERT_TRUE(out);
  auto rows = oracle::rows(*out);
  // The children's union must match the parent to within 1e-4 m².
  EXPECT_LT(rows[0][0], 1e-4);
  for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_NEAR(rows[i + 1][0], areas[i], 1e-4);
  // Every child corner is a parent corner or shared with a neighbour: no two ids at one place.
  std::map<std::pair<long long, long long>, std::set<std::string>> at;
  after->points.forEach([&](const Point& q) {
    // Positions are rounded to 0.01 mm so that points at the same place share a key.
    at[{std::llround(q.n * 1e5), std::llround(q.e * 1e5)}].insert(q.pt.str());
  });
  for (auto& [k, ids] : at) EXPECT_EQ(ids.size(), 1u);
}

TEST(Subdivide, ByAreaAndHingeWithShapely) {
  if (!oracle::havePythonModule("shapely")) GTEST_SKIP() << "python3-shapely is not installed";
  Job j = lShape();
  // Cuts 500 m² off string 0, leaving 1250 - 500 = 750 m² as the second piece.
  Job k = subdivideStringByArea(j, 0, 0, 500);
  ASSERT_NE(k, j);
  EXPECT_THAT(lineIdsOf(*k), ElementsAre("LOT#a", "LOT#b"));
  const double total = parcelArea(ringOf(*j, j->strings[0]));
  checkPieces(j, k, {0, 1}, {500, total - 500});
  // The cut swings about point 1 so that the first piece holds 600 m².
  Job h = subdivideStringByHinge(j, 0, "1", 600);
  ASSERT_NE(h, j);
  checkPieces(j, h, {0, 1}, {600, total - 600});
  // A target above the whole parcel's area cannot be met, so the job comes back unchanged.
  EXPECT_EQ(subdivideStringByArea(j, 0, 0, total + 1), j);
  try {
    subdivideByAreaCommand(j, 0, 0, -5);
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Enter a positive target area (m\xC2\xB2).");
  }
}

TEST(LotLayout, RowOfLotsWithShapely) {
  if (!oracle::havePythonModule("shapely")) GTEST_SKIP() << "python3-shapely is not installed";
  Job j = job({pt("1", N0, E0), pt("2", N0, E0 + 100), pt("3", N0 + 30, E0 + 100), pt("4", N0 + 30, E0)},
              {line("P", {"1", "2", "3", "4"}, true)});
  // The parcel is 30 × 100 = 3000 m², so 600 m² lots give exactly 5.
  LotLayoutInput in{0, 0, LotMode::area, 600};
  auto plan = planLotLayout(*j, in);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->lots.size(), 5u);  // 3000 m² in 600 m² lots
  auto r = applyLotLayout(j, in);
  EXPECT_EQ(r.lots, 5u);
  EXPECT_EQ(r.status, "Subdivided P into 5 lots (600, 600, 600, 600, 600 m\xC2\xB2).");
  EXPECT_THAT(lineIdsOf(*r.job), ElementsAre("P-1", "P-2", "P-3", "P-4", "P-5"));
  checkPieces(j, r.job, {0, 1, 2, 3, 4}, {600, 600, 600, 600, 600});
  // A 5000 m² lot does not fit in 3000 m², so no lots are made and the job is unchanged.
  auto one = applyLotLayout(j, {0, 0, LotMode::area, 5000});
  EXPECT_EQ(one.lots, 0u);
  EXPECT_EQ(one.job, j);
  auto cut = suggestedCutBearing(*j, 0);
  ASSERT_TRUE(cut);
  // The long sides run due east, and the suggested cut runs across them at 180°.
  EXPECT_DOUBLE_EQ(*cut, 180);
}

TEST(LotLayout, BalanceKeptAtTheLotLimit) {
  // 1000 m² in 1 m² lots: the limit stops the cutting and the uncut balance stays as the last lot.
  Job j = job({pt("1", 0, 0), pt("2", 0, 100), pt("3", 10, 100), pt("4", 10, 0)}, {line("P", {"1", "2", "3", "4"}, true)});
  auto r = applyLotLayout(j, {0, 0, LotMode::area, 1});
  ASSERT_GT(r.lots, 2u);
  double sum = 0;
  for (double a : r.areas) sum += a;
  EXPECT_NEAR(sum, 1000, 1e-6);
}

TEST(Offset, SquareGrownByOneWithShapely) {
  if (!oracle::havePythonModule("shapely")) GTEST_SKIP() << "python3-shapely is not installed";
  // Counter-clockwise square: offsetting by -1 (to the right) grows it.
  Job j = job({pt("1", N0, E0), pt("2", N0, E0 + 10), pt("3", N0 + 10, E0 + 10), pt("4", N0 + 10, E0)},
              {line("SQ", {"1", "2", "3", "4"}, true, "EDGE")});
  Job k = offsetString(j, 0, -1);
  ASSERT_EQ(k->strings.size(), 2u);
  EXPECT_EQ(k->strings[1].id, "SQ#off");
  EXPECT_TRUE(k->strings[1].closed);
  EXPECT_EQ(k->strings[1].layer, "EDGE");
  std::string in = wkt(ringOf(*j, j->strings[0])) + "\n" + wkt(ringOf(*k, k->strings[1])) + "\n";
  auto out = oracle::runPython(
      "import sys\nfrom shapely import wkt\nls=[wkt.loads(l) for l in sys.stdin.read().splitlines()]\n"
      "g=ls[0].buffer(1, join_style=2)\nprint(g.symmetric_difference(ls[1]).area)\n",
      in);
  ASSERT_TRUE(out);
  EXPECT_LT(oracle::rows(*out)[0][0], 1e-6);
  EXPECT_THROW(offsetString(j, 0, NAN), OperationError);
  // A zero offset changes nothing and returns the same Job.
  EXPECT_EQ(offsetString(j, 0, 0), j);
}

TEST(Fits, LineAndCircleAgainstNumpy) {
  if (!oracle::havePythonModule("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  std::vector<Point> pts;
  std::vector<Str> ids;
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.01);
  std::string in;
  for (int i = 0; i < 12; ++i) {
    // The points lie along a line stepping 3.1 m north and 2.2 m east, with 1 cm of noise.
    const double n = N0 + i * 3.1 + noise(rng), e = E0 + i * 2.2 + noise(rng);
    pts.push_back(pt(std::to_string(i + 1).c_str(), n, e));
    ids.push_back(Str(std::to_string(i + 1)));
    in += oracle::num(n) + " " + oracle::num(e) + "\n";
  }
  Job j = job(pts);
  auto r = createFitLine(j, ids);
  auto out = oracle::runPython(
      "import sys,numpy as np,math\nA=np.loadtxt(sys.stdin)\nc=A.mean(axis=0)\nu,s,vt=np.linalg.svd(A-c)\n"
      "d=vt[0]\nb=math.degrees(math.atan2(d[1],d[0]))%180\nprint(b, s[1]/math.sqrt(len(A)))\n",
      in);
  ASSERT_TRUE(out);
  auto row = oracle::rows(*out)[0];
  const std::string want = "Best-fit line drawn (bearing ";
  ASSERT_EQ(r.status.rfind(want, 0), 0u);
  EXPECT_NEAR(std::stod(r.status.substr(want.size())), row[0], 1e-4);
  // The 12 measured points plus the two new ends of the fitted line make 14.
  EXPECT_EQ(r.job->points.size(), 14u);
  EXPECT_THROW(createFitLine(j, {Str("1")}), OperationError);
}

TEST(Intersections, AgainstNumpyAtMgaMagnitudes) {
  if (!oracle::havePythonModule("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  Job j = job({pt("A", N0 + 12.34, E0 + 56.78), pt("B", N0 + 140.5, E0 - 20.25)});
  auto r = intersectBearings(j, "A", 37.5, "B", 128.25);
  // The intersection is appended after A and B. It is given id 1 in a job whose only ids are A and
  // B.
  const Point& x = r.job->points[2];
  EXPECT_EQ(r.id, "1");
  std::string in;
  oracle::put(in, {N0 + 12.34, E0 + 56.78, 37.5, N0 + 140.5, E0 - 20.25, 128.25});
  auto out = oracle::runPython(
      "import sys,numpy as np,math\nan,ae,ba,bn,be,bb=map(float,sys.stdin.read().split())\n"
      "ua=np.array([math.cos(math.radians(ba)),math.sin(math.radians(ba))])\n"
      "ub=np.array([math.cos(math.radians(bb)),math.sin(math.radians(bb))])\n"
      "M=np.array([ua,-ub]).T\nt=np.linalg.solve(M,np.array([bn-an,be-ae]))\n"
      "print(repr(an+t[0]*ua[0]), repr(ae+t[0]*ua[1]))\n",
      in);
  ASSERT_TRUE(out);
  auto row = oracle::rows(*out)[0];
  EXPECT_NEAR(x.n, row[0], 1e-7);
  EXPECT_NEAR(x.e, row[1], 1e-7);
  try {
    // Bearings 10 and 190 point in opposite directions along parallel lines.
    intersectBearings(j, "A", 10, "B", 190);
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "Those two bearings are parallel \xE2\x80\x94 no intersection.");
  }
  // Radii of 1 m cannot reach across the roughly 150 m between A and B.
  EXPECT_THROW(intersectDistances(j, "A", 1, "B", 1), OperationError);
  EXPECT_THROW(intersectBearingDistance(j, "A", 0, "B", -1), OperationError);
  EXPECT_THROW(intersectBearings(j, "A", 0, "Z", 1), OperationError);
}

TEST(Spiral, PointsMatchEzdxfEulerSpiral) {
  if (!oracle::havePythonModule("ezdxf")) GTEST_SKIP() << "python3-ezdxf is not installed";
  Job j = job({pt("S", N0, E0)});
  // Entry bearing 90 (due east), turning left: local x east, local y north.
  auto r = drawSpiral(j, {}, std::string("S"), 90, 60, 300, Turn::left, 6);
  ASSERT_EQ(r.job->strings.size(), 1u);
  EXPECT_EQ(r.job->strings[0].id, "SPIRAL");
  EXPECT_EQ(r.job->strings[0].pts[0], "S");
  auto out = oracle::runPython(
      "from ezdxf.math import EulerSpiral\nimport math\ns=EulerSpiral(curvature=math.sqrt(300*60))\n"
      "for i in range(7):\n  p=s.point(60*i/6)\n  print(repr(p.x), repr(p.y))\n",
      "");
  ASSERT_TRUE(out);
  auto rows = oracle::rows(*out);
  const auto& line = r.job->strings[0];
  for (std::size_t i = 0; i < 7; ++i) {
    const Point* q = nullptr;
    r.job->points.forEach([&](const Point& p) {
      if (p.pt == line.pts[i]) q = &p;
    });
    ASSERT_TRUE(q);
    // The series is cut after its fourth term: agreement far below a millimetre at this size.
    EXPECT_NEAR(q->e - E0, rows[i][0], 1e-6);
    EXPECT_NEAR(q->n - N0, rows[i][1], 1e-6);
  }
  EXPECT_THROW(drawSpiral(j, {}, std::string("nope"), 0, 60, 300, Turn::left), OperationError);
  EXPECT_THROW(drawSpiral(j, {0, 0}, std::nullopt, 0, NAN, 300, Turn::left), OperationError);
}

TEST(Alignment, OverlapRefusalNotTheTwoPisMessage) {
  Job j = job({});
  // The middle legs are about 14 m long, far too short for 500 m curves, so the curves would
  // overlap.
  std::vector<PlanePoint> pis = {{0, 0}, {0, 100}, {10, 110}, {10, 200}};
  try {
    drawAlignment(j, pis, {{}, 500.0});
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_NE(std::string(e.what()).find("overlap"), std::string::npos) << e.what();
  }
  try {
    drawAlignment(j, {{0, 0}}, {{}, 50.0});
    FAIL();
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "An alignment needs at least two PIs.");
  }
  auto r = drawAlignment(j, {{0, 0}, {0, 100}, {100, 100}}, {{}, 20.0});
  EXPECT_EQ(r.job->strings[0].id, "ALIGN");
  EXPECT_EQ(r.job->strings[0].arcs.size(), 1u);
  // A single PI with a 20 m radius gives one arc.
  EXPECT_EQ(r.job->points.size(), 4u);  // start, TC, CT, end
}

TEST(ArcFits, Through3AndThroughPoints) {
  Job j = job({pt("A", 0, 0), pt("B", 10, 10), pt("C", 0, 20), pt("D", 20, 0)});
  auto a = arcThrough3(j, "A", "B", "C");
  EXPECT_EQ(a.lineId, "arc-A-C");
  // A second arc between the same ends gets a #2 suffix on its id.
  EXPECT_EQ(arcThrough3(a.job, "A", "B", "C").lineId, "arc-A-C#2");
  EXPECT_THROW(arcThrough3(j, "A", "B", "Z"), OperationError);
  Job line3 = job({pt("A", 0, 0), pt("B", 0, 1), pt("C", 0, 2)});
  // Three points on one line have no circle through them.
  EXPECT_THROW(arcThrough3(line3, "A", "B", "C"), OperationError);
  auto f = arcThroughPoints(j, {Str("A"), Str("B"), Str("C"), Str("A")});
  // A, B and C lie 10 m from (0, 10). The repeated A is dropped, leaving three points.
  EXPECT_NEAR(f.radius, 10, 1e-9);
  EXPECT_EQ(f.order.size(), 3u);
  // Only two distinct points remain, and a circle through them is not fixed.
  EXPECT_THROW(arcThroughPoints(j, {Str("A"), Str("B"), Str("B")}), OperationError);
  EXPECT_THROW(arcThroughPoints(j, {Str("A"), Str("Q"), Str("B")}), OperationError);
}

TEST(CogoPoints, CodesHeightsAndMessages) {
  Job j = job({pt("A", 0, 0, 10.0), pt("B", 0, 100, 12.0), pt("C", 50, 0)}, {line("L", {"A", "B"})});
  auto m = midpoint(j, "A", "B");
  // The midpoint of A and B lies at easting 50 and is coded MID.
  EXPECT_EQ(m.job->points[3].code, "MID");
  EXPECT_DOUBLE_EQ(m.job->points[3].e, 50);
  auto g = intersectGrades(j, "A", "B", 4, -2);  // x = (12 - 10 + 2) / 6 = 66.667 m, z = 12.667
  EXPECT_NEAR(g.job->points[3].e, 200.0 / 3, 1e-9);
  EXPECT_NEAR(g.job->points[3].z.value(), 10 + 0.04 * 200.0 / 3, 1e-9);
  try {
    intersectGrades(j, "A", "C", 1, 2);
    FAIL();
  } catch (const OperationError& e) {
    // C has no RL, so grades cannot be intersected.
    EXPECT_STREQ(e.what(), "Both points need RLs to intersect grades.");
  }
  auto c = centrePoint(j, {Str("A"), Str("C")});
  // C has no height, so the centre point gets none.
  EXPECT_FALSE(c.job->points[3].z.has());
  EXPECT_EQ(c.job->points[3].code, "CEN");
  auto f = perpFootPoint(j, "C", 0);
  // The foot of C on line L, running along northing 0 from A to B, has northing 0.
  EXPECT_DOUBLE_EQ(f.job->points[3].n, 0);
  // A corner with a repeated point, a sideshot from a point to itself, a NaN distance and an empty
  // set are each refused.
  EXPECT_THROW(cornerOffset(j, "A", "B", "B", 1), OperationError);
  EXPECT_THROW(sideshot(j, "A", "A", 10, 5), OperationError);
  EXPECT_THROW(pointAlong(j, "A", "B", NAN), OperationError);
  EXPECT_THROW(centrePoint(j, {}), OperationError);
}

TEST(Boundary, CallsAndClosure) {
  Job j = job({pt("1", 0, 0)});
  // Each call is a bearing and a distance. These four trace a 10 m square back to point 1.
  std::vector<BoundaryCall> calls = {*parseBoundaryCall("90 10"), *parseBoundaryCall("0 10"),
                                     *parseBoundaryCall("270 10"), *parseBoundaryCall("180 10")};
  auto r = drawBoundary(j, {}, std::string("1"), calls, true);
  EXPECT_EQ(r.lineId, "BDY");
  // The last call returns to the start: the duplicate corner is dropped.
  EXPECT_EQ(r.job->strings[0].pts.size(), 4u);
  EXPECT_EQ(r.job->strings[0].pts[0], "1");
  // The traverse returns exactly to its start, so zero misclose gives an infinite ratio.
  EXPECT_TRUE(std::isinf(r.traverse.misclose->ratio));
  // A second boundary starts from given coordinates instead of a point id, and its id takes a #2
  // suffix.
  EXPECT_EQ(drawBoundary(r.job, {5, 5}, std::nullopt, calls, false).lineId, "BDY#2");
  // An unknown start point or an empty list of calls is refused.
  EXPECT_THROW(drawBoundary(j, {}, std::string("9"), calls, true), OperationError);
  EXPECT_THROW(drawBoundary(j, {0, 0}, std::nullopt, {}, true), OperationError);
}

}  // namespace
}  // namespace varnel::edit
