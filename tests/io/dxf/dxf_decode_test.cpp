// Bytes to text, pairs, numbers, colours, linetypes and lineweights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "io/dxf/decode.h"
#include "io/dxf/import.h"
#include "io/dxf/palette.h"
#include "io/dxf/reader.h"
#include "io/dxf/tokens.h"
#include "dxf_test_util.h"
#include "model/project_file.h"

using namespace varnel::dxf;
using namespace varnel::dxf::test;

namespace {
// Builds a HEADER section as alternating group-code and value lines, always holding $ACADVER and
// holding $DWGCODEPAGE only when codepage is non-empty.
std::string header(const std::string& ver, const std::string& codepage) {
  std::string h = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + ver + "\n";
  if (!codepage.empty()) h += "9\n$DWGCODEPAGE\n3\n" + codepage + "\n";
  return h + "0\nENDSEC\n";
}
// A whole ENTITIES section with one TEXT on layer 0 at x 1, y 2, height 1, whose group 1 holds the
// given wording, followed by EOF.
std::string textEntity(const std::string& wording) {
  return "0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n10\n1\n20\n2\n40\n1\n1\n" + wording + "\n0\nENDSEC\n0\nEOF\n";
}
}  // namespace

TEST(DxfDecode, CharacterSetFollowsVersionValidityAndCodePage) {
  struct Case {
    // Each case holds the file bytes, the encoding name dxfEncodingOf must report, and the UTF-8
    // text the TEXT entity must read as.
    std::string bytes, encoding, wording;
  };
  const std::string deg1252 = "224\xB0" "20'30\"";
  const std::string degUtf8 = "224\xC2\xB0" "20'30\"";
  // AC1009 reads as windows-1252 with or without a code page. AC1015 and AC1024 read as UTF-8 even
  // when ANSI_1252 is named, while other code pages pick their own decoder whatever their letter
  // case. dos850 maps to windows-1252. The last case prefixes three bytes before the header and
  // gets utf-8 without any code page.
  const Case cases[] = {
      {header("AC1009", "ANSI_1252") + textEntity(deg1252), "windows-1252", degUtf8},
      {header("AC1009", "") + textEntity(deg1252), "windows-1252", degUtf8},
      {header("AC1015", "ANSI_1252") + textEntity(degUtf8), "utf-8", degUtf8},
      {header("AC1024", "ANSI_1252") + textEntity(degUtf8), "utf-8", degUtf8},
      {header("AC1015", "ANSI_1251") + textEntity("\xC0\xE1"), "windows-1251", "\xD0\x90\xD0\xB1"},
      {header("AC1015", "ansi_932") + textEntity("\x82\xA0"), "shift_jis", "\xE3\x81\x82"},
      {header("AC1015", "dos850") + textEntity("\xE9"), "windows-1252", "\xC3\xA9"},
      {"\xEF\xBB\xBF" + header("AC1015", "") + textEntity("x"), "utf-8", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding + " " + c.wording);
    EXPECT_EQ(dxfEncodingOf(c.bytes), c.encoding);
    // readDxfBytes must decode the same way, so the single annotation's text always comes out in
    // UTF-8.
    const ParsedDXF d = readDxfBytes(c.bytes);
    ASSERT_EQ(d.annotations.size(), 1u);
    EXPECT_EQ(d.annotations[0].text, c.wording);
  }
}

