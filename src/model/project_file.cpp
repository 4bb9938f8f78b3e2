/*
 * Turns a Project into indented JSON text and back. Writing walks each record's Schema fields in
 * order and appends to Out's string. It skips optional members that are absent and empty lists
 * that are not required, and writes the members kept in `extra` after the known ones. Saving to
 * disk passes Out an AtomicFileWriter, so the text goes out in pieces and is committed at the end.
 * Opening refuses input nested too deeply, then tries the fast reader for wrapped files of the
 * current schema. Otherwise it parses a DOM, finds the project object (wrapped or bare), refuses
 * other formats, migrates it and reads it.
 */
#include "model/project_file.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "model/fileio.h"
#include "model/json_text.h"
#include "model/migrations.h"
#include "model/project_reader.h"
#include "model/schema.h"
#include "model/json_parse.h"

namespace varnel {

namespace rj = rapidjson;
using schema::Schema;

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

template <class T>
concept Record = requires { Schema<T>::fields; };

// Holds the text being built and the indent level; `depth` counts nesting, and each level indents
// by two spaces.
class Out {
 public:
  std::string s;
  int depth = 0;
  // When set, the text is handed on in pieces of about kPiece bytes instead of growing one string.
  AtomicFileWriter* sink = nullptr;
  // One mebibyte; with a sink set, `s` is handed on once it reaches this size, so each piece is at
  // least this long.
  static constexpr std::size_t kPiece = 1 << 20;

