/*
 * Reads a DXF drawing's text into a ParsedDXF: the text becomes group-code pairs, the header and
 * tables give units, point display, linetypes, text styles and layers, the BLOCKS section is read
 * into bodies, and the ENTITIES section is walked into marks, lines, texts, hatches, placements
 * and viewports. Block placements then become block references that share one definition per
 * block, or are exploded into the drawing by Exploder within a budget. Flat zero heights are
 * cleared, texts are merged into marks by mergeLabels, and warnings describe what was not drawn or
 * needs checking. The usual layout is read a slice of entity pairs at a time, with a tokenizing
 * thread ahead for large texts, while any pair out of place sends the drawing back to be tokenized
 * whole. Plain ASCII input is parsed where it lies; anything else is decoded and read again.
 */
#include "io/dxf/reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <numbers>
#include <unordered_map>

#include <unordered_set>

#include "io/dxf/bspline.h"
#include "io/dxf/decode.h"
#include "model/huge_pages.h"
#include "io/dxf/labels.h"
#include "io/dxf/palette.h"
#include "io/dxf/text.h"
#include "model/fileio.h"

namespace varnel::dxf {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

using Pairs = std::span<const DxfPair>;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
// Compares ASCII letters without regard to case, inline: it runs for every text of a large drawing.
// Bytes outside ASCII (parts of UTF-8 characters) compare as they are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lowerAscii = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}
// A mark's text: none when empty.
Str textOrNone(const std::string& s) { return s.empty() ? Str() : Str(s); }

// A blank layer value names layer "0", the drawing's default layer.
std::string layerName(std::string_view v) {
  std::string_view t = trimmed(v);
  return t.empty() ? std::string("0") : std::string(t);
}
double num(std::string_view v) { return leadingNumber(v); }
long long intOf(std::string_view v) { return leadingInt(v, 0); }
bool finite(double v) { return std::isfinite(v); }
// std::to_chars writes the shortest text that reads back as the same double, so 0.0254 prints as
// "0.0254" in the units warning.
std::string shortest(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// ---- Header and tables ------------------------------------------------------------------

struct Header {
  // Defaults for variables the header leaves out: pdsize kNoValue means no point size, and dimasz
  // with dimscale gives leader arrows 0.18 drawing units long when nothing else sets them.
  int insunits = 0;
  bool hasPdmode = false;
  long long pdmode = 0;
  double pdsize = kNoValue;
  double ltscale = 1;
  double dimasz = 0.18;
  double dimscale = 1;
};

// Each group 9 names a variable and the pair after it holds its value; a later copy of a variable
// overrides an earlier one. Sizes and scales replace their defaults only when positive and finite.
Header readHeader(Pairs p) {
  Header h;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i].code != 9) continue;
    const std::string_view name = trimmed(p[i].value());
    const std::string_view v = p[i + 1].value();
    // Clamped so an absurd unit code cannot overflow int; a code out of the known range still
    // names no unit.
    if (name == "$INSUNITS") h.insunits = static_cast<int>(std::clamp<long long>(intOf(v), -1, 1000));
    else if (name == "$PDMODE" && hasLeadingInt(v)) {
      h.hasPdmode = true;
      h.pdmode = intOf(v);
    } else if (name == "$PDSIZE") {
      const double d = num(v);
      if (d > 0 && finite(d)) h.pdsize = d;
    } else if (name == "$LTSCALE") {
      const double d = num(v);
      if (d > 0 && finite(d)) h.ltscale = d;
    } else if (name == "$DIMASZ") {
      const double d = num(v);
      if (d > 0 && finite(d)) h.dimasz = d;
    } else if (name == "$DIMSCALE") {
      const double d = num(v);
      if (d > 0 && finite(d)) h.dimscale = d;
    }
  }
  return h;
}

struct TextStyle {
  std::string font;
  // Width and oblique stay kNoValue when the style has the defaults (width 1, angle 0), so
  // applyTextStyle has nothing to apply from them.
  double width = kNoValue;
  double oblique = kNoValue;
};

struct Tables {
  // Element lengths are stored already multiplied by $LTSCALE.
  std::map<std::string, std::vector<double>> ltypes;  // lower-cased name
  std::unordered_map<std::string, TextStyle> styles;  // lower-cased name
  std::unordered_map<std::string, double> dimArrow;   // lower-cased name
  std::vector<DxfLayer> layers;
};

// The dash pattern of a named linetype scaled by `scale`; empty for none.
std::vector<double> dashPatternOf(const Tables& t, std::string_view name, double scale) {
  // Trimmed and lower-cased as the table keys are stored, so "Dashed " finds "dashed".
  const std::string n = lower(trimmed(name));
  if (n.empty() || n == "bylayer" || n == "byblock" || n == "continuous") return {};
  auto it = t.ltypes.find(n);
  if (it == t.ltypes.end() || it->second.empty()) return {};
  // A pattern whose every element is zero has no length to repeat and draws as a solid line, so it
  // counts as none.
  if (std::all_of(it->second.begin(), it->second.end(), [](double x) { return std::fabs(x) <= 1e-12; })) return {};
  std::vector<double> out = it->second;
  if (scale != 1)
    for (double& x : out) x *= scale;
  return out;
}

// A state machine over the pairs: `table` says which table is open, `rec` which kind of record is
// being gathered, and the fields collect its groups until the next group 0, when finish() commits
// it. Records of tables other than LTYPE, LAYER and STYLE are passed over, but DIMSTYLE records
// are read wherever they appear.
Tables readTables(Pairs p, double ltscale) {
  Tables t;
  enum class Table { None, Ltype, Layer, Style } table = Table::None;
  enum class Rec { None, Ltype, Layer, Style } rec = Rec::None;
  std::string name, font, lt;
  std::vector<double> elems;
  double color = kNoValue, width = kNoValue, oblique = kNoValue, weight = kNoValue;
  long long truecolor = -1, flags = 0;
  bool plotOff = false, haveName = false;
  auto reset = [&] {
    name.clear();
    font.clear();
    lt.clear();
    elems.clear();
    color = width = oblique = weight = kNoValue;
    truecolor = -1;
    flags = 0;
    plotOff = haveName = false;
  };
  auto finish = [&] {
    if (rec == Rec::Ltype && haveName) {
      // Lengths are scaled by $LTSCALE once, here, so dashPatternOf with scale 1 already gives
      // drawing units and an entity's own scale (group 48) multiplies on top.
      for (double& e : elems) e *= ltscale;
      t.ltypes[lower(name)] = elems;
    } else if (rec == Rec::Layer && haveName && !name.empty()) {
      DxfLayer l;
      l.name = name;
      // A true colour (group 420) wins over the colour index.
      l.hex = truecolor >= 0 ? trueColorToHex(truecolor) : aciToHex(color);
      // Visibility follows the sign of group 62; a layer with no group 62 (NaN) is visible.
      l.visible = dxfLayerVisible(color);
      l.plots = !plotOff && !nonPlottingLayer(name);
      // Flag bit 1 marks a frozen layer, bit 4 a locked one.
      l.frozen = (flags & 1) != 0;
      l.locked = (flags & 4) != 0;
      // Only linetypes read so far are found, so a LAYER table that comes before the LTYPE table
      // is classified by its linetype name alone and gets no dash pattern.
      auto it = t.ltypes.find(lower(trimmed(lt)));
      const std::vector<double>* pat = it == t.ltypes.end() ? nullptr : &it->second;
      const DxfLineStyle st = classifyLinetype(lt, pat);
      if (st != DxfLineStyle::Continuous) l.style = st;
      l.dashPattern = dashPatternOf(t, lt, 1);
      l.weight = dxfLineweightToPx(weight);
      t.layers.push_back(std::move(l));
    } else if (rec == Rec::Style && haveName) {
      TextStyle s;
      s.font = dxfFontKey(font, name);
      // A width factor of 1 and an oblique angle of 0 are the defaults and are not stored.
      if (width > 0 && std::fabs(width - 1) > 1e-9) s.width = width;
      if (finite(oblique) && std::fabs(oblique) > 1e-9) s.oblique = oblique;
      t.styles[lower(trimmed(name))] = s;
    }
    rec = Rec::None;
    reset();
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    const DxfPair& pr = p[i];
    if (pr.code == 0) {
      const std::string_view v = trimmed(pr.value());
      // Every group 0 ends the record before it, so the record is committed before the new group 0
      // is acted on.
      finish();
      if (v == "TABLE") {
        table = Table::None;
        // The group 2 right after TABLE names the table, in any case.
        if (i + 1 < p.size() && p[i + 1].code == 2) {
          const std::string k = upper(trimmed(p[i + 1].value()));
          if (k == "LTYPE") table = Table::Ltype;
          else if (k == "LAYER") table = Table::Layer;
          else if (k == "STYLE") table = Table::Style;
        }
      } else if (v == "ENDTAB") {
        table = Table::None;
      } else if (table == Table::Ltype && v == "LTYPE") {
        rec = Rec::Ltype;
      } else if (table == Table::Layer && v == "LAYER") {
        rec = Rec::Layer;
      } else if (table == Table::Style && v == "STYLE") {
        rec = Rec::Style;
      } else if (v == "DIMSTYLE") {
        // Dimension styles: first group 2 the name, group 41 the arrow size.
        std::string dname;
        // Only the first group 2 is the style's name; if group 41 repeats, the last one read wins.
        bool gotName = false;
        double arrow = kNoValue;
        std::size_t j = i + 1;
        for (; j < p.size() && p[j].code != 0; ++j) {
          if (p[j].code == 2 && !gotName) {
            dname = lower(trimmed(p[j].value()));
            gotName = true;
          } else if (p[j].code == 41) {
            arrow = num(p[j].value());
          }
        }
        if (gotName && arrow > 0 && finite(arrow)) t.dimArrow[dname] = arrow;
        // Leaves i on the pair before the next group 0, so the loop's ++i lands on that group 0.
        i = j - 1;
      }
      continue;
    }
    if (rec == Rec::None) continue;
    switch (pr.code) {
      case 2:
        name = std::string(trimmed(pr.value()));
        haveName = true;
        break;
      case 3: font = std::string(trimmed(pr.value())); break;
      case 6: lt = std::string(trimmed(pr.value())); break;
      case 41: width = num(pr.value()); break;
      case 49:
        if (rec == Rec::Ltype) {
          const double d = num(pr.value());
          if (finite(d)) elems.push_back(d);
        }
        break;
      case 50: oblique = num(pr.value()); break;
      case 62: color = num(pr.value()); break;
      case 70: flags = intOf(pr.value()); break;
      // Group 290 is "0" for a layer that does not plot.
      case 290: plotOff = trimmed(pr.value()) == "0"; break;
      case 370: weight = num(pr.value()); break;
      // A value that does not start with an integer means no true colour.
      case 420: truecolor = hasLeadingInt(pr.value()) ? intOf(pr.value()) : -1; break;
      default: break;
    }
  }
  // Commits the last record when the pairs end without a closing group 0.
  finish();
  return t;
}

// ---- Entities -------------------------------------------------------------------------------

struct Placement {
  // A pending block placement. A DIMENSION's placement keeps n, e and rot at 0 and its scales at 1
  // and sets `dim`, and is later exploded with no offset, rotation or scale.
  std::string name;
  double n = 0, e = 0, rot = 0, sx = 1, sy = 1;  // rot in DXF degrees counter-clockwise
  std::string layer;
  bool paper = false, dim = false;
};

// What one walk produces: the ENTITIES section or one block body.
struct Body {
  // Each list is in file order. The sizes of `texts` and `marks` when a compact label is read
  // record where that label sat among them.
  std::vector<DxfPoint> marks;
  std::vector<DxfString> strings;
  std::vector<DxfText> texts;
  std::vector<DxfHatch> hatches;
  std::vector<Placement> placements;
  std::vector<DxfViewport> viewports;
  std::vector<std::string> layersSeen;
  // `images` counts IMAGE outlines read; `paperEntities` grows only in a top-level walk.
  long images = 0;
  long paperEntities = 0;
  // The drawing's own entities (not a block's): our own point labels are kept compact in `own`.
  bool compactLabels = false;
  OwnLabels own;
};

// What sets one own label's look apart from another's, as read: the look is built once per kind.
struct LabelLookKey {
  std::string layer;
  std::string style;
  bool paper = false;
  long long h72 = 0, v73 = 0, truecolor = -1;
  double g40 = 0, g41 = 0, a50 = 0, a51 = 0, aci = 0;
  bool operator==(const LabelLookKey& o) const {
    // Bit for bit, so that an absent value (NaN) equals itself.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    return layer == o.layer && style == o.style && paper == o.paper && h72 == o.h72 && v73 == o.v73 &&
           truecolor == o.truecolor && same(g40, o.g40) && same(g41, o.g41) && same(a50, o.a50) &&
           same(a51, o.a51) && same(aci, o.aci);
  }
};

struct RawBlock {
  std::string name;  // as the block defines itself; placements may spell it in another case
  double baseN = 0, baseE = 0;
  Body body;
};

// Style groups of an entity.
struct StyleGroups {
  // kNoValue, -1 and an empty view mean the entity gave no such group.
  double aci = kNoValue;
  long long truecolor = -1;
  std::string_view linetype;
  double ltscale = kNoValue;
  double weight = kNoValue;
  // Every code but the style groups is ignored, so this can serve as the default branch of any
  // entity's switch.
  void take(const DxfPair& p) {
    switch (p.code) {
      case 62: aci = num(p.value()); break;
      case 420: truecolor = hasLeadingInt(p.value()) ? intOf(p.value()) : -1; break;
      case 6: linetype = trimmed(p.value()); break;
      case 48: {
        const double d = num(p.value());
        // Only a positive finite linetype scale is kept; otherwise kNoValue stays, which
        // applyStyle reads as 1.
        if (d > 0 && finite(d)) ltscale = d;
        break;
      }
      case 370: weight = num(p.value()); break;
      default: break;
    }
  }
};

struct Reader;

