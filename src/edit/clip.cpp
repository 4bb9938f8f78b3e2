/*
 * Turns a selection into a block held relative to a base point, and turns blocks back into
 * ordinary job geometry. selectionBase picks the base, and blockFromSelection subtracts it from
 * every coordinate. insertBlock adds coordinates back through scale, rotation and an insertion
 * point, and gives the new items fresh ids. pasteToOriginal instead adds the base back and keeps
 * the copied point ids, settling clashes through a caller-supplied question. Each editing path
 * copies the Project, edits the copy and wraps it with makeJob, so the input job is never
 * modified.
 */
#include "edit/clip.h"

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "edit/ops.h"
#include "edit/selection.h"

namespace varnel::edit {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127; only single-byte
// letters change case.
std::string lower(std::string_view s) {
  std::string t(s);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// The anchor, leader tip and the three dimension points a, b and pos all move with f. Height and
// rotation are left for the caller to adjust.
template <class F>
void moveText(TextAnnotation& t, F f) {
  PlanePoint a = f(PlanePoint{t.n, t.e});
  t.n = a.n, t.e = a.e;
  if (t.leader) {
    PlanePoint l = f(PlanePoint{t.leader->n, t.leader->e});
    t.leader->n = l.n, t.leader->e = l.e;
  }
  if (t.dim) {
    for (NE* x : {&t.dim->a, &t.dim->b, &t.dim->pos}) {
      PlanePoint q = f(PlanePoint{x->n, x->e});
      x->n = q.n, x->e = q.e;
    }
  }
}

// Example: (1, "new point") gives "1 new point" and (3, "new point") gives "3 new points".
std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Fresh ids "{name}{sep}{k}", k from 1, skipping ids in use.
class SeqIds {
 public:
  // The used set is a private copy: ids handed out join it so they never repeat, but the job
  // itself is not touched.
  SeqIds(std::string prefix, TextSet used) : prefix_(std::move(prefix)), used_(std::move(used)) {}
  std::string next() {
    for (;;) {
      // k_ only grows, so with prefix "kerb#" and "kerb#1" in use, the first call gives "kerb#2"
      // and the next "kerb#3".
      std::string id = prefix_ + std::to_string(k_++);
      if (!used_.count(id)) {
        used_.insert(id);
        return id;
      }
    }
  }

 private:
  std::string prefix_;
  TextSet used_;
  std::size_t k_ = 1;
};

// The line ids already in the job, used to seed SeqIds for new lines.
TextSet lineIdSet(const Project& p) {
  TextSet s;
  p.strings.forEach([&](const SurveyString& x) { s.insert(x.id.str()); });
  return s;
}
TextSet textIdSet(const Project& p) {
  TextSet s;
  p.annotations.forEach([&](const TextAnnotation& x) { s.insert(x.id.str()); });
  return s;
}

}  // namespace

PlanePoint selectionBase(const Project& job, const Selection& s) {
  double sn = 0, se = 0;
  std::size_t k = 0;
  IdSet pts(s.points);
  TextSet lineIds;
  for (std::size_t i : selectedLineIndexes(job, s)) {
    const SurveyString& l = job.strings[i];
    // A circle with both centre coordinates counts as its centre alone, and its point ids are not
    // gathered.
    if (l.circle && l.circle->n.has() && l.circle->e.has()) {
      sn += l.circle->n.value(), se += l.circle->e.value(), ++k;
      continue;
    }
    for (const Str& id : l.pts) lineIds.insert(id.str());
  }
  job.points.forEach([&](const Point& p) {
    // Each job point is visited once, so a point both selected and on a selected line counts once.
    // Example: points (0, 0) and (10, 0) plus a circle centred (20, 30) average to (10, 10).
    if (pts.has(p.pt.view()) || lineIds.count(p.pt.view())) sn += p.n, se += p.e, ++k;
  });
  if (k) return {sn / static_cast<double>(k), se / static_cast<double>(k)};
  // Text anchors are used only when no point or circle contributed.
  if (!s.annotations.empty()) {
    IdSet ids(s.annotations);
    job.annotations.forEach([&](const TextAnnotation& t) {
      if (ids.has(t.id.view())) sn += t.n, se += t.e, ++k;
    });
    if (k) return {sn / static_cast<double>(k), se / static_cast<double>(k)};
  }
  return {0, 0};
}

BlockDef blockFromSelection(const Project& job, const Selection& s, std::string_view name, const PlanePoint& base) {
  if (trimmed(name).empty()) throw OperationError("A block needs a name.");
  if (!finite(base.n) || !finite(base.e)) throw OperationError("Block base point must be finite.");
  BlockDef b;
  b.name = Str(trimmed(name));
  const auto lines = selectedLineIndexes(job, s);
  IdSet want(s.points);
  // Unlike selectionBase, the points of circle lines are gathered here too.
  for (std::size_t i : lines)
    for (const Str& id : job.strings[i].pts) want.insert(id.view());
  TextSet seen;
  job.points.forEach([&](const Point& p) {
    // seen keeps only the first job point for each id, so a duplicated id yields one block point.
    if (!want.has(p.pt.view()) || seen.count(p.pt.view())) return;
    seen.insert(p.pt.str());
    Point q = p;
    q.n -= base.n, q.e -= base.e;
    b.points.push_back(std::move(q));
  });
  for (std::size_t i : lines) {
    // Lines keep their ids and point-id lists; only a circle's centre is made relative to base.
    SurveyString l = job.strings[i];
    if (l.circle) {
      if (l.circle->n.has()) l.circle->n = l.circle->n.value() - base.n;
      if (l.circle->e.has()) l.circle->e = l.circle->e.value() - base.e;
    }
    b.strings.push_back(std::move(l));
  }
  if (!s.annotations.empty()) {
    IdSet ids(s.annotations);
    job.annotations.forEach([&](const TextAnnotation& t) {
      if (!ids.has(t.id.view())) return;
      TextAnnotation u = t;
      moveText(u, [&](PlanePoint p) { return PlanePoint{p.n - base.n, p.e - base.e}; });
      b.annotations.push_back(std::move(u));
    });
  }
  if (b.points.empty() && b.strings.empty() && b.annotations.empty())
    throw OperationError("Select some points, lines or text to make a block.");
  return b;
}

Job createBlockFromSelection(const Job& job, const Selection& s, std::string_view name, const PlanePoint& base) {
  BlockDef b = blockFromSelection(*job, s, name, base);
  Project p = *job;
  const std::string key = lower(b.name.view());
  // Any existing block with the same name, ignoring case, is removed first, so this replaces
  // rather than duplicates.
  std::erase_if(p.blocks, [&](const BlockDef& x) { return lower(x.name.view()) == key; });
  p.blocks.push_back(std::move(b));
  return makeJob(std::move(p));
}

PlanePoint blockXform(const PlanePoint& local, const PlanePoint& at, double rotationDeg, double scale) {
  const double t = rotationDeg * std::numbers::pi / 180;
  const double c = std::cos(t), s = std::sin(t);
  const double n = local.n * scale, e = local.e * scale;
  // Scaling comes before the turn. With a 90° rotation, local (n=1, e=0) maps to (n=0, e=1): north
  // swings to east, which is clockwise on a north-up screen.
  return {at.n + n * c - e * s, at.e + e * c + n * s};
}

InsertResult insertBlock(const Job& job, const BlockDef& block, const PlanePoint& at, double rotationDeg,
                         double scale) {
  // Every input is checked before any geometry is built, so a throw leaves nothing half-made.
  if (!finite(at.n) || !finite(at.e) || !finite(rotationDeg) || !finite(scale))
    throw OperationError("Insertion point, rotation and scale must be finite.");
  auto X = [&](const PlanePoint& p) { return blockXform(p, at, rotationDeg, scale); };
  Project p = *job;
  InsertResult r;
  PointIdMinter mint(job->points);
  std::unordered_map<std::string, Str> rename;
  for (const Point& bp : block.points) {
    Point q = bp;
    PlanePoint w = X({bp.n, bp.e});
    q.n = w.n, q.e = w.e;
    // A point's own rotation is shifted only when it has one and the insert is turned.
    if (rotationDeg != 0 && q.rot.has()) q.rot = q.rot.value() + rotationDeg;
    q.pt = Str(mint.next());
    // rename maps each block point id to its new id, so the lines below follow their points.
    rename.emplace(bp.pt.str(), q.pt);
    r.points.push_back(q.pt);
    p.points = p.points.push_back(std::move(q));
  }
  const std::string name = block.name.str();
  SeqIds lineIds(name + "#", lineIdSet(*job)), textIds(name + "-t", textIdSet(*job));
  for (const SurveyString& bs : block.strings) {
    SurveyString s = bs;
    s.id = Str(lineIds.next());
    for (Str& id : s.pts) {
      auto it = rename.find(id.str());
      // A line point id that is not among the block's points keeps its old id.
      if (it != rename.end()) id = it->second;
    }
    if (s.circle) {
      if (s.circle->n.has() && s.circle->e.has()) {
        PlanePoint c = X({s.circle->n.value(), s.circle->e.value()});
        s.circle->n = c.n, s.circle->e = c.e;
      }
      // The absolute scale keeps the radius positive under a mirroring negative scale.
      s.circle->radius *= std::fabs(scale);
    }
    p.strings = p.strings.push_back(std::move(s));
    ++r.lines;
  }
  for (const TextAnnotation& bt : block.annotations) {
    TextAnnotation t = bt;
    t.id = Str(textIds.next());
    moveText(t, X);
    t.height *= std::fabs(scale);
    if (rotationDeg != 0) {
      // Text with no rotation is treated as 90°. The sum is folded into 0..360: unset plus -120
      // gives fmod(-30, 360) = -30, which becomes 330.
      double rot = std::fmod((t.rot.has() ? t.rot.value() : 90.0) + rotationDeg, 360.0);
      if (rot < 0) rot += 360;
      t.rot = rot;
    }
    p.annotations = p.annotations.push_back(std::move(t));
    ++r.texts;
  }
  // When nothing was stamped, the same job object comes back.
  r.job = (r.points.empty() && r.lines == 0 && r.texts == 0) ? job : makeJob(std::move(p));
  return r;
}

CopyResult copySelection(const Project& job, const Selection& s) {
  if (s.empty()) return {{}, "Select something to copy."};
  const PlanePoint base = selectionBase(job, s);
  // A non-empty selection with nothing usable, such as only block references, makes
  // blockFromSelection throw its message here.
  BlockDef b = blockFromSelection(job, s, CLIP_BLOCK_NAME, base);
  std::string status = "Copied " + std::to_string(b.points.size()) + " point(s), " +
                       std::to_string(b.strings.size()) + " line(s), " + std::to_string(b.annotations.size()) +
                       " text. Ctrl+V to paste.";
  return {Clipboard{std::move(b), base}, std::move(status)};
}

ActionResult pasteClip(const Job& job, const Clipboard& clip, const PlanePoint& at) {
  if (clip.empty()) throw OperationError("Nothing copied yet \xE2\x80\x94 select geometry and press Ctrl+C.");
  // Rotation 0 and scale 1 place the block's base-relative coordinates about the picked point.
  // Only the new points become the selection, not the lines or text.
  InsertResult r = insertBlock(job, *clip.block, at, 0, 1);
  Selection sel;
  sel.points = r.points;
  return {r.job, sel,
          "Pasted " + std::to_string(r.points.size()) + " point(s) at E " + fixed(at.e, 3) + " N " + fixed(at.n, 3) +
              "."};
}

namespace {
// The copy's fields over the job's point: every field the copy has, the rest kept.
Point overlay(const Point& mine, const Point& copy) {
  // The job's id is kept. n and e always come from the copy, and each optional field only when the
  // copy has one.
  Point r = mine;
  r.n = copy.n, r.e = copy.e;
  if (copy.z.has()) r.z = copy.z;
  for (auto f : {&Point::code, &Point::desc, &Point::note, &Point::stringName, &Point::symbol, &Point::layer,
                 &Point::color, &Point::space, &Point::sheet})
    if ((copy.*f).has()) r.*f = copy.*f;
  for (auto f : {&Point::rot, &Point::symbolSize, &Point::sigma, &Point::drawOrder})
    if ((copy.*f).has()) r.*f = copy.*f;
  // Flags are copied only when set in the copy, so a false never clears the job's value.
  if (copy.contourable) r.contourable = copy.contourable;
  if (copy.heightOff) r.heightOff = copy.heightOff;
  if (copy.extra.has()) r.extra = copy.extra;
  return r;
}
}  // namespace

ActionResult pasteToOriginal(const Job& job, const Clipboard& clip, const CollisionAsk& ask) {
  if (clip.empty()) throw OperationError("Nothing copied yet \xE2\x80\x94 select geometry and press Ctrl+C.");
  const BlockDef& b = *clip.block;
  const PlanePoint base = clip.base;
  PVec<Point> incoming = PVec<Point>::fromVector(b.points);
  const auto clashing = findCollidingIds(job->points, incoming);
  PointIdRemap remap;
  std::size_t overwritten = 0, renamed = 0;
  if (!clashing.empty()) {
    // A missing ask function is treated like a cancel, and the job comes back unchanged.
    std::optional<CollisionChoice> choice = ask ? ask(clashing) : std::nullopt;
    if (!choice) return {job, {}, "Paste cancelled."};
    remap = buildPointIdRemap(job->points, incoming, choice->strategy,
                              choice->text.empty() ? std::nullopt : std::optional<std::string_view>(choice->text));
  }
  Project p = *job;
  Selection sel;
  std::unordered_map<std::string, Str> finalId;
  std::size_t added = 0;
  for (const Point& bp : b.points) {
    const std::string old = bp.pt.str();
    // Points the chosen strategy drops are skipped, and lines that used them lose those vertices
    // below.
    if (remap.drop.count(old)) continue;
    Point q = bp;
    q.n = bp.n + base.n, q.e = bp.e + base.e;
    if (auto it = remap.rename.find(old); it != remap.rename.end()) q.pt = Str(it->second), ++renamed;
    finalId.emplace(old, q.pt);
    sel.points.push_back(q.pt);
    // The lookup runs on the growing copy, so a point whose final id already exists is overlaid
    // rather than added twice.
    std::size_t i = findPoint(p.points, q.pt.view());
    if (i != npos) {
      p.points = p.points.set(i, overlay(p.points[i], q));
      ++overwritten;
    } else {
      p.points = p.points.push_back(std::move(q));
      ++added;
    }
  }
  // When every copied point was dropped, the job is returned unchanged.
  if (sel.points.empty() && !b.points.empty())
    return {job, {}, "Nothing left to paste \xE2\x80\x94 every copied point was skipped."};
  SeqIds lineIds(std::string(CLIP_BLOCK_NAME) + "#", lineIdSet(*job)),
      textIds(std::string(CLIP_BLOCK_NAME) + "-t", textIdSet(*job));
  for (const SurveyString& bs : b.strings) {
    SurveyString s = bs;
    if (s.circle) {
      if (s.circle->n.has()) s.circle->n = s.circle->n.value() + base.n;
      if (s.circle->e.has()) s.circle->e = s.circle->e.value() + base.e;
    }
    std::vector<Str> pts;
    bool lost = false;
    for (const Str& id : s.pts) {
      auto it = finalId.find(id.str());
      // Any lost vertex clears the line's arcs, since the vertex list no longer matches the copied
      // one.
      if (it == finalId.end()) lost = true;
      else pts.push_back(it->second);
    }
    if (lost) s.arcs.clear();
    // A non-circle line left with fewer than two points is skipped.
    if (!s.circle && pts.size() < 2) continue;
    s.pts = std::move(pts);
    // Lines and text get fresh "__clip#k" and "__clip-tk" ids; only point ids are kept.
    s.id = Str(lineIds.next());
    p.strings = p.strings.push_back(std::move(s));
  }
  for (const TextAnnotation& bt : b.annotations) {
    TextAnnotation t = bt;
    t.id = Str(textIds.next());
    moveText(t, [&](PlanePoint q) { return PlanePoint{q.n + base.n, q.e + base.e}; });
    p.annotations = p.annotations.push_back(std::move(t));
  }
  std::vector<std::string> parts;
  // A renamed point also counts as added or overwritten. Example: added 2 and renamed 1 give
  // "added 2 new points, renamed 1 clashing id".
  if (added) parts.push_back("added " + plural(added, "new point"));
  if (overwritten) parts.push_back("overwrote " + plural(overwritten, "existing point") + " at the same id");
  if (renamed) parts.push_back("renamed " + plural(renamed, "clashing id"));
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? ", " : "") + parts[i];
  if (joined.empty()) joined = "nothing to add";
  return {makeJob(std::move(p)), sel,
          "Pasted to original coordinates (E " + fixed(base.e, 3) + " N " + fixed(base.n, 3) + ") \xE2\x80\x94 " +
              joined + "."};
}

