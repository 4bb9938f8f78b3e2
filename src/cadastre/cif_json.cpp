/*
 * Serialises a CifPlan as JSON text appended to the caller's string, through a small RAII writer,
 * Obj, that writes an opening brace when built and the closing brace when destroyed. Nested
 * objects therefore close in reverse order of creation as their scopes end, and keys come out in
 * the order of the calls. Optional members that are absent are left out entirely rather than
 * written as null, while plain vectors are always written, even when empty. Escaping of strings
 * and the text form of numbers come from appendJsonString and appendJsonNumber.
 */
#include "cadastre/cif_json.h"

#include "model/json_text.h"

namespace varnel::cadastre {
namespace {

// Holds a reference to the output, so it must not outlive that string. A nested Obj must be built
// right after the parent's key() and destroyed before the parent writes its next key.
struct Obj {
  std::string& out;
  // Marks whether the next key needs a leading comma; each Obj has its own, so every object starts
  // without one.
  bool first = true;
  explicit Obj(std::string& o) : out(o) { out += '{'; }
  // Closing in the destructor is what ties the end of a JSON object to the end of a C++ scope.
  ~Obj() { out += '}'; }
  void key(const char* k) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, k);
    out += ':';
  }
  void str(const char* k, const std::string& v) {
    key(k);
    appendJsonString(out, v);
  }
  void str(const char* k, const std::optional<std::string>& v) {
    // The optional overloads write neither key nor value when the value is absent.
    if (v) str(k, *v);
  }
  void num(const char* k, double v) {
    key(k);
    appendJsonNumber(out, v);
  }
  void num(const char* k, const std::optional<double>& v) {
    if (v) num(k, *v);
  }
  // Writes the bare JSON literals true or false, and nothing at all when the optional is empty.
  void flag(const char* k, const std::optional<bool>& v) {
    if (!v) return;
    key(k);
    out += *v ? "true" : "false";
  }
  void strings(const char* k, const std::vector<std::string>& v) {
    key(k);
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      appendJsonString(out, v[i]);
    }
    out += ']';
  }
  void strings(const char* k, const std::optional<std::vector<std::string>>& v) {
    if (v) strings(k, *v);
  }
  // each must write exactly one JSON value per element, usually an Obj built in its own scope so
  // that it closes before the next comma.
  template <class T, class F>
  void list(const char* k, const std::vector<T>& v, F each) {
    key(k);
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      each(v[i]);
    }
    out += ']';
  }
};

}  // namespace

