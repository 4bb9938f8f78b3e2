// The two adapters between a plan and a job, and the stated dimensions of a drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "../support/tool.h"
#include "cadastre/cif_landxml.h"
#include "cadastre/cif_project.h"
#include "geom/angles.h"
#include "geom/area.h"
#include "store/job_ops.h"

using namespace varnel;
using namespace varnel::cadastre;

namespace {

// The fixed instant makes jobs from emptyJob and cifPlanToProject identical on every run.
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1'767'323'045'000; }
};
const FixedClock CLOCK;

// A null code or space leaves that field unset rather than set to an empty string.
Point pt(const char* id, double n, double e, const char* code = nullptr, const char* space = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  if (code) p.code = Str(code);
  if (space) p.space = Str(space);
  return p;
}

// The string is closed unless told otherwise, and its layer stays unset when none is given.
SurveyString ring(const char* id, std::vector<const char*> pts, bool closed = true, const char* layer = nullptr) {
  SurveyString s;
  s.id = Str(id);
  for (const char* p : pts) s.pts.emplace_back(p);
  s.closed = closed;
  if (layer) s.layer = Str(layer);
  return s;
}

// src names the string the label belongs to. statedObservations reads it when matching a label to
// a segment.
TextAnnotation text(const char* id, const char* t, double n, double e, const char* src = nullptr) {
  TextAnnotation a;
  a.id = Str(id);
  a.text = Str(t);
  a.n = n;
  a.e = e;
  if (src) a.srcString = Str(src);
  return a;
}

// Starts from a fresh emptyJob at the fixed clock, then replaces its points, strings and
// annotations wholesale.
Project jobWith(std::vector<Point> points, std::vector<SurveyString> strings, std::vector<TextAnnotation> notes) {
  Project p = *emptyJob(CLOCK, "Test");
  p.points = PVec<Point>::fromVector(std::move(points));
  p.strings = PVec<SurveyString>::fromVector(std::move(strings));
  p.annotations = PVec<TextAnnotation>::fromVector(std::move(notes));
  return p;
}

// The tests below expect DIM_90 to read as azimuth 90 with distance 20, and DIM_270 as azimuth
// 270.
const char* const DIM_90 = "90\xC2\xB0" "00\xE2\x80\xB2" "00\xE2\x80\xB3 20.00";
const char* const DIM_270 = "270\xC2\xB0" "00\xE2\x80\xB2" "00\xE2\x80\xB3 20.00";

}  // namespace

