// Text primitives shared by the delimited-text readers: lines, trimming, splitting, unquoting and
// the leading-number rule every numeric cell is read by.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace varnel {

// Spaces, tabs, CR, LF, vertical tab and form feed.
inline bool isCsvSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimCsv(std::string_view s);

// The leading decimal number of a cell: white space at the start skipped, then the longest prefix
// of the form [sign] digits [. digits] [exponent] (or a bare leading point, ".5") is read and the
// rest ignored ("12.5m" reads 12.5). None when there is no such prefix or the value is infinite
// ("1e999"); "nan" and "inf" are not numbers. A decimal comma is not recognised.
std::optional<double> readLeadingNumber(std::string_view cell);

// Whether readLeadingNumber would read a number from the cell, without converting it: the cheap
// answer for summaries that count rows.
bool hasLeadingNumber(std::string_view cell);

// One leading and one trailing quote character (' or ") removed, then trimmed.
std::string_view unquoteCsv(std::string_view s);

// Walks a text line by line: lines end at LF, one CR before it is dropped, and a UTF-8 byte-order
// mark at the very start of the text is skipped. Each line is returned trimmed, with its 1-based
// line number.
class CsvLines {
 public:
  explicit CsvLines(std::string_view text);
  // A piece of a larger text that starts just after a line break: no byte-order mark is looked for,
  // and line numbers go on from `linesBefore`.
  CsvLines(std::string_view piece, std::size_t linesBefore) : text_(piece), lineNo_(linesBefore) {}
  // False at the end of the text.
  bool next(std::string_view& line);
  std::size_t lineNumber() const { return lineNo_; }
  // Offset of the next line in the text.
  std::size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t lineNo_ = 0;
};

}  // namespace varnel
