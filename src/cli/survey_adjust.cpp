// varnel-cli adjust NET.json: least-squares adjustment of a network file (docs/net-file.md), its
// status text or full results as JSON, the report, and writing the result into a job.
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "cli/survey_json.h"
#include "model/fileio.h"
#include "model/operation_error.h"
#include "model/rules.h"
#include "survey/net_file.h"
#include "survey/network_job.h"

namespace varnel::cli {

namespace {

// Writes the whole adjustment as one JSON object. Every nested JsonObject appends to the same
// string, so each must be closed before its parent writes its next key. Arrays are written by hand
// as brackets after a key, because JsonObject only writes objects.
std::string adjustmentJson(const survey::Network3DAdjustment& a, const std::vector<std::string>& datumSet) {
  std::string s;
  JsonObject o(s);
  o.key("coords");
  {
    JsonObject c(s);
    for (const auto& k : a.coords) {
      c.key(k.id);
      JsonObject p(s);
      p.num("n", k.value.n).num("e", k.value.e);
      // The height is written only when the point has one, so a point in plan only carries just n
      // and e.
      if (k.value.h.has()) p.num("h", k.value.h.value());
      p.close();
    }
    c.close();
  }
  // A list of id and value pairs becomes an object keyed by id, such as {"P1":0.5}, and is used
  // for orientations and both sigma lists.
  auto keyed = [&](const char* name, const auto& list) {
    o.key(name);
    JsonObject c(s);
    for (const auto& k : list) c.num(k.id, k.value);
    c.close();
  };
  keyed("orientations", a.orientations);
  o.key("residuals");
  s += '[';
  for (std::size_t i = 0; i < a.residuals.size(); ++i) {
    const auto& r = a.residuals[i];
    if (i) s += ',';
    JsonObject p(s);
    p.str("kind", r.kind).str("from", r.from).str("to", r.to).num("v", r.v).num("std", r.std);
    p.num("redundancyNumber", r.redundancyNumber).num("baarda", r.baarda).boolean("blunder", r.blunder);
    p.num("weightFactor", r.weightFactor);
    p.close();
  }
  s += ']';
  keyed("sigmaHz", a.sigmaHz);
  keyed("sigmaH", a.sigmaH);
  o.key("ellipses");
  {
    JsonObject c(s);
    for (const auto& k : a.ellipses) {
      c.key(k.id);
      JsonObject p(s);
      p.num("a", k.value.a).num("b", k.value.b).num("bearing", k.value.bearing);
      p.close();
    }
    c.close();
  }
  // chiSquare is null when the adjustment has no chi-square test.
  if (a.chiSquare) {
    o.key("chiSquare");
    JsonObject c(s);
    c.num("statistic", a.chiSquare->statistic).integer("dof", a.chiSquare->dof).num("pValue", a.chiSquare->pValue);
    c.boolean("pass", a.chiSquare->pass).num("alpha", a.chiSquare->alpha);
    c.close();
  } else {
    o.null("chiSquare");
  }
  o.key("freeStations");
  s += '[';
  for (std::size_t i = 0; i < a.freeStations.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, a.freeStations[i]);
  }
  s += ']';
  o.str("mode", a.mode).integer("constraints", a.constraints).integer("blunders", a.blunders);
  o.boolean("robust", a.robust).integer("downweighted", a.downweighted).integer("redundancy", a.redundancy);
  o.num("referenceVariance", a.referenceVariance).integer("iterations", a.iterations);
  // refraction holds k when the adjustment has a coefficient, and is null otherwise.
  if (a.refractionK.has()) {
    o.key("refraction");
    JsonObject c(s);
    c.num("k", a.refractionK.value());
    c.close();
  } else {
    o.null("refraction");
  }
  // The summary also takes the datum set, which is empty unless the adjustment went into a job.
  o.boolean("converged", a.converged).str("summary", survey::networkSummary(a, datumSet));
  o.close();
  return s;
}

}  // namespace

