/*
 * Builds the job's surface from its contourable, heighted points. Breakline segments between
 * surface points are forced into a Delaunay mesh, then the job's hand edits drop and add triangles
 * named by sorted point-id keys. TinLocator buckets triangles in a grid, so a lookup tests only
 * one cell's triangles, in the same order as the linear elevationAt; both return the first
 * containing triangle's answer. The edit functions return a new Job whose tinEdits record removals
 * and additions. removeTriangle and addTriangle cancel each other's entries, and swapEdge is built
 * from them.
 */
#include "surface/tin.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/rules.h"

namespace varnel::surface {
namespace {

// triangulate hands DelaunayMesh pointers to the first n and e with a stride of three doubles,
// which walks the vertices only at this size.
static_assert(sizeof(SurfaceVertex) == 3 * sizeof(double), "SurfaceVertex is read with a stride of 3 doubles");

bool inModelSpace(const Str& space) { return space.view() != "paper"; }

// Barycentric weights of (n, e) in triangle (a, b, c); none for a degenerate triangle.
std::optional<std::array<double, 3>> weights(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c,
                                             double n, double e) {
  // d is the triangle's doubled signed area; a NaN or near-zero d gives none. Example: a (0,0), b
  // (1,0), c (0,1) and the point (0.25, 0.25) give d = -1 and weights 0.5, 0.25, 0.25.
  const double d = (b.n - c.n) * (a.e - c.e) + (c.e - b.e) * (a.n - c.n);
  if (!(std::fabs(d) >= 1e-12)) return std::nullopt;
  const double wa = ((b.n - c.n) * (e - c.e) + (c.e - b.e) * (n - c.n)) / d;
  const double wb = ((c.n - a.n) * (e - c.e) + (a.e - c.e) * (n - c.n)) / d;
  return std::array<double, 3>{wa, wb, 1.0 - wa - wb};
}

bool validTriangle(const Triangle& t, std::size_t nv) {
  for (int i : t)
    if (i < 0 || static_cast<std::size_t>(i) >= nv) return false;
  return true;
}

// The answer of the first containing triangle: its level, or none when a vertex has no height.
std::optional<double> levelIn(std::span<const SurfaceVertex> verts, const Triangle& t, const std::array<double, 3>& w) {
  // A containing triangle with any corner lacking a finite height yields none, and callers stop at
  // the first containing triangle without trying later ones.
  const OptNum za = verts[t[0]].z, zb = verts[t[1]].z, zc = verts[t[2]].z;
  if (!za.has() || !zb.has() || !zc.has() || !std::isfinite(za.v) || !std::isfinite(zb.v) || !std::isfinite(zc.v))
    return std::nullopt;
  return w[0] * za.v + w[1] * zb.v + w[2] * zc.v;
}

// The -1e-9 tolerance counts a point on an edge or vertex as inside, so a point on a shared edge
// belongs to whichever triangle comes first.
bool contains(const std::array<double, 3>& w) { return w[0] >= -1e-9 && w[1] >= -1e-9 && w[2] >= -1e-9; }

// Edits with nothing removed, added or extra are dropped entirely, so a job without edits has no
// tinEdits value.
Job withEdits(const Job& job, TinEdits edits) {
  Project p = *job;
  if (edits.removed.empty() && edits.added.empty() && !edits.extra.has())
    p.tinEdits.reset();
  else
    p.tinEdits = std::move(edits);
  return makeJob(std::move(p));
}

std::string tripleKey(const std::vector<Str>& t) {
  return t.size() == 3 ? triKey(t[0].view(), t[1].view(), t[2].view()) : std::string();
}

}  // namespace

std::vector<std::size_t> contourablePoints(const PVec<Point>& points, const PVec<Layer>& layers) {
  LayerIndex idx(layers);
  std::vector<std::size_t> out;
  std::size_t i = 0;
  // i counts every visited point, kept or not, so each index is the point's position in visit
  // order, as surfaceTin reads it with points[i].
  points.forEach([&](const Point& p) {
    if (inModelSpace(p.space) && std::isfinite(p.n) && std::isfinite(p.e) && pointHasZ(p) && !isHeightOff(p, idx) &&
        isContourable(p, idx))
      out.push_back(i);
    ++i;
  });
  return out;
}

std::vector<std::size_t> contourableMissingHeight(const PVec<Point>& points, const PVec<Layer>& layers) {
  LayerIndex idx(layers);
  std::vector<std::size_t> out;
  std::size_t i = 0;
  points.forEach([&](const Point& p) {
    // Unlike contourablePoints, this tests only the stored height, not finite coordinates or the
    // height-off rule.
    if (inModelSpace(p.space) && !storedZ(p).has() && isContourable(p, idx)) out.push_back(i);
    ++i;
  });
  return out;
}

std::string missingHeightMessage(const std::vector<Str>& ids) {
  if (ids.empty()) return {};
  const bool one = ids.size() == 1;
  std::string s = std::to_string(ids.size());
  s += one ? " contourable point has no height, so it was left out of the surface / DTM:\n\n"
           : " contourable points have no height, so they were left out of the surface / DTM:\n\n";
  // At most 50 ids are listed: 53 ids show 50, then a count of 3 more.
  const std::size_t shown = std::min<std::size_t>(ids.size(), 50);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) s += ", ";
    s += ids[i].view();
  }
  if (ids.size() > shown) s += ", \xE2\x80\xA6 (+" + std::to_string(ids.size() - shown) + " more)";
  s += one ? "\n\nGive it an RL \xE2\x80\x94 or turn off Contour for that point (Properties \xE2\x96\xB8 Contour) "
             "\xE2\x80\x94 to include it."
           : "\n\nGive them an RL \xE2\x80\x94 or turn off Contour for those points (Properties \xE2\x96\xB8 Contour) "
             "\xE2\x80\x94 to include them.";
  return s;
}

