/*
 * Reads and writes the program's settings and the user's profile as JSON in a key-value store, and
 * exports and imports bundles of stored keys. Settings go through one field table that drives both
 * the reader and the writer, and every parsed value passes through `normalizeSettings`, which
 * replaces values out of range with defaults. The profile is read by a streaming handler that
 * decodes in place, because its image fields can be very large. A bundle wraps the stored values
 * of the known keys in one pretty-printed object. Importing that object writes each known key back
 * to the store and reports which keys were written, refused or skipped.
 */
#include "store/settings.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>

#include "model/json_parse.h"
#include "model/json_text.h"

namespace varnel {

namespace {

// Stored values come from hand-edited folders and imported bundles: a nesting this deep is no
// settings value, and refusing it before parsing keeps the parser's stack bounded.
constexpr int MAX_NESTING = 256;

// Strips the six ASCII whitespace characters from both ends. Other bytes, including non-ASCII
// spaces, stay.
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The nesting depth is checked on the raw text before the parser runs. Any valid JSON that is not
// an object, such as `[]` or `"x"`, is rejected.
bool parseObject(rapidjson::Document& d, std::string_view text) {
  if (!jsonNestingWithin(text, MAX_NESTING)) return false;
  return parseJson<rapidjson::kParseIterativeFlag>(d, text) && d.IsObject();
}

// `FindMember` returns the first match, so with a repeated key the earliest one is read.
const rapidjson::Value* member(const rapidjson::Value& obj, const char* name) {
  auto it = obj.FindMember(name);
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// NaN, infinities and values of zero or less give `def`.
double positiveOr(double v, double def) { return std::isfinite(v) && v > 0 ? v : def; }
// Unlike `positiveOr`, this keeps 0, so a step of zero survives.
double nonNegativeOr(double v, double def) { return std::isfinite(v) && v >= 0 ? v : def; }
// The value is clamped before it is rounded, so a huge double never reaches the int cast. For
// example, 2.5 in 0..6 becomes floor(3.0) = 3; -1.4 clamps to 0; 7.9 clamps to 6 and floor(6.5)
// gives 6, which the outer clamp keeps.
int roundClamp(double v, int lo, int hi, int def) {
  if (!std::isfinite(v)) return def;
  const double c = std::clamp(v, double(lo), double(hi));
  return std::clamp(static_cast<int>(std::floor(c + 0.5)), lo, hi);
}

// A missing key or a value of another type leaves `out` as it was, which is the default set by the
// caller.
void readNumber(const rapidjson::Value& o, const char* name, double& out) {
  if (const auto* v = member(o, name); v && v->IsNumber()) out = v->GetDouble();
}
void readText(const rapidjson::Value& o, const char* name, std::string& out) {
  if (const auto* v = member(o, name); v && v->IsString()) out.assign(v->GetString(), v->GetStringLength());
}
void readBool(const rapidjson::Value& o, const char* name, bool& out) {
  if (const auto* v = member(o, name); v && v->IsBool()) out = v->GetBool();
}

// The caller passes `first` as true only while the output holds just the opening brace, so no
// comma comes before the first field.
void appendField(std::string& out, std::string_view name, bool first) {
  if (!first) out += ',';
  appendJsonString(out, name);
  out += ':';
}

}  // namespace

// Fields of the wrong range or outside their allowed lists fall back to a default-constructed
// value. The two booleans are always valid, so they pass through untouched.
AppSettings normalizeSettings(AppSettings s) {
  const AppSettings d;
  s.textHeight = positiveOr(s.textHeight, d.textHeight);
  s.gridStep = nonNegativeOr(s.gridStep, d.gridStep);
  s.polarStep = nonNegativeOr(s.polarStep, d.polarStep);
  if (!listed(PICK_FILTERS, s.pickFilter)) s.pickFilter = d.pickFilter;
  if (!listed(SYMBOLS, s.defaultSymbol)) s.defaultSymbol = d.defaultSymbol;
  s.defaultSymbolSize = positiveOr(s.defaultSymbolSize, d.defaultSymbolSize);
  if (!listed(LINE_STYLES, s.defaultLineStyle)) s.defaultLineStyle = d.defaultLineStyle;
  s.defaultLineWeight = positiveOr(s.defaultLineWeight, d.defaultLineWeight);
  // This repeats the clamp `parseSettings` already applies, so callers that build settings
  // directly get the same ranges.
  s.distanceDecimals = std::clamp(s.distanceDecimals, 0, 6);
  if (!listed(AREA_UNITS, s.areaUnit)) s.areaUnit = d.areaUnit;
  if (!listed(ANGLE_FORMATS, s.angleFormat)) s.angleFormat = d.angleFormat;
  s.bearingDecimals = std::clamp(s.bearingDecimals, 0, 1);
  // A code made of spaces becomes the default. Otherwise the trimmed text is kept.
  const std::string_view crs = trim(s.defaultCrs);
  s.defaultCrs = crs.empty() ? d.defaultCrs : std::string(crs);
  if (!listed(THEMES, s.backgroundTheme)) s.backgroundTheme = d.backgroundTheme;
  if (!listed(THEMES, s.planBackground)) s.planBackground = d.planBackground;
  s.pointSize = positiveOr(s.pointSize, d.pointSize);
  s.labelSize = positiveOr(s.labelSize, d.labelSize);
  return s;
}

namespace {
// Every stored field once, for the reader and the writer alike. Exactly one member pointer is set.
struct SettingsField {
  const char* name;
  double AppSettings::*number = nullptr;
  std::string AppSettings::*text = nullptr;
  bool AppSettings::*flag = nullptr;
  int AppSettings::*whole = nullptr;
  // Used only with `whole`, as the clamp range passed to `roundClamp`.
  int lo = 0, hi = 0;
};
// The initialisers are positional, so a text field passes `nullptr` for `number` first, and an int
// field passes three `nullptr`s before its member and range.
constexpr SettingsField SETTINGS_FIELDS[] = {
    {"textHeight", &AppSettings::textHeight},
    {"gridStep", &AppSettings::gridStep},
    {"polarStep", &AppSettings::polarStep},
    {"pickFilter", nullptr, &AppSettings::pickFilter},
    {"defaultSymbol", nullptr, &AppSettings::defaultSymbol},
    {"defaultSymbolSize", &AppSettings::defaultSymbolSize},
    {"defaultLineStyle", nullptr, &AppSettings::defaultLineStyle},
    {"defaultLineWeight", &AppSettings::defaultLineWeight},
    {"distanceDecimals", nullptr, nullptr, nullptr, &AppSettings::distanceDecimals, 0, 6},
    {"areaUnit", nullptr, &AppSettings::areaUnit},
    {"angleFormat", nullptr, &AppSettings::angleFormat},
    {"bearingDecimals", nullptr, nullptr, nullptr, &AppSettings::bearingDecimals, 0, 1},
    {"showPointLabels", nullptr, nullptr, &AppSettings::showPointLabels},
    {"defaultCrs", nullptr, &AppSettings::defaultCrs},
    {"backgroundTheme", nullptr, &AppSettings::backgroundTheme},
    {"planBackground", nullptr, &AppSettings::planBackground},
    {"pointSize", &AppSettings::pointSize},
    {"labelSize", &AppSettings::labelSize},
    {"autosave", nullptr, nullptr, &AppSettings::autosave},
};
}  // namespace

AppSettings parseSettings(std::string_view text) {
  AppSettings s;
  rapidjson::Document d;
  // Unreadable text yields all defaults, not an error.
  if (!parseObject(d, text)) return s;
  for (const auto& f : SETTINGS_FIELDS) {
    if (f.number) readNumber(d, f.name, s.*f.number);
    if (f.text) readText(d, f.name, s.*f.text);
    if (f.flag) readBool(d, f.name, s.*f.flag);
    if (f.whole) {
      // The current default seeds `v`, so if the key is missing or not a number, `roundClamp`
      // receives and returns that default.
      double v = s.*f.whole;
      readNumber(d, f.name, v);
      s.*f.whole = roundClamp(v, f.lo, f.hi, s.*f.whole);
    }
  }
  // Unknown keys in the text were never looked at, and this pass repairs values that are out of
  // range or not listed.
  return normalizeSettings(std::move(s));
}

std::string settingsToJson(const AppSettings& s) {
  std::string o = "{";
  for (const auto& f : SETTINGS_FIELDS) {
    // A field's own value can be empty, so the check uses the output length (1 means only "{")
    // rather than the loop index.
    appendField(o, f.name, o.size() == 1);
    if (f.number) appendJsonNumber(o, s.*f.number);
    if (f.text) appendJsonString(o, s.*f.text);
    if (f.flag) o += s.*f.flag ? "true" : "false";
    if (f.whole) o += std::to_string(s.*f.whole);
  }
  o += '}';
  return o;
}

// A missing key gives the defaults without parsing.
AppSettings loadSettings(KeyValueStore& store) {
  const auto v = store.get(SETTINGS_KEY);
  return v ? parseSettings(*v) : AppSettings{};
}

// A failed write is dropped on purpose by the void cast.
void saveSettings(KeyValueStore& store, const AppSettings& s) { (void)store.set(SETTINGS_KEY, settingsToJson(s)); }

// ---- Profile ----

namespace {
struct ProfileField {
  const char* name;
  std::string Profile::*member;
  // An image field is kept only when its text is a data URI, both when read and when written.
  bool image;
};
constexpr ProfileField PROFILE_FIELDS[] = {
    {"surveyorName", &Profile::surveyorName, false}, {"regNo", &Profile::regNo, false},
    {"firmName", &Profile::firmName, false},         {"abn", &Profile::abn, false},
    {"address", &Profile::address, false},           {"phone", &Profile::phone, false},
    {"email", &Profile::email, false},               {"website", &Profile::website, false},
    {"logo", &Profile::logo, true},                  {"signature", &Profile::signature, true},
};
bool isDataUri(std::string_view s) { return s.starts_with("data:"); }
}  // namespace

namespace {
// Reads the profile's fields straight from the text, decoded in place: a profile holds megabytes
// of image text, and neither a document tree nor a second copy of it is needed. The first
// occurrence of a key counts, as a document lookup would take it.
struct ProfileReader {
  // `seen` holds one bit per field index, and the ten fields fit in an `unsigned`.
  Profile& p;
  int depth = 0;
  int field = -1;  // the top-level key just read, as an index into PROFILE_FIELDS
  unsigned seen = 0;
  // Every scalar value ends the key it belongs to through `done`, so a later duplicate of that key
  // is ignored even when this first value was not text.
  bool Null() { return done(); }
  bool Bool(bool) { return done(); }
  bool Int(int) { return done(); }
  bool Uint(unsigned) { return done(); }
  bool Int64(std::int64_t) { return done(); }
  bool Uint64(std::uint64_t) { return done(); }
  bool Double(double) { return done(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return done(); }
  // Only a text that sits directly under the root object and is the first value for its key is
  // stored. An image text without the "data:" prefix is consumed but leaves the field empty.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (depth == 1 && field >= 0 && !(seen & (1u << field))) {
      seen |= 1u << field;
      const auto& f = PROFILE_FIELDS[field];
      const std::string_view v(s, n);
      if (!f.image || isDataUri(v)) (p.*(f.member)).assign(v);
    }
    return done();
  }
  bool StartObject() { return start(); }
  // Keys of nested objects clear `field` and nothing more, so their values can never fill a
  // profile field.
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    field = -1;
    if (depth != 1) return true;
    const std::string_view k(s, n);
    for (int i = 0; i < static_cast<int>(std::size(PROFILE_FIELDS)); ++i)
      if (k == PROFILE_FIELDS[i].name) field = i;
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool StartArray() { return start(); }
  bool EndArray(rapidjson::SizeType) { return end(); }
  // A container cannot be a text field, so starting one under a known key uses up that key.
  bool start() {
    if (depth == 1 && field >= 0) seen |= 1u << field;  // a key holding a container: not a text
    ++depth;
    field = -1;
    return true;
  }
  bool end() {
    --depth;
    return true;
  }
  bool done() {
    if (depth == 1 && field >= 0) seen |= 1u << field;
    field = -1;
    return true;
  }
};

// Parses `buffer` (changed in place) into a profile; empty for anything that is not a JSON object.
Profile readProfileInPlace(std::string& buffer) {
  // The raw text is checked for nesting depth before the parser starts.
  Profile p;
  if (!jsonNestingWithin(buffer, MAX_NESTING)) return p;
  const std::size_t first = buffer.find_first_not_of(" \t\r\n");
  // Only an object may begin the text, so a top-level array or scalar yields an empty profile
  // without parsing.
  if (first == std::string::npos || buffer[first] != '{') return p;
  buffer.push_back('\0');  // the in-place stream stops at the terminator
  ProfileReader h{p};
  rapidjson::Reader reader;
  rapidjson::InsituStringStream is(buffer.data());
  // The flags give in-place decoding with no copy, an iterative parser without recursion, numbers
  // handed over as raw text and not converted, and a stop after the root object so that trailing
  // text can be checked below.
  const bool ok = !reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                                rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag>(is, h)
                       .IsError();
  // Text after the object, or an embedded terminator, makes it unreadable as a whole.
  if (!ok || buffer.find_first_not_of(" \t\r\n", static_cast<std::size_t>(is.Tell())) != buffer.size() - 1) return Profile{};
  return p;
}
}  // namespace

Profile parseProfile(std::string_view text) {
  // The in-place reader writes into its buffer, so it gets a copy of the caller's text.
  std::string copy(text);
  return readProfileInPlace(copy);
}

std::string profileToJson(const Profile& p) {
  std::string o = "{";
  // 256 bytes beyond the raw field sizes leaves room for the keys and quoting, so typical profiles
  // need no reallocation.
  std::size_t reserve = 256;
  for (const auto& f : PROFILE_FIELDS) reserve += (p.*(f.member)).size();
  o.reserve(reserve);
  for (const auto& f : PROFILE_FIELDS) {
    const std::string& v = p.*(f.member);
    appendField(o, f.name, o.size() == 1);
    // Every field is written, even blank ones. A non-URI image is written as an empty string.
    appendJsonString(o, f.image && !isDataUri(v) ? std::string_view() : std::string_view(v));
  }
  o += '}';
  return o;
}

Profile loadProfile(KeyValueStore& store) {
  auto v = store.get(PROFILE_KEY);
  // The store's returned string is owned here, so it is parsed in place without a second copy.
  return v ? readProfileInPlace(*v) : Profile{};
}

bool saveProfile(KeyValueStore& store, const Profile& p) { return store.set(PROFILE_KEY, profileToJson(p)); }

// Whitespace-only names do not count as configured.
bool isProfileConfigured(const Profile& p) { return !trim(p.surveyorName).empty() || !trim(p.firmName).empty(); }

bool profileSetupDone(KeyValueStore& store) {
  const auto v = store.get(PROFILE_SETUP_KEY);
  // Only the exact text "1" counts as done.
  return v && *v == "1";
}

bool markProfileSetupDone(KeyValueStore& store) { return store.set(PROFILE_SETUP_KEY, "1"); }

// Fills only blank slots, with the profile's trimmed values. For example, an empty `surveyor` and
// a set `surveyorId` take the profile name and keep the existing id.
std::optional<PlanMeta> applyProfileToPlanMeta(const std::optional<PlanMeta>& meta, const Profile& p,
                                               bool* changed) {
  const auto blank = [](const Str& s) { return trim(s.view()).empty(); };
  // An absent plan meta counts as blank throughout, but a blank profile value never fills a slot.
  const bool fillName = (!meta || blank(meta->surveyor)) && !trim(p.surveyorName).empty();
  const bool fillId = (!meta || blank(meta->surveyorId)) && !trim(p.regNo).empty();
  if (changed) *changed = fillName || fillId;
  // When nothing changes, the input is returned as it stands, and `*changed` has already been set
  // to false.
  if (!fillName && !fillId) return meta;
  PlanMeta m = meta.value_or(PlanMeta{});
  if (fillName) m.surveyor = Str(trim(p.surveyorName));
  if (fillId) m.surveyorId = Str(trim(p.regNo));
  return m;
}

// An unchanged job is returned as given. Only a change copies the project and builds a new job
// from it.
Job applyProfileToJob(const Job& job, const Profile& p) {
  bool changed = false;
  auto meta = applyProfileToPlanMeta(job->planMeta, p, &changed);
  if (!changed) return job;
  Project next = *job;
  next.planMeta = std::move(meta);
  return makeJob(std::move(next));
}

// ---- Bundle ----

std::string_view bundleKeyLabel(std::string_view key) {
  for (const auto& k : BUNDLE_KEYS)
    if (k.key == key) return k.label;
  return {};
}

// Only keys with a non-empty stored value are listed, in `BUNDLE_KEYS` order.
std::vector<std::string> presentSettingsKeys(KeyValueStore& store) {
  std::vector<std::string> out;
  for (const auto& k : BUNDLE_KEYS)
    if (auto v = store.get(k.key); v && !v->empty()) out.emplace_back(k.key);
  return out;
}

SettingsBundle buildSettingsBundle(KeyValueStore& store, std::optional<std::string> exported,
                                   const std::optional<std::vector<std::string>>& keys) {
  SettingsBundle b;
  b.exported = std::move(exported);
  for (const auto& k : BUNDLE_KEYS) {
    // With `keys` set, only the listed known keys are exported. Unknown names in `keys` are
    // ignored, and absent `keys` means all.
    if (keys && std::find(keys->begin(), keys->end(), k.key) == keys->end()) continue;
    auto v = store.get(k.key);
    if (!v || v->empty()) continue;
    rapidjson::Document probe;
    // A stored value that already parses as JSON is embedded as is. For example, a stored "1"
    // becomes the number 1, which import writes back as "1".
    const bool json = jsonNestingWithin(*v, MAX_NESTING) && parseJson<rapidjson::kParseIterativeFlag>(probe, *v);
    if (json) {
      b.settings.emplace_back(std::string(k.key), std::move(*v));
    } else {
      // Any other text is quoted so that every value in the bundle is JSON. Import then reads the
      // string back to the original text.
      std::string quoted;
      appendJsonString(quoted, *v);
      b.settings.emplace_back(std::string(k.key), std::move(quoted));
    }
  }
  return b;
}

std::string serializeBundle(const SettingsBundle& b) {
  // Each value is re-emitted through the pretty writer so the whole file is indented alike.
  rapidjson::StringBuffer buf;
  // The doubled value size leaves room for the indentation the pretty writer adds.
  std::size_t total = 256;
  for (const auto& [k, v] : b.settings) total += k.size() + v.size() * 2;
  buf.Reserve(total);
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
  w.SetIndent(' ', 2);
  w.StartObject();
  w.Key("format");
  w.String(BUNDLE_FORMAT.data(), static_cast<rapidjson::SizeType>(BUNDLE_FORMAT.size()));
  w.Key("version");
  // The writer always puts version 1 here; `applySettingsBundle` does not read this field.
  w.Int(1);
  if (b.exported) {
    w.Key("exported");
    w.String(b.exported->data(), static_cast<rapidjson::SizeType>(b.exported->size()));
  }
  w.Key("settings");
  w.StartObject();
  for (const auto& [k, v] : b.settings) {
    rapidjson::Document d;
    if (!parseJson<rapidjson::kParseIterativeFlag>(d, v)) continue;  // built by buildSettingsBundle: never
    w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    d.Accept(w);
  }
  w.EndObject();
  w.EndObject();
  // The output ends with a newline so the file ends on a full line.
  std::string out(buf.GetString(), buf.GetSize());
  out += '\n';
  return out;
}

std::string serializeSettings(KeyValueStore& store, std::optional<std::string> exported,
                              const std::optional<std::vector<std::string>>& keys) {
  return serializeBundle(buildSettingsBundle(store, std::move(exported), keys));
}

// An `ok` status has no message and gives an empty view.
std::string_view BundleImport::message() const {
  switch (status) {
    case BundleStatus::notJson: return BUNDLE_NOT_JSON;
    case BundleStatus::notBundle: return BUNDLE_NOT_VARNEL;
    case BundleStatus::ok: break;
  }
  return {};
}

BundleImport applySettingsBundle(std::string_view text, KeyValueStore& store) {
  BundleImport r;
  rapidjson::Document d;
  // Depth is checked before parsing, as in `parseObject`. Any top-level JSON value is accepted at
  // this step, and the object check comes next.
  if (!jsonNestingWithin(text, MAX_NESTING) || !parseJson<rapidjson::kParseIterativeFlag>(d, text)) {
    r.status = BundleStatus::notJson;
    return r;
  }
  // The format must equal `BUNDLE_FORMAT` exactly, and `settings` must be an object. Any other
  // case, including a non-object root, reports `notBundle` and writes nothing.
  const rapidjson::Value* format = d.IsObject() ? member(d, "format") : nullptr;
  const rapidjson::Value* settings = d.IsObject() ? member(d, "settings") : nullptr;
  if (!format || !format->IsString() || std::string_view(format->GetString(), format->GetStringLength()) != BUNDLE_FORMAT ||
      !settings || !settings->IsObject()) {
    r.status = BundleStatus::notBundle;
    return r;
  }
  // Unknown keys are only reported, each name once, even when it repeats in the file.
  for (auto it = settings->MemberBegin(); it != settings->MemberEnd(); ++it) {
    const std::string_view key(it->name.GetString(), it->name.GetStringLength());
    if (bundleKeyLabel(key).empty() &&
        std::find(r.skipped.begin(), r.skipped.end(), key) == r.skipped.end())
      r.skipped.emplace_back(key);
  }
  for (const auto& k : BUNDLE_KEYS) {
    // A key named twice: the first one counts, as every reader of the file would take it.
    const rapidjson::Value* v = member(*settings, std::string(k.key).c_str());
    // Known keys that are missing from the bundle leave their stored values untouched.
    if (!v) continue;
    std::string value;
    // String values are stored without their quotes. Any other value is stored as compact JSON
    // text.
    if (v->IsString()) {
      value.assign(v->GetString(), v->GetStringLength());
    } else {
      rapidjson::StringBuffer buf;
      rapidjson::Writer<rapidjson::StringBuffer> w(buf);
      v->Accept(w);
      value.assign(buf.GetString(), buf.GetSize());
    }
    // Keys are written one at a time, and a refused write does not stop the keys that follow.
    if (store.set(k.key, value)) r.written.emplace_back(k.key);
    else r.refused.emplace_back(k.key);
  }
  return r;
}

// "section" takes an "s" for every count but one, for example "Exported 0 settings sections to
// a.json".
std::string exportedMessage(std::size_t count, std::string_view fileName) {
  std::string s = "Exported " + std::to_string(count) + " settings section";
  if (count != 1) s += 's';
  s += " to ";
  s += fileName;
  return s;
}

std::string importedQuestion(const std::vector<std::string>& writtenKeys) {
  std::string s = "Imported settings:\n";
  for (const auto& k : writtenKeys) {
    // One bullet line per written key, shown by its label.
    s += "\u2022 ";
    s += bundleKeyLabel(k);
    s += '\n';
  }
  s += "\nReload now to apply them? (Your current job is auto-saved and will be restored.)";
  return s;
}

}  // namespace varnel