int cmdAdjust(const std::vector<std::string>& args, Streams& io) {
  std::string netPath, report, jobIn, jobOut;
  bool json = false;
  survey::NetOptions opt;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") json = true;
    else if (a == "--robust") opt.robust = true;
    else if (a == "--no-curvature") opt.curvatureRefraction = false;
    else if (a == "--k" || a == "--report" || a == "--job" || a == "--out") {
      // These four options take the next argument as their value.
      if (++i >= args.size()) return usage(io);
      if (a == "--k") {
        auto k = wholeNumber(args[i]);
        // The coefficient must be at least 0 and below 1, so 0.13 is accepted and 1 is refused.
        if (!k || *k < 0 || *k >= 1) return failure(io, "the refraction coefficient must be a number from 0 to below 1");
        opt.refractionCoefficient = *k;
      } else {
        (a == "--report" ? report : a == "--job" ? jobIn : jobOut) = args[i];
      }
    } else if (netPath.empty() && !a.starts_with("--")) {
      netPath = a;
    } else {
      return usage(io);
    }
  }
  // --job and --out must come together: the job is read from one and the adjusted job is saved to
  // the other.
  if (netPath.empty() || jobIn.empty() != jobOut.empty()) return usage(io);
  const std::string ext = extensionOf(report);
  // The report extension is checked before the network file is read, so a report name that cannot
  // be used fails before any work is done.
  if (!report.empty() && ext != ".html" && ext != ".htm" && ext != ".md")
    return failure(io, "the report is written as .html or .md, not \"" + report + "\"");
  std::string text;
  {
    // The whole file is read in binary mode, so its bytes reach readNetFile unchanged.
    std::ifstream f(netPath, std::ios::binary);
    if (!f) return failure(io, "cannot read " + netPath);
    std::ostringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  const survey::NetFileRead net = survey::readNetFile(text);
  // When the text cannot be read as a network, readNetFile gives no network and an error, which is
  // printed after the file name.
  if (!net.net) return failure(io, netPath + ": " + net.error);

  survey::Network3DAdjustment adj;
  std::vector<std::string> datumSet;
  std::optional<Project> written;
  // In job mode the fixed ids and their heights and the observations come from the network file.
  // applyNetworkAdjustment adjusts against the job and throws its refusal rather than returning
  // it.
  if (!jobIn.empty()) {
    LoadedFile f = loadFile(jobIn);
    if (!f.hasJob) return failure(io, "not a job: " + jobIn);
    survey::NetworkInput in;
    for (const auto& s : net.net->fixed) {
      in.fixedIds.push_back(s.id);
      if (s.p.h.has()) in.fixedHeights[s.id] = s.p.h.value();
    }
    in.observations = net.net->observations;
    in.robust = opt.robust;
    in.curvatureRefraction = opt.curvatureRefraction;
    in.refractionCoefficient = opt.refractionCoefficient;
    auto r = survey::applyNetworkAdjustment(makeJob(f.project), in);  // throws the refusal
    adj = std::move(r.adjustment);
    datumSet = r.datumSet;
    written = *r.job;
  } else {
    // In standalone mode the fixed points, approximate coordinates and observations go straight to
    // the adjustment, and none back means the network is singular.
    auto a = survey::adjustNetwork3D(net.net->fixed, net.net->approx, net.net->observations, opt);
    if (!a) return failure(io, survey::NETWORK_SINGULAR);
    adj = std::move(*a);
  }
  if (!report.empty()) {
    const std::int64_t now = systemClock().nowMs();
    // The report is Markdown for .md and HTML for .html or .htm.
    const std::string body = ext == ".md" ? survey::formatNetworkReportMarkdown(adj, {}, now)
                                          : survey::formatNetworkReportHtml(adj, {}, now);
    writeFileAtomic(report, body);
  }
  // The report is written first, then the job is saved, and only then is anything printed.
  if (written) saveFile(jobOut, *written);
  // Without --json only the summary is printed, as a one-key object.
  if (json) io.out << adjustmentJson(adj, datumSet) << "\n";
  else {
    std::string s;
    JsonObject o(s);
    o.str("summary", survey::networkSummary(adj, datumSet));
    o.close();
    io.out << s << "\n";
  }
  return kOk;
}

}  // namespace varnel::cli
