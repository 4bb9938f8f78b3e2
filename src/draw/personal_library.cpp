/*
 * Reads and writes the per-machine JSON lists of custom symbols and imported fonts, and supplies
 * the pure helpers an import needs. Parsing goes through parseArray, which refuses deep nesting
 * before rapidjson runs. Each entry is kept only when its required text members are present.
 * Symbol entries also keep their unknown members as raw JSON, so writing them back through
 * symbolLibraryJson and appendExtra carries them along. The other functions derive an import's
 * label, id, natural SVG size, scaled raster size, base64 payload and message from plain values.
 */
#include "draw/personal_library.h"
#include "model/text_util.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "model/json_text.h"
#include "model/json_parse.h"

namespace varnel::draw {
namespace rj = rapidjson;
namespace {

// Stored libraries are small and flat: anything nested deeper than this is refused before a
// recursive parse could run out of stack.
constexpr int kMaxDepth = 64;

bool parseArray(std::string_view json, rj::Document& d) {
  // The depth check runs on the raw text first, and the iterative flag makes rapidjson parse
  // without recursion as well.
  if (!jsonNestingWithin(json, kMaxDepth)) return false;
  const bool dParsed = parseJson<rj::kParseFullPrecisionFlag | rj::kParseIterativeFlag>(d, json);
  return dParsed && d.IsArray();
}

const rj::Value* member(const rj::Value& o, const char* name) {
  const auto it = o.FindMember(name);
  return it == o.MemberEnd() ? nullptr : &it->value;
}

// A member that is present but is not a string counts as absent, so the parsers drop an entry
// with, say, a numeric id.
std::optional<std::string_view> textMember(const rj::Value& o, const char* name) {
  const rj::Value* v = member(o, name);
  if (!v || !v->IsString()) return std::nullopt;
  return std::string_view(v->GetString(), v->GetStringLength());
}

// The members of `o` not in `known`, as a compact JSON object; absent when there are none.
RawJson extraMembers(const rj::Value& o, std::initializer_list<std::string_view> known) {
  rj::StringBuffer buf;
  rj::Writer<rj::StringBuffer> w(buf);
  bool any = false;
  w.StartObject();
  // Members are re-serialised in their stored order through a compact Writer. A member whose name
  // is in `known` is skipped even when its value had the wrong type, and the text stays unset when
  // nothing is left.
  for (const auto& m : o.GetObject()) {
    const std::string_view name(m.name.GetString(), m.name.GetStringLength());
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    w.Key(m.name.GetString(), m.name.GetStringLength());
    m.value.Accept(w);
    any = true;
  }
  w.EndObject();
  RawJson r;
  if (any) r.text = Str(std::string_view(buf.GetString(), buf.GetSize()));
  return r;
}

void appendExtra(std::string& out, const RawJson& extra) {
  if (!extra.has()) return;
  rj::Document d;
  const std::string_view t = extra.text.view();
  // The stored extra text is parsed again rather than spliced in, so text that is too deep or is
  // not an object adds nothing.
  if (!jsonNestingWithin(t, kMaxDepth)) return;
  const bool dParsed = parseJson<rj::kParseFullPrecisionFlag | rj::kParseIterativeFlag>(d, t);
  if (!dParsed || !d.IsObject()) return;
  for (const auto& m : d.GetObject()) {
    // Each member is written with a leading comma, so the caller must already have written the
    // known members inside a still-open object.
    out += ',';
    appendJsonString(out, std::string_view(m.name.GetString(), m.name.GetStringLength()));
    out += ':';
    rj::StringBuffer buf;
    rj::Writer<rj::StringBuffer> w(buf);
    m.value.Accept(w);
    out.append(buf.GetString(), buf.GetSize());
  }
}

// The first `n` code points of a UTF-8 text.
std::string_view firstCodePoints(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point, and every other byte starts one. Example:
    // "héllo" with n 2 reaches a third start byte at the first "l", so the first three bytes,
    // "hé", come back.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

constexpr char kBase36[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// A positive size from an attribute: a number, optionally followed by "px".
std::optional<double> pixelSize(std::string_view v) {
  v = trimSpace(v);
  double x = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  if (ec != std::errc()) return std::nullopt;
  std::string_view rest = trimSpace(std::string_view(p, static_cast<std::size_t>(v.data() + v.size() - p)));
  // After trimming, only "px" or nothing may follow the number. "12 px" is accepted, while "12em"
  // and "50%" are not.
  if (!rest.empty() && rest != "px") return std::nullopt;
  if (!std::isfinite(x) || x <= 0) return std::nullopt;
  return x;
}

// The value of attribute `name` in the tag text, unquoted; none when absent.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    // The name must follow whitespace, so "width" does not match inside "stroke-width". The search
    // resumes after every occurrence, whether or not it matched.
    const bool startsWord =
        at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
    std::size_t i = at + name.size();
    at = i;
    if (!startsWord) continue;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    // Only quoted values are read, and an unquoted one is passed over. A quote that never closes
    // ends the search with none.
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char q = tag[i++];
    const std::size_t end = tag.find(q, i);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(i, end - i);
  }
  return std::nullopt;
}

}  // namespace

std::vector<CustomSymbol> parseSymbolLibrary(std::string_view json) {
  std::vector<CustomSymbol> out;
  rj::Document d;
  if (!parseArray(json, d)) return out;
  for (const auto& v : d.GetArray()) {
    if (!v.IsObject()) continue;
    const auto id = textMember(v, "id"), label = textMember(v, "label"), src = textMember(v, "src");
    if (!id || !label || !src) continue;
    CustomSymbol s;
    s.id = Str(*id);
    s.label = Str(*label);
    s.src = Str(*src);
    // w and h count only when numeric. A non-numeric w or h is also not kept among the extra
    // members, because both names are listed as known.
    if (const rj::Value* w = member(v, "w"); w && w->IsNumber()) s.w = w->GetDouble();
    if (const rj::Value* h = member(v, "h"); h && h->IsNumber()) s.h = h->GetDouble();
    s.extra = extraMembers(v, {"id", "label", "src", "w", "h"});
    out.push_back(std::move(s));
  }
  return out;
}

std::string symbolLibraryJson(std::span<const CustomSymbol> list) {
  std::string out = "[";
  for (const auto& s : list) {
    // Anything beyond the opening "[" means an entry was already written, so a separating comma is
    // needed.
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    appendJsonString(out, s.id.view());
    out += ",\"label\":";
    appendJsonString(out, s.label.view());
    out += ",\"src\":";
    appendJsonString(out, s.src.view());
    // Unset or non-finite sizes are left out, since JSON has no form for NaN or infinity.
    if (s.w.has() && std::isfinite(s.w.v)) {
      out += ",\"w\":";
      appendJsonNumber(out, s.w.v);
    }
    if (s.h.has() && std::isfinite(s.h.v)) {
      out += ",\"h\":";
      appendJsonNumber(out, s.h.v);
    }
    appendExtra(out, s.extra);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<CustomFont> parseFontLibrary(std::string_view json) {
  std::vector<CustomFont> out;
  rj::Document d;
  if (!parseArray(json, d)) return out;
  for (const auto& v : d.GetArray()) {
    if (!v.IsObject()) continue;
    const auto id = textMember(v, "id"), label = textMember(v, "label"), src = textMember(v, "src");
    // substr(0, 5) is fine on shorter text and simply fails the comparison. Font entries keep no
    // unknown members, so those are lost when the list is written back.
    if (!id || !label || !src || src->substr(0, 5) != "data:") continue;
    out.push_back({std::string(*id), std::string(*label), std::string(*src)});
  }
  return out;
}

std::string fontLibraryJson(std::span<const CustomFont> list) {
  std::string out = "[";
  for (const auto& f : list) {
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    appendJsonString(out, f.id);
    out += ",\"label\":";
    appendJsonString(out, f.label);
    out += ",\"src\":";
    appendJsonString(out, f.src);
    out += '}';
  }
  out += ']';
  return out;
}

std::vector<CustomSymbol> withSymbol(std::vector<CustomSymbol> list, const CustomSymbol& item) {
  // Only the first entry with a matching id is replaced; the list is taken by value and returned.
  for (auto& s : list)
    if (s.id.view() == item.id.view()) {
      s = item;
      return list;
    }
  list.push_back(item);
  return list;
}

std::vector<CustomFont> withFont(std::vector<CustomFont> list, const CustomFont& item) {
  for (auto& f : list)
    if (f.id == item.id) {
      f = item;
      return list;
    }
  list.push_back(item);
  return list;
}

std::string importLabel(std::string_view fileName, std::string_view fallback) {
  // Both '/' and '\\' count as folder separators. Example: "tiles\\Roof tile.svg" gives "Roof
  // tile".
  const std::size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.rfind('.');
  // A dot at position 0 is kept, so ".hidden" is not stripped to nothing.
  if (dot != std::string_view::npos && dot > 0) fileName = fileName.substr(0, dot);
  // Trimmed again after the cut, which may end on a space.
  const std::string_view label = trimSpace(firstCodePoints(trimSpace(fileName), 40));
  return label.empty() ? std::string(fallback) : std::string(label);
}

std::string newLibraryId(std::string_view prefix, std::uint64_t randomBits, std::int64_t nowMs) {
  std::string id(prefix);
  // The random part is written least significant digit first, and only the low 8 base-36 digits of
  // randomBits are used.
  for (int i = 0; i < 8; ++i) {
    id += kBase36[randomBits % 36];
    randomBits /= 36;
  }
  // A negative time counts as 0. The tail is nowMs modulo 36^4, written most significant digit
  // first: 37 gives "0011".
  std::uint64_t t = nowMs < 0 ? 0 : static_cast<std::uint64_t>(nowMs);
  char tail[4];
  for (int i = 3; i >= 0; --i) {
    tail[i] = kBase36[t % 36];
    t /= 36;
  }
  id.append(tail, 4);
  return id;
}

ImageSize svgNaturalSize(std::string_view svg) {
  std::size_t at = 0;
  while ((at = svg.find("<svg", at)) != std::string_view::npos) {
    // The character after "<svg" must be whitespace, '>' or '/', so a longer name such as "<svgx"
    // is skipped, as is "<svg" at the very end of the text.
    const std::size_t after = at + 4;
    if (after < svg.size() &&
        (std::isspace(static_cast<unsigned char>(svg[after])) || svg[after] == '>' || svg[after] == '/'))
      break;
    at = after;
  }
  if (at == std::string_view::npos) return {64, 64};
  // The tag runs to the first '>', or to the end of the text when none follows.
  const std::size_t close = svg.find('>', at);
  const std::string_view tag = svg.substr(at, close == std::string_view::npos ? svg.size() - at : close - at);
  const auto w = attribute(tag, "width"), h = attribute(tag, "height");
  if (w && h) {
    const auto pw = pixelSize(*w), ph = pixelSize(*h);
    if (pw && ph) return {*pw, *ph};
  }
  if (const auto vb = attribute(tag, "viewBox")) {
    double nums[4];
    int count = 0;
    std::string_view s = *vb;
    // Numbers may be separated by spaces or commas, and parsing stops at the fourth number or at
    // anything that is not one. Example: "0 0 200 100" gives 200 x 100.
    while (count < 4) {
      while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) || s.front() == ','))
        s.remove_prefix(1);
      if (s.empty()) break;
      const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), nums[count]);
      if (ec != std::errc()) break;
      s.remove_prefix(static_cast<std::size_t>(p - s.data()));
      ++count;
    }
    if (count == 4 && std::isfinite(nums[2]) && std::isfinite(nums[3]) && nums[2] > 0 && nums[3] > 0)
      return {nums[2], nums[3]};
  }
  return {64, 64};
}

std::optional<ImageSize> fitImageSize(double w, double h, double maxSide) {
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) return std::nullopt;
  if (!std::isfinite(maxSide) || maxSide <= 0) maxSide = 128;
  // Example: 400 x 200 with maxSide 128 gives k 0.32 and 128 x 64. 50 x 20 keeps k at 1 and stays
  // the same. 1000 x 1 gives a height of 0.128, which rounds to 0 and is raised to 1.
  const double k = std::min(1.0, maxSide / std::max(w, h));
  return ImageSize{std::max(1.0, std::round(w * k)), std::max(1.0, std::round(h * k))};
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Whole 3-byte groups become 4 characters each, and the loop ends with 0, 1 or 2 bytes left.
  // Example: 4 bytes give one full group plus a leftover byte written as 2 characters and "==", 8
  // characters in all.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                            std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v =
        (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string symbolImportedMessage(std::string_view label) {
  // The label is inserted as given, without escaping.
  return "Imported custom symbol \"" + std::string(label) + "\".";
}

std::string fontImportedMessage(std::string_view label) {
  return "Imported font \"" + std::string(label) + "\" — it's now in the text font picker.";
}

}  // namespace varnel::draw
