// Any project file the reader opens must build a scene and paint frames without failing, whatever
// its coordinates, bulges, sizes and references; stored display settings of any shape must read.
#include <cstdint>
#include <string>

#include "draw/scene.h"
#include "model/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  using namespace varnel::draw;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sanitizeDisplay(text);
  (void)loadDisplay(text);
  Job job;
  try {
    job = makeJob(deserializeProject(text).project);
  } catch (const ProjectFileError&) {
    return 0;
  }
  for (const SpaceView& view : {SpaceView{"model", ""}, SpaceView{"paper", ""}, SpaceView{"paper", "S2"},
                                SpaceView{"", ""}}) {
    const auto scene = Scene::build(job, view);
    (void)computeBounds(*job, view);
    FrameInputs in;
    in.display.lblElevation = in.display.lblCode = true;
    in.fillClosedAreas = in.graticule = true;
    in.snapGridStep = 1;
    const Projection base = fitProjection(scene->liveBounds(), draw::Viewport{320, 200, PADDING});
    for (double zoom : {1.0, 1e-3, 1e4}) {
      in.projection = transformProjection(base, zoom, 3, -7);
      RecordingSink sink;
      paintFrame(*scene, in, sink);
    }
  }
  return 0;
}
