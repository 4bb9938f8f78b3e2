/*
 * Builds a complete ASCII DXF drawing from a BuildDXFInput and returns it as one string.
 * Writer::run first calls collect to gather the layers, linetype patterns and text styles that
 * entities will name, then preMint to reserve the handles that tables, blocks and objects
 * cross-reference. Only then does it write the sections in file order, sending every group through
 * Out into a single buffer. Handles come from one counter, so the header's next-handle value is
 * known only at the end and is written into room kept at the front. Free helpers turn UTF-8 into
 * Windows-1252 bytes with \U+ escapes, format numbers without exponents, and map colours,
 * lineweights and dash patterns onto DXF values.
 */
#include "io/dxf/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "geom/hatch_patterns.h"

namespace varnel::dxf {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool finite(double v) { return std::isfinite(v); }

// Bearing-style angles into [0, 360).
double wrap360(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  // fmod of a tiny negative angle plus 360 can round to exactly 360 (-1e-20 gives 360.0), so it is
  // pulled back to 0.
  if (r >= 360.0) r -= 360.0;
  return r == 0 ? 0.0 : r;  // no "-0"
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Strips only space, tab, CR and LF; an all-blank input yields the empty string.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Cosine and sine of an angle in degrees, exact at the quarter turns so a horizontal or vertical
// pattern line gets no 6e-17 crumbs.
std::pair<double, double> cosSinDeg(double deg) {
  double a = std::fmod(deg, 360.0);
  if (a < 0) a += 360.0;
  // The quarter-turn tests compare the reduced angle exactly, so 90.0000001 falls through to
  // cos/sin, while -90 reduces to 270 and is exact.
  if (a == 0) return {1, 0};
  if (a == 90) return {0, 1};
  if (a == 180) return {-1, 0};
  if (a == 270) return {0, -1};
  return {std::cos(a * kPi / 180), std::sin(a * kPi / 180)};
}

std::string lowerTrim(std::string_view s) {
  std::string r = trim(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Unicode code points 0x80..0x9F of Windows-1252 (0 where the byte is undefined).
constexpr std::uint16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                           0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Code points below 0x80 and in 0xA0..0xFF are the same byte in Windows-1252, so only other values
// search the table. -1 means the character has no Windows-1252 byte and must be escaped.
int cp1252Byte(std::uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

// Writes \U+ and at least four upper-case hex digits, e.g. 0x20AC gives \U+20AC; callers pass
// values no larger than 0xFFFF.
void appendEscape(std::string& out, std::uint32_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(unit));
  out += "\\U+";
  out += buf;
}

// Next code point of UTF-8 text; U+FFFD for a malformed sequence (one byte consumed).
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int len = 0;
  std::uint32_t cp = 0;
  // Example: C3 A9 has a 110xxxxx lead, so len is 2 and cp starts at 0x03; the continuation byte
  // adds its low six bits, giving (0x03 << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
  else { ++i; return 0xFFFD; }
  // A sequence cut short by the end of the text counts as malformed, so only its lead byte is
  // consumed.
  if (i + len > s.size()) { ++i; return 0xFFFD; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms by the minimum each length may encode, values past U+10FFFF and UTF-16
  // surrogates; e.g. C0 80 decodes to 0, which is below 0x80, and is refused.
  static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
  i += len;
  return cp;
}

// Accumulates the file as a group-code line then a value line, each ending in a bare LF. str
// writes the value as given, text passes it through appendDxfText for code-page conversion, and
// num uses appendNumText, so a non-finite number is written as 0.
struct Out {
  std::string s;
  void code(int c) {
    char buf[12];
    auto r = std::to_chars(buf, buf + sizeof buf, c);
    s.append(buf, r.ptr);
    s += '\n';
  }
  void str(int c, std::string_view v) {
    code(c);
    s.append(v);
    s += '\n';
  }
  void text(int c, std::string_view utf8) {
    code(c);
    appendDxfText(s, utf8);
    s += '\n';
  }
  void num(int c, double v) {
    code(c);
    appendNumText(s, v);
    s += '\n';
  }
  void integer(int c, long long v) {
    code(c);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
    s += '\n';
  }
  void hex(int c, unsigned long long h) {
    code(c);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, h, 16);
    // Handles go out as upper-case hex without leading zeros: 0x20a becomes 20A.
    for (char* p = buf; p != r.ptr; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    s.append(buf, r.ptr);
    s += '\n';
  }
  void xyz(int c, double x, double y, double z) {
    num(c, x);
    num(c + 10, y);
    if (std::isnan(z)) str(c + 20, "0.0");
    else num(c + 20, z);
  }
};

// Patterns are keyed by ownLinetypeName, so two patterns that round to the same name share one
// LTYPE record, and the first one seen supplies its elements.
struct Linetypes {
  // own pattern name -> pattern, in first-seen order
  std::vector<std::pair<std::string, std::vector<double>>> own;
  std::unordered_set<std::string> seen;
  void add(const std::vector<double>& p) {
    // An empty pattern means no own linetype; callers then fall back to a stock name or to none.
    if (p.empty()) return;
    std::string name = ownLinetypeName(p);
    if (seen.insert(name).second) own.emplace_back(std::move(name), p);
  }
};

// The returned names must match stock LTYPE records that tables() always writes. Any other style
// gives null: a layer then uses CONTINUOUS and an entity writes no group 6.
const char* stockLinetype(std::string_view style) {
  if (style == "dashed") return "DASHED";
  if (style == "dotted") return "DOT";
  if (style == "hidden") return "HIDDEN";
  if (style == "center") return "CENTER";
  if (style == "phantom") return "PHANTOM";
  return nullptr;
}

// Null for any key not listed. A text whose key gives null then needs a style only when its width
// or oblique is not the default.
const char* fontFile(std::string_view key) {
  if (key == "technic") return "ARIALN.TTF";
  if (key == "romans") return "romans.shx";
  if (key == "arial") return "arial.ttf";
  if (key == "times") return "times.ttf";
  if (key == "courier") return "cour.ttf";
  if (key == "sans") return "calibri.ttf";
  return nullptr;
}

// Rounds halves upward, negatives included: 80.5 gives 81 and -2.5 gives -2.
long long roundHalfUp(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

// A width within 1e-9 of 1 and an oblique within 1e-9 of 0 count as default; styleName and text()
// use the same tolerance, so a style is named exactly when one is needed.
bool needsStyle(const DXFTextInput& t) {
  return fontFile(t.fontFamily) != nullptr || (finite(t.widthFactor) && std::fabs(t.widthFactor - 1) > 1e-9) ||
         (finite(t.oblique) && std::fabs(t.oblique) > 1e-9);
}

// Example: font key arial, width 0.8 and oblique 15 give VN_ARIAL_W80_O15; a key with no font
// gives VN_STD plus the same suffixes. Texts that round to one name share one style record.
std::string styleName(const DXFTextInput& t) {
  std::string name = "VN_";
  name += fontFile(t.fontFamily) ? upper(t.fontFamily) : std::string("STD");
  if (finite(t.widthFactor) && std::fabs(t.widthFactor - 1) > 1e-9)
    name += "_W" + std::to_string(roundHalfUp(t.widthFactor * 100));
  if (finite(t.oblique) && std::fabs(t.oblique) > 1e-9) name += "_O" + std::to_string(roundHalfUp(t.oblique));
  return name;
}

struct StyleDef {
  std::string name, font;
  double width = 1, oblique = 0;
};

struct Writer {
  const BuildDXFInput& in;
  Out o;
  // Every handle in the file comes from this counter through mint, and its final value becomes
  // $HANDSEED in the header.
  unsigned long long next = 0x200;
  Linetypes lt;
  std::vector<StyleDef> styles;
  std::unordered_set<std::string> styleSeen;
  std::vector<std::string> layerNames;                 // sanitised, in table order
  std::unordered_map<std::string, std::size_t> layerAt;  // name -> index in layerData
  std::vector<const DXFLayerInput*> layerData;           // null: no colour metadata

  // pre-minted handles
  unsigned long long hModel = 0, hRoot = 0, hGroupDict = 0, hLayoutDict = 0, hModelLayout = 0;
  // hBlock parallels in.blocks; hPaper parallels paperNames and hPaperLayout parallels
  // layoutNames. preMint fills all of them.
  std::vector<unsigned long long> hPaper, hPaperLayout, hBlock;
  std::vector<std::string> paperNames, layoutNames;

  explicit Writer(const BuildDXFInput& input) : in(input) {}

  unsigned long long mint() { return next++; }

  // 0 TYPE, 5 handle, 330 owner
  unsigned long long item(std::string_view type, unsigned long long owner) {
    o.str(0, type);
    // The handle is minted only after the type line is written, so records written through item
    // get rising handles in file order.
    const auto h = mint();
    o.hex(5, h);
    o.hex(330, owner);
    return h;
  }

  // The first definition fixes a layer's place in the table. A later call that brings data for the
  // same name replaces the metadata, so of two input layers that sanitise to one name, the later
  // one's colour and flags win. A null call never clears data already there.
  void defineLayer(std::string name, const DXFLayerInput* data) {
    auto it = layerAt.find(name);
    if (it != layerAt.end()) {
      if (data) layerData[it->second] = data;
      return;
    }
    layerAt.emplace(name, layerNames.size());
    layerNames.push_back(std::move(name));
    layerData.push_back(data);
  }
  // Mirrors layerPair: an empty layer stands for the `absent` name as written, and any other name
  // is sanitised. This way every name an entity puts in group 8 has a LAYER record.
  void useLayer(const std::string& layer, const char* absent) {
    const std::string n = layer.empty() ? std::string(absent) : sanitizeDxfName(layer);
    if (!layerAt.count(n)) defineLayer(n, nullptr);
  }
  void useStyle(const DXFTextInput& t) {
    if (!needsStyle(t)) return;
    std::string name = styleName(t);
    // Keyed on the unsanitised name that text() also derives, so each distinct style is recorded
    // once.
    if (!styleSeen.insert(name).second) return;
    StyleDef d;
    d.name = sanitizeDxfName(name);
    const char* f = fontFile(t.fontFamily);
    d.font = f ? f : "txt";
    d.width = finite(t.widthFactor) && t.widthFactor > 0 ? t.widthFactor : 1;
    d.oblique = finite(t.oblique) ? t.oblique : 0;
    styles.push_back(std::move(d));
  }

  void collect() {
    for (const auto& l : in.layers) {
      // A nameless input layer, or one whose name sanitises to nothing, becomes layer 0.
      std::string n = l.name.empty() ? std::string("0") : sanitizeDxfName(l.name);
      if (n.empty()) n = "0";
      defineLayer(std::move(n), &l);
    }
    // These absent names must match the ones the entity writers pass to head: PTS and ANNO for
    // top-level points and texts, 0 for everything else.
    for (const auto& p : in.points) useLayer(p.layer, "PTS");
    for (const auto& s : in.strings) useLayer(s.layer, "0");
    for (const auto& t : in.texts) useLayer(t.layer, "ANNO");
    for (const auto& b : in.blocks) {
      for (const auto& p : b.points) useLayer(p.layer, "0");
      for (const auto& s : b.strings) useLayer(s.layer, "0");
      for (const auto& t : b.texts) useLayer(t.layer, "0");
      for (const auto& h : b.hatches) useLayer(h.layer, "0");
    }
    for (const auto& i : in.inserts) useLayer(i.layer, "0");
    for (const auto& h : in.hatches) useLayer(h.layer, "0");
    for (const auto& v : in.viewports) useLayer(v.layer, "0");
    // Layer 0 is always in the table, even when nothing uses it.
    if (!layerAt.count("0")) defineLayer("0", nullptr);
    bool anyId = false, anyCode = false;
    for (const auto& p : in.points) {
      anyId = anyId || !p.pt.empty();
      anyCode = anyCode || !p.code.empty();
    }
    // Point labels go on fixed layers, which are defined only when some point has an id or a code.
    if (anyId) useLayer("PT-TEXT", "0");
    if (anyCode) useLayer("PT-CODE", "0");

    // Only layers and strings are scanned for dash patterns. This runs before tables() because the
    // LTYPE record count depends on lt.own.
    for (const auto* l : layerData)
      if (l) lt.add(l->dashPattern);
    for (const auto& s : in.strings) lt.add(s.dashPattern);
    for (const auto& b : in.blocks)
      for (const auto& s : b.strings) lt.add(s.dashPattern);

    for (const auto& t : in.texts) useStyle(t);
    for (const auto& b : in.blocks)
      for (const auto& t : b.texts) useStyle(t);
  }

  // Handles are reserved in a fixed order: model space, the first paper space, each block, further
  // paper spaces, then the dictionaries and layouts. BLOCK_RECORD, BLOCK and LAYOUT records point
  // at each other and need these numbers before any of them is written.
  void preMint() {
    hModel = mint();
    paperNames.push_back("*Paper_Space");
    hPaper.push_back(mint());
    for (std::size_t i = 0; i < in.blocks.size(); ++i) hBlock.push_back(mint());
    // Each layout after the first gets its own paper block: layouts A, B, C give *Paper_Space,
    // *Paper_Space0 and *Paper_Space1.
    for (std::size_t i = 1; i < in.layouts.size(); ++i) {
      paperNames.push_back("*Paper_Space" + std::to_string(i - 1));
      hPaper.push_back(mint());
    }
    hRoot = mint();
    hGroupDict = mint();
    hLayoutDict = mint();
    hModelLayout = mint();
    // With no layouts given, one Layout1 is made so the first paper space still has a LAYOUT
    // object.
    if (in.layouts.empty()) layoutNames.push_back("Layout1");
    else layoutNames = in.layouts;
    for (std::size_t i = 0; i < layoutNames.size(); ++i) hPaperLayout.push_back(mint());
  }

  // Tables are owned by handle 0. `count` goes into group 70, and each caller computes it from the
  // records it is about to write.
  unsigned long long tableHead(std::string_view name, long long count, bool dimstyle = false) {
    o.str(0, "TABLE");
    o.str(2, name);
    const auto h = mint();
    o.hex(5, h);
    o.str(330, "0");
    o.str(100, "AcDbSymbolTable");
    o.integer(70, count);
    if (dimstyle) {
      o.str(100, "AcDbDimStyleTable");
      o.integer(71, 0);
    }
    return h;
  }
  void endTab() { o.str(0, "ENDTAB"); }

  void linetype(unsigned long long table, std::string_view name, std::string_view desc,
                const std::vector<double>& elems, bool fixed4) {
    item("LTYPE", table);
    o.str(100, "AcDbSymbolTableRecord");
    o.str(100, "AcDbLinetypeTableRecord");
    o.text(2, name);
    o.integer(70, 0);
    o.text(3, desc);
    o.integer(72, 65);
    o.integer(73, static_cast<long long>(elems.size()));
    // Group 40 is the total pattern length, the sum of the absolute element lengths. CENTER's
    // 1.25, -0.25, 0.25, -0.25 gives 2.0, written 2.0000 in the four-decimal form the stock
    // records use.
    double sum = 0;
    for (double e : elems) sum += std::fabs(e);
    auto put = [&](int c, double v) {
      if (fixed4) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.4f", v);
        o.str(c, buf);
      } else {
        o.num(c, v);
      }
    };
    if (elems.empty()) o.str(40, "0.0");
    else put(40, sum);
    for (double e : elems) {
      put(49, e);
      // Each element is followed by a 74 of 0: a plain dash, gap or dot with no embedded shape or
      // text.
      o.integer(74, 0);
    }
  }

  void tables() {
    o.str(0, "SECTION");
    o.str(2, "TABLES");

    // VPORT: open on the job's points.
    {
      // Only model-space points with finite coordinates frame the opening view.
      double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
      for (const auto& p : in.points) {
        if (!finite(p.n) || !finite(p.e) || p.paper) continue;
        minX = std::min(minX, p.e), maxX = std::max(maxX, p.e);
        minY = std::min(minY, p.n), maxY = std::max(maxY, p.n);
      }
      double cx = 0, cy = 0, h = 100;
      if (minX <= maxX) {
        cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
        // The view height covers the larger of the N span and the E span divided by 1.5 (the
        // aspect in group 41), with a minimum of 1, plus 10%. Points spanning 300 E by 100 N give
        // max(100, 200, 1) × 1.1 = 220; with no such point the view is 100 high at 0,0.
        h = std::max({maxY - minY, (maxX - minX) / 1.5, 1.0}) * 1.1;
      }
      const auto t = tableHead("VPORT", 1);
      item("VPORT", t);
      o.str(100, "AcDbSymbolTableRecord");
      o.str(100, "AcDbViewportTableRecord");
      o.str(2, "*ACTIVE");
      o.integer(70, 0);
      o.str(10, "0.0"), o.str(20, "0.0"), o.str(11, "1.0"), o.str(21, "1.0");
      o.num(12, cx), o.num(22, cy);
      o.str(13, "0.0"), o.str(23, "0.0"), o.str(14, "1.0"), o.str(24, "1.0"), o.str(15, "1.0"), o.str(25, "1.0");
      o.str(16, "0.0"), o.str(26, "0.0"), o.str(36, "1.0");
      o.str(17, "0.0"), o.str(27, "0.0"), o.str(37, "0.0");
      o.num(40, h);
      o.str(41, "1.5");
      o.str(42, "50.0"), o.str(43, "0.0"), o.str(44, "0.0"), o.str(50, "0.0"), o.str(51, "0.0");
      o.integer(71, 0), o.integer(72, 100), o.integer(73, 1), o.integer(74, 3), o.integer(75, 0), o.integer(76, 0),
          o.integer(77, 0), o.integer(78, 0);
      endTab();
    }

    // LTYPE
    {
      // Eight stock records (ByBlock, ByLayer, CONTINUOUS and the five stockLinetype names) plus
      // one per own pattern; this must equal the records written below.
      const auto t = tableHead("LTYPE", 8 + static_cast<long long>(lt.own.size()));
      linetype(t, "ByBlock", "", {}, false);
      linetype(t, "ByLayer", "", {}, false);
      linetype(t, "CONTINUOUS", "Solid line", {}, false);
      linetype(t, "DASHED", "Dashed __ __ __ __ __ __", {0.5, -0.25}, true);
      linetype(t, "DOT", "Dot . . . . . . . . . .", {0, -0.25}, true);
      linetype(t, "HIDDEN", "Hidden __ __ __ __ __", {0.25, -0.125}, true);
      linetype(t, "CENTER", "Center ____ _ ____ _ ____", {1.25, -0.25, 0.25, -0.25}, true);
      linetype(t, "PHANTOM", "Phantom ____ _ _ ____ _ _", {1.25, -0.25, 0.25, -0.25, 0.25, -0.25}, true);
      for (const auto& [name, p] : lt.own) linetype(t, name, "Pattern from the source drawing", p, false);
      endTab();
    }

    // STYLE
    {
      // STANDARD plus one record per collected style.
      const auto t = tableHead("STYLE", 1 + static_cast<long long>(styles.size()));
      auto rec = [&](std::string_view name, double width, double oblique, std::string_view font) {
        item("STYLE", t);
        o.str(100, "AcDbSymbolTableRecord");
        o.str(100, "AcDbTextStyleTableRecord");
        o.text(2, name);
        o.integer(70, 0);
        o.str(40, "0.0");
        if (width == 1) o.str(41, "1.0");
        else o.num(41, width);
        if (oblique == 0) o.str(50, "0.0");
        else o.num(50, oblique);
        o.integer(71, 0);
        o.str(42, "1.0");
        o.text(3, font);
        o.str(4, "");
      };
      rec("STANDARD", 1, 0, "txt");
      for (const auto& s : styles) rec(s.name, s.width, s.oblique, s.font);
      endTab();
    }

    // LAYER
    {
      const auto t = tableHead("LAYER", static_cast<long long>(layerNames.size()));
      for (std::size_t i = 0; i < layerNames.size(); ++i) {
        const DXFLayerInput* l = layerData[i];
        item("LAYER", t);
        o.str(100, "AcDbSymbolTableRecord");
        o.str(100, "AcDbLayerTableRecord");
        o.text(2, layerNames[i]);
        // The flags add 1 for frozen and 4 for locked, so both together give 5. A negative colour
        // index marks the layer as off.
        o.integer(70, (l && l->frozen ? 1 : 0) + (l && l->locked ? 4 : 0));
        const int idx = l ? dxfColorIndex(l->hex) : 7;
        o.integer(62, l && !l->visible ? -idx : idx);
        if (l) {
          const long long tc = dxfTrueColor(l->hex);
          if (tc >= 0) o.integer(420, tc);
        }
        // Linetype precedence is the layer's own dash pattern, then a stock style, then
        // CONTINUOUS. The own name is one collect registered, so its LTYPE record exists.
        std::string ltName = "CONTINUOUS";
        if (l && !l->dashPattern.empty()) ltName = ownLinetypeName(l->dashPattern);
        else if (l && stockLinetype(l->defaultStyle)) ltName = stockLinetype(l->defaultStyle);
        o.text(6, ltName);
        if (l) {
          // A weight that maps to -1 leaves group 370 out.
          const int w = dxfLineweight(l->defaultWeight);
          if (w >= 0) o.integer(370, w);
        }
        // A plot style name pointer is optional in files without plot style dictionaries.
      }
      endTab();
    }

    {
      tableHead("VIEW", 0);
      endTab();
      tableHead("UCS", 0);
      endTab();
      const auto t = tableHead("APPID", 1);
      item("APPID", t);
      o.str(100, "AcDbSymbolTableRecord");
      o.str(100, "AcDbRegAppTableRecord");
      o.str(2, "ACAD");
      o.integer(70, 0);
      endTab();
    }
    {
      const auto t = tableHead("DIMSTYLE", 1, true);
      // A DIMSTYLE record carries its handle in group 105.
      o.str(0, "DIMSTYLE");
      o.hex(105, mint());
      o.hex(330, t);
      o.str(100, "AcDbSymbolTableRecord");
      o.str(100, "AcDbDimStyleTableRecord");
      o.str(2, "STANDARD");
      o.integer(70, 0);
      endTab();
    }

    // BLOCK_RECORD
    {
      // One record each for model space, every paper space and every input block. They use the
      // handles preMint reserved, which blocks() reuses as the owners of the BLOCK entities.
      const auto t = tableHead("BLOCK_RECORD", static_cast<long long>(1 + hPaper.size() + in.blocks.size()));
      auto rec = [&](unsigned long long h, std::string_view name, unsigned long long layout) {
        o.str(0, "BLOCK_RECORD");
        o.hex(5, h);
        o.hex(330, t);
        o.str(100, "AcDbSymbolTableRecord");
        o.str(100, "AcDbBlockTableRecord");
        o.text(2, name);
        // Only model and paper records point at a layout; blocks pass 0 and get no group 340.
        if (layout) o.hex(340, layout);
      };
      rec(hModel, "*Model_Space", hModelLayout);
      rec(hPaper[0], "*Paper_Space", hPaperLayout[0]);
      for (std::size_t i = 0; i < in.blocks.size(); ++i) rec(hBlock[i], blockName(i), 0);
      for (std::size_t i = 1; i < hPaper.size(); ++i) rec(hPaper[i], paperNames[i], hPaperLayout[i]);
      endTab();
    }
    o.str(0, "ENDSEC");
  }

  // Must give the same name insert() writes from a reference's own name, so that an INSERT finds
  // its block: both sanitise the name and both fall back to BLOCK.
  std::string blockName(std::size_t i) const {
    std::string n = sanitizeDxfName(in.blocks[i].name);
    return n.empty() ? std::string("BLOCK") : n;
  }

  // Finds a block by the name blockName would give it; a name that matches no block yields the
  // model-space handle.
  unsigned long long blockHandle(std::string_view name) const {
    const std::string n = sanitizeDxfName(name);
    for (std::size_t i = 0; i < in.blocks.size(); ++i)
      if (blockName(i) == (n.empty() ? std::string("BLOCK") : n)) return hBlock[i];
    return hModel;
  }

  // ---- entities ----

  struct Ctx {
    unsigned long long owner;
    bool inBlock;
  };

  // Inside a block, everything belongs to that block's record. At top level, paper entities belong
  // to the first paper space and the rest to model space.
  unsigned long long ownerOf(const Ctx& c, bool paper) const {
    if (c.inBlock) return c.owner;
    return paper ? hPaper[0] : hModel;
  }

  // The absent name is written as given, neither sanitised nor encoded, just as useLayer
  // registered it.
  void layerPair(const std::string& layer, const char* absent) {
    if (layer.empty()) o.str(8, absent);
    else o.text(8, sanitizeDxfName(layer));
  }
  // A colour that does not parse writes neither group, so the entity follows its layer. A valid
  // colour writes the index dxfColorIndex gives (7 for any colour not in its list) plus the exact
  // RGB in 420.
  void colorPairs(const std::string& color) {
    const long long tc = dxfTrueColor(color);
    if (tc < 0) return;
    o.integer(62, dxfColorIndex(color));
    o.integer(420, tc);
  }
  // Uses the same precedence as a layer, except that with no pattern and no stock style no group 6
  // is written, so the entity follows its layer's linetype.
  void entityStyle(const DXFStringInput& s) {
    colorPairs(s.color);
    if (!s.dashPattern.empty()) o.text(6, ownLinetypeName(s.dashPattern));
    else if (const char* st = stockLinetype(s.style)) o.str(6, st);
    const int w = dxfLineweight(s.weight);
    if (w >= 0) o.integer(370, w);
  }
  void head(std::string_view type, const Ctx& c, bool paper, const std::string& layer, const char* absent) {
    item(type, ownerOf(c, paper));
    o.str(100, "AcDbEntity");
    // The paper-space flag 67 is written only at top level; inside a block, the owning block
    // record places the entity.
    if (paper && !c.inBlock) o.integer(67, 1);
    layerPair(layer, absent);
  }

  // Writes a one-line TEXT, 0.4 high, on a fixed layer. It is called only for top-level points.
  void label(const Ctx& c, bool paper, const char* layer, double x, double y, const std::string& text) {
    item("TEXT", ownerOf(c, paper));
    o.str(100, "AcDbEntity");
    if (paper) o.integer(67, 1);
    o.str(8, layer);
    o.str(100, "AcDbText");
    o.num(10, x), o.num(20, y), o.str(30, "0.0");
    o.str(40, "0.4");
    o.text(1, text);
    o.str(100, "AcDbText");
  }

  void point(const DXFPointInput& p, const Ctx& c) {
    if (!finite(p.n) || !finite(p.e)) return;
    head("POINT", c, p.paper, p.layer, c.inBlock ? "0" : "PTS");
    colorPairs(p.color);
    o.str(100, "AcDbPoint");
    o.num(10, p.e), o.num(20, p.n);
    // A point without a height goes out without group 30, so it reads back without one.
    if (finite(p.z)) o.num(30, p.z);
    // Labels are skipped inside blocks, so PT-TEXT and PT-CODE only ever hold top-level labels.
    if (c.inBlock) return;
    // The id sits 0.15 up and right of the point and the code 0.15 down and right, so both stay
    // clear of the mark.
    if (!p.pt.empty()) label(c, p.paper, "PT-TEXT", p.e + 0.15, p.n + 0.15, p.pt);
    if (!p.code.empty()) label(c, p.paper, "PT-CODE", p.e + 0.15, p.n - 0.15, p.code);
  }

  void string(const DXFStringInput& s, const Ctx& c) {
    // A positive finite radius with a finite first vertex makes a CIRCLE centred on that vertex;
    // any further vertices are ignored.
    if (finite(s.circle) && s.circle > 0 && !s.verts.empty() && finite(s.verts[0].n) && finite(s.verts[0].e)) {
      head("CIRCLE", c, s.paper, s.layer, "0");
      entityStyle(s);
      o.str(100, "AcDbCircle");
      o.num(10, s.verts[0].e), o.num(20, s.verts[0].n), o.str(30, "0.0");
      o.num(40, s.circle);
      return;
    }
    if (s.verts.size() < 2) return;
    // Bulges count only when there is exactly one per vertex. Bulge i then belongs to vertex i,
    // even when other vertices are skipped.
    const bool bulged = s.bulges.size() == s.verts.size();
    bool curved = false;
    if (bulged)
      for (double b : s.bulges) curved = curved || (finite(b) && b != 0);
    // allZ means every vertex has a finite height; allEqual means those heights are all the same.
    bool allZ = true, allEqual = true;
    for (const auto& v : s.verts) {
      if (!finite(v.z)) allZ = false;
      else if (v.z != s.verts[0].z) allEqual = false;
    }
    // A 3D POLYLINE is written only when heights vary and no segment is curved. A curved string
    // with varying heights goes out as an LWPOLYLINE, which holds bulges but only one elevation.
    // Heights 1, 2 give a POLYLINE; heights 1, 1 give an LWPOLYLINE at elevation 1.
    if (!curved && allZ && !allEqual) {
      head("POLYLINE", c, s.paper, s.layer, "0");
      entityStyle(s);
      o.str(100, "AcDb3dPolyline");
      o.integer(66, 1);
      o.str(10, "0.0"), o.str(20, "0.0"), o.str(30, "0.0");
      // Flag 8 marks a 3D polyline and adding 1 closes it.
      o.integer(70, s.closed ? 9 : 8);
      const auto owner = ownerOf(c, s.paper);
      for (const auto& v : s.verts) {
        if (!finite(v.n) || !finite(v.e)) continue;
        item("VERTEX", owner);
        o.str(100, "AcDbEntity");
        if (s.paper && !c.inBlock) o.integer(67, 1);
        layerPair(s.layer, "0");
        o.str(100, "AcDbVertex");
        o.str(100, "AcDb3dPolylineVertex");
        o.num(10, v.e), o.num(20, v.n), o.num(30, v.z);
        // Flag 32 marks a 3D polyline vertex.
        o.integer(70, 32);
      }
      item("SEQEND", owner);
      o.str(100, "AcDbEntity");
      if (s.paper && !c.inBlock) o.integer(67, 1);
      layerPair(s.layer, "0");
      return;
    }
    // Only vertices with finite N and E are counted and written, and group 90 must equal that
    // count. Fewer than two such vertices writes nothing.
    std::size_t count = 0;
    for (const auto& v : s.verts) count += finite(v.n) && finite(v.e);
    if (count < 2) return;
    head("LWPOLYLINE", c, s.paper, s.layer, "0");
    entityStyle(s);
    o.str(100, "AcDbPolyline");
    o.integer(90, static_cast<long long>(count));
    o.integer(70, s.closed ? 1 : 0);
    // An explicit elevation wins; otherwise a shared finite height becomes the elevation.
    double elev = s.elev;
    if (!finite(elev) && allZ && allEqual) elev = s.verts[0].z;
    if (finite(elev)) o.num(38, elev);
    for (std::size_t i = 0; i < s.verts.size(); ++i) {
      const auto& v = s.verts[i];
      if (!finite(v.n) || !finite(v.e)) continue;
      o.num(10, v.e), o.num(20, v.n);
      if (bulged && finite(s.bulges[i]) && s.bulges[i] != 0) o.num(42, s.bulges[i]);
    }
  }

  // Every line is pushed, so a trailing LF adds an empty last line: "a" followed by LF splits into
  // "a" and "" and counts as multi-line.
  static bool splitLines(std::string_view text, std::vector<std::string_view>& lines) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\n') {
        std::size_t end = i;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = i + 1;
      }
    }
    return lines.size() > 1;
  }

  // Backslash and braces are MTEXT control characters, so each is escaped. CR LF and a bare LF
  // both become the \P paragraph break, while a lone CR is copied as it is.
  static void mtextEscape(std::string& body, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      if (ch == '\\' || ch == '{' || ch == '}') {
        body += '\\';
        body += ch;
      } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        continue;
      } else if (ch == '\n') {
        body += "\\P";
      } else {
        body += ch;
      }
    }
  }

  void text(const DXFTextInput& t, const Ctx& c) {
    if (t.text.empty() || !finite(t.n) || !finite(t.e)) return;
    const double h = finite(t.height) && t.height > 0 ? t.height : 1;
    // Turns t.rot into a DXF angle as 90 minus t.rot, wrapped: 0 gives 90, 90 gives 0 and 120
    // gives 330. A zero angle is left out of the output.
    const double rot = finite(t.rot) ? wrap360(90 - t.rot) : 0;
    std::vector<std::string_view> lines;
    bool mtext = splitLines(t.text, lines);
    std::string joined;
    for (const auto& r : t.runs) joined += r.text;
    // Runs are used only when their texts join to exactly t.text, so styling can never change the
    // wording.
    const bool useRuns = !t.runs.empty() && joined == t.text;
    if (useRuns)
      for (const auto& r : t.runs)
        mtext = mtext || dxfTrueColor(r.color) >= 0 || (finite(r.heightFactor) && r.heightFactor != 1);
    // This is the same sanitised name useStyle recorded, so group 7 refers to an existing STYLE
    // record.
    const std::string style = needsStyle(t) ? sanitizeDxfName(styleName(t)) : std::string();
    const char* absent = c.inBlock ? "0" : "ANNO";
    if (mtext) {
      head("MTEXT", c, t.paper, t.layer, absent);
      colorPairs(t.color);
      o.str(100, "AcDbMText");
      o.num(10, t.e), o.num(20, t.n), o.str(30, "0.0");
      o.num(40, h);
      if (!style.empty()) o.text(7, style);
      // Attachment 1 puts the insertion point at the top left of the text.
      o.integer(71, 1);
      std::string body;
      auto run = [&](std::string_view text, const std::string& color, double hf) {
        std::string prefix;
        const long long tc = dxfTrueColor(color);
        // Each run gets its own inline codes: \c with the RGB value and \H with a factor. A red
        // run at half size becomes {\c16711680;\H0.5x;text}.
        if (tc >= 0) prefix += "\\c" + std::to_string(tc) + ";";
        if (finite(hf) && hf > 0 && hf != 1) {
          prefix += "\\H";
          appendNumText(prefix, hf);
          prefix += "x;";
        }
        if (!prefix.empty()) body += "{" + prefix;
        mtextEscape(body, text);
        if (!prefix.empty()) body += "}";
      };
      if (useRuns)
        for (const auto& r : t.runs) run(r.text, r.color, r.heightFactor);
      else
        run(t.text, std::string(), kNone);
      // Long bodies go out in 250-character pieces (group 3), the last piece in group 1.
      std::string enc = encodeDxfText(body);
      // The body is encoded once before it is cut, so the 250 counts encoded bytes. Each piece
      // goes out through str so it is not encoded a second time.
      std::size_t at = 0;
      while (enc.size() - at > 250) {
        std::size_t cut = at + 250;
        // never split a backslash escape from its character
        while (cut > at + 1 && enc[cut - 1] == '\\') --cut;
        o.str(3, std::string_view(enc).substr(at, cut - at));
        at = cut;
      }
      o.str(1, std::string_view(enc).substr(at));
      if (rot != 0) o.num(50, rot);
      return;
    }
    // Single-line text: lines holds that one line, so lines.front() is the whole text less any
    // trailing CR.
    head("TEXT", c, t.paper, t.layer, absent);
    colorPairs(t.color);
    o.str(100, "AcDbText");
    o.num(10, t.e), o.num(20, t.n), o.str(30, "0.0");
    o.num(40, h);
    o.text(1, lines.front());
    if (rot != 0) o.num(50, rot);
    // Width and oblique are written on the entity as well as through its style, under the same
    // 1e-9 tolerances.
    if (finite(t.widthFactor) && t.widthFactor > 0 && std::fabs(t.widthFactor - 1) > 1e-9) o.num(41, t.widthFactor);
    if (finite(t.oblique) && std::fabs(t.oblique) > 1e-9) o.num(51, t.oblique);
    if (!style.empty()) o.text(7, style);
    o.str(100, "AcDbText");
  }

  void insert(const DXFInsertInput& r, const Ctx& c) {
    if (!finite(r.n) || !finite(r.e)) return;
    head("INSERT", c, r.paper, r.layer, "0");
    o.str(100, "AcDbBlockReference");
    std::string name = sanitizeDxfName(r.name);
    o.text(2, name.empty() ? std::string("BLOCK") : name);
    o.num(10, r.e), o.num(20, r.n), o.str(30, "0.0");
    // A zero or non-finite scale becomes 1, applied uniformly to X, Y and Z.
    const double sc = finite(r.scale) && r.scale != 0 ? r.scale : 1;
    o.num(41, sc), o.num(42, sc), o.num(43, sc);
    // The rotation is negated and wrapped, so 30 gives 330; a zero rotation is left out.
    const double rot = finite(r.rot) ? wrap360(-r.rot) : 0;
    if (rot != 0) o.num(50, rot);
  }

  void hatch(const DXFHatchInput& h, const Ctx& c) {
    // Only finite vertices make up the outer ring, which needs at least three.
    std::vector<DXFRingVertex> ring;
    for (const auto& v : h.ring)
      if (finite(v.n) && finite(v.e)) ring.push_back(v);
    if (ring.size() < 3) return;
    std::vector<const std::vector<DXFRingVertex>*> paths;
    // Hole paths are kept when they hold at least three vertices. This count is taken before
    // path() drops non-finite ones.
    for (const auto& p : h.paths)
      if (p.size() >= 3) paths.push_back(&p);
    // An opaque plain fill with at most four corners and no holes becomes a SOLID. The test is on
    // h.paths, so any inner path, even one too short to keep, forces a HATCH.
    if (h.opaque && !h.hasGradient && h.paths.empty() && ring.size() <= 4) {
      head("SOLID", c, h.paper, h.layer, "0");
      colorPairs(h.color);
      o.str(100, "AcDbTrace");
      const auto& c1 = ring[0];
      const auto& c2 = ring[1];
      const auto& c3 = ring[2];
      // A triangle repeats its third corner as the fourth. SOLID reads corners 3 and 4 crosswise,
      // so the ring's fourth vertex goes in group 12 and its third in 13; this keeps a four-sided
      // ring from drawing as a bow tie.
      const auto& c4 = ring.size() == 4 ? ring[3] : ring[2];
      o.num(10, c1.e), o.num(20, c1.n), o.str(30, "0.0");
      o.num(11, c2.e), o.num(21, c2.n), o.str(31, "0.0");
      o.num(12, c4.e), o.num(22, c4.n), o.str(32, "0.0");
      o.num(13, c3.e), o.num(23, c3.n), o.str(33, "0.0");
      return;
    }
    head("HATCH", c, h.paper, h.layer, "0");
    colorPairs(h.color);
    o.str(100, "AcDbHatch");
    o.str(10, "0.0"), o.str(20, "0.0"), o.str(30, "0.0");
    o.str(210, "0.0"), o.str(220, "0.0"), o.str(230, "1.0");
    const std::string id = h.pattern.empty() ? std::string("solid") : h.pattern;
    const bool solid = id == "solid";
    o.text(2, solid ? std::string("SOLID") : sanitizeDxfName(upper(id)));
    o.integer(70, solid ? 1 : 0);
    o.integer(71, 0);
    // The boundary count is the outer ring plus the kept holes.
    o.integer(91, 1 + static_cast<long long>(paths.size()));
    // Writes one closed polyline boundary without bulges, listing only finite vertices; its 93
    // count uses the same test.
    auto path = [&](const std::vector<DXFRingVertex>& r) {
      std::size_t count = 0;
      for (const auto& v : r) count += finite(v.n) && finite(v.e);
      o.integer(92, 3), o.integer(72, 0), o.integer(73, 1);
      o.integer(93, static_cast<long long>(count));
      for (const auto& v : r)
        if (finite(v.n) && finite(v.e)) o.num(10, v.e), o.num(20, v.n);
      o.integer(97, 0);
    };
    path(ring);
    for (const auto* p : paths) path(*p);
    o.integer(75, 1);
    // Pattern type 0 (user-defined) for lines and cross, 1 (predefined) for every other id.
    o.integer(76, id == "lines" || id == "cross" ? 0 : 1);
    double spacing = h.spacing;
    // With no usable spacing, a 24th of the ring's bounding-box diagonal is used: a ring 30 E by
    // 40 N has a diagonal of 50, giving a spacing of about 2.083. A degenerate ring gets 1.
    if (!(finite(spacing) && spacing > 0)) {
      double minN = INFINITY, maxN = -INFINITY, minE = INFINITY, maxE = -INFINITY;
      for (const auto& v : ring) minN = std::min(minN, v.n), maxN = std::max(maxN, v.n), minE = std::min(minE, v.e),
                                 maxE = std::max(maxE, v.e);
      const double diag = std::hypot(maxN - minN, maxE - minE);
      spacing = diag > 0 ? diag / 24 : 1;
    }
    if (!solid) {
      o.num(52, finite(h.angle) ? h.angle : 0);
      // The scale is 8 × spacing, so one pattern unit of 0.125 spans exactly one spacing.
      o.num(41, spacing * 8);
      o.integer(77, 0);
      struct Line {
        double angle, bx, by, ox, oy;
        std::vector<double> dash;
      };
      std::vector<Line> defs;
      if (!h.patternDef.empty()) {
        // A pattern defined by the source is written as given, neither scaled nor turned by the
        // hatch angle.
        for (const auto& d : h.patternDef) defs.push_back({d.angle, d.originE, d.originN, d.deltaE, d.deltaN, d.dash});
      } else if (id != "lines" && id != "cross") {
        // A library pattern: its families scaled so one pattern unit of 0.125 is one spacing, and the
        // whole pattern turned by the hatch's angle. A HATCH states each line's offset in drawing
        // axes, so the family's (along, across) step is turned with its line.
        const HatchPattern* pat = builtinHatchPattern(lowerTrim(id));
        const double k = HATCH_PATTERN_SCALE * spacing;
        const double r = finite(h.angle) ? h.angle : 0;
        const auto [c, s] = cosSinDeg(r);
        if (pat)
          for (const auto& f : pat->families) {
            // A family with no across step would draw every line on top of the first, so it is
            // dropped.
            if (!(std::fabs(f.delta[1]) > 1e-9)) continue;
            const auto [fc, fs] = cosSinDeg(f.angle + r);
            // Example: a family at 0° with delta (0, 1), turned by r = 90, has fc = 0 and fs = 1,
            // so its offset becomes (−k, 0), still perpendicular to lines that now run north.
            Line l{f.angle + r, k * (f.origin[0] * c - f.origin[1] * s), k * (f.origin[0] * s + f.origin[1] * c),
                   k * (f.delta[0] * fc - f.delta[1] * fs), k * (f.delta[0] * fs + f.delta[1] * fc), {}};
            for (double d : f.dash) l.dash.push_back(k * d);
            defs.push_back(std::move(l));
          }
      }
      if (defs.empty()) {
        // "lines", "cross", and ids without a definition: plain lines at the hatch's angle, `spacing`
        // apart across the lines.
        const double a = finite(h.angle) ? h.angle : 45;
        for (const double la : {a, a + 90}) {
          const auto [c, s] = cosSinDeg(la);
          // The offset (−s, c) × spacing is perpendicular to the line direction (c, s) and one
          // spacing long; at 0° it is (0, spacing).
          defs.push_back({la, 0, 0, -spacing * s, spacing * c, {}});
          // cross adds a second family at a + 90; every other id keeps only the first.
          if (id != "cross") break;
        }
      }
      o.integer(78, static_cast<long long>(defs.size()));
      for (const auto& d : defs) {
        o.num(53, d.angle), o.num(43, d.bx), o.num(44, d.by), o.num(45, d.ox), o.num(46, d.oy);
        o.integer(79, static_cast<long long>(d.dash.size()));
        for (double x : d.dash) o.num(49, x);
      }
    }
    // Pixel size 0 and no seed points.
    o.str(47, "0.0");
    o.integer(98, 0);
    if (h.hasGradient) {
      o.integer(450, 1), o.integer(451, 0), o.integer(452, 0), o.integer(453, 2);
      // The gradient angle goes out in radians: 90 becomes about 1.5708.
      o.num(460, (finite(h.gradient.angle) ? h.gradient.angle : 0) * kPi / 180);
      o.str(461, "0.0");
      o.str(462, "0.0");
      o.str(463, "0.0");
      o.integer(63, dxfColorIndex(h.gradient.from));
      // A colour that does not parse writes 0 in 421 rather than -1.
      o.integer(421, std::max(0LL, dxfTrueColor(h.gradient.from)));
      o.str(463, "1.0");
      o.integer(63, dxfColorIndex(h.gradient.to));
      o.integer(421, std::max(0LL, dxfTrueColor(h.gradient.to)));
      o.str(470, "LINEAR");
    }
  }

  void viewport(const DXFViewportInput& v, std::size_t index) {
    // Skipped unless the centre is finite and width, height and view height are all positive; NaN
    // fails each > 0 test.
    if (!finite(v.n) || !finite(v.e) || !(v.width > 0) || !(v.height > 0) || !(v.viewHeight > 0)) return;
    // Viewport numbers start at 2 and group 68 gets one less, so the first viewport writes 68 = 1
    // and 69 = 2.
    const long long id = static_cast<long long>(index) + 2;
    // Always owned by the first paper space and flagged with 67, whatever the input's own paper
    // flag says.
    item("VIEWPORT", hPaper[0]);
    o.str(100, "AcDbEntity");
    o.integer(67, 1);
    layerPair(v.layer, "0");
    o.str(100, "AcDbViewport");
    o.num(10, v.e), o.num(20, v.n), o.str(30, "0.0");
    o.num(40, v.width), o.num(41, v.height);
    o.integer(68, id - 1), o.integer(69, id);
    o.num(12, v.viewE), o.num(22, v.viewN);
    o.str(13, "0.0"), o.str(23, "0.0"), o.str(14, "1.0"), o.str(24, "1.0"), o.str(15, "1.0"), o.str(25, "1.0");
    o.str(16, "0.0"), o.str(26, "0.0"), o.str(36, "1.0"), o.str(17, "0.0"), o.str(27, "0.0"), o.str(37, "0.0");
    o.num(45, v.viewHeight);
    if (finite(v.twist) && v.twist != 0) o.num(51, v.twist);
  }

  void blockBegin(unsigned long long owner, std::string_view name, bool paper) {
    // Writes a BLOCK with base point 0,0,0 on layer 0, repeats the name in group 3 and leaves
    // group 1 empty.
    item("BLOCK", owner);
    o.str(100, "AcDbEntity");
    if (paper) o.integer(67, 1);
    o.str(8, "0");
    o.str(100, "AcDbBlockBegin");
    o.text(2, name);
    o.integer(70, 0);
    o.str(10, "0.0"), o.str(20, "0.0"), o.str(30, "0.0");
    o.text(3, name);
    o.str(1, "");
  }
  void blockEnd(unsigned long long owner, bool paper) {
    item("ENDBLK", owner);
    o.str(100, "AcDbEntity");
    if (paper) o.integer(67, 1);
    o.str(8, "0");
    o.str(100, "AcDbBlockEnd");
  }

  void blocks() {
    o.str(0, "SECTION");
    o.str(2, "BLOCKS");
    // Model space and each paper space get an empty BLOCK/ENDBLK pair; their entities go in the
    // ENTITIES section.
    blockBegin(hModel, "*Model_Space", false);
    blockEnd(hModel, false);
    for (std::size_t i = 0; i < hPaper.size(); ++i) {
      blockBegin(hPaper[i], paperNames[i], true);
      blockEnd(hPaper[i], true);
    }
    for (std::size_t i = 0; i < in.blocks.size(); ++i) {
      const auto& b = in.blocks[i];
      // Entities inside a block take the block record as owner and use layer 0 when theirs is
      // empty. Inserts and viewports are never written inside blocks.
      const Ctx c{hBlock[i], true};
      blockBegin(hBlock[i], blockName(i), false);
      for (const auto& h : b.hatches) hatch(h, c);
      for (const auto& p : b.points) point(p, c);
      for (const auto& s : b.strings) string(s, c);
      for (const auto& t : b.texts) text(t, c);
      blockEnd(hBlock[i], false);
    }
    o.str(0, "ENDSEC");
  }

  void entities() {
    o.str(0, "SECTION");
    o.str(2, "ENTITIES");
    // Owner 0 is never written, because at top level ownerOf chooses model or paper space.
    const Ctx top{0, false};
    for (const auto& p : in.points) point(p, top);
    for (const auto& s : in.strings) string(s, top);
    for (const auto& t : in.texts) text(t, top);
    for (const auto& r : in.inserts) insert(r, top);
    for (const auto& h : in.hatches) hatch(h, top);
    // A viewport's position in the list fixes its number.
    for (std::size_t i = 0; i < in.viewports.size(); ++i) viewport(in.viewports[i], i);
    o.str(0, "ENDSEC");
  }

  void objects() {
    o.str(0, "SECTION");
    o.str(2, "OBJECTS");
    // The root dictionary holds ACAD_GROUP, left empty, and ACAD_LAYOUT, which lists Model and
    // every layout name with the handles preMint reserved.
    o.str(0, "DICTIONARY");
    o.hex(5, hRoot);
    o.str(330, "0");
    o.str(100, "AcDbDictionary");
    o.integer(281, 1);
    o.str(3, "ACAD_GROUP");
    o.hex(350, hGroupDict);
    o.str(3, "ACAD_LAYOUT");
    o.hex(350, hLayoutDict);

    o.str(0, "DICTIONARY");
    o.hex(5, hGroupDict);
    o.hex(330, hRoot);
    o.str(100, "AcDbDictionary");
    o.integer(281, 1);

    o.str(0, "DICTIONARY");
    o.hex(5, hLayoutDict);
    o.hex(330, hRoot);
    o.str(100, "AcDbDictionary");
    o.integer(281, 1);
    o.str(3, "Model");
    o.hex(350, hModelLayout);
    for (std::size_t i = 0; i < layoutNames.size(); ++i) {
      o.text(3, layoutNames[i]);
      o.hex(350, hPaperLayout[i]);
    }
    // Each LAYOUT records its tab order in group 71 (0 for Model, then 1, 2 and so on for the
    // paper layouts) and ends with a 330 to the block record it shows.
    auto layout = [&](unsigned long long h, std::string_view name, int tab, unsigned long long record) {
      o.str(0, "LAYOUT");
      o.hex(5, h);
      o.hex(330, hLayoutDict);
      o.str(100, "AcDbPlotSettings");
      o.str(1, "");
      o.str(100, "AcDbLayout");
      o.text(1, name);
      o.integer(70, 1);
      o.integer(71, tab);
      o.str(10, "0.0"), o.str(20, "0.0"), o.str(11, "420.0"), o.str(21, "297.0");
      o.str(12, "0.0"), o.str(22, "0.0"), o.str(32, "0.0");
      o.str(14, "0.0"), o.str(24, "0.0"), o.str(34, "0.0");
      o.str(15, "0.0"), o.str(25, "0.0"), o.str(35, "0.0");
      o.str(146, "0.0");
      o.str(13, "0.0"), o.str(23, "0.0"), o.str(33, "0.0");
      o.str(16, "1.0"), o.str(26, "0.0"), o.str(36, "0.0");
      o.str(17, "0.0"), o.str(27, "1.0"), o.str(37, "0.0");
      o.integer(76, 0);
      o.hex(330, record);
    };
    layout(hModelLayout, "Model", 0, hModel);
    for (std::size_t i = 0; i < layoutNames.size(); ++i)
      layout(hPaperLayout[i], layoutNames[i], static_cast<int>(i) + 1,
             i < hPaper.size() ? hPaper[i] : hPaper[0]);
    o.str(0, "ENDSEC");
  }

  // A generous guess at the size of the file, so a large job is written into one buffer that never
  // has to grow (growing a buffer of hundreds of megabytes copies it, and touches fresh memory).
  std::size_t sizeGuess() const {
    // Fixed per-item byte allowances added to 64 KB. A guess that comes out low only means the
    // buffer grows; the output is the same.
    std::size_t n = 64 * 1024;
    auto texts = [](const std::vector<DXFTextInput>& ts) {
      std::size_t k = 0;
      for (const auto& t : ts) k += 200 + t.text.size() * 2;
      return k;
    };
    auto strings = [](const std::vector<DXFStringInput>& ss) {
      std::size_t k = 0;
      for (const auto& s : ss) k += 160 + s.verts.size() * 140;
      return k;
    };
    auto hatches = [](const std::vector<DXFHatchInput>& hs) {
      std::size_t k = 0;
      for (const auto& h : hs) {
        k += 400 + h.ring.size() * 48;
        for (const auto& p : h.paths) k += 80 + p.size() * 48;
      }
      return k;
    };
    n += in.points.size() * 420 + strings(in.strings) + texts(in.texts) + hatches(in.hatches);
    for (const auto& b : in.blocks) n += 300 + b.points.size() * 140 + strings(b.strings) + texts(b.texts) + hatches(b.hatches);
    n += (in.inserts.size() + in.viewports.size()) * 300 + in.layers.size() * 200;
    return n;
  }

  std::string run() {
    // The header states the next free handle, known only at the end: its room is kept at the front
    // of the buffer and filled in place, sparing a copy of the whole file.
    constexpr std::size_t kHeaderRoom = 256;
    o.s.reserve(sizeGuess() + kHeaderRoom);
    // The reserved room is filled with spaces, and every section is appended after it.
    o.s.assign(kHeaderRoom, ' ');
    collect();
    preMint();
    tables();
    blocks();
    entities();
    objects();
    // The file ends with the 0/EOF pair and no final line feed.
    o.s += "0\nEOF";
    Out h;
    h.str(0, "SECTION");
    h.str(2, "HEADER");
    h.str(9, "$ACADVER");
    h.str(1, "AC1015");
    // ANSI_1252 matches the Windows-1252 bytes that appendDxfText writes for text values.
    h.str(9, "$DWGCODEPAGE");
    h.str(3, "ANSI_1252");
    h.str(9, "$INSBASE");
    h.str(10, "0.0"), h.str(20, "0.0"), h.str(30, "0.0");
    h.str(9, "$HANDSEED");
    // Read after every section is written, so it is one past the last handle minted.
    h.hex(5, next);
    h.str(0, "ENDSEC");
    // The finished header takes the place of the 256 spaces at the front of the buffer.
    o.s.replace(0, kHeaderRoom, h.s);
    return std::move(o.s);
  }
};

}  // namespace

