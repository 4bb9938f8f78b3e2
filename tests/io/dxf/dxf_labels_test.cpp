// Text entities, and which text labels which mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string_view>

#include "io/dxf/labels.h"
#include "io/dxf/reader.h"
#include "dxf_test_util.h"

using namespace varnel::dxf;
using namespace varnel::dxf::test;

namespace {
std::vector<P> point(double e, double n, double z = NAN, const std::string& layer = "PTS") {
  std::vector<P> p = {{0, "POINT"}, {8, layer}, {10, std::to_string(e)}, {20, std::to_string(n)}};
  if (!std::isnan(z)) p.push_back({30, std::to_string(z)});
  return p;
}
std::vector<P> text(double e, double n, const std::string& wording, const std::string& layer = "0") {
  return {{0, "TEXT"}, {8, layer}, {10, std::to_string(e)}, {20, std::to_string(n)}, {40, "0.2"}, {1, wording}};
}
ParsedDXF read(const std::vector<std::vector<P>>& parts) {
  std::vector<P> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return parseDXF(entities(all));
}
std::vector<std::string> notes(const ParsedDXF& d) {
  std::vector<std::string> out;
  for (const auto& a : d.annotations) out.push_back(a.text);
  return out;
}
}  // namespace

TEST(DxfLabels, OwnLabelsBesideEveryMark) {
  const auto d = read({point(100, 200), text(100.15, 200.15, "17", "PT-TEXT"), text(100.15, 199.85, "FENCE", "PT-CODE"),
                       text(500.15, 500.15, "18", "PT-TEXT")});  // its mark is missing: nothing
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].pt, "17");
  EXPECT_EQ(d.points[0].code, "FENCE");
  EXPECT_EQ(d.points[0].e, 100);
  EXPECT_TRUE(d.annotations.empty());
}

TEST(DxfLabels, ConstantOffsetBeatsNearness) {
  // Labels at +0.2 N / +0.05 E of their marks; A's label is nearer to B than to A.
  const auto d = read({point(0, 0), point(0, 0.3), point(50, 50), text(0.05, 0.2, "1", "IDS"), text(0.05, 0.5, "2", "IDS"),
                       text(50.05, 50.2, "3", "IDS")});
  ASSERT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.points[0].pt, "1");
  EXPECT_EQ(d.points[1].pt, "2");
  EXPECT_EQ(d.points[2].pt, "3");
}

TEST(DxfLabels, RolesFromLayerTagAndWording) {
  const auto d = read({point(0, 0), text(0.1, 0.1, "TS0010", "Point_ID"), point(10, 0), text(10.1, 0.1, "TS0010", "0"),
                       point(20, 0), text(20.1, 0.1, "NAIL IN FOOTPATH"), text(20.05, 0.05, "BENCHMARK")});
  ASSERT_EQ(d.points.size(), 3u);
  EXPECT_EQ(d.points[0].pt, "TS0010");
  EXPECT_EQ(d.points[0].code, "");
  EXPECT_EQ(d.points[1].code, "TS0010");
  EXPECT_EQ(d.points[2].code, "BENCHMARK");  // the nearer; the other is a note, never joined
  EXPECT_EQ(notes(d), (std::vector<std::string>{"NAIL IN FOOTPATH"}));
}

TEST(DxfLabels, PrintedHeightNeverOverwritesTheMark) {
  const auto d = read({point(0, 0, 47.53), text(0.1, -0.1, "47.50"), point(10, 0, 12.25), text(10.1, -0.1, "12.250")});
  ASSERT_EQ(d.points.size(), 2u);
  EXPECT_EQ(d.points[0].z, 47.53);
  EXPECT_EQ(notes(d), (std::vector<std::string>{"47.50", "12.250"}));
  ASSERT_FALSE(d.warnings.empty());
  EXPECT_EQ(d.warnings.back(),
            "1 mark(s) sit at an elevation that differs from the height printed beside them (a mark at 47.53 with "
            "\"47.5\" printed beside it). BOTH are kept exactly as the drawing has them — nothing has been changed. "
            "The drawing disagrees with itself here, so check these before relying on the heights.");
}

