/*
 * Reads and writes the network-adjustment file: lists of fixed and approximate stations and the
 * observations between them. readNetFile validates strictly: each helper throws a Refusal whose
 * message names where the problem lies, the first one ends the read and becomes the result's
 * error, and net is set only when the whole file passes. It refuses unknown or repeated members,
 * missing or non-finite numbers, repeated station ids, observations naming unknown stations or one
 * station twice, and members that do not fit the observation kind. writeNetFile writes the same
 * layout with its members in a fixed order.
 */
#include "survey/net_file.h"

#include <cmath>
#include <set>
#include <unordered_set>

#include <rapidjson/document.h>

#include "model/json_parse.h"
#include "model/json_text.h"

namespace varnel::survey {
namespace rj = rapidjson;

namespace {

// Internal exception; readNetFile catches every one, so none leaves this file.
struct Refusal {
  std::string message;
};

// A string id is taken as given unless empty; a finite number becomes its text form through
// numberAsText.
std::string idOf(const rj::Value& v, const std::string& where) {
  if (v.IsString()) {
    std::string s(v.GetString(), v.GetStringLength());
    if (s.empty()) throw Refusal{where + ": the id is empty"};
    return s;
  }
  if (v.IsNumber() && std::isfinite(v.GetDouble())) return numberAsText(v.GetDouble());
  throw Refusal{where + ": an id must be a text or a number"};
}

double numberOf(const rj::Value& v, const std::string& where) {
  if (!v.IsNumber() || !std::isfinite(v.GetDouble())) throw Refusal{where + " is not a finite number"};
  return v.GetDouble();
}

// Also refuses a member given twice, so each later lookup by name sees exactly one value.
void checkMembers(const rj::Value& o, std::initializer_list<const char*> allowed, const std::string& where) {
  if (!o.IsObject()) throw Refusal{where + " is not an object"};
  std::set<std::string> seen;
  for (const auto& m : o.GetObject()) {
    const std::string name(m.name.GetString(), m.name.GetStringLength());
    if (!seen.insert(name).second) throw Refusal{where + ": \"" + name + "\" is given twice"};
    bool ok = false;
    for (const char* a : allowed) ok = ok || name == a;
    if (!ok) throw Refusal{where + ": unknown member \"" + name + "\""};
  }
}

const rj::Value* member(const rj::Value& o, const char* name) {
  auto it = o.FindMember(name);
  return it == o.MemberEnd() ? nullptr : &it->value;
}

// A missing list gives no stations; "h" may be omitted or null for a station without height.
std::vector<NetStation> stations(const rj::Value* list, const char* what, bool fixed) {
  std::vector<NetStation> out;
  if (!list) return out;
  if (!list->IsArray()) throw Refusal{std::string("\"") + what + "\" is not a list"};
  std::size_t i = 0;
  for (const auto& s : list->GetArray()) {
    const std::string where = std::string(what) + " " + std::to_string(++i);
    checkMembers(s, {"id", "n", "e", "h"}, where);
    NetStation st;
    const rj::Value* id = member(s, "id");
    const rj::Value* n = member(s, "n");
    const rj::Value* e = member(s, "e");
    if (!id || !n || !e) throw Refusal{where + ": needs \"id\", \"n\" and \"e\""};
    st.id = idOf(*id, where);
    st.p.n = numberOf(*n, where + " n");
    st.p.e = numberOf(*e, where + " e");
    if (const rj::Value* h = member(s, "h"); h && !h->IsNull()) st.p.h = numberOf(*h, where + " h");
    (void)fixed;
    out.push_back(st);
  }
  return out;
}

}  // namespace

NetFileRead readNetFile(std::string_view text) {
  NetFileRead r;
  try {
    // Nesting deeper than 16 levels is refused before parsing.
    if (!jsonNestingWithin(text, 16)) throw Refusal{"the network file nests too deeply"};
    rj::Document d;
    if (!parseJson(d, text)) throw Refusal{"the network file is not valid JSON"};
    checkMembers(d, {"fixed", "approx", "observations"}, "the network file");
    NetFile net;
    net.fixed = stations(member(d, "fixed"), "fixed", true);
    net.approx = stations(member(d, "approx"), "approx", false);
    std::unordered_set<std::string> ids;
    // Ids must be unique across fixed and approx together, so one station cannot sit in both
    // lists.
    for (const auto* list : {&net.fixed, &net.approx})
      for (const auto& s : *list)
        if (!ids.insert(s.id).second) throw Refusal{"station \"" + s.id + "\" is listed twice"};
    const rj::Value* obs = member(d, "observations");
    if (!obs || !obs->IsArray()) throw Refusal{"the network file has no \"observations\" list"};
    std::size_t i = 0;
    for (const auto& o : obs->GetArray()) {
      const std::string where = "observation " + std::to_string(++i);
      checkMembers(o, {"kind", "from", "to", "at", "value", "dn", "de", "du", "sd"}, where);
      Net3Obs x;
      const rj::Value* kind = member(o, "kind");
      if (!kind || !kind->IsString()) throw Refusal{where + ": needs a \"kind\""};
      const auto k = obsKindFromName(kind->GetString());
      if (!k) throw Refusal{where + ": unknown kind \"" + std::string(kind->GetString()) + "\""};
      x.kind = *k;
      const rj::Value* from = member(o, "from");
      const rj::Value* to = member(o, "to");
      if (!from || !to) throw Refusal{where + ": needs \"from\" and \"to\""};
      x.from = idOf(*from, where);
      x.to = idOf(*to, where);
      // "at" is required for an angle and refused for every other kind.
      if (x.kind == ObsKind::angle) {
        const rj::Value* at = member(o, "at");
        if (!at) throw Refusal{where + ": an angle needs \"at\""};
        x.at = idOf(*at, where);
      } else if (member(o, "at")) {
        throw Refusal{where + ": only an angle has \"at\""};
      }
      // A vector needs all three components and no value; every other kind needs value and none of
      // the components.
      if (x.kind == ObsKind::vector) {
        for (const char* c : {"dn", "de", "du"})
          if (!member(o, c)) throw Refusal{where + ": a vector needs \"dn\", \"de\" and \"du\""};
        if (member(o, "value")) throw Refusal{where + ": a vector has \"dn\", \"de\" and \"du\", not \"value\""};
        x.dn = numberOf(*member(o, "dn"), where + " dn");
        x.de = numberOf(*member(o, "de"), where + " de");
        x.du = numberOf(*member(o, "du"), where + " du");
      } else {
        const rj::Value* v = member(o, "value");
        if (!v) throw Refusal{where + ": needs a \"value\""};
        x.value = numberOf(*v, where + " value");
        for (const char* c : {"dn", "de", "du"})
          if (member(o, c)) throw Refusal{where + ": only a vector has \"" + c + "\""};
      }
      // sd may be omitted or null; a given sd must be above 0, which also refuses 0.
      if (const rj::Value* sd = member(o, "sd"); sd && !sd->IsNull()) {
        x.sd = numberOf(*sd, where + " sd");
        if (!(x.sd.value() > 0)) throw Refusal{where + ": sd must be above 0"};
      }
      // at stays empty for kinds other than angle, so the empty test skips it there.
      for (const std::string* id : {&x.from, &x.to, &x.at})
        if (!id->empty() && !ids.count(*id)) throw Refusal{where + ": unknown station \"" + *id + "\""};
      if (x.from == x.to || (x.kind == ObsKind::angle && (x.at == x.from || x.at == x.to)))
        throw Refusal{where + ": names the same station twice"};
      net.observations.push_back(x);
    }
    r.net = std::move(net);
  } catch (const Refusal& e) {
    r.error = e.message;
  }
  return r;
}

// fixed and approx are always written, even empty, so the comma the lambda leaves after each list
// always comes before observations; h and sd appear only when present.
std::string writeNetFile(const NetFile& net) {
  std::string s = "{";
  auto list = [&](const char* name, const std::vector<NetStation>& v) {
    appendJsonString(s, name);
    s += ":[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s += ',';
      s += "{\"id\":";
      appendJsonString(s, v[i].id);
      s += ",\"n\":";
      appendJsonNumber(s, v[i].p.n);
      s += ",\"e\":";
      appendJsonNumber(s, v[i].p.e);
      if (v[i].p.h.has()) {
        s += ",\"h\":";
        appendJsonNumber(s, v[i].p.h.value());
      }
      s += '}';
    }
    s += "],";
  };
  list("fixed", net.fixed);
  list("approx", net.approx);
  s += "\"observations\":[";
  for (std::size_t i = 0; i < net.observations.size(); ++i) {
    const Net3Obs& o = net.observations[i];
    if (i) s += ',';
    s += "{\"kind\":";
    appendJsonString(s, obsKindName(o.kind));
    // "at" is written only for angles, after kind; readNetFile accepts members in any order.
    if (o.kind == ObsKind::angle) {
      s += ",\"at\":";
      appendJsonString(s, o.at);
    }
    s += ",\"from\":";
    appendJsonString(s, o.from);
    s += ",\"to\":";
    appendJsonString(s, o.to);
    if (o.kind == ObsKind::vector) {
      s += ",\"dn\":";
      appendJsonNumber(s, o.dn);
      s += ",\"de\":";
      appendJsonNumber(s, o.de);
      s += ",\"du\":";
      appendJsonNumber(s, o.du);
    } else {
      s += ",\"value\":";
      appendJsonNumber(s, o.value);
    }
    if (o.sd.has()) {
      s += ",\"sd\":";
      appendJsonNumber(s, o.sd.value());
    }
    s += '}';
  }
  // The text ends with a newline after the closing brace.
  s += "]}\n";
  return s;
}

}  // namespace varnel::survey
