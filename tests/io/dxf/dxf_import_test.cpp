// A parsed drawing into a job: shared corners, labelled marks, height clashes, blocks, layers, and
// the round trip job -> DXF -> job.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "dxf_test_util.h"
#include "io/dxf/export.h"
#include "io/dxf/import.h"
#include "io/dxf/reader.h"
#include "io/dxf/writer.h"
#include "model/fileio.h"
#include "model/project_file.h"

using namespace varnel;
using namespace varnel::dxf;
using varnel::dxf::test::P;

namespace {

// Gives dxfToProject a constant time in milliseconds, so any time the import reads is the same on
// every run.
struct FixedClock : Clock {
  std::int64_t nowMs() const override { return 1'700'000'000'000; }
};

// Converts with default options ({}) and the fixed clock. Warnings come from the parsed drawing,
// not the project, and are copied out only when a vector is passed.
Project importText(const std::string& text, std::vector<std::string>* warnings = nullptr) {
  ParsedDXF d = parseDXF(text);
  Project p = dxfToProject(d, {}, FixedClock());
  if (warnings) *warnings = d.warnings;
  return p;
}

// Linear search by point id that returns null when the id is absent, so callers can ASSERT_NE
// before dereferencing.
const Point* byId(const Project& p, std::string_view id) {
  for (const Point& q : p.points)
    if (q.pt == id) return &q;
  return nullptr;
}

}  // namespace

// The second polyline starts at (10.0004, 10.0004), 0.0004 from the first one's last corner
// (10,10) on each axis. The test expects the two to share one point. The TEXT "17" on PT-TEXT sits
// at +0.15/+0.15 from the POINT at (10,0), which names that mark.
TEST(DxfImport, CornersWithinToleranceAreOnePointAndLabelsNameMarks) {
  const std::string text = test::entities({
      {0, "LWPOLYLINE"}, {8, "KERB"}, {90, "3"}, {70, "0"}, {10, "0"}, {20, "0"}, {10, "10"}, {20, "0"}, {10, "10"}, {20, "10"},
      {0, "LWPOLYLINE"}, {8, "KERB"}, {90, "2"}, {70, "0"}, {10, "10.0004"}, {20, "10.0004"}, {10, "20"}, {20, "20"},
      {0, "POINT"}, {8, "PTS"}, {10, "10"}, {20, "0"}, {30, "4.5"},
      {0, "TEXT"}, {8, "PT-TEXT"}, {10, "10.15"}, {20, "0.15"}, {40, "0.4"}, {1, "17"},
  });
  const Project p = importText(text);
  ASSERT_EQ(p.strings.size(), 2u);
  EXPECT_EQ(p.strings[0].pts[2], p.strings[1].pts[0]);  // the shared corner
  // The first polyline's middle vertex (10,0) coincides with the POINT, so the string refers to it
  // by the label 17.
  EXPECT_EQ(p.strings[0].pts[1], std::string_view("17"));
  const Point* mark = byId(p, "17");
  ASSERT_NE(mark, nullptr);
  // A mark read from a POINT entity carries no symbol.
  EXPECT_FALSE(mark->symbol.has());
  EXPECT_EQ(mark->z.v, 4.5);
  const Point* corner = byId(p, p.strings[0].pts[0].view());
  ASSERT_NE(corner, nullptr);
  // A corner made only from polyline vertices gets the symbol "none" and a generated id beginning
  // with "P".
  EXPECT_EQ(corner->symbol, std::string_view("none"));
  EXPECT_TRUE(corner->pt.view().starts_with("P"));
  EXPECT_EQ(p.points.size(), 4u);  // (0,0), 17, the shared corner, (20,20)
}

// Two POINTs at one plan position on one layer are tested. Heights 10.000 and 10.003 stay as two
// points and raise a "differ in height" warning. Heights 10.000 and 10.0005 become one point with
// no warning.
TEST(DxfImport, HeightClashesAreKeptAndReported) {
  struct Case {
    const char* second;
    std::size_t points;
    bool warned;
  };
  for (const Case& c : {Case{"10.003", 2, true}, Case{"10.0005", 1, false}}) {
    std::vector<std::string> warnings;
    const Project p = importText(test::entities({{0, "POINT"}, {8, "A"}, {10, "5"}, {20, "5"}, {30, "10.000"},
                                                 {0, "POINT"}, {8, "A"}, {10, "5"}, {20, "5"}, {30, c.second}}),
                                 &warnings);
    EXPECT_EQ(p.points.size(), c.points) << c.second;
    bool clash = false;
    // Any warning containing the phrase counts, wherever it falls in the list.
    for (const auto& w : warnings) clash = clash || w.find("differ in height") != std::string::npos;
    EXPECT_EQ(clash, c.warned) << c.second;
  }
}