std::vector<Edge> surfaceBreaklineEdges(const std::vector<Str>& surfIds, const PVec<SurveyString>& strings,
                                        const PVec<Layer>& layers) {
  LayerIndex idx(layers);
  std::vector<const SurveyString*> lines;
  strings.forEach([&](const SurveyString& s) {
    if (inModelSpace(s.space) && s.pts.size() >= 2 && isBreakline(s, idx)) lines.push_back(&s);
  });
  std::vector<Edge> out;
  if (lines.empty()) return out;
  // Only the ids the breaklines name are looked up among the surface points.
  std::unordered_map<std::string_view, int> first;
  // Every id on every breakline is entered as -1, so the lookups below never insert, and -1 means
  // the id is not on the surface; a duplicated surface id keeps its first index.
  for (const SurveyString* s : lines)
    for (const Str& id : s->pts) first.emplace(id.view(), -1);
  for (std::size_t i = 0; i < surfIds.size(); ++i) {
    auto it = first.find(surfIds[i].view());
    if (it != first.end() && it->second < 0) it->second = static_cast<int>(i);
  }
  std::set<std::pair<int, int>> seen;
  for (const SurveyString* s : lines) {
    // A closed line adds the segment from its last point back to its first through the modulo.
    const std::size_t n = s->pts.size(), segs = s->closed ? n : n - 1;
    for (std::size_t i = 0; i < segs; ++i) {
      const int a = first[s->pts[i].view()], b = first[s->pts[(i + 1) % n].view()];
      // Segments with an end off the surface, or joining an index to itself, are skipped. Pairs
      // are stored lowest first, so A-B and B-A on any lines make one edge.
      if (a < 0 || b < 0 || a == b) continue;
      if (!seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
      out.push_back({a, b});
    }
  }
  return out;
}

std::vector<Triangle> triangulate(std::span<const SurfaceVertex> pts) {
  if (pts.size() < 3) return {};
  return DelaunayMesh(pts.size(), &pts[0].n, &pts[0].e, 3).triangles();
}

ConstrainedTriangulation triangulateConstrained(std::span<const SurfaceVertex> pts, std::span<const Edge> edges) {
  ConstrainedTriangulation r;
  // With no mesh possible, every edge counts as skipped; otherwise each edge counts once as
  // inserted or skipped.
  if (pts.size() < 3) {
    r.skipped = edges.size();
    return r;
  }
  DelaunayMesh mesh(pts.size(), &pts[0].n, &pts[0].e, 3);
  for (const Edge& e : edges) {
    if (mesh.forceEdge(e[0], e[1]) == DelaunayMesh::EdgeResult::skipped)
      ++r.skipped;
    else
      ++r.inserted;
  }
  r.tris = mesh.triangles();
  r.duplicates = mesh.duplicates();
  return r;
}

SurfaceTin surfaceTin(const PVec<Point>& points, const PVec<SurveyString>* strings, const TinEdits* edits,
                      const PVec<Layer>& layers) {
  SurfaceTin tin;
  tin.source = contourablePoints(points, layers);
  tin.verts.reserve(tin.source.size());
  tin.ids.reserve(tin.source.size());
  // verts, ids and source stay parallel, and breakline edges index this same order because they
  // are looked up in tin.ids.
  for (std::size_t i : tin.source) {
    const Point& p = points[i];
    tin.verts.push_back({p.n, p.e, pointZ(p)});
    tin.ids.push_back(p.pt);
  }
  if (tin.verts.size() < 3) return tin;
  std::vector<Edge> edges;
  if (strings) edges = surfaceBreaklineEdges(tin.ids, *strings, layers);
  ConstrainedTriangulation ct = triangulateConstrained(tin.verts, edges);
  tin.tris = std::move(ct.tris);
  tin.breaklineSegments = ct.inserted;
  tin.skippedSegments = ct.skipped;
  tin.duplicates = std::move(ct.duplicates);
  // Edits apply after the constrained mesh and are matched by point ids, not indices.
  if (edits) tin.tris = applyTinEdits(tin.tris, tin.ids, *edits);
  return tin;
}

SurfaceTin surfaceTin(const Project& job) {
  return surfaceTin(job.points, &job.strings, job.tinEdits ? &*job.tinEdits : nullptr, job.layers);
}

std::optional<double> elevationAt(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris, double n,
                                  double e) {
  // Answers from the first containing triangle in order; TinLocator gives the same answer faster.
  for (const Triangle& t : tris) {
    if (!validTriangle(t, verts.size())) continue;
    auto w = weights(verts[t[0]], verts[t[1]], verts[t[2]], n, e);
    if (w && contains(*w)) return levelIn(verts, t, *w);
  }
  return std::nullopt;
}

TinLocator::TinLocator(std::span<const SurfaceVertex> verts, std::span<const Triangle> tris)
    : verts_(verts), tris_(tris) {
  double maxN = 0, maxE = 0;
  bool any = false;
  for (const Triangle& t : tris) {
    if (!validTriangle(t, verts.size())) continue;
    for (int i : t) {
      const SurfaceVertex& v = verts[i];
      if (!std::isfinite(v.n) || !std::isfinite(v.e)) continue;
      if (!any) minN_ = maxN = v.n, minE_ = maxE = v.e, any = true;
      minN_ = std::min(minN_, v.n), maxN = std::max(maxN, v.n);
      minE_ = std::min(minE_, v.e), maxE = std::max(maxE, v.e);
    }
  }
  if (!any) return;
  // cells aims at about four triangles per cell, and rows follows the aspect so cells come out
  // near square. Example: 400 triangles over 100 north by 25 east give 100 cells, 20 rows and 5
  // columns, each cell 5 by 5. The 1e-9 floor keeps a flat extent from dividing by zero.
  const double h = std::max(maxN - minN_, 1e-9), w = std::max(maxE - minE_, 1e-9);
  const double cells = std::max<double>(1.0, std::min<double>(static_cast<double>(tris.size()) / 4.0, 1 << 24));
  rows_ = std::clamp(static_cast<int>(std::ceil(std::sqrt(cells * h / w))), 1, 1 << 12);
  cols_ = std::clamp(static_cast<int>(std::ceil(cells / rows_)), 1, 1 << 12);
  cellN_ = h / rows_;
  cellE_ = w / cols_;
  // start_ holds one offset per cell plus a final total. Pass 0 counts into start_[cell + 1], then
  // the prefix sum makes start_[c] the first slot of cell c in items_, and fill is each cell's
  // write cursor.
  start_.assign(static_cast<std::size_t>(rows_) * cols_ + 1, 0);
  const double invN = 1.0 / cellN_, invE = 1.0 / cellE_;
  // The cell of a scaled coordinate, clamped to the grid (truncation is the floor once clamped at 0).
  auto cell = [](double x, int count) { return x <= 0 ? 0 : x >= count - 1 ? count - 1 : static_cast<int>(x); };
  // Two passes over the same triangles in the same order: count, then fill, so each cell lists its
  // triangles in ascending order and "the first containing triangle" is the same as a full scan.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint32_t> fill;
    if (pass == 1) {
      for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
      items_.resize(start_.back());
      fill.assign(start_.begin(), start_.end() - 1);
    }
    for (std::size_t k = 0; k < tris.size(); ++k) {
      const Triangle& t = tris[k];
      if (!validTriangle(t, verts.size())) continue;
      double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
      for (int i : t) {
        lo[0] = std::min(lo[0], verts[i].n), hi[0] = std::max(hi[0], verts[i].n);
        lo[1] = std::min(lo[1], verts[i].e), hi[1] = std::max(hi[1], verts[i].e);
      }
      // Triangles with a non-finite corner are left out of the grid.
      if (!std::isfinite(lo[0] + lo[1] + hi[0] + hi[1])) continue;
      // The pad, scaled to the triangle and at least 1e-11, lists a triangle that touches a cell
      // border in the cells on both sides.
      const double pad = 1e-8 * std::max({hi[0] - lo[0], hi[1] - lo[1], 1e-3});
      const int r0 = cell((lo[0] - pad - minN_) * invN, rows_), r1 = cell((hi[0] + pad - minN_) * invN, rows_);
      const int c0 = cell((lo[1] - pad - minE_) * invE, cols_), c1 = cell((hi[1] + pad - minE_) * invE, cols_);
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          const std::size_t cell = static_cast<std::size_t>(r) * cols_ + c;
          if (pass == 0)
            ++start_[cell + 1];
          else
            items_[fill[cell]++] = static_cast<std::uint32_t>(k);
        }
    }
  }
}

