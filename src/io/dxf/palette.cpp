/*
 * Turns a drawing's colour indexes, true colours, linetypes and lineweights into "#rrggbb"
 * strings, line styles and pixel widths, and flags the layers that never plot. Indexes 1 to 9 are
 * fixed colours, 10 to 249 are worked out from a hue and a brightness, 250 to 255 are a grey ramp,
 * and anything else gives an empty string. A linetype is classified by its name first and by its
 * dash pattern only when the name says nothing.
 */
#include "io/dxf/palette.h"

#include <algorithm>
#include <cmath>

#include "io/dxf/tokens.h"

namespace varnel::dxf {

namespace {
// Clamps each channel to 0..255 and writes it as two lower-case hex digits: (255, 128, 0) gives
// "#ff8000".
std::string hexOf(int r, int g, int b) {
  static const char* d = "0123456789abcdef";
  std::string s = "#000000";
  const int c[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    const int v = std::clamp(c[i], 0, 255);
    s[1 + 2 * i] = d[v >> 4];
    s[2 + 2 * i] = d[v & 15];
  }
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
bool contains(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }
}  // namespace

const char* lineStyleName(DxfLineStyle s) {
  switch (s) {
    case DxfLineStyle::Continuous: return "continuous";
    case DxfLineStyle::Dashed: return "dashed";
    case DxfLineStyle::Dotted: return "dotted";
    case DxfLineStyle::Hidden: return "hidden";
    case DxfLineStyle::Center: return "center";
    case DxfLineStyle::Phantom: return "phantom";
  }
  return "continuous";
}

// Only the magnitude counts, truncated, so -1, 1 and 1.7 all give red; a negative index marks a
// layer that is off, not another colour. NaN, infinities and magnitudes over 1000 give an empty
// string, as do 0 and 256.
std::string aciToHex(double index) {
  if (!std::isfinite(index)) return {};
  const double mag = std::trunc(std::fabs(index));
  if (mag > 1000) return {};
  const int i = static_cast<int>(mag);
  switch (i) {
    case 1: return hexOf(255, 0, 0);
    case 2: return hexOf(255, 255, 0);
    case 3: return hexOf(0, 255, 0);
    case 4: return hexOf(0, 255, 255);
    case 5: return hexOf(0, 0, 255);
    case 6: return hexOf(255, 0, 255);
    case 7: return ACI_FOREGROUND_HEX;
    case 8: return hexOf(128, 128, 128);
    case 9: return hexOf(192, 192, 192);
    default: break;
  }
  // The tens after 10 pick one of 24 hues 15 degrees apart and the units pick a brightness from
  // `values`, odd units being paler. Index 21: k = 1, s = 1, v = 255, hue 15, sector 0, f = 0.25,
  // so (255, 63.75, 0); odd s blends each channel halfway to v, giving (255, 159.375, 127.5) and
  // "#ff9f7f".
  if (i >= 10 && i <= 249) {
    static const double values[10] = {255, 255, 165, 165, 127, 127, 76, 76, 38, 38};
    const int k = (i - 10) / 10;
    const int s = (i - 10) % 10;
    const double v = values[s];
    const double h = 15.0 * k;
    const int sector = static_cast<int>(std::floor(h / 60)) % 6;
    const double f = h / 60 - std::floor(h / 60);
    const double q = v * (1 - f), t = v * f;
    double rgb[3];
    switch (sector) {
      case 0: rgb[0] = v; rgb[1] = t; rgb[2] = 0; break;
      case 1: rgb[0] = q; rgb[1] = v; rgb[2] = 0; break;
      case 2: rgb[0] = 0; rgb[1] = v; rgb[2] = t; break;
      case 3: rgb[0] = 0; rgb[1] = q; rgb[2] = v; break;
      case 4: rgb[0] = t; rgb[1] = 0; rgb[2] = v; break;
      default: rgb[0] = v; rgb[1] = 0; rgb[2] = q; break;
    }
    if (s % 2 == 1)
      for (double& c : rgb) c = (c + v) / 2;
    return hexOf(static_cast<int>(std::floor(rgb[0])), static_cast<int>(std::floor(rgb[1])),
                 static_cast<int>(std::floor(rgb[2])));
  }
  if (i >= 250 && i <= 255) {
    static const int greys[6] = {51, 91, 132, 173, 214, 255};
    const int g = greys[i - 250];
    return hexOf(g, g, g);
  }
  return {};
}

// Only the low 24 bits count, so 0x01FF8000 gives "#ff8000".
std::string trueColorToHex(long long value) {
  if (value < 0) return {};
  const long long v = value & 0xFFFFFF;
  return hexOf(static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255));
}

// A missing index (NaN) counts as visible, since NaN < 0 is false.
bool dxfLayerVisible(double index) { return !(index < 0); }

// The name tests run in this order because names overlap: "dashdot" holds both "dot" and "dash"
// and must become Center before either simpler test sees it.
DxfLineStyle classifyLinetype(std::string_view name, const std::vector<double>* pattern) {
  const std::string n = lower(trimmed(name));
  if (n.empty() || n == "continuous" || n == "bylayer" || n == "byblock" || n == "solid") return DxfLineStyle::Continuous;
  if (contains(n, "phantom")) return DxfLineStyle::Phantom;
  if (contains(n, "center") || contains(n, "centre")) return DxfLineStyle::Center;
  if (contains(n, "hidden")) return DxfLineStyle::Hidden;
  if (contains(n, "divide")) return DxfLineStyle::Center;
  if (contains(n, "dashdot") || contains(n, "dash_dot") || contains(n, "dash dot")) return DxfLineStyle::Center;
  if (contains(n, "dot")) return DxfLineStyle::Dotted;
  if (contains(n, "dash")) return DxfLineStyle::Dashed;
  // With no telling name the pattern decides: no negative element means no gaps (continuous), a
  // zero element is a dot, and six or more elements read as phantom, four or more as centre.
  if (!pattern || pattern->empty()) return DxfLineStyle::Continuous;
  const auto& p = *pattern;
  if (std::none_of(p.begin(), p.end(), [](double x) { return x < 0; })) return DxfLineStyle::Continuous;
  if (std::any_of(p.begin(), p.end(), [](double x) { return x == 0; })) return DxfLineStyle::Dotted;
  if (p.size() >= 6) return DxfLineStyle::Phantom;
  if (p.size() >= 4) return DxfLineStyle::Center;
  return DxfLineStyle::Dashed;
}

double dxfLineweightToPx(double value) {
  if (!std::isfinite(value) || value < 0) return kNoValue;
  // Hundredths of a millimetre times 0.05 pixels, rounded to two decimals and clamped: 35 gives
  // 1.75 px, 211 gives 10.55 and then 6. The negative by-layer, by-block and default codes give
  // kNoValue.
  const double px = std::round(value / 100 * 5 * 100) / 100;
  return std::clamp(px, 0.25, 6.0);
}

// Compared trimmed and lower-cased, so " DefPoints " counts too.
bool nonPlottingLayer(std::string_view name) {
  const std::string n = lower(trimmed(name));
  return n == "defpoints" || n == "ashade";
}

}  // namespace varnel::dxf
