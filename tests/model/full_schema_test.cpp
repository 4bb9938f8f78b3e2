// One job holding every record and every field of the model, each with a value of its own (texts
// named after their place, numbers with 15 and more significant digits, lists of two, an unknown
// member in every record), built by walking the schema tables so a field added later is covered
// without touching this test. Saved and reopened, the job must come back field for field; renumbered
// as an older schema, it must come back the same way through the migration ladder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "model/project_file.h"
#include "model/schema.h"
#include "model/types.h"

namespace varnel {
namespace {

using schema::Schema;

template <class T>
concept Record = requires { Schema<T>::fields; };

struct Gen {
  long n = 0;
  long next() { return ++n; }
};

void fill(Str& v, Gen& g, const std::string& where) { v = Str(where + "#" + std::to_string(g.next())); }
void fill(double& v, Gen& g, const std::string&) { v = 6251234.123456789 + static_cast<double>(g.next()) / 1024.0; }
void fill(OptNum& v, Gen& g, const std::string&) { v = 0.1 + static_cast<double>(g.next()); }
void fill(int& v, Gen& g, const std::string&) { v = static_cast<int>(g.next()) + 1; }
void fill(bool& v, Gen&, const std::string&) { v = true; }
void fill(RawJson& v, Gen& g, const std::string&) {
  v.text = Str("{\"raw\":[" + std::to_string(g.next()) + ",\"x\",{\"deep\":true}]}");
}
template <class T>
void fill(std::optional<T>& v, Gen& g, const std::string& where);
template <class T>
void fill(std::vector<T>& v, Gen& g, const std::string& where);
template <class T>
void fill(PVec<T>& v, Gen& g, const std::string& where);

template <Record T>
void fill(T& r, Gen& g, const std::string& where) {
  std::apply([&](const auto&... fd) { (fill(r.*(fd.ptr), g, where + "." + fd.name), ...); }, Schema<T>::fields);
  // A member no version of this program knows, at this level.
  r.extra.text = Str("{\"zzFuture" + std::to_string(g.next()) + "\":{\"list\":[1,\"two\",null]}}");
}
template <class T>
void fill(std::optional<T>& v, Gen& g, const std::string& where) {
  v.emplace();
  fill(*v, g, where);
}
template <class T>
void fill(std::vector<T>& v, Gen& g, const std::string& where) {
  v.resize(2);
  for (std::size_t i = 0; i < v.size(); ++i) fill(v[i], g, where + "[" + std::to_string(i) + "]");
}
template <class T>
void fill(PVec<T>& v, Gen& g, const std::string& where) {
  PVec<T> out;
  for (int i = 0; i < 2; ++i) {
    T item{};
    fill(item, g, where + "[" + std::to_string(i) + "]");
    out = out.push_back(std::move(item));
  }
  v = out;
}

// Field-for-field comparison; reports the path of the first difference.
bool same(const Str& a, const Str& b, std::string&, const std::string&) { return a == b; }
bool same(double a, double b, std::string&, const std::string&) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const OptNum& a, const OptNum& b, std::string& why, const std::string& w) { return same(a.v, b.v, why, w); }
bool same(int a, int b, std::string&, const std::string&) { return a == b; }
bool same(bool a, bool b, std::string&, const std::string&) { return a == b; }
bool same(const RawJson& a, const RawJson& b, std::string&, const std::string&) { return a == b; }
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b, std::string& why, const std::string& w);
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b, std::string& why, const std::string& w);
template <class T>
bool same(const PVec<T>& a, const PVec<T>& b, std::string& why, const std::string& w);

template <Record T>
bool same(const T& a, const T& b, std::string& why, const std::string& where) {
  bool ok = true;
  std::apply(
      [&](const auto&... fd) {
        ((ok = ok && [&] {
           const std::string at = where + "." + fd.name;
           if (same(a.*(fd.ptr), b.*(fd.ptr), why, at)) return true;
           if (why.empty()) why = at;
           return false;
         }()),
         ...);
      },
      Schema<T>::fields);
  if (ok && !(a.extra == b.extra)) {
    why = where + " (unknown members)";
    ok = false;
  }
  return ok;
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b, std::string& why, const std::string& w) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b, why, w);
}
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b, std::string& why, const std::string& w) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i], why, w + "[" + std::to_string(i) + "]")) return false;
  return true;
}
template <class T>
bool same(const PVec<T>& a, const PVec<T>& b, std::string& why, const std::string& w) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i], why, w + "[" + std::to_string(i) + "]")) return false;
  return true;
}

Project everything() {
  Gen g;
  Project p;
  fill(p, g, "project");
  p.schemaVersion = SCHEMA_VERSION;
  return p;
}

TEST(FullSchema, EveryRecordAndFieldSurvivesSaveAndReopen) {
  const Project p = everything();
  // The walk reached the records the job is made of (a sample of the deep ones).
  ASSERT_EQ(p.points.size(), 2u);
  ASSERT_TRUE(p.annotations[0].leader && p.annotations[0].dim && p.annotations[0].runs && !p.annotations[0].runs->empty());
  ASSERT_TRUE(p.hatches[0].ring && p.hatches[0].gradient && p.hatches[0].patternDef);
  ASSERT_TRUE(p.blocks[0].hatches && !p.blocks[0].hatches->empty());
  ASSERT_TRUE(p.lineSchedule && p.coordSchedule && p.codeLegend && p.plotStyle && p.printSetup && p.tinEdits);
  ASSERT_TRUE(p.planMeta && p.surveyor);

  const std::string text = serializeProject(p, "2026-12-14T03:00:00.000Z");
  const OpenedProject back = deserializeProject(text);
  EXPECT_TRUE(back.applied.empty());
  std::string why;
  EXPECT_TRUE(same(p, back.project, why, "project")) << "first difference at " << why;
  // Every field was written: each record's unknown member is in the text, and so is its last field.
  EXPECT_NE(text.find("\"zzFuture"), std::string::npos);
  EXPECT_EQ(serializeProject(back.project, "2026-12-14T03:00:00.000Z"), text);
}

TEST(FullSchema, TheSameJobComesUpTheLadderFromAnOlderVersion) {
  const Project p = everything();
  rapidjson::Document d;
  d.Parse(serializeProject(p).c_str());
  ASSERT_TRUE(d.IsObject());
  // An older program wrote the same members under an earlier version: the last rungs are stamps
  // whose fields are all optional, so the job must come back unchanged.
  for (int version : {58, 57, 53, 48}) {
    d["project"]["schemaVersion"].SetInt(version);
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    d.Accept(w);
    const OpenedProject back = deserializeProject(std::string_view(b.GetString(), b.GetSize()));
    EXPECT_EQ(back.applied.size(), static_cast<std::size_t>(SCHEMA_VERSION - version)) << version;
    std::string why;
    EXPECT_TRUE(same(p, back.project, why, "project")) << version << ": first difference at " << why;
  }
}

}  // namespace
}  // namespace varnel