int TinLocator::triangleAt(double n, double e) const {
  if (rows_ == 0 || !std::isfinite(n) || !std::isfinite(e)) return -1;
  const double fr = std::floor((n - minN_) / cellN_), fc = std::floor((e - minE_) / cellE_);
  // A position just outside the grid can still be within a triangle's tolerance.
  if (fr < -1 || fc < -1 || fr > rows_ || fc > cols_) return -1;
  // Positions up to one cell outside are clamped to the edge cell: fr = -1 reads row 0, so
  // boundary triangles can still accept them within tolerance.
  const int r = std::clamp(static_cast<int>(fr), 0, rows_ - 1), c = std::clamp(static_cast<int>(fc), 0, cols_ - 1);
  const std::size_t cell = static_cast<std::size_t>(r) * cols_ + c;
  for (std::uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
    const Triangle& t = tris_[items_[k]];
    auto w = weights(verts_[t[0]], verts_[t[1]], verts_[t[2]], n, e);
    if (w && contains(*w)) return static_cast<int>(items_[k]);
  }
  return -1;
}

std::optional<double> TinLocator::elevationAt(double n, double e) const {
  const int k = triangleAt(n, e);
  if (k < 0) return std::nullopt;
  const Triangle& t = tris_[k];
  // triangleAt returned k only when these same weights existed, so the dereference has a value.
  return levelIn(verts_, t, *weights(verts_[t[0]], verts_[t[1]], verts_[t[2]], n, e));
}

