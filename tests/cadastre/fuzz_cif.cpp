// Any bytes: the plan reader returns a plan, warnings or an error without crashing or hanging; what
// it read, the writer writes and the reader reads back with no more points or parcels and the
// same observations; the job built from it has no repeated point id; an area label never reads negative.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "cadastre/cif_landxml.h"
#include "cadastre/cif_project.h"
#include "cadastre/text.h"

using namespace varnel;
using namespace varnel::cadastre;

namespace {
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1'700'000'000'000; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (const auto a = parseAreaText(bytes.substr(0, 256)); a && !(*a >= 0 && std::isfinite(*a))) std::abort();
  const CifReadResult r = landxmlToCifPlan(bytes);
  if (!r.errors.empty() && !(r.plan.points.empty() && r.plan.parcels.empty())) std::abort();
  for (const auto& p : r.plan.points)
    if (!std::isfinite(p.n) || !std::isfinite(p.e)) std::abort();
  const std::string written = buildCifLandXML(r.plan, 0);
  const CifReadResult back = landxmlToCifPlan(written);
  // A name made only of characters XML cannot carry is dropped with them, so counts may only fall.
  if (!back.errors.empty() || back.plan.points.size() > r.plan.points.size() ||
      back.plan.parcels.size() > r.plan.parcels.size() ||
      back.plan.observations.size() != r.plan.observations.size())
    std::abort();
  FixedClock clock;
  const Job job = cifPlanToProject(r.plan, "Fuzz", clock);
  std::unordered_set<std::string> ids;
  job->points.forEach([&](const Point& p) {
    if (!ids.insert(p.pt.str()).second) std::abort();
  });
  return 0;
}
