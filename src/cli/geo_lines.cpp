/*
 * Reads the stream in 1 MiB blocks, splits it at line feeds and hands each line to one handler.
 * The handler parses up to eight numbers, checks their count against the caller's range, lets the
 * converter append an output line and reports refused lines on the error stream. Output collects
 * in one buffer that is written whenever it reaches a block, and once more at the end with a
 * flush.
 */
#include "cli/geo_lines.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <ostream>
#include <string_view>

namespace varnel::cli {

namespace {

constexpr std::size_t kBlock = 1 << 20;
// Lines with more numbers than this are refused even when the caller's maxCount is higher, since
// the values array holds only this many.
constexpr int kMaxValues = 8;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\v' || c == '\f'; }

// The numbers of one line; -1 when a field is not a finite number or there are too many.
int parseLine(std::string_view line, double* values) {
  int count = 0;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && isSeparator(line[i])) ++i;
    if (i == n) return count;
    if (count == kMaxValues) return -1;
    std::size_t start = i;
    if (line[i] == '+') ++start;  // from_chars takes no plus sign
    double v;
    auto r = std::from_chars(line.data() + start, line.data() + n, v);
    if (r.ec != std::errc() || !std::isfinite(v)) return -1;
    i = static_cast<std::size_t>(r.ptr - line.data());
    // A number must end at a separator or at the line end, so "12abc" or "1.5.2" refuses the whole
    // line.
    if (i < n && !isSeparator(line[i])) return -1;  // "12abc"
    values[count++] = v;
  }
}

std::string printable(std::string_view line) {
  std::string s;
  // The echo is cut to 80 characters, and control characters other than tab become '?' so the
  // error line stays on one line.
  for (char c : line.substr(0, 80)) s += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
  if (line.size() > 80) s += "...";
  return s;
}

}  // namespace

std::size_t filterLines(std::istream& in, std::ostream& out, std::ostream& err, int minCount, int maxCount,
                        const char* expected, const LineConverter& convert) {
  std::string buf;     // unread input
  std::string outBuf;  // pending output
  outBuf.reserve(kBlock + 4096);
  std::size_t refused = 0, lineNo = 0;
  double values[kMaxValues];

  auto handle = [&](std::string_view line) {
    ++lineNo;
    const int count = parseLine(line, values);
    if (count == 0) return;  // blank line
    std::string reason;
    // A field that is not a number (count -1) and a count outside the range both give the same
    // "expected …" reason.
    if (count < 0 || count < minCount || count > maxCount) {
      reason = std::string("expected ") + expected;
    } else {
      // mark lets a refused conversion take back whatever it had appended, so outBuf never keeps
      // half a line.
      const std::size_t mark = outBuf.size();
      reason = convert(values, count, outBuf);
      if (reason.empty()) {
        outBuf += '\n';
      } else {
        outBuf.resize(mark);
      }
    }
    if (!reason.empty()) {
      ++refused;
      err << "varnel-cli: line " << lineNo << ": " << reason << ": \"" << printable(line) << "\"\n";
    }
    if (outBuf.size() >= kBlock) {
      out.write(outBuf.data(), static_cast<std::streamsize>(outBuf.size()));
      outBuf.clear();
    }
  };

  std::string chunk(kBlock, '\0');
  while (true) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    buf.append(chunk.data(), got);
    std::size_t start = 0;
    while (true) {
      const std::size_t nl = buf.find('\n', start);
      if (nl == std::string::npos) break;
      handle(std::string_view(buf).substr(start, nl - start));
      start = nl + 1;
    }
    // Only the unfinished tail after the last line feed stays in buf for the next block; a
    // carriage return before the line feed is just a separator to parseLine.
    buf.erase(0, start);
  }
  if (!buf.empty()) handle(buf);  // last line without a line end
  out.write(outBuf.data(), static_cast<std::streamsize>(outBuf.size()));
  out.flush();
  return refused;
}

}  // namespace varnel::cli