std::string triKey(std::string_view a, std::string_view b, std::string_view c) {
  std::array<std::string_view, 3> s = {a, b, c};
  // Sorting makes the key independent of corner order: B, A, C gives "A|B|C".
  std::sort(s.begin(), s.end());
  std::string k;
  k.reserve(a.size() + b.size() + c.size() + 2);
  k.append(s[0]).append("|").append(s[1]).append("|").append(s[2]);
  return k;
}

std::vector<Triangle> applyTinEdits(const std::vector<Triangle>& tris, const std::vector<Str>& surfIds,
                                    const TinEdits& edits) {
  if (edits.removed.empty() && edits.added.empty()) return tris;
  std::unordered_set<std::string> removed;
  for (const Str& k : edits.removed) removed.insert(k.str());
  std::unordered_set<std::string> present;
  std::vector<Triangle> out;
  out.reserve(tris.size() + edits.added.size());
  for (const Triangle& t : tris) {
    std::string k = triKey(surfIds[t[0]].view(), surfIds[t[1]].view(), surfIds[t[2]].view());
    if (removed.count(k)) continue;
    out.push_back(t);
    // present holds the keys of kept triangles, so an added triangle already in the mesh, or added
    // twice, is left out.
    present.insert(std::move(k));
  }
  std::unordered_map<std::string_view, int> first;
  for (std::size_t i = 0; i < surfIds.size(); ++i) first.emplace(surfIds[i].view(), static_cast<int>(i));
  for (const auto& triple : edits.added) {
    if (triple.size() != 3) continue;
    // An added triple needs three distinct ids, each a surface point. Added triangles come after
    // all kept ones, so kept ones answer overlapping lookups first.
    if (triple[0] == triple[1] || triple[1] == triple[2] || triple[0] == triple[2]) continue;
    Triangle t;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      auto it = first.find(triple[i].view());
      ok = it != first.end();
      if (ok) t[i] = it->second;
    }
    if (!ok || !present.insert(tripleKey(triple)).second) continue;
    out.push_back(t);
  }
  return out;
}

