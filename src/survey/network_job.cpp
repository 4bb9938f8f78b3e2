/*
 * Builds the station lists for adjustNetwork3D from the job's points and a NetworkInput, runs the
 * adjustment, and writes the results into a copy of the project. Held stations come from fixedIds.
 * Approximate stations are every other id an observation names, taken in observation order, each
 * once. After the adjustment, held stations can only gain or change a height, while free stations
 * take the adjusted plan position, any solved height and the horizontal sigma. The map from point
 * id to position in job->points is used both to read the inputs and to write the results back.
 */
#include "survey/network_job.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "model/operation_error.h"
#include "model/rules.h"

namespace varnel::survey {

ApplyNetworkResult applyNetworkAdjustment(const Job& job, const NetworkInput& in) {
  std::unordered_map<std::string, std::size_t> index;
  // With duplicate point ids, emplace keeps the first position, so every later lookup reads and
  // writes that point.
  for (std::size_t i = 0; i < job->points.size(); ++i) index.emplace(job->points[i].pt.str(), i);
  std::vector<NetStation> fixed, approx;
  std::unordered_set<std::string> held;
  for (const std::string& id : in.fixedIds) {
    auto it = index.find(id);
    // Ids missing from the job, or repeated in fixedIds, are skipped, so each held station is
    // passed once.
    if (it == index.end() || !held.insert(id).second) continue;
    const Point& p = job->points[it->second];
    NetStation s{id, {p.n, p.e, {}}};
    // A stated level wins only when it is finite; a NaN or infinite one falls back to the stored
    // height, which may itself be absent.
    if (auto h = in.fixedHeights.find(id); h != in.fixedHeights.end() && std::isfinite(h->second)) s.p.h = h->second;
    else s.p.h = storedZ(p);
    fixed.push_back(s);
  }
  std::unordered_set<std::string> seen;
  auto addFree = [&](const std::string& id) {
    // An empty id (the unused `at` of a non-angle), a held id or one already added is skipped; ids
    // missing from the job are dropped here, so the adjustment meets them as unknown stations.
    if (id.empty() || held.count(id) || !seen.insert(id).second) return;
    auto it = index.find(id);
    if (it == index.end()) return;
    const Point& p = job->points[it->second];
    approx.push_back({id, {p.n, p.e, storedZ(p)}});
  };
  for (const Net3Obs& o : in.observations) {
    if (o.kind == ObsKind::angle) addFree(o.at);
    addFree(o.from);
    addFree(o.to);
  }
  NetOptions opt;
  opt.robust = in.robust;
  opt.curvatureRefraction = in.curvatureRefraction;
  opt.refractionCoefficient = in.refractionCoefficient;
  auto adj = adjustNetwork3D(fixed, approx, in.observations, opt);
  // No NetFailure is passed, so every reason for failure is reported as the one singular message.
  if (!adj) throw OperationError(NETWORK_SINGULAR);
  ApplyNetworkResult r;
  r.adjustment = std::move(*adj);
  std::unordered_map<std::string, const NetPoint3*> solved;
  // The pointers are into r.adjustment.coords, which is not changed again, so they stay valid
  // while the writes below run.
  for (const auto& c : r.adjustment.coords) solved.emplace(c.id, &c.value);
  std::unordered_map<std::string, double> sigma;
  for (const auto& s : r.adjustment.sigmaHz) sigma.emplace(s.id, s.value);
  Project p = *job;
  PVec<Point> pts = p.points;
  for (const NetStation& f : fixed) {
    Point q = pts[index[f.id]];
    const OptNum stored = storedZ(q);
    bool changed = false;
    if (auto h = in.fixedHeights.find(f.id); h != in.fixedHeights.end() && std::isfinite(h->second)) {
      // A level equal to the stored height is not rewritten and not listed in datumSet.
      if (!stored.has() || stored.value() != h->second) {
        q.z = h->second;
        r.datumSet.push_back(f.id);
        changed = true;
      }
    } else if (!f.p.h.has()) {
      // Held in plan only: a height solved through the observations is the only one it has.
      auto it = solved.find(f.id);
      if (it != solved.end() && it->second->h.has()) {
        q.z = it->second->h;
        r.updated.push_back(f.id);
        changed = true;
      }
    }
    // index[f.id] always exists here, because the fixed list was built only from ids found in
    // index.
    if (changed) pts = pts.set(index[f.id], std::move(q));
  }
  for (const NetStation& s : approx) {
    auto it = solved.find(s.id);
    if (it == solved.end()) continue;
    Point q = pts[index[s.id]];
    q.n = it->second->n;
    q.e = it->second->e;
    if (it->second->h.has()) q.z = it->second->h;
    // The written sigma is the horizontal standard deviation from sigmaHz, and only a finite one
    // replaces the stored value.
    if (auto sg = sigma.find(s.id); sg != sigma.end() && std::isfinite(sg->second)) q.sigma = sg->second;
    pts = pts.set(index[s.id], std::move(q));
    r.updated.push_back(s.id);
  }
  p.points = pts;
  r.job = makeJob(std::move(p));
  return r;
}

std::string networkReportFileName(const std::string& jobName) {
  std::string base = jobName;
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base.empty()) base = "survey";
  return base + "-network-adjustment.html";
}

}  // namespace varnel::survey
