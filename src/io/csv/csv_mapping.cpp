/*
 * Splits delimited text into a table of field views and reads that table into points under one
 * role per column. splitCsvTable uses one delimiter for the whole text, detected from the first
 * non-comment line unless one is given. It stores every kept line's fields flat, with each row's
 * start and source line number beside them. guessCsvMapping proposes roles from the first row, and
 * parseCsvMapped reads each later row under those roles, projecting latitude and longitude onto
 * MGA when no northing and easting pair is mapped. The table only views the text, so the text must
 * outlive it.
 */
#include "io/csv/csv_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "geodesy/tm.h"
#include "io/csv/csv_report.h"
#include "io/csv/csv_text.h"

namespace varnel {

const char* csvDelimiterName(CsvDelimiter d) {
  switch (d) {
    case CsvDelimiter::comma: return "comma";
    case CsvDelimiter::semicolon: return "semicolon";
    case CsvDelimiter::tab: return "tab";
    case CsvDelimiter::whitespace: return "whitespace";
  }
  // Reached only for a value outside the four enumerators, which falls back to the comma name.
  return "comma";
}

std::optional<CsvDelimiter> csvDelimiterFromName(std::string_view name) {
  // Matching is exact and case-sensitive, so only the stored names are accepted, never the dialog
  // labels such as "Comma".
  for (CsvDelimiter d : {CsvDelimiter::comma, CsvDelimiter::semicolon, CsvDelimiter::tab, CsvDelimiter::whitespace})
    if (name == csvDelimiterName(d)) return d;
  return std::nullopt;
}

const char* csvDelimiterLabel(CsvDelimiter d) {
  switch (d) {
    case CsvDelimiter::comma: return "Comma";
    case CsvDelimiter::semicolon: return "Semicolon";
    case CsvDelimiter::tab: return "Tab";
    case CsvDelimiter::whitespace: return "Space / whitespace";
  }
  return "Comma";
}

const char* csvRoleName(CsvRole r) {
  switch (r) {
    case CsvRole::pt: return "pt";
    case CsvRole::n: return "n";
    case CsvRole::e: return "e";
    case CsvRole::z: return "z";
    case CsvRole::code: return "code";
    case CsvRole::desc: return "desc";
    case CsvRole::notes: return "notes";
    case CsvRole::string: return "string";
    case CsvRole::layer: return "layer";
    case CsvRole::lat: return "lat";
    case CsvRole::lon: return "lon";
    // skip breaks out of the switch so that it shares the "_skip" fallback with any unnamed value.
    case CsvRole::skip: break;
  }
  return "_skip";
}

std::optional<CsvRole> csvRoleFromName(std::string_view name) {
  // CSV_ROLES includes skip, so "_skip" reads back as CsvRole::skip.
  for (CsvRole r : CSV_ROLES)
    if (name == csvRoleName(r)) return r;
  return std::nullopt;
}

const char* csvRoleLabel(CsvRole r) {
  switch (r) {
    case CsvRole::pt: return "Point ID";
    case CsvRole::n: return "Northing";
    case CsvRole::e: return "Easting";
    case CsvRole::z: return "Elevation (RL)";
    case CsvRole::code: return "Code";
    case CsvRole::desc: return "Description";
    case CsvRole::notes: return "Notes";
    case CsvRole::string: return "String";
    case CsvRole::layer: return "Layer";
    case CsvRole::lat: return "Latitude";
    case CsvRole::lon: return "Longitude";
    case CsvRole::skip: break;
  }
  return "(skip)";
}

namespace {

// Only '#' and '!' mark comments here; a line beginning with ';' is kept as data, as a semicolon
// row with an empty first field would be.
bool isTableComment(std::string_view line) { return line.empty() || line[0] == '#' || line[0] == '!'; }

// Precedence, not frequency, decides: "1;2;3,4" has three semicolons but one comma and reads as
// comma.
CsvDelimiter delimiterOfLine(std::string_view line) {
  if (std::memchr(line.data(), ',', line.size())) return CsvDelimiter::comma;
  if (std::memchr(line.data(), ';', line.size())) return CsvDelimiter::semicolon;
  if (std::memchr(line.data(), '\t', line.size())) return CsvDelimiter::tab;
  return CsvDelimiter::whitespace;
}

// Calls field(view) for each field of the line, up to `max` fields; returns the count of fields the
// whole line has (so a caller can tell it was cut).
template <class F>
std::size_t forEachField(std::string_view line, CsvDelimiter d, std::size_t max, F field) {
  std::size_t count = 0, i = 0, n = line.size();
  if (d == CsvDelimiter::comma || d == CsvDelimiter::semicolon) {
    const char c = d == CsvDelimiter::comma ? ',' : ';';
    while (true) {
      // After a trailing delimiter i equals n, memchr searches zero bytes and j becomes n, so
      // "a,b," gives three fields, the last empty.
      const void* hit = std::memchr(line.data() + i, c, n - i);
      const std::size_t j = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - line.data()) : n;
      // count grows even past max, so the return is the full field count; csvColumnCount passes
      // max 0 to count without storing.
      if (count++ < max) field(trimCsv(line.substr(i, j - i)));
      if (j >= n) break;
      i = j + 1;
    }
  } else if (d == CsvDelimiter::tab) {
    while (true) {
      std::size_t j = i;
      while (j < n && line[j] != '\t') ++j;
      if (count++ < max) field(trimCsv(line.substr(i, j - i)));
      if (j >= n) break;
      while (j < n && line[j] == '\t') ++j;
      // The run of tabs just skipped acts as one separator: "a\t\tb" gives two fields, where
      // "a,,b" under comma gives three.
      i = j;
    }
  } else {
    // Leading, trailing and repeated spaces make no empty fields, and a line of only spaces yields
    // zero fields. Fields need no trimming because they contain no spaces.
    while (true) {
      while (i < n && isCsvSpace(line[i])) ++i;
      if (i >= n) break;
      std::size_t j = i;
      while (j < n && !isCsvSpace(line[j])) ++j;
      if (count++ < max) field(line.substr(i, j - i));
      i = j;
    }
  }
  return count;
}

// Lower-cased and trimmed, and no longer than any header word needs: a huge cell is never copied.
std::string lowerTrim(std::string_view s) {
  // Trimming comes before the 32-character cut, and every word headerRole tests is shorter than
  // that, so its prefix tests still see the start of the cell.
  std::string r(trimCsv(s).substr(0, 32));
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::size_t CsvTable::width(std::size_t rows) const {
  std::size_t w = 0;
  // Stops after the first `rows` rows; with the default SIZE_MAX every row is scanned.
  for (std::size_t i = 0; i < rowCount() && i < rows; ++i) w = std::max(w, row(i).size());
  return w;
}

CsvDelimiter detectDelimiter(std::string_view text) {
  CsvLines lines(text);
  std::string_view line;
  while (lines.next(line))
    if (!isTableComment(line)) return delimiterOfLine(line);
  return CsvDelimiter::comma;
}

CsvTable splitCsvTable(std::string_view text, std::optional<CsvDelimiter> delimiter) {
  CsvTable t;
  t.delimiter = delimiter ? *delimiter : detectDelimiter(text);
  CsvLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (isTableComment(line)) continue;
    // The row's start is recorded before its fields are appended, which is what lets row(i) end at
    // the next row's start. Under the whitespace delimiter a line of only spaces still becomes a
    // row with no fields.
    t.rowStart.push_back(t.fields.size());
    // Clamped so that line numbers past the 32-bit range stay at UINT32_MAX instead of wrapping;
    // this push also defines rowCount().
    t.lineNumber.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(lines.lineNumber(), UINT32_MAX)));
    const std::size_t all =
        forEachField(line, t.delimiter, MAX_TABLE_COLUMNS, [&](std::string_view f) { t.fields.push_back(f); });
    // A wider row keeps its first MAX_TABLE_COLUMNS fields and adds one to cutRows, however many
    // fields it loses.
    if (all > MAX_TABLE_COLUMNS) ++t.cutRows;
  }
  return t;
}

