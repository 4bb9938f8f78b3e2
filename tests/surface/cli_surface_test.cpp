/*
 * Builds a five-point project with one breakline, writes it to a temporary project file and runs
 * the CLI's "surface" command in-process, checking the exact JSON summary and the exit codes for
 * bad or missing arguments. The corners of a 10 m square carry heights 10 to 13. Point 5 sits on
 * point 2's position and is expected back as a duplicate. The breakline from point 2 to point 4 is
 * the square's diagonal and becomes the one breakline segment. With a 1 m interval, the heights 10
 * to 13 give the two interior levels 11 and 12.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "model/fileio.h"
#include "model/project_file.h"

namespace varnel::cli {
namespace {

struct CliRun {
  int status;
  std::string out, err;
};

// Runs the CLI against in-memory streams with empty standard input and returns the status with
// everything written to each stream.
CliRun runCli(std::vector<std::string> args) {
  std::istringstream in;
  std::ostringstream out, err;
  Streams io{in, out, err};
  int s = run(args, io);
  return {s, out.str(), err.str()};
}

TEST(CliSurface, SummarisesSurfaceAndContours) {
  Project p;
  p.name = Str("t");
  p.created = p.modified = Str("2026-01-01T00:00:00.000Z");
  Layer l;
  l.name = Str("L"), l.hex = Str("#000000");
  p.layers = {l};
  std::vector<Point> pts;
  const double zs[] = {10, 11, 12, 13, 10.5};
  const double ns[] = {0, 0, 10, 10, 0}, es[] = {0, 10, 10, 0, 10};
  for (int i = 0; i < 5; ++i) {
    Point q;
    q.pt = Str(std::to_string(i + 1));
    q.n = 6250000 + ns[i], q.e = 334000 + es[i], q.z = zs[i];
    q.layer = Str("L");
    pts.push_back(q);
  }
  p.points = PVec<Point>::fromVector(pts);
  SurveyString s;
  s.id = Str("b");
  s.pts = {Str("2"), Str("4")};
  s.breakline = true;
  s.layer = Str("L");
  p.strings = {s};
  const auto path = std::filesystem::temp_directory_path() / ("varnel-surface-" + std::to_string(::getpid()) + ".vnproj");
  writeFileAtomic(path.string(), serializeProject(p));
  CliRun r = runCli({"surface", path.string(), "--contours", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Four distinct corners give two triangles covering 100 m², and the repeated position is
  // reported by the later id, "5".
  EXPECT_EQ(r.out,
            "{\"points\":5,\"triangles\":2,\"area\":100,\"breaklineSegments\":1,\"skippedSegments\":0,"
            "\"duplicatePoints\":[\"5\"],\"contours\":{\"levels\":2,\"polylines\":2,\"length\":"
            "22.882456112707374}}\n");
  // A zero interval is a failure, while "--contours" with no value (two lines below) is a usage
  // error.
  EXPECT_EQ(runCli({"surface", path.string(), "--contours", "0"}).status, kFailed);
  EXPECT_EQ(runCli({"surface"}).status, kUsage);
  EXPECT_EQ(runCli({"surface", path.string(), "--contours"}).status, kUsage);
  std::filesystem::remove(path);
  // The file was just removed, so reading the project fails rather than being a usage error.
  EXPECT_EQ(runCli({"surface", path.string()}).status, kFailed);
}

}  // namespace
}  // namespace varnel::cli