// The two points named 1 and the NaN northing of point 3 test filtering. Three points come out, 1,
// 2 and 4, so the first of a repeated name wins and a non-finite coordinate drops its point.
TEST(CifToProject, PointsLinesLayersAndUniqueIds) {
  CifPlan plan = emptyCifPlan();
  plan.planNumber = "DP77";
  plan.points = {{"1", 10, 20, 5.5, std::string("boundary")}, {"2", 10, 40, std::nullopt, std::nullopt},
                 {"1", 99, 99, std::nullopt, std::nullopt}, {"3", NAN, 1, std::nullopt, std::nullopt},
                 {"4", 0, 20, std::nullopt, std::nullopt}};
  Parcel a;
  a.name = "7";
  a.klass = "Road";
  // Only the non-zero bulge at index 1 becomes an arc entry, giving arcs {at 1, bulge 0.25}.
  a.geometry = ParcelGeometry{{"1", "2", "4"}, std::vector<double>{0, 0.25, 0}, true};
  Parcel b = a;  // the same name again
  b.klass = " ";
  Parcel c = a;
  c.name = "";
  c.klass = "Lot";
  // d has a single point and is not closed, and no string is made from it.
  Parcel d;
  d.name = "short";
  d.geometry = ParcelGeometry{{"1"}, std::nullopt, false};
  plan.parcels = {a, b, c, d};
  std::vector<std::string> warnings;
  const Job job = cifPlanToProject(plan, "Imported CIF", CLOCK, &warnings);
  // The plan number is appended in parentheses. With no plan number, as in the last check, the
  // name is kept as given.
  EXPECT_EQ(job->name, "Imported CIF (DP77)");
  ASSERT_EQ(job->points.size(), 3u);
  EXPECT_EQ(job->points[0].n, 10);  // the first of the two named 1
  EXPECT_EQ(job->points[0].z, OptNum(5.5));
  EXPECT_EQ(job->points[0].code, "boundary");
  EXPECT_EQ(job->points[2].pt, "4");
  // b repeats the name 7 and c has an empty name, so they get the minted ids S1 and S2 in plan
  // order.
  ASSERT_EQ(job->strings.size(), 3u);
  EXPECT_EQ(job->strings[0].id, "7");
  EXPECT_EQ(job->strings[1].id, "S1");
  EXPECT_EQ(job->strings[2].id, "S2");
  EXPECT_EQ(job->strings[0].layer, "Road");
  // b's blank class falls back to layer PARCEL. c's class Lot also appears in the string's code.
  EXPECT_EQ(job->strings[1].layer, "PARCEL");
  EXPECT_EQ(job->strings[2].code, "Lot");
  ASSERT_EQ(job->strings[0].arcs.size(), 1u);
  EXPECT_EQ(job->strings[0].arcs[0].at, 1);
  EXPECT_EQ(job->strings[0].arcs[0].bulge, 0.25);
  // Looks up a layer's colour by name, returning "missing" when the job has no such layer.
  auto colour = [&](const char* layer) {
    for (std::size_t i = 0; i < job->layers.size(); ++i)
      if (job->layers[i].name == layer) return job->layers[i].hex.str();
    return std::string("missing");
  };
  EXPECT_EQ(colour("Road"), "#C45A2A");
  EXPECT_EQ(colour("Lot"), "#2A8BB8");
  EXPECT_EQ(colour("PARCEL"), "#5A5A5A");
  // Exactly two warnings are expected from the dropped input.
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(cifPlanToProject(emptyCifPlan(), "Plain", CLOCK)->name, "Plain");
}