TEST(DxfLabels, TextWithoutMarks) {
  const auto d = read({text(1000, 1000, "SINGLE STOREY RESIDENCE"),
                       text(0, 0, "101"), text(0.5, 0, "KERB"), text(0.5, -0.5, "45.20"), text(0.2, 0.3, "EXTRA", "CODES"),
                       text(300, 300, "LOT 12"), text(300.4, 300, "DP 1234"),
                       text(600, 600, "5", "PT-TEXT")});
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].pt, "101");
  EXPECT_EQ(d.points[0].code, "KERB");
  EXPECT_EQ(d.points[0].z, 45.2);
  EXPECT_EQ(d.points[0].e, 0);
  EXPECT_EQ(notes(d), (std::vector<std::string>{"SINGLE STOREY RESIDENCE", "EXTRA", "LOT 12", "DP 1234"}));
}

TEST(DxfLabels, InvisibleAndPaperAttributesAreNotLabels) {
  const std::vector<P> attribs = {
      {0, "ATTRIB"}, {8, "0"}, {10, "0.1"}, {20, "0.1"}, {1, "99"}, {2, "PT_NO"}, {70, "1"},
      {0, "ATTRIB"}, {8, "0"}, {10, "0.1"}, {20, "0.1"}, {1, "98"}, {2, "PT_NO"}, {67, "1"},
      {0, "ATTRIB"}, {8, "0"}, {10, "0.1"}, {20, "-0.1"}, {1, "PEG"}, {2, "DESC"}, {70, "0"},
  };
  const auto d = read({point(0, 0), attribs});
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0].pt, "");
  EXPECT_EQ(d.points[0].code, "PEG");
}

TEST(DxfLabels, TextPlacementStyleAndWording) {
  const std::string tables =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nNarrow\n3\narialn.ttf\n41\n0.8\n50\n15\n0\nENDTAB\n0\nENDSEC\n";
  const std::vector<P> ents = {
      {0, "TEXT"}, {8, "NOTES"}, {7, "narrow"}, {10, "1"}, {20, "2"}, {11, "5"}, {21, "6"}, {72, "1"}, {73, "2"},
      {40, "0.35"}, {50, "30"}, {62, "1"}, {1, " 176%%d59'40\" "},
      {0, "TEXT"}, {8, "NOTES"}, {7, "NARROW"}, {10, "100"}, {20, "2"}, {41, "1"}, {1, "PLAIN FACE"},
      {0, "MTEXT"}, {8, "NOTES"}, {10, "200"}, {20, "2"}, {40, "0.5"}, {11, "0"}, {21, "1"}, {3, "LOT 1\\P"}, {1, "DP 1234"},
      {0, "MTEXT"}, {8, "PT-TEXT"}, {10, "300"}, {20, "2"}, {1, "7"},
  };
  const auto d = parseDXF(tables + entities(ents));
  ASSERT_EQ(d.annotations.size(), 3u);
  const DxfText& t = d.annotations[0];
  EXPECT_EQ(t.text, "176\xC2\xB0" "59'40\"");
  EXPECT_EQ(t.e, 5);
  EXPECT_EQ(t.n, 6);
  EXPECT_EQ(t.anchor, "middle");
  EXPECT_EQ(t.vAlign, "middle");
  EXPECT_EQ(t.height, 0.35);
  EXPECT_EQ(t.rot, 60);
  EXPECT_EQ(t.color, "#ff0000");
  EXPECT_EQ(t.font, "technic");
  EXPECT_EQ(t.widthFactor, 0.8);
  EXPECT_EQ(t.oblique, 15);
  EXPECT_TRUE(std::isnan(d.annotations[1].widthFactor));  // its own 41 of 1 is the plain face
  EXPECT_TRUE(std::isnan(d.annotations[1].rot));           // horizontal
  const DxfText& m = d.annotations[2];
  EXPECT_EQ(m.text, "LOT 1\nDP 1234");
  EXPECT_EQ(m.rot, 0);  // direction vector due north
  EXPECT_EQ(m.height, 0.5);
}

// ---- our own labels, read compact, against the same labels read as full text records

