/*
 * Reads and writes GENIO text. parseGenio scans records by their three-digit type. 080/085 opens a
 * named string, 081/083/084 adds a numbered point, and 999, a new header or the end of the text
 * closes the open string. buildGenio writes each grid string, and each loose point as its own
 * one-vertex string, as 080 headers with 081 vertices and a closing 999. projectToGenio feeds a
 * project's string export and name into buildGenio.
 */
#include "io/genio/genio.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "io/common/text.h"
#include "io/csv/csv_text.h"

namespace varnel {

namespace {

// The whole-field rule: the piece is a number only when all of it reads as one.
double wholeNumber(std::string_view s) {
  // A leading '+' is dropped first because from_chars rejects it. "+12.5" gives 12.5, while
  // "12.5m" gives NaN because the parse stops before the end.
  if (s.empty()) return NAN;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return NAN;
  return v;
}

// Each run of CR/LF becomes one space, so "A\r\nB" gives "A B". The result is then cut with
// cutUtf8 to 32.
std::string oneLineName(std::string_view s) {
  std::string out;
  bool inBreak = false;
  for (char c : s) {
    if (c == '\r' || c == '\n') {
      if (!inBreak) out += ' ';
      inBreak = true;
      continue;
    }
    inBreak = false;
    out += c;
  }
  return cutUtf8(out, 32);
}

}  // namespace

ParsedStrings parseGenio(std::string_view text) {
  ParsedStrings out;
  std::size_t nextPoint = 0, nextLine = 0, multi = 0;
  bool open = false;
  std::string name;
  std::vector<Str> ids;
  // A string is kept only if one is open and it holds at least two point ids; it gets an id like
  // "ROAD-1". The ids are cleared either way, so a one-point string is dropped silently.
  auto endString = [&] {
    if (open && ids.size() >= 2) {
      SurveyString s;
      s.id = Str(name + "-" + std::to_string(++nextLine));
      s.pts = std::move(ids);
      out.lines.push_back(std::move(s));
    }
    ids.clear();
    open = false;
  };
  CsvLines lines(text);
  std::string_view line;
  std::vector<double> vals;
  while (lines.next(line)) {
    // Lines that do not start with three digits are ignored.
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])))
      continue;
    const std::string_view type = line.substr(0, 3);
    const std::string_view data = trimText(line.substr(3));
    if (type == "080" || type == "085") {
      endString();
      open = true;
      name = data.empty() ? std::string("STRING") : std::string(data);
    } else if (type == "081" || type == "083" || type == "084") {
      vals.clear();
      std::size_t i = 0;
      // At most five fields split on spaces or commas are read. A field that is not wholly numeric
      // stays NaN, so "1,2,x" keeps X/Y but gets no height.
      while (i < data.size() && vals.size() < 5) {
        while (i < data.size() && (isCsvSpace(data[i]) || data[i] == ',')) ++i;
        const std::size_t b = i;
        while (i < data.size() && !isCsvSpace(data[i]) && data[i] != ',') ++i;
        if (i > b) vals.push_back(wholeNumber(data.substr(b, i - b)));
      }
      if (vals.size() < 2 || !std::isfinite(vals[0]) || !std::isfinite(vals[1])) {
        out.warnings.push_back("Skipped a " + std::string(type) + " record without a usable X/Y: \"" +
                               std::string(cutUtf8Bytes(data, 200)) + "\"");
        continue;
      }
      Point p;
      p.pt = Str(std::to_string(++nextPoint));
      // The first value is X (easting), the second Y (northing).
      p.e = vals[0];
      p.n = vals[1];
      if (vals.size() > 2 && std::isfinite(vals[2])) p.z = vals[2];
      if (open) p.code = Str(name);
      // A finite fourth value marks a multi-dimension record for the summary warning.
      if (vals.size() > 3 && std::isfinite(vals[3])) ++multi;
      if (open) ids.push_back(p.pt);
      out.points.push_back(std::move(p));
    } else if (type == "999") {
      endString();
    }
  }
  endString();
  if (multi)
    out.warnings.push_back(std::to_string(multi) +
                           " point record(s) carry more than X/Y/Z \xE2\x80\x94 this file looks like a multi-dimension "
                           "(12D) GENIO string. The coordinates were read; the additional per-point values (curve / "
                           "cross-section data) were not interpreted.");
  // This fallback warning appears only when nothing else was reported.
  if (out.points.empty() && out.warnings.empty()) out.warnings.emplace_back("No GENIO 081 point records found.");
  return out;
}

std::string buildGenio(const std::vector<GridString>& lines, const std::vector<LoosePoint>& loose,
                       std::string_view title) {
  std::string s = "001 " + oneLineName(title) + "\r\n";
  auto vertex = [&](double e, double n, const OptNum& z) {
    s += "081 ";
    appendFixedText(s, e, 3);
    s += ' ';
    appendFixedText(s, n, 3);
    s += ' ';
    // A missing or non-finite height is written as 0.000.
    appendFixedText(s, z.has() && std::isfinite(z.value()) ? z.value() : 0.0, 3);
    s += "\r\n";
  };
  for (const GridString& l : lines) {
    if (l.verts.empty()) continue;
    s += "080 " + oneLineName(l.name) + "\r\n";
    for (const GridVertex& v : l.verts) vertex(v.e, v.n, v.z);
  }
  for (const LoosePoint& p : loose) {
    s += "080 " + oneLineName(p.code.empty() ? p.pt : p.pt + " " + p.code) + "\r\n";
    vertex(p.e, p.n, p.z);
  }
  s += "999\r\n";
  return s;
}

std::string projectToGenio(const Project& job) {
  const StringExport x = stringExportOf(job);
  // A blank project name falls back to a fixed title.
  const std::string title = trimText(job.name.view()).empty() ? std::string("Varnel GENIO export") : job.name.str();
  return buildGenio(x.lines, x.loose, title);
}

}  // namespace varnel
