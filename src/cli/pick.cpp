// varnel-cli pick and gesture: the plan canvas's hit tests, snaps and gestures on a job, without a
// window. The cursor stands at a world position on a north-up 1920 x 1080 view.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/cli.h"
#include "cli/dispatch.h"
#include "cli/gesture_script.h"
#include "draw/gesture.h"
#include "draw/pick_scene.h"
#include "model/fileio.h"
#include "model/json_text.h"

namespace varnel::cli {

namespace {

using namespace varnel::draw;

// The fixed viewport size; every pick query puts its cursor at the centre, (960, 540).
constexpr double VIEW_W = 1920, VIEW_H = 1080;

// Accepts only the whole token: a leading '+' is skipped because from_chars rejects it, and
// trailing text, an empty token, infinities and NaN all fail.
bool number(const std::string& t, double& v) {
  const char* b = t.data();
  if (!t.empty() && *b == '+') ++b;
  auto r = std::from_chars(b, t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v) && !t.empty();
}

// North-up projection centred on N, E at scale pixels per metre; the arguments come north first.
Projection viewAt(double n, double e, double scale) {
  Projection p;
  p.centreN = n;
  p.centreE = e;
  p.scale = scale;
  p.viewport = {VIEW_W, VIEW_H, 0};
  return p;
}

// JSON has no infinity or NaN, so such values are written as null.
void jsonNum(std::string& s, double v) {
  if (std::isfinite(v))
    appendJsonNumber(s, v);
  else
    s += "null";
}

// ,"e":E,"n":N,"pt":ID|null — the members every answer with a position carries.
void positionJson(std::string& s, double e, double n, const Str& pt) {
  s += "\"e\":";
  jsonNum(s, e);
  s += ",\"n\":";
  jsonNum(s, n);
  s += ",\"pt\":";
  if (pt.has())
    appendJsonString(s, pt.view());
  else
    s += "null";
}

struct PickArgs {
  std::string job;
  // Defaults: 10 px per metre, the canvas's own snap aperture, all object snaps on, no
  // perpendicular base, no grid, window marquee.
  double e = 0, n = 0, scale = 10, aperture = SNAP_PX;
  bool osnapOn = true;
  SnapKinds kinds = ALL_OBJECT_SNAPS;
  std::optional<WorldPt> from;
  double grid = 0;
  bool alt = false, fullScan = false, stats = false;
  std::optional<OsnapMode> typed;
  std::optional<std::array<double, 4>> box;
  MarqueeMode mode = MarqueeMode::Window;
  // Path of a file of "E N" lines; when set, no cursor arguments are taken.
  std::string queries;
};

// Answers one cursor query at world E, N. The view is recentred on the cursor so every test runs
// at the screen centre. Members come in a fixed order: hits, ambiguous points, running snap,
// resolved pick, typed snap, label, hatch, closed line and insert-vertex position.
std::string pickJson(const PickScene& ps, const PickArgs& a, double e, double n) {
  const Project& p = ps.project();
  const Projection proj = viewAt(n, e, a.scale);
  const ScreenPt c{VIEW_W / 2, VIEW_H / 2};
  std::string s = "{\"hits\":[";
  const std::vector<Hit> hits = ps.hitTest(c, proj, {}, a.fullScan);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (i) s += ',';
    s += "{\"kind\":\"";
    s += hitKindName(hits[i].kind);
    s += "\",\"index\":" + std::to_string(hits[i].index) + ",\"id\":";
    // Point hits index the job's points and every other kind indexes its strings, so the id comes
    // from the list the kind names.
    appendJsonString(s, hits[i].kind == Hit::Point ? p.points[hits[i].index].pt.view() : p.strings[hits[i].index].id.view());
    s += ",\"px\":";
    jsonNum(s, hits[i].px);
    s += '}';
  }
  s += "],\"ambiguous\":[";
  // Ambiguous entries are point indices, written as their point ids.
  const std::vector<std::size_t> amb = ps.ambiguous(c, proj, a.fullScan);
  for (std::size_t i = 0; i < amb.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, p.points[amb[i]].pt.view());
  }
  s += "],\"snap\":";
  SnapOptions so;
  so.enabled = a.kinds;
  so.perpendicularFrom = a.from;
  so.aperture = a.aperture;
  std::optional<SnapResult> snap;
  // Alt suppresses the running snap, as --osnap off does.
  if (a.osnapOn && !a.alt) snap = ps.snap(c, proj, so, a.fullScan);
  if (snap) {
    s += "{\"kind\":";
    appendJsonString(s, snapKindName(snap->kind));
    s += ',';
    positionJson(s, snap->e, snap->n, snap->pt);
    s += ",\"px\":";
    jsonNum(s, snap->px);
    s += '}';
  } else {
    s += "null";
  }
  // Where a click under a point prompt lands: the point, the snap, the grid, else the millimetre.
  std::optional<OsnapPick> typed;
  if (a.typed) typed = ps.typed(*a.typed, {n, e}, a.fullScan);
  s += ",\"pick\":";
  {
    std::string how;
    double pn = 0, pe = 0;
    Str pt;
    const Hit* pointHit = nullptr;
    // Only the first point hit counts, in the order hitTest returns the hits.
    for (const Hit& h : hits)
      if (h.kind == Hit::Point) {
        pointHit = &h;
        break;
      }
    // Precedence: a typed snap first, then two or more ambiguous points (the raw cursor, unless
    // alt), then a point hit, then the running snap, then the grid (unless alt), else the cursor
    // rounded to the millimetre. Example: a cursor over a single point with a vertex snap nearby
    // gives how "point" with that point's stored coordinates.
    if (typed) {
      how = "typed", pn = typed->n, pe = typed->e, pt = typed->pt;
    } else if (amb.size() >= 2 && !a.alt) {
      how = "ambiguous", pn = n, pe = e;
    } else if (pointHit) {
      how = "point", pn = p.points[pointHit->index].n, pe = p.points[pointHit->index].e, pt = p.points[pointHit->index].pt;
    } else if (snap) {
      // Only a vertex snap keeps a point id; other snap kinds give a position without one.
      how = "snap", pn = snap->n, pe = snap->e, pt = snap->kind == SnapKind::Vertex ? snap->pt : Str();
    } else if (a.grid > 0 && !a.alt) {
      const WorldPt g = snapToGrid({n, e}, a.grid);
      how = "grid", pn = g.n, pe = g.e;
    } else {
      const WorldPt m = snapToMm({n, e});
      how = "mm", pn = m.n, pe = m.e;
    }
    s += "{\"how\":\"" + how + "\",";
    // positionJson takes east first, while the pick values are held north first.
    positionJson(s, pe, pn, pt);
    s += '}';
  }
  s += ",\"typed\":";
  if (typed) {
    s += '{';
    positionJson(s, typed->e, typed->n, typed->pt);
    s += '}';
  } else {
    s += "null";
  }
  s += ",\"label\":";
  // These four tests each write null when nothing lies under the cursor; labels and hatches are
  // given by id, closed lines by index.
  if (auto l = ps.labelUnder(c, proj, a.fullScan))
    appendJsonString(s, p.annotations[*l].id.view());
  else
    s += "null";
  s += ",\"hatch\":";
  if (auto h = ps.hatchAt(c, proj))
    appendJsonString(s, p.hatches[*h].id.view());
  else
    s += "null";
  s += ",\"closedLine\":";
  if (auto l = ps.closedStringAt(c, proj, a.fullScan))
    s += std::to_string(*l);
  else
    s += "null";
  s += ",\"insertVertex\":";
  // Gives the line index, the segment index and the world position where a vertex would be
  // inserted.
  if (auto f = ps.insertVertexAt(c, proj, a.fullScan)) {
    s += "{\"line\":" + std::to_string(f->line) + ",\"segment\":" + std::to_string(f->segment) + ",\"e\":";
    jsonNum(s, f->e);
    s += ",\"n\":";
    jsonNum(s, f->n);
    s += '}';
  } else {
    s += "null";
  }
  s += "}\n";
  return s;
}

