// The printable reports: golden pages, escaping, well-formed drawings, the drawing read back
// against its table, and the surface the plan shows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "../support/tool.h"
#include "model/fileio.h"
#include "surface/report.h"
#include "surface/volume.h"

namespace varnel::surface {
namespace {

// Fills only the fields the reports read. The layer defaults to GROUND, and z is an OptNum, so a
// point can be given no height at all.
Point pt(const char* id, double n, double e, OptNum z, const char* layer = "GROUND") {
  Point p;
  p.pt = Str(id);
  p.n = n, p.e = e, p.z = z;
  p.layer = Str(layer);
  return p;
}

// The colour is fixed. contourable stays unset unless passed, so an unset flag can be told apart
// from an explicit false, as on TREES.
Layer layer(const char* name, std::optional<bool> contourable = std::nullopt) {
  Layer l;
  l.name = Str(name);
  l.hex = Str("#000000");
  l.contourable = contourable;
  return l;
}

// A 20 m square sloping 1 m eastward and a knoll in the middle; a tree top on a layer kept off
// the surface.
Project site(const char* name = "Site 7") {
  Project p;
  p.name = Str(name);
  p.layers = {layer("GROUND"), layer("TREES", false)};
  // Corners 1 to 4 sit at n and e of 0 or 20, with heights 10 on the west side and 11 on the east.
  // Point 5 is the 12 m knoll at the centre. T1 has a height of 25 but is on TREES, which is not
  // contourable.
  p.points = {pt("1", 0, 0, 10.0), pt("2", 0, 20, 11.0), pt("3", 20, 20, 11.0), pt("4", 20, 0, 10.0),
              pt("5", 10, 10, 12.0), pt("T1", 5, 5, 25.0, "TREES")};
  return p;
}

// Golden pages are read from the source tree, not the build tree, so VARNEL_SOURCE_DIR must be
// defined when the tests are compiled.
std::string golden(const std::string& name) {
  return readWholeFile(std::string(VARNEL_SOURCE_DIR) + "/tests/surface/golden/" + name);
}

// Rewrites a golden file when VARNEL_UPDATE_GOLDEN is set (the result must then be read by eye).
void checkGolden(const std::string& name, const std::string& html) {
  // While this variable is set, the test overwrites the page and returns without comparing, so it
  // cannot fail.
  if (std::getenv("VARNEL_UPDATE_GOLDEN")) {
    writeFileAtomic(std::string(VARNEL_SOURCE_DIR) + "/tests/surface/golden/" + name, html);
    return;
  }
  // The name is streamed so a failure says which of the three golden pages differs.
  EXPECT_EQ(html, golden(name)) << name;
}

TEST(Reports, GoldenPages) {
  SurfaceReportOptions o;
  o.datum = 10.5;
  const HtmlReport s = buildSurfaceReport(site(), o);
  EXPECT_EQ(s.fileName, "Site 7-surface.html");
  checkGolden("surface_report.html", s.html);
  // PlanXY is (n, e). This line runs east along n = 10 from e = -2 to e = 22, starting and ending
  // 2 m off the square. Its report is named CL1.
  const std::vector<PlanXY> line = {{10, -2}, {10, 22}};
  const HtmlReport l = buildSectionReport(site(), line, {"CL1", 5});
  EXPECT_EQ(l.fileName, "CL1-section.html");
  checkGolden("section_report.html", l.html);
  CrossSectionInput in;
  in.alignment = {{0, 10}, {20, 10}};
  // The cross sections are given the same TIN the reports build, so the tree top stays out of them
  // as well.
  const SurfaceTin tin = surfaceTin(site());
  in.surface = tin.verts;
  in.tris = tin.tris;
  in.stationInterval = 10, in.halfWidth = 12, in.offsetStep = 6;
  // 2024-05-01 09:30 UTC
  const HtmlReport x = formatCrossSectionHtml("CL1", crossSections(in), "Site 7", 1714555800000);
  EXPECT_EQ(x.fileName, "Site 7-cross-sections.html");
  checkGolden("cross_section_report.html", x.html);
  EXPECT_NE(x.html.find("2024-05-01 09:30"), std::string::npos);
}

TEST(Reports, SurfaceReportMatchesThePlanSurface) {
  // The tree top would raise the knoll to 25 m; the plan leaves it out and so does the report.
  const HtmlReport r = buildSurfaceReport(site());
  // Only points 1 to 5 count. T1 has a height but its layer is not contourable.
  EXPECT_NE(r.html.find("<td>Points (with height)</td><td class=\"num\">5</td>"), std::string::npos);
  EXPECT_NE(r.html.find("10.000 \xE2\x80\x93 12.000 m"), std::string::npos);
  EXPECT_EQ(r.html.find("25.000"), std::string::npos);
  EXPECT_EQ(r.html.find("Cut \xE2\x80\x94"), std::string::npos);  // no extra datum asked
  Project few = site();
  // With two heights there is no surface, and the message reports how many were found.
  few.points = {pt("1", 0, 0, 10.0), pt("2", 0, 20, 11.0)};
  EXPECT_NE(buildSurfaceReport(few).html.find("Need at least three points with a height to build a surface (found 2)."),
            std::string::npos);
}

TEST(Reports, NamesAreEscapedEverywhere) {
  // The name holds each character HTML escaping must change: less-than, greater-than, ampersand,
  // double quote and single quote.
  const char* nasty = "A<b>&\"c'";
  const HtmlReport s = buildSurfaceReport(site(nasty));
  const HtmlReport l = buildSectionReport(site(nasty), std::vector<PlanXY>{{10, -2}, {10, 22}});
  // An empty section list with a zero time still gives a page, whose body says "No sections.".
  const HtmlReport x = formatCrossSectionHtml(nasty, {}, nasty, 0);
  for (const HtmlReport* r : {&s, &l, &x}) {
    EXPECT_EQ(r->html.find(nasty), std::string::npos);
    EXPECT_NE(r->html.find("A&lt;b&gt;&amp;&quot;c&#39;"), std::string::npos);
    // The file name must carry no markup or path separators either.
    EXPECT_EQ(r->fileName.find_first_of("<>\"/\\"), std::string::npos) << r->fileName;
  }
  EXPECT_NE(x.html.find("No sections."), std::string::npos);
}

TEST(Reports, FileNamesAreSafe) {
  struct Case {
    const char* base;
    const char* want;
  };
  // Slashes, backslashes, tabs and other characters forbidden in file names become underscores.
  // Leading dots and spaces are trimmed, so "..\..\evil" keeps only the inner dots. A trailing dot
  // is dropped, and an empty or all-dot base falls back to "surface". Reserved device stems such
  // as CON or lpt1 get an underscore before any extension, while COM10 is left alone.
  for (const Case& c : std::vector<Case>{{"DP 1234", "DP 1234-surface.html"},
                                         {"DP 1234/5", "DP 1234_5-surface.html"},
                                         {"..\\..\\evil", "_.._evil-surface.html"},
                                         {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h-surface.html"},
                                         {"  ..  ", "surface-surface.html"},
                                         {"", "surface-surface.html"},
                                         {"CON", "CON_-surface.html"},
                                         {"lpt1.x", "lpt1_.x-surface.html"},
                                         {"COM10", "COM10-surface.html"},
                                         {"tab\there", "tab_here-surface.html"},
                                         {"job.", "job-surface.html"}})
    EXPECT_EQ(reportFileName(c.base, "-surface.html", "surface"), c.want) << c.base;
  Project p = site("From job");
  EXPECT_EQ(reportBaseName(p, "surface"), "From job");
  // Once plan metadata is present, its plan number replaces the project name as the base, and its
  // slash is sanitised like any other.
  p.planMeta = PlanMeta{};
  p.planMeta->planNumber = Str("DP 9/1");
  EXPECT_EQ(buildSurfaceReport(p).fileName, "DP 9_1-surface.html");
}

TEST(Reports, ProfileDrawingIsWellFormedAndMapsBackToTheTable) {
  // A line that leaves the surface and comes back: a gap in the drawing.
  const std::vector<PlanXY> line = {{10, -4}, {10, 8}, {30, 8}, {14, 14}};
  const HtmlReport r = buildSectionReport(site(), line, {"L", 1});
  const std::size_t a = r.html.find("<svg"), b = r.html.find("</svg>");
  ASSERT_NE(a, std::string::npos);
  // b + 6 keeps the six characters of the closing tag, so the substring is a whole SVG element.
  const std::string svg = r.html.substr(a, b + 6 - a);
  // Without xmllint, well-formedness goes unchecked and only the mapping below is tested.
  if (testtool::haveTool("xmllint")) {
    // xmllint exits non-zero (and runTool answers none) on malformed XML.
    auto out = testtool::runTool("xmllint --noout -", svg);
    ASSERT_TRUE(out) << svg;
    EXPECT_EQ(*out, "");
  }
  EXPECT_NE(r.html.find("off-surface gaps)"), std::string::npos);
  // The table's rows with a level, in order.
  std::vector<std::pair<double, double>> rows;
  // The first and fourth cells are chainage and level. Rows whose level is not numeric, such as
  // off-surface samples, do not match. Commas are thousands separators and are stripped before
  // parsing.
  const std::regex row("<tr><td class=\"num\">([0-9.,-]+)</td><td class=\"num\">[^<]*</td><td class=\"num\">[^<]*</td>"
                       "<td class=\"num\">([0-9.,-]+)</td></tr>");
  for (std::sregex_iterator it(r.html.begin(), r.html.end(), row), end; it != end; ++it) {
    auto num = [](std::string s) {
      s.erase(std::remove(s.begin(), s.end(), ','), s.end());
      return std::stod(s);
    };
    rows.push_back({num((*it)[1]), num((*it)[2])});
  }
  ASSERT_GT(rows.size(), 10u);
  // The drawn points, read back through the drawing's scales (x: 40..680 over the length,
  // y: 200..40 over the labelled minimum and maximum).
  std::vector<std::pair<double, double>> drawn;
  // Each polyline's points attribute is "x,y x,y …". Commas become spaces so the stream reads x
  // and y in turn.
  const std::regex pts("points=\"([^\"]*)\"");
  for (std::sregex_iterator it(svg.begin(), svg.end(), pts), end; it != end; ++it) {
    std::istringstream w(std::regex_replace(std::string((*it)[1]), std::regex(","), " "));
    for (double x, y; w >> x >> y;) drawn.push_back({x, y});
  }
  // A sample with no drawn neighbour is shown as a circle. Only the count of circles is used.
  const std::regex circles("<circle cx=\"([0-9.]+)\" cy=\"([0-9.]+)\"");
  std::size_t singles = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), circles), end; it != end; ++it) ++singles;
  // Every row with a level must appear exactly once, either as a polyline vertex or as a circle.
  ASSERT_EQ(drawn.size() + singles, rows.size());
  // The length is 12 + 20 + 17.088, about 49.088 m.
  double lo = INFINITY, hi = -INFINITY, length = 12 + 20 + std::hypot(16, 6);
  for (auto& [c, z] : rows) lo = std::min(lo, z), hi = std::max(hi, z);
  std::size_t k = 0;
  for (auto [x, y] : drawn) {
    while (k < rows.size() && std::fabs((x - 40) / 640 * length - rows[k].first) > 0.01) ++k;
    ASSERT_LT(k, rows.size()) << "a drawn point with no row at x " << x;
    // y = 200 maps to the lowest level and y = 40 to the highest, using the same minimum and
    // maximum as the labels.
    EXPECT_NEAR(lo + (200 - y) / 160 * (hi - lo), rows[k].second, 0.002);
    ++k;
  }
}

TEST(Reports, FlatGroundGetsABand) {
  Project p = site();
  // All three heights are equal, so the minimum equals the maximum. The drawing widens this to a
  // band of ±0.5 m, hence the 9.50 and 10.50 labels.
  p.points = {pt("1", 0, 0, 10.0), pt("2", 0, 20, 10.0), pt("3", 20, 20, 10.0)};
  const HtmlReport r = buildSectionReport(p, std::vector<PlanXY>{{5, 10}, {15, 18}}, {"F", 5});
  EXPECT_NE(r.html.find(">9.50</text>"), std::string::npos);
  EXPECT_NE(r.html.find(">10.50</text>"), std::string::npos);
  // A single vertex is not a line, so the report gives its refusal text instead of a profile.
  EXPECT_NE(buildSectionReport(p, std::vector<PlanXY>{{5, 10}}, {"F", 5})
                .html.find("Need a section line (\xE2\x89\xA5 2 vertices) and at least three points with a height."),
            std::string::npos);
}

}  // namespace
}  // namespace varnel::surface