std::size_t csvColumnCount(std::string_view text, CsvDelimiter delimiter) {
  CsvLines lines(text);
  std::string_view line;
  std::size_t w = 0;
  while (lines.next(line)) {
    if (isTableComment(line)) continue;
    // Unlike a table's width, a row wider than MAX_TABLE_COLUMNS counts here in full.
    w = std::max(w, forEachField(line, delimiter, 0, [](std::string_view) {}));
  }
  return w;
}

CsvRole headerRole(std::string_view token) {
  const std::string t = lowerTrim(token);
  auto sw = [&](std::initializer_list<const char*> ps) {
    for (const char* p : ps)
      if (startsWith(t, p)) return true;
    return false;
  };
  // Tests run in this order and the first match wins, so "Point Code" is pt, not code, and "Notes"
  // is notes because "no" is matched only exactly. "desc", "comment" and "remark" all land on code
  // here; guessCsvMapping separates them later.
  if (sw({"point", "pt", "name"}) || t == "id" || t == "no" || t == "no.") return CsvRole::pt;
  if (sw({"north"}) || t == "n" || t == "y") return CsvRole::n;
  if (sw({"east"}) || t == "e" || t == "x") return CsvRole::e;
  if (sw({"elev", "rl", "height", "ht"}) || t == "z") return CsvRole::z;
  if (sw({"lat"})) return CsvRole::lat;
  if (sw({"lon", "lng"})) return CsvRole::lon;
  if (sw({"layer"})) return CsvRole::layer;
  if (sw({"note"})) return CsvRole::notes;
  if (sw({"string"}) || t == "str") return CsvRole::string;
  if (sw({"code", "desc", "comment", "remark"}) || t == "feature") return CsvRole::code;
  return CsvRole::skip;
}

