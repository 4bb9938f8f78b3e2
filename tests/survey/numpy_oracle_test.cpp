// A random 3D network against an independent adjustment in numpy: its own observation functions,
// a Jacobian by central finite differences (so our analytic partial derivatives are checked too),
// Gauss-Newton to 1e-10 m, and the cofactors by a dense inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "../support/tool.h"
#include "model/json_text.h"
#include "survey/net_file.h"
#include "survey/network.h"

namespace varnel::survey {
namespace {

// Reads the network file JSON from stdin. It takes N, E, H for each approximate station and one
// orientation for each station that sets up directions. Each orientation starts at the circular
// mean of computed bearing minus reading. Residuals are observed minus computed, so the difference
// (r(x−h) − r(x+h))/2h is the Jacobian of the observation functions. The step h is 1e-4 m for
// coordinates and 1e-8 rad for orientations. It prints s0 = vᵀWv / (n − u) and, per station, N, E,
// H, √((Qnn + Qee)/2·s0) and √(Qhh·s0).
const char* kScript = R"PY(
import sys, json, math
import numpy as np
net = json.load(sys.stdin)
R = 6371000.0; k = 0.13
fixed = {s["id"]: s for s in net["fixed"]}
free = [s for s in net["approx"]]
col = {}
x0 = []
for s in free:
    col[s["id"]] = len(x0); x0 += [s["n"], s["e"], s.get("h", 0.0)]
setups = []
for o in net["observations"]:
    if o["kind"] == "direction" and o["from"] not in setups: setups.append(o["from"])
nst = len(x0)
def pos(x, i):
    if i in fixed: s = fixed[i]; return s["n"], s["e"], s["h"]
    c = col[i]; return x[c], x[c+1], x[c+2]
def az(a, b): return math.atan2(b[1]-a[1], b[0]-a[0])
def wrap(t): return (t + math.pi) % (2*math.pi) - math.pi
def f(x, o):
    a = pos(x, o["from"]); b = pos(x, o["to"])
    d = math.hypot(b[0]-a[0], b[1]-a[1]); dh = b[2]-a[2]
    if o["kind"] == "slope": return math.sqrt(d*d + dh*dh)
    if o["kind"] == "distance": return d
    if o["kind"] == "height": return dh
    if o["kind"] == "zenith": return math.atan2(d, dh - (1-k)*d*d/(2*R))
    if o["kind"] == "direction": return az(a, b) - x[nst + setups.index(o["from"])]
    if o["kind"] == "angle":
        s = pos(x, o["at"]); return az(s, b) - az(s, a)
ang = lambda o: o["kind"] in ("direction", "angle", "zenith", "bearing")
obs = net["observations"]
val = [math.radians(o["value"]) if ang(o) else o["value"] for o in obs]
sd = [math.radians(o["sd"]/3600) if ang(o) else o["sd"] for o in obs]
W = np.diag([1/s**2 for s in sd])
x = np.array(x0 + [0.0]*len(setups))
for i, s in enumerate(setups):
    ds = [o for o in obs if o["kind"]=="direction" and o["from"]==s]
    x[nst+i] = math.atan2(sum(math.sin(az(pos(x,o["from"]),pos(x,o["to"]))-math.radians(o["value"])) for o in ds),
                          sum(math.cos(az(pos(x,o["from"]),pos(x,o["to"]))-math.radians(o["value"])) for o in ds))
def resid(x):
    return np.array([wrap(v - f(x, o)) if ang(o) else v - f(x, o) for v, o in zip(val, obs)])
for it in range(50):
    l = resid(x)
    A = np.zeros((len(obs), len(x)))
    for j in range(len(x)):
        h = 1e-4 if j < nst else 1e-8
        xp = x.copy(); xp[j] += h; xm = x.copy(); xm[j] -= h
        A[:, j] = (resid(xm) - resid(xp)) / (2*h)
    N = A.T @ W @ A
    dx = np.linalg.solve(N, A.T @ W @ l)
    x += dx
    if np.max(np.abs(dx[:nst])) < 1e-10: break
l = resid(x)
dof = len(obs) - len(x)
s0 = float(l @ W @ l) / dof
Q = np.linalg.inv(N)
out = {"s0": s0, "st": {}}
for s in free:
    c = col[s["id"]]
    out["st"][s["id"]] = [x[c], x[c+1], x[c+2], math.sqrt((Q[c,c]+Q[c+1,c+1])/2*s0), math.sqrt(Q[c+2,c+2]*s0)]
print(json.dumps(out))
)PY";

// Seven stations, the first two held. Each ordered pair gives a direction (3″). Pairs with i < j
// add a slope distance and a height difference, and pairs with i > j a zenith (5″). That makes 42
// directions and 21 of each other kind against 15 coordinates and 7 orientations.
TEST(NumpyOracle, Random3DNetwork) {
  if (!testtool::havePythonModule("numpy")) GTEST_SKIP() << "no numpy";
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-400, 400), hh(20, 80);
  std::normal_distribution<double> noise(0, 1);
  NetFile net;
  std::vector<NetPoint3> truth;
  for (int i = 0; i < 7; ++i) {
    NetPoint3 p{6250000 + u(rng), 334000 + u(rng), hh(rng)};
    truth.push_back(p);
    NetStation s{"P" + std::to_string(i), p};
    if (i < 2) {
      net.fixed.push_back(s);
    } else {
      // Free stations start about 0.3 m off in plan and 0.2 m in height.
      s.p.n += 0.3 * noise(rng), s.p.e += 0.3 * noise(rng), s.p.h = s.p.h.value() + 0.2 * noise(rng);
      net.approx.push_back(s);
    }
  }
  const double PI = 3.14159265358979323846;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      if (i == j) continue;
      const NetPoint3 &a = truth[i], &b = truth[j];
      const double d = std::hypot(b.n - a.n, b.e - a.e), dh = b.h.value() - a.h.value();
      Net3Obs o;
      o.from = "P" + std::to_string(i), o.to = "P" + std::to_string(j);
      o.kind = ObsKind::direction;
      // Adding 720 keeps fmod's argument positive so the direction lands in 0–360; the 2″ noise is
      // added in degrees.
      o.value = std::fmod(std::atan2(b.e - a.e, b.n - a.n) * 180 / PI + 720 + 2.0 * noise(rng) / 3600, 360);
      o.sd = 3.0;
      net.observations.push_back(o);
      if (i < j) {
        o.kind = ObsKind::slope, o.value = std::sqrt(d * d + dh * dh) + 0.003 * noise(rng), o.sd = 0.004;
        net.observations.push_back(o);
        o.kind = ObsKind::height, o.value = dh + 0.004 * noise(rng), o.sd = 0.006;
        net.observations.push_back(o);
      } else {
        o.kind = ObsKind::zenith;
        // The script models the drop as (1−k)d²/(2R) with k = 0.13. The zenith is built with the
        // library's correction, and the two adjustments agree only if those match.
        o.value = std::atan2(d, dh - curvatureRefractionCorrection(d)) * 180 / PI + 4.0 * noise(rng) / 3600;
        o.sd = 5.0;
        net.observations.push_back(o);
      }
    }
  const auto a = adjustNetwork3D(net.fixed, net.approx, net.observations);
  ASSERT_TRUE(a);
  // The script is passed inside single quotes on the command line, so it must not contain a single
  // quote.
  const auto out = testtool::runTool(std::string(testtool::SYSTEM_PYTHON) + " -c '" + kScript + "'", writeNetFile(net));
  ASSERT_TRUE(out && !out->empty());
  // The answer is flat JSON of numbers: read it with a tiny scanner rather than a second parser.
  std::map<std::string, std::vector<double>> st;
  double s0 = 0;
  {
    std::string t = *out;
    for (char& c : t)
      if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"') c = ' ';
    std::istringstream in(t);
    std::string w;
    while (in >> w) {
      if (w == "s0") in >> s0;
      else if (w[0] == 'P') {
        std::vector<double> v(5);
        for (double& x : v) in >> x;
        st[w] = v;
      }
    }
  }
  // Relative tolerance, since s0 is a variance factor whose size depends on the drawn noise.
  EXPECT_NEAR(a->referenceVariance, s0, 1e-6 * s0);
  std::map<std::string, NetPoint3> c;
  std::map<std::string, double> shz, sh;
  for (const auto& k : a->coords) c[k.id] = k.value;
  for (const auto& k : a->sigmaHz) shz[k.id] = k.value;
  for (const auto& k : a->sigmaH) sh[k.id] = k.value;
  // The five free stations, P2 to P6.
  ASSERT_EQ(st.size(), 5u);
  for (const auto& [id, v] : st) {
    EXPECT_NEAR(c[id].n, v[0], 1e-6) << id;
    EXPECT_NEAR(c[id].e, v[1], 1e-6) << id;
    EXPECT_NEAR(c[id].h.value(), v[2], 1e-6) << id;
    EXPECT_NEAR(shz[id], v[3], 1e-4 * v[3]) << id;
    EXPECT_NEAR(sh[id], v[4], 1e-4 * v[4]) << id;
  }
}

}  // namespace
}  // namespace varnel::survey
