/*
 * Places plan text annotations and measures them. A usable leader overrides an annotation's point,
 * rotation and anchor. textPlacement then turns that ground placement into a screen position, a
 * font size and a screen angle folded upright, using the screen steps the projection gives for one
 * metre north and one metre east. Text is split at line breaks, and styled runs are cut at the
 * same breaks, so both give the same number of lines. labelBox estimates a turned ground footprint
 * that boxesOverlap tests by separating axes. Font keys resolve to comma-separated face stacks
 * from a fixed table, and "custom:" keys put an imported family ahead of the default stack.
 */
#include "draw/text.h"
#include "model/text_util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "geom/labels.h"
#include "geom/plane.h"

namespace varnel::draw {
namespace {

constexpr double kDeg = std::numbers::pi / 180;
// Screen angles this close to straight up or down count as straight: the steps of a projection at
// MGA coordinates carry rounding noise, and text on a north-south bearing must not flip on it.
constexpr double kScreenFoldTolDeg = 1e-6;
// sin(UPRIGHT_TOLERANCE_DEG): a leader this close to north-south has no northward side.
const double kSideTol = std::sin(UPRIGHT_TOLERANCE_DEG * kDeg);

// Lowers byte by byte through unsigned char, because std::tolower is undefined for negative char
// values such as UTF-8 lead bytes; non-ASCII bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only `s` is lowered, so the prefix must already be lower case; "custom:" meets this.
bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != lowerPrefix[i]) return false;
  return true;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes) counts as
// one.
std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The length of the line break at i, or 0.
std::size_t breakAt(std::string_view s, std::size_t i) {
  // Requires i < s.size(). "\r\n" reports 2, so callers skip both bytes as one break.
  if (s[i] == '\n') return 1;
  if (s[i] == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  return 0;
}

// Kept in picker order. The entry with the empty key is the default and is reached only through an
// empty key.
constexpr FontDef kFonts[] = {
    {"", "ISO 3098 (default)", DEFAULT_FONT_STACK},
    {"sans", "Sans (UI)", "system-ui, sans-serif"},
    {"technic", "Technic", "Bahnschrift, DIN Condensed, Arial Narrow, Roboto Condensed, sans-serif"},
    {"romans", "Roman (simplex)", "romans, RomanS, Century Gothic, Trebuchet MS, sans-serif"},
    {"arial", "Arial / Helvetica", "Arial, Helvetica, Liberation Sans, sans-serif"},
    {"times", "Times / serif", "Times New Roman, Times, Georgia, serif"},
    {"courier", "Mono (Courier)", "Courier New, Liberation Mono, ui-monospace, monospace"},
};

}  // namespace

// ---- Leaders and placement ------------------------------------------------------------------

std::optional<LeaderPlacement> leaderTextPlacement(const TextAnnotation& t) {
  if (!t.leader) return std::nullopt;
  const PlanePoint tail{t.n, t.e}, tip{t.leader->n, t.leader->e};
  if (!std::isfinite(tail.n) || !std::isfinite(tail.e) || !std::isfinite(tip.n) ||
      !std::isfinite(tip.e))
    return std::nullopt;
  const double len = distance(tail, tip);
  // Written as a negation so a NaN length is rejected as well.
  if (!(len >= MIN_LEADER_LENGTH)) return std::nullopt;
  const double brg = bearing(tail, tip);
  const double rot = uprightTextRotation(brg);
  // brg - rot is about 0, 180 or (a whisker under north) 360.
  const bool flipped = std::abs(brg - rot - 180) < 90;

  LeaderPlacement out;
  out.rot = rot;
  // Any value other than "middle" or "right", including an empty one, takes the final branch as
  // "left".
  const std::string align = lower(trimSpace(t.leader->align.view()));
  if (align == "middle") {
    out.n = (tail.n + tip.n) / 2;
    out.e = (tail.e + tip.e) / 2;
    out.anchor = "middle";
  } else if (align == "right") {
    out.n = tip.n;
    out.e = tip.e;
    // When the fold turned the text, it reads from tip to tail, so the tip is its end rather than
    // its start.
    out.anchor = flipped ? "end" : "start";
  } else {
    out.n = tail.n;
    out.e = tail.e;
    out.anchor = flipped ? "start" : "end";
  }

  const std::string side = lower(trimSpace(t.leader->side.view()));
  if ((side == "above" || side == "below") && std::isfinite(t.height) && t.height > 0) {
    // (un, ue) is the unit leader direction and (-ue, un) its perpendicular. For a leader due
    // east, (0, 1) gives (-1, 0), which points south, so it is negated and "above" moves the text
    // north by 0.75 heights.
    const double un = (tip.n - tail.n) / len, ue = (tip.e - tail.e) / len;
    double pn = -ue, pe = un;
    // Near north-south the north component is only noise, so the east component decides instead.
    const bool northward = std::abs(pn) >= kSideTol ? pn > 0 : pe > 0;
    if (!northward) pn = -pn, pe = -pe;
    const double k = (side == "above" ? 1 : -1) * SIDE_OFFSET * t.height;
    out.n += pn * k;
    out.e += pe * k;
  }
  return out;
}