// The generic reader: every pair up to the next group 0, values taken until the first group 101.
struct Generic {
  // Defaults for an entity that omits a group: layer "0", model space, every coordinate kNoValue.
  std::string layer = "0";
  bool paper = false;
  double x[4] = {kNoValue, kNoValue, kNoValue, kNoValue};
  double y[4] = {kNoValue, kNoValue, kNoValue, kNoValue};
  double z[4] = {kNoValue, kNoValue, kNoValue, kNoValue};
  long long flags = 0;
  std::string text;
  std::string name;
  double a50 = kNoValue, a51 = kNoValue, g40 = kNoValue, g41 = kNoValue, g42 = kNoValue;
  std::string_view style7;
  long long h72 = 0, v73 = 0;
  StyleGroups st;
  // Starts at 1 to skip the entity's own group 0. A repeated group overwrites the one before,
  // except 1 and 3, whose pieces are appended so text split over several groups reads whole.
  explicit Generic(Pairs p) {
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      if (pr.code == 101) break;
      const int c = pr.code;
      // Codes 10..13, 20..23 and 30..33 are the x, y and z of up to four points.
      if (c >= 10 && c <= 13) x[c - 10] = num(pr.value());
      else if (c >= 20 && c <= 23) y[c - 20] = num(pr.value());
      else if (c >= 30 && c <= 33) z[c - 30] = num(pr.value());
      else switch (c) {
          case 8: layer = layerName(pr.value()); break;
          case 67: paper = intOf(pr.value()) == 1; break;
          case 70: flags = intOf(pr.value()); break;
          case 1:
          case 3: text += pr.value(); break;
          case 2: name = std::string(trimmed(pr.value())); break;
          case 50: a50 = num(pr.value()); break;
          case 51: a51 = num(pr.value()); break;
          case 40: g40 = num(pr.value()); break;
          case 41: g41 = num(pr.value()); break;
          case 42: g42 = num(pr.value()); break;
          case 7: style7 = trimmed(pr.value()); break;
          case 72: h72 = intOf(pr.value()); break;
          case 73: v73 = intOf(pr.value()); break;
          default: st.take(pr); break;
        }
    }
  }
  // A point counts when its x and y are finite; z may be missing.
  bool has(int k) const { return finite(x[k]) && finite(y[k]); }
};

// Plain-words descriptions for the not-drawn warning; nullptr for kinds that have none.
const char* unreadNote(std::string_view kind) {
  static const std::pair<const char*, const char*> notes[] = {
      {"3DSOLID", "a 3D solid, stored in a format only a 3D modeller can read"},
      {"MESH", "a 3D mesh"},
      {"SURFACE", "a 3D surface"},
      {"BODY", "a 3D body"},
      {"REGION", "a 2D region"},
      {"OLE2FRAME", "an embedded Windows object (a pasted spreadsheet or chart)"},
      {"MLINE", "a multi-line"},
      {"TOLERANCE", "a geometric-tolerance frame"},
      {"XLINE", "an infinite construction line"},
      {"RAY", "a construction ray"},
      {"ACAD_PROXY_ENTITY", "an object from an application this file was made in"},
  };
  for (const auto& [k, n] : notes)
    if (kind == k) return n;
  return nullptr;
}

// A filled triangle with its tip at the first vertex, pointing back along the first segment: its
// base lies `size` along the segment and is size/3 wide. Tip (n 0, e 0), next (n 10, e 0), size 3:
// base centre (3, 0), corners (3, 0.5) and (3, -0.5). An empty hatch comes back when the segment
// has no length or the size is not positive; callers check ring.empty().
DxfHatch arrowhead(const DxfVertex& tip, const DxfVertex& next, double size, const DxfString& line) {
  DxfHatch h;
  const double dn = next.n - tip.n, de = next.e - tip.e;
  const double len = std::hypot(dn, de);
  if (!(len > 0) || !(size > 0) || !finite(len) || !finite(size)) return h;
  const double un = dn / len, ue = de / len;
  const double bn = tip.n + un * size, be = tip.e + ue * size;
  const double hw = size / 6;
  const double pn = -ue, pe = un;  // perpendicular: northing part -uE, easting part uN
  h.ring = {{tip.n, tip.e}, {bn + pn * hw, be + pe * hw}, {bn - pn * hw, be - pe * hw}};
  h.solid = true;
  h.opaque = true;
  h.pattern = "SOLID";
  h.color = line.color;
  h.layer = line.layer;
  h.paper = line.paper;
  return h;
}

// Unsigned area by the shoelace formula; j starts at the last point so the closing edge counts. It
// is called only on paths of three or more points.
double shoelace(const std::vector<DxfPlanPoint>& r) {
  double a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j].e * r[i].n - r[i].e * r[j].n;
  return std::fabs(a) / 2;
}

bool samePt(const DxfPlanPoint& a, const DxfPlanPoint& b) {
  return std::fabs(a.n - b.n) <= 1e-9 && std::fabs(a.e - b.e) <= 1e-9;
}

// Points along a circular arc given in degrees, start to end, either way round.
void appendArcPoints(std::vector<DxfPlanPoint>& path, double cn, double ce, double r, double start, double end, bool ccw) {
  // Angles run counter-clockwise from east, with n = cn + r·sin and e = ce + r·cos. The sweep is
  // normalised to (0, 360], so equal start and end angles draw a full circle.
  double sweep = std::fmod(ccw ? end - start : start - end, 360.0);
  if (sweep < 0) sweep += 360;
  if (!(sweep > 0)) sweep += 360;
  if (!finite(sweep)) return;
  // About one step per 6 degrees, from 2 to 64 steps: a 90-degree sweep takes 15 steps and 16
  // points, the first skipped when it repeats the path's last point.
  const int steps = std::clamp(static_cast<int>(std::ceil(sweep / 6)), 2, 64);
  for (int j = 0; j <= steps; ++j) {
    const double a = (start + (ccw ? 1 : -1) * sweep * j / steps) * kDeg;
    const DxfPlanPoint q{cn + r * std::sin(a), ce + r * std::cos(a)};
    if (path.empty() || !samePt(path.back(), q)) path.push_back(q);
  }
}

// A bulged polyline segment from a to b as points after a (b included).
void appendBulgePoints(std::vector<DxfPlanPoint>& path, const DxfPlanPoint& a, const DxfPlanPoint& b, double bulge) {
  // A bulge is tan(theta / 4), positive for a counter-clockwise arc: bulge 1 gives theta = 180
  // degrees, h = 0 and a half circle centred on the chord's midpoint with radius chord / 2.
  const double theta = 4 * std::atan(bulge);  // signed included angle, positive counter-clockwise
  const double dx = b.e - a.e, dy = b.n - a.n;
  const double chord = std::hypot(dx, dy);
  // Zero bulge, zero chord or a non-finite angle gives a straight segment to b.
  if (!(chord > 0) || !finite(theta) || std::fabs(bulge) < 1e-12) {
    path.push_back(b);
    return;
  }
  const double r = std::fabs(chord / (2 * std::sin(theta / 2)));
  // The centre lies off the chord's midpoint along its left normal, by (chord / 2) / tan(theta / 2).
  const double h = chord * (1 - bulge * bulge) / (4 * bulge);
  // With bulge = tan(theta / 4), (1 - bulge²) / (2·bulge) equals 1 / tan(theta / 2), so h is the
  // signed offset of the centre; cx is its easting and cy its northing.
  const double cx = (a.e + b.e) / 2 - dy / chord * h, cy = (a.n + b.n) / 2 + dx / chord * h;
  if (!finite(cx) || !finite(cy) || !finite(r)) {
    path.push_back(b);
    return;
  }
  // Start and end angles are measured from the centre in degrees; appendArcPoints takes the centre
  // as (northing, easting), hence (cy, cx).
  const double sa = std::atan2(a.n - cy, a.e - cx) / kDeg;
  const double ea = std::atan2(b.n - cy, b.e - cx) / kDeg;
  appendArcPoints(path, cy, cx, r, sa, ea, bulge > 0);
}

std::optional<DxfHatch> hatchFromPairs(Pairs p, const StyleGroups* outerStyle = nullptr) {
  (void)outerStyle;
  // Reads one HATCH from its pairs, the first being its group 0. Boundary data runs from group 91
  // to group 98; each path starts at a group 92 whose bit 2 makes it a polyline path (10/20 points
  // with 42 bulges) and otherwise an edge path of typed edges (group 72). Paths of three or more
  // points are kept, the one of largest area becoming the ring; pattern lines start at group 78,
  // and gradient colours come from groups 421 and 63.
  DxfHatch h;
  h.layer = "0";
  std::string_view patternName;
  bool solidFlag = false, gradientOn = false, scaleRead = false;
  double angle = 0, scale = kNoValue, gradAngle = 0;
  std::vector<double> gradIdx;
  std::vector<long long> gradTrue;
  StyleGroups st;
  std::vector<std::vector<DxfPlanPoint>> paths;
  std::vector<DxfPlanPoint> cur;
  std::vector<double> curBulges;
  bool inBoundary = false, inPath = false, polyPath = false;
  int edgeType = 0;
  double pendX = kNoValue;
  bool pendX11 = false;
  double arcCn = kNoValue, arcCe = kNoValue, arcR = kNoValue, arcS = kNoValue, arcE = kNoValue;
  bool arcCcw = true, arcPending = false;
  bool inDefs = false;
  std::vector<DxfPatternLine> defs;
  // Skips non-finite and repeated points; in a polyline path each kept point also gets a bulge
  // slot, so a following 42 lands on that point.
  auto addPt = [&](const DxfPlanPoint& q) {
    if (!finite(q.n) || !finite(q.e)) return;
    if (cur.empty() || !samePt(cur.back(), q)) {
      cur.push_back(q);
      if (polyPath) curBulges.push_back(0);
    }
  };
  // An arc edge's groups (centre 10/20, radius 40, angles 50/51, direction 73) arrive over several
  // pairs; they become points when the next edge starts or the path ends, so the arc lands in
  // order. A clockwise edge with 50 = 30 and 51 = 120 is drawn from -30 to -120 going clockwise.
  auto finishArc = [&] {
    // A clockwise edge stores its angles as their complements (360 - angle).
    if (arcPending && finite(arcCn) && finite(arcCe) && arcR > 0 && finite(arcR) && finite(arcS) && finite(arcE))
      appendArcPoints(cur, arcCn, arcCe, arcR, arcCcw ? arcS : -arcS, arcCcw ? arcE : -arcE, arcCcw);
    arcPending = false;
    arcCn = arcCe = arcR = arcS = arcE = kNoValue;
    arcCcw = true;
  };
  auto endPath = [&] {
    if (!inPath) return;
    finishArc();
    // With any finite nonzero bulge every segment i to i + 1 is rebuilt through appendBulgePoints,
    // including the last back to the first unless the path already ends on its first point. The
    // size check keeps bulges aligned with points.
    if (polyPath && curBulges.size() == cur.size() &&
        std::any_of(curBulges.begin(), curBulges.end(), [](double b) { return b != 0 && finite(b); })) {
      std::vector<DxfPlanPoint> out;
      const std::size_t n = cur.size();
      out.push_back(cur[0]);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        if (j == 0 && samePt(cur[0], cur[n - 1])) break;
        const double b = finite(curBulges[i]) ? curBulges[i] : 0;
        appendBulgePoints(out, cur[i], cur[j], b);
      }
      cur.swap(out);
    }
    if (cur.size() >= 3) paths.push_back(std::move(cur));
    cur.clear();
    curBulges.clear();
    inPath = false;
  };
  for (std::size_t i = 1; i < p.size(); ++i) {
    const DxfPair& pr = p[i];
    const int c = pr.code;
    // The first group 91 (the path count) opens the boundary data.
    if (c == 91 && !inBoundary) {
      inBoundary = true;
      continue;
    }
    // Group 98 (the seed-point count) follows the last path and closes the boundary data.
    if (inBoundary && c == 98) {
      endPath();
      inBoundary = false;
      continue;
    }
    // Group 92 starts a new path and ends the one before.
    if (inBoundary && c == 92) {
      endPath();
      inPath = true;
      polyPath = (intOf(pr.value()) & 2) != 0;
      edgeType = 0;
      continue;
    }
    if (inBoundary && c == 97) {
      // Inside a spline edge the first 97 counts its fit points; otherwise it closes the path.
      if (inPath && !polyPath && edgeType == 4) edgeType = 5;
      else endPath();
      continue;
    }
    // In a polyline path 10 then 20 make a point, and 42 gives the bulge of the last point.
    if (inBoundary && inPath && polyPath && (c == 10 || c == 20 || c == 42)) {
      if (c == 10) pendX = num(pr.value());
      else if (c == 20 && finite(pendX)) {
        addPt({num(pr.value()), pendX});
        pendX = kNoValue;
      } else if (c == 42 && !curBulges.empty()) {
        curBulges.back() = num(pr.value());
      }
      continue;
    }
    // In an edge path a line edge (72 = 1) gives its start from 10/20 and its end from 11/21; an
    // arc edge (72 = 2) is gathered for finishArc; in a spline edge (72 = 4) points read before
    // its fit-point count are added as they come and those after it are skipped.
    if (inBoundary && inPath && !polyPath) {
      bool taken = true;
      switch (c) {
        case 72:
          finishArc();
          edgeType = static_cast<int>(intOf(pr.value()));
          if (edgeType == 2) arcPending = true;
          break;
        case 10: pendX = num(pr.value()); pendX11 = false; break;
        case 11: pendX = num(pr.value()); pendX11 = true; break;
        case 20:
          if (finite(pendX) && !pendX11) {
            if (edgeType == 2) {
              arcCe = pendX;
              arcCn = num(pr.value());
            } else if (edgeType != 5) {
              addPt({num(pr.value()), pendX});
            }
          }
          pendX = kNoValue;
          break;
        case 21:
          if (finite(pendX) && pendX11 && edgeType == 1) addPt({num(pr.value()), pendX});
          pendX = kNoValue;
          break;
        case 40: if (edgeType == 2) arcR = num(pr.value()); break;
        case 50: if (edgeType == 2) arcS = num(pr.value()); break;
        case 51: if (edgeType == 2) arcE = num(pr.value()); break;
        case 73: if (edgeType == 2) arcCcw = trimmed(pr.value()) != "0"; break;
        // Edge groups whose values are not drawn are taken and dropped here.
        case 42: case 12: case 22: case 13: case 23: case 74: case 93: case 94: case 95: case 96: case 330: break;
        default: taken = false; break;
      }
      // Groups an edge path does not take fall through to the entity-level groups below.
      if (taken) continue;
    }
    switch (c) {
      case 8: h.layer = layerName(pr.value()); break;
      case 67: h.paper = intOf(pr.value()) == 1; break;
      case 62:
      case 420: st.take(pr); break;
      case 2: patternName = trimmed(pr.value()); break;
      // Group 70 is "1" for a solid fill.
      case 70: solidFlag = trimmed(pr.value()) == "1"; break;
      case 52: angle = num(pr.value()); break;
      // Group 41 is the pattern scale; the spacing set below is scale / 8, so a scale of 2 gives
      // 0.25.
      case 41: {
        const double d = num(pr.value());
        if (d > 0 && finite(d)) {
          scale = d;
          scaleRead = true;
        }
        break;
      }
      case 450: gradientOn = trimmed(pr.value()) != "0"; break;
      case 460: gradAngle = num(pr.value()); break;
      case 63: gradIdx.push_back(num(pr.value())); break;
      case 421: gradTrue.push_back(hasLeadingInt(pr.value()) ? intOf(pr.value()) : -1); break;
      // From group 78 (the count of pattern lines) on, each group 53 starts a pattern line, and
      // 43..46 and 49 fill its origin, offset and dashes.
      case 78: inDefs = true; break;
      case 53:
        if (inDefs) {
          defs.push_back({});
          defs.back().angle = num(pr.value());
        }
        break;
      case 43: if (inDefs && !defs.empty()) defs.back().origin.e = num(pr.value()); break;
      case 44: if (inDefs && !defs.empty()) defs.back().origin.n = num(pr.value()); break;
      case 45: if (inDefs && !defs.empty()) defs.back().delta.e = num(pr.value()); break;
      case 46: if (inDefs && !defs.empty()) defs.back().delta.n = num(pr.value()); break;
      case 49: if (inDefs && !defs.empty()) defs.back().dash.push_back(num(pr.value())); break;
      default: break;
    }
  }
  endPath();
  // A path that repeats its first point at the end loses the repeat, unless that would leave fewer
  // than three points.
  for (auto& path : paths)
    if (path.size() > 3 && samePt(path.front(), path.back())) path.pop_back();
  paths.erase(std::remove_if(paths.begin(), paths.end(), [](const auto& q) { return q.size() < 3; }), paths.end());
  if (paths.empty()) return std::nullopt;
  // The path of largest area becomes the outline; the others, islands and holes, go to `paths`.
  std::size_t best = 0;
  double bestA = -1;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const double a = shoelace(paths[i]);
    if (a > bestA) {
      bestA = a;
      best = i;
    }
  }
  h.ring = std::move(paths[best]);
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (i != best) h.paths.push_back(std::move(paths[i]));
  h.pattern = patternName.empty() ? std::string("SOLID") : std::string(patternName);
  // Solid when the flag says so or the pattern is named SOLID in any case, and an absent name
  // means SOLID. Pattern lines are kept only for a hatch that is not solid.
  h.solid = solidFlag || iequals(h.pattern, "SOLID");
  h.opaque = h.solid;
  if (angle != 0 && finite(angle)) h.angle = angle;
  if (!h.solid) h.patternDef = std::move(defs);
  if (scaleRead) h.spacing = scale / 8;
  h.color = st.truecolor >= 0 ? trueColorToHex(st.truecolor) : aciToHex(st.aci);
  // Group 460 is in radians, so pi/2 becomes 90 degrees, normalised into [0, 360). A missing
  // second colour repeats the first; with no first colour no gradient is set, and a hatch with no
  // colour of its own takes the first gradient colour.
  if (gradientOn) {
    auto colour = [&](std::size_t k) -> std::string {
      if (k < gradTrue.size() && gradTrue[k] >= 0) return trueColorToHex(gradTrue[k]);
      if (k < gradIdx.size()) return aciToHex(gradIdx[k]);
      return {};
    };
    const std::string from = colour(0);
    std::string to = colour(1);
    if (to.empty()) to = from;
    if (!from.empty()) {
      double a = std::fmod(gradAngle / kDeg, 360.0);
      if (!finite(a)) a = 0;
      if (a < 0) a += 360;
      h.gradient = DxfGradient{from, to, a};
      if (h.color.empty()) h.color = from;
    }
  }
  return h;
}