// The tables define Defpoints and EMPTY (colour index 1) and the blocks TREE and UNUSED. The
// entities insert TREE on layer TREES and place one POINT on Defpoints.
TEST(DxfImport, UnreferencedBlocksStayOutAndLayersAreCreated) {
  const std::string text =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nDefpoints\n70\n0\n62\n7\n0\nLAYER\n2\nEMPTY\n70\n0\n62\n1\n"
      "0\nENDTAB\n0\nENDSEC\n"
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nTREE\n10\n0\n20\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1\n0\nENDBLK\n"
      "0\nBLOCK\n2\nUNUSED\n10\n0\n20\n0\n0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1\n0\nENDBLK\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\nTREES\n2\nTREE\n10\n5\n20\n5\n0\nPOINT\n8\nDefpoints\n10\n1\n20\n1\n"
      "0\nENDSEC\n0\nEOF\n";
  const Project p = importText(text);
  // Only TREE is carried over, because UNUSED is never inserted.
  ASSERT_EQ(p.blocks.size(), 1u);
  EXPECT_EQ(p.blocks[0].name, std::string_view("TREE"));
  std::map<std::string, const Layer*> layers;
  for (const Layer& l : p.layers) layers[l.name.str()] = &l;
  // DEFAULT is expected though no entity names it. TREES exists only because the INSERT uses it.
  ASSERT_TRUE(layers.count("Defpoints") && layers.count("EMPTY") && layers.count("TREES") && layers.count("DEFAULT"));
  // Defpoints is expected hidden even though its table flag is 0.
  EXPECT_FALSE(layers["Defpoints"]->visible);
  EXPECT_EQ(layers["EMPTY"]->hex, std::string_view("#ff0000"));
  // TREES has no table entry, so it takes DEFAULT_IMPORT_HEX.
  EXPECT_EQ(layers["TREES"]->hex, std::string_view(DEFAULT_IMPORT_HEX));
  // The CIRCLEs inside the blocks add no points, so only the Defpoints POINT counts.
  EXPECT_EQ(p.points.size(), 1u);
}

// Loads the sample project, writes it to DXF bytes with buildDXF, then reads and converts it back.
TEST(DxfImport, JobToDxfToJobKeepsTheSampleJob) {
  const FileBytes bytes(VARNEL_SOURCE_DIR "/assets/sample.vnproj");
  const Project job = deserializeProject(bytes.view()).project;
  ParsedDXF d = readDxfBytes(buildDXF(toDXFInput(job)));
  const Project back = dxfToProject(d, {}, FixedClock());

  EXPECT_EQ(back.points.size(), job.points.size());
  job.points.forEach([&](const Point& p) {
    const Point* q = byId(back, p.pt.view());
    ASSERT_NE(q, nullptr) << p.pt.view();
    EXPECT_EQ(q->n, p.n);
    EXPECT_EQ(q->e, p.e);
    // The original's height is taken through pointZ. The read-back z must match it in presence
    // and, when present, exactly.
    EXPECT_EQ(q->z.has(), pointZ(p).has()) << p.pt.view();
    if (q->z.has()) {
      EXPECT_EQ(q->z.v, pointZ(p).v);
    }
    EXPECT_EQ(q->code, p.code);
  });
  // Strings are compared by index, so the round trip must keep their order, vertex ids, closed
  // flag, layer and each arc's bulge.
  ASSERT_EQ(back.strings.size(), job.strings.size());
  for (std::size_t i = 0; i < job.strings.size(); ++i) {
    EXPECT_EQ(back.strings[i].pts, job.strings[i].pts) << i;
    EXPECT_EQ(back.strings[i].closed, job.strings[i].closed);
    EXPECT_EQ(back.strings[i].layer, job.strings[i].layer);
    ASSERT_EQ(back.strings[i].arcs.size(), job.strings[i].arcs.size());
    for (std::size_t k = 0; k < job.strings[i].arcs.size(); ++k)
      EXPECT_EQ(back.strings[i].arcs[k].bulge, job.strings[i].arcs[k].bulge);
  }
  // The read-back project may hold extra layers, since only the job's layers are looked up.
  // Colours need only give the same dxfTrueColor value.
  std::map<std::string, std::string> hex;
  for (const Layer& l : back.layers) hex[l.name.str()] = l.hex.str();
  job.layers.forEach([&](const Layer& l) {
    ASSERT_TRUE(hex.count(l.name.str())) << l.name.view();
    EXPECT_EQ(dxfTrueColor(hex[l.name.str()]), dxfTrueColor(l.hex.view())) << l.name.view();
  });
  // Multisets make the annotation wordings and their counts matter but not their order.
  std::multiset<std::string> texts, textsBack;
  job.annotations.forEach([&](const TextAnnotation& a) { texts.insert(a.text.str()); });
  back.annotations.forEach([&](const TextAnnotation& a) { textsBack.insert(a.text.str()); });
  EXPECT_EQ(texts, textsBack);
}