void appendCifPlanJson(std::string& out, const CifPlan& p) {
  // The root object closes when o is destroyed at the end of the function, after every member has
  // been written.
  Obj o(out);
  o.str("planNumber", p.planNumber);
  if (p.header) {
    o.key("header");
    // h lives only inside this block, so its brace is closed before the parent writes "datum".
    Obj h(out);
    h.strings("headOfPower", p.header->headOfPower);
    h.strings("purposeOfSurvey", p.header->purposeOfSurvey);
    h.str("surveyor", p.header->surveyor);
    h.str("surveyType", p.header->surveyType);
    h.str("titleSystem", p.header->titleSystem);
    h.str("surveyDate", p.header->surveyDate);
    h.str("certificateDate", p.header->certificateDate);
    h.str("surveyorRef", p.header->surveyorRef);
    h.str("surveyorId", p.header->surveyorId);
  }
  if (p.datum) {
    o.key("datum");
    Obj d(out);
    d.str("horizontal", p.datum->horizontal);
    d.str("bearing", p.datum->bearing);
    // When zone is absent, the datum object simply has no "zone" key.
    if (p.datum->zone) d.num("zone", *p.datum->zone);
  }
  if (p.adminArea) {
    o.key("adminArea");
    Obj a(out);
    a.str("lga", p.adminArea->lga);
    a.str("locality", p.adminArea->locality);
    a.str("parish", p.adminArea->parish);
    a.str("county", p.adminArea->county);
  }
  // Unlike plansUsed below, an absent address list leaves out the "addresses" key altogether.
  if (p.addresses)
    o.list("addresses", *p.addresses, [&](const AddressEntry& e) {
      Obj a(out);
      a.str("lot", e.lot);
      a.str("number", e.number);
      a.str("street", e.street);
      a.str("streetType", e.streetType);
      a.str("locality", e.locality);
    });
  // Always written; an empty list gives "plansUsed":[].
  o.strings("plansUsed", p.plansUsed);
  o.list("points", p.points, [&](const CadastralPoint& c) {
    Obj a(out);
    a.str("name", c.name);
    a.num("n", c.n);
    a.num("e", c.e);
    a.num("z", c.z);
    a.str("pntSurv", c.pntSurv);
  });
  o.list("monuments", p.monuments, [&](const Monument& m) {
    Obj a(out);
    a.str("name", m.name);
    a.str("pntRef", m.pntRef);
    a.str("type", m.type);
    a.str("state", m.state);
    a.str("condition", m.condition);
    a.flag("hasReducedPosition", m.hasReducedPosition);
  });
  o.list("parcels", p.parcels, [&](const Parcel& q) {
    Obj a(out);
    a.str("name", q.name);
    // The member klass is written under the JSON key "class".
    a.str("class", q.klass);
    a.str("state", q.state);
    a.str("useOfParcel", q.useOfParcel);
    a.str("format", q.format);
    a.str("desc", q.desc);
    a.str("titleRef", q.titleRef);
    a.num("area", q.area);
    if (q.geometry) {
      a.key("geometry");
      Obj g(out);
      g.strings("pointRefs", q.geometry->pointRefs);
      // Written by hand because Obj has no helper for a list of numbers; an absent optional gives
      // no "bulges" key.
      if (q.geometry->bulges) {
        g.key("bulges");
        out += '[';
        // Example: two bulges give [first,second], with a comma before every element except the
        // first.
        for (std::size_t i = 0; i < q.geometry->bulges->size(); ++i) {
          if (i) out += ',';
          appendJsonNumber(out, (*q.geometry->bulges)[i]);
        }
        out += ']';
      }
      g.flag("closed", q.geometry->closed);
    }
    a.strings("parts", q.parts);
    a.flag("isPart", q.isPart);
  });
  o.list("observations", p.observations, [&](const Observation& b) {
    Obj a(out);
    a.str("id", b.id);
    a.str("purpose", b.purpose);
    a.str("from", b.from);
    a.str("to", b.to);
    a.num("azimuth", b.azimuth);
    a.num("distance", b.distance);
    a.flag("isArc", b.isArc);
    a.num("radius", b.radius);
    a.num("arcLength", b.arcLength);
    a.str("rot", b.rot);
  });
  if (p.instrumentSetups)
    o.list("instrumentSetups", *p.instrumentSetups, [&](const InstrumentSetup& s) {
      Obj a(out);
      a.str("id", s.id);
      a.str("pntRef", s.pntRef);
    });
  o.list("annotations", p.annotations, [&](const Annotation& n) {
    Obj a(out);
    a.str("type", n.type);
    a.strings("pclRef", n.pclRef);
    a.str("description", n.description);
    // A placement, when present, nests its own object; otherwise the key is left out.
    if (n.placement) {
      a.key("placement");
      Obj pl(out);
      pl.str("text", n.placement->text);
      pl.num("n", n.placement->n);
      pl.num("e", n.placement->e);
      pl.num("height", n.placement->height);
      pl.num("rotation", n.placement->rotation);
      pl.num("width", n.placement->width);
    }
  });
  // The same rule as addresses: an absent schedule leaves out the "lineSchedule" key rather than
  // writing an empty list.
  if (p.lineSchedule)
    o.list("lineSchedule", *p.lineSchedule, [&](const ScheduleRow& r) {
      Obj a(out);
      // ref goes through the numeric overload and is written as a JSON number, not a string.
      a.num("ref", r.ref);
      a.str("bearing", r.bearing);
      a.str("distance", r.distance);
      a.str("arc", r.arc);
      a.str("rad", r.rad);
      a.flag("drifted", r.drifted);
      a.flag("marked", r.marked);
    });
}

}  // namespace varnel::cadastre
