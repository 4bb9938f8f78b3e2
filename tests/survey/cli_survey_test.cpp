/*
 * Drives the command-line entry point in process: runCli feeds an argument list and a stdin string
 * to run through string streams and hands back the status with captured stdout and stderr. The
 * tests cover the reduce, level, traverse and adjust commands, checking the JSON or text output by
 * substring and the status against kOk, kUsage and kFailed. Job files are built from jobWithBook,
 * written to temporary paths, reread with deserializeProject and removed at the end of each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "cli/cli.h"
#include "model/fileio.h"
#include "model/project_file.h"

namespace varnel::cli {
namespace {

struct CliRun {
  int status;
  std::string out, err;
};

// Each call builds fresh streams, so output from one run never leaks into the next.
CliRun runCli(std::vector<std::string> args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Streams io{in, out, err};
  int s = run(args, io);
  return {s, out.str(), err.str()};
}

// The process id in the name keeps test processes running at the same time from sharing files.
std::string tmp(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("varnel-survey-" + std::to_string(::getpid()) + "-" + name)).string();
}

// Station S is at (1000, 1000) with level 10 and backsight B lies 100 m due north without a level.
// T1 is read on circle 90, equal to the backsight circle, so it lies north of S; at 100 m slope
// and zenith 90 it reduces to n 1100, e 1000, z 10. T2 has only a slope distance, which gives the
// error expected below.
Project jobWithBook() {
  Project p;
  p.name = Str("t");
  p.created = p.modified = Str("2026-01-01T00:00:00.000Z");
  Layer l;
  l.name = Str("0"), l.hex = Str("#000000");
  p.layers = {l};
  Point s, b;
  s.pt = Str("S"), s.n = 1000, s.e = 1000, s.z = 10.0;
  b.pt = Str("B"), b.n = 1100, b.e = 1000;
  p.points = {s, b};
  p.rawFieldbook.text = Str(
      R"({"setups":[{"station":"S","backsight":"B","backsightCircle":90,"shots":[)"
      R"({"target":"B","hdir":90,"horiz":100.004,"purpose":"orientation"},)"
      R"({"target":"T1","code":"PEG","hdir":90,"slope":100,"zenith":90},{"target":"T2","slope":5}]}]})");
  return p;
}

TEST(CliReduce, RowsErrorsAndApply) {
  const std::string in = tmp("in.vnproj"), out = tmp("out.vnproj");
  writeFileAtomic(in, serializeProject(jobWithBook()));
  CliRun r = runCli({"reduce", in, "--no-curvature"});
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find(R"("setups":1,"shots":3)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("purpose":"orientation")"), std::string::npos);
  EXPECT_NE(r.out.find(R"("target":"T1","code":"PEG","n":1100,"e":1000,"z":10)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("message":"Setup 1, shot 3 (T2): Observation needs a horizontal distance)"), std::string::npos);
  // With --apply, the orientation shot is not a point; T1 is added, T2 is skipped, and B is not
  // updated.
  r = runCli({"reduce", in, "--apply", out});
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find(R"("added":1,"updated":0,"status":"Reduced 2 shots: 1 added, 0 updated (1 skipped).")"),
            std::string::npos)
      << r.out;
  const OpenedProject o = deserializeProject(readWholeFile(out));
  // S, B and the new T1.
  ASSERT_EQ(o.project.points.size(), 3u);
  EXPECT_EQ(o.project.points[1].n, 1100);  // the backsight mark stays put
  EXPECT_EQ(runCli({"reduce"}).status, kUsage);
  // A non-numeric value for --k fails the run rather than being a usage error.
  EXPECT_EQ(runCli({"reduce", in, "--k", "x"}).status, kFailed);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}

TEST(CliLevel, WorkedRun) {
  // Worked run: BS 1.500 on 100 gives collimation 101.5, FS 2.500 puts CP1 at 99.0, BS 1.800 gives
  // 100.8 and FS 2.000 puts BM2 at 98.8, 0.012 short of the closing 98.812 over 1 km.
  const CliRun r = runCli({"level", "--start", "100", "--close", "98.812", "--km", "1"},
                          "BS 1.500 BM1\nIS 2.200\nIS 1.000\nFS 2.500 CP1\nBS 1.800 CP1\nIS 1.100\nFS 2.000 BM2\n");
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find(R"({"type":"FS","station":"BM2","reading":2,"collimation":100.8,"rl":98.8)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("within":true,"valid":true,"warnings":[])"), std::string::npos) << r.out;
  const CliRun bad = runCli({"level"}, "XS 1.0\n");
  EXPECT_EQ(bad.status, kFailed);
  // An opening FS is reported as a warning in the output, not as a failure.
  const CliRun warn = runCli({"level"}, "FS 1.0 A\n");
  EXPECT_NE(warn.out.find(R"("Row 1: A run must open on a backsight; this one opens on FS.")"), std::string::npos);
}

TEST(CliTraverse, AdjustFieldResect) {
  // Four 100 m legs with the last 0.04 m long leave a misclose of 0.04 toward 270; 400.04 / 0.04
  // gives 1:10001.
  CliRun r = runCli({"traverse", "adjust", "--start", "1000,1000"}, "0 100\n90 100\n180 100\n270 100.04\n");
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find(R"("miscloseBearing":270)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("precision 1:10001."), std::string::npos);
  r = runCli({"traverse", "adjust", "--dms", "--rule", "crandall"}, "0 100\n90.3 100\n");
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(runCli({"traverse", "adjust", "--rule", "least"}, "0 1\n").status, kFailed);
  EXPECT_EQ(runCli({"traverse", "adjust"}, "").status, kFailed);  // no legs

  r = runCli({"traverse", "field", "--start", "0,0", "--bearing", "90", "--close", "0,0"},
             "0 100\n270 100 - B\n270 100 90 C\n270 100\n");
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find(R"("name":"B")"), std::string::npos);
  EXPECT_NE(r.out.find(R"("ratio":null)"), std::string::npos) << r.out;

  r = runCli({"traverse", "resect"}, "1000 1000 0\n1200 1100 50\n950 1300 120\n");
  EXPECT_EQ(r.status, kOk) << r.err;
  // Two known points are too few for a resection.
  r = runCli({"traverse", "resect"}, "0 0 0\n0 100 90\n");
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(runCli({"traverse", "sideways"}).status, kUsage);
}

TEST(CliAdjust, StatusJsonReportAndJob) {
  const std::string net = tmp("net.json"), rep = tmp("rep.html"), md = tmp("rep.md");
  // X is reached by +2.5 and back by -2.51, so its adjusted level is the mean 12.505; two
  // observations on one unknown give redundancy 1.
  writeFileAtomic(net, R"({"fixed":[{"id":"BM1","n":0,"e":0,"h":10}],"approx":[{"id":"X","n":0,"e":100}],
    "observations":[{"kind":"height","from":"BM1","to":"X","value":2.5},{"kind":"height","from":"X","to":"BM1","value":-2.51}]})");
  CliRun r = runCli({"adjust", net});
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out,
            "{\"summary\":\"Network adjusted (constrained): 1 stations, 2 observations, redundancy 1, σ₀ 1.41 (2 "
            "iteration(s)).\"}\n");
  r = runCli({"adjust", net, "--json", "--report", rep});
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find(R"("coords":{"BM1":{"n":0,"e":0,"h":10},"X":{"n":0,"e":100,"h":12.50)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("converged":true)"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(rep));
  EXPECT_EQ(runCli({"adjust", net, "--report", md}).status, kOk);
  EXPECT_EQ(readWholeFile(md).substr(0, 28), "# Network adjustment report\n");

  // Into a job: the held benchmark's stated level is written.
  Project p = jobWithBook();
  Point bm, x;
  bm.pt = Str("BM1"), bm.z = 9.0;
  x.pt = Str("X"), x.e = 100;
  // push_back returns the extended list, which is why the result is assigned back.
  p.points = p.points.push_back(bm).push_back(x);
  const std::string in = tmp("adj-in.vnproj"), out = tmp("adj-out.vnproj");
  writeFileAtomic(in, serializeProject(p));
  r = runCli({"adjust", net, "--job", in, "--out", out});
  ASSERT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find("stated RL set on BM1"), std::string::npos);
  const OpenedProject o = deserializeProject(readWholeFile(out));
  // Points 2 and 3 are BM1 and X after S and B; BM1's level of 9 in the job is replaced by the
  // network's held 10.
  EXPECT_EQ(o.project.points[2].z.value(), 10);
  EXPECT_NEAR(o.project.points[3].z.value(), 12.505, 1e-9);

  // Refusals: a singular net writes nothing.
  const std::string sing = tmp("sing.json"), never = tmp("never.html");
  writeFileAtomic(sing, R"({"fixed":[{"id":"A","n":0,"e":0}],"approx":[{"id":"B","n":0,"e":1}],
    "observations":[{"kind":"height","from":"A","to":"B","value":1}]})");
  r = runCli({"adjust", sing, "--report", never});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("Network is singular or under-constrained"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(never));
  // An observation naming a station that is neither fixed nor approximate is refused.
  writeFileAtomic(sing, R"({"fixed":[],"observations":[{"kind":"height","from":"A","to":"B","value":1}]})");
  r = runCli({"adjust", sing});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("unknown station \"A\""), std::string::npos);
  // Running with --job but no --out is a usage error.
  EXPECT_EQ(runCli({"adjust", net, "--job", in}).status, kUsage);
  for (const auto& f : {net, rep, md, in, out, sing}) std::filesystem::remove(f);
}

}  // namespace
}  // namespace varnel::cli
