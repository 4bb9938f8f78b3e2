/*
 * Builds the texts baked into line labels and keeps such labels attached to the right line after
 * an edit. withRepointedLabels collects the labels tied to lines that the edit removed or
 * reshaped. candidatesOf then lists every text that the new or redrawn lines would now produce,
 * with its position. Labels are paired with candidates greedily: identical text nearest first,
 * then exact position alone. A label that finds no partner and whose line id is gone loses its
 * link. Every other label is left as it was.
 */
#include "edit/labels.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "geom/area.h"
#include "geom/display.h"

namespace varnel::edit {

std::string segmentDimText(const PlanePoint& a, const PlanePoint& b) {
  return fmtBrg(bearing(a, b)) + "  " + fmtDist(distance(a, b));
}

std::string curveLabelText(const Arc& arc) {
  return "R " + fmtDist(arc.radius) + "\nA " + fmtDist(arcLength(arc)) + "\n\xCE\x94 " + fmtAng(includedAngle(arc)) +
         "\nCh " + fmtDist(chordLength(arc));
}

std::string areaLabelText(double area) { return formatArea(area); }

namespace {

// Only closure, the point list and each arc's position and bulge count; any other difference
// between the two lines is not a change of shape.
bool sameShape(const SurveyString& a, const SurveyString& b) {
  if (a.closed != b.closed || a.pts != b.pts || a.arcs.size() != b.arcs.size()) return false;
  for (std::size_t i = 0; i < a.arcs.size(); ++i)
    if (a.arcs[i].at != b.arcs[i].at || a.arcs[i].bulge != b.arcs[i].bulge) return false;
  return true;
}

struct Candidate {
  Str line;
  std::string text;
  PlanePoint at;
};

void candidatesOf(PointIndex& idx, const SurveyString& s, std::vector<Candidate>& out) {
  ResolvedString r;
  // A string that fails to resolve, or that resolves with a radius, yields no candidates.
  if (!resolveString(idx, s, 0, false, r) || r.radius) return;
  const auto& v = r.vertices;
  const std::size_t m = v.size();
  if (m < 2) return;
  // A closed ring of 4 vertices has 4 sides, the last running from vertex 3 back to vertex 0; an
  // open string of 4 vertices has 3 sides.
  const std::size_t segs = r.closed ? m : m - 1;
  for (std::size_t i = 0; i < segs; ++i) {
    PlanePoint a{v[i].n, v[i].e}, b{v[(i + 1) % m].n, v[(i + 1) % m].e};
    const double bulge = r.bulges ? (*r.bulges)[i] : 0.0;
    if (bulge == 0) {
      // A zero-length straight side gets no dimension text.
      if (a == b) continue;
      out.push_back({s.id, segmentDimText(a, b), {(a.n + b.n) / 2, (a.e + b.e) / 2}});
    } else if (auto arc = arcFromBulge(a, b, bulge)) {
      out.push_back({s.id, curveLabelText(*arc), arcMidpoint(*arc)});
    }
  }
  // The area text is placed at the plain mean of the vertices, which is not the area centroid when
  // arcs or an uneven outline are present.
  if (r.closed && m >= 3) {
    std::vector<PlanePoint> ring;
    std::vector<double> bulges;
    double sn = 0, se = 0;
    for (std::size_t i = 0; i < m; ++i) {
      ring.push_back({v[i].n, v[i].e});
      bulges.push_back(r.bulges ? (*r.bulges)[i] : 0.0);
      sn += v[i].n, se += v[i].e;
    }
    out.push_back({s.id, areaLabelText(parcelArea(ring, bulges)), {sn / m, se / m}});
  }
}

}  // namespace

Job withRepointedLabels(const Job& before, const Job& after) {
  // Pointer-equal jobs, or a job without annotations, leave nothing to re-point.
  if (before == after || after->annotations.empty()) return after;
  // Any label tied to a line at all?
  bool tagged = false;
  after->annotations.forEach([&](const TextAnnotation& t) { tagged = tagged || (t.srcString.has() && !t.srcString.empty()); });
  if (!tagged) return after;
  std::unordered_map<std::string, const SurveyString*> was, now;
  before->strings.forEach([&](const SurveyString& s) { was.emplace(s.id.str(), &s); });
  after->strings.forEach([&](const SurveyString& s) { now.emplace(s.id.str(), &s); });
  TextSet affected;
  // A line counts as affected when its id is missing from `after` or its shape differs; lines
  // added in `after` do not make anything affected.
  for (const auto& [id, s] : was) {
    auto it = now.find(id);
    if (it == now.end() || !sameShape(*s, *it->second)) affected.insert(id);
  }
  if (affected.empty()) return after;
  std::vector<std::size_t> labels;
  for (std::size_t i = 0; i < after->annotations.size(); ++i) {
    const Str& src = after->annotations[i].srcString;
    if (src.has() && affected.count(src.str())) labels.push_back(i);
  }
  if (labels.empty()) return after;
  std::vector<Candidate> cands;
  PointIndex idx(after->points);
  after->strings.forEach([&](const SurveyString& s) {
    auto it = was.find(s.id.str());
    // Candidates come only from lines that are new or reshaped, so a label is never handed to a
    // line that did not change.
    if (it == was.end() || !sameShape(*it->second, s)) candidatesOf(idx, s, cands);
  });
  struct Pair {
    double d;
    std::size_t label, cand;
  };
  std::vector<Pair> pairs;
  for (std::size_t li = 0; li < labels.size(); ++li) {
    const TextAnnotation& t = after->annotations[labels[li]];
    for (std::size_t ci = 0; ci < cands.size(); ++ci)
      if (cands[ci].text == t.text.view())
        pairs.push_back({std::hypot(cands[ci].at.n - t.n, cands[ci].at.e - t.e), li, ci});
  }
  // Ordering by distance, then by label index, then by candidate index makes ties resolve the same
  // way on every run; each label then takes its nearest free candidate.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (a.d != b.d) return a.d < b.d;
    if (a.label != b.label) return a.label < b.label;
    return a.cand < b.cand;
  });
  std::vector<long> match(labels.size(), -1);
  std::vector<char> used(cands.size(), 0);
  for (const Pair& p : pairs)
    if (match[p.label] < 0 && !used[p.cand]) match[p.label] = static_cast<long>(p.cand), used[p.cand] = 1;
  // This second pass ignores the text: a still-unmatched label claims the first free candidate
  // lying within 1e-6 m of it.
  for (std::size_t li = 0; li < labels.size(); ++li) {
    if (match[li] >= 0) continue;
    const TextAnnotation& t = after->annotations[labels[li]];
    for (std::size_t ci = 0; ci < cands.size(); ++ci)
      if (!used[ci] && std::hypot(cands[ci].at.n - t.n, cands[ci].at.e - t.e) <= 1e-6) {
        match[li] = static_cast<long>(ci), used[ci] = 1;
        break;
      }
  }
  PVec<TextAnnotation> anns = after->annotations;
  bool changed = false;
  for (std::size_t li = 0; li < labels.size(); ++li) {
    TextAnnotation t = anns[labels[li]];
    if (match[li] >= 0) {
      const Str& line = cands[static_cast<std::size_t>(match[li])].line;
      if (t.srcString == line) continue;
      t.srcString = line;
    } else if (!now.count(t.srcString.str())) {
      t.srcString = Str();
    } else {
      continue;
    }
    anns = anns.set(labels[li], std::move(t));
    changed = true;
  }
  if (!changed) return after;
  Project p = *after;
  p.annotations = anns;
  return makeJob(std::move(p));
}

}  // namespace varnel::edit
