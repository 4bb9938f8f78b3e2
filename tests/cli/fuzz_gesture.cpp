// Gesture scripts of any bytes replay without a crash or a hang on a small plan with points, a
// closed line with an arc, a label and a fill.
#include <cstdint>
#include <sstream>
#include <string>

#include "cli/gesture_script.h"

namespace {

std::shared_ptr<const varnel::draw::PickScene> plan() {
  using namespace varnel;
  Project p;
  std::vector<Point> pts;
  for (int i = 0; i < 12; ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = 6250000 + (i % 4) * 10.0;
    q.e = 330000 + (i / 4) * 10.0;
    if (i % 3 == 0) q.symbol = Str("none");
    pts.push_back(q);
  }
  p.points = PVec<Point>::fromVector(pts);
  SurveyString s;
  s.id = Str("L1");
  s.pts = {Str("1"), Str("2"), Str("6"), Str("5")};
  s.closed = true;
  s.arcs.push_back({1, 0.4, {}});
  p.strings = PVec<SurveyString>::fromVector({s});
  TextAnnotation t;
  t.id = Str("T1");
  t.text = Str("LOT 1");
  t.n = 6250005;
  t.e = 330005;
  t.height = 2;
  p.annotations = PVec<TextAnnotation>::fromVector({t});
  Hatch h;
  h.id = Str("H1");
  h.boundary = Str("L1");
  h.pattern = Str("solid");
  p.hatches = PVec<Hatch>::fromVector({h});
  Job job = std::make_shared<const Project>(std::move(p));
  return draw::PickScene::build(draw::Scene::build(job, draw::SpaceView{}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto scene = plan();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::istringstream none;
  std::ostringstream out, err;
  varnel::cli::Streams io{none, out, err};
  varnel::cli::replayGestureScript(scene, in, "fuzz", io);
  return 0;
}