// Block names are compared without regard to case, as CAD programs do: an INSERT of "Tree" places
// the block defined as "TREE".
std::string blockKey(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

// The reader proper.
struct Reader {
  // State for one parse: `pairs` is the span being walked (a slice of the entities, or the whole
  // drawing), the header and tables are read once, blocks are keyed by blockKey, and entity kinds
  // that are not drawn are counted with the order in which each was first met.
  Pairs pairs;
  Header hdr;
  Tables tables;
  std::unordered_map<std::string, RawBlock> blocks;
  // Kind to count; notDrawnOrder keeps first-met order for the warning's ties.
  std::map<std::string, long> notDrawn;  // kind -> count
  std::vector<std::string> notDrawnOrder;

  // Colour, linetype style, dash pattern and weight from an entity's own style groups. A by-layer
  // or by-block linetype leaves style and dash as they were; an entity's linetype scale multiplies
  // the table lengths, which already include $LTSCALE.
  void applyStyle(const StyleGroups& s, std::string& color, std::optional<DxfLineStyle>& style,
                  std::vector<double>& dash, double& weight) const {
    color = s.truecolor >= 0 ? trueColorToHex(s.truecolor) : aciToHex(s.aci);
    if (!s.linetype.empty() && !iequals(s.linetype, "bylayer") && !iequals(s.linetype, "byblock")) {
      auto it = tables.ltypes.find(lower(s.linetype));
      const std::vector<double>* pat = it == tables.ltypes.end() ? nullptr : &it->second;
      const DxfLineStyle ls = classifyLinetype(s.linetype, pat);
      if (ls != DxfLineStyle::Continuous) style = ls;
      dash = dashPatternOf(tables, s.linetype, finite(s.ltscale) ? s.ltscale : 1.0);
    }
    weight = dxfLineweightToPx(s.weight);
  }
  DxfString newString(const std::string& layer, bool paper, const StyleGroups& s) const {
    DxfString str;
    str.layer = layer;
    str.paper = paper;
    applyStyle(s, str.color, str.style, str.dashPattern, str.weight);
    return str;
  }
  std::string colorOf(const StyleGroups& s) const {
    return s.truecolor >= 0 ? trueColorToHex(s.truecolor) : aciToHex(s.aci);
  }
  // The marks of one layer share one text of its name, which the job's points then share too.
  Str layerText(const std::string& name) {
    // Layer texts are cached by name, and the layer asked for last is answered without a lookup,
    // since marks come in runs on one layer.
    if (name.empty()) return Str();
    if (lastLayerText.has() && name == lastMarkLayer) return lastLayerText;
    auto [it, fresh] = layerTexts.try_emplace(name);
    if (fresh) it->second = Str(name);
    lastMarkLayer = name;
    lastLayerText = it->second;
    return lastLayerText;
  }
  std::unordered_map<std::string, Str> layerTexts;
  std::string lastMarkLayer;
  Str lastLayerText;

  // Keeps first-met order, so kinds of equal count are listed in file order.
  void countNotDrawn(std::string_view kind) {
    std::string k(kind);
    if (notDrawn[k]++ == 0) notDrawnOrder.push_back(k);
  }

  // Applies a text style to a text record.
  void applyTextStyle(DxfText& t, std::string_view styleName, double ownWidth, double ownOblique) const {
    // An empty or unknown style name leaves the font as it is. The entity's own width (41) and
    // oblique angle (51) win over the style's, and the defaults 1 and 0 are not stored.
    const TextStyle* s = nullptr;
    if (!styleName.empty()) {
      auto it = tables.styles.find(lower(styleName));
      if (it != tables.styles.end()) s = &it->second;
    }
    if (s) t.font = s->font;
    const double w = finite(ownWidth) ? ownWidth : s ? s->width : kNoValue;
    const double o = finite(ownOblique) ? ownOblique : s ? s->oblique : kNoValue;
    if (w > 0 && std::fabs(w - 1) > 1e-9) t.widthFactor = w;
    if (finite(o) && std::fabs(o) > 1e-9) t.oblique = o;
  }

  // Group 72: 1 or 4 centre the text, 2 right-aligns it; group 73: 1 bottom, 2 middle, 3 top. Any
  // justification other than 0/0 places the text at its alignment point (11/21) when one is given,
  // so 72 = 3 or 5 move the text though they set no anchor.
  static void justify(DxfText& t, const Generic& g) {
    if (g.h72 == 1 || g.h72 == 4) t.anchor = "middle";
    else if (g.h72 == 2) t.anchor = "end";
    if (g.v73 == 1) t.vAlign = "bottom";
    else if (g.v73 == 2) t.vAlign = "middle";
    else if (g.v73 == 3) t.vAlign = "top";
    if ((g.h72 != 0 || g.v73 != 0) && g.has(1)) {
      t.e = g.x[1];
      t.n = g.y[1];
    }
  }

  // Looks of own labels met so far, with their index in the body's OwnLabels.
  std::vector<std::pair<LabelLookKey, std::uint32_t>> labelLooks;

  // One of our own labels (a TEXT on PT-TEXT or PT-CODE) kept compact; false when it must be read as
  // a full text after all.
  bool readOwnLabel(const Generic& g, Body& b) {
    // The look key holds everything textRecord uses besides position and wording; the first label
    // of each new key builds the look by textRecord with empty wording.
    const std::string text = decodeTextCodes(trimmed(g.text));
    if (trimmed(text).empty()) return true;  // names nothing, and no note is kept of it either
    LabelLookKey key;
    key.layer = g.layer;
    key.style = std::string(g.style7);
    key.paper = g.paper;
    key.h72 = g.h72;
    key.v73 = g.v73;
    key.truecolor = g.st.truecolor;
    key.g40 = g.g40;
    key.g41 = g.g41;
    key.a50 = g.a50;
    key.a51 = g.a51;
    key.aci = g.st.aci;
    long look = -1;
    // A linear scan: a look is listed only after addLook keeps it, so the list stays short.
    for (const auto& [k, i] : labelLooks)
      if (k == key) {
        look = i;
        break;
      }
    if (look < 0) {
      look = b.own.addLook(textRecord(g, {}));
      // Too many looks already: the caller reads this label as a full text.
      if (look < 0) return false;
      labelLooks.emplace_back(std::move(key), static_cast<std::uint32_t>(look));
    }
    // Position as justify would set it: the alignment point when the text is justified and has
    // one.
    double e = g.x[0], n = g.y[0];
    if ((g.h72 != 0 || g.v73 != 0) && g.has(1)) {
      e = g.x[1];
      n = g.y[1];
    }
    // The counts of texts and marks read so far record where the label sat in file order, among
    // the full texts and after which mark.
    return b.own.add(n, e, finite(g.z[0]) ? g.z[0] : 0, text, static_cast<std::uint32_t>(look), b.texts.size(),
                     b.marks.size());
  }

  // A TEXT as a full text record; `text` its decoded wording.
  DxfText textRecord(const Generic& g, std::string text) const {
    DxfText t;
    t.e = g.x[0];
    t.n = g.y[0];
    t.z = finite(g.z[0]) ? g.z[0] : 0;
    justify(t, g);
    t.layer = g.layer;
    t.text = std::move(text);
    t.paper = g.paper;
    applyTextStyle(t, g.style7, g.g41, g.a51);
    if (g.g40 > 0 && finite(g.g40)) t.height = g.g40;
    // Group 50 (0 when absent) becomes a bearing through textBearing.
    t.rot = textBearing(finite(g.a50) ? g.a50 : 0);
    t.color = colorOf(g.st);
    const std::string_view l = trimmed(t.layer);
    // Texts on PT-TEXT or PT-CODE are flagged as own labels, whatever the case or spacing of the
    // layer name.
    t.ownLabel = iequals(l, "PT-TEXT") || iequals(l, "PT-CODE");
    return t;
  }

  // A TEXT needs an insertion point. A TEXT on an own-label layer is kept compact when the body
  // allows it; any other TEXT becomes a full record, even when blank. An ATTRIB is dropped when
  // invisible (flag 1), in paper space or blank, and keeps its tag (group 2) but gets no height,
  // rotation or colour.
  void readText(Pairs p, Body& b, bool attrib) {
    const Generic g(p);
    if (!g.has(0)) return;
    if (!attrib) {
      if (b.compactLabels && (iequals(g.layer, "PT-TEXT") || iequals(g.layer, "PT-CODE")) && readOwnLabel(g, b))
        return;
      b.texts.push_back(textRecord(g, decodeTextCodes(trimmed(g.text))));
      return;
    }
    if ((g.flags & 1) || g.paper) return;
    std::string text = decodeTextCodes(trimmed(g.text));
    if (trimmed(text).empty()) return;
    DxfText& t = b.texts.emplace_back();
    t.e = g.x[0];
    t.n = g.y[0];
    t.z = finite(g.z[0]) ? g.z[0] : 0;
    justify(t, g);
    t.layer = g.layer;
    t.text = std::move(text);
    t.paper = g.paper;
    applyTextStyle(t, g.style7, g.g41, g.a51);
    t.tag = g.name;
  }

  // Only the first value of each point, angle and height group counts, so later repeats do not
  // move or resize the text; z is taken from a later group 30 while the one held is 0 or missing.
  void readMtext(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false;
    StyleGroups st;
    std::string_view style;
    double x = kNoValue, y = kNoValue, z = kNoValue, h = kNoValue, a50 = kNoValue, dx = kNoValue, dy = kNoValue;
    std::string raw;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      if (pr.code == 101) break;
      switch (pr.code) {
        case 8: layer = layerName(pr.value()); break;
        case 67: paper = intOf(pr.value()) == 1; break;
        case 7: style = trimmed(pr.value()); break;
        case 10: if (!finite(x)) x = num(pr.value()); break;
        case 20: if (!finite(y)) y = num(pr.value()); break;
        case 30: {
          const double d = num(pr.value());
          if (!finite(z) || z == 0) z = d;
          break;
        }
        case 40: {
          const double d = num(pr.value());
          if (!(h > 0) && d > 0 && finite(d)) h = d;
          break;
        }
        case 50: if (!finite(a50)) a50 = num(pr.value()); break;
        case 11: if (!finite(dx)) dx = num(pr.value()); break;
        case 21: if (!finite(dy)) dy = num(pr.value()); break;
        case 1:
        case 3: raw += pr.value(); break;
        default: st.take(pr); break;
      }
    }
    if (!finite(x) || !finite(y)) return;
    // MTEXT on the PT-TEXT layer is not read at all.
    if (iequals(trimmed(layer), "PT-TEXT")) return;
    // Formatting codes are parsed out; text that is blank after that is dropped.
    MtextResult m = parseMtext(raw, h);
    if (trimmed(m.text).empty()) return;
    DxfText t;
    t.e = x;
    t.n = y;
    t.z = finite(z) ? z : 0;
    t.layer = layer;
    t.text = std::move(m.text);
    t.runs = std::move(m.runs);
    t.color = colorOf(st);
    t.height = h;
    double angle = finite(a50) ? a50 : 0;
    // A direction vector (11/21) overrides group 50: (0, 1) gives 90 degrees.
    if (finite(dx) && finite(dy) && (dx != 0 || dy != 0)) angle = std::atan2(dy, dx) / kDeg;
    t.rot = textBearing(angle);
    applyTextStyle(t, style, kNoValue, kNoValue);
    t.paper = paper;
    b.texts.push_back(std::move(t));
  }

  // A vertex needs a 10 followed by a 20; a 20 with no finite 10 before it is dropped. A 42 sets
  // the bulge of the last vertex, and group 38 is the elevation given to every vertex unless it is
  // 0.
  void readLwpolyline(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false;
    StyleGroups st;
    double elev = kNoValue;
    long long flags = 0;
    std::vector<DxfVertex> verts;
    std::vector<double> bulges;
    double px = kNoValue;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      switch (pr.code) {
        case 8: layer = layerName(pr.value()); break;
        case 67: paper = intOf(pr.value()) == 1; break;
        case 38: elev = num(pr.value()); break;
        case 70: flags = intOf(pr.value()); break;
        case 10: px = num(pr.value()); break;
        case 20: {
          const double py = num(pr.value());
          if (finite(px) && finite(py)) {
            verts.push_back({py, px, kNoValue});
            bulges.push_back(0);
          }
          px = kNoValue;
          break;
        }
        case 42:
          if (!bulges.empty()) {
            const double d = num(pr.value());
            bulges.back() = finite(d) ? d : 0;
          }
          break;
        default: st.take(pr); break;
      }
    }
    // Fewer than two vertices draw nothing.
    if (verts.size() < 2) return;
    DxfString s = newString(layer, paper, st);
    s.closed = (flags & 1) != 0;
    // An elevation of 0 is what every 2D polyline carries: it is no height.
    if (finite(elev) && elev != 0)
      for (auto& v : verts) v.z = elev;
    s.verts = std::move(verts);
    // Bulges are kept only if at least one is nonzero.
    if (std::any_of(bulges.begin(), bulges.end(), [](double x) { return x != 0; })) s.bulges = std::move(bulges);
    b.strings.push_back(std::move(s));
  }

  // POLYLINE with its VERTEX records and SEQEND; returns the index of the next unread pair.
  std::size_t readPolyline(std::size_t start, std::size_t headerEnd, Body& b) {
    // The header's pairs end at headerEnd; VERTEX and SEQEND follow as records of their own. Flags
    // 8, 16 and 64 (3D polyline, mesh, polyface) keep each vertex's own z and drop bulges;
    // otherwise the header's z, when not 0, is the elevation of every vertex.
    const Generic g(pairs.subspan(start, headerEnd - start));
    std::vector<DxfVertex> verts;
    std::vector<double> bulges;
    const bool is3d = (g.flags & (8 | 16 | 64)) != 0;
    const double elev = finite(g.z[0]) && g.z[0] != 0 && !is3d ? g.z[0] : kNoValue;
    std::size_t i = headerEnd;
    // Reads records until SEQEND, which is consumed; any other kind ends the loop unconsumed so
    // walk reads it as the next entity.
    while (i < pairs.size() && pairs[i].code == 0) {
      const std::string_view kind = trimmed(pairs[i].value());
      std::size_t j = i + 1;
      while (j < pairs.size() && pairs[j].code != 0) ++j;
      if (kind == "VERTEX") {
        double x = kNoValue, y = kNoValue, z = kNoValue, bulge = 0;
        long long vflags = 0;
        for (std::size_t k = i + 1; k < j; ++k) {
          switch (pairs[k].code) {
            case 10: x = num(pairs[k].value()); break;
            case 20: y = num(pairs[k].value()); break;
            case 30: z = num(pairs[k].value()); break;
            case 42: bulge = num(pairs[k].value()); break;
            case 70: vflags = intOf(pairs[k].value()); break;
            default: break;
          }
        }
        // Spline frame control points and polyface face records are not on the line.
        const bool skip = (vflags & 16) != 0 || ((vflags & 128) != 0 && (vflags & 64) == 0);
        if (!skip && finite(x) && finite(y)) {
          verts.push_back({y, x, is3d ? (finite(z) ? z : kNoValue) : elev});
          bulges.push_back(finite(bulge) ? bulge : 0);
        }
        i = j;
      } else if (kind == "SEQEND") {
        i = j;
        break;
      } else {
        break;
      }
    }
    if (verts.size() >= 2) {
      DxfString s = newString(g.layer, g.paper, g.st);
      s.closed = (g.flags & 1) != 0;
      s.verts = std::move(verts);
      if (!is3d && std::any_of(bulges.begin(), bulges.end(), [](double x) { return x != 0; })) s.bulges = std::move(bulges);
      b.strings.push_back(std::move(s));
    }
    return i;
  }

  // Knots (40), weights (41), control points (10/20) and fit points (11/21) accumulate in file
  // order. A 10 or 11 waits for its 20 or 21; a pair missing either half is dropped.
  void readSpline(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false;
    StyleGroups st;
    long long flags = 0, degree = 3;
    std::vector<double> knots, weights;
    std::vector<DxfPlanPoint> ctrl, fit;
    double px = kNoValue, fx = kNoValue;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      switch (pr.code) {
        case 8: layer = layerName(pr.value()); break;
        case 67: paper = intOf(pr.value()) == 1; break;
        case 70: flags = intOf(pr.value()); break;
        case 71: degree = intOf(pr.value()); break;
        case 40: knots.push_back(num(pr.value())); break;
        case 41: weights.push_back(num(pr.value())); break;
        case 10: px = num(pr.value()); break;
        case 20:
          if (finite(px)) {
            const double y = num(pr.value());
            if (finite(y)) ctrl.push_back({y, px});
          }
          px = kNoValue;
          break;
        case 11: fx = num(pr.value()); break;
        case 21:
          if (finite(fx)) {
            const double y = num(pr.value());
            if (finite(y)) fit.push_back({y, fx});
          }
          fx = kNoValue;
          break;
        default: st.take(pr); break;
      }
    }
    std::vector<DxfPlanPoint> pts;
    const bool knotsOk = std::all_of(knots.begin(), knots.end(), [](double k) { return finite(k); });
    // Tessellated only when the degree is in range, there are more control points than the degree
    // and the knot count is control points + degree + 1: 5 control points of degree 3 need 9 knots
    // and get 40 segments.
    if (knotsOk && degree >= 1 && degree <= kMaxSplineDegree && ctrl.size() > static_cast<std::size_t>(degree) &&
        knots.size() == ctrl.size() + static_cast<std::size_t>(degree) + 1) {
      // A million samples draws any real curve; a file cannot ask for more.
      const std::size_t segs = std::min<std::size_t>(std::max<std::size_t>(16, 8 * ctrl.size()), 1'000'000);
      pts = tessellateBspline(static_cast<int>(degree), knots, ctrl, weights, static_cast<int>(segs));
    }
    // Fewer than two samples falls back to the fit points drawn as a polyline.
    if (pts.size() < 2) {
      pts.clear();
      if (fit.size() >= 2) pts = std::move(fit);
    }
    if (pts.size() < 2) return;
    DxfString s = newString(layer, paper, st);
    s.closed = (flags & 1) != 0;
    s.verts.reserve(pts.size());
    for (const auto& q : pts) s.verts.push_back({q.n, q.e, kNoValue});
    b.strings.push_back(std::move(s));
  }

  // The arrow's size comes from, in order, an override in extended data (a 1070 of 41 followed by
  // its 1040 value), the arrow size of the leader's dimension style (group 3), then $DIMASZ; it is
  // always multiplied by $DIMSCALE. Group 71 = "0" turns the arrow off.
  void readLeader(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false, arrow = true;
    StyleGroups st;
    std::string dimstyle;
    double override41 = kNoValue;
    long long last1070 = -1;
    std::vector<DxfVertex> verts;
    double px = kNoValue;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      switch (pr.code) {
        case 8: layer = layerName(pr.value()); break;
        case 3: dimstyle = lower(trimmed(pr.value())); break;
        case 67: paper = intOf(pr.value()) == 1; break;
        case 71: arrow = trimmed(pr.value()) != "0"; break;
        // The 1070 says which setting the next 1040 holds; every 1040 clears it.
        case 1070: last1070 = intOf(pr.value()); break;
        case 1040: {
          const double d = num(pr.value());
          if (last1070 == 41 && d > 0 && finite(d)) override41 = d;
          last1070 = -1;
          break;
        }
        case 10: px = num(pr.value()); break;
        case 20:
          if (finite(px)) {
            const double y = num(pr.value());
            if (finite(y)) verts.push_back({y, px, kNoValue});
          }
          px = kNoValue;
          break;
        default: st.take(pr); break;
      }
    }
    if (verts.size() < 2) return;
    DxfString s = newString(layer, paper, st);
    s.noMarks = true;
    s.verts = std::move(verts);
    if (arrow) {
      double size = override41;
      if (!finite(size)) {
        auto it = tables.dimArrow.find(dimstyle);
        size = it != tables.dimArrow.end() ? it->second : hdr.dimasz;
      }
      // The arrow sits at the first vertex pointing back along the first segment.
      DxfHatch a = arrowhead(s.verts[0], s.verts[1], size * hdr.dimscale, s);
      if (!a.ring.empty()) b.hatches.push_back(std::move(a));
    }
    b.strings.push_back(std::move(s));
  }

  // Groups 300 and 301 open and close the context data, 302/303 bracket a leader and 304/305 a
  // leader line inside it; outside the context only layer, space and style groups count. In a
  // leader 10/20 is the landing point, 11/21 the dogleg direction and 40 its length; outside
  // leaders 10/20 is the text's base point and 304 its text.
  void readMultileader(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false;
    StyleGroups st;
    int ctx = 0;
    bool inLeader = false, inLine = false, hasText = false, hasTextSeen = false;
    double baseX = kNoValue, baseY = kNoValue, textH = kNoValue;
    double landX = kNoValue, landY = kNoValue, dogX = kNoValue, dogY = kNoValue, dogLen = kNoValue;
    std::string note;
    std::vector<DxfVertex> line;
    std::vector<std::vector<DxfVertex>> arms;
    double px = kNoValue, px11 = kNoValue;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      const int c = pr.code;
      switch (c) {
        case 300: ctx++; continue;
        case 301: if (ctx > 0) ctx--; continue;
        case 302:
          inLeader = true;
          landX = landY = dogX = dogY = dogLen = kNoValue;
          continue;
        case 303: inLeader = false; inLine = false; continue;
        case 304:
          if (inLeader) {
            inLine = true;
            line.clear();
          } else if (ctx > 0) {
            note = std::string(pr.value());
          }
          continue;
        // A finished line becomes an arm: its points, then the landing point, then the dogleg's
        // end when it has a length. Landing (x 10, y 0), direction (1, 0), length 2: the arm ends
        // at (12, 0).
        case 305:
          if (inLine && !line.empty()) {
            std::vector<DxfVertex> arm = line;
            if (finite(landX) && finite(landY)) {
              arm.push_back({landY, landX, kNoValue});
              const double dl = std::hypot(dogX, dogY);
              if (dogLen > 0 && finite(dogLen) && dl > 0 && finite(dl))
                arm.push_back({landY + dogY / dl * dogLen, landX + dogX / dl * dogLen, kNoValue});
            }
            arms.push_back(std::move(arm));
          }
          inLine = false;
          line.clear();
          continue;
        default: break;
      }
      if (c == 8) layer = layerName(pr.value());
      else if (c == 67) paper = intOf(pr.value()) == 1;
      else if (c == 62 || c == 420 || c == 6 || c == 370) st.take(pr);
      else if (ctx == 0) continue;
      else if (inLine) {
        if (c == 10) px = num(pr.value());
        else if (c == 20 && finite(px)) {
          const double y = num(pr.value());
          if (finite(y)) line.push_back({y, px, kNoValue});
          px = kNoValue;
        }
      } else if (inLeader) {
        if (c == 10) px = num(pr.value());
        else if (c == 20) {
          landX = px;
          landY = num(pr.value());
        } else if (c == 11) px11 = num(pr.value());
        else if (c == 21) {
          dogX = px11;
          dogY = num(pr.value());
        } else if (c == 40) dogLen = num(pr.value());
      } else {
        if (c == 10) px = num(pr.value());
        else if (c == 20) {
          baseX = px;
          baseY = num(pr.value());
        } else if (c == 290 && !hasTextSeen) {
          hasTextSeen = true;
          hasText = trimmed(pr.value()) == "1";
        } else if (c == 41) {
          const double d = num(pr.value());
          if (d > 0 && finite(d)) textH = d;
        }
      }
    }
    // Each arm is a line with an arrow of $DIMASZ × $DIMSCALE at its first point; arms of one
    // point are skipped.
    for (auto& arm : arms) {
      if (arm.size() < 2) continue;
      DxfString s = newString(layer, paper, st);
      s.noMarks = true;
      s.verts = std::move(arm);
      DxfHatch a = arrowhead(s.verts[0], s.verts[1], hdr.dimasz * hdr.dimscale, s);
      if (!a.ring.empty()) b.hatches.push_back(std::move(a));
      b.strings.push_back(std::move(s));
    }
    if (hasText && finite(baseX) && finite(baseY)) {
      MtextResult m = parseMtext(note);
      if (!trimmed(m.text).empty()) {
        DxfText t;
        t.e = baseX;
        t.n = baseY;
        t.layer = layer;
        t.text = decodeTextCodes(m.text);
        if (textH > 0) t.height = textH;
        t.color = colorOf(st);
        t.paper = paper;
        b.texts.push_back(std::move(t));
      }
    }
  }

  // 10/20 is the insertion point, 11/21 and 12/22 the vectors of one pixel along u and v, 13/23
  // the size in pixels (1 × 1 until given), 14/24 the clip vertices. A clip vertex runs from -0.5
  // to 0.5 about the image centre and becomes pixels fx = (x + 0.5) × width, fy = (0.5 - y) ×
  // height, then a drawing point; clip (-0.5, 0.5) maps to the insertion point itself.
  void readWipeout(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false;
    double v[4][2] = {{kNoValue, kNoValue}, {kNoValue, kNoValue}, {kNoValue, kNoValue}, {1, 1}};
    std::vector<DxfPlanPoint> clip;
    double cx = kNoValue;
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      const int c = pr.code;
      if (c == 8) layer = layerName(pr.value());
      else if (c == 67) paper = intOf(pr.value()) == 1;
      else if (c >= 10 && c <= 13) v[c - 10][0] = num(pr.value());
      else if (c >= 20 && c <= 23) v[c - 20][1] = num(pr.value());
      else if (c == 14) cx = num(pr.value());
      else if (c == 24) {
        clip.push_back({num(pr.value()), cx});
        cx = kNoValue;
      }
    }
    // Any missing value, or fewer than three clip vertices, drops the whole wipeout.
    for (auto& r : v)
      for (double d : r)
        if (!finite(d)) return;
    if (clip.size() < 3) return;
    DxfHatch h;
    h.layer = layer;
    h.paper = paper;
    for (const auto& q : clip) {
      if (!finite(q.n) || !finite(q.e)) return;
      const double fx = (q.e + 0.5) * v[3][0], fy = (0.5 - q.n) * v[3][1];
      h.ring.push_back({v[0][1] + fx * v[1][1] + fy * v[2][1], v[0][0] + fx * v[1][0] + fy * v[2][0]});
    }
    h.opaque = h.solid = h.wipeout = true;
    h.pattern = "SOLID";
    b.hatches.push_back(std::move(h));
  }

  // The outline is the insertion point plus the pixel vectors scaled by the image's size in
  // pixels: u = (0.01, 0) and 200 pixels across give a side 2 units long. False, with nothing
  // drawn, when a value is missing or a side has no length.
  bool readImage(Pairs p, Body& b) {
    std::string layer = "0";
    bool paper = false;
    double v[4][2] = {{kNoValue, kNoValue}, {kNoValue, kNoValue}, {kNoValue, kNoValue}, {kNoValue, kNoValue}};
    for (std::size_t i = 1; i < p.size(); ++i) {
      const int c = p[i].code;
      if (c == 8) layer = layerName(p[i].value());
      else if (c == 67) paper = intOf(p[i].value()) == 1;
      else if (c >= 10 && c <= 13) v[c - 10][0] = num(p[i].value());
      else if (c >= 20 && c <= 23) v[c - 20][1] = num(p[i].value());
    }
    for (auto& r : v)
      for (double d : r)
        if (!finite(d)) return false;
    const double w1x = v[1][0] * v[3][0], w1y = v[1][1] * v[3][0];
    const double w2x = v[2][0] * v[3][1], w2y = v[2][1] * v[3][1];
    if ((w1x == 0 && w1y == 0) || (w2x == 0 && w2y == 0)) return false;
    DxfString s;
    s.layer = layer;
    s.paper = paper;
    s.noMarks = true;
    s.closed = true;
    const double x = v[0][0], y = v[0][1];
    s.verts = {{y, x, kNoValue}, {y + w1y, x + w1x, kNoValue}, {y + w1y + w2y, x + w1x + w2x, kNoValue}, {y + w2y, x + w2x, kNoValue}};
    b.strings.push_back(std::move(s));
    return true;
  }

  // Centre 10/20 and size 40/41 are on the sheet; view centre 12/22 and view height 45 are in the
  // model, and 51 is the twist.
  void readViewport(Pairs p, Body& b) {
    double cx = kNoValue, cy = kNoValue, w = kNoValue, h = kNoValue, vx = 0, vy = 0, vh = kNoValue, tw = 0;
    long long id = 0;
    std::string layer = "0";
    for (std::size_t i = 1; i < p.size(); ++i) {
      const DxfPair& pr = p[i];
      switch (pr.code) {
        case 8: layer = layerName(pr.value()); break;
        case 10: cx = num(pr.value()); break;
        case 20: cy = num(pr.value()); break;
        case 40: w = num(pr.value()); break;
        case 41: h = num(pr.value()); break;
        case 69: id = intOf(pr.value()); break;
        case 12: vx = num(pr.value()); break;
        case 22: vy = num(pr.value()); break;
        case 45: vh = num(pr.value()); break;
        case 51: tw = num(pr.value()); break;
        default: break;
      }
    }
    // Ids 0 and 1 are skipped: id 1 is the sheet's own overall viewport, and a missing id reads as
    // 0.
    if (id <= 1 || !(w > 0) || !(h > 0) || !(vh > 0) || !finite(cx) || !finite(cy) || !finite(w) || !finite(h) ||
        !finite(vh))
      return;
    DxfViewport v;
    v.e = cx;
    v.n = cy;
    v.width = w;
    v.height = h;
    v.viewE = finite(vx) ? vx : 0;
    v.viewN = finite(vy) ? vy : 0;
    v.viewHeight = vh;
    if (tw != 0 && finite(tw)) v.twist = tw;
    v.layer = layer;
    b.viewports.push_back(std::move(v));
  }

  // Corners repeated within 1e-9 are dropped, so a triangle stored with its third corner twice has
  // three.
  void readFace(const Generic& g, Body& b) {
    std::vector<DxfVertex> c;
    for (int k = 0; k < 4; ++k) {
      if (!g.has(k)) continue;
      const DxfVertex v{g.y[k], g.x[k], finite(g.z[k]) ? g.z[k] : kNoValue};
      bool dup = false;
      for (const auto& q : c) dup = dup || (std::fabs(q.n - v.n) <= 1e-9 && std::fabs(q.e - v.e) <= 1e-9);
      if (!dup) c.push_back(v);
    }
    if (c.size() < 3) return;
    // Flag bits 1, 2, 4 and 8 hide edges one to four; a triangle uses only the first three.
    long long hidden = g.flags & 15;
    if (c.size() == 3) hidden &= 7;
    // With no hidden edge the face is one closed outline; otherwise each visible edge is a line of
    // its own.
    if (hidden == 0) {
      DxfString s = newString(g.layer, g.paper, g.st);
      s.noMarks = true;
      s.closed = true;
      s.verts = std::move(c);
      b.strings.push_back(std::move(s));
      return;
    }
    for (std::size_t k = 0; k < c.size(); ++k) {
      if (hidden & (1LL << k)) continue;
      DxfString s = newString(g.layer, g.paper, g.st);
      s.noMarks = true;
      s.verts = {c[k], c[(k + 1) % c.size()]};
      b.strings.push_back(std::move(s));
    }
  }

  // Walks entities from `i` until ENDSEC, EOF or ENDBLK; returns the index of that marker (or end).
  std::size_t walk(std::size_t i, Body& b, bool topLevel) {
    // Only a group 0 starts a record; other pairs before one are passed over. A POLYLINE reads its
    // own VERTEX and SEQEND records and says where to go on; every other entity spans up to the
    // next group 0.
    while (i < pairs.size()) {
      if (pairs[i].code != 0) {
        ++i;
        continue;
      }
      const std::string_view kind = trimmed(pairs[i].value());
      if (kind == "ENDSEC" || kind == "EOF" || kind == "ENDBLK") return i;
      std::size_t j = i + 1;
      while (j < pairs.size() && pairs[j].code != 0) ++j;
      const Pairs p = pairs.subspan(i, j - i);
      // Top level only: a paper-space flag (67 = 1) before any subclass marker counts the entity
      // as paper space, and its first group 8 adds the layer to layersSeen when first met.
      if (topLevel) {
        for (std::size_t k = i + 1; k < j; ++k) {
          if (pairs[k].code == 101) break;
          if (pairs[k].code == 67 && intOf(pairs[k].value()) == 1) {
            ++b.paperEntities;
            break;
          }
        }
        for (std::size_t k = i + 1; k < j; ++k)
          if (pairs[k].code == 8) {
            // Entities come in runs on a few layers (a mark and its labels, say): only a layer not
            // among the last few needs the set.
            const std::string_view raw = pairs[k].value();
            // The raw value is compared before trimming; a layer spelt with other spacing just
            // takes the set lookup.
            if (std::find(recentLayers.begin(), recentLayers.end(), raw) != recentLayers.end()) break;
            const std::string l = layerName(raw);
            if (seenLayers.insert(l).second) b.layersSeen.push_back(l);
            // The four recent values are overwritten oldest first.
            recentLayers[nextRecent++ % recentLayers.size()].assign(raw);
            break;
          }
      }
      if (kind == "POLYLINE") {
        i = readPolyline(i, j, b);
        continue;
      }
      readEntity(kind, p, b);
      i = j;
    }
    return i;
  }
  // Every layer name ever added to a layersSeen.
  std::unordered_set<std::string> seenLayers;
  // No layer value holds a line break.
  std::array<std::string, 4> recentLayers{"\n", "\n", "\n", "\n"};
  std::size_t nextRecent = 0;
  // Copies made from array placements, over the whole drawing.
  static constexpr long long kMaxArrayCopies = 100000;
  // Counted across every body walked, so the cap holds for the whole drawing.
  long long arrayCopies = 0;
  bool arrayCut = false;

  // Dispatch by kind; a kind handled neither here nor in `quiet` is counted for the not-drawn
  // warning.
  void readEntity(std::string_view kind, Pairs p, Body& b) {
    if (kind == "LWPOLYLINE") return readLwpolyline(p, b);
    if (kind == "SPLINE") return readSpline(p, b);
    if (kind == "MTEXT") return readMtext(p, b);
    if (kind == "TEXT") return readText(p, b, false);
    if (kind == "ATTRIB") return readText(p, b, true);
    if (kind == "LEADER") return readLeader(p, b);
    if (kind == "MULTILEADER" || kind == "MLEADER") return readMultileader(p, b);
    if (kind == "WIPEOUT") return readWipeout(p, b);
    if (kind == "IMAGE") {
      if (readImage(p, b)) ++b.images;
      return;
    }
    if (kind == "VIEWPORT") return readViewport(p, b);
    if (kind == "HATCH") {
      if (auto h = hatchFromPairs(p)) b.hatches.push_back(std::move(*h));
      return;
    }
    // Both ends are needed; each keeps its own z.
    if (kind == "LINE") {
      const Generic g(p);
      if (!g.has(0) || !g.has(1)) return;
      DxfString s = newString(g.layer, g.paper, g.st);
      s.verts = {{g.y[0], g.x[0], finite(g.z[0]) ? g.z[0] : kNoValue}, {g.y[1], g.x[1], finite(g.z[1]) ? g.z[1] : kNoValue}};
      b.strings.push_back(std::move(s));
      return;
    }
    // A POINT becomes a mark, its colour empty when the entity gives none.
    if (kind == "POINT") {
      const Generic g(p);
      if (!g.has(0)) return;
      DxfPoint& m = b.marks.emplace_back();
      m.e = g.x[0];
      m.n = g.y[0];
      if (finite(g.z[0])) m.z = g.z[0];
      m.layer = layerText(g.layer);
      m.color = textOrNone(colorOf(g.st));
      m.paper = g.paper;
      return;
    }
    if (kind == "ARC") {
      const Generic g(p);
      if (!g.has(0) || !(g.g40 > 0) || !finite(g.g40) || !finite(g.a50) || !finite(g.a51)) return;
      // The sweep runs counter-clockwise from 50 to 51 and is normalised into (0, 2π], so equal
      // angles mean a full turn. The arc is stored as its two end points with bulge tan(sweep / 4)
      // on the first: 0 to 90 degrees gives tan(π/8), about 0.414.
      double sweep = std::fmod((g.a51 - g.a50) * kDeg, 2 * kPi);
      if (sweep <= 0) sweep += 2 * kPi;
      if (!finite(sweep)) return;
      const double r = g.g40, s0 = g.a50 * kDeg, s1 = g.a51 * kDeg;
      DxfString s = newString(g.layer, g.paper, g.st);
      s.verts = {{g.y[0] + r * std::sin(s0), g.x[0] + r * std::cos(s0), kNoValue},
                 {g.y[0] + r * std::sin(s1), g.x[0] + r * std::cos(s1), kNoValue}};
      s.bulges = {std::tan(sweep / 4), 0};
      b.strings.push_back(std::move(s));
      return;
    }
    if (kind == "CIRCLE") {
      const Generic g(p);
      if (!g.has(0) || !(g.g40 > 0) || !finite(g.g40)) return;
      DxfString s = newString(g.layer, g.paper, g.st);
      s.closed = true;
      s.verts = {{g.y[0], g.x[0], kNoValue}};
      // A circle is one vertex, its centre, with its radius in `circle`.
      s.circle = g.g40;
      b.strings.push_back(std::move(s));
      return;
    }
    // 11/21 is the end of the major axis relative to the centre, 40 the minor-to-major ratio, 41
    // and 42 the start and end parameters in radians. Each point is centre + cos t × major + sin t
    // × minor, the minor axis being the major turned a quarter counter-clockwise and scaled by the
    // ratio.
    if (kind == "ELLIPSE") {
      const Generic g(p);
      if (!g.has(0) || !g.has(1) || !finite(g.g40)) return;
      const double start = finite(g.g41) ? g.g41 : 0;
      double end = finite(g.g42) ? g.g42 : 2 * kPi;
      if (end <= start) end += 2 * kPi;
      // A sweep beyond one turn draws the same curve again: one turn is the whole ellipse.
      const double sweep = std::min(end - start, 2 * kPi);
      if (!finite(sweep) || !(sweep > 0)) return;
      // 64 segments per full turn and at least 8: a half ellipse takes 32.
      const int segs = std::max(8, static_cast<int>(std::lround(sweep / (2 * kPi) * 64)));
      const double cE = g.x[0], cN = g.y[0], mE = g.x[1], mN = g.y[1], ratio = g.g40;
      DxfString s = newString(g.layer, g.paper, g.st);
      for (int k = 0; k <= segs; ++k) {
        const double t = start + sweep * k / segs;
        s.verts.push_back({cN + std::cos(t) * mN + std::sin(t) * ratio * mE,
                           cE + std::cos(t) * mE - std::sin(t) * ratio * mN, kNoValue});
      }
      // A full turn is closed, and its last point, a repeat of the first, is dropped.
      if (sweep >= 2 * kPi - 1e-6) {
        s.closed = true;
        s.verts.pop_back();
      }
      b.strings.push_back(std::move(s));
      return;
    }
    if (kind == "SOLID" || kind == "TRACE") {
      const Generic g(p);
      std::vector<DxfPlanPoint> ring;
      // Corners are taken in the order 1, 2, 4, 3 to go round the quadrilateral; a triangle that
      // repeats its third corner as the fourth loses the repeat.
      for (int k : {0, 1, 3, 2}) {
        if (!g.has(k)) continue;
        const DxfPlanPoint q{g.y[k], g.x[k]};
        if (!ring.empty() && samePt(ring.back(), q)) continue;
        ring.push_back(q);
      }
      if (ring.size() < 3) return;
      DxfHatch h;
      h.layer = g.layer;
      h.paper = g.paper;
      h.ring = std::move(ring);
      h.solid = h.opaque = true;
      h.pattern = "SOLID";
      h.color = colorOf(g.st);
      b.hatches.push_back(std::move(h));
      return;
    }
    if (kind == "3DFACE") return readFace(Generic(p), b);
    // A name of "SYM_" followed by letters only, or an empty name, makes a mark rather than a
    // placement; the letters after SYM_, lower-cased, name its symbol.
    if (kind == "INSERT") {
      const Generic g(p);
      if (!g.has(0)) return;
      const std::string& name = g.name;
      bool sym = name.size() > 4 && iequals(std::string_view(name).substr(0, 4), "SYM_");
      for (std::size_t k = 4; sym && k < name.size(); ++k) sym = std::isalpha(static_cast<unsigned char>(name[k])) != 0;
      if (sym || name.empty()) {
        DxfPoint m;
        m.e = g.x[0];
        m.n = g.y[0];
        m.layer = layerText(g.layer);
        m.paper = g.paper;
        if (sym) {
          m.symbol = Str(lower(std::string_view(name).substr(4)));
          const double a = finite(g.a50) ? g.a50 : 0;
          if (a != 0) {
            // DXF rotation is counter-clockwise from east and the mark's is a bearing clockwise
            // from north: 30 becomes 60, -90 becomes 180.
            double r = std::fmod(90 - a, 360.0);
            if (r < 0) r += 360;
            m.rot = r;
          }
          // The x scale (41) sets the symbol's size when it is not 1.
          const double sx = finite(g.g41) ? g.g41 : 1;
          if (sx != 1) m.symbolSize = sx;
          m.color = textOrNone(colorOf(g.st));
          if (finite(g.z[0])) m.z = g.z[0];
        }
        b.marks.push_back(std::move(m));
        return;
      }
      // Any other insertion becomes a placement; a missing scale counts as 1.
      Placement pl;
      pl.name = name;
      pl.e = g.x[0];
      pl.n = g.y[0];
      pl.rot = finite(g.a50) ? g.a50 : 0;
      pl.sx = finite(g.g41) ? g.g41 : 1;
      pl.sy = finite(g.g42) ? g.g42 : 1;
      pl.layer = g.layer;
      pl.paper = g.paper;
      // An array placement (columns 70 and rows 71, spacings 44 and 45, along the placement's own
      // axes) stands for every copy; dropping them would lose drawing.
      long long cols = 1, rows = 1;
      double colGap = 0, rowGap = 0;
      for (std::size_t k = 1; k < p.size() && p[k].code != 101; ++k) {
        switch (p[k].code) {
          case 70: cols = std::max<long long>(1, intOf(p[k].value())); break;
          case 71: rows = std::max<long long>(1, intOf(p[k].value())); break;
          case 44: colGap = num(p[k].value()); break;
          case 45: rowGap = num(p[k].value()); break;
          default: break;
        }
      }
      // Copy (row r, column k) sits k × colGap along the placement's turned x axis and r × rowGap
      // along its y axis: with rotation 90 and colGap 2, column 1 lies 2 north of the insertion
      // point.
      if ((cols > 1 || rows > 1) && finite(colGap) && finite(rowGap)) {
        const double c = std::cos(pl.rot * kDeg), s = std::sin(pl.rot * kDeg);
        for (long long r = 0; r < rows; ++r) {
          for (long long k = 0; k < cols; ++k) {
            // Once the cap is reached every remaining copy is skipped and arrayCut reports it.
            if (arrayCopies >= kMaxArrayCopies) {
              arrayCut = true;
              break;
            }
            ++arrayCopies;
            Placement copy = pl;
            const double dx = static_cast<double>(k) * colGap, dy = static_cast<double>(r) * rowGap;
            copy.e += dx * c - dy * s;
            copy.n += dx * s + dy * c;
            b.placements.push_back(std::move(copy));
          }
        }
        return;
      }
      b.placements.push_back(std::move(pl));
      return;
    }
    // Only the DIMENSION's picture block (group 2) is kept, as a placement with no position;
    // without a name nothing is kept.
    if (kind == "DIMENSION") {
      const Generic g(p);
      if (g.name.empty()) return;
      Placement pl;
      pl.name = g.name;
      pl.layer = g.layer;
      pl.paper = g.paper;
      pl.dim = true;
      b.placements.push_back(std::move(pl));
      return;
    }
    // Records that close sections or belong to other records; they are not counted as not drawn.
    static const char* quiet[] = {"VERTEX", "SEQEND", "ATTDEF", "ENDBLK", "BLOCK", "ENDSEC", "EOF", "ENDTAB", "TABLE"};
    for (const char* q : quiet)
      if (kind == q) return;
    countNotDrawn(kind);
  }

  bool blocksRanOff = false;  // the BLOCKS section did not end within the pairs read
  // Finds the first group 2 of "BLOCKS" and reads each BLOCK record: its name (2) and base point
  // (10/20) from the header, then its body by walk up to ENDBLK. A later block of the same key
  // replaces an earlier one.
  void readBlocks() {
    std::size_t i = 0;
    for (; i < pairs.size(); ++i)
      if (pairs[i].code == 2 && trimmed(pairs[i].value()) == "BLOCKS") break;
    if (i >= pairs.size()) return;
    ++i;
    // True until the section's ENDSEC or EOF is met; set again when a block's body runs to the end
    // of the pairs.
    blocksRanOff = true;
    while (i < pairs.size()) {
      if (pairs[i].code != 0) {
        ++i;
        continue;
      }
      const std::string_view kind = trimmed(pairs[i].value());
      if (kind == "ENDSEC" || kind == "EOF") {
        blocksRanOff = false;
        return;
      }
      if (kind != "BLOCK") {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      std::string name;
      double bx = 0, by = 0;
      for (; j < pairs.size() && pairs[j].code != 0; ++j) {
        if (pairs[j].code == 2) name = std::string(trimmed(pairs[j].value()));
        else if (pairs[j].code == 10) bx = num(pairs[j].value());
        else if (pairs[j].code == 20) by = num(pairs[j].value());
      }
      RawBlock rb;
      rb.name = name;
      rb.baseE = finite(bx) ? bx : 0;
      rb.baseN = finite(by) ? by : 0;
      // Not a top-level walk: no paper counting, no layer list and no compact labels in a block.
      const std::size_t end = walk(j, rb.body, false);
      if (end >= pairs.size()) blocksRanOff = true;
      blocks[blockKey(name)] = std::move(rb);
      i = end;
      // Steps past ENDBLK; its own groups are then passed over as pairs that are not group 0.
      if (i < pairs.size() && trimmed(pairs[i].value()) == "ENDBLK") ++i;
    }
  }
};