std::vector<CsvRole> uniqueRoles(std::vector<CsvRole> roles) {
  // Indexed by the enum's value; CSV_ROLES lists all 12 enumerators, so every role fits. Example:
  // {pt, n, n, e} becomes {pt, n, skip, e}.
  bool held[CSV_ROLES.size()] = {};
  for (CsvRole& r : roles) {
    if (r == CsvRole::skip) continue;
    if (held[static_cast<int>(r)]) r = CsvRole::skip;
    else held[static_cast<int>(r)] = true;
  }
  return roles;
}

std::vector<CsvRole> fillDefaultRoles(std::vector<CsvRole> roles) {
  // Only the first DEFAULT_ROLES.size() positions are considered. The search also sees defaults
  // filled on earlier steps, so no default is placed twice. Example: {pt, skip, n} gets e at
  // position 1, because no column holds e.
  for (std::size_t i = 0; i < roles.size() && i < DEFAULT_ROLES.size(); ++i) {
    if (roles[i] != CsvRole::skip || DEFAULT_ROLES[i] == CsvRole::skip) continue;
    if (std::find(roles.begin(), roles.end(), DEFAULT_ROLES[i]) == roles.end()) roles[i] = DEFAULT_ROLES[i];
  }
  return roles;
}

CsvMapping guessCsvMapping(const CsvTable& table) {
  CsvMapping m;
  // The width comes from the first 8 rows only; columns that appear only in later, wider rows get
  // no role and are never read.
  const std::size_t width = table.width(8);
  if (table.rowCount() > 0) {
    const auto head = table.row(0);
    bool number = false, named = false;
    for (auto cell : head) {
      number = number || readLeadingNumber(cell).has_value();
      named = named || headerRole(cell) != CsvRole::skip;
    }
    // Row 1 is a header only when no cell reads as a leading number and at least one cell names a
    // role: "Pt,E,N" is a header, "1,Pt,N" is not.
    m.hasHeader = !number && named;
  }
  m.roles.assign(width, CsvRole::skip);
  if (!m.hasHeader) {
    // The default order has no repeated role other than skip, so this path needs neither
    // uniqueRoles nor fillDefaultRoles.
    for (std::size_t i = 0; i < width && i < DEFAULT_ROLES.size(); ++i) m.roles[i] = DEFAULT_ROLES[i];
    return m;
  }
  const auto head = table.row(0);
  // A header row shorter than the width leaves its missing columns as skip.
  for (std::size_t i = 0; i < width && i < head.size(); ++i) m.roles[i] = headerRole(head[i]);
  // Several columns that read as a code: one keeps it, the others become description or notes.
  std::vector<std::size_t> codes;
  for (std::size_t i = 0; i < width; ++i)
    if (m.roles[i] == CsvRole::code) codes.push_back(i);
  if (codes.size() > 1) {
    // The keeper is the first code column whose header starts with "code" or is "feature", else
    // the first code column. Example: "Desc,Code,Remark" keeps column 1 as code, column 0 becomes
    // desc and column 2 notes.
    std::size_t keeper = codes.front();
    for (std::size_t i : codes) {
      const std::string t = lowerTrim(head[i]);
      if (startsWith(t, "code") || t == "feature") {
        keeper = i;
        break;
      }
    }
    for (std::size_t i : codes) {
      if (i == keeper) continue;
      const std::string t = lowerTrim(head[i]);
      m.roles[i] = startsWith(t, "comment") || startsWith(t, "remark") ? CsvRole::notes : CsvRole::desc;
    }
  }
  // Deduplicating first lets the fill see only roles that survive. Example: "Pt,North,North,X"
  // gives pt,n,n,e, then pt,n,skip,e; position 2's default n is already held, so it stays skip.
  m.roles = fillDefaultRoles(uniqueRoles(std::move(m.roles)));
  return m;
}

