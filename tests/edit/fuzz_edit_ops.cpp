// Whatever bytes an ops file holds, running it must not crash, hang or leave an invalid job.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "edit/script.h"
#include "model/rules.h"

namespace {
// Six points with n = 3i and e = (i % 3) × 4; for example, point 4 sits at (12, 4). A closed
// string P runs through points 1 to 4, and the job has the default layer.
varnel::Job sampleJob() {
  varnel::Project p;
  p.name = varnel::Str("f");
  for (int i = 1; i <= 6; ++i) {
    varnel::Point q;
    q.pt = varnel::Str(std::to_string(i));
    q.n = i * 3.0, q.e = (i % 3) * 4.0;
    p.points = p.points.push_back(q);
  }
  varnel::SurveyString s;
  s.id = varnel::Str("P");
  for (const char* id : {"1", "2", "3", "4"}) s.pts.push_back(varnel::Str(id));
  s.closed = true;
  p.strings = p.strings.push_back(s);
  p.layers = p.layers.push_back(varnel::defaultLayer());
  return varnel::makeJob(std::move(p));
}
// A clock frozen at 1 ms, so runs do not depend on the wall clock.
class Fixed final : public varnel::Clock {
 public:
  std::int64_t nowMs() const override { return 1; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and shared by every fuzz input. Each run starts from the same job because the
  // static job is never changed.
  static const varnel::Job job = sampleJob();
  static const Fixed clock;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The parity of the input length picks the bool argument, so both settings get exercised.
  auto r = varnel::edit::runEditScript(job, text, size % 2 == 0, clock);
  // A run must always yield a job. A null one stops the fuzzer.
  if (!r.job) __builtin_trap();
  r.job->points.forEach([](const varnel::Point& p) {
    // A NaN coordinate is the only value not equal to itself. Any NaN northing or easting left
    // behind counts as a failure.
    if (p.n != p.n || p.e != p.e) __builtin_trap();
  });
  return 0;
}