CoordinateCopy coordinatesOfSelection(const Project& job, const Selection& s) {
  CoordinateCopy c;
  // Exactly one point and nothing else must be selected; absent block-reference and hatch lists
  // count as empty.
  const bool one = s.points.size() == 1 && s.strings.empty() && s.annotations.empty() &&
                   (!s.blockRefs || s.blockRefs->empty()) && (!s.hatches || s.hatches->empty());
  std::size_t i = one ? findPoint(job.points, s.points[0].view()) : npos;
  // A selected id missing from the job gives the same error as a wrong selection.
  if (i == npos) {
    c.error = "Select a single point to copy its coordinates.";
    return c;
  }
  const Point& p = job.points[i];
  c.id = p.pt.str();
  // Easting comes first: "1000.000, 2000.000", with ", 12.500" appended when the point has a
  // height.
  c.text = fixed(p.e, 3) + ", " + fixed(p.n, 3);
  if (p.z.has()) c.text += ", " + fixed(p.z.value(), 3);
  return c;
}

std::string coordinateCopyStatus(const CoordinateCopy& c, bool clipboardAccepted) {
  // An error message wins over the clipboard outcome.
  if (!c.error.empty()) return c.error;
  return clipboardAccepted ? "Copied " + c.id + " coordinates: " + c.text
                           : "Clipboard blocked \xE2\x80\x94 " + c.id + ": " + c.text;
}

}  // namespace varnel::edit