TEST(DxfDecode, UnicodeEscapesInEveryString) {
  // \U+ takes four hex digits in either case, two escapes forming a surrogate pair join into one
  // four-byte character, and \M+ takes five hex digits.
  EXPECT_EQ(decodeUnicodeEscapes("Tsch\\U+00FCss"), "Tsch\xC3\xBCss");
  EXPECT_EQ(decodeUnicodeEscapes("\\U+00b0 and \\U+2300"), "\xC2\xB0 and \xE2\x8C\x80");
  EXPECT_EQ(decodeUnicodeEscapes("\\U+D83D\\U+DE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decodeUnicodeEscapes("\\M+182A0"), "\xE3\x81\x82");  // Shift-JIS hiragana a
  // Left as written: control characters (a decoded line break would split a pair), short forms.
  EXPECT_EQ(decodeUnicodeEscapes("a\\U+000Ab"), "a\\U+000Ab");
  // A \U+ with only two digits, and other backslash codes such as \P, pass through untouched.
  EXPECT_EQ(decodeUnicodeEscapes("\\U+12 \\Pnext"), "\\U+12 \\Pnext");
  // A layer name written with an escape by an R12 writer arrives decoded.
  const std::string r12 = header("AC1009", "ANSI_1252") +
                          entities({{0, "LINE"}, {8, "Gr\\U+00FCn"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}});
  // The escape is decoded in a layer name too, not only in text, inside an R12 file whose other
  // bytes are read as windows-1252.
  const ParsedDXF d = readDxfBytes(r12);
  ASSERT_EQ(d.strings.size(), 1u);
  EXPECT_EQ(d.strings[0].layer, "Gr\xC3\xBCn");
}

namespace {
struct FixedClock : varnel::Clock {
  // A constant time, so any time stamp the conversion records is the same in both readings being
  // compared.
  std::int64_t nowMs() const override { return 1'700'000'000'000; }
};
// Everything a reading gives, as text: the job it makes and the warnings.
std::string readingOf(ParsedDXF d) {
  // Converts through dxfToProject with default options and serialises the job under the name "t",
  // then appends each warning on its own line, so two readings compare equal only if both the job
  // and the warnings match.
  std::string all = varnel::serializeProject(dxfToProject(d, {}, FixedClock()), "t");
  for (const std::string& w : d.warnings) all.append("\n").append(w);
  return all;
}
}  // namespace

TEST(DxfDecode, PlainTextIsReadInPlaceOnlyWhenDecodingWouldChangeNothing) {
  // Reading bytes in place must give exactly what decoding them first gives. Whether they may be
  // read in place is learnt while tokenizing, 64 bytes at a time: the escapes are slid across those
  // steps, and bytes that need decoding are put before, inside and after the drawing.
  const std::string head = header("AC1015", "ANSI_1252");
  auto drawing = [&](const std::string& wording, const std::string& after = {}) {
    // One TEXT on NOTES holding the wording; after is appended raw behind the drawing's EOF.
    return head + entities({{0, "TEXT"}, {8, "NOTES"}, {10, "1"}, {20, "2"}, {40, "1"}, {1, wording}}) + after;
  };
  // The fixed texts cover escapes too short to count, a non-ASCII byte in a 999 comment before the
  // header, a non-ASCII byte inside the wording, and a byte or escape after EOF, including an
  // escape cut off at the very end of the file.
  std::vector<std::string> texts = {
      drawing("plain"),
      drawing("a lone \\P and \\U and \\M+ with no digits stay plain"),
      "999\nmade by \xB0 someone\n" + drawing("plain"),
      drawing("224\xB0 20'"),
      drawing("plain", "\xB0 after the end"),
      drawing("plain", "text after the end \\U+00B0"),
      drawing("plain", "\\U+"),
      drawing("plain", "\\U"),
  };
  // Padding of 0 to 69 characters moves each escape across every offset of a 64-byte step, since
  // 70 exceeds 64, for both the \U+ and the \M+ form.
  for (int pad = 0; pad < 70; ++pad) {
    texts.push_back(drawing(std::string(static_cast<std::size_t>(pad), 'x') + "\\U+00B0"));
    texts.push_back(drawing(std::string(static_cast<std::size_t>(pad), 'x') + "\\M+182A0"));
  }
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    // readDxfView reads in place when it judges that allowed, while readDxfBytes always decodes
    // first; their results must be identical.
    EXPECT_EQ(readingOf(readDxfView(t)), readingOf(readDxfBytes(t)));
    // The tokenizer's answer for what it read, with the rest checked apart, is the whole text's.
    std::vector<DxfPair> pairs;
    std::size_t pos = 0;
    bool plain = true;
    // pos ends where tokenizing stopped, which can be short of the end, for example at EOF, so the
    // bytes after it are checked separately and the two answers are combined.
    tokenizeDxfRest(t, pos, pairs, &plain);
    EXPECT_EQ(plain && plainAsciiWithoutEscapes(std::string_view(t).substr(pos)), plainAsciiWithoutEscapes(t));
  }
  // texts[3] holds the lone byte inside the wording and texts[8] holds the \U+ escape with no
  // padding; in both, the in-place reader must still produce the decoded bytes.
  EXPECT_NE(readingOf(readDxfView(texts[3])).find("224\xC2\xB0 20'"), std::string::npos);
  EXPECT_NE(readingOf(readDxfView(texts[8])).find("\xC2\xB0"), std::string::npos);
}

namespace {
// A binary DXF (two-byte group codes) of the given pairs; `types` says how each value is stored.
std::string binaryOf(const std::vector<std::tuple<int, char, std::string>>& ps) {
  // The sentinel is built with an explicit length of 22 because it contains a NUL, which would
  // otherwise end the string early.
  std::string b("AutoCAD Binary DXF\r\n\x1a\0", 22);
  for (const auto& [code, type, value] : ps) {
    // Each group code is written as two bytes, low byte first.
    b += static_cast<char>(code & 0xFF);
    b += static_cast<char>((code >> 8) & 0xFF);
    // 's' writes a NUL-terminated string, 'd' writes the 8 bytes of the double as held in memory,
    // and any other type writes a two-byte integer, low byte first.
    if (type == 's') {
      b += value;
      b += '\0';
    } else if (type == 'd') {
      double d = std::stod(value);
      char raw[8];
      std::memcpy(raw, &d, 8);
      b.append(raw, 8);
    } else {  // 16-bit integer
      const int v = std::stoi(value);
      b += static_cast<char>(v & 0xFF);
      b += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  return b;
}
}  // namespace

TEST(DxfDecode, BinaryDxfReadsLikeText) {
  // A LINE on KERB with colour index 3, whose two ends both carry heights.
  const auto bin = binaryOf({{0, 's', "SECTION"}, {2, 's', "ENTITIES"}, {0, 's', "LINE"}, {8, 's', "KERB"},
                             {62, 'i', "3"}, {10, 'd', "300100.125"}, {20, 'd', "6250200.5"}, {30, 'd', "12.25"},
                             {11, 'd', "300110.5"}, {21, 'd', "6250210.75"}, {31, 'd', "13"},
                             {0, 's', "ENDSEC"}, {0, 's', "EOF"}});
  ASSERT_TRUE(isBinaryDxf(bin));
  const ParsedDXF d = readDxfBytes(bin);
  ASSERT_EQ(d.strings.size(), 1u);
  const DxfString& s = d.strings[0];
  EXPECT_EQ(s.layer, "KERB");
  EXPECT_EQ(s.color, "#00ff00");
  EXPECT_EQ(s.verts[0].e, 300100.125);
  EXPECT_EQ(s.verts[0].n, 6250200.5);
  EXPECT_EQ(s.verts[0].z, 12.25);
  EXPECT_EQ(s.verts[1].z, 13);
  EXPECT_TRUE(d.warnings.empty());

  // Cut short inside a value: what came before is kept and the break is reported.
  const ParsedDXF cut = readDxfBytes(bin.substr(0, bin.size() - 30));
  ASSERT_FALSE(cut.warnings.empty());
  EXPECT_NE(cut.warnings[0].find("binary DXF ends part-way"), std::string::npos);
}

TEST(DxfTokens, PairsLinesAndEof) {
  // Group codes with leading spaces and CRLF line ends are accepted. The pair whose code is "xx"
  // is dropped together with its value. Tokenizing stops at the EOF pair, so the LINE after it
  // never appears.
  const std::string text = "  0\r\nSECTION\r\nxx\r\nskipped\r\n  2\r\nENTITIES  \r\n0\nEOF\n0\nLINE\n";
  const auto ps = tokenizeDxf(text);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0].code, 0);
  EXPECT_EQ(ps[0].value(), "SECTION");
  EXPECT_EQ(ps[1].code, 2);
  EXPECT_EQ(ps[1].value(), "ENTITIES  ");  // values as written; readers trim
  EXPECT_EQ(ps[2].value(), "EOF");
}

TEST(DxfTokens, LeadingNumbers) {
  const std::pair<const char*, double> cases[] = {
      {" 12.5 ", 12.5}, {"+3", 3}, {"-0.25abc", -0.25}, {".5", 0.5}, {"1e3", 1000}, {"6250200.123456789", 6250200.123456789}};
  for (const auto& [s, v] : cases) EXPECT_EQ(leadingNumber(s), v) << s;
  // NaN comes back for no digits, for the words nan and inf, for a doubled sign, and for a value
  // that overflows a double.
  for (const char* s : {"", "abc", "nan", "inf", "-inf", "+-1", "1e999"}) EXPECT_TRUE(std::isnan(leadingNumber(s))) << s;
  EXPECT_EQ(leadingInt(" 70 "), 70);
  // leadingInt stops at the first non-digit, so 12.9 gives 12, and it returns the given fallback
  // when no number starts the text.
  EXPECT_EQ(leadingInt("12.9"), 12);
  EXPECT_EQ(leadingInt("x", -7), -7);
}

TEST(DxfPalette, ColourIndexAndTrueColour) {
  // A negative index gives the same colour as its positive (-7 as 7); 0, 256, 257 and NaN give the
  // empty string, and indexes 7 and 8 share one grey.
  const std::pair<double, const char*> cases[] = {
      {1, "#ff0000"},   {7, "#808080"},   {-7, "#808080"},  {8, "#808080"},   {9, "#c0c0c0"},
      {11, "#ff7f7f"},  {30, "#ff7f00"},  {140, "#00bfff"}, {250, "#333333"}, {255, "#ffffff"},
      {10, "#ff0000"},  {18, "#260000"},  {19, "#261313"},  {5.9, "#0000ff"}, {0, ""},
      {256, ""},        {257, ""},        {NAN, ""}};
  for (const auto& [i, hex] : cases) EXPECT_EQ(aciToHex(i), hex) << i;
  EXPECT_EQ(trueColorToHex(16711680), "#ff0000");
  // Only the low 24 bits are kept, so 0x1234567 loses its top 1; 16711680 is 0xFF0000.
  EXPECT_EQ(trueColorToHex(0x1234567), "#234567");
  EXPECT_EQ(trueColorToHex(-1), "");
  // A negative colour index marks a layer as hidden.
  EXPECT_FALSE(dxfLayerVisible(-3));
  EXPECT_TRUE(dxfLayerVisible(3));
}

TEST(DxfPalette, LinetypesAndLineweights) {
  const std::vector<double> dashDot{0.5, -0.25, 0, -0.25}, dash{0.5, -0.25}, solid{1}, six{1, -1, 1, -1, 1, -1},
      four{1, -1, 1, -1};
  struct Case {
    const char* name;
    const std::vector<double>* pattern;
    DxfLineStyle style;
  };
  // The name decides first, ignoring case, surrounding spaces and size suffixes such as 2 or X2.
  // An unknown name with no pattern is continuous. With a pattern, a zero-length element means
  // dotted even in four elements; otherwise six elements give phantom, four center, two dashed and
  // one continuous.
  const Case cases[] = {
      {"", nullptr, DxfLineStyle::Continuous},       {"ByLayer", nullptr, DxfLineStyle::Continuous},
      {"PHANTOM2", nullptr, DxfLineStyle::Phantom},  {"Centre", nullptr, DxfLineStyle::Center},
      {"HIDDENX2", nullptr, DxfLineStyle::Hidden},   {"DIVIDE", nullptr, DxfLineStyle::Center},
      {"DASH_DOT", nullptr, DxfLineStyle::Center},   {"DOT", nullptr, DxfLineStyle::Dotted},
      {" DASHED ", nullptr, DxfLineStyle::Dashed},   {"FENCE", nullptr, DxfLineStyle::Continuous},
      {"FENCE", &solid, DxfLineStyle::Continuous},   {"FENCE", &dashDot, DxfLineStyle::Dotted},
      {"FENCE", &six, DxfLineStyle::Phantom},        {"FENCE", &four, DxfLineStyle::Center},
      {"FENCE", &dash, DxfLineStyle::Dashed},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyLinetype(c.name, c.pattern), c.style) << c.name;
  // 35 gives 1.75 and 13 gives 0.65, that is 0.05 per unit. 0 is raised to 0.25 and 211 gives only
  // 6, while -1 and -3 give NaN.
  EXPECT_EQ(dxfLineweightToPx(35), 1.75);
  EXPECT_EQ(dxfLineweightToPx(0), 0.25);
  EXPECT_EQ(dxfLineweightToPx(211), 6);
  EXPECT_EQ(dxfLineweightToPx(13), 0.65);
  EXPECT_TRUE(std::isnan(dxfLineweightToPx(-1)));
  EXPECT_TRUE(std::isnan(dxfLineweightToPx(-3)));
  // Layer names match ignoring case and surrounding spaces.
  EXPECT_TRUE(nonPlottingLayer(" defpoints "));
  EXPECT_TRUE(nonPlottingLayer("ASHADE"));
  EXPECT_FALSE(nonPlottingLayer("0"));
}
