/*
 * Checks that saved personal symbol and font lists are read leniently and written back unchanged,
 * and checks the import helpers. The helpers turn a file name into a label, build a new id, find
 * an SVG's size, fit an image size, base64-encode text and word the import message. Bad entries
 * are dropped one by one, and bad input gives an empty list.
 */
#include "draw/personal_library.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::draw {
namespace {

// An entry needs a string id, a label and a source. A non-numeric size drops only that size, so
// the entry is kept without it.
TEST(SymbolLibraryText, KeepsWholeEntriesAndDropsTheRest) {
  const auto list = parseSymbolLibrary(
      R"([{"id":"cs_1","label":"Hydrant","src":"data:image/png;base64,AA","w":30,"h":10,"tag":{"k":[1,2]}},
          {"id":"cs_2","label":"No source"},
          {"id":3,"label":"Number id","src":"data:x"},
          {"id":"cs_4","label":"Bad size","src":"data:y","w":"wide"},
          "loose", null])");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id.view(), "cs_1");
  EXPECT_EQ(list[0].w, OptNum(30));
  EXPECT_EQ(list[0].h, OptNum(10));
  EXPECT_EQ(list[1].id.view(), "cs_4");
  EXPECT_FALSE(list[1].w.has());

  // Written back with the members this program does not know.
  const std::string text = symbolLibraryJson(list);
  EXPECT_EQ(text,
            R"([{"id":"cs_1","label":"Hydrant","src":"data:image/png;base64,AA","w":30,"h":10,"tag":{"k":[1,2]}},)"
            R"({"id":"cs_4","label":"Bad size","src":"data:y"}])");
  EXPECT_EQ(symbolLibraryJson(parseSymbolLibrary(text)), text);

  // Empty, non-array, truncated and deeply nested text all give an empty list, not a failure.
  for (const char* unreadable : {"", "{}", "[", "not json", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                 "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]"})
    EXPECT_TRUE(parseSymbolLibrary(unreadable).empty()) << unreadable;
}

// A font needs a label and a data: source. A remote URL is rejected.
TEST(FontLibraryText, OnlyDataUrlsAreFonts) {
  const auto fonts = parseFontLibrary(
      R"([{"id":"cf_1","label":"Hand","src":"data:font/ttf;base64,AA"},
          {"id":"cf_2","label":"Remote","src":"https://example.com/f.ttf"},
          {"id":"cf_3","src":"data:font/ttf;base64,AA"}])");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].label, "Hand");
  EXPECT_EQ(fontLibraryJson(fonts), R"([{"id":"cf_1","label":"Hand","src":"data:font/ttf;base64,AA"}])");
  EXPECT_TRUE(parseFontLibrary("garbage").empty());

  // withFont replaces the entry with the same id and appends any other id.
  auto list = withFont(fonts, {"cf_1", "Hand 2", "data:b"});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].label, "Hand 2");
  list = withFont(list, {"cf_9", "Other", "data:c"});
  EXPECT_EQ(list.size(), 2u);
}

TEST(ImportHelpers, LabelsIdsAndSizes) {
  struct Case {
    const char* file;
    const char* want;
  };
  // The label is trimmed, without its extension, and cut to 40 characters (code points, not
  // bytes). A blank label falls back to the default. A bare ".png" is kept whole.
  const Case labels[] = {
      {"C:\\Symbols\\Fire hydrant.svg", "Fire hydrant"},
      {"/home/s/  pit  .png", "pit"},
      {"/home/s/.png", ".png"},
      {"/home/s/ .png", "Symbol"},
      {"", "Symbol"},
      {"A very long name for a symbol that goes on and on.png", "A very long name for a symbol that goes"},
      {"ÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöü.svg", "ÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜä"},
  };
  for (const auto& c : labels) EXPECT_EQ(importLabel(c.file, "Symbol"), c.want) << c.file;

  const std::string id = newLibraryId("cs_", 0, 36 * 36 * 36 * 36 + 35);
  EXPECT_EQ(id, "cs_00000000000z");
  EXPECT_EQ(newLibraryId("cf_", 35, 0).substr(0, 4), "cf_z");
  // The id is the prefix plus 12 characters.
  EXPECT_EQ(newLibraryId("cf_", 123456789, 987654321).size(), 15u);

  struct Svg {
    const char* text;
    ImageSize want;
  };
  // A positive width and height win over the viewBox. Percentages, or a zero, fall back to the
  // viewBox or to 64 x 64. stroke-width and <svgx> are not matched.
  const Svg svgs[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 10"/>)", {30, 10}},
      {R"(<?xml version="1.0"?><svg width="48px" height='24' viewBox="0 0 30 10">)", {48, 24}},
      {R"(<svg width="100%" height="100%" viewBox="0,0,12.5,5">)", {12.5, 5}},
      {R"(<svg stroke-width="3" height="5" viewBox="0 0 7 8">)", {7, 8}},
      {R"(<svg width="0" height="5">)", {64, 64}},
      {R"(<svgx width="10" height="5"><svg viewBox="1 1 3 4">)", {3, 4}},
      {"not an svg", {64, 64}},
  };
  for (const auto& s : svgs) EXPECT_EQ(svgNaturalSize(s.text), s.want) << s.text;

  // The longer side shrinks to 128 and the ratio is kept. 1000 x 3 gives 128 x 0.384, which
  // becomes 1.
  EXPECT_EQ(fitImageSize(512, 256), (ImageSize{128, 64}));
  EXPECT_EQ(fitImageSize(40, 20), (ImageSize{40, 20}));  // never enlarged
  EXPECT_EQ(fitImageSize(1000, 3), (ImageSize{128, 1}));
  EXPECT_FALSE(fitImageSize(0, 10));

  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64("<svg/>"), "PHN2Zy8+");
  EXPECT_EQ(symbolImportedMessage("Pit"), "Imported custom symbol \"Pit\".");
}

}  // namespace
}  // namespace varnel::draw
