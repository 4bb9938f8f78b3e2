/*
 * Converts the fieldbook between its JSON text and typed records, reduces its setups to
 * coordinates, and writes the results into a job. readFieldbook walks the parsed JSON through
 * readObject, which hands each known member to a per-record lambda and keeps every other member as
 * compact JSON in the record's extra. writeFieldbook emits the known members through ObjectWriter
 * and splices each extra back in before the closing brace. reduceFieldbook orients each setup with
 * setupOrientation, reduces its shots with reduceObservation and grows a working copy of the known
 * marks as it goes, so setup order matters. applyRawFieldbook turns the reduced rows into added or
 * moved points of a new job.
 */
#include "survey/fieldbook.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "geom/angles.h"
#include "geom/plane.h"
#include "model/json_parse.h"
#include "model/json_text.h"
#include "model/operation_error.h"
#include "model/rules.h"

namespace varnel::survey {
namespace rj = rapidjson;

namespace {

// The depth is checked on the raw text before parsing, and a deeper book is read as empty rather
// than parsed.
constexpr int kMaxNesting = 64;

// Serialises a parsed value back to JSON with no whitespace, so an unknown member is kept as
// compact JSON, not with its booked spacing.
std::string compact(const rj::Value& v) {
  rj::StringBuffer buf;
  rj::Writer<rj::StringBuffer> w(buf);
  v.Accept(w);
  return std::string(buf.GetString(), buf.GetSize());
}

// Reads the members named in `known` through `take` and keeps the rest as the record's extra text.
template <class Take>
RawJson readObject(const rj::Value& o, std::initializer_list<std::string_view> known, Take take) {
  std::string extra;
  for (const auto& m : o.GetObject()) {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    bool isKnown = false;
    // A linear scan of the short known list; a match sends the member to take and keeps it out of
    // extra.
    for (auto k : known) isKnown = isKnown || k == name;
    if (isKnown) {
      take(name, m.value);
      continue;
    }
    // Opens the object on the first unknown member and puts a comma before each later one; e.g.
    // unknown members a:1 and b:[2] give {"a":1,"b":[2]}.
    extra += extra.empty() ? "{" : ",";
    appendJsonString(extra, name);
    extra += ':';
    extra += compact(m.value);
  }
  RawJson r;
  // With no unknown members the returned RawJson is left without text.
  if (!extra.empty()) r.text = Str(extra + "}");
  return r;
}

// Only a JSON number gives a value; a string such as "1.5", or null, reads as absent and is not
// converted.
OptNum num(const rj::Value& v) {
  if (v.IsNumber()) return v.GetDouble();
  return {};
}

// A number in a text field becomes its text form through numberAsText, so a point id booked as a
// number still reads; any other type gives an empty string.
std::string text(const rj::Value& v) {
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  if (v.IsNumber()) return numberAsText(v.GetDouble());
  return {};
}

SetupResidual readResidual(const rj::Value& o) {
  SetupResidual r;
  r.extra = readObject(o, {"point", "useKind", "deltaHz", "deltaHzDist", "deltaHgt", "deltaSlopeDist"},
                       [&](std::string_view k, const rj::Value& v) {
                         // The final else takes the last name in the known list. It is reached for
                         // that name alone because readObject calls this lambda only for listed
                         // names, so a newly listed name needs its own branch before the else.
                         if (k == "point") r.point = text(v);
                         else if (k == "useKind") r.useKind = text(v);
                         else if (k == "deltaHz") r.deltaHz = num(v);
                         else if (k == "deltaHzDist") r.deltaHzDist = num(v);
                         else if (k == "deltaHgt") r.deltaHgt = num(v);
                         else r.deltaSlopeDist = num(v);
                       });
  return r;
}

SetupSolution readSolution(const rj::Value& o) {
  SetupSolution s;
  s.extra = readObject(o,
                       {"kind", "type", "residuals", "stdDevOrientation", "orientationCorrection", "stdDevNorth",
                        "stdDevEast", "stdDevHeight"},
                       [&](std::string_view k, const rj::Value& v) {
                         if (k == "kind") s.kind = text(v);
                         else if (k == "type") s.type = text(v);
                         else if (k == "residuals") {
                           // A residuals member that is not an array leaves the list empty, and
                           // entries that are not objects are dropped.
                           if (v.IsArray())
                             for (const auto& x : v.GetArray())
                               if (x.IsObject()) s.residuals.push_back(readResidual(x));
                         } else if (k == "stdDevOrientation") s.stdDevOrientation = num(v);
                         else if (k == "orientationCorrection") s.orientationCorrection = num(v);
                         else if (k == "stdDevNorth") s.stdDevNorth = num(v);
                         else if (k == "stdDevEast") s.stdDevEast = num(v);
                         else s.stdDevHeight = num(v);
                       });
  return s;
}

RawShot readShot(const rj::Value& o) {
  RawShot s;
  s.extra = readObject(o, {"target", "code", "hdir", "slope", "horiz", "zenith", "vertical", "targetHeight", "purpose"},
                       [&](std::string_view k, const rj::Value& v) {
                         if (k == "target") s.target = text(v);
                         else if (k == "code") s.code = text(v);
                         else if (k == "hdir") s.hdir = num(v);
                         else if (k == "slope") s.slope = num(v);
                         else if (k == "horiz") s.horiz = num(v);
                         else if (k == "zenith") s.zenith = num(v);
                         else if (k == "vertical") s.vertical = num(v);
                         else if (k == "targetHeight") s.targetHeight = num(v);
                         else s.purpose = text(v);
                       });
  return s;
}

RawSetup readSetup(const rj::Value& o) {
  RawSetup s;
  s.extra = readObject(o,
                       {"station", "hi", "backsight", "backsightCircle", "orientation", "curvatureRefraction", "method",
                        "controlPoints", "setupSolution", "source", "shots"},
                       [&](std::string_view k, const rj::Value& v) {
                         if (k == "station") s.station = text(v);
                         else if (k == "hi") s.hi = num(v);
                         else if (k == "backsight") s.backsight = text(v);
                         else if (k == "backsightCircle") s.backsightCircle = num(v);
                         else if (k == "orientation") s.orientation = num(v);
                         else if (k == "curvatureRefraction") {
                           // A value that is not a boolean leaves the flag unset, so
                           // reduceFieldbook falls back to the option default.
                           if (v.IsBool()) s.curvatureRefraction = v.GetBool();
                         } else if (k == "method") s.method = text(v);
                         else if (k == "controlPoints") {
                           // Each entry goes through text, so an entry that is neither string nor
                           // number becomes an empty string and keeps its place.
                           if (v.IsArray())
                             for (const auto& x : v.GetArray()) s.controlPoints.push_back(text(x));
                         } else if (k == "setupSolution") {
                           if (v.IsObject()) s.setupSolution = readSolution(v);
                         } else if (k == "source") {
                           // Set only for a string, so a present but empty source stays distinct
                           // from an absent one, and writeFieldbook writes it back with always.
                           if (v.IsString()) s.source = text(v);
                         } else if (v.IsArray()) {
                           for (const auto& x : v.GetArray())
                             if (x.IsObject()) s.shots.push_back(readShot(x));
                         }
                       });
  return s;
}

// Writes members as "key":value pairs into one object.
struct ObjectWriter {
  // The buffer is shared with any enclosing writer, so a nested object is written straight into
  // its parent's text between the parent's key and its next member.
  std::string& out;
  bool first = true;
  // The constructor opens the brace, so a writer must be made exactly where its object belongs and
  // be closed with finish.
  explicit ObjectWriter(std::string& o) : out(o) { out += '{'; }
  void key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, k);
    out += ':';
  }
  // Empty strings are skipped unless always is set; station and target pass always so they are
  // written even when blank.
  void str(std::string_view k, const std::string& v, bool always = false) {
    if (v.empty() && !always) return;
    key(k);
    appendJsonString(out, v);
  }
  void number(std::string_view k, const OptNum& v) {
    // Absent and non-finite numbers are left out because JSON has no NaN or infinity; such a value
    // reads back as absent.
    if (!v.has() || !std::isfinite(v.value())) return;
    key(k);
    appendJsonNumber(out, v.value());
  }
  void finish(const RawJson& extra) {
    const std::string_view e = extra.text.view();
    // Only an extra shaped {...} with something inside is spliced: its braces are stripped and its
    // members follow the known ones; e.g. extra {"x":1} after "hi":1.5 ends the object with
    // "hi":1.5,"x":1}.
    if (e.size() > 2 && e.front() == '{' && e.back() == '}') {
      if (!first) out += ',';
      out.append(e.substr(1, e.size() - 2));
    }
    out += '}';
  }
};

}  // namespace