bool hasTinEdits(const Project& job) {
  // Only removals or additions count; extra alone does not.
  return job.tinEdits && (!job.tinEdits->removed.empty() || !job.tinEdits->added.empty());
}

Job removeTriangle(const Job& job, const Str& a, const Str& b, const Str& c) {
  const std::string key = triKey(a.view(), b.view(), c.view());
  TinEdits edits = job->tinEdits.value_or(TinEdits{});
  // Removing a triangle already removed leaves the job unchanged. Removing one that was hand-added
  // drops that addition instead of recording a removal.
  for (const Str& k : edits.removed)
    if (k.view() == key) return job;
  auto it = std::find_if(edits.added.begin(), edits.added.end(),
                         [&](const std::vector<Str>& t) { return tripleKey(t) == key; });
  if (it != edits.added.end()) {
    edits.added.erase(it);
  } else {
    edits.removed.push_back(Str(key));
  }
  return withEdits(job, std::move(edits));
}

Job addTriangle(const Job& job, const Str& a, const Str& b, const Str& c) {
  // The ids must be distinct and each must name some point of the job; applyTinEdits later ignores
  // any that is not a surface point.
  if (a == b || b == c || a == c) return job;
  bool fa = false, fb = false, fc = false;
  job->points.forEach([&](const Point& p) {
    fa = fa || p.pt == a, fb = fb || p.pt == b, fc = fc || p.pt == c;
  });
  if (!fa || !fb || !fc) return job;
  const std::string key = triKey(a.view(), b.view(), c.view());
  TinEdits edits = job->tinEdits.value_or(TinEdits{});
  // A repeated addition changes nothing, and adding a removed triangle cancels its removal.
  for (const auto& t : edits.added)
    if (tripleKey(t) == key) return job;
  auto it = std::find_if(edits.removed.begin(), edits.removed.end(), [&](const Str& k) { return k.view() == key; });
  if (it != edits.removed.end())
    edits.removed.erase(it);
  else
    edits.added.push_back({a, b, c});
  return withEdits(job, std::move(edits));
}