// ---- Placements -----------------------------------------------------------------------------

struct Xform {
  // A point is taken relative to the block's base point, scaled per axis, turned by rot
  // counter-clockwise and moved to the insertion point. Base (0, 0), scale 1, rot 90, insertion (n
  // 100, e 200): block point (n 0, e 1) lands at (n 101, e 200). prepare() must run after rot is
  // set, or c and s stay at no rotation.
  double baseN = 0, baseE = 0, sx = 1, sy = 1, rot = 0, insN = 0, insE = 0;  // rot DXF degrees ccw
  double c = 1, s = 0;
  void prepare() {
    c = std::cos(rot * kDeg);
    s = std::sin(rot * kDeg);
  }
  void apply(double& n, double& e) const {
    const double dx = (e - baseE) * sx, dy = (n - baseN) * sy;
    e = insE + dx * c - dy * s;
    n = insN + dx * s + dy * c;
  }
};

// The budget counts marks, texts and unresolved placements one each and lines and hatches by their
// points; once an item does not fit, budgetHit stops every later explosion.
struct Exploder {
  const Reader& rd;
  long long budget;
  bool budgetHit = false;

  bool spend(long long n) {
    if (budget < n) {
      budgetHit = true;
      budget = 0;
      return false;
    }
    budget -= n;
    return true;
  }

