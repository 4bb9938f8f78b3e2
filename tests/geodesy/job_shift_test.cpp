/*
 * Tests whole-job operations that move drafted geometry: the conformal datum shift between GDA94
 * and GDA2020, the same shift through an NTv2 grid with a conformal fallback outside it, and
 * scaling about a base point. A sample job near Sydney holds points, a string with a circle, text
 * with a leader and a dimension, a hatch ring, a block reference, an image and a viewport, with
 * some items in paper space. Each test checks which coordinates change, which stay put, and that
 * the input job is left untouched.
 */
#include "geodesy/job_shift.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geodesy/datum.h"
#include "geodesy/tm.h"

namespace varnel {
namespace {

// Height defaults to NaN, and space is set only when a name is given; otherwise it keeps its
// default.
Point point(const char* id, double n, double e, double z = NAN, const char* space = nullptr) {
  Point p;
  p.pt = Str(id);
  p.n = n;
  p.e = e;
  p.z = z;
  if (space) p.space = Str(space);
  return p;
}

// A small drafted job near Sydney in zone 56 with one of every kind of positioned entity.
Job sampleJob(const char* crs) {
  Project p;
  p.name = Str("t");
  p.crs = Str(crs);
  p.points = PVec<Point>{point("1", 6250948.3455, 334368.6336, 12.5), point("2", 6251000, 334400),
                         point("P", 100, 50, NAN, "paper")};
  SurveyString s;
  s.id = Str("L1");
  s.pts = {Str("1"), Str("2")};
  CircleSpec c;
  c.radius = 10;
  c.n = 6250948.3455;
  c.e = 334368.6336;
  s.circle = c;
  p.strings = PVec<SurveyString>{s};
  TextAnnotation a;
  a.id = Str("T1");
  a.text = Str("label");
  a.n = 6250948.3455;
  a.e = 334368.6336;
  a.height = 2.5;
  a.leader = TextLeader{6251000, 334400, {}, {}, {}, {}};
  DimensionSpec d;
  d.kind = Str("aligned");
  d.a = {6250948.3455, 334368.6336, {}};
  d.b = {6251000, 334400, {}};
  d.pos = {6251010, 334390, {}};
  a.dim = d;
  TextAnnotation paper = a;
  paper.id = Str("T2");
  paper.n = 20;
  paper.e = 30;
  paper.space = Str("paper");
  // The paper copy drops its dimension and leader, so only its anchor position is tested as fixed.
  paper.dim.reset();
  paper.leader.reset();
  p.annotations = PVec<TextAnnotation>{a, paper};
  Hatch h;
  h.id = Str("H1");
  h.boundary = Str("");
  h.pattern = Str("SOLID");
  h.ring = std::vector<NE>{{6251000, 334400, {}}, {6251010, 334400, {}}, {6251010, 334410, {}}};
  p.hatches = PVec<Hatch>{h};
  BlockRef b;
  b.id = Str("ins1");
  b.name = Str("TREE");
  b.n = 6251000;
  b.e = 334400;
  p.blockRefs = PVec<BlockRef>{b};
  RasterImage im;
  im.id = Str("IMG1");
  im.src = Str("data:");
  im.n = 6251000;
  im.e = 334400;
  im.width = 100;
  im.height = 50;
  p.images = PVec<RasterImage>{im};
  Viewport v;
  v.id = Str("VP1");
  v.viewN = 6251000;
  v.viewE = 334400;
  v.viewHeight = 200;
  p.viewports = {v};
  return makeJob(std::move(p));
}

TEST(DatumShift, MovesEveryModelSpaceEntityAndNothingOnPaper) {
  const Job before = sampleJob("EPSG:28356");
  const DatumShiftResult r = shiftProjectDatum(before, DatumDirection::to2020);
  const Project& a = *r.project;
  EXPECT_EQ(a.crs.view(), "EPSG:7856");
  // Only the two model-space points count as updated; paper point P is skipped.
  EXPECT_EQ(r.updated, 2u);
  EXPECT_NEAR(r.meanShift, 1.5, 0.1);  // Sydney moves about 1.5 m north-north-east

  // The expected position of a grid point, computed directly.
  auto expected = [](double n, double e) {
    const GeoCoord g = mgaInverse(e, n, 56);
    const Geodetic t = gda94ToGda2020({g.lat, g.lon, 0});
    const UtmCoord u = mgaForward(t.lat, t.lon, 56);
    return PlanePoint{u.n, u.e};
  };
  const PlanePoint p1 = expected(6250948.3455, 334368.6336), p2 = expected(6251000, 334400);
  EXPECT_EQ(a.points[0].n, p1.n);
  EXPECT_EQ(a.points[0].e, p1.e);
  EXPECT_GT(a.points[0].n - 6250948.3455, 1.3);  // north
  EXPECT_GT(a.points[0].e - 334368.6336, 0.4);   // east
  EXPECT_EQ(a.points[0].z.value(), 12.5);        // heights never change
  EXPECT_EQ(a.points[2].n, 100);                 // paper space stays
  EXPECT_EQ(a.strings[0].circle->n.value(), p1.n);
  EXPECT_EQ(a.strings[0].circle->radius, 10);
  EXPECT_EQ(a.annotations[0].n, p1.n);
  EXPECT_EQ(a.annotations[0].leader->e, p2.e);
  EXPECT_EQ(a.annotations[0].dim->a.n, p1.n);
  EXPECT_EQ(a.annotations[0].dim->b.e, p2.e);
  // The dimension's text position moves too, so it no longer equals its drafted northing of
  // 6251010.
  EXPECT_NE(a.annotations[0].dim->pos.n, 6251010);
  EXPECT_EQ(a.annotations[0].height, 2.5);
  EXPECT_EQ(a.annotations[1].n, 20);  // paper text stays
  EXPECT_EQ((*a.hatches[0].ring)[0].n, p2.n);
  EXPECT_EQ(a.blockRefs[0].e, p2.e);
  EXPECT_EQ(a.images[0].n, p2.n);
  EXPECT_EQ(a.images[0].width, 100);
  EXPECT_EQ(a.viewports[0].viewN, p2.n);
  // The shift returns a new project, and the original job still holds its drafted coordinates.
  EXPECT_EQ(before->points[0].n, 6250948.3455);  // the old job is untouched

  EXPECT_EQ(datumSummary(r, DatumDirection::to2020).substr(0, 48), "Datum shifted to GDA2020: 2 points moved, mean s");

  // And back again, to well below a millimetre.
  const DatumShiftResult b = shiftProjectDatum(r.project, DatumDirection::to94);
  EXPECT_EQ(b.project->crs.view(), "EPSG:28356");
  EXPECT_NEAR(b.project->points[0].n, 6250948.3455, 1e-6);
  EXPECT_NEAR(b.project->points[0].e, 334368.6336, 1e-6);
}

TEST(DatumShift, ZoneAndReferenceFromTheJob) {
  // The result's zone comes from the job's reference. A reference without a zone, such as 4326 or
  // empty, ends up in zone 56.
  EXPECT_EQ(shiftProjectDatum(sampleJob("EPSG:28355"), DatumDirection::to2020).project->crs.view(), "EPSG:7855");
  EXPECT_EQ(shiftProjectDatum(sampleJob("EPSG:4326"), DatumDirection::to2020).project->crs.view(), "EPSG:7856");
  EXPECT_EQ(shiftProjectDatum(sampleJob(""), DatumDirection::to94).project->crs.view(), "EPSG:28356");
  EXPECT_EQ(defaultDatumDirection("EPSG:28356"), DatumDirection::to2020);
  EXPECT_EQ(defaultDatumDirection("EPSG:7855"), DatumDirection::to94);
  // An empty reference defaults to shifting towards GDA2020. A 4326 reference, which has no datum
  // family, is never treated as already on the target datum.
  EXPECT_EQ(defaultDatumDirection(""), DatumDirection::to2020);
  EXPECT_TRUE(alreadyOnTargetDatum("EPSG:7856", DatumDirection::to2020));
  EXPECT_FALSE(alreadyOnTargetDatum("EPSG:28356", DatumDirection::to2020));
  EXPECT_FALSE(alreadyOnTargetDatum("EPSG:4326", DatumDirection::to94));

  Project empty;
  empty.crs = Str("EPSG:28356");
  const DatumShiftResult r = shiftProjectDatum(makeJob(empty), DatumDirection::to2020);
  EXPECT_EQ(r.updated, 0u);
  EXPECT_EQ(r.meanShift, 0);
  // With no points, both the updated count and the mean shift are zero, and the summary still
  // prints three decimals.
  EXPECT_EQ(datumSummary(r, DatumDirection::to2020), "Datum shifted to GDA2020: 0 points moved, mean shift 0.000 m.");
}

// A GDA94->GDA2020 grid sampled from the 7-parameter transformation over part of Sydney.
Ntv2Grid sydneyGrid() {
  // Bounds and increment are in arc-seconds, with longitude positive west as NTv2 stores it, so
  // 151.4°E becomes -151.4·3600. Nodes are spaced 30 arc-seconds apart.
  const double s = -34.0 * 3600, n = -33.7 * 3600, e = -151.4 * 3600, w = -151.0 * 3600, inc = 30;
  const auto d = *subGridDims(s, n, e, w, inc, inc);
  std::vector<float> la, lo;
  for (int r = 0; r < d.rows; ++r)
    for (int c = 0; c < d.cols; ++c) {
      const Geodetic g{(s + r * inc) / 3600, -(e + c * inc) / 3600, 0};
      const Geodetic t = gda94ToGda2020(g);
      la.push_back(static_cast<float>((t.lat - g.lat) * 3600));
      // Each node stores its shift in arc-seconds: latitude as is, and longitude negated to the
      // positive-west convention. Both are rounded to float for the grid.
      lo.push_back(static_cast<float>(-(t.lon - g.lon) * 3600));
    }
  return gdaGrid({makeSubGrid("SYD", "NONE", s, n, e, w, inc, inc, la, lo)});
}

TEST(DatumShift, GridWithFallbackOutsideIt) {
  const Ntv2Grid grid = sydneyGrid();
  Job job = sampleJob("EPSG:28356");
  Project p = *job;
  // The extra point far south falls outside the grid. It takes the conformal fallback and counts
  // in both updated and fallback.
  p.points = p.points.push_back(point("FAR", 6000000, 400000));  // far south, outside the grid
  job = makeJob(p);
  const Ntv2ShiftResult g = shiftProjectDatumNtv2(job, grid, DatumDirection::to2020);
  const DatumShiftResult c = shiftProjectDatum(job, DatumDirection::to2020);
  EXPECT_EQ(g.updated, 3u);
  EXPECT_EQ(g.fallback, 1u);
  EXPECT_EQ(g.project->crs.view(), "EPSG:7856");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(g.project->points[i].n, c.project->points[i].n, 2e-5) << i;  // a sampled grid follows the conformal
    EXPECT_NEAR(g.project->points[i].e, c.project->points[i].e, 2e-5) << i;
  }
  EXPECT_EQ(g.project->points[3].n, c.project->points[3].n);  // the fallback is exactly the conformal
  const std::string text = ntv2Summary(g, DatumDirection::to2020);
  EXPECT_NE(text.find("NTv2 datum shift to GDA2020: 3 points moved, mean shift "), std::string::npos);
  EXPECT_NE(text.find(" m, 1 via conformal fallback (outside grid)."), std::string::npos);

