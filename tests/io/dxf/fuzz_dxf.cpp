// Any bytes: the DXF reader returns a drawing (possibly empty) and never crashes, loops or throws.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/tokens.h"
#include "io/dxf/writer.h"
#include "model/project_file.h"

namespace {
struct FixedClock : varnel::Clock {
  std::int64_t nowMs() const override { return 1'700'000'000'000; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const FixedClock fixed;
  varnel::dxf::DxfReadOptions opt;
  opt.explodeBudget = 100000;
  varnel::dxf::ParsedDXF d = varnel::dxf::readDxfBytes(std::string(bytes), opt);
  // Learning while tokenizing whether the bytes need decoding answers what a pass of its own would.
  {
    std::vector<varnel::dxf::DxfPair> pairs;
    std::size_t pos = 0;
    bool plain = true;
    varnel::dxf::tokenizeDxfRest(bytes, pos, pairs, &plain);
    if ((plain && varnel::dxf::plainAsciiWithoutEscapes(bytes.substr(pos))) != varnel::dxf::plainAsciiWithoutEscapes(bytes))
      std::abort();
  }
  for (const auto& s : d.strings)
    if (s.verts.empty()) std::abort();
  const std::vector<std::string> readWarnings = d.warnings;
  // Whatever the drawing held, importing it and writing the job back never fails.
  const varnel::Project job = varnel::dxf::dxfToProject(d, {}, fixed);
  // Read in place or decoded first, the same bytes make the same job with the same warnings.
  {
    varnel::dxf::ParsedDXF v = varnel::dxf::readDxfView(bytes, opt);
    if (v.warnings != readWarnings ||
        varnel::serializeProject(varnel::dxf::dxfToProject(v, {}, fixed), "t") != varnel::serializeProject(job, "t"))
      std::abort();
  }
  const std::string out = varnel::dxf::buildDXF(varnel::dxf::toDXFInput(job));
  if (out.size() < 5 || out.compare(out.size() - 5, 5, "0\nEOF") != 0) std::abort();
  // Merged into a job that already holds every one of its ids: a cancel keeps the very same job, and
  // a rename mints ids for every clash.
  const varnel::Job held = varnel::makeJob(job);
  std::vector<std::string> warnings;
  using S = varnel::PointIdCollisionStrategy;
  const auto cancel = [](const std::vector<std::string>&) { return std::optional<varnel::CollisionChoice>(); };
  const auto cancelled = varnel::dxf::mergeDxfProjectIntoJob(held, job, warnings, "f.dxf", cancel);
  if (!job.points.empty() && cancelled.job != held) std::abort();
  const auto suffix = [](const std::vector<std::string>&) { return std::optional(varnel::CollisionChoice{S::suffix, "-2"}); };
  const auto merged = varnel::dxf::mergeDxfProjectIntoJob(held, job, warnings, "f.dxf", suffix);
  if (merged.stats.replaced != 0 || merged.job->points.size() < held->points.size()) std::abort();
  return 0;
}
