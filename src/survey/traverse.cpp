/*
 * Computes traverses and resections on the plane grid and writes them into a job. traverseMisclose
 * and adjustTraverse take legs given as bearing and distance; adjustTraverse distributes the
 * misclose by the compass, transit or Crandall rule and rebuilds the stations.
 * applyTraverseAdjustment stores those stations as new points and joins them with a survey string
 * through appendSurveyString. computeTraverse carries a bearing through deflections or angles
 * right. applyResection goes through resectFromDirections and then resectionTienstra.
 */
#include "survey/traverse.h"

#include <cmath>
#include <limits>

#include "geom/angles.h"
#include "geom/fixed.h"
#include "model/operation_error.h"
#include "model/rules.h"

namespace varnel::survey {

const char* ruleName(AdjustRule r) {
  switch (r) {
    case AdjustRule::transit: return "transit";
    case AdjustRule::crandall: return "crandall";
    // Any other value, including compass itself, is named compass.
    default: return "compass";
  }
}

std::optional<AdjustRule> ruleFromName(const std::string& name) {
  // "bowditch" is accepted as another name for the compass rule.
  if (name == "compass" || name == "bowditch") return AdjustRule::compass;
  if (name == "transit") return AdjustRule::transit;
  if (name == "crandall") return AdjustRule::crandall;
  return std::nullopt;
}

MiscloseResult traverseMisclose(const PlanePoint& start, const std::vector<TraverseLeg>& legs, std::optional<PlanePoint> end) {
  MiscloseResult r;
  for (const auto& l : legs) {
    r.sumDN += l.distance * std::cos(l.bearing * D2R);
    r.sumDE += l.distance * std::sin(l.bearing * D2R);
    r.perimeter += l.distance;
  }
  // With no end point the traverse is a loop that must close on its start.
  const PlanePoint e = end.value_or(start);
  r.closingPoint = {start.n + r.sumDN, start.e + r.sumDE};
  r.miscloseDN = r.closingPoint.n - e.n;
  r.miscloseDE = r.closingPoint.e - e.e;
  r.miscloseMagnitude = std::hypot(r.miscloseDN, r.miscloseDE);
  // The misclose bearing is measured clockwise from grid north, which is why atan2 takes (dE, dN).
  double b = std::atan2(r.miscloseDE, r.miscloseDN) * R2D;
  if (b < 0) b += 360;
  // A bearing that rounds up to 360 is written as 0.
  r.miscloseBearing = b >= 360 ? 0 : b;
  r.precisionRatio =
      r.miscloseMagnitude > 1e-9 ? r.perimeter / r.miscloseMagnitude : std::numeric_limits<double>::infinity();
  return r;
}

TraverseAdjustment adjustTraverse(const PlanePoint& start, const std::vector<TraverseLeg>& legs,
                                  std::optional<PlanePoint> end, AdjustRule rule) {
  if (legs.empty()) throw OperationError("A traverse needs at least one leg.");
  const PlanePoint fin = end.value_or(start);
  TraverseAdjustment a;
  a.rule = rule;
  std::vector<double> len(legs.size());
  double sumE = 0, sumN = 0, absE = 0, absN = 0;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    AdjustedLeg l;
    l.dN = legs[i].distance * std::cos(legs[i].bearing * D2R);
    l.dE = legs[i].distance * std::sin(legs[i].bearing * D2R);
    // The length is rebuilt from the components, so a negative leg distance still counts
    // positively in the perimeter.
    len[i] = std::hypot(l.dE, l.dN);
    a.perimeter += len[i];
    sumE += l.dE;
    sumN += l.dN;
    absE += std::fabs(l.dE);
    absN += std::fabs(l.dN);
    a.legs.push_back(l);
  }
  // The negated comparison also rejects a NaN perimeter; all-zero legs give 0 and are rejected
  // too.
  if (!(a.perimeter > 0) || !std::isfinite(a.perimeter)) throw OperationError("Traverse perimeter must be positive.");
  const double misE = start.e + sumE - fin.e, misN = start.n + sumN - fin.n;
  a.misclose = {misN, misE, std::hypot(misE, misN)};
  a.precisionRatio = a.misclose.linear > 1e-9 ? a.perimeter / a.misclose.linear : std::numeric_limits<double>::infinity();
  const double P = a.perimeter;
  // Compass rule: each correction is proportional to the leg's length. For example, misE = 0.03, a
  // 100 m leg and a 300 m perimeter give cE = −0.01.
  auto compass = [&](std::size_t i, bool east, bool north) {
    if (east) a.legs[i].cE = -misE * len[i] / P;
    if (north) a.legs[i].cN = -misN * len[i] / P;
  };
  bool done = false;
  if (rule == AdjustRule::transit) {
    for (std::size_t i = 0; i < legs.size(); ++i) {
      // Transit rule: each correction is proportional to |dE| or |dN|. A component whose absolute
      // sum is near zero, such as eastings on a due-north traverse, falls back to the compass
      // share.
      if (absE > 1e-12) a.legs[i].cE = -misE * std::fabs(a.legs[i].dE) / absE;
      else compass(i, true, false);
      if (absN > 1e-12) a.legs[i].cN = -misN * std::fabs(a.legs[i].dN) / absN;
      else compass(i, false, true);
    }
    done = true;
  } else if (rule == AdjustRule::crandall) {
    // Crandall rule: each leg's correction lies along its own direction, so bearings are kept. A,
    // B and C are the length-weighted sums of s², sc and c².
    double A = 0, B = 0, C = 0;
    for (std::size_t i = 0; i < legs.size(); ++i) {
      // Zero-length legs have no direction and take no part.
      if (len[i] < 1e-12) continue;
      const double s = a.legs[i].dE / len[i], c = a.legs[i].dN / len[i];
      A += len[i] * s * s;
      B += len[i] * s * c;
      C += len[i] * c * c;
    }
    const double det = A * C - B * B;
    // A near-zero determinant, as when every leg is parallel, leaves done false, so the compass
    // rule is used instead.
    if (std::fabs(det) > 1e-12) {
      // Solves A·lE + B·lN = −misE and B·lE + C·lN = −misN, so the corrections summed over all
      // legs cancel both misclose components exactly.
      const double lE = (-misE * C + misN * B) / det, lN = (-misN * A + misE * B) / det;
      for (std::size_t i = 0; i < legs.size(); ++i) {
        double s = 0, c = 0;
        if (len[i] >= 1e-12) s = a.legs[i].dE / len[i], c = a.legs[i].dN / len[i];
        const double delta = len[i] * (lE * s + lN * c);
        a.legs[i].cE = s * delta;
        a.legs[i].cN = c * delta;
      }
      done = true;
    }
  }
  if (!done)
    for (std::size_t i = 0; i < legs.size(); ++i) compass(i, true, true);
  PlanePoint p = start;
  a.stations.push_back(p);
  for (auto& l : a.legs) {
    l.adjE = l.dE + l.cE;
    l.adjN = l.dN + l.cN;
    p = {p.n + l.adjN, p.e + l.adjE};
    a.stations.push_back(p);
  }
  // The sums of rounded corrections leave the last station a few ulps off; it is the expected end.
  a.stations.back() = fin;
  return a;
}