void appendNumText(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += '0';
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  // to_chars gives the shortest text that reads back to the same double, e.g. 2.0 as 2, and uses
  // an exponent only when that form is shorter, e.g. 1e20 as 1e+20.
  if (std::find(buf, r.ptr, 'e') == r.ptr) {
    out.append(buf, r.ptr);
    return;
  }
  // Very large or very small: fixed notation, as CAD readers do not all take exponents.
  char fixed[400];
  // Twelve decimals, then trailing zeros and the point are trimmed: 1e20 gives
  // 100000000000000000000, 5e-7 gives 0.0000005, and ±1e-15 becomes 0. The 400-byte buffer holds
  // the largest finite double in this form.
  auto f = std::to_chars(fixed, fixed + sizeof fixed, x, std::chars_format::fixed, 12);
  char* end = f.ptr;
  while (end > fixed && end[-1] == '0') --end;
  if (end > fixed && end[-1] == '.') --end;
  std::string_view v(fixed, static_cast<std::size_t>(end - fixed));
  if (v == "-0" || v.empty()) v = "0";
  out.append(v);
}

std::string numText(double x) {
  std::string s;
  appendNumText(s, x);
  return s;
}

std::string sanitizeDxfName(std::string_view name) {
  std::string r(name);
  for (char& c : r) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters and the listed punctuation become underscores, then surrounding spaces
    // are trimmed, so 'a/b ' gives 'a_b'. A name made only of spaces comes out empty, which
    // collect and the block-name code replace with 0 or BLOCK.
    if (u < 0x20 || std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos) c = '_';
  }
  return trim(r);
}

