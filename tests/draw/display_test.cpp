/*
 * Tests how display settings are read from stored JSON, how start-up loading differs from live
 * reading, and that written JSON reads back equal; it also covers theme appearances and the theme
 * cycle. sanitizeDisplay starts from defaults and takes a known key only when its JSON type
 * matches. loadDisplay also turns the reference layers off. displayToJson produces text that
 * sanitizeDisplay reads back to the same settings.
 */
#include <gtest/gtest.h>

#include "draw/display.h"

namespace varnel::draw {
namespace {

TEST(DisplaySettings, StoredValuesAreTakenOnlyWhenOfTheRightType) {
  struct Case {
    const char* json;
    DisplaySettings want;
  };
  DisplaySettings off;
  off.showPoints = false;
  DisplaySettings clampedHigh;
  clampedHigh.basemapOpacity = 1;
  DisplaySettings clampedLow;
  clampedLow.basemapOpacity = 0;
  DisplaySettings mixed;
  mixed.lblCode = true;
  // Empty, invalid or non-object JSON gives defaults, and so do numbers or strings given for
  // booleans. Opacity is clamped to [0,1], so 7 gives 1 and -0.5 gives 0; a string opacity is
  // ignored, and so are unknown keys at any depth.
  const Case cases[] = {
      {"", DisplaySettings{}},
      {"not json", DisplaySettings{}},
      {"[true]", DisplaySettings{}},
      {"null", DisplaySettings{}},
      {R"({"showPoints":false})", off},
      {R"({"showPoints":0,"showLines":"false"})", DisplaySettings{}},
      {R"({"basemapOpacity":7})", clampedHigh},
      {R"({"basemapOpacity":-0.5})", clampedLow},
      {R"({"basemapOpacity":"0.2"})", DisplaySettings{}},
      {R"({"lblCode":true,"unknown":{"deep":[1,2]}})", mixed},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeDisplay(c.json), c.want) << c.json;
}

TEST(DisplaySettings, StartUpSwitchesReferenceLayersOffButARunningChangeKeepsThem) {
  const char* stored = R"({"basemap":true,"scimsMarks":true,"cadastre":true,"roadNames":true,"basemapOpacity":0.4,"lblId":true})";
  const DisplaySettings live = sanitizeDisplay(stored);
  EXPECT_TRUE(live.basemap && live.scimsMarks && live.cadastre && live.roadNames);
  // Start-up loading turns off basemap, survey marks, cadastre and road names but keeps every
  // other value, such as the 0.4 opacity and lblId.
  const DisplaySettings start = loadDisplay(stored);
  EXPECT_FALSE(start.basemap || start.scimsMarks || start.cadastre || start.roadNames);
  EXPECT_DOUBLE_EQ(start.basemapOpacity, 0.4);
  EXPECT_TRUE(start.lblId);
}

TEST(DisplaySettings, WrittenTextReadsBackToTheSameSettings) {
  DisplaySettings d;
  d.showText = false;
  d.labelLarge = true;
  d.basemap = true;
  d.basemapOpacity = 0.35;
  EXPECT_EQ(sanitizeDisplay(displayToJson(d)), d);
  EXPECT_EQ(sanitizeDisplay(displayToJson(DisplaySettings{})), DisplaySettings{});
}

TEST(Appearance, BackgroundsAndTheThemeCycle) {
  EXPECT_EQ(makeAppearance("cream").background, rgba("#fafafa"));
  EXPECT_EQ(makeAppearance("white").background, rgba("#ffffff"));
  const Appearance dark = makeAppearance("dark");
  EXPECT_EQ(dark.background, rgba("#262019"));
  EXPECT_EQ(dark.label, rgba("#ece7dd"));
  EXPECT_EQ(dark.furnitureInk, rgba("#cfc8ba"));
  // The dark panel is the dark background colour 38,32,25 at alpha 209.
  EXPECT_EQ(dark.furniturePanel, (Rgba{38, 32, 25, 209}));
  // An unknown theme falls back to the cream plan background.
  EXPECT_EQ(makeAppearance("purple").planBackground, "cream");
  // A point scale of -1 falls back to 1, while a label size of 14 is kept.
  EXPECT_EQ(makeAppearance("white", -1, 0).pointScale, 1);
  EXPECT_EQ(makeAppearance("white", 2, 14).labelSize, 14);

  EXPECT_EQ(nextTheme("white"), "cream");
  EXPECT_EQ(nextTheme("cream"), "dark");
  EXPECT_EQ(nextTheme("dark"), "white");
  // Any name outside the cycle moves on to white.
  EXPECT_EQ(nextTheme("sepia"), "white");
  EXPECT_EQ(themeLabel("dark"), "Dark");
}

}  // namespace
}  // namespace varnel::draw
