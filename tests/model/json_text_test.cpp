// The nesting check run before any JSON is parsed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "model/json_text.h"

namespace {
// The check as one byte at a time, the way it reads: strings are skipped with their escapes, and
// closing brackets may take the count below zero (the parser refuses such text later).
bool nestingByteByByte(std::string_view t, int limit) {
  int depth = 0;
  bool inStr = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (inStr) {
      if (c == '\\') ++i;
      else if (c == '"') inStr = false;
    } else if (c == '"') {
      inStr = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}
}  // namespace

TEST(JsonText, NestingCheckFindsTheBytesThatMatterInBulk) {
  // Texts made of the bytes that matter and a little filler, so that strings, escapes (runs of
  // backslashes, an escaped quote) and brackets fall on every side of the 64-byte steps.
  EXPECT_TRUE(varnel::jsonNestingWithin(R"({"a":[1,{"b":"]]]\"[[["}]})", 3));
  EXPECT_FALSE(varnel::jsonNestingWithin(R"({"a":[1,{"b":"]]]\"[[["}]})", 2));
  EXPECT_TRUE(varnel::jsonNestingWithin(std::string(64, ' ') + R"("\\"[[[)", 3));
  EXPECT_FALSE(varnel::jsonNestingWithin(std::string(63, ' ') + R"("\\"[[[)", 2));
  const char alphabet[] = {'"', '\\', '[', ']', '{', '}', 'a', ' ', '\xdb', '\xfd', '\x7b'};
  std::mt19937 rng(5);
  for (int k = 0; k < 20000; ++k) {
    std::string t(rng() % 300, ' ');
    const unsigned spread = 1 + rng() % 11;  // some texts of mostly brackets, some mostly filler
    for (char& c : t) c = alphabet[rng() % spread];
    const int limit = static_cast<int>(rng() % 8);
    ASSERT_EQ(varnel::jsonNestingWithin(t, limit), nestingByteByByte(t, limit)) << t << " limit " << limit;
  }
}
