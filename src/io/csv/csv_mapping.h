// The column-mapping reader behind the CSV import dialog: one delimiter for the whole file, one role
// per column, a starting mapping guessed from the header (or the default order), and latitude and
// longitude columns projected onto MGA.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/csv/csv_points.h"

namespace varnel {

enum class CsvDelimiter { comma, semicolon, tab, whitespace };
// "comma", "semicolon", "tab", "whitespace" (the stored names).
const char* csvDelimiterName(CsvDelimiter d);
std::optional<CsvDelimiter> csvDelimiterFromName(std::string_view name);
// "Comma", "Semicolon", "Tab", "Space / whitespace" (the dialog's labels).
const char* csvDelimiterLabel(CsvDelimiter d);

// Column roles, in the order the dialog lists them.
enum class CsvRole { pt, n, e, z, code, desc, notes, string, layer, lat, lon, skip };
inline constexpr std::array<CsvRole, 12> CSV_ROLES = {CsvRole::pt,   CsvRole::n,     CsvRole::e,      CsvRole::z,
                                                      CsvRole::code, CsvRole::desc,  CsvRole::notes,  CsvRole::string,
                                                      CsvRole::layer, CsvRole::lat,  CsvRole::lon,    CsvRole::skip};
// "pt", "n", ..., "_skip" (the stored names).
const char* csvRoleName(CsvRole r);
std::optional<CsvRole> csvRoleFromName(std::string_view name);
// "Point ID", "Northing", ..., "(skip)".
const char* csvRoleLabel(CsvRole r);

// The dialog's starting roles for columns 1 to 8.
inline constexpr std::array<CsvRole, 8> DEFAULT_ROLES = {CsvRole::pt,   CsvRole::e,    CsvRole::n,    CsvRole::z,
                                                         CsvRole::code, CsvRole::skip, CsvRole::skip, CsvRole::desc};

// Columns past this many in one row are not kept (a row of a point file has a handful); the table
// counts the rows that were cut so the reader can say so.
inline constexpr std::size_t MAX_TABLE_COLUMNS = 1024;

// The non-comment lines of a text split into fields. Fields are views into the text given to
// splitCsvTable, which must outlive the table. Rows may be ragged.
struct CsvTable {
  CsvDelimiter delimiter = CsvDelimiter::comma;
  std::vector<std::string_view> fields;  // every row's fields, one after another
  std::vector<std::size_t> rowStart;     // row i is fields[rowStart[i], rowStart[i + 1])
  std::vector<std::uint32_t> lineNumber; // 1-based line of each row in the text
  std::size_t cutRows = 0;               // rows that had more than MAX_TABLE_COLUMNS fields

  std::size_t rowCount() const { return lineNumber.size(); }
  std::span<const std::string_view> row(std::size_t i) const {
    const std::size_t b = rowStart[i], e = i + 1 < rowStart.size() ? rowStart[i + 1] : fields.size();
    return {fields.data() + b, e - b};
  }
  // The widest row (or of the first `rows` rows).
  std::size_t width(std::size_t rows = SIZE_MAX) const;
};

struct CsvMapping {
  bool hasHeader = false;       // row 1 is a header and is skipped
  std::vector<CsvRole> roles;   // one per column; missing columns are skipped
};

// The delimiter of the first line that is neither empty nor a "#"/"!" comment: comma if it holds a
// comma, else semicolon, else tab, else whitespace; comma when there is no such line.
CsvDelimiter detectDelimiter(std::string_view text);
// Splits every line that is not empty or a "#"/"!" comment with one delimiter (detected when absent).
CsvTable splitCsvTable(std::string_view text, std::optional<CsvDelimiter> delimiter = std::nullopt);
// The table views its text: a temporary string would leave it dangling.
CsvTable splitCsvTable(std::string&& text, std::optional<CsvDelimiter> delimiter = std::nullopt) = delete;
inline CsvTable splitCsvTable(const char* text, std::optional<CsvDelimiter> delimiter = std::nullopt) {
  return splitCsvTable(std::string_view(text), delimiter);
}
// The widest row of the text split with `delimiter`, without building a table.
std::size_t csvColumnCount(std::string_view text, CsvDelimiter delimiter);

// The role a header cell suggests.
CsvRole headerRole(std::string_view token);
// The starting mapping of a table: the header's roles made unique and filled with the defaults, or
// the default order when row 1 is data.
CsvMapping guessCsvMapping(const CsvTable& table);
// Later claims of a role already held become skip.
std::vector<CsvRole> uniqueRoles(std::vector<CsvRole> roles);
// Skipped columns among the first 8 take the default role of their position when no column holds it.
std::vector<CsvRole> fillDefaultRoles(std::vector<CsvRole> roles);

struct CsvMappedOptions {
  // The MGA zone latitude and longitude are projected into. 0: the zone of the file's first
  // readable longitude. An import into an open job passes the job's own zone, so that the points
  // land on the job's grid wherever the file happens to start.
  int zone = 0;
};

// Reads the table with the mapping. Never throws; skipped rows are reported in one warning.
ParsedCsv parseCsvMapped(const CsvTable& table, const CsvMapping& mapping, const CsvMappedOptions& options = {});

}  // namespace varnel