namespace {

// A drawing as our writer lays it out (each POINT followed by its PT-TEXT and PT-CODE labels), with
// everything that must not be taken for one of our labels mixed in: labels away from any mark,
// two ids at one mark, marks sharing a cell or sitting on a cell edge, labels written after another
// mark, look-alike wording on other layers, justified and restyled labels (more looks than are kept
// compact), blank labels, paper space, an MTEXT on PT-CODE and a block carrying a label.
std::string ownLabelDrawing(bool blocksLast) {
  std::uint64_t state = 12345;
  auto next = [&] {  // a fixed sequence of numbers in [0, 1)
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  auto num = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  std::vector<P> e;
  auto pointAt = [&](double x, double y, bool paper, const char* layer = "PTS") {
    e.insert(e.end(), {{0, "POINT"}, {8, layer}});
    if (paper) e.push_back({67, "1"});
    e.insert(e.end(), {{10, num(x)}, {20, num(y)}, {30, num(20 + next())}});
  };
  auto label = [&](double x, double y, const std::string& wording, const std::string& layer, std::vector<P> more = {}) {
    e.insert(e.end(), {{0, "TEXT"}, {8, layer}, {10, num(x)}, {20, num(y)}, {30, "0.0"}, {40, "0.4"}, {1, wording}});
    e.insert(e.end(), more.begin(), more.end());
  };
  for (int i = 0; i < 300; ++i) {
    const double x = 1000 + next() * 400, y = 5000 + next() * 400;
    const bool paper = i % 37 == 5;
    pointAt(x, y, paper);
    const std::vector<P> inPaper = paper ? std::vector<P>{{67, "1"}} : std::vector<P>{};
    const std::string id = std::to_string(i);
    switch (i % 12) {
      case 3:  // a foreign code nearby, another mark and its label, then this mark's own code:
               // the nearer code wins however the claims were read
        label(x + 0.15, y + 0.15, id, "PT-TEXT", inPaper);
        label(x + 0.6, y, "K" + id, "0", inPaper);
        pointAt(x, y + 20, paper);
        label(x + 0.15, y + 20.15, "Q" + id, "PT-TEXT", inPaper);
        label(x + 0.15, y - 0.15, "PC" + id, "PT-CODE", inPaper);
        break;
      case 0: case 1: case 2:  // as our writer puts them
        label(x + 0.15, y + 0.15, id, "PT-TEXT", inPaper);
        label(x + 0.15, y - 0.15, i % 2 ? "FENCE" : "KB %%d", "PT-CODE", inPaper);
        break;
      case 4:  // a second id at the mark becomes a note; the layer's case is no matter
        label(x + 0.15, y + 0.15, id, "pt-text", {{62, "3"}});
        label(x + 0.15, y + 0.15, "B" + id, "PT-TEXT");
        break;
      case 5:  // a foreign id at the same spot: the tie goes to the one read first
        label(x + 0.15, y + 0.15, id, "IDS");
        label(x + 0.15, y + 0.15, "C" + id, "PT-TEXT");
        break;
      case 6:  // justified (placed by its alignment point, 1 m off: at no mark) and restyled
        label(x + 0.15, y + 0.15, id, "PT-TEXT", {{72, "1"}, {73, "2"}, {11, num(x + 1.15)}, {21, num(y + 1.15)}});
        label(x + 0.15, y - 0.15, "PEG", "PT-CODE", {{7, "Narrow"}, {50, "30"}});
        break;
      case 7:  // a height of a size that makes a look of its own: more than are kept compact
        label(x + 0.15, y + 0.15, id, "PT-TEXT", {{40, num(0.3 + i / 1000.0)}});
        label(x + 0.1, y - 0.1, "12.5", "0");
        break;
      case 8:  // blank, and a code written as MTEXT
        label(x + 0.15, y + 0.15, "  ", "PT-TEXT");
        e.insert(e.end(), {{0, "MTEXT"}, {8, "PT-CODE"}, {10, num(x + 0.15)}, {20, num(y - 0.15)}, {1, "M\\PCODE"}});
        break;
      case 9: {  // a second mark in the same cell, then both marks' labels
        const double x2 = x + (x - std::floor(x) < 0.5 ? 0.3 : -0.3);
        pointAt(x2, y, false);
        label(x + 0.15, y + 0.15, id, "PT-TEXT");
        label(x2 + 0.15, y + 0.15, "D" + id, "PT-TEXT");
        break;
      }
      case 10: {  // the label written after the next mark, which is a centimetre away: in its cell,
                  // or just across a cell edge; and two marks at one spot
        const double xa = std::floor(x) + 0.5, xb = i % 24 < 12 ? xa + 0.01 : std::floor(x) + 1.006;
        const double xc = i % 24 < 12 ? xa : std::floor(x) + 0.994;
        pointAt(xc, y, false);
        pointAt(xb, y, false);
        label(xb + 0.15, y + 0.15, "F" + id, "PT-TEXT");  // the later mark's label first
        label(xc + 0.15, y + 0.15, "E" + id, "PT-TEXT");
        pointAt(xa, y + 10, false);
        pointAt(xa, y + 10, false);
        label(xa + 0.15, y + 10.15, "G" + id, "PT-TEXT");
        break;
      }
      default:  // labels that look like ours but sit at no mark
        label(x + 7.15, y + 7.15, id, "PT-TEXT");
        label(x + 7.15, y + 7.15, id, "0");
        break;
    }
  }
  for (int i = 0; i < 3; ++i) e.insert(e.end(), {{0, "INSERT"}, {8, "BL"}, {2, "LBL"}, {10, num(3000 + 10 * i)}, {20, "3000"}});
  e.insert(e.end(), {{0, "INSERT"}, {8, "BL"}, {2, "LBL"}, {10, "3100"}, {20, "3000"}, {41, "2"}, {42, "1"}});
  const std::string tables =
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n0\nSTYLE\n2\nNarrow\n3\narialn.ttf\n41\n0.8\n0\nENDTAB\n0\nENDSEC\n";
  const std::string blocks =
      "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nLBL\n10\n0\n20\n0\n0\nPOINT\n8\n0\n10\n0\n20\n0\n0\nTEXT\n8\nPT-TEXT\n"
      "10\n0.15\n20\n0.15\n40\n0.4\n1\nB1\n0\nENDBLK\n0\nENDSEC\n";
  const std::string ents = "0\nSECTION\n2\nENTITIES\n" + pairs(e) + "0\nENDSEC\n";
  return tables + (blocksLast ? ents + blocks : blocks + ents) + "0\nEOF\n";
}

void expectSameText(const DxfText& a, const DxfText& b, const std::string& where) {
  SCOPED_TRACE(where + " \"" + a.text + "\"");
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.layer, b.layer);
  EXPECT_EQ(a.n, b.n);
  EXPECT_EQ(a.e, b.e);
  EXPECT_EQ(a.z, b.z);
  EXPECT_TRUE(a.height == b.height || (std::isnan(a.height) && std::isnan(b.height)));
  EXPECT_TRUE(a.rot == b.rot || (std::isnan(a.rot) && std::isnan(b.rot)));
  EXPECT_EQ(a.color, b.color);
  EXPECT_EQ(a.font, b.font);
  EXPECT_TRUE(a.widthFactor == b.widthFactor || (std::isnan(a.widthFactor) && std::isnan(b.widthFactor)));
  EXPECT_EQ(a.anchor.view(), b.anchor.view());
  EXPECT_EQ(a.vAlign.view(), b.vAlign.view());
  EXPECT_EQ(a.paper, b.paper);
  EXPECT_EQ(a.ownLabel, b.ownLabel);
  EXPECT_EQ(a.runs, b.runs);
}

void expectSameDrawing(const ParsedDXF& fast, const ParsedDXF& full) {
  ASSERT_EQ(fast.points.size(), full.points.size());
  for (std::size_t i = 0; i < full.points.size(); ++i) {
    const DxfPoint &a = fast.points[i], &b = full.points[i];
    SCOPED_TRACE("point " + std::to_string(i) + " " + b.pt.str());
    EXPECT_EQ(a.pt, b.pt);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.e, b.e);
    EXPECT_EQ(a.paper, b.paper);
    EXPECT_EQ(a.layer, b.layer);
  }
  ASSERT_EQ(fast.annotations.size(), full.annotations.size());
  for (std::size_t i = 0; i < full.annotations.size(); ++i)
    expectSameText(fast.annotations[i], full.annotations[i], "note " + std::to_string(i));
  ASSERT_EQ(fast.blocks.size(), full.blocks.size());
  for (std::size_t i = 0; i < full.blocks.size(); ++i) {
    ASSERT_EQ(fast.blocks[i].texts.size(), full.blocks[i].texts.size());
    for (std::size_t k = 0; k < full.blocks[i].texts.size(); ++k)
      expectSameText(fast.blocks[i].texts[k], full.blocks[i].texts[k], "block text");
  }
  EXPECT_EQ(fast.warnings, full.warnings);
  EXPECT_EQ(fast.layers, full.layers);
}

}  // namespace

