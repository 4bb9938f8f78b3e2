#include "io/csv/csv_points.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "geom/fixed.h"
#include "io/csv/csv_report.h"
#include "io/csv/csv_text.h"
#include "model/rules.h"

namespace varnel {

const char* csvFormatName(CsvFormat f) {
  switch (f) {
    case CsvFormat::PENZD: return "PENZD";
    case CsvFormat::PNEZD: return "PNEZD";
    case CsvFormat::NEZ: return "NEZ";
    case CsvFormat::ENZ: return "ENZ";
    case CsvFormat::PNE: return "PNE";
    case CsvFormat::PEN: return "PEN";
    case CsvFormat::auto_: break;
  }
  return "auto";
}

std::optional<CsvFormat> csvFormatFromName(std::string_view name) {
  std::string up;
  for (char c : name) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (CsvFormat f : {CsvFormat::PENZD, CsvFormat::PNEZD, CsvFormat::NEZ, CsvFormat::ENZ, CsvFormat::PNE,
                      CsvFormat::PEN, CsvFormat::auto_})
    if (up == (f == CsvFormat::auto_ ? std::string("AUTO") : std::string(csvFormatName(f)))) return f;
  return std::nullopt;
}

namespace {

enum class Col : unsigned char { none, id, n, e, z, code };

struct ColumnLayout {
  // Column index of each meaning, -1 when the file has none.
  int id = -1, n = -1, e = -1, z = -1, code = -1;
  int width = 0;  // fields needed: one past the last meaningful column
};

ColumnLayout layoutOf(const std::vector<Col>& cols) {
  ColumnLayout l;
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    int* slot = nullptr;
    switch (cols[i]) {
      case Col::id: slot = &l.id; break;
      case Col::n: slot = &l.n; break;
      case Col::e: slot = &l.e; break;
      case Col::z: slot = &l.z; break;
      case Col::code: slot = &l.code; break;
      case Col::none: break;
    }
    if (slot && *slot < 0) {  // the first column of a meaning is the one read
      *slot = i;
      l.width = i + 1;
    }
  }
  return l;
}

std::vector<Col> columnsOf(CsvFormat f) {
  switch (f) {
    case CsvFormat::PNEZD: return {Col::id, Col::n, Col::e, Col::z, Col::code};
    case CsvFormat::NEZ: return {Col::n, Col::e, Col::z};
    case CsvFormat::ENZ: return {Col::e, Col::n, Col::z};
    case CsvFormat::PNE: return {Col::id, Col::n, Col::e};
    case CsvFormat::PEN: return {Col::id, Col::e, Col::n};
    case CsvFormat::PENZD:
    case CsvFormat::auto_: break;
  }
  return {Col::id, Col::e, Col::n, Col::z, Col::code};
}

// The direct reader's own delimiter choice, line by line.
char lineDelimiter(std::string_view line) {
  if (std::memchr(line.data(), ',', line.size())) return ',';
  if (std::memchr(line.data(), ';', line.size())) return ';';
  if (std::memchr(line.data(), '\t', line.size())) return '\t';
  return ' ';
}

// Splits at most `max` fields into `out`; returns how many were found (at most max).
std::size_t splitLine(std::string_view line, char delim, std::string_view* out, std::size_t max) {
  std::size_t count = 0, i = 0, n = line.size();
  if (delim == ',' || delim == ';') {
    while (count < max) {
      std::size_t j = i;
      while (j < n && line[j] != delim) ++j;
      out[count++] = trimCsv(line.substr(i, j - i));
      if (j >= n) break;
      i = j + 1;
    }
  } else if (delim == '\t') {
    while (count < max) {
      std::size_t j = i;
      while (j < n && line[j] != '\t') ++j;
      out[count++] = trimCsv(line.substr(i, j - i));
      if (j >= n) break;
      while (j < n && line[j] == '\t') ++j;
      i = j;
    }
  } else {
    while (count < max) {
      while (i < n && isCsvSpace(line[i])) ++i;
      if (i >= n) break;
      std::size_t j = i;
      while (j < n && !isCsvSpace(line[j])) ++j;
      out[count++] = line.substr(i, j - i);
      i = j;
    }
  }
  return count;
}

bool isCommentLine(std::string_view line) {
  return line.empty() || line[0] == '#' || line[0] == '!' || line[0] == ';';
}

// Lower-cased, and no longer than any header word needs: a 200 MB cell is never copied.
std::string lower(std::string_view s) {
  std::string r(s.substr(0, 32));
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool sniffsAsHeader(const std::string& t) {
  for (const char* p : {"north", "east", "elev", "point", "pt", "rl", "code", "desc"})
    if (startsWith(t, p)) return true;
  return t == "n" || t == "e";
}

Col headerColumn(const std::string& t) {
  if (startsWith(t, "point") || startsWith(t, "pt") || t == "id") return Col::id;
  if (startsWith(t, "north") || t == "n") return Col::n;
  if (startsWith(t, "east") || t == "e") return Col::e;
  // "Height" as well: a header the column-mapping reader understands must not lose its heights here.
  if (startsWith(t, "elev") || startsWith(t, "rl") || startsWith(t, "height") || startsWith(t, "ht") || t == "z")
    return Col::z;
  if (startsWith(t, "code") || startsWith(t, "desc") || t == "feature") return Col::code;
  return Col::none;
}

CsvFormat formatOfHeader(const std::vector<Col>& cols) {
  std::vector<Col> seq;
  for (Col c : cols)
    if (c != Col::none) seq.push_back(c);
  using C = Col;
  auto is = [&](std::initializer_list<Col> s) { return seq == std::vector<Col>(s); };
  if (is({C::id, C::n, C::e, C::z}) || is({C::id, C::n, C::e, C::z, C::code})) return CsvFormat::PNEZD;
  if (is({C::id, C::e, C::n, C::z}) || is({C::id, C::e, C::n, C::z, C::code})) return CsvFormat::PENZD;
  if (is({C::n, C::e, C::z})) return CsvFormat::NEZ;
  if (is({C::e, C::n, C::z})) return CsvFormat::ENZ;
  if (is({C::id, C::n, C::e})) return CsvFormat::PNE;
  if (is({C::id, C::e, C::n})) return CsvFormat::PEN;
  return CsvFormat::auto_;
}

// Columns past this many in a header line are not looked at (a point file has a handful).
constexpr std::size_t kMaxHeaderColumns = 1024;

// A header row names its columns and carries no numbers: a first data row whose code happens to be
// "N", "PT" or "RL" must not be taken for a header and lost.
std::optional<std::vector<Col>> headerColumns(std::string_view line) {
  std::vector<std::string_view> tokens(std::min<std::size_t>(line.size() + 1, kMaxHeaderColumns));
  tokens.resize(splitLine(line, lineDelimiter(line), tokens.data(), tokens.size()));
  bool sniffed = false;
  std::vector<std::string> lowered;
  for (auto t : tokens) {
    if (readLeadingNumber(t)) return std::nullopt;
    lowered.push_back(lower(t));
    sniffed = sniffed || sniffsAsHeader(lowered.back());
  }
  if (!sniffed) return std::nullopt;
  std::vector<Col> cols;
  for (auto& t : lowered) cols.push_back(headerColumn(t));
  return cols;
}

// Codes repeat: one shared text per distinct long code (short ones are stored inline anyway).
class CodeInterner {
 public:
  Str get(std::string_view s) {
    if (s.size() <= 7 || map_.size() > 65536) return Str(s);
    auto it = map_.find(std::string(s));
    if (it != map_.end()) return it->second;
    Str v(s);
    map_.emplace(std::string(s), v);
    return v;
  }

 private:
  std::unordered_map<std::string, Str> map_;
};

}  // namespace

namespace {

// The direct reader's one pass over the text. Each accepted row goes to
// sink(id, n, e, z, code): `id` stays valid for the whole scan (a view into the text, or into an
// automatic id the scan keeps), `z` is NaN when absent and `code` is unquoted (empty when absent).
// Returns the format used; the warnings are appended.
template <bool kValues, class Sink>
CsvFormat scanCsvPoints(std::string_view text, CsvFormat format, std::vector<std::string>& warnings,
                        std::size_t& accepted, Sink&& sink) {
  CsvLines lines(text);
  std::string_view line;

  // The first line that is neither empty nor a comment decides the header question.
  bool pending = false;  // `line` holds the first data line, not yet read
  while (lines.next(line)) {
    if (isCommentLine(line)) continue;
    pending = true;
    break;
  }
  std::vector<Col> cols = columnsOf(format);
  CsvFormat used = format == CsvFormat::auto_ ? CsvFormat::PENZD : format;
  if (pending && format == CsvFormat::auto_) {
    if (auto header = headerColumns(line)) {
      cols = std::move(*header);
      used = formatOfHeader(cols);
      pending = false;
    } else {
      warnings.push_back(CSV_NO_HEADER_WARNING);
    }
  }
  const ColumnLayout lay = layoutOf(cols);
  const std::size_t want = static_cast<std::size_t>(std::max(lay.width, 2));
  std::vector<std::string_view> fields(want);

  SkippedRows skipped;
  RepeatedIds ids(std::min<std::size_t>(text.size() / 40, std::size_t(1) << 20));
  std::deque<std::string> autoIds;
  std::size_t autoId = 0;
  bool mirrored = true;
  accepted = 0;

  auto readLine = [&](std::string_view l) {
    const std::size_t got = splitLine(l, lineDelimiter(l), fields.data(), want);
    if (got < 2) return skipped.add(lines.lineNumber());
    auto field = [&](int col) -> std::string_view {
      return col >= 0 && static_cast<std::size_t>(col) < got ? fields[col] : std::string_view();
    };
    const auto n = lay.n >= 0 ? readLeadingNumber(field(lay.n)) : std::nullopt;
    const auto e = lay.e >= 0 ? readLeadingNumber(field(lay.e)) : std::nullopt;
    if (!n || !e) return skipped.add(lines.lineNumber());
    const double nv = *n, ev = *e;
    std::string_view id = field(lay.id);
    if (id.empty()) {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, ++autoId);
      autoIds.emplace_back(buf, static_cast<std::size_t>(r.ptr - buf));
      id = autoIds.back();
    }
    double z = NAN;
    std::string_view code;
    if constexpr (kValues) {  // a summary needs only the position
      if (lay.z >= 0)
        if (auto v = readLeadingNumber(field(lay.z))) z = *v;
      if (lay.code >= 0) code = unquoteCsv(field(lay.code));
    }
    const double an = std::fabs(nv), ae = std::fabs(ev);
    mirrored = mirrored && ae >= 5000000.0 && an >= 1000.0 && an < 5000000.0;
    ids.add(id);
    ++accepted;
    sink(id, nv, ev, z, code);
  };

