/*
 * Tests building a horizontal alignment from points of intersection in plane coordinates
 * (northing, easting) with circular curves. Radii come either from one value for every PI or from
 * a per-PI list. Checks cover the tangent points, arcs with bulges, the curve table, named
 * stationing, warnings, refusal of overlapping curves, and the HTML report.
 */
#include "geom/alignment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geom/angles.h"

namespace varnel {
namespace {

// The base point is in northing, easting order. at() offsets it in metres.
constexpr PlanePoint O{6250948.345, 334368.633};
PlanePoint at(double dn, double de) { return {O.n + dn, O.e + de}; }

TEST(Alignment, OneLeftCurveWithChainage) {
  // The path runs 300 m east, then 300 m north: a 90° left turn. With R 100, T = R·tan 45° = 100,
  // so TC sits at easting +200 and CT at northing +100. The arc is R·π/2 = 50π long, with bulge
  // tan(90°/4) = tan(π/8). Stations run 0, 200, 200+50π, and then 200 m more to the end.
  const auto a = buildHAlignment({at(0, 0), at(0, 300), at(300, 300)}, AlignmentRadii{{}, 100.0});
  ASSERT_TRUE(a);
  ASSERT_EQ(a->vertices.size(), 4u);
  EXPECT_NEAR(a->vertices[1].e, O.e + 200, 1e-9);  // TC 100 m back from the PI
  EXPECT_NEAR(a->vertices[2].n, O.n + 100, 1e-9);  // CT 100 m on
  ASSERT_EQ(a->arcs.size(), 1u);
  EXPECT_EQ(a->arcs[0].at, 1);
  EXPECT_NEAR(a->arcs[0].bulge, std::tan(PI / 8), 1e-12);  // a left turn is counter-clockwise
  ASSERT_EQ(a->curves.size(), 1u);
  EXPECT_EQ(a->curves[0].pi, 1);
  EXPECT_NEAR(a->curves[0].deflectionDeg, -90, 1e-9);
  EXPECT_NEAR(a->curves[0].tangent, 100, 1e-9);
  EXPECT_NEAR(a->curves[0].length, 50 * PI, 1e-9);
  const char* names[] = {"Start", "TC@PI1", "CT@PI1", "End"};
  const double stations[] = {0, 200, 200 + 50 * PI, 400 + 50 * PI};
  ASSERT_EQ(a->stationing.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a->stationing[i].name, names[i]);
    EXPECT_NEAR(a->stationing[i].station, stations[i], 1e-9);
  }
  EXPECT_NEAR(a->length, 400 + 50 * PI, 1e-9);
  EXPECT_TRUE(a->warnings.empty());
}

TEST(Alignment, StraightThroughPisAndRadiusLists) {
  // A single point has no leg, so no alignment is built.
  EXPECT_FALSE(buildHAlignment({at(0, 0)}, AlignmentRadii{{}, 100.0}));
  // A zero radius at PI1, a deflection far below 1e-7 degrees at PI2, a curve at PI3 by list.
  const std::vector<PlanePoint> pis{at(0, 0), at(0, 100), at(100, 100), at(200, 100 + 1e-12), at(200, 300)};
  // The list holds one radius per point, endpoints included. PI1's zero radius and PI2's near-zero
  // deflection give no curve, PI2's 50 is unused, and PI3 gets 40.
  const auto a = buildHAlignment(pis, AlignmentRadii{{0, 0, 50, 40, 0}, {}});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->stationing[1].name, "PI1 (no curve)");
  EXPECT_EQ(a->stationing[2].name, "PI2 (no curve)");
  EXPECT_EQ(a->stationing[3].name, "TC@PI3");
  // With no curves before it, PI2's station is simply the 100 m + 100 m of legs.
  EXPECT_NEAR(a->stationing[2].station, 200, 1e-9);
  ASSERT_EQ(a->curves.size(), 1u);
  EXPECT_NEAR(a->curves[0].deflectionDeg, 90, 1e-6);
  EXPECT_LT(a->arcs[0].bulge, 0);  // right turn: clockwise
}

TEST(Alignment, LongTangentWarnsButOverlappingCurvesAreRefused) {
  // R 150 at a right angle gives T 150, longer than the 100 m first leg. The result is a warning,
  // not a refusal.
  const auto warned = buildHAlignment({at(0, 0), at(0, 100), at(300, 100)}, AlignmentRadii{{}, 150.0});
  ASSERT_TRUE(warned);
  ASSERT_EQ(warned->warnings.size(), 1u);
  EXPECT_EQ(warned->warnings[0],
            "PI1: radius 150 m too large \xE2\x80\x94 curve overlaps the adjacent tangent (T 150.00 m).");

  // Two right-angle curves 300 m apart: tangents of 100 m each fit, 200 m each overlap.
  const std::vector<PlanePoint> pis{at(0, 0), at(0, 300), at(300, 300), at(300, 600)};
  // Here T is 150 at each PI, and 150 + 150 fits the 300 m middle leg exactly. With 200 + 200 =
  // 400 m the build is refused, and the reason is written to why.
  EXPECT_TRUE(buildHAlignment(pis, AlignmentRadii{{}, 150.0}));
  std::string why;
  EXPECT_FALSE(buildHAlignment(pis, AlignmentRadii{{}, 200.0}, &why));
  EXPECT_EQ(why,
            "PI1 and PI2: the curves overlap on the tangent between them (T 200.00 m + T 200.00 m is longer than "
            "the 300.00 m tangent) \xE2\x80\x94 reduce a radius.");
}

TEST(Alignment, Report) {
  const auto a = buildHAlignment({at(0, 0), at(0, 300), at(300, 300)}, AlignmentRadii{{}, 100.0});
  ASSERT_TRUE(a);
  const std::string html = buildAlignmentReportHtml(*a, "Smith & Co <Road 1>");
  // The title is HTML-escaped.
  EXPECT_NE(html.find("<title>Smith &amp; Co &lt;Road 1&gt;</title>"), std::string::npos);
  // 400 + 50π = 557.080 m.
  EXPECT_NE(html.find("Total length 557.080 m \xC2\xB7 1 curve(s)"), std::string::npos);
  EXPECT_NE(html.find("<td>PI1</td><td class=\"num\">100.000</td><td class=\"num\">90.0000\xC2\xB0</td><td>L</td>"),
            std::string::npos);
  // The TC easting, 334368.633 + 200, is printed with thousands separators.
  EXPECT_NE(html.find("<td>TC@PI1</td><td class=\"num\">200.000</td><td class=\"num\">334,568.633</td>"
                      "<td class=\"num\">6,250,948.345</td>"),
            std::string::npos);
  const auto straight = buildHAlignment({at(0, 0), at(0, 300)}, AlignmentRadii{{}, 100.0});
  ASSERT_TRUE(straight);
  const std::string plain = buildAlignmentReportHtml(*straight);
  EXPECT_NE(plain.find("<h1>Horizontal alignment</h1>"), std::string::npos);
  EXPECT_NE(plain.find(">no curves<"), std::string::npos);
  EXPECT_EQ(plain.find("class=\"warn\""), std::string::npos);
}

}  // namespace
}  // namespace varnel
