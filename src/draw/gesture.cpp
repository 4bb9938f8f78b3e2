/*
 * Turns raw pointer events over the canvas into reports to the sink: selections, prompt picks,
 * rectangles, label and block moves, pans and text requests. A press arms at most one gesture (a
 * pan, a label drag, a block drag, a band, or a world-box corner), move updates the overlay and
 * promotes the armed gesture to moved once the pointer passes the drag threshold, and release ends
 * it and reports the outcome. A click happens only on release, when no finished gesture suppressed
 * it and the left press began here. In world-box mode a press and release without movement parks
 * the first corner, and the next release finishes the rectangle. The selection is kept as a copy,
 * edited, and reported whole.
 */
#include "draw/gesture.h"

#include <algorithm>
#include <cmath>

#include "draw/text.h"

namespace varnel::draw {

namespace {

// Strictly greater than the threshold: a 3 px move along one axis is not a drag, while (3, 1)
// gives about 3.16 px and is.
bool beyond(ScreenPt a, ScreenPt b) { return std::hypot(a.x - b.x, a.y - b.y) > DRAG_THRESHOLD_PX; }

// Shift only removes and takes precedence over ctrl, ctrl toggles, and no modifier (or alt alone)
// only adds; an id already present is never added twice.
void toggleIn(std::vector<Str>& list, const Str& id, Modifiers mods) {
  auto it = std::find(list.begin(), list.end(), id);
  if (mods.shift) {
    if (it != list.end()) list.erase(it);
  } else if (mods.ctrl) {
    if (it != list.end())
      list.erase(it);
    else
      list.push_back(id);
  } else if (it == list.end()) {
    list.push_back(id);
  }
}

Str indexText(std::size_t i) { return Str(std::to_string(i)); }

}  // namespace

// The check is by pointer identity, so handing back the same scene keeps a drag alive. A band or
// parked corner survives because it holds screen and world positions, not scene indices.
void GestureController::setScene(std::shared_ptr<const PickScene> scene) {
  if (scene == scene_) return;
  scene_ = std::move(scene);
  labelDrag_.reset();
  blockDrag_.reset();
  overlay_.draggedLabel.reset();
  overlay_.draggedBlock.reset();
  overlay_.hoverPoint.reset();
}

// Leaving pick mode drops the pick hover. Leaving world-box mode drops every part of a half-made
// rectangle. A repaint is requested even when nothing changed.
void GestureController::setModes(const GestureModes& m) {
  if (modes_.pick && !m.pick) overlay_.pickHover.reset();
  if (modes_.worldBox && !m.worldBox) {
    // A later rectangle must not finish one the user never started.
    parked_.reset();
    band_.reset();
    overlay_.band.reset();
    cornerA_.reset();
    cornerB_.reset();
  }
  modes_ = m;
  sink_.overlayChanged();
}

// Only landing asks for the perpendicular reference; rectangle corners always snap without it.
std::optional<SnapResult> GestureController::snapAt(ScreenPt at, bool perpendicular) const {
  if (!scene_) return std::nullopt;
  SnapOptions o;
  o.enabled = snaps_.kinds;
  if (perpendicular) o.perpendicularFrom = snaps_.perpendicularFrom;
  return scene_->snap(at, proj_, o);
}

// Alt or object snaps off disables both the object snap and the grid. An object snap wins over the
// grid and is the only case that writes `*snap`, so callers must start it as empty. A grid step of
// 0 leaves the raw world position.
WorldPt GestureController::cornerAt(ScreenPt at, Modifiers mods, std::optional<SnapResult>* snap) const {
  const bool snapsAllowed = !mods.alt && snaps_.osnapOn;
  if (snapsAllowed)
    if (auto s = snapAt(at, false)) {
      if (snap) *snap = s;
      return {s->n, s->e};
    }
  const WorldPt w = proj_.screenToWorld(at);
  if (snapsAllowed && snaps_.gridStep > 0) return snapToGrid(w, snaps_.gridStep);
  return w;
}

// Order of precedence: a point under the cursor, then an object snap, then the grid, then rounding
// to millimetres. Unlike cornerAt, the grid here is turned off only by alt, not by object snaps
// being off. pointId is set only for a point hit or a vertex snap.
std::optional<GestureController::Landing> GestureController::landing(ScreenPt at, Modifiers mods) const {
  if (!scene_) return std::nullopt;
  Landing l;
  // The first point among the hits wins, in hitTest order; lines and other hits are skipped here.
  for (const Hit& h : scene_->hitTest(at, proj_)) {
    if (h.kind != Hit::Point) continue;
    const Point& p = scene_->project().points[h.index];
    l.at = {p.n, p.e};
    l.pointId = p.pt;
    l.how = "point";
    l.snap = SnapResult{p.n, p.e, SnapKind::Vertex, p.pt, h.px};
    return l;
  }
  if (!mods.alt && snaps_.osnapOn)
    if (auto s = snapAt(at, true)) {
      l.at = {s->n, s->e};
      l.pointId = s->kind == SnapKind::Vertex ? s->pt : Str();
      l.snap = s;
      l.how = "snap";
      return l;
    }
  const WorldPt w = proj_.screenToWorld(at);
  if (!mods.alt && snaps_.gridStep > 0) {
    l.at = snapToGrid(w, snaps_.gridStep);
    l.how = "grid";
    return l;
  }
  l.at = snapToMm(w);
  l.how = "mm";
  return l;
}

// Priority is point, then line by index, then label within SNAP_PX, then block; when none is
// found, the default target with kind "empty" is returned.
PlotContextTarget GestureController::targetAt(ScreenPt at) const {
  PlotContextTarget t;
  if (!scene_) return t;
  const std::vector<Hit> hits = scene_->hitTest(at, proj_);
  for (const Hit& h : hits)
    if (h.kind == Hit::Point) return {"point", std::string(scene_->project().points[h.index].pt.view())};
  for (const Hit& h : hits)
    if (h.kind == Hit::String) return {"string", std::to_string(h.index)};
  if (auto a = scene_->labelAt(at, proj_, SNAP_PX))
    return {"annotation", std::string(scene_->project().annotations[*a].id.view())};
  if (auto b = scene_->blockAt(at, proj_)) return {"blockRef", std::string(scene_->scene().blocks[b->instance].id.view())};
  return t;
}

// Every press clears the click suppression. Only a left press marks that the press began here,
// which release later requires before it clicks.
void GestureController::press(ScreenPt at, int button, Modifiers mods) {
  suppressClick_ = false;
  if (button == LeftButton) pressedHere_ = true;
  pressMods_ = mods;
  // Buttons 3 and up go straight to the sink. The right button falls through to the non-left
  // return below and does nothing on press.
  if (button >= 3) {
    sink_.extraButton(button, at);
    return;
  }
  if (button == MiddleButton) {
    panning_ = true;
    sink_.panStart(at);
    return;
  }
  if (button != LeftButton) return;
  // Insert and text modes act only on click, at release.
  if (modes_.insert || modes_.text) return;
  if (modes_.worldBox) {
    // While a corner is parked, the press is ignored so that the next release finishes the
    // rectangle.
    if (parked_) return;
    std::optional<SnapResult> snap;
    cornerA_ = cornerAt(at, mods, &snap);
    // The band starts at the snapped corner's screen position, so the drawn rectangle and the
    // reported corner agree.
    const ScreenPt anchor = snap ? proj_.worldToScreen({snap->n, snap->e}) : at;
    band_ = Band{anchor, anchor, false, false};
    return;
  }
  if (!scene_) return;
  const std::vector<Hit> hits = scene_->hitTest(at, proj_);
  // A press on a point arms nothing, and the release still reaches click and selects it.
  for (const Hit& h : hits)
    if (h.kind == Hit::Point) return;  // points are never dragged
  // There are no point hits here, so any hit means a line lies under the cursor; that widens or
  // narrows the label tolerance.
  const bool lineUnder = !hits.empty();
  // Drags arm only in plain selection with no modifiers. Labels are tried before blocks, and a
  // block only where no line was hit.
  if (modes_.plainSelection() && !mods.any()) {
    if (auto a = scene_->labelAt(at, proj_, labelPickTolerance(lineUnder))) {
      labelDrag_ = LabelDrag{*a, at, false, {}};
      return;
    }
    if (hits.empty())
      if (auto b = scene_->blockAt(at, proj_)) {
        blockDrag_ = BlockDrag{b->instance, at, false, {}};
        return;
      }
  }
  // A band starts only on empty space. Shift at press time, not at release, decides whether it
  // subtracts.
  if (hits.empty() && (modes_.commandBox || modes_.markPick || (modes_.plainSelection())))
    band_ = Band{at, at, false, mods.shift};
}

// The hover card shows only when no gesture is under way, outside pick, insert and text modes, and
// only if the first hit is a point.
void GestureController::move(ScreenPt at, Modifiers mods, bool /*leftHeld*/) {
  overlay_.cursor = at;
  const bool gesture = panning_ || labelDrag_ || blockDrag_ || band_;
  // Hover card.
  overlay_.hoverPoint.reset();
  if (!gesture && !modes_.pick && !modes_.insert && !modes_.text && scene_)
    if (auto h = scene_->hitTest(at, proj_); !h.empty() && h.front().kind == Hit::Point) overlay_.hoverPoint = h.front().index;
  if (panning_) {
    sink_.panMove(at);
    return;
  }
  // A drag becomes moved only after leaving the threshold around its press, and it stays moved
  // even if the pointer returns.
  if (labelDrag_) {
    if (!labelDrag_->moved && beyond(at, labelDrag_->press)) labelDrag_->moved = true;
    if (labelDrag_->moved) {
      WorldPt w = proj_.screenToWorld(at);
      // The label follows the grid only with object snaps on and no alt. `live` keeps the last
      // position for the report on release.
      if (snaps_.gridStep > 0 && !mods.alt && snaps_.osnapOn) w = snapToGrid(w, snaps_.gridStep);
      labelDrag_->live = w;
      overlay_.draggedLabel = std::pair{scene_->project().annotations[labelDrag_->annotation].id, w};
      sink_.overlayChanged();
    }
    return;
  }
  if (blockDrag_) {
    if (!blockDrag_->moved && beyond(at, blockDrag_->press)) blockDrag_->moved = true;
    if (blockDrag_->moved) {
      // The offset stays in screen pixels here; release converts it to a world offset.
      blockDrag_->offset = {at.x - blockDrag_->press.x, at.y - blockDrag_->press.y};
      overlay_.draggedBlock = std::pair{blockDrag_->slot, blockDrag_->offset};
      sink_.overlayChanged();
    }
    return;
  }
  if (band_) {
    // The overlay repaints even before the band moves. A non-world band counts as crossing when
    // its end has a smaller y than its press.
    if (!band_->moved && beyond(at, band_->press)) band_->moved = true;
    if (band_->moved) {
      ScreenPt end = at;
      if (modes_.worldBox) {
        std::optional<SnapResult> snap;
        cornerB_ = cornerAt(at, mods, &snap);
        overlay_.marker = snap;
        if (snap) end = proj_.worldToScreen({snap->n, snap->e});
      }
      band_->end = end;
      overlay_.band = normalisedRect(band_->press, end);
      overlay_.bandCrossing = !modes_.worldBox && end.y < band_->press.y;
    }
    sink_.overlayChanged();
    return;
  }
  // After a parked first corner no button is held. The rectangle follows the cursor from the
  // parked screen point, and the second corner snaps live.
  if (parked_) {
    std::optional<SnapResult> snap;
    cornerB_ = cornerAt(at, mods, &snap);
    overlay_.marker = snap;
    const ScreenPt end = snap ? proj_.worldToScreen({snap->n, snap->e}) : at;
    overlay_.band = normalisedRect(parked_->first, end);
    overlay_.bandCrossing = false;
    sink_.overlayChanged();
    return;
  }
  // When idle, the marker previews where a pick would land, where a vertex would be inserted, or
  // the world-box corner snap.
  overlay_.marker.reset();
  if (modes_.pick) {
    if (auto l = landing(at, mods)) {
      overlay_.pickHover = l->at;
      overlay_.marker = l->snap;
    }
  } else if (modes_.insert && scene_) {
    if (auto f = scene_->insertVertexAt(at, proj_))
      overlay_.marker = SnapResult{f->n, f->e, SnapKind::Edge, Str(), f->px};
  } else if (modes_.worldBox) {
    std::optional<SnapResult> snap;
    cornerAt(at, mods, &snap);
    overlay_.marker = snap;
  }
  sink_.overlayChanged();
}

// Release runs in a fixed order: the pan ends, drags commit, a parked rectangle finishes, a band
// resolves, and only then can a click happen.
void GestureController::release(std::optional<ScreenPt> at, int button, Modifiers mods) {
  if (panning_) {
    panning_ = false;
    sink_.panEnd();
  }
  if (labelDrag_) {
    if (labelDrag_->moved) {
      sink_.moveLabel(scene_->project().annotations[labelDrag_->annotation].id, labelDrag_->live.n, labelDrag_->live.e);
      suppressClick_ = true;
    }
    labelDrag_.reset();
    overlay_.draggedLabel.reset();
  }
  if (blockDrag_) {
    // The slot check keeps the lookup within the current scene's block list.
    if (blockDrag_->moved && blockDrag_->slot < scene_->scene().blocks.size()) {
      const BlockInstance& inst = scene_->scene().blocks[blockDrag_->slot];
      // Subtracting the world position of screen (0, 0) removes the projection's translation and
      // leaves only the world displacement, which is added to the block's anchor.
      const WorldPt o = proj_.screenToWorld(blockDrag_->offset), z = proj_.screenToWorld({0, 0});
      sink_.moveBlock(inst.id, inst.at.n + (o.n - z.n), inst.at.e + (o.e - z.e));
      suppressClick_ = true;
    }
    blockDrag_.reset();
    overlay_.draggedBlock.reset();
  }
  // Finishing needs a position, so leave (which passes none) keeps a parked corner. Returning
  // early means this release never clicks.
  if (parked_ && at) {
    std::optional<SnapResult> snap;
    const WorldPt b = cornerAt(*at, mods, &snap);
    const WorldPt a = parked_->second;
    parked_.reset();
    band_.reset();
    overlay_.band.reset();
    overlay_.marker.reset();
    sink_.worldRectangle(a, b);
    suppressClick_ = true;
    pressedHere_ = false;
    sink_.overlayChanged();
    return;
  }
  if (band_) {
    const Band b = *band_;
    band_.reset();
    overlay_.band.reset();
    // An unmoved world-box band parks its first corner, but only when a position exists. A band
    // that did not move in any other mode falls through to click.
    if (modes_.worldBox && !b.moved && cornerA_ && at) {
      parked_ = std::pair{b.press, *cornerA_};
      suppressClick_ = true;
    } else if (b.moved && modes_.worldBox) {
      // A corner that never snapped falls back to the raw projection of its band end.
      const WorldPt a = cornerA_.value_or(proj_.screenToWorld(b.press));
      const WorldPt e = cornerB_.value_or(proj_.screenToWorld(b.end));
      sink_.worldRectangle(a, e);
      suppressClick_ = true;
    } else if (b.moved && modes_.markPick) {
      sink_.markPick(b.end, normalisedRect(b.press, b.end));
      suppressClick_ = true;
    } else if (b.moved) {
      // Dragging toward a smaller y selects by crossing; otherwise the box must enclose what it
      // selects.
      boxSelect(normalisedRect(b.press, b.end), b.end.y < b.press.y, b.subtract);
      suppressClick_ = true;
    }
    cornerB_.reset();
  }
  overlay_.marker.reset();
  // A click needs the left button, a position, no finished gesture, and a left press on this
  // canvas.
  if (button == LeftButton && at && !suppressClick_ && pressedHere_) click(*at, mods);
  suppressClick_ = false;
  pressedHere_ = false;
  sink_.overlayChanged();
}

// In command-box mode only points and lines are reported, and the selection is left untouched.
// Otherwise each entity kind is merged into a copy that replaces the selection in one step.
void GestureController::boxSelect(const ScreenRect& r, bool crossing, bool subtract) {
  if (!scene_) return;
  const BoxResult box = scene_->box(r, crossing ? MarqueeMode::Crossing : MarqueeMode::Window, proj_);
  const Project& p = scene_->project();
  if (modes_.commandBox) {
    std::vector<Str> ids;
    for (std::size_t i : box.points) ids.push_back(p.points[i].pt);
    sink_.commandBox(ids, box.lines);
    return;
  }
  Selection s = selection_;
  const Modifiers m{subtract, false, false};
  // Adding checks membership through a set once, not one scan of the list per entity.
  auto apply = [&](std::vector<Str>& list, const std::vector<Str>& ids) {
    if (subtract) {
      std::vector<std::string_view> drop;
      for (const Str& id : ids) drop.push_back(id.view());
      std::sort(drop.begin(), drop.end());
      std::erase_if(list, [&](const Str& x) { return std::binary_search(drop.begin(), drop.end(), x.view()); });
      return;
    }
    std::vector<std::string_view> have;
    for (const Str& x : list) have.push_back(x.view());
    std::sort(have.begin(), have.end());
    for (const Str& id : ids)
      if (!std::binary_search(have.begin(), have.end(), id.view())) list.push_back(id);
  };
  std::vector<Str> ids;
  for (std::size_t i : box.points) ids.push_back(p.points[i].pt);
  apply(s.points, ids);
  ids.clear();
  for (std::size_t i : box.lines) ids.push_back(indexText(i));
  apply(s.strings, ids);
  ids.clear();
  for (std::size_t i : box.annotations) ids.push_back(p.annotations[i].id);
  apply(s.annotations, ids);
  ids.clear();
  for (std::size_t i : box.hatches) ids.push_back(p.hatches[i].id);
  if (!s.hatches) s.hatches.emplace();
  apply(*s.hatches, ids);
  ids.clear();
  for (std::size_t i : box.blockRefs) ids.push_back(p.blockRefs[i].id);
  if (!s.blockRefs) s.blockRefs.emplace();
  apply(*s.blockRefs, ids);
  static_cast<void>(m);
  selection_ = s;
  sink_.selectionChanged(selection_);
}

// The kind text picks the list. An unmatched kind changes nothing but is still reported. Hatch and
// block lists are created on first use.
void GestureController::applyToSelection(const std::string& kind, const Str& id, Modifiers mods) {
  Selection s = selection_;
  if (kind == "point") toggleIn(s.points, id, mods);
  if (kind == "string") toggleIn(s.strings, id, mods);
  if (kind == "annotation") toggleIn(s.annotations, id, mods);
  if (kind == "hatch") {
    if (!s.hatches) s.hatches.emplace();
    toggleIn(*s.hatches, id, mods);
  }
  if (kind == "blockRef") {
    if (!s.blockRefs) s.blockRefs.emplace();
    toggleIn(*s.blockRefs, id, mods);
  }
  selection_ = s;
  sink_.selectionChanged(selection_);
}

// At height 1, the font size from textPlacement is the pixels per world unit at the current zoom,
// and it fills the request's pxPerM.
TextPlaceRequest GestureController::placeRequest(WorldPt at, std::optional<double> bearing) const {
  TextAnnotation t;
  t.n = at.n;
  t.e = at.e;
  t.height = 1;
  if (bearing) t.rot = OptNum(*bearing);
  const TextPlacement pl = textPlacement(t, proj_);
  return {at.n, at.e, pl.x, pl.y, pl.fontPx, bearing, pl.rotateDeg};
}

// The active mode is checked in order: mark pick, hatch pick, pick, insert, text, then selection.
void GestureController::click(ScreenPt at, Modifiers mods) {
  if (!scene_) return;
  const Project& p = scene_->project();
  const WorldPt w = proj_.screenToWorld(at);
  if (modes_.markPick) {
    sink_.markPick(at, std::nullopt);
    return;
  }
  if (modes_.hatchPick) {
    sink_.hatchPick(scene_->closedStringAt(at, proj_), w);
    return;
  }
  if (modes_.pick) {
    // A typed snap override beats everything else. Next, an ambiguous spot with two or more
    // candidates asks the user, but only without modifiers. Then come a point, a line when lines
    // are allowed, and finally the landing.
    if (modes_.pickSnap)
      if (auto r = scene_->typed(*modes_.pickSnap, w)) {
        sink_.pick(r->n, r->e, r->pt);
        return;
      }
    if (!mods.any()) {
      const std::vector<std::size_t> amb = scene_->ambiguous(at, proj_);
      if (amb.size() >= 2) {
        sink_.ambiguousPick(amb, at, "pick");
        return;
      }
    }
    const std::vector<Hit> hits = scene_->hitTest(at, proj_);
    for (const Hit& h : hits)
      if (h.kind == Hit::Point) {
        sink_.pick(p.points[h.index].n, p.points[h.index].e, p.points[h.index].pt);
        return;
      }
    if (modes_.pickLines)
      for (const Hit& h : hits)
        if (h.kind == Hit::String) {
          sink_.pickLine(h.index, w);
          return;
        }
    if (auto l = landing(at, mods)) sink_.pick(l->at.n, l->at.e, l->pointId);
    return;
  }
  if (modes_.insert) {
    if (auto f = scene_->insertVertexAt(at, proj_)) sink_.insertVertex(f->line, f->segment, f->n, f->e);
    return;
  }
  if (modes_.text) {
    if (!mods.alt)
      if (auto t = scene_->tangentAt(at, proj_)) {
        sink_.placeText(placeRequest({t->n, t->e}, t->bearing));
        return;
      }
    WorldPt a = w;
    if (snaps_.gridStep > 0 && !mods.alt) a = snapToGrid(w, snaps_.gridStep);
    sink_.placeText(placeRequest(a, std::nullopt));
    return;
  }
  // Clicks in these modes do nothing; their rectangles come from bands.
  if (modes_.commandBox || modes_.worldBox) return;
  const std::vector<Hit> hits = scene_->hitTest(at, proj_);
  // A block is chosen first only when nothing was hit, no filter applies, and it was not found
  // through its label, so the label branch below can take the label instead.
  if (hits.empty() && modes_.filter == PickFilter::All)
    if (auto b = scene_->blockAt(at, proj_); b && !b->byLabel) {
      applyToSelection("blockRef", scene_->scene().blocks[b->instance].id, mods);
      return;
    }
  std::optional<Hit> hit;
  if (!hits.empty()) {
    // The ambiguity prompt is skipped when filtering to lines or when a modifier is held.
    if (modes_.filter != PickFilter::Strings && !mods.any()) {
      const std::vector<std::size_t> amb = scene_->ambiguous(at, proj_);
      if (amb.size() >= 2) {
        sink_.ambiguousPick(amb, at, "select");
        return;
      }
    }
    // The cycle state carries between clicks, so pickCycle can relate this click to earlier ones.
    PickCycleResult r = pickCycle(hits, modes_.filter, at, cycle_);
    cycle_ = r.state;
    hit = r.hit;
  }
  // A label is tried unless a point was hit. Its tolerance depends on whether any hit was chosen.
  if (modes_.filter == PickFilter::All && (!hit || hit->kind != Hit::Point))
    if (auto a = scene_->labelAt(at, proj_, labelPickTolerance(hit.has_value()))) {
      applyToSelection("annotation", p.annotations[*a].id, mods);
      return;
    }
  // With nothing hit, a hatch is tried before a block. A plain click on empty space clears the
  // selection, while a modified one keeps it.
  if (!hit) {
    if (modes_.filter == PickFilter::All)
      if (auto h = scene_->hatchAt(at, proj_)) {
        applyToSelection("hatch", p.hatches[*h].id, mods);
        return;
      }
    if (modes_.filter == PickFilter::All)
      if (auto b = scene_->blockAt(at, proj_)) {
        applyToSelection("blockRef", scene_->scene().blocks[b->instance].id, mods);
        return;
      }
    if (!mods.any()) {
      selection_ = Selection{};
      sink_.selectionChanged(selection_);
    }
    return;
  }
  if (hit->kind == Hit::Point)
    applyToSelection("point", p.points[hit->index].pt, mods);
  else
    applyToSelection("string", indexText(hit->index), mods);
}

// The replayed press uses the modifiers of the earlier press. An annotation target opens the text
// editor and drops any label drag that replay armed. The request comes from the drawn annotation,
// with pxPerM from a unit-height copy. If the label lookup finds nothing, the target is activated
// instead.
void GestureController::doubleClick(ScreenPt at, int button) {
  // The second press of a double-click is still a press: a drag or band may start from it.
  press(at, button, pressMods_);
  if (button != LeftButton || modes_.pick || modes_.insert || modes_.text || !scene_) return;
  const PlotContextTarget t = targetAt(at);
  if (t.kind == "empty") return;
  if (t.kind == "annotation") {
    labelDrag_.reset();
    if (auto a = scene_->labelAt(at, proj_, SNAP_PX)) {
      const TextAnnotation& ann = scene_->project().annotations[*a];
      const TextAnnotation drawn = drawnAnnotation(ann);
      const TextPlacement pl = textPlacement(drawn, proj_);
      TextAnnotation unit = drawn;
      unit.height = 1;
      TextPlaceRequest r{drawn.n, drawn.e, pl.x, pl.y, textPlacement(unit, proj_).fontPx, std::nullopt, pl.rotateDeg};
      if (drawn.rot.has()) r.bearing = drawn.rot.value();
      sink_.editText(ann.id, r);
      return;
    }
  }
  sink_.activate(t);
}

void GestureController::rightClick(ScreenPt at) { sink_.contextMenu(at, targetAt(at)); }

// A band with no parked corner is dropped without a report, yet the release that follows still
// commits a moved label or block. Because no position is passed, a parked corner survives and no
// click happens.
void GestureController::leave() {
  if (band_ && !parked_) {
    band_.reset();
    cornerB_.reset();
  }
  overlay_.band.reset();
  overlay_.cursor.reset();
  overlay_.marker.reset();
  overlay_.pickHover.reset();
  overlay_.hoverPoint.reset();
  release(std::nullopt, LeftButton, {});
}

}  // namespace varnel::draw
