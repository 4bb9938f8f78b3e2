// Text codes, MTEXT formatting, typefaces and label roles.
#include <gtest/gtest.h>

#include <cmath>

#include "io/dxf/text.h"

using namespace varnel::dxf;

TEST(DxfText, PercentAndCaretCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"176%%d59'40\"", "176\xC2\xB0" "59'40\""},
      {"%%D", "\xC2\xB0"},
      {"%%p0.05", "\xC2\xB1" "0.05"},
      {"%%c300", "\xE2\x8C\x80" "300"},
      {"%%uLOT%%u 12%%O%%k", "LOT 12"},
      {"%%176", "\xC2\xB0"},
      {"%%065BC", "ABC"},
      {"%%0x", "x"},
      {"%%999", ""},
      {"50%%%", "50%"},
      {"a^Ib^Jc", "a b\nc"},
      {"100%", "100%"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeTextCodes(in), out) << in;
}

// Text outside the braces is a run with no colour; the braced group is a second run that takes \C1
// as "#ff0000" and \H1.029x as heightFactor 1.029. \W sets nothing these runs are checked on.
TEST(DxfText, MtextWordingAndRuns) {
  const auto r = parseMtext("DIAL{\\H1.029x;\\W0.95;\\C1;BEFORE}");
  EXPECT_EQ(r.text, "DIALBEFORE");
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].text, "DIAL");
  EXPECT_TRUE(r.runs[0].color.empty());
  EXPECT_EQ(r.runs[1].text, "BEFORE");
  EXPECT_EQ(r.runs[1].color, "#ff0000");
  EXPECT_DOUBLE_EQ(r.runs[1].heightFactor, 1.029);

  // Each input here yields only plain text and no runs. A stack \S joins its parts with '/', and
  // with an empty part only the other is kept. \P breaks the line and each line's outer spaces are
  // trimmed. \~ gives a space, and escaped backslashes and braces stay literal. \L, \l, \O and \o
  // drop out. A backslash before an unknown letter or at the end stays. % codes are still decoded.
  const std::pair<const char*, const char*> plain[] = {
      {"\\S1/2;", "1/2"},
      {"\\S+0.05^-0.05;", "+0.05/-0.05"},
      {"\\S^2;", "2"},
      {"\\S12;", "12"},
      {"LOT 1\\PDP 1234", "LOT 1\nDP 1234"},
      {"  A  \\P  B  ", "A\nB"},
      {"a\\~b", "a b"},
      {"\\\\server\\{x\\}", "\\server{x}"},
      {"\\Lunder\\l \\Oover\\o", "under over"},
      {"C:\\temp", "C:\\temp"},
      {"\\A1;\\pxqc;BRG 45%%d", "BRG 45\xC2\xB0"},
      {"trailing\\", "trailing\\"},
      {"{\\fArial|b0|i0;plain}", "plain"},
      {"{}", ""},
  };
  for (const auto& [in, out] : plain) {
    const auto p = parseMtext(in);
    EXPECT_EQ(p.text, out) << in;
    EXPECT_TRUE(p.runs.empty()) << in;
  }

  // Absolute height becomes a factor of the base height; bold and italic from the font code;
  // the braces restore the style in force before them.
  const auto h = parseMtext("A{\\H2.5;\\fArial|b1|i1;B}C", 0.5);
  // With base height 0.5, \H2.5; gives run B the factor 2.5 / 0.5 = 5; after the closing brace run
  // C is back to no height factor (NaN) and not bold.
  ASSERT_EQ(h.runs.size(), 3u);
  EXPECT_DOUBLE_EQ(h.runs[1].heightFactor, 5);
  EXPECT_TRUE(h.runs[1].bold);
  EXPECT_TRUE(h.runs[1].italic);
  EXPECT_TRUE(std::isnan(h.runs[2].heightFactor));
  EXPECT_FALSE(h.runs[2].bold);
  // Colour codes: true colour, and by-layer clearing.
  const auto c = parseMtext("\\c16711680;R\\C256;N");
  // \c16711680 is the true colour 0xFF0000, giving "#ff0000"; \C256 returns to by-layer, so the
  // second run's colour is empty.
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_EQ(c.runs[0].color, "#ff0000");
  EXPECT_TRUE(c.runs[1].color.empty());
  // The runs' texts joined must equal the flat text, so splitting into runs neither loses nor
  // repeats characters.
  std::string joined;
  for (const auto& run : c.runs) joined += run.text;
  EXPECT_EQ(joined, c.text);
}

