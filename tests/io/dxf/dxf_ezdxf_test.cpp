// The reader against ezdxf's own reading of the same files: drawings ezdxf writes in four versions
// holding every entity kind, and the public sample drawings.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "io/dxf/palette.h"
#include "io/dxf/reader.h"
#include "model/fileio.h"

#include "../../support/tool.h"

using namespace varnel::dxf;
namespace fs = std::filesystem;

namespace {

// The interpreter used to run the helper scripts that write the fixtures and ezdxf's readings.
const char* kPython = varnel::testtool::SYSTEM_PYTHON;
using varnel::testtool::runCapture;

bool haveEzdxf() {
  // Checked once per process and cached in a static; the tests skip rather than fail when the
  // module is missing.
  static const bool ok = varnel::testtool::havePythonModule("ezdxf");
  return ok;
}

const fs::path& fixtureDir() {
  // The script runs once into a directory named with the process id, so separate test processes do
  // not share files. A non-zero exit caches an empty path, which the test asserts against.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("varnel_dxf_fixtures_" + std::to_string(::getpid()));
    const std::string cmd = std::string(kPython) + " " VARNEL_SOURCE_DIR "/tests/io/dxf/ezdxf_fixtures.py " + d.string();
    if (std::system(cmd.c_str()) != 0) return fs::path();
    return d;
  }();
  return dir;
}

// The fixture JSON keys each entity by its layer name, so the first string on a layer is the one
// to compare.
const DxfString* onLayer(const ParsedDXF& d, const std::string& layer) {
  for (const auto& s : d.strings)
    if (s.layer == layer) return &s;
  return nullptr;
}
const DxfText* textOn(const ParsedDXF& d, const std::string& layer) {
  for (const auto& t : d.annotations)
    if (t.layer == layer) return &t;
  return nullptr;
}

// Compares plan position only, easting against index 0 and northing against index 1; heights are
// checked separately where they apply.
void expectNear(const DxfVertex& v, const rapidjson::Value& xyz, double tol, const std::string& what) {
  EXPECT_NEAR(v.e, xyz[0].GetDouble(), tol) << what;
  EXPECT_NEAR(v.n, xyz[1].GetDouble(), tol) << what;
}

class EzdxfFixtures : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(EzdxfFixtures, ReadsWhatEzdxfReads) {
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  ASSERT_FALSE(fixtureDir().empty()) << "the fixture script failed";
  const std::string version = GetParam();
  // The drawing and ezdxf's JSON reading of it share this base name.
  const std::string base = (fixtureDir() / ("all_" + version)).string();
  const ParsedDXF d = readDxfBytes(varnel::readWholeFile(base + ".dxf"));
  rapidjson::Document j;
  const std::string json = varnel::readWholeFile(base + ".json");
  // Full precision parsing keeps doubles exact, so most comparisons below can use EXPECT_EQ.
  j.Parse<rapidjson::kParseFullPrecisionFlag>(json.c_str());
  ASSERT_FALSE(j.HasParseError());
  // Every version except R12; checks of entities and fields that only those versions carry run
  // only when this is set.
  const bool modern = version != "R12";

