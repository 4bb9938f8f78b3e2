// The segments that draw a patterned fill.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "draw/hatch_engine.h"
#include "geom/hatch_patterns.h"

using namespace varnel;
using namespace varnel::draw;

namespace {
std::vector<WorldPt> box(double n0, double e0, double n1, double e1) { return {{n0, e0}, {n0, e1}, {n1, e1}, {n1, e0}}; }
Hatch hatchOf(const char* pattern, double angle = NAN, double spacing = NAN) {
  Hatch h;
  h.pattern = Str(pattern);
  if (!std::isnan(angle)) h.angle = angle;
  if (!std::isnan(spacing)) h.spacing = spacing;
  return h;
}
// Inside by the even-odd rule over the outline and islands.
bool inside(const WorldPt& q, const std::vector<std::vector<WorldPt>>& rings) {
  bool in = false;
  for (const auto& r : rings)
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
      if ((r[i].n > q.n) != (r[j].n > q.n) && q.e < (r[j].e - r[i].e) * (q.n - r[i].n) / (r[j].n - r[i].n) + r[i].e)
        in = !in;
  return in;
}
}  // namespace

TEST(HatchEngine, LinesAreSpacedInsideTheOutlineAndSplitByIslands) {
  const auto square = box(0, 0, 10, 10);
  // Horizontal lines a metre apart: none on the edges, each from edge to edge.
  auto segs = hatchLines(square, {}, hatchOf("lines", 0, 1));
  ASSERT_EQ(segs.size(), 9u);
  for (std::size_t k = 0; k < segs.size(); ++k) {
    EXPECT_NEAR(segs[k].first.n, k + 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(segs[k].second.e - segs[k].first.e), 10, 1e-9);
  }
  EXPECT_EQ(hatchLines(square, {}, hatchOf("cross", 0, 1)).size(), 18u);
  // A hole: the lines that cross it are cut in two, and nothing is drawn inside it.
  const auto hole = box(4, 4, 6, 6);
  const std::span<const WorldPt> islands[] = {hole};
  segs = hatchLines(square, islands, hatchOf("lines", 0, 1));
  EXPECT_EQ(segs.size(), 11u);
  for (const auto& [a, b] : segs) {
    const WorldPt mid{(a.n + b.n) / 2, (a.e + b.e) / 2};
    EXPECT_FALSE(mid.n > 4 && mid.n < 6 && mid.e > 4 && mid.e < 6);
  }
  // A scanline through two vertices crosses each once: one line, edge to edge.
  const std::vector<WorldPt> diamond{{0, 5}, {5, 10}, {10, 5}, {5, 0}};
  segs = hatchLines(diamond, {}, hatchOf("lines", 0, 5));
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_NEAR(std::fabs(segs[0].second.e - segs[0].first.e), 10, 1e-9);
  // Nothing to stroke: a solid fill, or too small an outline.
  EXPECT_TRUE(hatchLines(square, {}, hatchOf("solid")).empty());
  EXPECT_TRUE(hatchLines(std::vector<WorldPt>{{0, 0}, {1, 1}}, {}, hatchOf("lines")).empty());
  // Automatic spacing: the diagonal over 24; 1 for an outline without extent.
  EXPECT_DOUBLE_EQ(autoSpacing(box(0, 0, 3, 4)), 5.0 / 24);
  EXPECT_DOUBLE_EQ(autoSpacing(std::vector<WorldPt>{{2, 2}, {2, 2}, {2, 2}}), 1);
  EXPECT_EQ(hatchLines(square, {}, hatchOf("lines", 0)).size(), 16u);  // 10 / (√200 / 24) = 16.97
}

TEST(HatchEngine, TheDrawingsOwnDefinitionIsDrawnAsItStands) {
  // Lines along east every 2 m from the origin, dashed 1 on, 1 off: the bottom edge carries one
  // (a definition line is placed where it falls), the top edge none.
  Hatch h = hatchOf("user");
  PatternLine l;
  l.origin = {0, 0};
  l.delta = {0, 2};
  l.dash = std::vector<double>{1, -1};
  h.patternDef = std::vector<PatternLine>{l};
  const auto segs = hatchLines(box(0, 0, 10, 10), {}, h);
  ASSERT_EQ(segs.size(), 25u);
  for (const auto& [a, b] : segs) {
    EXPECT_NEAR(std::fmod(a.n, 2), 0, 1e-12);
    EXPECT_NEAR(std::fabs(b.e - a.e), 1, 1e-12);
    EXPECT_NEAR(std::fmod(std::min(a.e, b.e), 2), 0, 1e-12);
  }
  // Offsets are stated in the drawing's axes, turned with the line: lines running north every 2 m
  // step 2 m east, written (2, 0) whatever their angle.
  h.patternDef->front().angle = 90;
  h.patternDef->front().delta = {-2, 0};
  h.patternDef->front().dash.reset();
  const auto north = hatchLines(box(0, 0.5, 10, 10.5), {}, h);
  ASSERT_EQ(north.size(), 5u);
  for (const auto& [a, b] : north) {
    EXPECT_NEAR(a.e, b.e, 1e-9);
    EXPECT_NEAR(std::fmod(a.e + 1e-9, 2), 0, 1e-6);
    EXPECT_NEAR(std::fabs(b.n - a.n), 10, 1e-9);
  }
  h.patternDef->front().angle = 0;
  h.patternDef->front().delta = {0, 2};
  // A dot is a short stroke either side of its place.
  h.patternDef->front().dash = std::vector<double>{0, -1};
  const auto dots = hatchLines(box(0, 0, 10, 10), {}, h);
  ASSERT_FALSE(dots.empty());
  EXPECT_NEAR(std::fabs(dots[1].second.e - dots[1].first.e), 0.04, 1e-12);
}

TEST(HatchEngine, EveryPatternStaysInsideItsFillAndWithinBounds) {
  // Every catalogue pattern, turned and spaced at random over an awkward outline with a hole: each
  // piece lies inside the fill, and a hopeless spacing stays within the segment bound.
  const std::vector<WorldPt> outline{{0, 0}, {3, 20}, {18, 14}, {9, 9}, {20, 2}};
  const auto hole = box(6, 8, 9, 12);
  const std::span<const WorldPt> islands[] = {hole};
  const std::vector<std::vector<WorldPt>> rings{outline, hole};
  std::mt19937 rng(3);
  for (const HatchPattern& pattern : builtinHatchPatterns()) {
    for (int k = 0; k < 4; ++k) {
      const std::string id(pattern.id);
      const auto segs = hatchLines(outline, islands,
                                   hatchOf(id.c_str(), std::uniform_real_distribution<double>(0, 360)(rng),
                                           std::uniform_real_distribution<double>(0.2, 2)(rng)));
      if (pattern.families.empty() && id == "solid") {
        EXPECT_TRUE(segs.empty());
        continue;
      }
      EXPECT_FALSE(segs.empty()) << id;
      for (const auto& [a, b] : segs) {
        for (double f : {0.02, 0.5, 0.98}) {
          const WorldPt q{a.n + f * (b.n - a.n), a.e + f * (b.e - a.e)};
          ASSERT_TRUE(inside(q, rings)) << id << " at " << q.n << ", " << q.e;
        }
      }
    }
  }
  EXPECT_LE(hatchLines(outline, islands, hatchOf("brick", 0, 1e-4)).size(), HATCH_MAX_SEGMENTS);
  EXPECT_TRUE(hatchLines(outline, islands, hatchOf("lines", 0, 1e-7)).empty());  // too many lines: left out
}