// Answers a --box query: the view is centred on the box middle at the given scale, the corners are
// projected to the screen, and the normalised screen rectangle goes to the marquee test in window
// or crossing mode.
std::string boxJson(const PickScene& ps, const PickArgs& a) {
  const auto& b = *a.box;
  const Project& p = ps.project();
  // b holds E0 N0 E1 N1, so b[1] and b[3] are northings and b[0] and b[2] eastings.
  const Projection proj = viewAt((b[1] + b[3]) / 2, (b[0] + b[2]) / 2, a.scale);
  const ScreenPt s0 = proj.worldToScreen({b[1], b[0]}), s1 = proj.worldToScreen({b[3], b[2]});
  const BoxResult r = ps.box(normalisedRect(s0, s1), a.mode, proj, a.fullScan);
  std::string s = "{\"points\":[";
  for (std::size_t i = 0; i < r.points.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, p.points[r.points[i]].pt.view());
  }
  s += "],\"lines\":[";
  // Lines are listed by index, everything else by id.
  for (std::size_t i = 0; i < r.lines.size(); ++i) s += (i ? "," : "") + std::to_string(r.lines[i]);
  s += "],\"annotations\":[";
  for (std::size_t i = 0; i < r.annotations.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, p.annotations[r.annotations[i]].id.view());
  }
  s += "],\"hatches\":[";
  for (std::size_t i = 0; i < r.hatches.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, p.hatches[r.hatches[i]].id.view());
  }
  s += "],\"blockRefs\":[";
  for (std::size_t i = 0; i < r.blockRefs.size(); ++i) {
    if (i) s += ',';
    appendJsonString(s, p.blockRefs[r.blockRefs[i]].id.view());
  }
  s += "]}\n";
  return s;
}