  if (pending) readLine(line);
  while (lines.next(line)) {
    if (isCommentLine(line)) continue;
    readLine(line);
  }

  if (accepted == 0) warnings.push_back(CSV_NO_POINTS_WARNING);
  if (accepted > 0 && mirrored)
    warnings.push_back(std::string("Every coordinate looks the wrong way round for ") + csvFormatName(used) +
                       ": the column read as EASTING holds values of 5,000,000+ (which is a northing) and the "
                       "one read as NORTHING does not. Nothing has been changed \xE2\x80\x94 check the column "
                       "order before using these coordinates.");
  skipped.report(warnings);
  ids.report(warnings);
  accepted -= ids.extra();
  return used;
}

}  // namespace

ParsedCsv parseCsvPoints(std::string_view text, CsvFormat format) {
  ParsedCsv out;
  PVec<Point>::Builder points;
  CodeInterner codes;
  std::size_t distinct = 0;
  out.formatUsed = scanCsvPoints<true>(text, format, out.warnings, distinct,
                                 [&](std::string_view id, double n, double e, double z, std::string_view code) {
                                   Point p;
                                   p.pt = Str(id);
                                   p.n = n;
                                   p.e = e;
                                   p.z = z;
                                   if (!code.empty()) p.code = codes.get(code);
                                   points.push_back(std::move(p));
                                 });
  out.points = points.finish();
  return out;
}

