// Line-by-line number filters of `varnel-cli geo`: read whitespace- or comma-separated numbers per
// line from a stream, convert, write one line of numbers per input line.
//
// Built for million-line inputs: the input is read in large blocks, numbers are parsed with
// std::from_chars and written with std::to_chars into a block buffer. A line that cannot be read is
// reported on the error stream with its line number and left out; the other lines are still
// converted, and the run then fails.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace varnel::cli {

// Converts one line's numbers (count between minCount and maxCount, all finite) by appending the
// output line, without its line end, to `out`; returns an empty text, or the reason the line cannot
// be converted (then nothing may have been appended).
using LineConverter = std::function<std::string(const double* values, int count, std::string& out)>;

// Runs the filter; returns the number of lines refused. Blank lines are skipped.
std::size_t filterLines(std::istream& in, std::ostream& out, std::ostream& err, int minCount, int maxCount,
                        const char* expected, const LineConverter& convert);

}  // namespace varnel::cli