TEST(DxfLabels, MarkIndexAnswersAsASearchOfEveryMark) {
  // The grid must give exactly what looking at every mark gives: the nearest qualifying mark, equal
  // distances going to the lower northing cell, then the lower easting cell, then the earlier mark.
  // Marks crowd a few cells (many share one, some sit on cell edges, some repeat a position), a few
  // are in paper space, and some cannot be placed at all.
  std::mt19937_64 rng(11);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<DxfPoint> marks;
  for (int i = 0; i < 3000; ++i) {
    DxfPoint m;
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0 && !marks.empty()) {
      m = marks[rng() % marks.size()];  // the same position again
    } else if (kind == 1) {
      m.n = 6250000 + static_cast<double>(rng() % 12);  // on a cell edge
      m.e = 330000 + static_cast<double>(rng() % 12) + (rng() % 2 ? 0.5 : 0.0);
    } else {
      m.n = 6250000 + uniform(0, 12);
      m.e = 330000 + uniform(0, 12);
    }
    m.paper = rng() % 9 == 0;
    if (rng() % 97 == 0) m.n = NAN;
    if (rng() % 89 == 0) m.e = 2e15;
    marks.push_back(m);
  }
  for (int i = 0; i < 1000; ++i) {  // and a sparse field, mostly a mark to a cell
    DxfPoint m;
    m.n = 6260000 + 2.0 * (i % 40) + uniform(0.1, 0.9);
    m.e = 330000 + 2.0 * (i / 40) + uniform(0.1, 0.9);
    m.paper = i % 13 == 0;
    marks.push_back(m);
    if (i % 7 == 0) {  // a cell of two
      m.n += 0.04;
      m.e += 0.05;
      marks.push_back(m);
    }
  }
  const MarkIndex index(marks);
  auto search = [&](double n, double e, double radius, bool paper, double box) {
    long best = -1;
    double bestD = 0, bestN = 0, bestE = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const DxfPoint& m = marks[i];
      if (!std::isfinite(m.n) || !std::isfinite(m.e) || std::fabs(m.e) > 1e15 || m.paper != paper) continue;
      const double dn = n - m.n, de = e - m.e;
      if (box > 0 && (std::fabs(dn) > box || std::fabs(de) > box)) continue;
      const double d = std::hypot(dn, de);
      if (d > radius) continue;
      const double cn = std::floor(m.n), ce = std::floor(m.e);
      if (best < 0 || d < bestD || (d == bestD && (cn < bestN || (cn == bestN && ce < bestE)))) {
        best = static_cast<long>(i);
        bestD = d, bestN = cn, bestE = ce;
      }
    }
    return best;
  };
  int settled = 0;
  for (int q = 0; q < 4000; ++q) {
    const DxfPoint& near = marks[rng() % marks.size()];
    const bool aroundMark = q % 2 == 0 && std::isfinite(near.n) && std::fabs(near.e) < 1e15;
    const double reach = q % 4 == 0 ? 0.3 : 0.05;
    const double n = aroundMark ? near.n + uniform(-reach, reach) : 6250000 + uniform(-1, 13);
    const double e = aroundMark ? near.e + uniform(-reach, reach) : 330000 + uniform(-1, 13);
    const double radius = q % 3 == 0 ? MERGE_RADIUS : OFFSET_TOL * std::sqrt(2.0) * 10;
    const double box = q % 5 == 0 ? radius / 2 : 0;
    const bool paper = q % 7 == 0;
    const long want = search(n, e, radius, paper, box);
    ASSERT_EQ(index.nearest(n, e, radius, paper, box), want) << "query " << q;
    const long by = index.settledBy(static_cast<long>(&near - marks.data()), n, e, radius, paper, box);
    if (by >= 0) {
      ASSERT_EQ(by, want) << "query " << q;
      ++settled;
    }
  }
  EXPECT_GT(settled, 100);  // the shortcut was put to the test
}

