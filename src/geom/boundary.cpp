/*
 * Turns typed bearing-and-distance calls into a boundary traverse. parseBoundaryCall reads a
 * packed DDD.MMSS bearing, a distance and an optional side letter with a radius. traverseBoundary
 * checks every call, lays out the corners by polar steps from the start, gives each curve call a
 * bulge on its own leg and sums the perimeter along the arcs. For a closed figure it also measures
 * the misclose back to the start and drops a final corner that repeats the first.
 */
#include "geom/boundary.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "geom/angles.h"

namespace varnel {

namespace {

// Fractions are accepted. A leading '+' is stripped, because from_chars refuses it, and the whole
// token must parse as one finite number.
std::optional<double> wholeNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<BoundaryCall> parseBoundaryCall(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; };
  while (i < text.size()) {
    while (i < text.size() && sep(text[i])) ++i;
    const std::size_t b = i;
    while (i < text.size() && !sep(text[i])) ++i;
    if (i > b) tokens.push_back(text.substr(b, i - b));
  }
  if (tokens.size() < 2) return std::nullopt;
  const auto packed = wholeNumber(tokens[0]);
  const auto dist = wholeNumber(tokens[1]);
  if (!packed || !dist || !(*dist > 0)) return std::nullopt;
  BoundaryCall call;
  // Example: "123.4507 25.3" reads as a bearing of 123°45'07" and a distance of 25.3.
  call.bearingDeg = normaliseBearing(dmsToDeg(*packed));
  if (!std::isfinite(call.bearingDeg)) return std::nullopt;
  call.distance = *dist;
  std::string rest;
  // Every token after the distance is joined, so "L 50", "L50" and "L,50" all read as a left curve
  // of radius 50.
  for (std::size_t k = 2; k < tokens.size(); ++k) rest += tokens[k];
  if (!rest.empty()) {
    const char side = rest[0];
    if (side != 'L' && side != 'l' && side != 'R' && side != 'r') return std::nullopt;
    const std::string_view digits = std::string_view(rest).substr(1);
    // Only digits and points are allowed, so a sign or exponent in the radius is refused.
    for (char c : digits)
      if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
    const auto radius = wholeNumber(digits);
    if (!radius || !(*radius > 0)) return std::nullopt;
    call.radius = *radius;
    call.curveLeft = side == 'L' || side == 'l';
  }
  return call;
}

std::vector<PlanePoint> boundaryVertices(const PlanePoint& start, const std::vector<BoundaryCall>& calls) {
  std::vector<PlanePoint> v{start};
  for (const auto& c : calls) v.push_back(polar(v.back(), c.bearingDeg, c.distance));
  return v;
}

BoundaryTraverse traverseBoundary(const PlanePoint& start, const std::vector<BoundaryCall>& calls, bool closed) {
  BoundaryTraverse t;
  if (!std::isfinite(start.n) || !std::isfinite(start.e)) {
    t.error = "Start corner must be finite.";
    return t;
  }
  if (calls.empty()) {
    t.error = "Enter at least one bearing/distance call.";
    return t;
  }
  for (const auto& c : calls) {
    if (!std::isfinite(c.bearingDeg) || !std::isfinite(c.distance) || !(c.distance > 0)) {
      t.error = "Each call needs a finite bearing and a positive distance.";
      return t;
    }
    // A radius under half the chord cannot reach both ends of the leg.
    if (c.radius && !(*c.radius >= c.distance / 2 - 1e-9)) {
      t.error = "A curve call needs a radius \xE2\x89\xA5 half the chord length.";
      return t;
    }
  }
  t.vertices = boundaryVertices(start, calls);
  // Bulge i belongs to the leg from vertex i to vertex i + 1. The final entry stays 0.
  t.bulges.assign(t.vertices.size(), 0.0);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& c = calls[i];
    if (c.radius) {
      // This is the minor sweep whose chord is the call distance. Example: distance 10 with radius
      // 10 gives 60°, a bulge of tan 15° ≈ 0.268 and an arc length of 10.472.
      const double delta = 2 * std::asin(std::min(1.0, c.distance / (2 * *c.radius)));
      const double q = std::tan(delta / 4);
      t.bulges[i] = c.curveLeft ? q : -q;
      t.perimeter += *c.radius * delta;
    } else {
      t.perimeter += c.distance;
    }
  }
  if (closed) {
    const PlanePoint& last = t.vertices.back();
    Misclose m;
    m.dN = start.n - last.n;
    m.dE = start.e - last.e;
    m.linear = std::hypot(m.dN, m.dE);
    // An exact close gives bearing 0 and an infinite ratio instead of dividing by zero.
    m.bearingDeg = m.linear < 1e-9 ? 0.0 : bearing(last, start);
    m.ratio = m.linear < 1e-9 ? std::numeric_limits<double>::infinity() : t.perimeter / m.linear;
    // The closing leg is added after the ratio, so the ratio uses only the called legs.
    t.perimeter += m.linear;
    t.misclose = m;
    // When the last straight call lands within 1e-6 of the start, its end point repeats the first
    // corner and is removed. Because more than three vertices were present, at least three corners
    // remain.
    if (m.linear < 1e-6 && !calls.back().radius && t.vertices.size() > 3) {
      t.vertices.pop_back();
      t.bulges.pop_back();
      t.droppedDuplicate = true;
    }
  }
  return t;
}

}  // namespace varnel