  // Example: depth 3 gives n = 6, so the newline and six spaces of `pad` are appended. Up to depth
  // 64 (n = 128) the prebuilt pad is used; deeper levels build the spaces one call at a time.
  void indent() {
    // One newline followed by up to 2 x 64 spaces, appended in one piece on the hot path.
    static const std::string pad = "\n" + std::string(128, ' ');
    const std::size_t n = static_cast<std::size_t>(depth) * 2;
    if (n < pad.size()) {
      s.append(pad, 0, n + 1);
    } else {
      s.push_back('\n');
      s.append(n, ' ');
    }
  }
  // The flush happens before the comma of the next element, so each piece handed to the sink ends
  // just after a complete element.
  void separator(bool& first) {
    if (sink && s.size() >= kPiece) {
      sink->write(s);
      s.clear();
    }
    // The first element of a container gets no comma, and clearing `first` makes every later one
    // get one.
    if (!first) s.push_back(',');
    first = false;
    indent();
  }
  // A key of this program's own (a plain identifier, nothing to escape).
  void plainKey(std::string_view k, bool& first) {
    separator(first);
    s.push_back('"');
    s.append(k);
    s.append("\": ", 3);
  }
  void key(std::string_view k, bool& first) {
    separator(first);
    appendJsonString(s, k);
    s += ": ";
  }
};

void writeRaw(Out& o, const rj::Value& v);

void writeValue(Out& o, const Str& v, unsigned) { appendJsonString(o.s, v.view()); }
void writeValue(Out& o, double v, unsigned) { appendJsonNumber(o.s, v); }
void writeValue(Out& o, const OptNum& v, unsigned) { appendJsonNumber(o.s, v.v); }
void writeValue(Out& o, int v, unsigned) { o.s += std::to_string(v); }
void writeValue(Out& o, bool v, unsigned) { o.s += v ? "true" : "false"; }
void writeValue(Out& o, const std::optional<bool>& v, unsigned) { o.s += *v ? "true" : "false"; }
// The stored text is parsed again with full precision and rewritten through writeRaw, so it takes
// the same indentation as the rest of the file.
void writeValue(Out& o, const RawJson& v, unsigned) {
  rj::Document d;
  parseJson<rj::kParseFullPrecisionFlag>(d, v.text.view());
  writeRaw(o, d);
}
template <Record T>
void writeValue(Out& o, const T& r, unsigned);
template <class T>
void writeValue(Out& o, const std::optional<T>& v, unsigned fl) { writeValue(o, *v, fl); }

// An empty list is written as "[]" on one line. Otherwise each element goes on its own line one
// level deeper, and the closing bracket goes on a line back at the list's own depth.
template <class Range>
void writeList(Out& o, const Range& list, unsigned fl) {
  if (list.empty()) {
    o.s += "[]";
    return;
  }
  o.s.push_back('[');
  ++o.depth;
  bool first = true;
  for (const auto& x : list) {
    o.separator(first);
    writeValue(o, x, fl);
  }
  --o.depth;
  o.indent();
  o.s.push_back(']');
}
template <class T>
void writeValue(Out& o, const std::vector<T>& v, unsigned fl) { writeList(o, v, fl); }
template <class T>
void writeValue(Out& o, const PVec<T>& v, unsigned fl) { writeList(o, v, fl); }

// Decides whether a member is written at all. Texts and lists flagged kReq are written even when
// empty, an OptNum holding NaN is left out, and plain numbers, flags and nested records are always
// written.
bool present(const Str& v, unsigned fl) { return v.has() || (fl & schema::kReq); }
bool present(double, unsigned) { return true; }
bool present(int, unsigned) { return true; }
bool present(bool, unsigned) { return true; }
bool present(const OptNum& v, unsigned) { return v.has(); }
bool present(const RawJson& v, unsigned) { return v.has(); }
template <class T>
bool present(const std::optional<T>& v, unsigned) { return v.has_value(); }
template <class T>
bool present(const std::vector<T>& v, unsigned fl) { return !v.empty() || (fl & schema::kReq); }
template <class T>
bool present(const PVec<T>& v, unsigned fl) { return !v.empty() || (fl & schema::kReq); }
template <Record T>
bool present(const T&, unsigned) { return true; }

// The unknown members kept in `extra`, written after the known ones.
void writeExtraMembers(Out& o, const RawJson& extra, bool& first) {
  if (!extra.has()) return;
  rj::Document d;
  parseJson<rj::kParseFullPrecisionFlag>(d, extra.text.view());
  if (!d.IsObject()) return;
  for (auto& m : d.GetObject()) {
    o.key(std::string_view(m.name.GetString(), m.name.GetStringLength()), first);
    writeRaw(o, m.value);
  }
}

// The fold runs one lambda per schema field, in schema order. A `return` inside the lambda skips
// only that field.
template <Record T>
void writeValue(Out& o, const T& r, unsigned) {
  o.s.push_back('{');
  ++o.depth;
  bool first = true;
  std::apply(
      [&](const auto&... fd) {
        (([&] {
           const auto& v = r.*(fd.ptr);
           if (!present(v, fd.flags)) return;
           o.plainKey(fd.name, first);
           writeValue(o, v, fd.flags);
         }()),
         ...);
      },
      Schema<T>::fields);
  writeExtraMembers(o, r.extra, first);
  --o.depth;
  // If no member was written, `first` is still true and the record comes out as "{}" with no blank
  // line inside.
  if (!first) o.indent();
  o.s.push_back('}');
}

// Whole numbers that fit in 64 bits are written from their integer value, not through a double, so
// large integers keep every digit.
void writeRaw(Out& o, const rj::Value& v) {
  switch (v.GetType()) {
    case rj::kNullType: o.s += "null"; break;
    case rj::kFalseType: o.s += "false"; break;
    case rj::kTrueType: o.s += "true"; break;
    case rj::kStringType: appendJsonString(o.s, std::string_view(v.GetString(), v.GetStringLength())); break;
    case rj::kNumberType:
      if (v.IsInt64()) o.s += std::to_string(v.GetInt64());
      else if (v.IsUint64()) o.s += std::to_string(v.GetUint64());
      else appendJsonNumber(o.s, v.GetDouble());
      break;
    case rj::kArrayType: {
      if (v.Empty()) { o.s += "[]"; break; }
      o.s.push_back('[');
      ++o.depth;
      bool first = true;
      for (auto& x : v.GetArray()) {
        o.separator(first);
        writeRaw(o, x);
      }
      --o.depth;
      o.indent();
      o.s.push_back(']');
      break;
    }
    case rj::kObjectType: {
      if (v.MemberCount() == 0) { o.s += "{}"; break; }
      o.s.push_back('{');
      ++o.depth;
      bool first = true;
      for (auto& m : v.GetObject()) {
        o.key(std::string_view(m.name.GetString(), m.name.GetStringLength()), first);
        writeRaw(o, m.value);
      }
      --o.depth;
      o.indent();
      o.s.push_back('}');
      break;
    }
  }
}

const char* kParseFailed = "Not a valid project file (could not parse JSON).";

}  // namespace

namespace {
// Writes the fixed header by hand. With depth set to 1, the project's members are indented four
// spaces and its closing brace two, matching the header lines.
void writeWrapper(Out& o, const Project& job, std::string_view savedAt) {
  o.s += "{\n  \"format\": \"varnel-project\",\n  \"app\": \"Varnel\",";
  if (!savedAt.empty()) {
    o.s += "\n  \"savedAt\": ";
    appendJsonString(o.s, savedAt);
    o.s += ',';
  }
  o.s += "\n  \"project\": ";
  o.depth = 1;
  writeValue(o, job, 0);
  o.s += "\n}\n";
}
}  // namespace