TEST(DxfLabels, CompactOwnLabelsReadAsFullTexts) {
  for (const bool blocksLast : {false, true}) {
    SCOPED_TRACE(blocksLast ? "blocks after the entities" : "blocks first");
    const std::string drawing = ownLabelDrawing(blocksLast);
    DxfReadOptions full;
    full.compactOwnLabels = false;
    const ParsedDXF a = parseDXF(drawing), b = parseDXF(drawing, full);
    expectSameDrawing(a, b);
    // The fixture holds what it is meant to: marks named by our labels, notes made of labels, a
    // label at no mark dropped and its look-alike on another layer kept.
    long named = 0;
    for (const auto& p : b.points) named += !p.pt.empty();
    EXPECT_GT(named, 250);
    const auto texts = notes(b);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "B4"), texts.end());   // a second id
    EXPECT_NE(std::find(texts.begin(), texts.end(), "C17"), texts.end());  // lost the tie
    EXPECT_NE(std::find(texts.begin(), texts.end(), "11"), texts.end());   // layer 0, at no mark
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "11"), 1);           // its PT-TEXT twin is gone
    EXPECT_NE(std::find(texts.begin(), texts.end(), "K15"), texts.end());  // a farther code
    const auto p15 = std::find_if(b.points.begin(), b.points.end(), [](const DxfPoint& p) { return p.pt == "15"; });
    ASSERT_NE(p15, b.points.end());
    EXPECT_EQ(p15->code, "PC15");
  }
}

