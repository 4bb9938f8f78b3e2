// `varnel-cli pick` against independent answers: scipy's cKDTree for the points within the hit
// tolerance and the nearest point, shapely for line distances, the foot on the nearest line, the
// innermost closed line under the cursor and what a rubber band covers or meets. The job is random
// at MGA magnitudes with a stray point at (0, 0); the grids' answers must equal the full scan's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "model/json_parse.h"
#include "../support/tool.h"

namespace varnel {
namespace {

// Python oracle run by the test. geo.txt holds "P id n e" rows and "L index closed n e n e ..."
// rows; shapely gets (e, n) order and a closed line repeats its first vertex. Each query line
// yields one JSON object: points within 8 / scale ground units with distances times scale, lines
// within 6 after scaling, the nearest point id, the foot on the nearest line and the smallest-area
// closed polygon containing the cursor. A BOX row instead yields covered points and the lines it
// meets (crossing) or covers (window). At scale 2 the two radii are 4 and 3 ground units.
constexpr const char* ORACLE = R"PY(
import json, sys
import numpy as np
from scipy.spatial import cKDTree
from shapely.geometry import Point, LineString, Polygon, box
geo, queries, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
ids, xy, lines, closed = [], [], {}, {}
for row in open(geo):
    w = row.split()
    if w[0] == 'P':
        ids.append(w[1]); xy.append((float(w[3]), float(w[2])))
    else:
        idx = int(w[1]); c = w[2] == '1'
        pts = [(float(w[i + 1]), float(w[i])) for i in range(3, len(w), 2)]
        lines[idx] = LineString(pts + ([pts[0]] if c else []))
        if c: closed[idx] = Polygon(pts)
tree = cKDTree(np.array(xy))
for row in open(queries):
    w = row.split()
    if w[0] == 'BOX':
        e1, n1, e2, n2 = map(float, w[1:5]); b = box(min(e1, e2), min(n1, n2), max(e1, e2), max(n1, n2))
        print(json.dumps({'points': sorted(ids[i] for i, (x, y) in enumerate(xy) if b.covers(Point(x, y))),
                          'crossing': sorted(i for i, l in lines.items() if b.intersects(l)),
                          'window': sorted(i for i, l in lines.items() if b.covers(l))}))
        continue
    e, n = float(w[0]), float(w[1]); p = Point(e, n)
    near = tree.query_ball_point((e, n), r=8 / scale)
    d, k = tree.query((e, n))
    best = min(lines, key=lambda i: lines[i].distance(p))
    foot = lines[best].interpolate(lines[best].project(p))
    inside = [i for i, g in closed.items() if g.contains(p)]
    print(json.dumps({'points': {ids[i]: float(np.hypot(xy[i][0] - e, xy[i][1] - n)) * scale for i in near},
                      'lines': {str(i): l.distance(p) * scale for i, l in lines.items() if l.distance(p) * scale <= 6},
                      'nod': ids[k], 'nea': [foot.x, foot.y],
                      'closed': min(inside, key=lambda i: closed[i].area) if inside else None}))
)PY";

// Exit status plus captured stdout and stderr of one run.
struct RunOut {
  int status;
  std::string out, err;
};
// Runs with empty stdin; queries come from files or arguments.
RunOut runCli(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  cli::Streams io{in, out, err};
  const int st = cli::run(args, io);
  return {st, out.str(), err.str()};
}

// Empty lines are dropped so a trailing newline does not count as an extra result row.
std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream is(s);
  for (std::string l; std::getline(is, l);)
    if (!l.empty()) v.push_back(l);
  return v;
}

