/*
 * Builds a new job from imported points and lines. Layers they name that the empty job lacks are
 * appended once each, in first-seen order with points before lines, and the points are set last
 * through setPoints with the given action.
 */
#include "io/common/import_job.h"

#include <unordered_set>

#include "store/job_ops.h"

namespace varnel {

Project newImportedJob(std::string_view name, std::vector<Point> points, std::vector<SurveyString> lines,
                       std::string_view action, const Clock& clock) {
  Job base = emptyJob(clock, name);
  Project p = *base;
  std::unordered_set<std::string> have;
  p.layers.forEach([&](const Layer& l) { have.insert(l.name.str()); });
  std::vector<Str> added;
  auto want = [&](const Str& layer) {
    // Unset, empty and already known names are skipped; inserting into have also removes repeats
    // within the import.
    if (!layer.has() || layer.view().empty() || !have.insert(layer.str()).second) return;
    added.push_back(layer);
  };
  for (const Point& pt : points) want(pt.layer);
  for (const SurveyString& s : lines) want(s.layer);
  PVec<Layer> all = p.layers;
  for (const Str& name : added) {
    Layer l;
    l.name = name;
    l.hex = Str(IMPORTED_LAYER_HEX);
    l.visible = true;
    all = all.push_back(std::move(l));
  }
  p.layers = all;
  p.strings = PVec<SurveyString>::fromVector(std::move(lines));
  Job withLayers = makeJob(std::move(p));
  return *setPoints(withLayers, PVec<Point>::fromVector(std::move(points)), clock, action);
}

}  // namespace varnel