  const Ntv2ShiftResult back = shiftProjectDatumNtv2(g.project, grid, DatumDirection::to94);
  EXPECT_NEAR(back.project->points[0].n, 6250948.3455, 1e-6);
  EXPECT_NEAR(back.project->points[0].e, 334368.6336, 1e-6);

  Ntv2Grid other = grid;
  other.fromDatum = "NAD27";
  // A grid whose source datum is not GDA94 is refused with Ntv2Error instead of being applied.
  EXPECT_THROW(shiftProjectDatumNtv2(job, other, DatumDirection::to2020), Ntv2Error);
  EXPECT_EQ(datumPreview(g, "EPSG:7856", g.fallback).substr(0, 8), "3 points");
}

TEST(ScaleAboutBase, WholeJobPartialAndRefusals) {
  const Job job = sampleJob("EPSG:7856");
  const PlanePoint base{6250948.3455, 334368.6336};
  // Zero, negative, NaN, infinite and unit factors each return the very same job and scale
  // nothing.
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY), 1.0}) {
    const ScaleResult r = scaleAboutBase(job, base, bad);
    EXPECT_EQ(r.project, job) << bad;
    EXPECT_EQ(r.scaled, 0u);
  }
  const ScaleResult all = scaleAboutBase(job, base, 0.9996);
  // Both model points count as scaled, including the base, which stays where it is; P in paper
  // space is skipped.
  EXPECT_EQ(all.scaled, 2u);
  const Project& a = *all.project;
  EXPECT_EQ(a.points[0].n, base.n);  // the base does not move
  EXPECT_NEAR(a.points[1].n, base.n + (6251000 - base.n) * 0.9996, 1e-9);
  EXPECT_EQ(a.points[2].n, 100);  // paper space stays
  EXPECT_NEAR(a.annotations[0].leader->n, a.points[1].n, 1e-9);
  // Lengths scale too: the circle radius and image width take the factor, while text height stays.
  EXPECT_NEAR(a.strings[0].circle->radius, 9.996, 1e-12);
  EXPECT_NEAR(a.images[0].width, 99.96, 1e-12);
  EXPECT_EQ(a.annotations[0].height, 2.5);

  // A named subset scales only matching model-space points. "P" is in paper space and "nope"
  // matches nothing, which leaves one point.
  const ScaleResult some = scaleAboutBase(job, base, 0.9996, std::vector<std::string>{"2", "P", "nope"});
  EXPECT_EQ(some.scaled, 1u);
  EXPECT_NEAR(some.project->points[1].e, base.e + (334400 - base.e) * 0.9996, 1e-9);
  EXPECT_EQ(some.project->annotations[0].leader->n, 6251000);  // a partial run leaves text alone
  EXPECT_EQ(some.project->points[2].n, 100);

  EXPECT_EQ(scaleAboutBase(job, base, 0.9996, std::vector<std::string>{"nope"}).project, job);
  EXPECT_EQ(scaleAboutBase(job, base, 0.9996, std::vector<std::string>{}).project, job);
  // Any selection that moves nothing returns the original job: unknown names, an empty list, or
  // just the base point.
  EXPECT_EQ(scaleAboutBase(job, base, 0.9996, std::vector<std::string>{"1"}).project, job);  // only the base
}

}  // namespace
}  // namespace varnel
