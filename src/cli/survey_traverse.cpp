// varnel-cli traverse adjust|field|resect: traverse misclose and adjustment, the field traverse of
// turned angles, and the three-point resection, on legs read from standard input.
#include <cmath>
#include <iostream>
#include <sstream>

#include "cli/cli.h"
#include "cli/survey_json.h"
#include "geom/angles.h"
#include "model/operation_error.h"
#include "survey/traverse.h"

namespace varnel::cli {

namespace {

// Splits at the first comma, so "1,2,3" fails because "2,3" is not one number. Text without a
// comma gives none.
std::optional<PlanePoint> pointArg(const std::string& t) {
  const auto comma = t.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto n = wholeNumber(std::string_view(t).substr(0, comma));
  auto e = wholeNumber(std::string_view(t).substr(comma + 1));
  if (!n || !e) return std::nullopt;
  return PlanePoint{*n, *e};
}

// Splits each line into words and drops blank lines and lines whose first word starts with "#".
// Callers therefore count legs, not input lines.
std::vector<std::vector<std::string>> lines(std::istream& in) {
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> words;
    std::string w;
    while (ls >> w) words.push_back(w);
    if (!words.empty() && words[0][0] != '#') out.push_back(words);
  }
  return out;
}

int adjust(const std::vector<std::string>& args, Streams& io) {
  // By default the traverse starts at 0,0, has no closing point and uses the compass rule.
  PlanePoint start{0, 0};
  std::optional<PlanePoint> close;
  survey::AdjustRule rule = survey::AdjustRule::compass;
  bool dms = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dms") {
      dms = true;
      continue;
    }
    // Every option other than --dms takes the next argument. An unknown option still takes its
    // value and then falls through to usage.
    if (++i >= args.size()) return usage(io);
    if (args[i - 1] == "--start" || args[i - 1] == "--close") {
      auto p = pointArg(args[i]);
      if (!p) return failure(io, args[i - 1] + " needs N,E, not \"" + args[i] + "\"");
      (args[i - 1] == "--start" ? start : close.emplace()) = *p;
    } else if (args[i - 1] == "--rule") {
      auto r = survey::ruleFromName(args[i]);
      if (!r) return failure(io, "the rule is compass, transit or crandall, not \"" + args[i] + "\"");
      rule = *r;
    } else {
      return usage(io);
    }
  }
  std::vector<survey::TraverseLeg> legs;
  std::size_t k = 0;
  for (const auto& w : lines(io.in)) {
    ++k;
    if (w.size() != 2) return failure(io, "leg " + std::to_string(k) + ": a leg is \"BEARING DISTANCE\"");
    auto b = wholeNumber(w[0]);
    auto d = wholeNumber(w[1]);
    if (!b || !d) return failure(io, "leg " + std::to_string(k) + ": the bearing and distance must be numbers");
    // A DMS bearing is turned into degrees first and then normalised.
    legs.push_back({normaliseBearing(dms ? dmsToDeg(*b) : *b), *d});
  }
  const survey::TraverseAdjustment a = survey::adjustTraverse(start, legs, close, rule);
  // Only the misclose bearing comes from traverseMisclose over the same legs; every other output
  // comes from adjustTraverse.
  const survey::MiscloseResult m = survey::traverseMisclose(start, legs, close);
  std::string s;
  JsonObject o(s);
  o.key("stations");
  s += '[';
  for (std::size_t i = 0; i < a.stations.size(); ++i) {
    if (i) s += ',';
    JsonObject p(s);
    p.num("n", a.stations[i].n).num("e", a.stations[i].e);
    p.close();
  }
  s += ']';
  o.key("legs");
  s += '[';
  for (std::size_t i = 0; i < a.legs.size(); ++i) {
    const auto& l = a.legs[i];
    if (i) s += ',';
    JsonObject p(s);
    p.num("dE", l.dE).num("dN", l.dN).num("cE", l.cE).num("cN", l.cN).num("adjE", l.adjE).num("adjN", l.adjN);
    p.close();
  }
  s += ']';
  o.key("misclose");
  {
    JsonObject p(s);
    p.num("dN", a.misclose.dN).num("dE", a.misclose.dE).num("linear", a.misclose.linear);
    p.close();
  }
  o.num("perimeter", a.perimeter).num("precisionRatio", a.precisionRatio).str("rule", survey::ruleName(a.rule));
  o.num("miscloseBearing", m.miscloseBearing).str("summary", survey::traverseSummary(a));
  o.close();
  io.out << s << "\n";
  return kOk;
}

