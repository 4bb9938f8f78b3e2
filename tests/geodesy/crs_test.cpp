/*
 * Checks how coordinate reference strings map to MGA zone numbers and GDA datum families, and the
 * labels and entry cleanup offered when a new job picks its reference.
 */
#include "geodesy/crs.h"

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(Crs, ZoneFromReference) {
  struct Case {
    const char* crs;
    int zone;
  };
  // Each case pairs a reference string with the zone that mgaZoneFromCrs should return; the
  // references that give no zone of their own here (4326, empty, "5" and 7853) all expect 56.
  const Case cases[] = {{"EPSG:7855", 55}, {"EPSG:28355", 55}, {"EPSG:7854", 54}, {"EPSG:28356", 56},
                        {"EPSG:7857", 56}, {"EPSG:4326", 56},  {"", 56},          {"5", 56},
                        {"EPSG:7853", 56}, {"EPSG:32754", 54}};
  for (const auto& c : cases) EXPECT_EQ(mgaZoneFromCrs(c.crs), c.zone) << c.crs;
}

TEST(Crs, DatumFamily) {
  EXPECT_EQ(datumFromCrs("EPSG:7856"), GdaDatum::gda2020);
  EXPECT_EQ(datumFromCrs("EPSG:28354"), GdaDatum::gda94);
  EXPECT_EQ(datumFromCrs("EPSG:4326"), std::nullopt);
  EXPECT_EQ(datumFromCrs("EPSG:283567"), std::nullopt);
  EXPECT_EQ(datumFromCrs(""), std::nullopt);
  EXPECT_EQ(mgaCrs(GdaDatum::gda2020, 55), "EPSG:7855");
  EXPECT_EQ(mgaCrs(GdaDatum::gda94, 56), "EPSG:28356");
}

TEST(Crs, ChoicesForNewJobs) {
  EXPECT_STREQ(DEFAULT_CRS, "EPSG:7856");
  EXPECT_EQ(crsChoiceLabel("EPSG:7856"), "MGA2020 Zone 56 (GDA2020) \xE2\x80\x94 NSW default");
  EXPECT_EQ(crsChoiceLabel("EPSG:28354"), "MGA94 Zone 54 (GDA94)");
  EXPECT_EQ(crsChoiceLabel("EPSG:3308"), "EPSG:3308 (custom)");
  EXPECT_EQ(normaliseCrsEntry("  EPSG:3308 "), "EPSG:3308");
  EXPECT_EQ(normaliseCrsEntry("   "), "");
}

}  // namespace
}  // namespace varnel