// A is the lot square 1-2-3-4, and B adjoins it at 2-5-6-3. R lies on layer road, "open" is
// unclosed, and P runs through point 9, which is in paper space. Labels t1 and t2 sit inside A,
// and t4 to t6 sit inside B.
TEST(ProjectToCif, LotsAreasClassesAndParts) {
  Project j = jobWith(
      {pt("1", 0, 0, "Boundary"), pt("2", 0, 20, "boundary"), pt("3", -20, 20), pt("4", -20, 0),
       pt("5", 0, 40), pt("6", -20, 40), pt("9", 500, 500, nullptr, "paper")},
      {ring("A", {"1", "2", "3", "4"}), ring("B", {"2", "5", "6", "3"}), ring("R", {"1", "2", "5"}, true, "road"),
       ring("open", {"1", "2", "3"}, false), ring("P", {"1", "2", "9"})},
      {text("t1", "LOT 5", -10, 10), text("t2", "612.3 m\xC2\xB2", -12, 10), text("t3", "SEE NOTE", -10, 11),
       text("t4", "lot 5", -10, 30), text("t5", "1,234.5 m2", -19, 39), text("t6", "12.34 ha", -2, 38)});
  j.planMeta = PlanMeta{};
  j.planMeta->planNumber = Str(" DP555 ");
  j.planMeta->headOfPower = Str("Conveyancing Act 1919\nLocal Government Act 1993; ");
  j.planMeta->lga = Str("Sydney");
  j.crs = Str("EPSG:7855");
  const CifPlan plan = projectToCifPlan(j);
  EXPECT_EQ(plan.points.size(), 6u);  // the paper-space point is not part of the plan
  // The code "Boundary" comes out lowercased as the role, and point 3 has no code, so it has no
  // role.
  EXPECT_EQ(plan.points[0].pntSurv, "boundary");
  EXPECT_FALSE(plan.points[2].pntSurv);
  ASSERT_EQ(plan.parcels.size(), 4u);
  // A and B both carry a lot 5 label. The first keeps the name as a whole parcel, and the second
  // becomes a part of it.
  EXPECT_EQ(plan.parcels[0].name, "5");
  EXPECT_EQ(plan.parcels[0].area, 612.3);
  EXPECT_FALSE(plan.parcels[0].isPart);
  EXPECT_EQ(plan.parcels[1].name, "5");
  EXPECT_EQ(plan.parcels[1].isPart, true);
  // Of the two area labels in B, the one nearer the ring's vertex mean (-10, 30).
  EXPECT_EQ(plan.parcels[1].area, 123400);
  // R has no lot label and lies on layer road, so it takes class Road and keeps its string id as
  // its name.
  EXPECT_EQ(plan.parcels[2].klass, "Road");
  EXPECT_EQ(plan.parcels[2].name, "R");
  EXPECT_EQ(plan.parcels[3].name, "P");
  // The plan number is trimmed. EPSG:7855 becomes the zone-55 datum, and the head of power is
  // split at the newline and the semicolon, with the empty tail dropped.
  EXPECT_EQ(plan.planNumber, "DP555");
  EXPECT_EQ(plan.datum, (Datum{"MGA2020_Zone55", "MGA2020_Zone55", 55}));
  EXPECT_EQ(plan.header->headOfPower, (std::vector<std::string>{"Conveyancing Act 1919", "Local Government Act 1993"}));
  EXPECT_EQ(plan.adminArea->lga, "Sydney");
  EXPECT_TRUE(plan.observations.empty());  // nothing stated, nothing derived
}

// a sits nearest the midpoint (0,10) of edge 1-2 and claims it. b also falls nearest that edge but
// finds it already claimed. c at (-5,5) is 50 squared from both (0,10) and (-10,0), a tie, so it
// claims nothing. d claims edge 3-4. Only three observations come out.
TEST(StatedObservations, LabelsClaimSegmentsOnce) {
  Project j = jobWith(
      {pt("1", 0, 0, "boundary"), pt("2", 0, 20, "boundary"), pt("3", -20, 20, "control"), pt("4", -20, 0, "reference"),
       pt("7", 50, 50), pt("8", 60, 60)},
      {ring("A", {"1", "2", "3", "4"}), ring("L2", {"7", "8"}, false), ring("L3", {"8", "1"}, false),
       ring("dup", {"2", "1"}, false)},
      {text("a", DIM_90, 1, 10, "A"), text("b", DIM_90, 1.5, 10, "A"), text("c", DIM_90, -5, 5, "A"),
       text("d", DIM_270, -20.5, 10, "A"), text("e", DIM_270, -10, 65, "L3"), text("f", DIM_90, 0, 10, "dup")});
  j.lineSchedule = LineSchedule{};
  LineScheduleEntry row1;
  row1.ref = 1;
  row1.string = Str("L2");
  row1.bearing = Str("45\xC2\xB0" "00\xE2\x80\xB2" "00\xE2\x80\xB3");
  row1.distance = Str("14.14");
  LineScheduleEntry row2 = row1;
  row2.ref = 2;
  row2.string = Str("L3");
  row2.arc = Str("5.00");
  j.lineSchedule->entries = {row1, row2};
  // Maps a point name to its code, or to nullopt when the point has none. The purposes expected
  // below follow the codes of each segment's ends.
  const PointRoleLookup roles = [&](std::string_view n) -> std::optional<std::string> {
    for (std::size_t i = 0; i < j.points.size(); ++i)
      if (j.points[i].pt == n && j.points[i].code.has()) return j.points[i].code.str();
    return std::nullopt;
  };
  const auto obs = statedObservations(j, roles);
  ASSERT_EQ(obs.size(), 3u);
  EXPECT_EQ(obs[0].from, "1");
  EXPECT_EQ(obs[0].to, "2");
  EXPECT_EQ(obs[0].azimuth, 90.0);
  EXPECT_EQ(obs[0].distance, 20.0);
  EXPECT_EQ(obs[0].purpose, "boundary");
  EXPECT_EQ(obs[1].from, "3");
  EXPECT_EQ(obs[1].to, "4");
  EXPECT_EQ(obs[1].azimuth, 270.0);
  // Point 3 is a control point and point 4 a reference, and that pair is expected as traverse.
  EXPECT_EQ(obs[1].purpose, "traverse");
  EXPECT_EQ(obs[2].from, "7");  // the schedule row of the two-point line
  EXPECT_EQ(obs[2].azimuth, 45.0);
  EXPECT_EQ(obs[2].distance, 14.14);
  // Points 7 and 8 have no code, and the line's observation is expected as sideshot.
  EXPECT_EQ(obs[2].purpose, "sideshot");
}