TEST(PickCli, AgreesWithShapelyAndScipy) {
  // Skipped rather than failed when the oracle's Python modules are missing.
  if (!testtool::havePythonModule("shapely") || !testtool::havePythonModule("scipy")) GTEST_SKIP();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("varnel_pick_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A fixed seed makes the job, cursors and boxes the same on every run, so a failure replays
  // exactly.
  std::mt19937_64 rng(21);
  // Points fall in a 400 by 400 square at MGA-sized northings and eastings; jitter feeds the
  // near-point cursors.
  std::uniform_real_distribution<double> un(6250000, 6250400), ue(330000, 330400), jitter(-5, 5);
  Project p;
  std::vector<Point> pts;
  std::ofstream geo(dir / "geo.txt");
  geo.precision(17);
  // Each point goes into the job and into geo.txt at 17 digits together, so the oracle sees
  // exactly the job's coordinates.
  auto addPoint = [&](const std::string& id, double n, double e) {
    Point q;
    q.pt = Str(id);
    q.n = n;
    q.e = e;
    pts.push_back(q);
    geo << "P " << id << ' ' << n << ' ' << e << '\n';
  };
  for (int i = 0; i < 1500; ++i) addPoint(std::to_string(i + 1), un(rng), ue(rng));
  // A lone point at (0, 0), millions of units from the rest, in the same job as the cluster; the
  // gridded answers must still equal the full scan.
  addPoint("STRAY", 0, 0);
  std::vector<SurveyString> strs;
  std::uniform_int_distribution<int> pick(0, 1499);
  for (int i = 0; i < 150; ++i) {
    SurveyString s;
    s.id = Str("L" + std::to_string(i));
    const bool closedLine = i % 10 == 0;
    const int n = closedLine ? 4 : 2 + i % 3;
    std::ostringstream row;
    row.precision(17);
    row << "L " << i << ' ' << (closedLine ? 1 : 0);
    for (int k = 0; k < n; ++k) {
      const int at = pick(rng);
      // Closed lines as convex quadrilaterals around a point; open ones through random points.
      if (closedLine) {
        const double cn = pts[at].n, ce = pts[at].e, r = 20 + i / 5.0;
        // Corners at quarter turns offset by 0.3 radians form a convex square around the chosen
        // point; they are new points named Q<line>_<corner>.
        const double a = k * M_PI / 2 + 0.3;
        const std::string id = "Q" + std::to_string(i) + "_" + std::to_string(k);
        addPoint(id, cn + r * std::cos(a), ce + r * std::sin(a));
        s.pts.push_back(Str(id));
        // pts.back() is the corner addPoint just appended.
        row << ' ' << pts.back().n << ' ' << pts.back().e;
      } else {
        // Open lines reuse existing points; pick may return the same index twice, giving a
        // zero-length segment.
        s.pts.push_back(pts[at].pt);
        row << ' ' << pts[at].n << ' ' << pts[at].e;
      }
    }
    geo << row.str() << '\n';
    s.closed = closedLine;
    strs.push_back(s);
  }
  geo.close();
  p.points = PVec<Point>::fromVector(pts);
  p.strings = PVec<SurveyString>::fromVector(strs);
  const std::string job = (dir / "job.vnproj").string();
  // The job file written here is what every pick run below loads.
  cli::saveFile(job, p);

  std::ofstream q(dir / "q.txt");
  q.precision(17);
  std::vector<std::pair<double, double>> cursors;
  for (int i = 0; i < 150; ++i) {
    const Point& near = pts[pick(rng)];
    // Odd cursors are uniform over the square; even ones lie within 1.25 of a random point. Pairs
    // are (e, n), the order the oracle and --queries read.
    cursors.push_back(i % 2 ? std::pair{ue(rng), un(rng)} : std::pair{near.e + jitter(rng) / 4, near.n + jitter(rng) / 4});
  }
  for (auto [e, n] : cursors) q << e << ' ' << n << '\n';
  q.close();
  std::ofstream(dir / "oracle.py") << ORACLE;
  // The trailing 2 is the scale, matching --scale 2 on the CLI runs.
  const auto oracle = testtool::runCapture(std::string(testtool::SYSTEM_PYTHON) + " " + (dir / "oracle.py").string() +
                                           " " + (dir / "geo.txt").string() + " " + (dir / "q.txt").string() + " 2");
  const auto expect = linesOf(oracle);
  ASSERT_EQ(expect.size(), cursors.size()) << oracle;

  // The nea run is compared with the oracle's foot point, the nod run below with its nearest point
  // id.
  const RunOut nea = runCli({"pick", job, "--queries", (dir / "q.txt").string(), "--scale", "2", "--typed", "nea"});
  ASSERT_EQ(nea.status, 0) << nea.err;
  const RunOut full =
      runCli({"pick", job, "--queries", (dir / "q.txt").string(), "--scale", "2", "--typed", "nea", "--full-scan"});
  // The same queries with --full-scan must print byte-identical text.
  EXPECT_EQ(nea.out, full.out);  // the grids answer exactly as the scan
  const RunOut nod = runCli({"pick", job, "--queries", (dir / "q.txt").string(), "--scale", "2", "--typed", "nod"});
  const auto gotNea = linesOf(nea.out), gotNod = linesOf(nod.out);
  ASSERT_EQ(gotNea.size(), cursors.size());
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    rapidjson::Document want, got, gotN;
    ASSERT_TRUE(parseJson(want, expect[i]));
    ASSERT_TRUE(parseJson(got, gotNea[i]));
    ASSERT_TRUE(parseJson(gotN, gotNod[i]));
    std::map<std::string, double> pointHits, lineHits;
    // Point hits are keyed by id and line hits by the string of their index, the same keys the
    // oracle's JSON uses.
    for (const auto& h : got["hits"].GetArray()) {
      const std::string kind = h["kind"].GetString();
      if (kind == "point")
        pointHits[h["id"].GetString()] = h["px"].GetDouble();
      else
        lineHits[std::to_string(h["index"].GetInt())] = h["px"].GetDouble();
    }
    // Counts must match exactly, so a hit just outside the oracle's radius is caught as an extra.
    EXPECT_EQ(pointHits.size(), want["points"].MemberCount()) << expect[i] << "\n" << gotNea[i];
    for (const auto& m : want["points"].GetObject()) {
      ASSERT_TRUE(pointHits.count(m.name.GetString())) << m.name.GetString();
      EXPECT_NEAR(pointHits[m.name.GetString()], m.value.GetDouble(), 1e-6);
    }
    EXPECT_EQ(lineHits.size(), want["lines"].MemberCount()) << expect[i] << "\n" << gotNea[i];
    for (const auto& m : want["lines"].GetObject()) {
      ASSERT_TRUE(lineHits.count(m.name.GetString())) << m.name.GetString();
      EXPECT_NEAR(lineHits[m.name.GetString()], m.value.GetDouble(), 1e-6);
    }
    EXPECT_STREQ(gotN["typed"]["pt"].GetString(), want["nod"].GetString());
    EXPECT_NEAR(got["typed"]["e"].GetDouble(), want["nea"][0].GetDouble(), 1e-6);
    EXPECT_NEAR(got["typed"]["n"].GetDouble(), want["nea"][1].GetDouble(), 1e-6);
    // A null closedLine means the cursor lies in no closed line; otherwise the index must be the
    // innermost one, the oracle's smallest area.
    if (want["closed"].IsNull())
      EXPECT_TRUE(got["closedLine"].IsNull()) << gotNea[i];
    else
      EXPECT_EQ(got["closedLine"].GetInt(), want["closed"].GetInt()) << gotNea[i];
  }
  // Rubber bands: points inside, lines met (crossing) or covered (window).
  std::ofstream bq(dir / "b.txt");
  bq.precision(17);
  std::vector<std::array<double, 4>> boxes;
  // Boxes grow from 20 to 185 wide (20 + 15 * 11), each 0.7 as tall, given from the upper-left
  // corner to the lower-right; the oracle normalises corners with min and max.
  for (int i = 0; i < 12; ++i) {
    const double e = ue(rng), n = un(rng), w = 20 + 15 * i;
    boxes.push_back({e, n, e + w, n - w * 0.7});
    bq << "BOX " << e << ' ' << n << ' ' << e + w << ' ' << n - w * 0.7 << '\n';
  }
  bq.close();
  const auto bandOracle = linesOf(testtool::runCapture(std::string(testtool::SYSTEM_PYTHON) + " " +
                                                       (dir / "oracle.py").string() + " " + (dir / "geo.txt").string() +
                                                       " " + (dir / "b.txt").string() + " 2"));
  ASSERT_EQ(bandOracle.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    rapidjson::Document want;
    ASSERT_TRUE(parseJson(want, bandOracle[i]));
    // Each box is run in both modes: points must match the oracle in both, lines its mode-specific
    // list.
    for (const char* mode : {"window", "crossing"}) {
      const auto& b = boxes[i];
      // Seventeen significant digits pass the CLI the exact doubles the oracle read from b.txt.
      auto num = [](double v) {
        std::ostringstream s;
        s.precision(17);
        s << v;
        return s.str();
      };
      const RunOut r = runCli({"pick", job, "--box", num(b[0]), num(b[1]), num(b[2]), num(b[3]), "--mode", mode,
                               "--scale", "2"});
      ASSERT_EQ(r.status, 0) << r.err;
      rapidjson::Document got;
      ASSERT_TRUE(parseJson(got, r.out));
      std::set<std::string> gotPts, wantPts;
      for (const auto& v : got["points"].GetArray()) gotPts.insert(v.GetString());
      for (const auto& v : want["points"].GetArray()) wantPts.insert(v.GetString());
      EXPECT_EQ(gotPts, wantPts);
      std::set<int> gotLines, wantLines;
      for (const auto& v : got["lines"].GetArray()) gotLines.insert(v.GetInt());
      for (const auto& v : want[mode].GetArray()) wantLines.insert(v.GetInt());
      EXPECT_EQ(gotLines, wantLines) << mode << " " << i;
      // The full scan must give byte-identical output for the box too.
      const RunOut f = runCli({"pick", job, "--box", num(b[0]), num(b[1]), num(b[2]), num(b[3]), "--mode", mode,
                               "--scale", "2", "--full-scan"});
      EXPECT_EQ(f.out, r.out);
    }
  }
  fs::remove_all(dir);
}

TEST(PickCli, Usage) {
  // No job, a single coordinate or an unknown --mode is a usage error.
  EXPECT_EQ(runCli({"pick"}).status, 2);
  EXPECT_EQ(runCli({"pick", "x.vnproj", "1"}).status, 2);
  EXPECT_EQ(runCli({"pick", "x.vnproj", "1", "2", "--mode", "sideways"}).status, 2);
  // An unknown --typed word is a run failure with status 1, not a usage error.
  const RunOut bad = runCli({"pick", "x.vnproj", "1", "2", "--typed", "perp"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("unknown snap word"), std::string::npos);
  // --set needs both a combo and a command; a reserved combo still exits 0 and reports the refusal
  // message in stdout.
  EXPECT_EQ(runCli({"bindings", "--set", "ctrl+z"}).status, 2);
  const RunOut b = runCli({"bindings", "--set", "ctrl+z", "line"});
  EXPECT_EQ(b.status, 0);
  EXPECT_NE(b.out.find("\"Ctrl+Z is reserved by the app.\""), std::string::npos) << b.out;
}

}  // namespace
}  // namespace varnel