// Refuses a file that carries no job; otherwise it builds the scene with a default SpaceView and
// then its pick index.
std::shared_ptr<const PickScene> loadPickScene(const std::string& path) {
  LoadedFile f = loadFile(path);
  if (!f.hasJob) throw std::runtime_error("not a job: " + path);
  Job job = std::make_shared<const Project>(std::move(f.project));
  return PickScene::build(Scene::build(job, SpaceView{}));
}

}  // namespace

// Options may stand anywhere among the positional arguments. A missing value, an unparsable number
// or an unknown -- option is a usage error, while a bad snap name, --from value or --typed word
// fails with a message. It then answers one cursor query, one box query or every line of a queries
// file.
int cmdPick(const std::vector<std::string>& args, Streams& io) {
  PickArgs a;
  std::vector<std::string> pos;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& t = args[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    auto nextNum = [&](double& v) {
      std::string x;
      return next(x) && number(x, v);
    };
    std::string v;
    if (t == "--scale") {
      // Scale must be positive; the radius may be zero.
      if (!nextNum(a.scale) || !(a.scale > 0)) return usage(io);
    } else if (t == "--radius") {
      if (!nextNum(a.aperture) || !(a.aperture >= 0)) return usage(io);
    } else if (t == "--osnap") {
      if (!next(v)) return usage(io);
      if (v == "off") {
        a.osnapOn = false;
      } else {
        // A kinds list replaces the defaults rather than adding to them, and a kind that exists
        // but is not an object snap is refused too. --osnap off keeps the kinds and only turns
        // snapping off.
        a.kinds = 0;
        std::stringstream ss(v);
        std::string k;
        while (std::getline(ss, k, ',')) {
          auto kind = snapKindFrom(k);
          if (!kind || !(snapBit(*kind) & ALL_OBJECT_SNAPS))
            return failure(io, "unknown object snap \"" + k + "\"");
          a.kinds |= snapBit(*kind);
        }
      }
    } else if (t == "--from") {
      if (!next(v)) return usage(io);
      const auto comma = v.find(',');
      double fe = 0, fn = 0;
      // The first comma splits E from N and both parts must parse whole, so "1,2,3" fails at the
      // north part.
      if (comma == std::string::npos || !number(v.substr(0, comma), fe) || !number(v.substr(comma + 1), fn))
        return failure(io, "--from takes E,N, not \"" + v + "\"");
      // WorldPt is built north first from the E,N order of the argument.
      a.from = WorldPt{fn, fe};
    } else if (t == "--grid") {
      // Any finite number is taken; only a positive step is used by pickJson's grid fallback.
      if (!nextNum(a.grid)) return usage(io);
    } else if (t == "--alt") {
      a.alt = true;
    } else if (t == "--typed") {
      if (!next(v)) return usage(io);
      a.typed = matchOsnap(v);
      if (!a.typed) return failure(io, "unknown snap word \"" + v + "\"");
    } else if (t == "--full-scan") {
      a.fullScan = true;
    } else if (t == "--stats") {
      a.stats = true;
    } else if (t == "--box") {
      std::array<double, 4> b{};
      // Four numbers, E0 N0 E1 N1, in the order boxJson reads them.
      for (double& x : b)
        if (!nextNum(x)) return usage(io);
      a.box = b;
    } else if (t == "--mode") {
      if (!next(v)) return usage(io);
      if (v == "window")
        a.mode = MarqueeMode::Window;
      else if (v == "crossing")
        a.mode = MarqueeMode::Crossing;
      else
        return usage(io);
    } else if (t == "--queries") {
      if (!next(a.queries)) return usage(io);
    } else if (t.starts_with("--")) {
      return usage(io);
    } else {
      pos.push_back(t);
    }
  }
  // With --box or --queries only the job path is positional; otherwise the job, E and N are
  // needed. --box wins when both are given.
  const bool needCursor = !a.box && a.queries.empty();
  if (pos.empty() || (needCursor && pos.size() != 3) || (!needCursor && pos.size() != 1)) return usage(io);
  a.job = pos[0];
  if (needCursor && (!number(pos[1], a.e) || !number(pos[2], a.n)))
    return failure(io, "the cursor must be two numbers E N");
  // The build time covers reading the file and building both scenes; --stats reports it as
  // buildMs.
  const auto t0 = std::chrono::steady_clock::now();
  const auto ps = loadPickScene(a.job);
  const double buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (a.box) {
    io.out << boxJson(*ps, a);
    return kOk;
  }
  if (a.queries.empty()) {
    io.out << pickJson(*ps, a, a.e, a.n);
    return kOk;
  }
  std::ifstream in(a.queries);
  if (!in) return failure(io, "cannot read " + a.queries);
  std::string line;
  std::vector<double> micros;
  std::size_t lineNo = 0;
  // Blank lines are skipped, and words after E and N are ignored. The first bad line stops the
  // run, after the answers already printed.
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream ls(line);
    std::string se, sn;
    if (!(ls >> se)) continue;
    double qe = 0, qn = 0;
    if (!(ls >> sn) || !number(se, qe) || !number(sn, qn))
      return failure(io, a.queries + " line " + std::to_string(lineNo) + ": expected \"E N\"");
    const auto q0 = std::chrono::steady_clock::now();
    const std::string out = pickJson(*ps, a, qe, qn);
    // Timing covers building the answer, not writing it.
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - q0).count());
    io.out << out;
  }
  // Stats go to the error stream so the output stays one JSON answer per line. For an even count
  // the median is the upper middle: with times 3, 5, 8 and 9 µs, index 2 gives 8.
  if (a.stats && !micros.empty()) {
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    std::string s = "{\"queries\":" + std::to_string(sorted.size()) + ",\"buildMs\":";
    // Build time is rounded to tenths of a millisecond, query times to whole microseconds.
    appendJsonNumber(s, std::round(buildMs * 10) / 10);
    s += ",\"medianUs\":";
    appendJsonNumber(s, std::round(sorted[sorted.size() / 2]));
    s += ",\"maxUs\":";
    appendJsonNumber(s, std::round(sorted.back()));
    io.err << s << "}\n";
  }
  return kOk;
}