  // Geometry on layer "0", or on no layer, takes the placement's layer; any other layer is kept.
  static std::string layerFor(const std::string& own, const std::string& placement) {
    return own.empty() || own == "0" ? placement : own;
  }

  // Adds the block's geometry, transformed, to `out`; returns whether anything was added.
  bool explode(const std::string& name, const Xform& x, const std::string& layer, bool paper, bool dim, int depth,
               Body& out) {
    // Nesting deeper than 8 stops, which also ends a block that places itself.
    if (depth > 8 || budgetHit) return false;
    auto it = rd.blocks.find(blockKey(name));
    if (it == rd.blocks.end()) return false;
    const Body& bb = it->second.body;
    // A mirror (scales of opposite sign) reverses arcs, so bulges change sign; circle radii and
    // hatch spacing take the larger absolute scale.
    const bool mirror = x.sx * x.sy < 0;
    const double rscale = std::max(std::fabs(x.sx), std::fabs(x.sy));
    bool added = false;
    for (const DxfPoint& m0 : bb.marks) {
      // A dimension's definition points are CAD bookkeeping, not survey marks.
      if (dim) break;
      if (!spend(1)) return added;
      DxfPoint m = m0;
      x.apply(m.n, m.e);
      m.layer = textOrNone(layerFor(m.layer.str(), layer));
      m.paper = m.paper || paper;
      out.marks.push_back(std::move(m));
      added = true;
    }
    for (const DxfString& s0 : bb.strings) {
      if (!spend(static_cast<long long>(s0.verts.size()))) return added;
      DxfString s = s0;
      for (auto& v : s.verts) x.apply(v.n, v.e);
      if (mirror)
        for (double& bl : s.bulges) bl = -bl;
      if (has(s.circle)) s.circle *= rscale;
      s.layer = layerFor(s.layer, layer);
      s.paper = s.paper || paper;
      if (dim) s.noMarks = true;
      out.strings.push_back(std::move(s));
      added = true;
    }
    for (const DxfText& t0 : bb.texts) {
      if (!spend(1)) return added;
      DxfText t = t0;
      x.apply(t.n, t.e);
      // Text bearings turn against the placement's rotation: an unrotated text (bearing 90) under
      // a rotation of 30 gets 60. A result of exactly 90 is stored as no rotation again.
      const double bearing = has(t.rot) ? t.rot : 90;
      double nb = std::fmod(bearing - x.rot, 360.0);
      if (nb < 0) nb += 360;
      if (nb >= 360) nb -= 360;
      t.rot = nb == 90 || !std::isfinite(nb) ? kNoValue : nb;
      t.layer = layerFor(t.layer, layer);
      t.paper = t.paper || paper;
      if (dim) t.noMerge = true;
      out.texts.push_back(std::move(t));
      added = true;
    }
    for (const DxfHatch& h0 : bb.hatches) {
      long long n = static_cast<long long>(h0.ring.size());
      for (const auto& q : h0.paths) n += static_cast<long long>(q.size());
      if (!spend(n)) return added;
      DxfHatch h = h0;
      for (auto& q : h.ring) x.apply(q.n, q.e);
      for (auto& path : h.paths)
        for (auto& q : path) x.apply(q.n, q.e);
      if (has(h.spacing)) h.spacing *= rscale;
      h.layer = layerFor(h.layer, layer);
      h.paper = h.paper || paper;
      out.hatches.push_back(std::move(h));
      added = true;
    }
    for (const Placement& pl : bb.placements) {
      auto child = rd.blocks.find(blockKey(pl.name));
      // A placement of an unknown block becomes a mark at its transformed insertion point, except
      // inside a dimension.
      if (child == rd.blocks.end()) {
        if (dim) continue;
        if (!spend(1)) return added;
        DxfPoint m;
        m.n = pl.n;
        m.e = pl.e;
        x.apply(m.n, m.e);
        m.layer = textOrNone(layerFor(pl.layer, layer));
        m.paper = pl.paper || paper;
        out.marks.push_back(std::move(m));
        added = true;
        continue;
      }
      Xform cx;
      cx.baseN = child->second.baseN;
      cx.baseE = child->second.baseE;
      cx.insN = pl.n;
      cx.insE = pl.e;
      x.apply(cx.insN, cx.insE);
      // The child's insertion point goes through the parent transform; rotations add and scales
      // multiply.
      cx.rot = x.rot + pl.rot;
      cx.sx = x.sx * pl.sx;
      cx.sy = x.sy * pl.sy;
      cx.prepare();
      added |= explode(pl.name, cx, layerFor(pl.layer, layer), pl.paper || paper, dim || pl.dim, depth + 1, out);
    }
    return added;
  }
};

