#include "io/csv/csv_points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <system_error>
#include <thread>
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
  bool semicolon = false, tab = false;
  for (char c : line) {
    if (c == ',') return ',';
    semicolon = semicolon || c == ';';
    tab = tab || c == '\t';
  }
  return semicolon ? ';' : tab ? '\t' : ' ';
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

std::string mirrorWarning(CsvFormat used) {
  std::string s = "Every coordinate looks the wrong way round for ";
  s += csvFormatName(used);
  s += ": the column read as EASTING holds values of 5,000,000+ (which is a northing) and the "
       "one read as NORTHING does not. Nothing has been changed \xE2\x80\x94 check the column "
       "order before using these coordinates.";
  return s;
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
template <class Sink>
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
    if (lay.z >= 0)
      if (auto v = readLeadingNumber(field(lay.z))) z = *v;
    if (lay.code >= 0) code = unquoteCsv(field(lay.code));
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
    warnings.push_back(mirrorWarning(used));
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
  out.formatUsed = scanCsvPoints(text, format, out.warnings, distinct,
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

namespace {

// Ids of a piece that is not the first, in order, kept to be checked for repeats after the pieces
// before it: runs of counter numbers (the usual case, and small), other ids one by one, and rows
// that need an automatic id (whose number depends on every row before them).
class LaterIds {
 public:
  void add(std::string_view id) {
    std::uint64_t v = 0;
    if (counterNumber(id, v)) {
      if (!items_.empty() && items_.back().id.data() == nullptr && items_.back().counted &&
          v == items_.back().last + 1 && v != 0) {
        items_.back().last = v;
        return;
      }
      items_.push_back({std::string_view(), true, v, v});
    } else {
      items_.push_back({id, false, 0, 0});
    }
  }
  // Replays the ids into `ids`; `automatic` supplies an id for a row without one.
  template <class Auto>
  void replay(RepeatedIds& ids, Auto&& automatic) const {
    for (const Item& i : items_) {
      if (i.counted)
        ids.addCounted(i.first, i.last);
      else if (i.id.empty())
        ids.add(automatic());
      else
        ids.add(i.id);
    }
  }

 private:
  struct Item {
    std::string_view id;  // an id that is not a counter number; empty for an automatic one
    bool counted;
    std::uint64_t first, last;
  };
  std::vector<Item> items_;
};

// One piece of the text as the summary scans it: the rows it accepts and the ones it skips.
struct SummaryPiece {
  SkippedRows skipped;
  LaterIds laterIds;
  std::size_t accepted = 0;
  std::size_t lines = 0;  // line number of the piece's last line
  bool mirrored = true;
};

// The row rules of the direct reader, as far as a count needs them: a row with two fields and a
// readable northing and easting is a point. Values are converted only while the mirror question is
// still open (the first row with a northing that looks like one settles it).
template <class IdSink>
void summarizePiece(std::string_view piece, std::size_t linesBefore, const ColumnLayout& lay, SummaryPiece& out,
                    IdSink&& addId) {
  CsvLines lines(piece, linesBefore);
  const int last = std::max({lay.id, lay.n, lay.e});
  const std::size_t want = static_cast<std::size_t>(std::max(last + 1, 2));
  std::vector<std::string_view> fields(want);
  std::string_view line;
  while (lines.next(line)) {
    if (isCommentLine(line)) continue;
    const std::size_t got = splitLine(line, lineDelimiter(line), fields.data(), want);
    auto field = [&](int col) -> std::string_view {
      return col >= 0 && static_cast<std::size_t>(col) < got ? fields[col] : std::string_view();
    };
    if (got < 2 || lay.n < 0 || lay.e < 0) {
      out.skipped.add(lines.lineNumber());
      continue;
    }
    if (out.mirrored) {
      const auto n = readLeadingNumber(field(lay.n));
      const auto e = readLeadingNumber(field(lay.e));
      if (!n || !e) {
        out.skipped.add(lines.lineNumber());
        continue;
      }
      const double an = std::fabs(*n), ae = std::fabs(*e);
      out.mirrored = ae >= 5000000.0 && an >= 1000.0 && an < 5000000.0;
    } else if (!hasLeadingNumber(field(lay.n)) || !hasLeadingNumber(field(lay.e))) {
      out.skipped.add(lines.lineNumber());
      continue;
    }
    ++out.accepted;
    addId(field(lay.id));
  }
  out.lines = lines.lineNumber();
}

}  // namespace

CsvPointSummary summarizeCsvPoints(std::string_view text, CsvFormat format, std::size_t splitFrom) {
  CsvPointSummary out;
  CsvLines lines(text);
  std::string_view line;
  std::size_t start = lines.offset(), linesBefore = 0;
  bool pending = false;
  while (true) {
    start = lines.offset();
    linesBefore = lines.lineNumber();
    if (!lines.next(line)) break;
    if (isCommentLine(line)) continue;
    pending = true;
    break;
  }
  std::vector<Col> cols = columnsOf(format);
  out.formatUsed = format == CsvFormat::auto_ ? CsvFormat::PENZD : format;
  if (pending && format == CsvFormat::auto_) {
    if (auto header = headerColumns(line)) {
      cols = std::move(*header);
      out.formatUsed = formatOfHeader(cols);
      start = lines.offset();
      linesBefore = lines.lineNumber();
    } else {
      out.warnings.push_back(CSV_NO_HEADER_WARNING);
    }
  }
  const ColumnLayout lay = layoutOf(cols);
  const std::string_view body = text.substr(std::min(start, text.size()));

  RepeatedIds ids(std::min<std::size_t>(text.size() / 40, std::size_t(1) << 20));
  std::deque<std::string> autoIds;
  std::size_t autoId = 0;
  auto automatic = [&]() -> std::string_view {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, ++autoId);
    return autoIds.emplace_back(buf, static_cast<std::size_t>(r.ptr - buf));
  };
  auto addId = [&](std::string_view id) { ids.add(id.empty() ? automatic() : id); };

  // Large texts are read in two pieces at once, split after a line break; the ids of the second
  // piece are checked after the first's, so the answer is the one a single pass gives.
  std::size_t cut = body.size();
  if (body.size() >= splitFrom && body.size() >= 2) {
    const void* nl = std::memchr(body.data() + body.size() / 2, '\n', body.size() - body.size() / 2);
    if (nl) cut = static_cast<std::size_t>(static_cast<const char*>(nl) - body.data()) + 1;
  }
  SummaryPiece first, second;
  if (cut < body.size()) {
    // The second piece's line numbers are fixed up once the first knows how many lines it has.
    std::thread worker;
    try {
      worker = std::thread([&] {
        summarizePiece(body.substr(cut), 0, lay, second,
                       [&](std::string_view id) { second.laterIds.add(id); });
      });
    } catch (const std::system_error&) {
      cut = body.size();
    }
    summarizePiece(body.substr(0, cut), linesBefore, lay, first, addId);
    if (worker.joinable()) worker.join();
  } else {
    summarizePiece(body, linesBefore, lay, first, addId);
  }
  if (cut < body.size()) {
    second.laterIds.replay(ids, automatic);
    first.skipped.append(second.skipped, first.lines);
    first.accepted += second.accepted;
    first.mirrored = first.mirrored && second.mirrored;
  }

  if (first.accepted == 0) out.warnings.push_back(CSV_NO_POINTS_WARNING);
  if (first.accepted > 0 && first.mirrored) out.warnings.push_back(mirrorWarning(out.formatUsed));
  first.skipped.report(out.warnings);
  ids.report(out.warnings);
  out.points = first.accepted - ids.extra();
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