std::string serializeProject(const Project& job, std::string_view savedAt) {
  Out o;
  // Sized from the point and string counts (about 224 and 160 bytes each), so large jobs rarely
  // reallocate while the text grows.
  o.s.reserve(4096 + job.points.size() * 224 + job.strings.size() * 160);
  writeWrapper(o, job, savedAt);
  return std::move(o.s);
}

void writeProjectFile(const std::string& path, const Project& job, std::string_view savedAt) {
  AtomicFileWriter file(path);
  Out o;
  o.sink = &file;
  // The extra 64 KiB leaves room for the element that crosses the flush threshold before the next
  // separator hands the text on.
  o.s.reserve(Out::kPiece + (1 << 16));
  writeWrapper(o, job, savedAt);
  // Writes whatever followed the last flush; commit is reached only after all text has been
  // written.
  file.write(o.s);
  file.commit();
}

OpenedProject deserializeProject(std::string_view text) {
  // Depth is checked on the raw text before either parser runs; input that is too deep gets the
  // same message as unparsable text.
  if (!jsonNestingWithin(text, MAX_JSON_DEPTH)) throw ProjectFileError(kParseFailed);
  {
    OpenedProject fast;
    // The fast path fills its own OpenedProject and returns only on full success. On any failure
    // that partial project is dropped and the general path below decides, including what error to
    // report.
    if (detail::readCurrentProjectFile(text, fast.project)) return fast;
  }
  rj::Document doc;
  const bool docParsed =
      parseJson<rj::kParseFullPrecisionFlag | rj::kParseValidateEncodingFlag | rj::kParseIterativeFlag>(doc, text);
  if (!docParsed) throw ProjectFileError(kParseFailed);

  // A top-level object whose "format" is "varnel-project" is a wrapper, and its "project" member
  // is read. Any other "format" value is refused, and an object with no "format" is read as a bare
  // project.
  rj::Value* candidate = &doc;
  if (doc.IsObject()) {
    auto fmt = doc.FindMember("format");
    if (fmt != doc.MemberEnd()) {
      if (fmt->value.IsString() && std::string_view(fmt->value.GetString()) == PROJECT_FORMAT) {
        auto pr = doc.FindMember("project");
        if (pr == doc.MemberEnd()) throw ProjectFileError("Project must be a non-null object");
        candidate = &pr->value;
      } else {
        throw ProjectFileError("This JSON is not a Varnel project file.");
      }
    }
  }
  // The chosen project object may itself carry "format"; only the project's own format name is
  // accepted there.
  if (candidate->IsObject()) {
    auto fmt = candidate->FindMember("format");
    if (fmt != candidate->MemberEnd() &&
        !(fmt->value.IsString() && std::string_view(fmt->value.GetString()) == PROJECT_FORMAT))
      throw ProjectFileError("This JSON is not a Varnel project file.");
  }

  OpenedProject opened;
  // Migration works on the candidate value and is given the allocator of the document that owns
  // it.
  auto result = migrateProject(*candidate, doc.GetAllocator());
  if (result.error) throw ProjectFileError(result.error->message, result.error->fromVersion);
  opened.applied = std::move(result.applied);

  // Number-like texts are accepted for number fields only when at least one migration step ran.
  detail::readProjectValue(*candidate, opened.project, !opened.applied.empty());
  return opened;
}

// Only ASCII A–Z are lowered, and only in the last seven characters. For example, "Job.VNPROJ"
// gives true, and a name shorter than ".vnproj" gives false.
bool isProjectFile(std::string_view name) {
  constexpr std::string_view ext = ".vnproj";
  if (name.size() < ext.size()) return false;
  auto tail = name.substr(name.size() - ext.size());
  return std::equal(tail.begin(), tail.end(), ext.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// Example: "Opened project a.vnproj (migrated 2 steps): 10 pt(s), 3 string(s), 1 layer(s)."
std::string openedProjectStatus(const std::string& fileName, const OpenedProject& o) {
  std::string s = "Opened project " + fileName;
  const auto n = o.applied.size();
  if (n) s += " (migrated " + std::to_string(n) + (n == 1 ? " step)" : " steps)");
  s += ": " + std::to_string(o.project.points.size()) + " pt(s), " + std::to_string(o.project.strings.size()) +
       " string(s), " + std::to_string(o.project.layers.size()) + " layer(s).";
  return s;
}

}  // namespace varnel