TextAnnotation drawnAnnotation(const TextAnnotation& t) {
  TextAnnotation d = t;
  if (const auto lp = leaderTextPlacement(t)) {
    d.n = lp->n;
    d.e = lp->e;
    d.rot = lp->rot;
    d.anchor = Str(lp->anchor);
  }
  return d;
}

TextAnchor textAnchorFrom(std::string_view anchor) {
  anchor = trimSpace(anchor);
  // The size check makes this a whole-word match that ignores case, so "Middle" matches and
  // "middles" falls through to Start.
  if (startsWithNoCase(anchor, "middle") && anchor.size() == 6) return TextAnchor::Middle;
  if (startsWithNoCase(anchor, "end") && anchor.size() == 3) return TextAnchor::End;
  return TextAnchor::Start;
}

TextPlacement textPlacement(const TextAnnotation& t, const Projection& proj) {
  double n = t.n, e = t.e;
  OptNum rot = t.rot;
  TextAnchor anchor = textAnchorFrom(t.anchor.view());
  if (const auto lp = leaderTextPlacement(t)) {
    n = lp->n;
    e = lp->e;
    rot = lp->rot;
    anchor = textAnchorFrom(lp->anchor);
  }
  TextPlacement out;
  // Projecting points one metre north and one metre east gives the screen vectors of the ground
  // axes. This covers any scale, twist or flip the projection applies.
  const ScreenPt o = proj.worldToScreen({n, e});
  const ScreenPt pn = proj.worldToScreen({n + 1, e});
  const ScreenPt pe = proj.worldToScreen({n, e + 1});
  const double nx = pn.x - o.x, ny = pn.y - o.y, ex = pe.x - o.x, ey = pe.y - o.y;
  double pxPerM = std::hypot(nx, ny);
  // Falls back to the east step when the north step collapses to zero length.
  if (pxPerM == 0) pxPerM = std::hypot(ex, ey);
  out.x = o.x;
  out.y = o.y;
  out.fontPx = t.height * pxPerM;
  out.textAnchor = anchor;
  if (rot.has() && std::isfinite(rot.v)) {
    const double c = std::cos(rot.v * kDeg), s = std::sin(rot.v * kDeg);
    // The bearing's ground unit vector (cos, sin) in (north, east) is mapped through those screen
    // vectors, and atan2 gives its clockwise screen angle. For example 120 folds to -60 and -100
    // folds to 80.
    double a = std::atan2(c * ny + s * ey, c * nx + s * ex) / kDeg;
    // A value a hair under 90 folds to a hair over -90, which the next snap turns into exactly
    // -90.
    if (a >= 90 - kScreenFoldTolDeg) a -= 180;
    else if (a < -90 - kScreenFoldTolDeg) a += 180;
    if (std::abs(a + 90) <= kScreenFoldTolDeg) a = -90;  // straight up the page
    // -0.0 compares equal to 0, so this stores a positive zero.
    if (a == 0) a = 0;                                     // no negative zero
    out.rotateDeg = a;
  }
  return out;
}

// ---- Lines and runs -------------------------------------------------------------------------

std::vector<std::string> textLines(std::string_view text) {
  // Starting with one empty line means empty text gives one line, and a trailing break adds a
  // trailing empty line: "a\r\nb\n" gives "a", "b" and "".
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t b = breakAt(text, i)) {
      lines.emplace_back();
      i += b;
    } else {
      lines.back() += text[i++];
    }
  }
  return lines;
}

bool runIsPlain(const TextRun& r) {
  return r.color.view().empty() && !(r.heightFactor.has() && r.heightFactor.v != 1) && !r.bold &&
         !r.italic;
}

bool runIsPlain(const MtextRun& r) {
  return r.color.view().empty() && !(r.heightFactor.has() && r.heightFactor.v != 1) &&
         !r.bold.value_or(false) && !r.italic.value_or(false);
}