  for (auto it = j["entities"].MemberBegin(); it != j["entities"].MemberEnd(); ++it) {
    const std::string layer = it->name.GetString();
    const rapidjson::Value& e = it->value;
    const std::string type = e["type"].GetString();
    SCOPED_TRACE(version + " " + type + " on " + layer);
    // Only values that pass through computation use this tolerance; copied values compare exactly.
    const double tol = 1e-9;
    if (type == "LINE" || type == "LWPOLYLINE" || type == "POLYLINE" || type == "3DFACE" || type == "LEADER" ||
        type == "SPLINE" || type == "ARC" || type == "ELLIPSE" || type == "CIRCLE") {
      const DxfString* s = onLayer(d, layer);
      ASSERT_NE(s, nullptr);
      const auto& verts = e["verts"];
      // Ellipses compare only their first and last vertices with ezdxf's start and end.
      if (type == "ELLIPSE") {
        expectNear(s->verts.front(), verts[0], tol, "start");
        expectNear(s->verts.back(), verts[1], tol, "end");
        continue;
      }
      // For a circle, vertex 0 holds the centre and the circle field holds the radius.
      if (type == "CIRCLE") {
        expectNear(s->verts[0], verts[0], tol, "centre");
        EXPECT_EQ(s->circle, e["radius"].GetDouble());
        continue;
      }
      ASSERT_EQ(s->verts.size(), verts.Size());
      for (rapidjson::SizeType k = 0; k < verts.Size(); ++k) expectNear(s->verts[k], verts[k], tol, std::to_string(k));
      if (type == "ARC") {  // the bulge puts the arc through ezdxf's midpoint
        const double b = s->bulges.at(0);
        // The middle of the arc is the chord midpoint moved by sag = bulge × chord / 2 along (dn,
        // -de) / chord. For example, from (0,0) to (2,0) with bulge 1: chord 2 and sag 1 give
        // (1,0) + (0,-2)/2 = (1,-1).
        const double chord = std::hypot(s->verts[1].e - s->verts[0].e, s->verts[1].n - s->verts[0].n);
        const double sag = b * chord / 2;
        const double me = (s->verts[0].e + s->verts[1].e) / 2 + sag * (s->verts[1].n - s->verts[0].n) / chord;
        const double mn = (s->verts[0].n + s->verts[1].n) / 2 - sag * (s->verts[1].e - s->verts[0].e) / chord;
        EXPECT_NEAR(me, e["mid"][0].GetDouble(), 1e-9);
        EXPECT_NEAR(mn, e["mid"][1].GetDouble(), 1e-9);
      }
      // Bulges are kept only when at least one is non-zero and the polyline is not 3D; otherwise
      // the string carries none.
      if (e.HasMember("bulges")) {
        bool any = false;
        for (const auto& b : e["bulges"].GetArray()) any = any || b.GetDouble() != 0;
        const bool is3d = e.HasMember("is3d") && e["is3d"].GetBool();
        if (any && !is3d) {
          ASSERT_EQ(s->bulges.size(), e["bulges"].Size());
          for (rapidjson::SizeType k = 0; k < e["bulges"].Size(); ++k) EXPECT_EQ(s->bulges[k], e["bulges"][k].GetDouble());
        } else {
          EXPECT_TRUE(s->bulges.empty());
        }
      }
      if (e.HasMember("closed")) { EXPECT_EQ(s->closed, e["closed"].GetBool()); }
      // A non-zero elevation becomes every vertex's height, while a zero elevation reads as no
      // height (NaN).
      if (type == "LWPOLYLINE") {
        const double elev = e["elevation"].GetDouble();
        for (const auto& v : s->verts) {
          if (elev != 0) EXPECT_EQ(v.z, elev);
          else EXPECT_TRUE(std::isnan(v.z));
        }
      }
      // These kinds carry a height on each vertex that must match exactly; a 2D POLYLINE gives no
      // heights.
      if ((type == "LINE" || type == "3DFACE" || (type == "POLYLINE" && e["is3d"].GetBool()))) {
        for (rapidjson::SizeType k = 0; k < verts.Size(); ++k) EXPECT_EQ(s->verts[k].z, verts[k][2].GetDouble());
      }
      if (type == "POLYLINE" && !e["is3d"].GetBool()) {
        for (const auto& v : s->verts) EXPECT_TRUE(std::isnan(v.z));
      }
      if (type == "LEADER" || type == "3DFACE") { EXPECT_TRUE(s->noMarks); }
    } else if (type == "POINT") {
      ASSERT_EQ(d.points.empty(), false);
      const DxfPoint* p = nullptr;
      // If several points share the layer, the last one read is the one compared.
      for (const auto& q : d.points)
        if (q.layer == layer) p = &q;
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->e, e["verts"][0][0].GetDouble());
      EXPECT_EQ(p->n, e["verts"][0][1].GetDouble());
      EXPECT_EQ(p->z, e["verts"][0][2].GetDouble());
    } else if (type == "SOLID" || type == "TRACE") {
      // SOLID and TRACE become filled hatch rings with ezdxf's vertex count and order.
      const DxfHatch* h = nullptr;
      for (const auto& q : d.hatches)
        if (q.layer == layer) h = &q;
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(h->ring.size(), e["verts"].Size());
      for (rapidjson::SizeType k = 0; k < e["verts"].Size(); ++k) {
        EXPECT_EQ(h->ring[k].e, e["verts"][k][0].GetDouble());
        EXPECT_EQ(h->ring[k].n, e["verts"][k][1].GetDouble());
      }
    } else if (type == "TEXT" || type == "MTEXT") {
      const DxfText* t = textOn(d, layer);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->text, e["text"].GetString());
      EXPECT_EQ(t->e, e["verts"][0][0].GetDouble());
      EXPECT_EQ(t->n, e["verts"][0][1].GetDouble());
    } else if (type == "INSERT") {
      if (layer == "E_INSERT") {
        ASSERT_EQ(d.blockRefs.size(), 1u);
        const DxfBlockRef& r = d.blockRefs[0];
        EXPECT_EQ(r.name, e["name"].GetString());
        EXPECT_EQ(r.e, e["verts"][0][0].GetDouble());
        EXPECT_EQ(r.n, e["verts"][0][1].GetDouble());
        EXPECT_EQ(r.scale, e["xscale"].GetDouble());
        // The reader's rotation runs the opposite way from ezdxf's, so it is compared as 360 minus
        // ezdxf's angle.
        EXPECT_NEAR(r.rot, 360 - e["rotation"].GetDouble(), 1e-12);
      } else {  // mirrored: exploded onto the placement's layer
        int n = 0;
        for (const auto& s : d.strings) n += s.layer == layer;
        // The exploded block gives three strings on that layer.
        EXPECT_EQ(n, 3);
      }
    } else if (type == "HATCH") {
      const DxfHatch* h = nullptr;
      // Only a non-solid hatch counts here. ezdxf lists two rings; the reader keeps the first as
      // ring and the second in paths.
      for (const auto& q : d.hatches)
        if (q.layer == layer && !q.solid) h = &q;
      ASSERT_NE(h, nullptr);
      const auto& rings = e["rings"];
      ASSERT_EQ(rings.Size(), 2u);
      EXPECT_EQ(h->ring.size(), rings[0].Size());
      // Checking vertex 1 of the first ring tests the vertex order, not just the count.
      EXPECT_EQ(h->ring[1].e, rings[0][1][0].GetDouble());
      ASSERT_EQ(h->paths.size(), 1u);
      EXPECT_EQ(h->pattern, e["pattern"].GetString());
      // The pattern spacing is ezdxf's scale divided by 8.
      EXPECT_EQ(h->spacing, e["scale"].GetDouble() / 8);
      EXPECT_EQ(h->color, aciToHex(e["color"].GetDouble()));
    }
  }

  // Colours, layer styles, and what the entity table cannot show.
  EXPECT_EQ(onLayer(d, "E_LINE")->color, "#ff0000");
  EXPECT_EQ(onLayer(d, "E_ARC")->color, "#ff7f7f");
  EXPECT_EQ(onLayer(d, "E_CIRCLE")->color, "#ff7f00");
  // The layer definition keeps its colour, its dashed style and its dash pattern; a lineweight is
  // read only from versions after R12.
  const DxfLayer* styled = nullptr;
  for (const auto& l : d.layerDefs)
    if (l.name == "L_STYLED") styled = &l;
  ASSERT_NE(styled, nullptr);
  EXPECT_EQ(styled->hex, "#00bfff");
  EXPECT_EQ(styled->style, DxfLineStyle::Dashed);
  EXPECT_FALSE(styled->dashPattern.empty());
  if (modern) { EXPECT_EQ(styled->weight, 1.75); }
  const DxfText* t = textOn(d, "E_TEXT");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "224\xC2\xB0" "20'30\"");
  // The text must keep its middle anchor and a rotation of 60.
  EXPECT_EQ(t->anchor, "middle");
  EXPECT_EQ(t->rot, 60);
  if (modern) {
    // MTEXT is split into three runs with the middle one red. Dimension and multileader lines are
    // flagged noMarks, and dimension text is flagged noMerge.
    const DxfText* m = textOn(d, "E_MTEXT");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->runs.size(), 3u);
    EXPECT_EQ(m->runs[1].color, "#ff0000");
    const DxfString* dim = onLayer(d, "E_DIM");
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->noMarks);
    const DxfText* dimText = textOn(d, "E_DIM");
    ASSERT_NE(dimText, nullptr);
    EXPECT_FALSE(dimText->text.empty());
    EXPECT_TRUE(dimText->noMerge);
    // Every point read lies on E_POINT, so no other entity may produce points.
    for (const auto& p : d.points) EXPECT_EQ(p.layer, "E_POINT");
    const DxfString* ml = onLayer(d, "E_MLEADER");
    ASSERT_NE(ml, nullptr);
    EXPECT_TRUE(ml->noMarks);
    const DxfText* note = textOn(d, "E_MLEADER");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text, "FENCE POST");
    // An image becomes a four-vertex outline, and a wipeout becomes a hatch flagged wipeout with a
    // five-vertex ring.
    const DxfString* img = onLayer(d, "E_IMAGE");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->verts.size(), 4u);
    bool wipeout = false;
    for (const auto& h : d.hatches) wipeout = wipeout || (h.wipeout && h.ring.size() == 5);
    EXPECT_TRUE(wipeout);
    EXPECT_EQ(d.layouts, (std::vector<std::string>{"Layout1", "Sheet A"}));
    ASSERT_EQ(d.viewports.size(), 1u);
    EXPECT_EQ(d.viewports[0].viewHeight, 500);
    bool imageWarning = false;
    // A missing image file must be named in a warning.
    for (const auto& w : d.warnings) imageWarning = imageWarning || w.find("aerial.jpg") != std::string::npos;
    EXPECT_TRUE(imageWarning);
  }
  // True colour is checked only in the R2007 and R2018 drawings.
  if (version == "R2007" || version == "R2018") { EXPECT_EQ(onLayer(d, "E_TRUECOLOR")->color, "#ff0000"); }
}

