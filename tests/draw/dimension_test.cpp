/*
 * Tests addDimension on small jobs built from a layer list: the text annotation it adds, the
 * dimension layer it creates or reuses, the ids it assigns, and its refusal of degenerate point
 * pairs. Each call returns a new job in its result, and the tests check that the job passed in
 * keeps its annotations and layers.
 */
#include "draw/dimension.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/rules.h"

namespace varnel::draw {
namespace {

// Wraps the layers into a project named "t" and makes a job from it.
Job jobWithLayers(std::vector<Layer> layers) {
  Project p;
  p.name = Str("t");
  p.layers = PVec<Layer>::fromVector(std::move(layers));
  return makeJob(std::move(p));
}

TEST(AddDimension, CreatesTheAnnotationAndItsLayer) {
  const Job job = jobWithLayers({defaultLayer()});
  // Points are (n, e). From (0,0) to (10,5) the linear measure is the easting difference, 5, shown
  // as "5.00" with two digits. The text sits at the position's northing 20, midway in easting at
  // 2.5, rotated 90. An empty layer name sends it to a new DIMENSIONS layer.
  const auto r = addDimension(job, DimensionKind::linear, {0, 0}, {10, 5}, {20, 5},
                              {.height = 2, .layer = "", .digits = 2});
  EXPECT_EQ(r.id, "T1");
  EXPECT_EQ(r.measure, 5);
  ASSERT_EQ(r.job->annotations.size(), 1u);
  const TextAnnotation& t = r.job->annotations[0];
  EXPECT_EQ(t.id.view(), "T1");
  EXPECT_EQ(t.text.view(), "5.00");
  EXPECT_EQ(t.n, 20);
  EXPECT_EQ(t.e, 2.5);
  EXPECT_EQ(t.height, 2);
  EXPECT_EQ(t.rot, OptNum(90));
  EXPECT_EQ(t.anchor.view(), "middle");
  EXPECT_EQ(t.layer.view(), "DIMENSIONS");
  ASSERT_TRUE(t.dim);
  EXPECT_EQ(t.dim->kind.view(), "linear");
  EXPECT_EQ(t.dim->b.n, 10);
  EXPECT_EQ(t.dim->pos.e, 5);
  ASSERT_EQ(r.job->layers.size(), 2u);
  EXPECT_EQ(r.job->layers[1].name.view(), "DIMENSIONS");
  EXPECT_EQ(r.job->layers[1].hex.view(), "#7a5230");
  EXPECT_TRUE(r.job->layers[1].visible);
  // The job handed in is untouched.
  EXPECT_EQ(job->annotations.size(), 0u);
  EXPECT_EQ(job->layers.size(), 1u);

  // A second one reuses the layer and takes the next id; the given height and layer are used.
  const auto r2 = addDimension(r.job, DimensionKind::aligned, {0, 0}, {3, 4}, {0, 0},
                               {.height = 0.5, .layer = "DIMENSIONS", .digits = 3});
  EXPECT_EQ(r2.id, "T2");
  EXPECT_EQ(r2.job->layers.size(), 2u);
  EXPECT_EQ(r2.job->annotations[1].text.view(), "5.000");
  EXPECT_EQ(r2.job->annotations[1].height, 0.5);
  EXPECT_EQ(r2.job->annotations[1].dim->kind.view(), "aligned");
}

TEST(AddDimension, RefusesCoincidentPointsAndLeavesTheJob) {
  const Job job = jobWithLayers({defaultLayer()});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Exact coincidence, points 1e-12 apart and a NaN coordinate are all refused with the same
  // message.
  const PlanePoint bad[][2] = {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1 + 1e-12}}, {{nan, 0}, {1, 1}}};
  for (const auto& ab : bad) {
    try {
      addDimension(job, DimensionKind::aligned, ab[0], ab[1], {5, 5});
      FAIL() << "accepted";
    } catch (const OperationError& e) {
      EXPECT_STREQ(e.what(), "A dimension needs two distinct points.");
    }
  }
  // After every refusal the original job still has no annotations and one layer.
  EXPECT_EQ(job->annotations.size(), 0u);
  EXPECT_EQ(job->layers.size(), 1u);
}

}  // namespace
}  // namespace varnel::draw