CsvPointSummary summarizeCsvPoints(std::string_view text, CsvFormat format) {
  CsvPointSummary out;
  out.formatUsed = scanCsvPoints<false>(text, format, out.warnings, out.points,
                                 [](std::string_view, double, double, double, std::string_view) {});
  return out;
}

namespace {

void appendCsvField(std::string& out, std::string_view v, char delim) {
  bool quote = false;
  for (char c : v)
    if (c == delim || c == '"' || isCsvSpace(c)) {
      quote = true;
      break;
    }
  if (!quote) {
    out += v;
    return;
  }
  out += '"';
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

const char* columnLabel(Col c) {
  switch (c) {
    case Col::id: return "Point";
    case Col::n: return "Northing";
    case Col::e: return "Easting";
    case Col::z: return "Elevation";
    case Col::code: return "Description";
    case Col::none: break;
  }
  return "";
}

}  // namespace

std::string buildCsvPoints(const PVec<Point>& points, const CsvWriteOptions& options) {
  const std::vector<Col> cols = columnsOf(options.format);
  const char d = options.delimiter;
  std::string out;
  out.reserve(points.size() * 48 + 64);
  bool first = true;
  if (options.header) {
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i) out += d;
      out += columnLabel(cols[i]);
    }
    first = false;
  }
  points.forEach([&](const Point& p) {
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) return;
    if (!first) out += '\n';
    first = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i) out += d;
      switch (cols[i]) {
        case Col::id: appendCsvField(out, p.pt.view(), d); break;
        case Col::n: appendFixed(out, p.n, options.coordDecimals); break;
        case Col::e: appendFixed(out, p.e, options.coordDecimals); break;
        case Col::z:
          if (pointHasZ(p)) appendFixed(out, p.z.value(), options.zDecimals);
          break;
        case Col::code: appendCsvField(out, p.code.view(), d); break;
        case Col::none: break;
      }
    }
  });
  return out;
}

}  // namespace varnel