// ---- gesture ---------------------------------------------------------------------------------

namespace {

// Turns each controller callback into one JSON line {"event":NAME,...} on the output stream, in
// the order the controller calls them.
class ScriptSink final : public GestureSink {
 public:
  explicit ScriptSink(std::ostream& out) : out_(out) {}
  void emit(const std::string& event, const std::string& fields) {
    // fields is a ready list of members, so an empty list yields only the event name.
    out_ << "{\"event\":\"" << event << "\"" << (fields.empty() ? "" : ",") << fields << "}\n";
  }
  static std::string num(double v) {
    std::string s;
    jsonNum(s, v);
    return s;
  }
  static std::string str(std::string_view v) {
    std::string s;
    appendJsonString(s, v);
    return s;
  }
  static std::string ids(const std::vector<Str>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + str(v[i].view());
    return s + "]";
  }
  // Absent hatch and block-ref selections are written as empty arrays.
  void selectionChanged(const Selection& s) override {
    emit("selection", "\"points\":" + ids(s.points) + ",\"lines\":" + ids(s.strings) + ",\"annotations\":" +
                          ids(s.annotations) + ",\"hatches\":" + ids(s.hatches.value_or(std::vector<Str>{})) +
                          ",\"blockRefs\":" + ids(s.blockRefs.value_or(std::vector<Str>{})));
  }
  void pick(double n, double e, const Str& id) override {
    emit("pick", "\"e\":" + num(e) + ",\"n\":" + num(n) + ",\"pt\":" + (id.has() ? str(id.view()) : "null"));
  }
  void pickLine(std::size_t line, WorldPt at) override {
    emit("pickLine", "\"line\":" + std::to_string(line) + ",\"e\":" + num(at.e) + ",\"n\":" + num(at.n));
  }
  void hatchPick(std::optional<std::size_t> line, WorldPt at) override {
    // A hatch pick on no line writes line null.
    emit("hatchPick", "\"line\":" + (line ? std::to_string(*line) : std::string("null")) + ",\"e\":" + num(at.e) +
                          ",\"n\":" + num(at.n));
  }
  void commandBox(const std::vector<Str>& points, const std::vector<std::size_t>& lines) override {
    std::string l = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) l += (i ? "," : "") + std::to_string(lines[i]);
    emit("commandBox", "\"points\":" + ids(points) + ",\"lines\":" + l + "]");
  }
  void worldRectangle(WorldPt a, WorldPt b) override {
    emit("worldRectangle", "\"e0\":" + num(a.e) + ",\"n0\":" + num(a.n) + ",\"e1\":" + num(b.e) + ",\"n1\":" + num(b.n));
  }
  void markPick(ScreenPt at, std::optional<ScreenRect>) override {
    emit("markPick", "\"x\":" + num(at.x) + ",\"y\":" + num(at.y));
  }
  void insertVertex(std::size_t line, std::size_t seg, double n, double e) override {
    emit("insertVertex", "\"line\":" + std::to_string(line) + ",\"segment\":" + std::to_string(seg) + ",\"e\":" +
                             num(e) + ",\"n\":" + num(n));
  }
  void placeText(const TextPlaceRequest& r) override {
    emit("placeText", "\"e\":" + num(r.e) + ",\"n\":" + num(r.n) + ",\"bearing\":" + (r.bearing ? num(*r.bearing) : "null"));
  }
  void editText(const Str& id, const TextPlaceRequest&) override { emit("editText", "\"id\":" + str(id.view())); }
  void moveLabel(const Str& id, double n, double e) override {
    emit("moveLabel", "\"id\":" + str(id.view()) + ",\"e\":" + num(e) + ",\"n\":" + num(n));
  }
  void moveBlock(const Str& id, double n, double e) override {
    emit("moveBlock", "\"id\":" + str(id.view()) + ",\"e\":" + num(e) + ",\"n\":" + num(n));
  }
  void contextMenu(ScreenPt at, const PlotContextTarget& t) override {
    // An empty target writes id null; other kinds write their id as a string.
    emit("contextMenu", "\"x\":" + num(at.x) + ",\"y\":" + num(at.y) + ",\"kind\":" + str(t.kind) + ",\"id\":" +
                            (t.kind == "empty" ? "null" : str(t.id)));
  }
  void activate(const PlotContextTarget& t) override { emit("activate", "\"kind\":" + str(t.kind) + ",\"id\":" + str(t.id)); }
  void extraButton(int b, ScreenPt at) override {
    emit("extraButton", "\"button\":" + std::to_string(b) + ",\"x\":" + num(at.x) + ",\"y\":" + num(at.y));
  }
  void ambiguousPick(const std::vector<std::size_t>& pts, ScreenPt at, const std::string& kind) override {
    std::string l = "[";
    for (std::size_t i = 0; i < pts.size(); ++i) l += (i ? "," : "") + std::to_string(pts[i]);
    emit("ambiguousPick", "\"points\":" + l + "],\"x\":" + num(at.x) + ",\"y\":" + num(at.y) + ",\"kind\":" + str(kind));
  }
  void panStart(ScreenPt) override { emit("panStart", ""); }
  void panEnd() override { emit("panEnd", ""); }

