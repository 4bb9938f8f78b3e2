// Reading JSON with rapidjson, numbers converted by std::from_chars.
//
// rapidjson 1.1 (the packaged version) reads a zero significand with a large exponent wrongly in
// full-precision mode: "0e100" becomes 1.47e166 and "0.0e400" a parse error (its DiyFp step
// normalises a zero). So the readers take every number as its text (kParseNumbersAsStringsFlag)
// and convert it here, correctly rounded, to the event rapidjson itself would have sent: Int, Uint,
// Int64 or Uint64 for an integer that fits, Double otherwise. A number too large for a double is a
// parse error, as in rapidjson; one too small to be represented reads as zero (or a subnormal).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace varnel {

// Sends the number written `text` (valid JSON number syntax, as the reader passes it) to `h` as one
// of its number events. False for a number too large for a double.
template <class Handler>
bool sendJsonNumber(Handler& h, std::string_view text) {
  const char* b = text.data();
  const char* e = b + text.size();
  bool integer = true;
  for (char c : text)
    if (c == '.' || c == 'e' || c == 'E') {
      integer = false;
      break;
    }
  if (integer) {
    if (text.size() > 0 && text[0] == '-') {
      std::int64_t v = 0;
      auto r = std::from_chars(b, e, v);
      if (r.ec == std::errc() && r.ptr == e) {
        if (v >= std::numeric_limits<int>::min()) return h.Int(static_cast<int>(v));
        return h.Int64(v);
      }
    } else {
      std::uint64_t v = 0;
      auto r = std::from_chars(b, e, v);
      if (r.ec == std::errc() && r.ptr == e) {
        if (v <= std::numeric_limits<unsigned>::max()) return h.Uint(static_cast<unsigned>(v));
        return h.Uint64(v);
      }
    }
    // Integers beyond 64 bits are doubles, as in rapidjson.
  }
  double d = 0;
  auto r = std::from_chars(b, e, d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow alike: strtod tells them apart.
    const std::string copy(text);
    d = std::strtod(copy.c_str(), nullptr);
    if (d == std::numeric_limits<double>::infinity() || d == -std::numeric_limits<double>::infinity())
      return false;
  } else if (r.ec != std::errc() || r.ptr != e) {
    return false;
  }
  return h.Double(d);
}

// A handler that passes every event on to `H` and converts the numbers, which the reader gives as
// text, with sendJsonNumber.
template <class H>
struct JsonNumbersFromText {
  H& h;
  bool Null() { return h.Null(); }
  bool Bool(bool v) { return h.Bool(v); }
  bool Int(int v) { return h.Int(v); }
  bool Uint(unsigned v) { return h.Uint(v); }
  bool Int64(std::int64_t v) { return h.Int64(v); }
  bool Uint64(std::uint64_t v) { return h.Uint64(v); }
  bool Double(double v) { return h.Double(v); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return sendJsonNumber(h, std::string_view(s, n)); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return h.String(s, n, copy); }
  bool StartObject() { return h.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return h.Key(s, n, copy); }
  bool EndObject(rapidjson::SizeType n) { return h.EndObject(n); }
  bool StartArray() { return h.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return h.EndArray(n); }
};

// Parses `text` into `doc` like doc.Parse<flags>(...) (flags such as kParseIterativeFlag or
// kParseValidateEncodingFlag; full precision is implied). True on success; on failure `doc` is
// left null and false is returned.
template <unsigned flags = 0>
bool parseJson(rapidjson::Document& doc, std::string_view text) {
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
  bool ok = false;
  auto generate = [&](rapidjson::Document& target) {
    rapidjson::Reader reader;
    JsonNumbersFromText<rapidjson::Document> h{target};
    ok = !reader.Parse<flags | rapidjson::kParseNumbersAsStringsFlag>(is, h).IsError();
    return ok;
  };
  doc.SetNull();
  doc.Populate(generate);
  if (!ok) doc.SetNull();
  return ok;
}

}  // namespace varnel