// For a mark with no symbol of its own, $PDMODE picks one: its low three bits the glyph, 32 a
// circle, 64 a square. 34 (glyph 2 with circle) gives "found", 3 gives "x", 33 gives "circle", 0
// gives none. $PDSIZE sizes any mark without a size, with or without $PDMODE.
void applyPdmode(DxfPoint& m, const Header& h) {
  if (m.symbol.empty() && h.hasPdmode) {
    const long long glyph = h.pdmode & 7;
    const bool circle = (h.pdmode & 32) != 0, square = (h.pdmode & 64) != 0;
    std::string sym;
    if (glyph == 1 && !circle && !square) sym = "none";
    else if (glyph == 2 && circle) sym = "found";
    else if (glyph == 2) sym = "cross";
    else if (glyph == 3) sym = "x";
    else if (circle) sym = "circle";
    else if (square) sym = "square";
    if (!sym.empty()) m.symbol = Str(sym);
  }
  if (!has(m.symbolSize) && has(h.pdsize)) m.symbolSize = h.pdsize;
}

// Metres per unit for the $INSUNITS codes that name a unit other than metres; nullptr for 0
// (unitless), 6 (metres) and every other code, which then draws no warning.
const char* unitName(int code, double& metres) {
  switch (code) {
    case 1: metres = 0.0254; return "inches";
    case 2: metres = 0.3048; return "feet";
    case 3: metres = 1609.344; return "miles";
    case 4: metres = 0.001; return "millimetres";
    case 5: metres = 0.01; return "centimetres";
    case 7: metres = 1000; return "kilometres";
    case 9: metres = 0.0000254; return "mils";
    case 10: metres = 0.9144; return "yards";
    case 14: metres = 0.1; return "decimetres";
    case 15: metres = 10; return "decametres";
    case 16: metres = 100; return "hectometres";
    default: return nullptr;
  }
}