int field(const std::vector<std::string>& args, Streams& io) {
  std::optional<PlanePoint> start, close;
  std::optional<double> brg;
  bool deflection = false, dms = false;
  std::string name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--deflection") {
      deflection = true;
      continue;
    }
    if (args[i] == "--dms") {
      dms = true;
      continue;
    }
    if (++i >= args.size()) return usage(io);
    const std::string& opt = args[i - 1];
    if (opt == "--start" || opt == "--close") {
      auto p = pointArg(args[i]);
      if (!p) return failure(io, opt + " needs N,E, not \"" + args[i] + "\"");
      (opt == "--start" ? start : close) = *p;
    } else if (opt == "--bearing") {
      brg = wholeNumber(args[i]);
      if (!brg) return failure(io, "--bearing needs a number, not \"" + args[i] + "\"");
    } else if (opt == "--name") {
      name = args[i];
    } else {
      return usage(io);
    }
  }
  // The start point and the opening bearing are required; the closing point is optional.
  if (!start || !brg) return usage(io);
  auto angle = [&](double v) { return dms ? dmsToDeg(v) : v; };
  std::vector<survey::FieldLeg> legs;
  std::size_t k = 0;
  for (const auto& w : lines(io.in)) {
    ++k;
    if (w.size() < 2 || w.size() > 4) return failure(io, "leg " + std::to_string(k) + ": a leg is \"ANGLE DISTANCE [ZENITH] [NAME]\"");
    auto a = wholeNumber(w[0]);
    auto d = wholeNumber(w[1]);
    if (!a || !d) return failure(io, "leg " + std::to_string(k) + ": the angle and distance must be numbers");
    survey::FieldLeg l;
    (deflection ? l.deflectionDeg : l.angleRight) = angle(*a);
    l.distance = *d;
    std::size_t next = 2;
    // The third word is read as a zenith when it is a number, as a placeholder for no zenith when
    // it is "-", and otherwise as the name. "90 100 P3" names P3 with no zenith, "90 100 - P3"
    // does the same, and "90 100 88 P3" adds zenith 88.
    if (w.size() > 2) {
      if (w[2] == "-") {
        next = 3;
      } else if (auto z = wholeNumber(w[2])) {
        l.zenith = angle(*z);
        next = 3;
      }
    }
    if (next < w.size()) l.name = w[next];
    // "90 100 P3 X" takes P3 as the name and leaves X over, so it is refused.
    if (next + 1 < w.size()) return failure(io, "leg " + std::to_string(k) + ": too many words");
    legs.push_back(l);
  }
  // The opening bearing is turned from DMS but not normalised here, unlike the bearings in adjust
  // and resect.
  const auto t = survey::computeTraverse(*start, name, dms ? dmsToDeg(*brg) : *brg, legs, close);
  std::string s;
  JsonObject o(s);
  o.key("stations");
  s += '[';
  for (std::size_t i = 0; i < t.stations.size(); ++i) {
    if (i) s += ',';
    JsonObject p(s);
    p.str("name", t.stations[i].name).num("n", t.stations[i].n).num("e", t.stations[i].e);
    p.close();
  }
  s += ']';
  o.key("legs");
  s += '[';
  for (std::size_t i = 0; i < t.legs.size(); ++i) {
    if (i) s += ',';
    JsonObject p(s);
    p.str("from", t.legs[i].from).str("to", t.legs[i].to).num("bearing", t.legs[i].bearing).num("distance", t.legs[i].distance);
    p.close();
  }
  s += ']';
  o.num("perimeter", t.perimeter);
  // misclose is null when computeTraverse gives no misclose.
  if (t.misclose) {
    o.key("misclose");
    JsonObject p(s);
    p.num("dN", t.misclose->dN).num("dE", t.misclose->dE).num("linear", t.misclose->linear);
    p.num("bearing", t.misclose->bearing).opt("ratio", t.misclose->ratio);
    p.close();
  } else {
    o.null("misclose");
  }
  o.close();
  io.out << s << "\n";
  return kOk;
}

int resect(const std::vector<std::string>& args, Streams& io) {
  bool dms = false;
  for (const auto& a : args) {
    if (a == "--dms") dms = true;
    else return usage(io);
  }
  const auto ls = lines(io.in);
  // Exactly three lines are needed after blank and "#" lines are dropped, each a known point with
  // the direction observed to it.
  if (ls.size() != 3) return failure(io, "a resection needs three lines \"N E DIRECTION\"");
  PlanePoint c[3];
  double d[3];
  for (int i = 0; i < 3; ++i) {
    if (ls[i].size() != 3) return failure(io, "line " + std::to_string(i + 1) + ": \"N E DIRECTION\"");
    auto n = wholeNumber(ls[i][0]), e = wholeNumber(ls[i][1]), dir = wholeNumber(ls[i][2]);
    if (!n || !e || !dir) return failure(io, "line " + std::to_string(i + 1) + ": N, E and the direction must be numbers");
    c[i] = {*n, *e};
    // Each direction is turned from DMS when --dms is given and then normalised, as in adjust.
    d[i] = normaliseBearing(dms ? dmsToDeg(*dir) : *dir);
  }
  const auto p = survey::resectFromDirections(c, d);
  // No position means the three points and directions do not fix the station.
  if (!p) return failure(io, survey::RESECTION_INDETERMINATE);
  std::string s;
  JsonObject o(s);
  o.num("n", p->n).num("e", p->e);
  o.close();
  io.out << s << "\n";
  return kOk;
}

}  // namespace

int cmdTraverse(const std::vector<std::string>& args, Streams& io) {
  if (args.empty()) return usage(io);
  // The first word chooses the subcommand and the remaining words are copied on to it.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "adjust") return adjust(rest, io);
  if (args[0] == "field") return field(rest, io);
  if (args[0] == "resect") return resect(rest, io);
  return usage(io);
}

}  // namespace varnel::cli