// Accepts exactly six hex digits in either case, after trimming and an optional #, and returns
// 0xRRGGBB: #FF8000 gives 16744448. Three-digit forms and colour names give -1.
long long dxfTrueColor(std::string_view hex) {
  std::string t = trim(hex);
  std::string_view v(t);
  if (!v.empty() && v.front() == '#') v.remove_prefix(1);
  if (v.size() != 6) return -1;
  long long value = 0;
  for (char c : v) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    value = value * 16 + d;
  }
  return value;
}

int dxfColorIndex(std::string_view hex) {
  // Colours in this list get their listed index; every other colour, and any text that does not
  // parse, gets 7.
  switch (dxfTrueColor(hex)) {
    case 0xFF0000: return 1;
    case 0xFFFF00: return 2;
    case 0x00FF00: return 3;
    case 0x00FFFF: return 4;
    case 0x0000FF: return 5;
    case 0xFF00FF: return 6;
    case 0xFFFFFF: return 7;
    case 0x808080: return 8;
    case 0xC0C0C0: return 9;
    case 0xFF6B35: return 30;
    default: return 7;
  }
}

std::string encodeDxfText(std::string_view utf8) {
  std::string out;
  // Reserving the input length is enough when the text is plain ASCII, since each such byte is
  // copied once.
  out.reserve(utf8.size());
  appendDxfText(out, utf8);
  return out;
}