// Layout tab names in tab order, Model left out.
std::vector<std::string> layoutNames(Pairs p) {
  struct L {
    std::string name;
    long long order;
  };
  std::vector<L> found;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].code != 0 || trimmed(p[i].value()) != "LAYOUT") continue;
    bool after = false, gotName = false;
    std::string name;
    long long order = 0;
    std::size_t j = i + 1;
    for (; j < p.size() && p[j].code != 0; ++j) {
      // The layout's name is the first group 1 after the AcDbLayout marker and its tab position is
      // group 71.
      if (p[j].code == 100 && trimmed(p[j].value()) == "AcDbLayout") after = true;
      else if (after && p[j].code == 1 && !gotName) {
        name = std::string(trimmed(p[j].value()));
        gotName = true;
      } else if (after && p[j].code == 71) {
        order = intOf(p[j].value());
      }
    }
    if (gotName && !iequals(name, "model")) found.push_back({name, order});
    i = j - 1;
  }
  // A stable sort keeps file order for equal tab positions, and a repeated name is listed once.
  std::stable_sort(found.begin(), found.end(), [](const L& a, const L& b) { return a.order < b.order; });
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (auto& l : found)
    if (seen.insert(l.name).second) out.push_back(l.name);
  return out;
}

// The file name of each IMAGEDEF (its first group 1), each listed once, in file order.
std::vector<std::string> imageFiles(Pairs p) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].code != 0 || trimmed(p[i].value()) != "IMAGEDEF") continue;
    for (std::size_t j = i + 1; j < p.size() && p[j].code != 0; ++j)
      if (p[j].code == 1) {
        std::string f(trimmed(p[j].value()));
        if (seen.insert(f).second) out.push_back(f);
        break;
      }
  }
  return out;
}

// A drawing in which nothing has a height other than 0 is a flat drawing: its zeros are what
// 2D CAD programs write for "no height", not levels.
void dropFlatHeights(Body& b, std::vector<DxfBlockDef>& defs) {
  // A zero or missing height is not real; one real height anywhere, in the drawing or its block
  // definitions, keeps every height.
  auto real = [](double z) { return has(z) && z != 0; };
  bool any = false;
  for (const auto& m : b.marks) any = any || real(m.z);
  for (const auto& s : b.strings)
    for (const auto& v : s.verts) any = any || real(v.z);
  for (const auto& d : defs) {
    for (const auto& m : d.points) any = any || real(m.z);
    for (const auto& s : d.strings)
      for (const auto& v : s.verts) any = any || real(v.z);
  }
  if (any) return;
  for (auto& m : b.marks) m.z = kNoValue;
  for (auto& s : b.strings)
    for (auto& v : s.verts) v.z = kNoValue;
  for (auto& d : defs) {
    for (auto& m : d.points) m.z = kNoValue;
    for (auto& s : d.strings)
      for (auto& v : s.verts) v.z = kNoValue;
  }
}

}  // namespace

// Reads one HATCH from its own pairs, the first being its group 0.
std::optional<DxfHatch> parseHatchPairs(std::span<const DxfPair> pairs,
                                        const std::map<std::string, std::vector<double>>* linetypes) {
  (void)linetypes;
  return hatchFromPairs(pairs);
}

namespace {
// `owned`, when given, holds `text` and is released as soon as nothing refers to it, so a large
// drawing's text and pairs are gone before the label merge builds its results.
// Pairs the header, table and block readers react to. Met among the entities or after them, they
// send the drawing down the path that holds every pair at once, which reads them wherever they are.
bool outOfPlace(const DxfPair& p) {
  // Group 9 names a header variable.
  if (p.code == 9) return true;
  if (p.code == 2) return trimmed(p.value()) == "BLOCKS";
  if (p.code != 0) return false;
  const std::string_view k = trimmed(p.value());
  return k == "TABLE" || k == "ENDTAB" || k == "LTYPE" || k == "LAYER" || k == "STYLE" || k == "DIMSTYLE" ||
         k == "BLOCK";
}

// Room for what the ENTITIES section holds, so large drawings are not copied as their lists grow:
// the counts of `sample` entities scaled from the part of the section they came from to the whole.
void reserveFor(Body& body, std::size_t texts, std::size_t labels, std::size_t marks, std::size_t lines, double scale) {
  // 5% and 16 more than the scaled count: 1000 texts in a first slice covering a tenth of the text
  // reserve room for 10516. Huge pages are only asked for.
  auto room = [&](std::size_t n) { return static_cast<std::size_t>(static_cast<double>(n) * scale * 1.05) + 16; };
  body.texts.reserve(room(texts));
  body.own.reserve(room(labels));
  body.marks.reserve(room(marks));
  body.strings.reserve(room(lines));
  adviseHugePages(body.texts);
  adviseHugePages(body.marks);
  adviseHugePages(body.strings);
}

// Counts the kinds of entity in `p`; `labels` are the TEXTs on our own label layers.
void countKinds(Pairs p, std::size_t& texts, std::size_t& labels, std::size_t& marks, std::size_t& lines) {
  // Stops at the first ENDSEC; kinds are compared as written, untrimmed. Every kind but TEXT,
  // MTEXT, ATTRIB, POINT, VERTEX and SEQEND counts as a line.
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].code != 0) continue;
    const std::string_view k = p[i].value();
    if (k == "ENDSEC") break;
    if (k == "TEXT") {
      bool own = false;
      for (std::size_t j = i + 1; j < p.size() && p[j].code != 0; ++j)
        if (p[j].code == 8) {
          const std::string_view l = trimmed(p[j].value());
          own = iequals(l, "PT-TEXT") || iequals(l, "PT-CODE");
          break;
        }
      ++(own ? labels : texts);
    } else if (k == "MTEXT" || k == "ATTRIB") {
      ++texts;
    } else if (k == "POINT") {
      ++marks;
    } else if (k != "VERTEX" && k != "SEQEND") {
      ++lines;
    }
  }
}

// The pairs of the ENTITIES section a slice at a time, for the walk. With `ahead`, a second thread
// tokenizes the next slices while the walk takes the current one; the slices are the same either
// way, and so is everything read from them.
class SliceFeed {
 public:
  // The worker fills a ring of kDepth slices and runs at most kDepth slices past the last one
  // released; next() releases the slice it handed out before, freeing its slot. The worker stops
  // after a slice that is last, out of place or not plain, and the caller must stop there too.
  struct Slice {
    std::vector<DxfPair> pairs;
    bool last = false;        // the section (or the text) ends after it
    bool outOfPlace = false;  // it holds a pair that sends the drawing down the other path
    bool plain = true;        // with a check asked for: its bytes need no decoding
    std::size_t end = 0;      // where the text continues after it
  };

  // `checkPlain`: each slice tells whether its bytes need decoding (a slice that does ends the feed).
  SliceFeed(std::string_view text, std::size_t pos, bool ahead, bool checkPlain)
      : text_(text), pos_(pos), checkPlain_(checkPlain) {
    // Without `ahead` there is no thread: next() fills one slice in place on each call.
    if (!ahead) return;
    // If no thread can be started, the feed works as if `ahead` were false.
    try {
      worker_ = std::thread([this] { produce(); });
    } catch (const std::system_error&) {  // no thread to be had: tokenize here
    }
  }
  ~SliceFeed() {
    if (!worker_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(m_);
      // stop_ wakes the worker out of its wait for ring room; a fill under way finishes first, and
      // join waits for it before the ring goes.
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  SliceFeed(const SliceFeed&) = delete;
  SliceFeed& operator=(const SliceFeed&) = delete;

  // The next slice, valid until the following call. Call no more after one that is last or out of
  // place.
  const Slice& next() {
    // ring_[0] is reused, so a slice lasts only until the next call.
    if (!worker_.joinable()) {
      fill(ring_[0], pos_);
      return ring_[0];
    }
    {
      const std::lock_guard<std::mutex> lock(m_);
      // With three slots, slice taken_ + 2 goes into the slot of the slice handed out last;
      // releasing that slice is what lets the worker refill it.
      released_ = taken_;  // the slice handed out before is done with
    }
    cv_.notify_all();
    // Rather than wait idle for the worker, fault in the pages of text it will read next: the
    // first touch of each page of a mapped file is a good part of what tokenizing costs.
    while (ready_.load(std::memory_order_acquire) <= taken_ && touchAhead()) {
    }
    // After touching pages, waits under the lock until the slice is produced or the worker has
    // failed.
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return produced_ > taken_ || failure_; });
    // A failure is rethrown only after every slice produced before it has been taken.
    if (produced_ == taken_ && failure_) std::rethrow_exception(failure_);
    return ring_[taken_++ % kDepth];
  }

 private:
  // 65536 pairs a slice; three slots hold the slice being walked and two ahead.
  static constexpr std::size_t kSlice = 1 << 16;  // pairs
  static constexpr std::size_t kDepth = 3;

  void fill(Slice& s, std::size_t& pos) const {
    s.pairs.clear();
    s.pairs.reserve(kSlice + 1024);
    s.plain = true;
    // True from the tokenizer means the section or the text ended.
    s.last = tokenizeDxfEntities(text_, pos, s.pairs, kSlice, checkPlain_ ? &s.plain : nullptr);
    s.outOfPlace = std::any_of(s.pairs.begin(), s.pairs.end(), [](const DxfPair& p) { return outOfPlace(p); });
    s.end = pos;
  }
  void produce() {
    std::size_t pos = pos_;
    try {
      for (std::size_t k = 0;; ++k) {
        {
          std::unique_lock<std::mutex> lock(m_);
          // Waits until slice k has a free slot, fewer than kDepth past the last release, or the
          // feed is stopping.
          cv_.wait(lock, [&] { return stop_ || k < released_ + kDepth; });
          if (stop_) return;
        }
        Slice& s = ring_[k % kDepth];
        fill(s, pos);
        // A slice that ends the section, is out of place or needs decoding is the last the caller
        // takes.
        const bool done = s.last || s.outOfPlace || !s.plain;
        // frontier_ only steers touchAhead, so relaxed order is enough; ready_ is published with
        // release so next() can poll it without the lock.
        frontier_.store(pos, std::memory_order_relaxed);
        {
          const std::lock_guard<std::mutex> lock(m_);
          produced_ = k + 1;
          ready_.store(k + 1, std::memory_order_release);
        }
        cv_.notify_all();
        if (done) return;
      }
    } catch (...) {
      {
        const std::lock_guard<std::mutex> lock(m_);
        failure_ = std::current_exception();
      }
      cv_.notify_all();
    }
  }

  // Touches a few pages of text at or after where the worker has got to; false once at the end.
  bool touchAhead() {
    // 16 pages of 4096 bytes a call; touched_ never moves back and jumps to the worker's frontier
    // when that is further on.
    constexpr std::size_t kPage = 4096, kPages = 16;
    touched_ = std::max(touched_, frontier_.load(std::memory_order_relaxed));
    if (touched_ >= text_.size()) return false;
    // A volatile read: the byte is not wanted, only the page behind it.
    const volatile char* p = text_.data();
    for (std::size_t k = 0; k < kPages && touched_ < text_.size(); ++k, touched_ += kPage) (void)p[touched_];
    return true;
  }

  std::string_view text_;
  std::size_t pos_;
  std::size_t touched_ = 0;  // main thread only
  std::atomic<std::size_t> frontier_{0};
  std::atomic<std::size_t> ready_{0};
  bool checkPlain_;
  Slice ring_[kDepth];
  std::thread worker_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t produced_ = 0, taken_ = 0, released_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
};

// done: the drawing is read; otherLayout: start over with every pair at once; notPlain: the text
// needs decoding.
enum class SliceRead { done, otherLayout, notPlain };

// The usual layout (header, tables and blocks before the entities): the entities are read a slice
// of pairs at a time, so a drawing of millions of entities never holds all its pairs at once.
// `otherLayout`, with nothing to keep, when the drawing is laid out otherwise. With `plain`, stops
// as soon as a byte needs decoding (`notPlain`); `end` is where tokenizing stopped.
SliceRead readInSlices(std::string_view text, Reader& rd, Body& body, std::vector<DxfPair>& all, bool compactLabels,
                       bool* plain, std::size_t& end) {
  std::size_t pos = 0;
  // Header, tables and blocks are tokenized into `all` and read from it first.
  const bool found = tokenizeDxfUntilEntities(text, pos, all, plain);
  if (plain && !*plain) return SliceRead::notPlain;
  if (!found) return SliceRead::otherLayout;
  rd.pairs = all;
  rd.hdr = readHeader(rd.pairs);
  rd.tables = readTables(rd.pairs, rd.hdr.ltscale);
  rd.readBlocks();
  // Blocks that run past the pairs read so far send the drawing down the whole-text path.
  if (rd.blocksRanOff) return SliceRead::otherLayout;
  const std::size_t sectionStart = pos;
  bool first = true;
  body.compactLabels = compactLabels;
  // A large drawing is tokenized a slice ahead on a second thread while this one walks.
  SliceFeed feed(text, pos, text.size() - pos > (std::size_t{16} << 20), plain != nullptr);
  for (;;) {
    const SliceFeed::Slice& slice = feed.next();
    // A slice that needs decoding ends the read at once.
    if (!slice.plain) {
      *plain = false;
      return SliceRead::notPlain;
    }
    if (slice.outOfPlace) return SliceRead::otherLayout;
    pos = slice.end;
    // The first slice's counts, scaled by the share of the text after the section start that it
    // covered, size the body: 2 MB read of 200 MB scales them by 100. A first slice that is also
    // the last is taken as it is.
    if (first) {
      std::size_t texts = 0, labels = 0, marks = 0, lines = 0;
      countKinds(slice.pairs, texts, labels, marks, lines);
      const double read = static_cast<double>(std::max<std::size_t>(pos - sectionStart, 1));
      reserveFor(body, texts, labels, marks, lines,
                 slice.last ? 1.0 : static_cast<double>(text.size() - sectionStart) / read);
      first = false;
    }
    // rd.pairs now spans the slice, which stays valid until the next call to next().
    rd.pairs = slice.pairs;
    rd.walk(0, body, true);
    if (slice.last) break;
  }
  // The pairs after the entities join the header's in `all`, where layouts and image definitions
  // are found later.
  const std::size_t restAt = all.size();
  tokenizeDxfRest(text, pos, all, plain);
  end = pos;
  if (plain && !*plain) return SliceRead::notPlain;
  // Tables or blocks after the entities send the drawing down the whole-text path.
  for (std::size_t i = restAt; i < all.size(); ++i)
    if (outOfPlace(all[i])) return SliceRead::otherLayout;
  rd.pairs = all;
  return SliceRead::done;
}