std::vector<std::vector<TextRun>> runLines(std::string_view text,
                                           const std::vector<MtextRun>* runs) {
  std::vector<std::vector<TextRun>> out;
  // The runs are used only if their texts, laid end to end, reproduce `text` byte for byte.
  bool joins = runs && !runs->empty();
  if (joins) {
    std::size_t at = 0;
    for (const auto& r : *runs) {
      const std::string_view piece = r.text.view();
      // substr clamps at the end of the text, so a run running past it fails this comparison.
      if (text.substr(at, piece.size()) != piece) {
        joins = false;
        break;
      }
      at += piece.size();
    }
    joins = joins && at == text.size();
  }
  if (!joins) {
    for (auto& l : textLines(text)) {
      out.emplace_back();
      // An empty line keeps an empty run list, but the line itself still counts.
      if (!l.empty()) out.back().push_back(TextRun{std::move(l), {}, {}, false, false});
    }
    return out;
  }

  // Walk the whole text once, so a "\r\n" split across two runs is still one break.
  out.emplace_back();
  std::vector<std::size_t> ends;
  std::size_t acc = 0;
  // ends[k] is the text offset just past run k.
  for (const auto& r : *runs) ends.push_back(acc += r.text.view().size());
  auto emit = [&](std::size_t a, std::size_t b, std::size_t ri) {
    // Drops empty pieces, including those where a break has already moved pieceStart past the end
    // of the run.
    if (b <= a) return;
    const MtextRun& r = (*runs)[ri];
    out.back().push_back(TextRun{std::string(text.substr(a, b - a)), r.color, r.heightFactor,
                                 r.bold.value_or(false), r.italic.value_or(false)});
  };
  std::size_t ri = 0, pieceStart = 0, i = 0;
  while (i < text.size()) {
    // Emits the unfinished tail of each run that ends at or before i. Because the runs join to
    // exactly text.size(), the last end exceeds every i in this loop, so ri stays in range.
    while (i >= ends[ri]) {
      emit(pieceStart, ends[ri], ri);
      // std::max keeps pieceStart from moving backwards when a "\r\n" break has carried it into
      // the next run.
      pieceStart = std::max(pieceStart, ends[ri]);
      ++ri;
    }
    if (const std::size_t b = breakAt(text, i)) {
      emit(pieceStart, i, ri);
      out.emplace_back();
      i += b;
      pieceStart = i;
    } else {
      ++i;
    }
  }
  // Flushes what remains of the current run and any runs after it once the text is exhausted.
  for (; ri < ends.size(); ++ri) {
    emit(pieceStart, ends[ri], ri);
    pieceStart = std::max(pieceStart, ends[ri]);
  }
  return out;
}

std::optional<Affine> textShapeTransform(double x, double y, double widthFactor,
                                         double obliqueDeg) {
  const double wf = std::isfinite(widthFactor) && widthFactor > 0 ? widthFactor : 1;
  const double ob = std::isfinite(obliqueDeg) ? obliqueDeg : 0;
  if (wf == 1 && ob == 0) return std::nullopt;
  // x' = x0 + wf (x - x0) - tan(ob) (y - y0): the letters are widened, then leaned so that their
  // slant is exactly the oblique angle whatever the width factor.
  const double k = -std::tan(ob * kDeg);
  Affine m;
  m.m11 = wf;
  m.m21 = k;
  m.m12 = 0;
  m.m22 = 1;
  // Expanding the formula gives dx = x0 - wf*x0 - k*y0, which keeps the anchor fixed. For example,
  // wf 2 with x 10, y 0 and no slant gives dx -10, and 2*10 - 10 = 10.
  m.dx = x - wf * x - k * y;
  m.dy = 0;
  return m;
}

// ---- Footprints -----------------------------------------------------------------------------

LabelBox labelBox(std::string_view text, double height, OptNum rotDeg, double n, double e) {
  const auto lines = textLines(text);
  // Starting at 1 gives even empty text the width of one character.
  std::size_t longest = 1;
  for (const auto& l : lines) longest = std::max(longest, codePoints(l));
  LabelBox b;
  b.n = n;
  b.e = e;
  b.angle = (rotDeg.has() && std::isfinite(rotDeg.v) ? rotDeg.v : 90.0) * kDeg;
  if (!(std::isfinite(height) && height > 0)) return b;  // not drawn, so no footprint
  // For "AB\nCDE" at height 2, w = 0.62 * 2 * 3 = 3.72 and h = 2 * 1.2 * 2 = 4.8.
  b.w = CHAR_ADVANCE * height * static_cast<double>(longest);
  b.h = lines.size() == 1 ? height : static_cast<double>(lines.size()) * LINE_HEIGHT * height;
  return b;
}

