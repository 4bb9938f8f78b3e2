// The adjustment report: one content, written as an HTML page or as Markdown.
#include <cmath>
#include <string>
#include <unordered_map>

#include "geom/fixed.h"
#include "model/rules.h"
#include "survey/network_job.h"

namespace varnel::survey {
namespace {

// Replaces the three characters that can start markup or an entity; every other byte, including
// UTF-8 sequences such as σ, is copied unchanged.
std::string escapeHtml(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else o += c;
  }
  return o;
}

// Markdown tables: a bar would end the cell, and the same three characters are escaped as in HTML
// so that a Markdown renderer shows them as text.
std::string escapeMd(const std::string& s) {
  // The bar is escaped first in the chain, so a cell such as "a|b" becomes "a\|b" and stays in its
  // own column.
  std::string o;
  for (char c : s) {
    if (c == '|') o += "\\|";
    else if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else o += c;
  }
  return o;
}

// Cuts the ISO text at fixed offsets: ten characters of date, then five characters starting after
// the 'T', giving hh:mm with the seconds dropped.
std::string utcMinutes(std::int64_t ms) {
  const std::string iso = isoTimestamp(ms);  // 2026-12-13T04:05:06.789Z
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

// The report's text with no markup, built once by content() and rendered by both writers.
// blunderRow runs parallel to residuals, with one flag per row.
struct Content {
  std::string title;
  std::string generated;
  std::vector<std::string> facts;
  std::vector<std::string> stationHead;
  std::vector<std::vector<std::string>> stations;
  std::vector<std::string> residualHead;
  std::vector<std::vector<std::string>> residuals;
  std::vector<bool> blunderRow;
};

// A non-finite value becomes an empty cell rather than text such as "nan" or "inf".
std::string f(double x, int d) { return std::isfinite(x) ? formatFixed(x, d) : std::string(); }

Content content(const Network3DAdjustment& a, const std::string& planName, std::int64_t ms) {
  Content c;
  c.title = "Network adjustment report";
  if (!planName.empty()) c.title += " — " + planName;
  c.generated = "Generated " + utcMinutes(ms) + ".";
  std::string mode = "Mode: " + a.mode;
  // The count of inner constraints is shown only in free mode, where it is the datum defect
  // removed.
  if (a.mode == "free") mode += " (" + std::to_string(a.constraints) + " inner constraints)";
  if (a.robust) mode += " · robust (IRLS)";
  c.facts.push_back(mode);
  c.facts.push_back("Observations: " + std::to_string(a.observations) + " · free stations: " +
                    std::to_string(a.freeStations.size()) + " · redundancy: " + std::to_string(a.redundancy));
  // σ₀ is the square root of the reference variance; for example, a variance of 1.44 prints as
  // 1.200, and a non-finite variance prints as n/a.
  std::string sig = "Reference factor σ₀: " +
                    (std::isfinite(a.referenceVariance) ? formatFixed(std::sqrt(a.referenceVariance), 3) : std::string("n/a"));
  if (a.blunders > 0) sig += " · ⚠ " + std::to_string(a.blunders) + " flagged";
  if (a.robust && a.downweighted > 0) sig += " · " + std::to_string(a.downweighted) + " down-weighted";
  c.facts.push_back(sig);
  if (a.refractionK.has())
    c.facts.push_back("Zenith sights: curvature & refraction applied (k = " + formatShortest(a.refractionK.value()) + ")");
  else
    c.facts.push_back("Zenith sights: curvature & refraction NOT applied");
  // With no chi-square result, for example when the redundancy is zero, the line is left out
  // entirely.
  if (a.chiSquare)
    c.facts.push_back("χ² test: χ²=" + formatFixed(a.chiSquare->statistic, 2) + " (dof " + std::to_string(a.chiSquare->dof) +
                      ", p=" + formatFixed(a.chiSquare->pValue, 3) + ") → " + (a.chiSquare->pass ? "PASS" : "FAIL") +
                      " at α=0.05");
  if (!a.converged) c.facts.push_back("Not converged: the iteration limit ended the run above the tolerance.");
  c.stationHead = {"Station", "Easting", "Northing", "Height", "σ Hz", "σ H", "a", "b", "ell.brg"};
  std::unordered_map<std::string, const NetPoint3*> coords;
  for (const auto& k : a.coords) coords.emplace(k.id, &k.value);
  std::unordered_map<std::string, double> shz, sh;
  std::unordered_map<std::string, ErrorEllipse> ell;
  for (const auto& k : a.sigmaHz) shz.emplace(k.id, k.value);
  for (const auto& k : a.sigmaH) sh.emplace(k.id, k.value);
  for (const auto& k : a.ellipses) ell.emplace(k.id, k.value);
  // Rows follow the order of freeStations, and held stations get no row. A missing coordinate,
  // sigma or ellipse leaves empty cells, so every row keeps the nine cells of stationHead.
  for (const std::string& id : a.freeStations) {
    const NetPoint3* p = coords.count(id) ? coords[id] : nullptr;
    std::vector<std::string> row = {id, p ? f(p->e, 3) : "", p ? f(p->n, 3) : "", p && p->h.has() ? f(p->h.value(), 3) : ""};
    row.push_back(shz.count(id) ? f(shz[id], 3) : "");
    row.push_back(sh.count(id) ? f(sh[id], 3) : "");
    if (ell.count(id)) {
      row.push_back(f(ell[id].a, 3));
      row.push_back(f(ell[id].b, 3));
      // The ellipse bearing is written to one decimal with a degree sign, and a non-finite bearing
      // still gets the sign.
      row.push_back(f(ell[id].bearing, 1) + "°");
    } else {
      row.insert(row.end(), {"", "", ""});
    }
    c.stations.push_back(row);
  }
  c.residualHead = {"From", "To", "Type", "Residual", "Std (w)", "Redund.", "Flag"};
  for (const auto& r : a.residuals) {
    // The kind is compared as its name. Angular residuals are written to 0.1 with a seconds mark,
    // and the others to 0.1 mm in metres.
    const bool angular = r.kind == "bearing" || r.kind == "direction" || r.kind == "angle" || r.kind == "zenith";
    std::string flag;
    if (r.blunder) flag = "BLUNDER";
    else if (r.weightFactor < 0.999) flag = "down-wt " + formatFixed(r.weightFactor, 2);
    // The "Std (w)" column carries the Baarda statistic, and the row keeps the seven cells of
    // residualHead.
    c.residuals.push_back({r.from, r.to, r.kind, angular ? f(r.v, 1) + "″" : f(r.v, 4) + " m", f(r.baarda, 2),
                           f(r.redundancyNumber, 2), flag});
    c.blunderRow.push_back(r.blunder);
  }
  return c;
}

}  // namespace

// Every piece of content text passes through escapeHtml, so station ids and the plan name cannot
// inject markup.
std::string formatNetworkReportHtml(const Network3DAdjustment& a, const std::string& planName, std::int64_t ms) {
  const Content c = content(a, planName, ms);
  std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(c.title) +
                  "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}td,th{border:1px solid "
                  "#999;padding:2px 6px}td.n{text-align:right}tr.blunder{background:#f8c8c8}</style></head><body>\n";
  h += "<h1>" + escapeHtml(c.title) + "</h1>\n<p>" + escapeHtml(c.generated) + "</p>\n<ul>\n";
  for (const auto& x : c.facts) h += "<li>" + escapeHtml(x) + "</li>\n";
  h += "</ul>\n<h2>Adjusted stations (1-σ error ellipses)</h2>\n<table><tr>";
  for (const auto& x : c.stationHead) h += "<th>" + escapeHtml(x) + "</th>";
  h += "</tr>\n";
  for (const auto& row : c.stations) {
    h += "<tr>";
    // The first cell, the station id, is left-aligned, and every numeric column takes the
    // right-aligned class n.
    for (std::size_t i = 0; i < row.size(); ++i) h += (i ? "<td class=\"n\">" : "<td>") + escapeHtml(row[i]) + "</td>";
    h += "</tr>\n";
  }
  h += "</table>\n<h2>Observation residuals</h2>\n<table><tr>";
  for (const auto& x : c.residualHead) h += "<th>" + escapeHtml(x) + "</th>";
  h += "</tr>\n";
  for (std::size_t r = 0; r < c.residuals.size(); ++r) {
    // Flagged rows take the tr.blunder style from the page's style block, which tints them.
    h += c.blunderRow[r] ? "<tr class=\"blunder\">" : "<tr>";
    const auto& row = c.residuals[r];
    for (std::size_t i = 0; i < row.size(); ++i)
      h += (i >= 3 && i <= 5 ? "<td class=\"n\">" : "<td>") + escapeHtml(row[i]) + "</td>";
    h += "</tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

// Writes the same content as the HTML page, as a heading, a bullet list of facts and two pipe
// tables.
std::string formatNetworkReportMarkdown(const Network3DAdjustment& a, const std::string& planName, std::int64_t ms) {
  const Content c = content(a, planName, ms);
  std::string m = "# " + escapeMd(c.title) + "\n\n" + escapeMd(c.generated) + "\n\n";
  for (const auto& x : c.facts) m += "- " + escapeMd(x) + "\n";
  // Writes a header row, a separator with one --- per heading, then the rows. A null flag, as for
  // the stations table, means no row is bolded.
  auto table = [&](const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows,
                   const std::vector<bool>* flag) {
    m += "|";
    for (const auto& x : head) m += " " + escapeMd(x) + " |";
    m += "\n|";
    for (std::size_t i = 0; i < head.size(); ++i) m += "---|";
    m += "\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      m += "|";
      for (const auto& x : rows[r]) {
        const std::string cell = escapeMd(x);
        // Cells of a flagged row are bolded, but an empty cell stays empty rather than becoming a
        // bare pair of markers that would render as literal asterisks.
        m += " " + ((flag && (*flag)[r] && !cell.empty()) ? "**" + cell + "**" : cell) + " |";
      }
      m += "\n";
    }
  };
  m += "\n## Adjusted stations (1-σ error ellipses)\n\n";
  table(c.stationHead, c.stations, nullptr);
  m += "\n## Observation residuals\n\n";
  table(c.residualHead, c.residuals, &c.blunderRow);
  return m;
}

}  // namespace varnel::survey