// `owned`, when given, holds `text` and is released as soon as nothing refers to it, so a large
// drawing's text and pairs are gone before the label merge builds its results.
//
// `plain`, when given, asks whether the whole text is plain (plainAsciiWithoutEscapes): false, with
// an empty result, as soon as it is known not to be.
ParsedDXF parseImpl(std::string_view text, std::string* owned, const DxfReadOptions& options, bool* plain = nullptr) {
  ParsedDXF out;
  std::vector<DxfPair> all;
  Reader rd;
  Body body;
  bool haveEntities = true;
  std::size_t end = 0;
  // Most drawings are read by slices; the rest are tokenized at once below.
  const SliceRead sliced = readInSlices(text, rd, body, all, options.compactOwnLabels, plain, end);
  if (sliced == SliceRead::notPlain) return out;
  // Starts over with a fresh reader and body, so nothing read on the sliced path remains; each
  // pair takes two lines, hence half the line count.
  if (sliced == SliceRead::otherLayout) {
    rd = Reader();
    body = Body{};
    all.clear();
    all.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 2 + 1);
    end = 0;
    tokenizeDxfRest(text, end, all, plain);
    if (plain && !*plain) return out;
    rd.pairs = all;
    rd.hdr = readHeader(rd.pairs);
    rd.tables = readTables(rd.pairs, rd.hdr.ltscale);
    rd.readBlocks();

    std::size_t ent = 0;
    for (; ent < all.size(); ++ent)
      if (all[ent].code == 2 && trimmed(all[ent].value()) == "ENTITIES") break;
    // Without an ENTITIES section only a warning is given; nothing is walked.
    haveEntities = ent < all.size();
    if (haveEntities) {
      std::size_t texts = 0, labels = 0, marks = 0, lines = 0;
      countKinds(Pairs(all).subspan(ent + 1), texts, labels, marks, lines);
      reserveFor(body, texts, labels, marks, lines, 1.0);
      body.compactLabels = options.compactOwnLabels;
      rd.walk(ent + 1, body, true);
    }
  }
  // What follows the end of the drawing is never read, but decoding would still have seen it.
  if (plain && !plainAsciiWithoutEscapes(text.substr(std::min(end, text.size())))) {
    *plain = false;
    return ParsedDXF();
  }

  // Placements, in file order: kept as references where a block instance can show them.
  Exploder ex{rd, options.explodeBudget};
  // defIndex maps a blockKey to the definition's index in defs.
  std::map<std::string, std::size_t> defIndex;
  std::vector<DxfBlockDef> defs;
  std::vector<char> defAllZero;
  long kept = 0, exploded = 0;
  // A placement of a block never defined becomes a plain mark at its insertion point.
  for (const Placement& pl : body.placements) {
    auto it = rd.blocks.find(blockKey(pl.name));
    if (it == rd.blocks.end()) {
      DxfPoint m;
      m.n = pl.n;
      m.e = pl.e;
      m.layer = textOrNone(pl.layer);
      m.paper = pl.paper;
      body.marks.push_back(std::move(m));
      continue;
    }
    // Dimension placements and anonymous dimension blocks (names "*D...") are always exploded.
    const bool dimPicture = pl.dim || (pl.name.size() >= 2 && pl.name[0] == '*' && (pl.name[1] == 'D' || pl.name[1] == 'd'));
    // Uniform means equal positive scales, within a relative 1e-9.
    const bool uniform = std::isfinite(pl.sx) && std::isfinite(pl.sy) && pl.sx > 0 && pl.sy > 0 &&
                         std::fabs(pl.sx - pl.sy) <= 1e-9 * std::max(1.0, std::fabs(pl.sx));
    if (!dimPicture && uniform && std::isfinite(pl.n) && std::isfinite(pl.e) && std::isfinite(pl.rot)) {
      auto d = defIndex.find(blockKey(pl.name));
      // A block's first kept placement builds its definition, exploded with no placement (base
      // point subtracted, layer "0", model space), so nested blocks are flattened into it.
      if (d == defIndex.end()) {
        Body tmp;
        Xform x;
        x.baseN = it->second.baseN;
        x.baseE = it->second.baseE;
        x.prepare();
        ex.explode(pl.name, x, "0", false, false, 0, tmp);
        DxfBlockDef def;
        def.name = it->second.name;
        bool allZero = true;
        for (const auto& m : tmp.marks) allZero = allZero && m.layer == "0";
        for (const auto& s : tmp.strings) allZero = allZero && s.layer == "0";
        for (const auto& t : tmp.texts) allZero = allZero && t.layer == "0";
        for (const auto& h : tmp.hatches) allZero = allZero && h.layer == "0";
        // When everything in the definition is on layer "0", the layers are cleared so the
        // definition names none of its own.
        if (allZero) {
          for (auto& m : tmp.marks) m.layer = Str();
          for (auto& s : tmp.strings) s.layer.clear();
          for (auto& t : tmp.texts) t.layer.clear();
          for (auto& h : tmp.hatches) h.layer.clear();
        }
        def.points = std::move(tmp.marks);
        def.strings = std::move(tmp.strings);
        def.texts = std::move(tmp.texts);
        def.hatches = std::move(tmp.hatches);
        d = defIndex.emplace(blockKey(pl.name), defs.size()).first;
        defs.push_back(std::move(def));
        defAllZero.push_back(allZero);
      }
      DxfBlockRef ref;
      ref.paper = pl.paper;
      // The block's own spelling, so a reference always names its definition exactly.
      ref.name = defs[d->second].name;
      ref.n = pl.n;
      ref.e = pl.e;
      // The reference keeps its rotation clockwise: 90 counter-clockwise is stored as 270, and the
      // -0 from a zero rotation becomes 0.
      double r = std::fmod(-pl.rot, 360.0);
      if (r < 0) r += 360;
      ref.rot = r == 0 ? 0 : r;
      // The scales are uniform, so sx stands for both.
      ref.scale = pl.sx;
      ref.layer = pl.layer;
      out.blockRefs.push_back(std::move(ref));
      ++kept;
      continue;
    }
    // A dimension's picture is placed with no offset, rotation or scale.
    Xform x;
    x.baseN = it->second.baseN;
    x.baseE = it->second.baseE;
    x.insN = pl.dim ? 0 : pl.n;
    x.insE = pl.dim ? 0 : pl.e;
    x.rot = pl.dim ? 0 : pl.rot;
    x.sx = pl.dim ? 1 : pl.sx;
    x.sy = pl.dim ? 1 : pl.sy;
    x.prepare();
    const bool added = ex.explode(pl.name, x, pl.layer, pl.paper, pl.dim, 0, body);
    // Only exploded placements that added something count; dimension pictures do not.
    if (added && !dimPicture) ++exploded;
  }
  if (kept > 0)
    out.warnings.push_back("Kept " + std::to_string(kept) + " block reference(s) as " + std::to_string(defs.size()) +
                           " block(s)");
  if (exploded > 0)
    out.warnings.push_back("Exploded " + std::to_string(exploded) +
                           " block reference(s) that a block instance can't represent (mirrored or non-uniform scale)");
  if (ex.budgetHit)
    out.warnings.push_back("Stopped drawing block contents after " + std::to_string(options.explodeBudget) +
                           " items: this drawing's blocks ask for more geometry than can be drawn safely, so some "
                           "block placements are incomplete.");
  if (rd.arrayCut)
    out.warnings.push_back("Placed only the first " + std::to_string(Reader::kMaxArrayCopies) +
                           " copies of this drawing's block arrays; the rest were left out.");
  if (!haveEntities) out.warnings.push_back("No ENTITIES section found");
  if (body.paperEntities > 0)
    out.warnings.push_back(std::to_string(body.paperEntities) +
                           " entities are PAPER-space (title block / north arrow / legend). They are imported onto "
                           "their own layers, at sheet coordinates — not survey positions.");
  long images = body.images;
  // Images in block bodies count once per definition, however often the block is placed.
  for (const auto& [name, rb] : rd.blocks) images += rb.body.images;
  if (images > 0) {
    const auto files = imageFiles(all);
    std::string w = std::to_string(images) + " raster image(s) are placed on this drawing, but a DXF only names the picture files";
    if (!files.empty()) {
      w += ": ";
      for (std::size_t i = 0; i < files.size(); ++i) w += (i ? ", " : "") + files[i];
    }
    w += ". Their outlines are imported; the pictures are not in the file.";
    out.warnings.push_back(w);
  }
  if (!rd.notDrawn.empty()) {
    std::vector<std::string> kinds = rd.notDrawnOrder;
    // Most frequent kinds first; equal counts keep first-met order.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [&](const std::string& a, const std::string& b) { return rd.notDrawn.at(a) > rd.notDrawn.at(b); });
    std::string w = "Not drawn — this drawing uses entities Varnel cannot render: ";
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (i) w += ", ";
      w += std::to_string(rd.notDrawn.at(kinds[i])) + "× " + kinds[i];
      if (const char* note = unreadNote(kinds[i])) w += std::string(" (") + note + ")";
    }
    w += ".";
    out.warnings.push_back(w);
  }

  // Layouts and layer definitions are taken before the pairs and tables are released.
  out.layouts = layoutNames(all);
  out.layerDefs = rd.tables.layers;
  // Everything below works on copies: the text and its pairs can go.
  rd.blocks.clear();
  rd.tables = Tables{};
  rd.pairs = {};
  std::vector<DxfPair>().swap(all);
  if (owned) std::string().swap(*owned);

  // Heights are flattened before marks and labels are merged.
  dropFlatHeights(body, defs);

  // Compact labels are read by reference and released once the merge is done.
  LabelMerge merged = mergeLabels(std::move(body.marks), std::move(body.texts), body.own);
  body.own = OwnLabels();
  out.points = std::move(merged.points);
  out.annotations = std::move(merged.annotations);
  // Point symbols from $PDMODE go onto the merged points.
  for (auto& m : out.points) applyPdmode(m, rd.hdr);

  double metres = 0;
  if (const char* unit = unitName(rd.hdr.insunits, metres)) {
    out.warnings.push_back(std::string("This drawing declares its units as ") + unit +
                           " ($INSUNITS), not metres. NOTHING has been rescaled — the coordinates are imported exactly "
                           "as the file states them. If the drawing really is in " + unit + ", one unit is " +
                           shortest(metres) +
                           " m and the survey needs scaling by that before use. Drafting templates often carry this "
                           "setting around stale, so check the coordinates look right before trusting it either way.");
  }
  if (merged.clashes > 0)
    out.warnings.push_back(std::to_string(merged.clashes) +
                           " mark(s) sit at an elevation that differs from the height printed beside them (" +
                           merged.clashExample +
                           "). BOTH are kept exactly as the drawing has them — nothing has been changed. The drawing "
                           "disagrees with itself here, so check these before relying on the heights.");

  out.strings = std::move(body.strings);
  out.hatches = std::move(body.hatches);
  out.viewports = std::move(body.viewports);
  out.blocks = std::move(defs);

  // Layers met in the ENTITIES come first in file order, then any others used by lines, points and
  // notes; an empty name counts as "0".
  std::unordered_set<std::string> seen;
  for (const auto& l : body.layersSeen)
    if (seen.insert(l).second) out.layers.push_back(l);
  auto addLayer = [&](const std::string& l) {
    const std::string& n = l.empty() ? std::string("0") : l;
    if (seen.insert(n).second) out.layers.push_back(n);
  };
  for (const auto& s : out.strings) addLayer(s.layer);
  for (const auto& m : out.points) addLayer(m.layer.str());
  for (const auto& t : out.annotations) addLayer(t.layer);
  return out;
}
}  // namespace

// The text is taken as already decoded: no plainness check and no owned copy.
ParsedDXF parseDXF(std::string_view text, const DxfReadOptions& options) { return parseImpl(text, nullptr, options); }


ParsedDXF readDxfView(std::string_view bytes, const DxfReadOptions& options) {
  // Plain ASCII text with no escapes reads the same in every code page: it is parsed where it lies,
  // without a decoded copy of a file that may be hundreds of megabytes. Whether it is plain is
  // learnt while tokenizing; the first byte that is not sends it to be decoded and read again.
  if (!isBinaryDxf(bytes)) {
    bool plain = true;
    ParsedDXF p = parseImpl(bytes, nullptr, options, &plain);
    if (plain) return p;
  }
  // A binary drawing, or text that needs decoding, is copied and decoded first.
  return readDxfBytes(std::string(bytes), options);
}

ParsedDXF readDxfFile(const std::string& path, const DxfReadOptions& options) {
  const FileBytes file(path);
  return readDxfView(file.view(), options);
}

ParsedDXF readDxfBytes(std::string bytes, const DxfReadOptions& options) {
  // The decoded text is passed as `owned`, so it is freed before the label merge; decoding
  // warnings come first in the result.
  DecodedDxf d = decodeDxfFile(std::move(bytes));
  ParsedDXF p = parseImpl(d.text, &d.text, options);
  if (!d.warnings.empty()) p.warnings.insert(p.warnings.begin(), d.warnings.begin(), d.warnings.end());
  return p;
}

}  // namespace varnel::dxf