// Builds twenty closed rings of 3 to 8 vertices (m = 3 + k%6) at random radii about spread
// centres. The same vertices go into a shapely script, so an independent library computes each
// area.
TEST(ProjectToCif, DerivedRingsKeepTheirAreaAgainstShapely) {
  if (!testtool::havePythonModule("shapely")) GTEST_SKIP() << "shapely missing";
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point> points;
  std::vector<SurveyString> strings;
  std::ostringstream py;
  // Seventeen significant digits print each double exactly enough that shapely sees the same
  // coordinates.
  py.precision(17);
  py << "from shapely.geometry import Polygon\n";
  int id = 1;
  for (int k = 0; k < 20; ++k) {
    const double cn = 6250000 + 100 * k, ce = 330000 + 50 * (k % 4);
    const int m = 3 + k % 6;
    SurveyString s;
    s.id = Str("R" + std::to_string(k));
    s.closed = true;
    py << "print(Polygon([";
    for (int v = 0; v < m; ++v) {
      const double a = 2 * PI * v / m, r = 10 + 20 * u(rng);
      Point p;
      p.pt = Str(std::to_string(id++));
      p.n = cn + r * std::cos(a);
      p.e = ce + r * std::sin(a);
      // Written east first, then north. Area does not depend on the axis order.
      py << "(" << p.e << "," << p.n << "),";
      s.pts.push_back(p.pt);
      points.push_back(p);
    }
    py << "]).area)\n";
    strings.push_back(s);
  }
  const Project j = jobWith(points, strings, {});
  const CifPlan plan = projectToCifPlan(j);
  // Each printed line is one area, in ring order, which row k matches to parcel k.
  const auto out = testtool::runTool(testtool::SYSTEM_PYTHON, py.str());
  ASSERT_TRUE(out);
  const auto rows = testtool::numberRows(*out);
  ASSERT_EQ(plan.parcels.size(), 20u);
  std::unordered_map<std::string, PlanePoint> at;
  for (const auto& p : plan.points) at[p.name] = {p.n, p.e};
  for (std::size_t k = 0; k < plan.parcels.size(); ++k) {
    std::vector<PlanePoint> verts;
    // The vertices are rebuilt from the plan's own points, so the check covers what
    // projectToCifPlan wrote and not the input job.
    for (const auto& r : plan.parcels[k].geometry->pointRefs) verts.push_back(at[r]);
    EXPECT_NEAR(parcelArea(verts), rows[k][0], 1e-6 * rows[k][0]) << k;
  }
}