RawFieldbook readFieldbook(const RawJson& json) {
  RawFieldbook book;
  // Absent text or over-deep nesting returns the empty book without parsing.
  if (!json.has() || !jsonNestingWithin(json.text.view(), kMaxNesting)) return book;
  rj::Document d;
  // Text that is not JSON, or is JSON but not an object, also gives the empty book.
  if (!parseJson(d, json.text.view()) || !d.IsObject()) return book;
  // setups is the only known top-level member; setups that are not objects are dropped and every
  // other member goes to extra.
  book.extra = readObject(d, {"setups"}, [&](std::string_view, const rj::Value& v) {
    if (v.IsArray())
      for (const auto& s : v.GetArray())
        if (s.IsObject()) book.setups.push_back(readSetup(s));
  });
  return book;
}

RawJson writeFieldbook(const RawFieldbook& book) {
  RawJson r;
  // A book with no setups and no extra stays absent rather than becoming {"setups":[]}.
  if (book.setups.empty() && !book.extra.has()) return r;
  std::string out;
  ObjectWriter top(out);
  // Past the check, setups is always written, even as an empty list when the book holds only extra
  // members.
  top.key("setups");
  out += '[';
  for (std::size_t i = 0; i < book.setups.size(); ++i) {
    const RawSetup& s = book.setups[i];
    if (i) out += ',';
    ObjectWriter w(out);
    w.str("station", s.station, true);
    w.number("hi", s.hi);
    w.str("backsight", s.backsight);
    w.number("backsightCircle", s.backsightCircle);
    w.number("orientation", s.orientation);
    // Written only when set, so an unset flag reads back unset and keeps following the option
    // default.
    if (s.curvatureRefraction) {
      w.key("curvatureRefraction");
      out += *s.curvatureRefraction ? "true" : "false";
    }
    w.str("method", s.method);
    if (!s.controlPoints.empty()) {
      w.key("controlPoints");
      out += '[';
      for (std::size_t j = 0; j < s.controlPoints.size(); ++j) {
        if (j) out += ',';
        appendJsonString(out, s.controlPoints[j]);
      }
      out += ']';
    }
    // ws and then wr append directly to out; each finish closes its own object before the
    // enclosing writer goes on.
    if (s.setupSolution) {
      const SetupSolution& sol = *s.setupSolution;
      w.key("setupSolution");
      ObjectWriter ws(out);
      ws.str("kind", sol.kind);
      ws.str("type", sol.type);
      if (!sol.residuals.empty()) {
        ws.key("residuals");
        out += '[';
        for (std::size_t j = 0; j < sol.residuals.size(); ++j) {
          const SetupResidual& res = sol.residuals[j];
          if (j) out += ',';
          ObjectWriter wr(out);
          wr.str("point", res.point);
          wr.str("useKind", res.useKind);
          wr.number("deltaHz", res.deltaHz);
          wr.number("deltaHzDist", res.deltaHzDist);
          wr.number("deltaHgt", res.deltaHgt);
          wr.number("deltaSlopeDist", res.deltaSlopeDist);
          wr.finish(res.extra);
        }
        out += ']';
      }
      ws.number("stdDevOrientation", sol.stdDevOrientation);
      ws.number("orientationCorrection", sol.orientationCorrection);
      ws.number("stdDevNorth", sol.stdDevNorth);
      ws.number("stdDevEast", sol.stdDevEast);
      ws.number("stdDevHeight", sol.stdDevHeight);
      ws.finish(sol.extra);
    }
    if (s.source) w.str("source", *s.source, true);
    // shots is written for every setup, even as an empty list.
    w.key("shots");
    out += '[';
    for (std::size_t j = 0; j < s.shots.size(); ++j) {
      const RawShot& sh = s.shots[j];
      if (j) out += ',';
      ObjectWriter ws(out);
      ws.str("target", sh.target, true);
      ws.str("code", sh.code);
      ws.number("hdir", sh.hdir);
      ws.number("slope", sh.slope);
      ws.number("horiz", sh.horiz);
      ws.number("zenith", sh.zenith);
      ws.number("vertical", sh.vertical);
      ws.number("targetHeight", sh.targetHeight);
      ws.str("purpose", sh.purpose);
      ws.finish(sh.extra);
    }
    out += ']';
    // The setup's extra members and closing brace come after shots, so unknown members always
    // follow the known ones.
    w.finish(s.extra);
  }
  out += ']';
  top.finish(book.extra);
  r.text = Str(out);
  return r;
}