TEST(DxfLabels, LargeDrawingReadInSlicesAheadOfTheWalk) {
  // Over 16 MB of entities: tokenized on a second thread, a slice ahead. Every mark must still get
  // its own labels, in order; and a pair met late that only the whole-drawing path reads (here a
  // header variable) must send the drawing there with the same result.
  constexpr int kMarks = 60000;
  auto codeOf = [](int i) {
    std::string code(1, 'K');
    code += std::to_string(i % 7);
    return code;
  };
  std::string ents;
  ents.reserve(std::size_t{kMarks} * 330);
  auto add = [&](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) ents.append(part);
  };
  for (int i = 0; i < kMarks; ++i) {
    const std::string e = std::to_string(300000 + (i % 700) * 7), n = std::to_string(6200000 + (i / 700) * 7);
    const std::string id = std::to_string(i), code = codeOf(i);
    add({"0\nPOINT\n5\n", id, "\n100\nAcDbEntity\n8\nPTS\n100\nAcDbPoint\n10\n", e, ".25\n20\n", n, ".5\n30\n12.5\n"});
    add({"0\nTEXT\n5\nA\n100\nAcDbEntity\n8\nPT-TEXT\n100\nAcDbText\n10\n", e, ".4\n20\n", n,
         ".65\n30\n0.0\n40\n0.4\n1\n", id, "\n100\nAcDbText\n"});
    add({"0\nTEXT\n5\nB\n100\nAcDbEntity\n8\nPT-CODE\n100\nAcDbText\n10\n", e, ".4\n20\n", n,
         ".35\n30\n0.0\n40\n0.4\n1\n", code, "\n100\nAcDbText\n"});
  }
  ASSERT_GT(ents.size(), std::size_t{17} << 20);
  const std::string head = "0\nSECTION\n2\nENTITIES\n";
  const std::string tail = "0\nENDSEC\n0\nEOF\n";
  const std::size_t middle = ents.find("0\nPOINT\n", ents.size() / 2);
  const std::string late = ents.substr(0, middle) + "9\n$INSUNITS\n70\n6\n" + ents.substr(middle);
  for (const std::string* body : {static_cast<const std::string*>(&ents), &late}) {
    const ParsedDXF d = parseDXF(head + *body + tail);
    ASSERT_EQ(d.points.size(), std::size_t{kMarks});
    long wrong = 0;
    for (int i = 0; i < kMarks; ++i)
      wrong += d.points[i].pt != std::to_string(i) || d.points[i].code != codeOf(i);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(d.annotations.empty());
  }
  // A byte that needs decoding deep in the section, met by the second thread while the walk is
  // slices behind: the drawing is decoded and read again, with that one code read in its code page.
  std::string coded = ents;
  auto line = [](const std::string& v) { return std::string(1, '\n').append(v).append(1, '\n'); };
  const std::size_t at = coded.find(line(codeOf(kMarks * 3 / 4)), coded.find(line(std::to_string(kMarks * 3 / 4))));
  ASSERT_NE(at, std::string::npos);
  coded.insert(at + 3, "\xB0");
  const ParsedDXF d = readDxfView(head + coded + tail);
  ASSERT_EQ(d.points.size(), std::size_t{kMarks});
  EXPECT_EQ(d.points[kMarks * 3 / 4].code, codeOf(kMarks * 3 / 4) + "\xC2\xB0");
  EXPECT_EQ(d.points[kMarks - 1].code, codeOf(kMarks - 1));
}
