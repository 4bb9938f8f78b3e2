// Small helpers shared by the survey subcommands: whole-field numbers and a JSON object writer
// (shortest round-trip numbers; NaN and infinities as null).
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "model/json_text.h"
#include "model/num.h"

namespace varnel::cli {

// The whole text as a finite number, else none.
inline std::optional<double> wholeNumber(std::string_view t) {
  // A leading "+" is dropped. The empty check after from_chars covers both empty input and a lone
  // "+".
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Appends one JSON object to a borrowed string, which must outlive the writer. "{" is written on
// construction and "}" only by close(), since no destructor closes it, so each object must be
// closed explicitly and in order. first_ decides whether key() puts a comma before the next
// member.
class JsonObject {
 public:
  explicit JsonObject(std::string& out) : s_(out) { s_ += '{'; }
  JsonObject& key(std::string_view k) {
    if (!first_) s_ += ',';
    first_ = false;
    appendJsonString(s_, k);
    s_ += ':';
    return *this;
  }
  JsonObject& num(std::string_view k, double v) {
    key(k);
    appendJsonNumber(s_, v);
    return *this;
  }
  // An absent number is written as null.
  JsonObject& opt(std::string_view k, const OptNum& v) {
    key(k);
    if (v.has()) appendJsonNumber(s_, v.value());
    else s_ += "null";
    return *this;
  }
  JsonObject& integer(std::string_view k, long long v) {
    key(k);
    s_ += std::to_string(v);
    return *this;
  }
  JsonObject& boolean(std::string_view k, bool v) {
    key(k);
    s_ += v ? "true" : "false";
    return *this;
  }
  JsonObject& str(std::string_view k, std::string_view v) {
    key(k);
    appendJsonString(s_, v);
    return *this;
  }
  JsonObject& null(std::string_view k) {
    key(k);
    s_ += "null";
    return *this;
  }
  // raw inserts the text unchecked, so the caller must pass valid JSON.
  JsonObject& raw(std::string_view k, std::string_view json) {
    key(k);
    s_ += json;
    return *this;
  }
  void close() { s_ += '}'; }

 private:
  std::string& s_;
  bool first_ = true;
};

}  // namespace varnel::cli