namespace {

// Strips only space, tab, CR and LF, and only from the two ends.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// With a named backsight, the orientation is the grid bearing from station to backsight minus the
// circle reading on it; e.g. bearing 10 and circle 30 give -20, which normaliseBearing turns into
// 340. Without a backsight, a finite orientation field is used; with neither, 0 is returned, so
// the circle readings are taken as grid bearings.
std::optional<double> setupOrientation(const RawSetup& s, const KnownMap& known) {
  const std::string bs = trim(s.backsight);
  if (!bs.empty()) {
    // Station and backsight are trimmed so stray spaces in the booking still match the map's ids.
    auto st = known.find(trim(s.station));
    auto b = known.find(bs);
    if (st == known.end() || b == known.end() || !s.backsightCircle.has() || !std::isfinite(s.backsightCircle.value()))
      return std::nullopt;
    const double brg = bearing({st->second.n, st->second.e}, {b->second.n, b->second.e});
    // A non-finite bearing gives no orientation rather than a NaN one.
    if (!std::isfinite(brg)) return std::nullopt;
    return normaliseBearing(brg - s.backsightCircle.value());
  }
  if (s.orientation.has() && std::isfinite(s.orientation.value())) return normaliseBearing(s.orientation.value());
  return 0.0;
}

FieldbookResult reduceFieldbook(const KnownMap& knownIn, const RawFieldbook& book, const ReduceOptions& options) {
  FieldbookResult out;
  // This is a working copy: targets reduced in earlier setups join it, so a later setup may stand
  // on or sight them, while the caller's map stays as it was.
  KnownMap known = knownIn;
  std::size_t shots = 0;
  for (const RawSetup& s : book.setups) shots += s.shots.size();
  // Reserving room for every shot up front keeps the map from rehashing as targets are added.
  known.reserve(known.size() + shots);
  out.rows.reserve(shots);
  for (std::size_t k = 0; k < book.setups.size(); ++k) {
    const RawSetup& s = book.setups[k];
    const std::string station = trim(s.station);
    // A blank station is an error without a lookup.
    auto st = station.empty() ? known.end() : known.find(station);
    if (st == known.end()) {
      // Messages number setups from 1 while the stored index counts from 0; a setup that fails
      // here skips all of its shots.
      out.errors.push_back({k, std::nullopt, "Setup " + std::to_string(k + 1) + ": station \"" + s.station + "\" has no coordinate."});
      continue;
    }
    const auto orient = setupOrientation(s, known);
    if (!orient) {
      out.errors.push_back({k, std::nullopt,
                            "Setup " + std::to_string(k + 1) + ": cannot orient on backsight \"" + s.backsight +
                                "\" (unknown point or missing circle reading)."});
      continue;
    }
    Setup setup;
    setup.n = st->second.n;
    setup.e = st->second.e;
    setup.level = st->second.z;
    // A missing instrument height counts as 0, and a per-setup curvature flag overrides the
    // option.
    setup.instrumentHeight = s.hi.valueOr(0);
    setup.orientation = *orient;
    setup.curvatureRefraction = s.curvatureRefraction.value_or(options.curvatureRefraction);
    setup.refractionCoefficient = options.refractionCoefficient;
    for (std::size_t j = 0; j < s.shots.size(); ++j) {
      const RawShot& shot = s.shots[j];
      const std::string target = trim(shot.target);
      // A shot with a blank target is skipped without an error entry.
      if (target.empty()) continue;
      RawObservation o;
      // A missing horizontal direction and a missing target height count as 0; the distances and
      // vertical readings are passed on as optional.
      o.horizontalDir = shot.hdir.valueOr(0);
      o.slopeDist = shot.slope;
      o.horizontalDist = shot.horiz;
      o.zenith = shot.zenith;
      o.vertical = shot.vertical;
      o.targetHeight = shot.targetHeight.valueOr(0);
      const ReduceOutcome r = reduceObservation(setup, o);
      if (!r.shot) {
        std::string reason = r.error;
        // A trailing full stop on the reason is dropped so the message ends with exactly one.
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        out.errors.push_back({k, j,
                              "Setup " + std::to_string(k + 1) + ", shot " + std::to_string(j + 1) + " (" + target +
                                  "): " + reason + "."});
        continue;
      }
      ReducedRow row;
      row.setup = k;
      row.shot = j;
      row.station = station;
      row.target = target;
      const std::string code = trim(shot.code);
      if (!code.empty()) row.code = code;
      row.n = r.shot->n;
      row.e = r.shot->e;
      row.z = r.shot->level;
      row.bearing = r.shot->bearing;
      row.horizontalDist = r.shot->horizontalDist;
      // Any purpose other than "orientation", blank included, is reported as detail.
      row.purpose = shot.isOrientation() ? "orientation" : "detail";
      // One hash lookup a shot: a million-shot book spends its time here.
      auto [it, inserted] = known.try_emplace(target, Known{row.n, row.e, row.z});
      // A new target is simply inserted. For a target already in the map, whether from the job or
      // from an earlier shot in this book, an orientation shot records only the check distance and
      // leaves the mark alone, while a detail shot overwrites it so later setups use the latest
      // reduction; e.g. a reduction 3 m north and 4 m east of the stored mark gives a check of 5.
      if (!inserted) {
        if (shot.isOrientation()) row.check = std::hypot(row.n - it->second.n, row.e - it->second.e);
        else it->second = Known{row.n, row.e, row.z};
      }
      out.rows.push_back(std::move(row));
    }
  }
  return out;
}

KnownMap knownFromJob(const Project& job) {
  KnownMap known;
  known.reserve(job.points.size());
  // A point id given twice keeps the later point's values, since operator[] overwrites.
  for (const Point& p : job.points) known[p.pt.str()] = Known{p.n, p.e, storedZ(p)};
  return known;
}

ApplyFieldbookResult applyRawFieldbook(const Job& job, const RawFieldbook& book, const ReduceOptions& options) {
  ApplyFieldbookResult out;
  // The input job is returned as it is when no row adds or updates a point.
  out.job = job;
  out.result = reduceFieldbook(knownFromJob(*job), book, options);
  if (out.result.rows.empty()) return out;
  // index maps a point id to its position in pts; points appended in the loop below are indexed
  // too, so a target shot twice is appended once and then updated.
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(job->points.size() + out.result.rows.size());
  for (std::size_t i = 0; i < job->points.size(); ++i) index.emplace(job->points[i].pt.str(), i);
  std::vector<Point> pts = job->points.toVector();
  const std::size_t original = pts.size();
  for (const ReducedRow& r : out.result.rows) {
    auto it = index.find(r.target);
    if (it != index.end()) {
      // A sight back to control checks the mark; it never moves it.
      if (r.purpose == "orientation" && it->second < original) continue;
      Point& p = pts[it->second];
      p.n = r.n;
      p.e = r.e;
      // Height and code are overwritten only when the row has them; otherwise the point keeps its
      // own.
      if (r.z.has()) p.z = r.z;
      if (r.code) p.code = Str(*r.code);
      ++out.updated;
      continue;
    }
    Point p;
    p.pt = Str(r.target);
    p.n = r.n;
    p.e = r.e;
    p.z = r.z;
    if (r.code) p.code = Str(*r.code);
    index.emplace(r.target, pts.size());
    pts.push_back(std::move(p));
    ++out.added;
  }
  // Only a change builds a new project; the job is copied and its point list is replaced as a
  // whole.
  if (out.added == 0 && out.updated == 0) return out;
  Project p = *job;
  p.points = PVec<Point>::fromVector(std::move(pts));
  out.job = makeJob(std::move(p));
  return out;
}

ApplyObservationResult applyObservationReduction(const Job& job, const Setup& setup, const RawObservation& obs,
                                                 const std::string& pointId) {
  const ReduceOutcome r = reduceObservation(setup, obs);
  // Throws before anything changes when the shot does not reduce.
  if (!r.shot) throw OperationError(r.error);
  std::string id = trim(pointId);
  if (id.empty()) id = nextPointId(job->points);
  // The chosen or generated id is compared with every existing point's id, and a match throws.
  for (const Point& q : job->points)
    if (q.pt == id) throw OperationError("A point named \"" + id + "\" already exists.");
  Point p;
  p.pt = Str(id);
  p.n = r.shot->n;
  p.e = r.shot->e;
  p.z = r.shot->level;
  Project next = *job;
  next.points = next.points.push_back(std::move(p));
  return {makeJob(std::move(next)), id, *r.shot};
}

std::string methodLabel(const RawSetup& s) {
  std::string m;
  // The method is trimmed and lower-cased so that, e.g., " RESECTION" matches; a method that is
  // not recognised is returned exactly as booked, untrimmed.
  for (char c : trim(s.method)) m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (m == "resection") {
    std::size_t n = 0;
    // A resection counts its orientation shots as marks; e.g. three give "Resection on 3 marks"
    // and one gives "Resection on 1 mark".
    for (const RawShot& sh : s.shots)
      if (sh.isOrientation()) ++n;
    if (n == 0) return "Resection";
    return "Resection on " + std::to_string(n) + " mark" + (n == 1 ? "" : "s");
  }
  if (m == "backsight" || m == "knownbacksight" || m == "known backsight") return "Known backsight";
  if (m == "azimuth" || m == "knownazimuth" || m == "known azimuth") return "Known azimuth";
  if (m == "setline" || m == "set line" || m == "orientline") return "Set line to orientation";
  if (m == "localisation" || m == "localization") return "Localisation";
  return s.method;
}

std::string fieldbookApplySummary(const ApplyFieldbookResult& r) {
  const std::size_t n = r.result.rows.size();
  if (n == 0) return "No shots reduced — check station / backsight / distances.";
  std::string s = "Reduced " + std::to_string(n) + " shot" + (n == 1 ? "" : "s") + ": " + std::to_string(r.added) +
                  " added, " + std::to_string(r.updated) + " updated";
  // Each error counts as one skip, and a setup that failed as a whole counts once however many
  // shots it held.
  if (!r.result.errors.empty()) s += " (" + std::to_string(r.result.errors.size()) + " skipped)";
  return s + ".";
}

}  // namespace varnel::survey