bool boxesOverlap(const LabelBox& a, const LabelBox& b) {
  for (const LabelBox* x : {&a, &b})
    if (!std::isfinite(x->n) || !std::isfinite(x->e) || !std::isfinite(x->w) ||
        !std::isfinite(x->h) || !std::isfinite(x->angle) || !(x->w > 0) || !(x->h > 0))
      return false;  // an empty box overlaps nothing
  struct Axes {
    double un, ue, vn, ve;
  };
  // The axis along the text is (cos, sin) in (north, east), matching a bearing; the axis across it
  // is that vector turned a quarter turn.
  auto axes = [](const LabelBox& x) {
    const double c = std::cos(x.angle), s = std::sin(x.angle);
    return Axes{c, s, -s, c};  // along the text, and across it
  };
  const Axes A = axes(a), B = axes(b);
  // Half the box's extent when it is projected onto the axis (an, ae).
  auto reach = [](const LabelBox& x, const Axes& ax, double an, double ae) {
    return x.w / 2 * std::abs(ax.un * an + ax.ue * ae) +
           x.h / 2 * std::abs(ax.vn * an + ax.ve * ae);
  };
  const double dn = b.n - a.n, de = b.e - a.e;
  const double normals[4][2] = {{A.un, A.ue}, {A.vn, A.ve}, {B.un, B.ue}, {B.vn, B.ve}};
  for (const auto& nrm : normals) {
    const double gap = std::abs(dn * nrm[0] + de * nrm[1]);
    // The boxes are apart if the distance between centres along any of the four axes is at least
    // the sum of their half-extents. Two unturned boxes of width 4 set 4 apart give a gap of 4
    // against reaches of 2 + 2, so they are apart.
    if (gap >= reach(a, A, nrm[0], nrm[1]) + reach(b, B, nrm[0], nrm[1])) return false;
  }
  return true;
}

// ---- Fonts ----------------------------------------------------------------------------------

std::span<const FontDef> fontLibrary() { return kFonts; }

std::string customFontFamily(std::string_view id) { return "vnfont-" + std::string(id); }

std::string customFontKey(const CustomFont& f) { return std::string(CUSTOM_FONT_PREFIX) + f.id; }

std::string fontStack(std::string_view key) {
  key = trimSpace(key);
  if (key.empty()) return std::string(DEFAULT_FONT_STACK);
  // The prefix is matched without regard to case, but the id keeps its own case in the family
  // name.
  if (startsWithNoCase(key, CUSTOM_FONT_PREFIX)) {
    const std::string_view id = trimSpace(key.substr(CUSTOM_FONT_PREFIX.size()));
    if (id.empty()) return std::string(DEFAULT_FONT_STACK);
    return customFontFamily(id) + ", " + std::string(DEFAULT_FONT_STACK);
  }
  const std::string k = lower(key);
  for (const auto& f : kFonts)
    if (!f.key.empty() && f.key == k) return std::string(f.stack);
  return std::string(DEFAULT_FONT_STACK);  // the alias "iso" and anything unknown
}

std::vector<std::string> fontFamilies(std::string_view key) {
  const std::string stack = fontStack(key);
  std::vector<std::string> out;
  std::size_t start = 0;
  // Using <= reads the name after the last comma; start then passes the end at size + 1. Blank
  // names, as in ", ,", are dropped.
  while (start <= stack.size()) {
    std::size_t comma = stack.find(',', start);
    if (comma == std::string::npos) comma = stack.size();
    const std::string_view name = trimSpace(std::string_view(stack).substr(start, comma - start));
    if (!name.empty()) out.emplace_back(name);
    start = comma + 1;
  }
  return out;
}

bool isKnownFont(std::string_view key) {
  key = trimSpace(key);
  if (startsWithNoCase(key, CUSTOM_FONT_PREFIX))
    return !trimSpace(key.substr(CUSTOM_FONT_PREFIX.size())).empty();
  const std::string k = lower(key);
  // An empty key lowers to "", which matches the default entry's empty key below, so it also
  // counts as known.
  if (k == ISO_FONT_ALIAS) return true;
  return std::any_of(std::begin(kFonts), std::end(kFonts),
                     [&](const FontDef& f) { return f.key == k; });
}

std::vector<FontOption> fontOptions(std::span<const CustomFont> imported) {
  std::vector<FontOption> out;
  for (const auto& f : kFonts) out.push_back({std::string(f.key), std::string(f.label)});
  for (const auto& f : imported) out.push_back({customFontKey(f), f.label + " (imported)"});
  return out;
}

}  // namespace varnel::draw
