/*
 * Computes earthwork volumes from cross-section areas and reads those sections from typed rows or
 * free text. Both volume methods drop non-finite chainages and stable-sort the rest by chainage,
 * and a non-finite area counts as zero. The readers share number(), which takes one optional
 * leading '+' and surrounding blanks and rejects anything else. endAreaTexts formats both results
 * for the window.
 */
#include "surface/end_area.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "geom/fixed.h"

namespace varnel::surface {
namespace {

std::vector<SectionArea> ordered(std::span<const SectionArea> in) {
  std::vector<SectionArea> s;
  for (const SectionArea& a : in)
    if (std::isfinite(a.chainage)) s.push_back(a);
  // A stable sort keeps equal chainages in input order; averageEndArea then skips their
  // zero-length interval.
  std::stable_sort(s.begin(), s.end(), [](const SectionArea& a, const SectionArea& b) { return a.chainage < b.chainage; });
  return s;
}

// An area that is not a finite number counts as nothing, never as NaN in a total.
double area(double a) { return std::isfinite(a) ? a : 0; }

std::optional<double> number(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::nullopt;
  std::size_t e = text.find_last_not_of(" \t\r") + 1;
  const char* p = text.data() + b;
  if (*p == '+') ++p;
  double v = 0;
  // std::from_chars does not accept '+', hence the skip above. The whole trimmed text must be
  // consumed: " +12.5 " gives 12.5, "12.5m" gives none, and "inf" fails the finiteness test.
  auto r = std::from_chars(p, text.data() + e, v);
  if (r.ec != std::errc() || r.ptr != text.data() + e || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

EndAreaResult averageEndArea(std::span<const SectionArea> in) {
  EndAreaResult r;
  const std::vector<SectionArea> s = ordered(in);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const double L = s[i + 1].chainage - s[i].chainage;
    // Duplicate chainages give L = 0 and add neither volume nor length.
    if (!(L > 0)) continue;
    // Example: chainages 0 and 20 with cut 10 and 14 give (10 + 14) / 2 * 20 = 240 m3.
    EndAreaInterval iv{s[i].chainage, s[i + 1].chainage, L, (area(s[i].cut) + area(s[i + 1].cut)) / 2 * L,
                       (area(s[i].fill) + area(s[i + 1].fill)) / 2 * L};
    r.cutVolume += iv.cut, r.fillVolume += iv.fill, r.length += L;
    r.intervals.push_back(iv);
  }
  r.netVolume = r.cutVolume - r.fillVolume;
  return r;
}

std::optional<PrismoidalResult> prismoidalVolume(std::span<const SectionArea> in) {
  const std::vector<SectionArea> s = ordered(in);
  if (s.size() < 3 || s.size() % 2 == 0) return std::nullopt;
  const double h = s[1].chainage - s[0].chainage;
  if (!(h > 0)) return std::nullopt;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (!(std::fabs(s[i + 1].chainage - s[i].chainage - h) <= 1e-6)) return std::nullopt;
  auto simpson = [&](double SectionArea::*f) {
    double sum = area(s.front().*f) + area(s.back().*f);
    // Odd interior sections weigh 4 and even ones 2. Example: h = 10 with cuts 6, 9, 12 gives 10 /
    // 3 * (6 + 36 + 12) = 180.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) sum += (i % 2 ? 4 : 2) * area(s[i].*f);
    return h / 3 * sum;
  };
  PrismoidalResult r;
  r.cutVolume = simpson(&SectionArea::cut);
  r.fillVolume = simpson(&SectionArea::fill);
  r.netVolume = r.cutVolume - r.fillVolume;
  return r;
}

std::vector<SectionArea> sectionsFromRows(std::span<const EndAreaRow> rows) {
  std::vector<SectionArea> out;
  for (const EndAreaRow& r : rows) {
    auto ch = number(r.chainage);
    if (!ch) continue;
    // A blank or unreadable area becomes 0, but a negative area is kept here.
    out.push_back({*ch, number(r.cut).value_or(0), number(r.fill).value_or(0)});
  }
  return out;
}

EndAreaText parseEndAreaText(std::string_view text) {
  EndAreaText r;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string line(text.substr(0, nl));
    // A last line without a newline is still read, because substr with npos takes the rest.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    for (char& c : line)
      if (c == ',' || c == '\t' || c == '\r' || c == ';') c = ' ';
    std::vector<std::string> w;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t b = line.find_first_not_of(' ', i);
      if (b == std::string::npos) break;
      const std::size_t e = std::min(line.find(' ', b), line.size());
      w.push_back(line.substr(b, e - b));
      i = e;
    }
    // Only the first word is checked, so "#" after leading blanks also marks a comment.
    if (w.empty() || w[0].starts_with("#")) continue;
    const std::string at = "line " + std::to_string(lineNo);
    auto ch = number(w[0]);
    if (!ch) {
      r.notes.push_back(at + " skipped: the chainage \"" + w[0] + "\" is not a number");
      continue;
    }
    SectionArea a{*ch, 0, 0};
    // Only the second and third words are read. A missing fill stays 0 without a note.
    for (std::size_t k = 1; k <= 2 && k < w.size(); ++k) {
      auto v = number(w[k]);
      if (!v || *v < 0) {
        r.notes.push_back(at + ": the " + (k == 1 ? "cut" : "fill") + " area \"" + w[k] +
                          "\" is not a number of 0 or more; taken as 0");
        continue;
      }
      (k == 1 ? a.cut : a.fill) = *v;
    }
    if (w.size() > 3) r.notes.push_back(at + ": more than three values; the rest ignored");
    r.sections.push_back(a);
  }
  return r;
}

EndAreaTexts endAreaTexts(std::span<const SectionArea> sections) {
  EndAreaTexts t;
  const EndAreaResult a = averageEndArea(sections);
  auto m3 = [](double v) { return formatFixedGrouped(v, 2) + " m\xC2\xB3"; };
  t.averageEndArea = "Average end area: cut " + m3(a.cutVolume) + " \xC2\xB7 fill " + m3(a.fillVolume) +
                     " \xC2\xB7 net " + m3(a.netVolume) + " over " + formatFixedGrouped(a.length, 2) + " m";
  // The prismoidal text stays empty when Simpson's rule does not apply.
  if (auto p = prismoidalVolume(sections))
    t.prismoidal = "Prismoidal (Simpson): cut " + m3(p->cutVolume) + " \xC2\xB7 fill " + m3(p->fillVolume) +
                   " \xC2\xB7 net " + m3(p->netVolume);
  return t;
}

}  // namespace varnel::surface