std::string traverseSummary(const TraverseAdjustment& a) {
  // The ratio is rounded to a whole number, so 4521.6 prints as 1:4522.
  const std::string prec = std::isfinite(a.precisionRatio) ? "1:" + formatFixed(a.precisionRatio, 0) : "exact";
  return std::string("Traverse adjusted (") + ruleName(a.rule) + "): misclose " + formatFixed(a.misclose.linear, 3) +
         " m (ΔE " + formatFixed(a.misclose.dE, 3) + ", ΔN " + formatFixed(a.misclose.dN, 3) + "), perimeter " +
         formatFixed(a.perimeter, 3) + " m, precision " + prec + ".";
}

FieldTraverse computeTraverse(const PlanePoint& start, const std::string& startName, double initialBearing,
                              const std::vector<FieldLeg>& legs, std::optional<PlanePoint> closeTo) {
  FieldTraverse t;
  t.stations.push_back({startName.empty() ? "START" : startName, start.n, start.e});
  double brg = normaliseBearing(initialBearing);
  PlanePoint p = start;
  for (std::size_t k = 0; k < legs.size(); ++k) {
    const FieldLeg& l = legs[k];
    if (k > 0) {
      // A deflection is added to the bearing directly. Otherwise an angle right is turned from the
      // back bearing: 90 + 180 + 90 normalises to 0.
      if (l.deflectionDeg.has() && std::isfinite(l.deflectionDeg.value())) brg = brg + l.deflectionDeg.value();
      else brg = brg + 180 + l.angleRight.valueOr(0);
      brg = normaliseBearing(brg);
    }
    double hd = l.distance;
    // A zenith angle reduces the leg's distance to horizontal; without one, the distance is taken
    // as already horizontal.
    if (l.zenith.has() && std::isfinite(l.zenith.value())) hd = l.distance * std::sin(l.zenith.value() * D2R);
    p = polar(p, brg, hd);
    const std::string name = l.name.empty() ? "T" + std::to_string(k + 1) : l.name;
    t.legs.push_back({t.stations.back().name, name, brg, hd});
    t.stations.push_back({name, p.n, p.e});
    // fabs keeps a negative distance from shrinking the perimeter.
    t.perimeter += std::fabs(hd);
  }
  if (closeTo && !legs.empty()) {
    FieldMisclose m;
    m.dN = p.n - closeTo->n;
    m.dE = p.e - closeTo->e;
    m.linear = std::hypot(m.dN, m.dE);
    // A misclose under 1e-9 m leaves the bearing and ratio at their defaults.
    if (m.linear >= 1e-9) {
      double b = std::atan2(m.dE, m.dN) * R2D;
      m.bearing = normaliseBearing(b);
      m.ratio = t.perimeter / m.linear;
    }
    t.misclose = m;
  }
  return t;
}