void appendDxfText(std::string& out, std::string_view utf8) {
  // Leading printable ASCII, often the whole value, is copied in one append before the
  // per-character loop starts.
  std::size_t plain = 0;
  while (plain < utf8.size() && static_cast<unsigned char>(utf8[plain]) >= 0x20 &&
         static_cast<unsigned char>(utf8[plain]) < 0x7F)
    ++plain;
  out.append(utf8.data(), plain);
  std::size_t i = plain;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Malformed UTF-8 decodes to U+FFFD, which has no Windows-1252 byte and is written as \U+FFFD.
    const std::uint32_t cp = nextCodePoint(utf8, i);
    // Controls, tab and line feed included, and DEL become a space, so a value can never spill
    // onto a second line of the file.
    if (cp < 0x20 || cp == 0x7F) {
      out += ' ';
      continue;
    }
    // A character with a Windows-1252 byte is written as that single byte; any other becomes \U+
    // escapes of its UTF-16 units. U+1F600 has v = 0xF600 and gives \U+D83D\U+DE00.
    const int byte = cp >= 0x80 ? cp1252Byte(cp) : static_cast<int>(cp);
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else if (cp > 0xFFFF) {
      const std::uint32_t v = cp - 0x10000;
      appendEscape(out, 0xD800 + (v >> 10));
      appendEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
      appendEscape(out, cp);
    }
  }
}