 private:
  std::ostream& out_;
};

// Scans every word from position from onward, so modifiers may come in any order and other words,
// such as "held" or a button name, are passed over.
Modifiers modsFrom(const std::vector<std::string>& w, std::size_t from) {
  Modifiers m;
  for (std::size_t i = from; i < w.size(); ++i) {
    if (w[i] == "shift") m.shift = true;
    if (w[i] == "ctrl") m.ctrl = true;
    if (w[i] == "alt") m.alt = true;
  }
  return m;
}

}  // namespace

// Replays a gesture script through the controller. Lines (blank and "#" lines skipped):
//   view E N SCALE               centre the 1920 x 1080 view on E N at SCALE px per metre
//   mode NAME[,NAME...]|plain    pick, lines, insert, text, hatch, box, worldbox, marks; snap=WORD;
//                                filter=points|strings
//   osnap on|off|KIND,...        running snaps;  grid STEP
//   press X Y [BUTTON] [shift ctrl alt]   BUTTON left (default), middle, right or a number
//   move X Y [held] [mods];  release X Y [BUTTON] [mods];  double X Y;  right X Y;  leave
int cmdGesture(const std::vector<std::string>& args, Streams& io) {
  // Needs exactly the job path and the script path; the scene is built before the script is
  // opened.
  if (args.size() != 2) return usage(io);
  const auto ps = loadPickScene(args[0]);
  std::ifstream in(args[1]);
  if (!in) return failure(io, "cannot read " + args[1]);
  return replayGestureScript(ps, in, args[1], io);
}