Job appendSurveyString(const Job& job, const std::vector<Str>& pts, bool closed, const Clock& clock) {
  SurveyString s;
  s.id = Str(nextLineId(clock, job->strings.size()));
  s.pts = pts;
  s.closed = closed;
  Project p = *job;
  p.strings = p.strings.push_back(std::move(s));
  return makeJob(std::move(p));
}

ApplyTraverseResult applyTraverseAdjustment(const Job& job, const TraverseInput& in, const Clock& clock) {
  ApplyTraverseResult r;
  r.adjustment = adjustTraverse(in.start, in.legs, in.closeTo, in.rule);
  Project p = *job;
  bool reused = false;
  if (!in.startPtId.empty())
    for (const Point& q : job->points)
      if (q.pt == in.startPtId) reused = true;
  const auto& st = r.adjustment.stations;
  // A loop's last adjusted station equals the start, so it is not written. With closeTo given,
  // every station is written as a new point, including the end.
  const std::size_t last = in.closeTo ? st.size() : st.size() - 1;  // a loop's last station is station 0
  for (std::size_t i = 0; i < last; ++i) {
    if (i == 0 && reused) {
      r.stationIds.push_back(in.startPtId);
      continue;
    }
    Point q;
    // nextPointId is given the growing p.points, so each new id takes the points added in earlier
    // passes into account.
    q.pt = Str(nextPointId(p.points));
    q.n = st[i].n;
    q.e = st[i].e;
    r.stationIds.push_back(q.pt.str());
    p.points = p.points.push_back(std::move(q));
  }
  r.job = makeJob(std::move(p));
  if (r.stationIds.size() >= 2) {
    std::vector<Str> ids;
    for (const auto& s : r.stationIds) ids.emplace_back(s);
    // A loop's string is marked closed, and a traverse that ends on closeTo stays open.
    r.job = appendSurveyString(r.job, ids, !in.closeTo, clock);
  }
  return r;
}