// Each case gives a font file and a style name; the key names a family, and an empty key means
// none was recognised. File names match with or without an extension and in any case. The style is
// used when the file is empty. "DIN Pro" and "dinosaur.shx" show that a shared leading "din" alone
// does not pick technic.
TEST(DxfText, FontKeys) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "", ""},
      {"txt", "Standard", ""},
      {"txt.shx", "", ""},
      {"TXT.SHX  txt", "", ""},
      {"ARIALN.TTF", "", "technic"},
      {"arial.ttf", "", "arial"},
      {"", "Arial Narrow", "technic"},
      {"DIN Pro", "", "technic"},
      {"dinosaur.shx", "", ""},
      {"cour.ttf", "", "courier"},
      {"monotxt.shx", "", "courier"},
      {"times.ttf", "", "times"},
      {"romant.shx", "", "times"},
      {"romans.shx", "", "romans"},
      {"isocp.shx", "", "romans"},
      {"", "Open Sans", "sans"},
      {"", "MS Shell Dlg", "sans"},
      {"calibri.ttf", "", "sans"},
      {"", "SansSerif", "sans"},
      {"", "Serifa", "times"},
      {"wingding.ttf", "", ""},
  };
  for (const auto& [file, style, key] : cases) EXPECT_EQ(dxfFontKey(file, style), key) << file << "|" << style;
}

// The tag decides where it names a role: PT_NO gives Id and ELEV gives Height, even on layer
// LEVELS. The layer decides next; RL must stand as its own word, since CURL does not count. On
// layer 0 the text decides. A whole number gives Id, a decimal or signed number gives Height, and
// anything else, including "1.2.3", gives Code.
TEST(DxfText, LabelRoles) {
  struct Case {
    const char* layer;
    const char* text;
    const char* tag;
    LabelRole role;
  };
  const Case cases[] = {
      {"Point_ID", "TS0010", "", LabelRole::Id},
      {"0", "TS0010", "", LabelRole::Code},
      {"PT-TEXT", "KERB", "", LabelRole::Id},
      {"pt-code", "17", "", LabelRole::Code},
      {"Point_Height", "PEG", "", LabelRole::Height},
      {"SPOT RL", "x", "", LabelRole::Height},
      {"RL", "x", "", LabelRole::Height},
      {"CURL", "12", "", LabelRole::Id},
      {"PTNUMBER", "x", "", LabelRole::Id},
      {"Point Number", "x", "", LabelRole::Id},
      {"SCRIPT-NO", "x", "", LabelRole::Code},
      {"FEATURES", "12", "", LabelRole::Code},
      {"0", "17", "", LabelRole::Id},
      {"0", "45.20", "", LabelRole::Height},
      {"0", "-3", "", LabelRole::Height},
      {"0", ".5", "", LabelRole::Height},
      {"0", "W-B 0.08", "", LabelRole::Code},
      {"0", "1.2.3", "", LabelRole::Code},
      {"LEVELS", "PIT", "PT_NO", LabelRole::Id},
      {"LEVELS", "PIT", "PNT_NO", LabelRole::Height},
      {"0", "12", "DESCRIPTION", LabelRole::Code},
      {"0", "ABC", "ELEV", LabelRole::Height},
      {"0", "ABC", "OTHER", LabelRole::Code},
  };
  for (const auto& c : cases)
    EXPECT_EQ(labelRole(c.layer, c.text, c.tag), c.role) << c.layer << "|" << c.text << "|" << c.tag;
}

// The rotation is in degrees anticlockwise from +X; the bearing is 90 − rotation taken modulo 360,
// so 30 → 60, −90 → 180, 180 → 270, while 0 and 360 give NaN.
TEST(DxfText, Bearings) {
  EXPECT_TRUE(std::isnan(textBearing(0)));
  EXPECT_TRUE(std::isnan(textBearing(360)));
  EXPECT_EQ(textBearing(90), 0);
  EXPECT_EQ(textBearing(30), 60);
  EXPECT_EQ(textBearing(-90), 180);
  EXPECT_EQ(textBearing(180), 270);
}
