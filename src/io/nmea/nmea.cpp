/*
 * Reads a GNSS receiver's NMEA text line by line and keeps one geographic point per usable
 * position sentence. Each line starting with "$" is checked against its "*hh" checksum and dropped
 * if it fails. The rest of the line is split into at most 16 comma fields. GGA sentences give a
 * position and height when the fix quality is above zero, and RMC sentences give a position when
 * the status is "A". Accepted points are numbered in order and passed on to the shared geographic
 * conversion.
 */
#include "io/nmea/nmea.h"

#include <cmath>

#include "io/common/text.h"
#include "io/csv/csv_text.h"

namespace varnel {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hasChecksum(std::string_view s) {
  return s.size() >= 3 && s[s.size() - 3] == '*' && hexDigit(s[s.size() - 2]) >= 0 && hexDigit(s[s.size() - 1]) >= 0;
}

// The leading-integer rule: optional sign and digits; none when there are no digits.
std::optional<long> leadingInt(std::string_view s) {
  s = trimText(s);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  const std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 15) v = v * 10 + (s[i++] - '0');
  if (i == start) return std::nullopt;
  return neg ? -v : v;
}

}  // namespace

std::optional<double> dmToDeg(std::string_view field, std::string_view hemisphere) {
  if (trimText(field).empty()) return std::nullopt;
  const std::optional<double> v = readLeadingNumber(field);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // The whole hundreds are degrees and the remainder is minutes: "4807.038" gives 48 + 7.038/60 =
  // 48.1173.
  const double deg = std::floor(*v / 100.0);
  const double minutes = *v - 100.0 * deg;
  const double a = deg + minutes / 60.0;
  return (hemisphere == "S" || hemisphere == "W") ? -a : a;
}

bool verifyChecksum(std::string_view s) {
  s = trimText(s);
  // A sentence without a checksum passes, so it is not counted as failed.
  if (!hasChecksum(s)) return true;
  const std::size_t star = s.size() - 3;
  const std::size_t from = !s.empty() && s[0] == '$' ? 1 : 0;
  unsigned x = 0;
  // Every byte after the leading "$" and before "*" is folded in by exclusive-or.
  for (std::size_t i = from; i < star; ++i) x ^= static_cast<unsigned char>(s[i]);
  const unsigned want = static_cast<unsigned>(hexDigit(s[star + 1]) * 16 + hexDigit(s[star + 2]));
  return x == want;
}

ParsedNMEA parseNMEA(std::string_view text) {
  ParsedNMEA out;
  std::size_t failed = 0;
  std::string_view fields[16];
  CsvLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty() || line[0] != '$') continue;
    if (!verifyChecksum(line)) {
      ++failed;
      continue;
    }
    std::string_view body = line.substr(1);
    // Strips "*hh" so that the checksum does not stick to the last field.
    if (hasChecksum(line)) body = body.substr(0, body.size() - 3);
    std::size_t n = 0, from = 0;
    while (n < 16) {
      const std::size_t comma = body.find(',', from);
      fields[n++] = body.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    // Clears slots a shorter sentence did not fill, so no field carries over from the previous
    // line.
    for (std::size_t i = n; i < 16; ++i) fields[i] = {};
    // Drops the two-letter talker prefix, so "GPGGA" and "GNGGA" both match "GGA".
    const std::string_view type = fields[0].size() > 2 ? fields[0].substr(2) : std::string_view();
    GeoPoint p;
    if (type == "GGA") {
      const std::optional<double> lat = dmToDeg(fields[2], fields[3]);
      const std::optional<double> lon = dmToDeg(fields[4], fields[5]);
      const std::optional<long> q = leadingInt(fields[6]);
      // A quality of zero, a missing quality or an unreadable coordinate means no fix, so the
      // sentence gives no point.
      if (!q || *q <= 0 || !lat || !lon) continue;
      p.lat = *lat;
      p.lon = *lon;
      if (const std::optional<double> z = readLeadingNumber(fields[9]); z && std::isfinite(*z)) p.z = *z;
    } else if (type == "RMC") {
      const std::optional<double> lat = dmToDeg(fields[3], fields[4]);
      const std::optional<double> lon = dmToDeg(fields[5], fields[6]);
      // Only status "A" is taken as a valid position, and RMC carries no height.
      if (fields[2] != "A" || !lat || !lon) continue;
      p.lat = *lat;
      p.lon = *lon;
    } else {
      continue;
    }
    // The number counts kept points, not lines, so "NMEA3" is the third accepted position.
    p.name = "NMEA" + std::to_string(out.points.size() + 1);
    out.points.push_back(std::move(p));
  }
  if (out.points.empty()) out.warnings.emplace_back("No GGA or RMC sentences with valid position found.");
  if (failed) out.warnings.push_back(std::to_string(failed) + " sentence(s) had failing checksums and were skipped.");
  return out;
}

Project nmeaToProject(ParsedNMEA parsed, std::string_view jobName, std::vector<std::string>& warnings,
                      const std::optional<GeoGrid>& into) {
  GeographicImport data;
  data.points = std::move(parsed.points);
  // The parse warnings go ahead of any the conversion adds.
  warnings.insert(warnings.end(), parsed.warnings.begin(), parsed.warnings.end());
  return geographicToProject(data, jobName, warnings, into);
}

}  // namespace varnel