std::optional<PlanePoint> resectionTienstra(const PlanePoint c[3], const double phiDeg[3]) {
  double A[3];
  for (int i = 0; i < 3; ++i) {
    const PlanePoint& p = c[i];
    const PlanePoint& q = c[(i + 1) % 3];
    const PlanePoint& s = c[(i + 2) % 3];
    const double ux = q.e - p.e, uy = q.n - p.n, vx = s.e - p.e, vy = s.n - p.n;
    // A[i] is the interior angle of the known triangle at c[i], taken from atan2(|cross|, dot), so
    // it lies in 0..180 degrees.
    A[i] = std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
  }
  double K[3], sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double phi = phiDeg[i] * D2R;
    // Outside the triangle one subtended angle exceeds 180 degrees and its sine is negative:
    // only a sine near zero (the station on a line through two knowns) is degenerate.
    if (std::sin(A[i]) < 1e-12 || std::fabs(std::sin(phi)) < 1e-12) return std::nullopt;
    // Tienstra weight K = 1 / (cot A − cot φ). A station on the circle through the three known
    // points makes the weights blow up, and the checks below turn that case into no result.
    const double den = 1 / std::tan(A[i]) - 1 / std::tan(phi);
    if (std::fabs(den) < 1e-12) return std::nullopt;
    K[i] = 1 / den;
    sum += K[i];
  }
  // The negated test also returns no result when the sum of weights is NaN.
  if (!(std::fabs(sum) >= 1e-12)) return std::nullopt;
  PlanePoint p{0, 0};
  for (int i = 0; i < 3; ++i) {
    p.n += K[i] * c[i].n;
    p.e += K[i] * c[i].e;
  }
  p.n /= sum;
  p.e /= sum;
  if (!std::isfinite(p.n) || !std::isfinite(p.e)) return std::nullopt;
  return p;
}

std::optional<PlanePoint> resectFromDirections(const PlanePoint c[3], const double d[3]) {
  // Cross product in (e, n): positive is counter-clockwise on the plan.
  const double cross = (c[1].e - c[0].e) * (c[2].n - c[0].n) - (c[1].n - c[0].n) * (c[2].e - c[0].e);
  double phi[3];
  // The pairing of directions depends on the triangle's orientation, so that phi[i] is always the
  // angle at the station subtended by the two known points other than c[i].
  if (cross < 0) {  // clockwise
    phi[0] = d[2] - d[1], phi[1] = d[0] - d[2], phi[2] = d[1] - d[0];
  } else {
    phi[0] = d[1] - d[2], phi[1] = d[2] - d[0], phi[2] = d[0] - d[1];
  }
  for (double& x : phi) x = normaliseBearing(x);
  return resectionTienstra(c, phi);
}

ApplyResectionResult applyResection(const Job& job, const PlanePoint c[3], const double dirDeg[3], const std::string& name) {
  const auto st = resectFromDirections(c, dirDeg);
  if (!st) throw OperationError(RESECTION_INDETERMINATE);
  std::string id;
  // Leading and trailing spaces and tabs are trimmed; blanks inside the name are kept.
  for (char ch : name)
    if (!(id.empty() && (ch == ' ' || ch == '\t'))) id += ch;
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
  // A name that is blank after trimming gets the next generated point id.
  if (id.empty()) id = nextPointId(job->points);
  for (const Point& q : job->points)
    if (q.pt == id) throw OperationError("A point named \"" + id + "\" already exists.");
  Point q;
  q.pt = Str(id);
  q.n = st->n;
  q.e = st->e;
  Project p = *job;
  p.points = p.points.push_back(std::move(q));
  return {makeJob(std::move(p)), *st, id};
}

}  // namespace varnel::survey