std::string ownLinetypeName(const std::vector<double>& pattern) {
  std::string name = "VN_LT";
  for (double e : pattern) {
    name += '_';
    // Each element is multiplied by 10000, rounded half up and appended after an underscore: {0.5,
    // -0.25} gives VN_LT_5000_-2500. Elements that are not finite or are too large write 0.
    const double v = std::floor(e * 10000 + 0.5);
    name += std::isfinite(v) && std::fabs(v) < 9e15 ? std::to_string(static_cast<long long>(v)) : std::string("0");
  }
  if (name.size() > 250) name.resize(250);
  return name;
}

int dxfLineweight(double px) {
  if (!std::isfinite(px) || px <= 0) return -1;
  static constexpr int kLadder[] = {0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50,
                                    53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  // Multiplies by 20 and picks the nearest ladder value, the lower one on a tie: 1 gives 20, and
  // 0.6 gives 12, which becomes 13. -1 means no lineweight group is written.
  const double w = px * 20;
  int best = kLadder[0];
  double bestD = std::fabs(w - best);
  for (int v : kLadder) {
    const double d = std::fabs(w - v);
    if (d < bestD) best = v, bestD = d;
  }
  return best;
}

// Each call builds a fresh Writer, so handles always start from the same first value.
std::string buildDXF(const BuildDXFInput& input) { return Writer(input).run(); }

}  // namespace varnel::dxf