int replayGestureScript(std::shared_ptr<const draw::PickScene> ps, std::istream& in, const std::string& name,
                        Streams& io) {
  // Until a view line changes it, the controller works on a view centred on 0, 0 at one pixel per
  // metre.
  ScriptSink sink(io.out);
  GestureController g(sink);
  g.setScene(ps);
  g.setProjection(viewAt(0, 0, 1));
  // snaps lives across lines, so each osnap or grid line changes its own fields and resends the
  // whole set.
  SnapInputs snaps;
  std::string line;
  std::size_t lineNo = 0;
  // Lines are read whole but only their first 16 words count; a script is bounded by its length.
  auto bad = [&](const std::string& why) {
    return failure(io, name + " line " + std::to_string(lineNo) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream ls(line);
    std::vector<std::string> w;
    // Stops at 16 words; anything after them on the line is never read.
    for (std::string t; ls >> t && w.size() < 16;) w.push_back(t);
    // '#' counts only as the first character of the first word.
    if (w.empty() || w[0][0] == '#') continue;
    auto xy = [&](double& x, double& y) { return w.size() >= 3 && number(w[1], x) && number(w[2], y); };
    auto button = [&](std::size_t at) {
      // A missing or unknown button word, or a number outside 0 to 31, means the left button (0).
      // Fractions are truncated, so "3.7" gives 3.
      if (w.size() <= at || w[at] == "left") return 0;
      if (w[at] == "middle") return 1;
      if (w[at] == "right") return 2;
      double b = 0;
      return number(w[at], b) && b >= 0 && b < 32 ? static_cast<int>(b) : 0;
    };
    double x = 0, y = 0;
    if (w[0] == "view") {
      double e = 0, n = 0, s = 0;
      if (w.size() < 4 || !number(w[1], e) || !number(w[2], n) || !number(w[3], s) || !(s > 0))
        return bad("view takes E N SCALE");
      g.setProjection(viewAt(n, e, s));
    } else if (w[0] == "mode") {
      // Each mode line starts from a fresh GestureModes, so modes it does not name go back to
      // their defaults, as with a bare "mode" or "plain".
      GestureModes m;
      if (w.size() >= 2) {
        std::stringstream ss(w[1]);
        for (std::string k; std::getline(ss, k, ',');) {
          if (k == "pick") m.pick = true;
          else if (k == "lines") m.pickLines = true;
          else if (k == "insert") m.insert = true;
          else if (k == "text") m.text = true;
          else if (k == "hatch") m.hatchPick = true;
          else if (k == "box") m.commandBox = true;
          else if (k == "worldbox") m.worldBox = true;
          else if (k == "marks") m.markPick = true;
          else if (k.starts_with("snap=")) m.pickSnap = matchOsnap(k.substr(5));
          else if (k == "filter=points") m.filter = PickFilter::Points;
          else if (k == "filter=strings") m.filter = PickFilter::Strings;
          else if (k != "plain") return bad("unknown mode \"" + k + "\"");
        }
      }
      g.setModes(m);
    } else if (w[0] == "osnap" && w.size() >= 2) {
      if (w[1] == "off") {
        snaps.osnapOn = false;
      } else if (w[1] == "on") {
        snaps.osnapOn = true;
      } else {
        // A kinds list also turns snapping on; unknown kinds are passed over here, while cmdPick
        // refuses them.
        snaps.osnapOn = true;
        snaps.kinds = 0;
        std::stringstream ss(w[1]);
        for (std::string k; std::getline(ss, k, ',');)
          if (auto kind = snapKindFrom(k)) snaps.kinds |= snapBit(*kind);
      }
      g.setSnaps(snaps);
    } else if (w[0] == "grid" && w.size() >= 2) {
      if (!number(w[1], snaps.gridStep)) return bad("grid takes a step");
      g.setSnaps(snaps);
    } else if (w[0] == "press") {
      if (!xy(x, y)) return bad("press takes X Y");
      g.press({x, y}, button(3), modsFrom(w, 3));
    } else if (w[0] == "move") {
      if (!xy(x, y)) return bad("move takes X Y");
      // The word "held" anywhere on the line is passed to move as its flag.
      g.move({x, y}, modsFrom(w, 3), std::find(w.begin(), w.end(), "held") != w.end());
    } else if (w[0] == "release") {
      if (!xy(x, y)) return bad("release takes X Y");
      g.release(ScreenPt{x, y}, button(3), modsFrom(w, 3));
    } else if (w[0] == "double") {
      if (!xy(x, y)) return bad("double takes X Y");
      // A double click is replayed as the double-click event followed by a left release at the
      // same spot, with no modifiers.
      g.doubleClick({x, y}, LeftButton);
      g.release(ScreenPt{x, y}, LeftButton, {});
    } else if (w[0] == "right") {
      if (!xy(x, y)) return bad("right takes X Y");
      g.rightClick({x, y});
    } else if (w[0] == "leave") {
      g.leave();
    } else {
      return bad("unknown event \"" + w[0] + "\"");
    }
  }
  // A bad line stops the replay and leaves the events already written; only a script with no bad
  // line returns kOk.
  return kOk;
}

}  // namespace varnel::cli
