// Small jobs written out by hand for the editing tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "model/rules.h"
#include "model/types.h"

namespace varnel::edit::fx {

// Builds a point from id, northing and easting. The height is unset unless given, and the layer
// defaults to DEFAULT.
inline Point pt(const char* id, double n, double e, OptNum z = {}, const char* layer = "DEFAULT") {
  Point p;
  p.pt = Str(id);
  p.n = n, p.e = e, p.z = z;
  p.layer = Str(layer);
  return p;
}

// Builds a survey string from point ids in order; it is open unless closed is set.
inline SurveyString line(const char* id, std::initializer_list<const char*> ids, bool closed = false,
                         const char* layer = "DEFAULT") {
  SurveyString s;
  s.id = Str(id);
  for (const char* x : ids) s.pts.push_back(Str(x));
  s.closed = closed;
  s.layer = Str(layer);
  return s;
}

// Builds a layer with a name and a hex colour.
inline Layer layer(const char* name, const char* hex = "#112233") {
  Layer l;
  l.name = Str(name);
  l.hex = Str(hex);
  return l;
}

// Wraps points, strings and layers into a Project with a fixed name and fixed timestamps, then
// makes it a Job. Without explicit layers the job has a single DEFAULT layer.
inline Job job(std::vector<Point> points, std::vector<SurveyString> strings = {},
               std::vector<Layer> layers = {layer("DEFAULT", "#FF6B35")}) {
  Project p;
  p.name = Str("t");
  p.created = p.modified = Str("2026-01-01T00:00:00.000Z");
  p.points = PVec<Point>::fromVector(std::move(points));
  p.strings = PVec<SurveyString>::fromVector(std::move(strings));
  p.layers = PVec<Layer>::fromVector(std::move(layers));
  return makeJob(std::move(p));
}

// Copies the project out of j, lets f change the copy and wraps the result, so the Job passed in
// is not altered.
inline Job with(const Job& j, void (*f)(Project&)) {
  Project p = *j;
  f(p);
  return makeJob(std::move(p));
}

// Line ids in the project's own order, for ElementsAre checks.
inline std::vector<std::string> lineIdsOf(const Project& p) {
  std::vector<std::string> v;
  p.strings.forEach([&](const SurveyString& s) { v.push_back(s.id.str()); });
  return v;
}
// Point ids in the project's own order.
inline std::vector<std::string> pointIdsOf(const Project& p) {
  std::vector<std::string> v;
  p.points.forEach([&](const Point& s) { v.push_back(s.pt.str()); });
  return v;
}
// Point ids referenced by a string, in order.
inline std::vector<std::string> idsOf(const SurveyString& s) {
  std::vector<std::string> v;
  for (const Str& x : s.pts) v.push_back(x.str());
  return v;
}

// A Clock whose nowMs always returns the value given at construction, so time stamps in results
// are fixed.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms(ms) {}
  std::int64_t nowMs() const override { return ms; }
  std::int64_t ms;
};

}  // namespace varnel::edit::fx