// One run of ReadsWhatEzdxfReads per version name.
INSTANTIATE_TEST_SUITE_P(Versions, EzdxfFixtures, testing::Values("R12", "R2000", "R2007", "R2018"));

TEST(DxfSamples, EverySampleReadsWithSensibleCounts) {
  // Checks only shape: each string has a vertex, each hatch ring has at least three vertices, and
  // each point position is finite.
  const fs::path dir = fs::path(VARNEL_SAMPLES_DIR) / "dxf";
  if (!fs::exists(dir)) GTEST_SKIP() << "no sample drawings at " << dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string bytes = varnel::readWholeFile(entry.path().string());
    const ParsedDXF d = readDxfBytes(bytes);
    ++files;
    for (const auto& s : d.strings) EXPECT_FALSE(s.verts.empty()) << entry.path();
    for (const auto& h : d.hatches) EXPECT_GE(h.ring.size(), 3u) << entry.path();
    for (const auto& p : d.points) EXPECT_TRUE(std::isfinite(p.n) && std::isfinite(p.e)) << entry.path();
  }
  EXPECT_GT(files, 0);
}

TEST(DxfSamples, CountsAgreeWithEzdxf) {
  const fs::path dir = fs::path(VARNEL_SAMPLES_DIR) / "dxf";
  if (!fs::exists(dir)) GTEST_SKIP() << "no sample drawings at " << dir;
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // Drawings whose model space holds no blocks to explode, so counts compare one to one.
  const char* names[] = {"AC1003_LINE_Example.dxf", "Leica_Disto_S910.dxf", "POLI-ALL210_12.DXF", "bin_dxf_r12.dxf",
                         "bin_dxf_r13.dxf", "cc_dxflib.dxf", "gdal_closed_polyline_with_bulge.dxf",
                         "hatches_1.dxf", "text_alignments.dxf", "gdal_LWPOLYLINE-OCS.dxf", "Minimal_DXF_AC1006.dxf"};
  std::string cmd = std::string(kPython) + " " VARNEL_SOURCE_DIR "/tests/io/dxf/ezdxf_counts.py";
  // Each path is wrapped in single quotes for the shell, and stderr is discarded so only the JSON
  // reaches the parser.
  for (const char* n : names) cmd += " '" + (dir / n).string() + "'";
  const std::string json = runCapture(cmd + " 2>/dev/null");
  rapidjson::Document j;
  j.Parse<rapidjson::kParseFullPrecisionFlag>(json.c_str());
  ASSERT_TRUE(j.IsObject()) << json;
  for (const char* n : names) {
    SCOPED_TRACE(n);
    const std::string path = (dir / n).string();
    ASSERT_TRUE(j.HasMember(path.c_str()));
    const auto& c = j[path.c_str()];
    const ParsedDXF d = readDxfBytes(varnel::readWholeFile(path));
    EXPECT_EQ(d.strings.size(), static_cast<std::size_t>(c["lines"].GetInt()));
    EXPECT_EQ(d.points.size(), static_cast<std::size_t>(c["points"].GetInt()));
    EXPECT_EQ(d.hatches.size(), static_cast<std::size_t>(c["fills"].GetInt()));
    EXPECT_EQ(d.blockRefs.size(), static_cast<std::size_t>(c["inserts"].GetInt()));
    // Every text is a note unless it labels a mark.
    EXPECT_LE(d.annotations.size(), static_cast<std::size_t>(c["texts"].GetInt()));
    // With no points, no text can be a mark's label, so every text must have become a note.
    if (d.points.empty()) { EXPECT_EQ(d.annotations.size(), static_cast<std::size_t>(c["texts"].GetInt())); }
    // First vertices, in order.
    const auto& first = c["first"];
    // First vertices are compared in order, for as many strings as ezdxf listed.
    std::size_t k = 0;
    for (const auto& s : d.strings) {
      if (k >= first.Size()) break;
      EXPECT_NEAR(s.verts[0].e, first[static_cast<rapidjson::SizeType>(k)][0].GetDouble(), 1e-9) << k;
      EXPECT_NEAR(s.verts[0].n, first[static_cast<rapidjson::SizeType>(k)][1].GetDouble(), 1e-9) << k;
      ++k;
    }
  }
}