TEST(ProjectToCif, ThroughTheFileAndBack) {
  // Points 1 and 2 are boundary, and the DIM_90 label sits just north of their midpoint.
  Project j = jobWith({pt("1", 6250000, 330000, "boundary"), pt("2", 6250000, 330020, "boundary"),
                       pt("3", 6249980, 330020, "occupation"), pt("4", 6249980, 330000, "building return")},
                      {ring("A", {"1", "2", "3", "4"})}, {text("t", "LOT 12", 6249990, 330010), text("d", DIM_90, 6250001, 330010, "A")});
  j.crs = Str("EPSG:7856");
  const CifPlan plan = projectToCifPlan(j);
  // The job goes to a plan, to LandXML text (time 0), back to a plan and then to a job, so roles,
  // lot names and stated observations must survive every step.
  const auto back = landxmlToCifPlan(buildCifLandXML(plan, 0));
  ASSERT_TRUE(back.errors.empty());
  EXPECT_EQ(back.plan.parcels[0].name, "12");
  EXPECT_EQ(back.plan.points[2].pntSurv, "occupation");
  EXPECT_EQ(back.plan.points[3].pntSurv, "building return");
  ASSERT_EQ(back.plan.observations.size(), 1u);
  EXPECT_EQ(back.plan.observations[0].azimuth, 90.0);
  EXPECT_EQ(back.plan.observations[0].purpose, "boundary");
  const Job shown = cifPlanToProject(back.plan, "Imported CIF", CLOCK);
  // The imported lot's name "12" becomes the string id, and its class becomes the layer.
  EXPECT_EQ(shown->strings[0].id, "12");
  EXPECT_EQ(shown->strings[0].layer, "Lot");
}

TEST(StatedObservations, LongTraverseMatchesAnExhaustiveSearch) {
  // A zig-zag traverse of 300 legs, a label near a random point of the plan for each leg; each label
  // must claim what the nearest of all midpoints (found here by trying every one) says.
  std::mt19937 rng(5);
  // Northings zig-zag by 7 while climbing 0.5 per point: i=0 gives 1000, i=1 gives 1007.5, i=2
  // gives 1001. That makes 301 points and 300 legs spread over 900 east.
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point> pts;
  SurveyString s;
  s.id = Str("T");
  for (int i = 0; i <= 300; ++i) {
    Point p;
    p.pt = Str(std::to_string(i + 1));
    p.n = 1000 + 7.0 * (i % 2) + i * 0.5;
    p.e = 2000 + i * 3.0;
    pts.push_back(p);
    s.pts.push_back(p.pt);
  }
  std::vector<TextAnnotation> notes;
  for (int k = 0; k < 300; ++k)
    notes.push_back(text("x", DIM_90, 1000 + u(rng) * 160, 2000 + u(rng) * 900, "T"));
  const Project j = jobWith(pts, {s}, notes);
  // An empty lookup, so no point has a role.
  const auto obs = statedObservations(j, {});
  std::vector<bool> claimed(300, false);
  std::vector<std::string> expected;
  // A reference search over every leg midpoint, taking labels in their order. A label claims its
  // nearest leg only if that leg is still free and no other leg is equally near. Leg i starts at
  // point i+1.
  for (const auto& a : notes) {
    double d1 = INFINITY, d2 = INFINITY;
    int best = 0;
    for (int i = 0; i < 300; ++i) {
      const double mn = (pts[i].n + pts[i + 1].n) / 2, me = (pts[i].e + pts[i + 1].e) / 2;
      const double d = (mn - a.n) * (mn - a.n) + (me - a.e) * (me - a.e);
      // A new nearest pushes the old nearest into second place.
      if (d < d1) d2 = d1, d1 = d, best = i;
      else if (d < d2) d2 = d;
    }
    // The label claims nothing when its nearest leg is already claimed or when the top two
    // distances tie.
    if (claimed[best] || d1 == d2) continue;
    claimed[best] = true;
    expected.push_back(std::to_string(best + 1));
  }
  ASSERT_EQ(obs.size(), expected.size());
  // Observations must come in label order, each from the start of the leg that label claimed.
  for (std::size_t i = 0; i < obs.size(); ++i) EXPECT_EQ(obs[i].from, expected[i]) << i;
}