Job swapEdge(const Job& job, const std::array<Str, 4>& ids, const SurfaceTin& tin) {
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (ids[i] == ids[j]) return job;
  auto among = [&](const Str& s) { return std::find(ids.begin(), ids.end(), s) != ids.end(); };
  std::vector<const Triangle*> found;
  for (const Triangle& t : tin.tris) {
    if (among(tin.ids[t[0]]) && among(tin.ids[t[1]]) && among(tin.ids[t[2]])) {
      found.push_back(&t);
      if (found.size() > 2) return job;
    }
  }
  // Exactly two current triangles must lie wholly on the four ids; any other count leaves the job
  // unchanged.
  if (found.size() != 2) return job;
  std::array<Str, 3> t1 = {tin.ids[(*found[0])[0]], tin.ids[(*found[0])[1]], tin.ids[(*found[0])[2]]};
  std::array<Str, 3> t2 = {tin.ids[(*found[1])[0]], tin.ids[(*found[1])[1]], tin.ids[(*found[1])[2]]};
  std::vector<Str> shared;
  Str apex1, apex2;
  for (const Str& s : t1) {
    if (std::find(t2.begin(), t2.end(), s) != t2.end())
      shared.push_back(s);
    else
      apex1 = s;
  }
  for (const Str& s : t2)
    if (std::find(t1.begin(), t1.end(), s) == t1.end()) apex2 = s;
  // The two must share an edge and are replaced across the other diagonal: A,B,C and B,C,D become
  // A,D,B and A,D,C. Because removals and additions cancel, swapping back cancels the entries made
  // by the first swap.
  if (shared.size() != 2 || !apex1.has() || !apex2.has()) return job;
  Job j = removeTriangle(job, t1[0], t1[1], t1[2]);
  j = removeTriangle(j, t2[0], t2[1], t2[2]);
  j = addTriangle(j, apex1, apex2, shared[0]);
  j = addTriangle(j, apex1, apex2, shared[1]);
  return j;
}

Job clearTinEdits(const Job& job) {
  if (!job->tinEdits) return job;
  Project p = *job;
  p.tinEdits.reset();
  return makeJob(std::move(p));
}

InterpolateResult interpolateRl(const Job& job, const std::vector<Str>& ids) {
  InterpolateResult r{job};
  // Levels come from the surface of the points as resolveHeights returns them, with the job's
  // breaklines and edits.
  const PVec<Point> resolved = resolveHeights(job->points, job->layers);
  SurfaceTin tin = surfaceTin(resolved, &job->strings, job->tinEdits ? &*job->tinEdits : nullptr, job->layers);
  if (tin.verts.size() < 3) return r;
  TinLocator locator(tin.verts, tin.tris);
  std::unordered_set<std::string_view> wanted;
  for (const Str& s : ids) wanted.insert(s.view());
  // level follows the points' visit order; NaN marks a point to leave unchanged.
  std::vector<double> level(job->points.size(), std::numeric_limits<double>::quiet_NaN());
  std::size_t i = 0;
  job->points.forEach([&](const Point& p) {
    const std::size_t k = i++;
    if (!inModelSpace(p.space)) return;
    // An empty id list means every model-space point. Points with a stored height are counted as
    // kept and never overwritten.
    if (!wanted.empty() && !wanted.count(p.pt.view())) return;
    if (storedZ(p).has()) {
      ++r.keptMeasured;
      return;
    }
    auto z = locator.elevationAt(p.n, p.e);
    // No containing triangle, or one with a corner lacking a height, counts as missed.
    if (!z) {
      ++r.missed;
      return;
    }
    level[k] = *z;
    ++r.count;
  });
  if (r.count == 0) return r;
  i = 0;
  PVec<Point> points = job->points.map(
      [&](const Point& p) {
        const double z = level[i++];
        if (std::isnan(z)) return p;
        Point q = p;
        q.z = z;
        return q;
      },
      [](const Point& a, const Point& b) { return !(a.z == b.z); });
  Project p = *job;
  p.points = points;
  r.job = makeJob(std::move(p));
  return r;
}

}  // namespace varnel::surface