TEST(DxfSamples, HatchBoundariesAgreeWithEzdxf) {
  const fs::path dir = fs::path(VARNEL_SAMPLES_DIR) / "dxf";
  if (!fs::exists(dir)) GTEST_SKIP() << "no sample drawings at " << dir;
  if (!haveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // Polyline paths with bulges, line and arc edges, and clockwise arc edges.
  for (const char* name : {"hatches_1.dxf", "clockwise_arcs_hatch.dxf", "hatch_issues.dxf"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    const std::string json =
        runCapture(std::string(kPython) + " " VARNEL_SOURCE_DIR "/tests/io/dxf/ezdxf_hatch_boxes.py '" + path + "'");
    rapidjson::Document j;
    j.Parse<rapidjson::kParseFullPrecisionFlag>(json.c_str());
    ASSERT_TRUE(j.IsArray()) << json;
    const ParsedDXF d = readDxfBytes(varnel::readWholeFile(path));
    std::vector<const DxfHatch*> patterned;
    // Every hatch the reader gives is matched by index to ezdxf's list of boxes.
    for (const auto& h : d.hatches) patterned.push_back(&h);
    ASSERT_EQ(patterned.size(), j.Size());
    for (rapidjson::SizeType i = 0; i < j.Size(); ++i) {
      const DxfHatch& h = *patterned[i];
      // The outer ring first, then each further path of the hatch.
      std::vector<const std::vector<DxfPlanPoint>*> rings{&h.ring};
      for (const auto& p : h.paths) rings.push_back(&p);
      ASSERT_EQ(rings.size(), j[i].Size()) << "hatch " << i;
      // ezdxf keeps the file's path order; ours puts the largest first. Match each box to one of ours.
      for (const auto& want : j[i].GetArray()) {
        bool found = false;
        for (const auto* r : rings) {
          // Starting the box at plus and minus 1e300 lets the first vertex replace every bound.
          double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
          for (const auto& q : *r) {
            x0 = std::min(x0, q.e);
            x1 = std::max(x1, q.e);
            y0 = std::min(y0, q.n);
            y1 = std::max(y1, q.n);
          }
          // Arcs are drawn in steps of at most 6 degrees; ezdxf flattens finer.
          const double tol = 0.002 * std::max(x1 - x0, y1 - y0) + 1e-3;
          // Every edge of the box must fall within the tolerance; for a box 100 wide it is 0.002 ×
          // 100 + 0.001 = 0.201.
          found = found || (std::fabs(x0 - want[0].GetDouble()) < tol && std::fabs(y0 - want[1].GetDouble()) < tol &&
                            std::fabs(x1 - want[2].GetDouble()) < tol && std::fabs(y1 - want[3].GetDouble()) < tol);
        }
        EXPECT_TRUE(found) << "hatch " << i << " path box " << want[0].GetDouble() << "," << want[1].GetDouble() << ","
                           << want[2].GetDouble() << "," << want[3].GetDouble();
      }
    }
  }
}