ParsedCsv parseCsvMapped(const CsvTable& table, const CsvMapping& mapping, const CsvMappedOptions& options) {
  ParsedCsv out;
  out.formatUsed = CsvFormat::auto_;
  // -1 marks an unmapped role, and only the leftmost column claiming a role is read.
  int col[CSV_ROLES.size()];
  std::fill(std::begin(col), std::end(col), -1);
  for (std::size_t i = 0; i < mapping.roles.size(); ++i) {
    const int r = static_cast<int>(mapping.roles[i]);
    if (mapping.roles[i] != CsvRole::skip && col[r] < 0) col[r] = static_cast<int>(i);
  }
  auto colOf = [&](CsvRole r) { return col[static_cast<int>(r)]; };
  const bool grid = colOf(CsvRole::n) >= 0 && colOf(CsvRole::e) >= 0;
  // A northing and easting pair wins, so latitude and longitude are ignored when both pairs are
  // mapped.
  const bool geo = !grid && colOf(CsvRole::lat) >= 0 && colOf(CsvRole::lon) >= 0;
  if (!grid && !geo) {
    out.warnings.push_back("Assign an Easting + Northing column, or a Latitude + Longitude column.");
    return out;
  }
  const std::size_t first = mapping.hasHeader ? 1 : 0;
  // Yields an empty view when the role is unmapped or the row is too short to reach its column.
  auto cell = [&](std::span<const std::string_view> row, CsvRole r) -> std::string_view {
    const int c = colOf(r);
    return c >= 0 && static_cast<std::size_t>(c) < row.size() ? row[c] : std::string_view();
  };

  int zone = options.zone;
  // A zone of 1 to 60 is used as given. Otherwise the first data row with a readable longitude
  // chooses the zone, and the loop runs until zone is nonzero.
  if (geo && (zone < 1 || zone > 60)) {
    zone = 0;
    for (std::size_t i = first; i < table.rowCount() && zone == 0; ++i)
      if (auto lon = readLeadingNumber(cell(table.row(i), CsvRole::lon))) zone = utmZoneFromLon(*lon);
    if (zone == 0) {
      out.warnings.push_back("No readable Longitude value \xE2\x80\x94 nothing to project.");
      return out;
    }
  }

  PVec<Point>::Builder points;
  SkippedRows skipped(geo ? "latitude and longitude" : "northing and easting");
  std::size_t autoId = 0, outsideZone = 0;
  for (std::size_t i = first; i < table.rowCount(); ++i) {
    const auto row = table.row(i);
    Point p;
    if (grid) {
      const auto n = readLeadingNumber(cell(row, CsvRole::n));
      const auto e = readLeadingNumber(cell(row, CsvRole::e));
      if (!n || !e) {
        skipped.add(table.lineNumber[i]);
        continue;
      }
      p.n = *n;
      p.e = *e;
    } else {
      const auto lat = readLeadingNumber(cell(row, CsvRole::lat));
      const auto lon = readLeadingNumber(cell(row, CsvRole::lon));
      // A missing latitude or longitude becomes a NaN coordinate, so one finiteness check rejects
      // both that row and any projection that yields non-finite values.
      const UtmCoord g = lat && lon ? mgaForward(*lat, *lon, zone) : UtmCoord{NAN, NAN, 0, false};
      if (!std::isfinite(g.e) || !std::isfinite(g.n)) {
        skipped.add(table.lineNumber[i]);
        continue;
      }
      // Dereferencing lon is sound here, because the finiteness check passes only when both lat
      // and lon were read.
      if (utmZoneFromLon(*lon) != zone) ++outsideZone;
      p.n = g.n;
      p.e = g.e;
    }
    const std::string_view id = cell(row, CsvRole::pt);
    // autoId advances only on rows without an id, giving "1", "2" and so on; any clash with ids in
    // the file is reported by reportDuplicateIds at the end.
    p.pt = id.empty() ? Str(std::to_string(++autoId)) : Str(id);
    if (colOf(CsvRole::z) >= 0)
      if (auto z = readLeadingNumber(cell(row, CsvRole::z))) p.z = *z;
    // An empty value, after unquoting, leaves the point's field as it was.
    auto text = [&](CsvRole r, Str& field) {
      const std::string_view v = unquoteCsv(cell(row, r));
      if (!v.empty()) field = Str(v);
    };
    text(CsvRole::code, p.code);
    text(CsvRole::layer, p.layer);
    text(CsvRole::desc, p.desc);
    text(CsvRole::notes, p.note);
    text(CsvRole::string, p.stringName);
    points.push_back(std::move(p));
  }
  out.points = points.finish();
  if (geo && !out.points.empty())
    out.warnings.push_back("Latitude/Longitude projected to MGA zone " + std::to_string(zone) +
                           " (GDA2020). The file's own lat/lon are not stored.");
  // The projection note is added only when points exist, and this warning only when none do.
  if (out.points.empty()) out.warnings.push_back("No rows parsed with this mapping \xE2\x80\x94 check the columns + delimiter.");
  if (outsideZone)
    out.warnings.push_back(std::to_string(outsideZone) + (outsideZone == 1 ? " point lies" : " points lie") +
                           " outside MGA zone " + std::to_string(zone) +
                           (outsideZone == 1 ? " and was" : " and were") + " projected into it all the same.");
  skipped.report(out.warnings);
  if (table.cutRows)
    out.warnings.push_back(std::to_string(table.cutRows) + (table.cutRows == 1 ? " row has" : " rows have") +
                           " more than " + std::to_string(MAX_TABLE_COLUMNS) + " columns; columns past " +
                           std::to_string(MAX_TABLE_COLUMNS) + " were not read.");
  // Runs after every point is built, so repeats anywhere in the file are found.
  reportDuplicateIds(out.points, out.warnings);
  return out;
}

}  // namespace varnel
