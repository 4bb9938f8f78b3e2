// Delimited point files: the direct reader, which infers a fixed column order, and the writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"

namespace varnel {

// Column orders of the direct reader and the writer. Easting before northing is the default
// everywhere (reader, writer and the import dialog's starting roles): a disagreement between them
// would mirror a whole job without any error.
enum class CsvFormat { PENZD, PNEZD, NEZ, ENZ, PNE, PEN, auto_ };

// "PENZD", ..., "auto".
const char* csvFormatName(CsvFormat f);
// The format named by a text (case-insensitive), or none.
std::optional<CsvFormat> csvFormatFromName(std::string_view name);

struct ParsedCsv {
  PVec<Point> points;
  std::vector<std::string> warnings;
  CsvFormat formatUsed = CsvFormat::auto_;  // the mapping reader always reports auto
};

inline constexpr const char* CSV_NO_HEADER_WARNING =
    "No header row detected \xE2\x80\x94 assuming PENZD column order (point, EASTING, northing, height, code)";
inline constexpr const char* CSV_NO_POINTS_WARNING = "No point records were extracted from the input";

// The direct reader. Under auto the first data-bearing line is tested as a header and gives the
// column order; without one the order is PENZD and a warning says so. Never throws: bad rows are
// skipped and counted in a warning, good rows kept.
ParsedCsv parseCsvPoints(std::string_view text, CsvFormat format = CsvFormat::auto_);

// What the direct reader would make of a text, without building the points: the count of points
// the job would hold (rows read, less repeated ids), the warnings and the format. For summaries of
// large files. Texts of `splitFrom` bytes or more are read on two threads (the answer is the same).
struct CsvPointSummary {
  std::size_t points = 0;
  std::vector<std::string> warnings;
  CsvFormat formatUsed = CsvFormat::PENZD;
};
CsvPointSummary summarizeCsvPoints(std::string_view text, CsvFormat format = CsvFormat::auto_,
                                   std::size_t splitFrom = std::size_t(8) << 20);

struct CsvWriteOptions {
  CsvFormat format = CsvFormat::PENZD;  // not auto (auto writes PENZD)
  char delimiter = ',';                 // ',', ';', '\t' or ' '
  bool header = true;
  int coordDecimals = 3;
  int zDecimals = 3;
};

// The file text: an optional header line, then one line per point with finite northing and easting,
// joined by LF without a final line break. Heights follow pointHasZ.
std::string buildCsvPoints(const PVec<Point>& points, const CsvWriteOptions& options = {});

}  // namespace varnel
