/*
 * Parses and prints colour text, and implements RecordingSink, which turns each DrawSink call into
 * one line of text in call order. Shared helpers print numbers to three decimals and flatten paths
 * and pens, so fills, strokes and symbol definitions all spell geometry the same way. joined()
 * concatenates the recorded lines, and clear() empties them between recordings.
 */
#include "draw/display_list.h"

// GCC 12 reports a false -Wrestrict inside std::string's operator+ (GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace varnel::draw {
namespace {

// Returns the digit's value, or -1 for a non-hex character; the -1 serves both for checking and
// for converting.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole trimmed text must be one finite number: "12px" fails because parsing stops before the
// end, and "inf" parses but is then rejected. std::from_chars does not accept a leading '+'.
bool readNumber(std::string_view s, double& v) {
  s = trim(s);
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

// Clamps before rounding: 254.6 gives 255 and -3 gives 0.
std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

std::string num(double v) {
  // Values this small print as zero at three decimals; without this step, -0.0001 would print as
  // "-0.000".
  if (std::fabs(v) < 0.0005) v = 0;  // no "-0.000" from rounding noise
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// Reads the ops and the points in step: Move and Line take one point, Close takes none, and Circle
// takes two (the centre, then the radius in x). For example, a square with a close prints "
// M0.000,0.000 L10.000,0.000 … Z".
std::string pathText(const Path& p) {
  std::string s;
  std::size_t k = 0;
  for (Path::Op op : p.ops()) {
    switch (op) {
      case Path::Op::Move: s += " M" + num(p.points()[k].x) + "," + num(p.points()[k].y); ++k; break;
      case Path::Op::Line: s += " L" + num(p.points()[k].x) + "," + num(p.points()[k].y); ++k; break;
      case Path::Op::Close: s += " Z"; break;
      case Path::Op::Circle:
        s += " C" + num(p.points()[k].x) + "," + num(p.points()[k].y) + " r" + num(p.points()[k + 1].x);
        k += 2;
        break;
    }
  }
  return s;
}

std::string penText(const Pen& pen) {
  // Prints the colour, then "w" and the width, then the dash lengths only when the pen is dashed.
  std::string s = colourText(pen.colour) + " w" + num(pen.width);
  if (!pen.dash.empty()) {
    s += " dash";
    for (double d : pen.dash) s += " " + num(d);
  }
  return s;
}

}  // namespace

bool parseColour(std::string_view text, Rgba& out) {
  std::string_view s = trim(text);
  // Every character is checked as a hex digit before the length is, so "#12g" fails whatever its
  // length.
  if (!s.empty() && s.front() == '#') {
    s.remove_prefix(1);
    for (char c : s)
      if (hexDigit(c) < 0) return false;
    if (s.size() == 3) {
      // Multiplying a digit by 17 repeats it: "#f80" gives 255, 136, 0.
      out = {std::uint8_t(hexDigit(s[0]) * 17), std::uint8_t(hexDigit(s[1]) * 17),
             std::uint8_t(hexDigit(s[2]) * 17), 255};
      return true;
    }
    if (s.size() == 6 || s.size() == 8) {
      auto byte = [&](std::size_t i) { return std::uint8_t(hexDigit(s[i]) * 16 + hexDigit(s[i + 1])); };
      // With eight digits the last pair is the alpha, so "#0066ff80" has alpha 128. Six digits
      // give an opaque colour.
      out = {byte(0), byte(2), byte(4), s.size() == 8 ? byte(6) : std::uint8_t(255)};
      return true;
    }
    return false;
  }
  const bool hasAlpha = s.starts_with("rgba(");
  // The text is non-empty past this point, because it starts with "rgb(" or "rgba(", so back() is
  // safe.
  if (!hasAlpha && !s.starts_with("rgb(")) return false;
  if (s.back() != ')') return false;
  s.remove_prefix(hasAlpha ? 5 : 4);
  s.remove_suffix(1);
  double v[4] = {0, 0, 0, 1};
  const int want = hasAlpha ? 4 : 3;
  for (int i = 0; i < want; ++i) {
    const std::size_t comma = s.find(',');
    const bool last = i == want - 1;
    // Each value except the last must be followed by a comma, and the last must have none.
    // "rgb(1,2)" fails on its second value, and "rgb(1,2,3,4)" fails on its third.
    if (last != (comma == std::string_view::npos)) return false;
    if (!readNumber(last ? s : s.substr(0, comma), v[i])) return false;
    if (!last) s.remove_prefix(comma + 1);
  }
  // `out` is written only here, after every value has parsed. The alpha is clamped to 0..1 and
  // scaled: 0.7 × 255 = 178.5, which lround rounds to 179.
  out = {channel(v[0]), channel(v[1]), channel(v[2]), channel(std::clamp(v[3], 0.0, 1.0) * 255)};
  return true;
}

// An opaque colour prints as lowercase "#rrggbb". Otherwise the alpha is printed as a/255 to three
// decimals: 179 prints as 0.702, which parseColour reads back as 179.
std::string colourText(Rgba c) {
  char buf[48];
  if (c.a == 255)
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  else
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", c.r, c.g, c.b, c.a / 255.0);
  return buf;
}

void RecordingSink::save() { lines_.push_back("save"); }
void RecordingSink::restore() { lines_.push_back("restore"); }
// The matrix is written as m11 m12 m21 m22 dx dy.
void RecordingSink::transform(const Affine& t) {
  lines_.push_back("transform " + num(t.m11) + " " + num(t.m12) + " " + num(t.m21) + " " +
                   num(t.m22) + " " + num(t.dx) + " " + num(t.dy));
}
void RecordingSink::clipRect(const RectPx& r) {
  lines_.push_back("clip " + num(r.x) + " " + num(r.y) + " " + num(r.w) + " " + num(r.h));
}
void RecordingSink::setOpacity(double a) { lines_.push_back("opacity " + num(a)); }
// A gradient brush records only its two colours, not its end points.
void RecordingSink::fill(const Path& p, const Brush& b, FillRule rule) {
  std::string s = "fill ";
  s += rule == FillRule::EvenOdd ? "evenodd " : "nonzero ";
  s += b.gradient ? "gradient " + colourText(b.grad.fromColour) + "->" + colourText(b.grad.toColour)
                  : colourText(b.colour);
  lines_.push_back(s + pathText(p));
}
void RecordingSink::stroke(const Path& p, const Pen& pen) {
  lines_.push_back("stroke " + penText(pen) + pathText(p));
}
// A closed run is recorded as "polygon" and an open run as "polyline".
void RecordingSink::polyline(std::span<const Pt> pts, bool closed, const Pen& pen) {
  std::string s = closed ? "polygon " : "polyline ";
  s += penText(pen);
  for (const Pt& p : pts) {
    s += ' ';
    s += num(p.x);
    s += ',';
    s += num(p.y);
  }
  lines_.push_back(s);
}
// Each piece is written as text@colour/size with optional /bold and /italic, and pieces are joined
// by '|'. The "runs " prefix is added afterwards, which relies on text() pushing exactly one line.
void RecordingSink::textRuns(Pt at, std::span<const TextPiece> pieces, const TextStyle& st) {
  std::string joined;
  for (const TextPiece& p : pieces) {
    joined.append(joined.empty() ? "" : "|").append(p.text).append("@").append(colourText(p.colour));
    joined.append("/").append(num(p.sizePx));
    if (p.bold) joined += "/bold";
    if (p.italic) joined += "/italic";
  }
  text(at, joined, st);
  lines_.back().insert(0, "runs ");
}

void RecordingSink::text(Pt at, std::string_view utf8, const TextStyle& st) {
  // These arrays are indexed by the enum values, so their order must match TextAnchor and
  // TextBaseline.
  static const char* anchors[] = {"start", "middle", "end"};
  static const char* baselines[] = {"alphabetic", "middle", "top", "bottom"};
  // The text is quoted as given, without escaping. An empty font family is shown as "plan".
  std::string s = "text " + num(at.x) + "," + num(at.y) + " \"" + std::string(utf8) + "\" " +
                  (st.family.empty() ? std::string("plan") : st.family) + " " + num(st.sizePx) +
                  " " + colourText(st.colour) + " " + anchors[int(st.anchor)] + " " +
                  baselines[int(st.baseline)] + " rot" + num(st.rotationDeg);
  if (st.bold) s += " bold";
  if (st.italic) s += " italic";
  // These attributes are written only when they differ from their defaults.
  if (st.widthFactor != 1) s += " wf" + num(st.widthFactor);
  if (st.obliqueDeg != 0) s += " obl" + num(st.obliqueDeg);
  if (st.underline) s += " underline";
  if (st.overline) s += " overline";
  if (st.strike) s += " strike";
  lines_.push_back(s);
}
void RecordingSink::image(const RectPx& r, std::string_view key, double rot) {
  lines_.push_back("image " + std::string(key) + " " + num(r.x) + " " + num(r.y) + " " + num(r.w) +
                   " " + num(r.h) + " rot" + num(rot));
}
void RecordingSink::defineSymbol(SymbolId id, const SymbolShape& shape) {
  // Flags come before the outline path. "evenodd" is written only for a filled shape, and each
  // extra part follows a " |".
  std::string s = "define " + std::to_string(id) + (shape.filled ? " filled" : "") +
                  (shape.filled && shape.fillRule == FillRule::EvenOdd ? " evenodd" : "") +
                  (shape.stroked ? " stroked w" + num(shape.strokeWidth) : "") + pathText(shape.outline);
  for (const SymbolShape::Part& part : shape.more)
    s += std::string(" |") + (part.filled ? " filled" : "") +
         (part.filled && part.fillRule == FillRule::EvenOdd ? " evenodd" : "") + (part.stroked ? " stroked w" + num(part.strokeWidth) : "") +
         pathText(part.path);
  lines_.push_back(s);
}
void RecordingSink::symbol(SymbolId id, Pt at, double r, double rot, Rgba c) {
  lines_.push_back("symbol " + std::to_string(id) + " " + num(at.x) + "," + num(at.y) + " r" +
                   num(r) + " rot" + num(rot) + " " + colourText(c));
}

// Every line ends with '\n', so the result is empty when nothing was recorded and otherwise ends
// with a newline.
std::string RecordingSink::joined() const {
  std::string s;
  for (const std::string& l : lines_) {
    s += l;
    s += '\n';
  }
  return s;
}

}  // namespace varnel::draw
