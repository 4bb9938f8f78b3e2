// Any bytes: both point readers return points and warnings without crashing; whatever the direct
// reader reads, the writer writes and the reader reads back to the same count; the import memory
// parser never throws; the summary agrees with the read.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "io/csv/csv_mapping.h"
#include "io/csv/csv_memory.h"
#include "io/csv/csv_points.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (CsvFormat f : {CsvFormat::auto_, CsvFormat::PENZD, CsvFormat::NEZ}) {
    ParsedCsv r = parseCsvPoints(text, f);
    if (r.points.empty() && r.warnings.empty()) std::abort();
    r.points.forEach([](const Point& p) {
      if (!std::isfinite(p.n) || !std::isfinite(p.e)) std::abort();
    });
    bool plainIds = true;  // an id written first on its line must not read as a comment
    r.points.forEach([&](const Point& p) {
      const char c = p.pt.empty() ? 'x' : p.pt.view()[0];
      plainIds = plainIds && c != '#' && c != '!' && c != ';';
    });
    // The summary, in one pass and in two pieces, says what the read gave.
    std::unordered_set<std::string_view> distinct;
    r.points.forEach([&](const Point& p) { distinct.insert(p.pt.view()); });
    for (std::size_t splitFrom : {std::size_t(0), SIZE_MAX}) {
      const CsvPointSummary sum = summarizeCsvPoints(text, f, splitFrom);
      if (sum.points != distinct.size() || sum.warnings != r.warnings || sum.formatUsed != r.formatUsed) std::abort();
    }
    if (f == CsvFormat::auto_ && plainIds) {
      const std::string written = buildCsvPoints(r.points);
      if (parseCsvPoints(written).points.size() != r.points.size()) std::abort();
    }
  }
  const CsvTable table = splitCsvTable(text);
  const CsvMapping guess = guessCsvMapping(table);
  parseCsvMapped(table, guess);
  CsvMapping geo{guess.hasHeader, {CsvRole::lat, CsvRole::lon, CsvRole::pt, CsvRole::z}};
  parseCsvMapped(table, geo);
  parseCsvMapped(table, geo, CsvMappedOptions{56});
  const CsvMemory m = csvMemoryFromJson(text);
  if (csvMemoryFromJson(csvMemoryToJson(m)) != m) std::abort();
  pickForFile(m, detectDelimiter(text), [&](CsvDelimiter d) { return csvColumnCount(text, d); });
  return 0;
}
