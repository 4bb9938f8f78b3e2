/*
 * Text helpers for the JSON writers. Numbers are written in shortest round-trip form and strings
 * are escaped, copying unescaped runs in one piece. The nesting check runs a small quote, escape
 * and bracket state machine over the raw text. With SSE2 it finds the bytes that matter 64 at a
 * time and hands only those to the state machine, then finishes any tail byte by byte.
 */
#include "model/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

void appendJsonNumber(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  // Negative zero compares equal to zero, so signbit is what tells it apart.
  if (x == 0 && std::signbit(x)) {
    out += "-0.0";
    return;
  }
  // 32 bytes hold any double's shortest form, the longest being about 24 characters, for example
  // "-2.2250738585072014e-308".
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

void appendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  // `run` is the start of the stretch not yet copied. Bytes of 0x20 and above other than quote and
  // backslash, including every byte of a multibyte UTF-8 character, pass through unchanged.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

std::string numberAsText(double x) {
  // Both zeros give "0", whereas appendJsonNumber would write negative zero as "-0.0". For other
  // values 5.0 gives "5" and 0.5 gives "0.5".
  if (x == 0) return "0";
  std::string s;
  appendJsonNumber(s, x);
  return s;
}

bool jsonNestingWithin(std::string_view t, int limit) {
  // A job file is mostly bytes that mean nothing here (names, digits, spaces): the ones that do (a
  // quote, a backslash, a bracket) are found 64 at a time and only they go through the states.
  int depth = 0;
  bool inStr = false;
  // The index of the byte right after an in-string backslash. step ignores that byte, so a \" does
  // not end the string, and npos matches no index.
  std::size_t escaped = std::string_view::npos;  // the byte a backslash in a string takes with it
  auto step = [&](std::size_t at, char c) {
    if (at == escaped) return true;
    if (inStr) {
      if (c == '\\') escaped = at + 1;
      else if (c == '"') inStr = false;
    } else if (c == '"') {
      inStr = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      // Unbalanced closers can drive depth below zero, and that is not refused: only depth beyond
      // `limit` fails.
      --depth;
    }
    return true;
  };
  const char* p = t.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), open = _mm_set1_epi8('{'),
                close = _mm_set1_epi8('}'), lower = _mm_set1_epi8(0x20);
  // Only whole 64-byte blocks go through the vector path. Fewer than 64 remaining bytes are left
  // to the scalar loop below.
  for (; t.size() - i >= 64; i += 64) {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      // OR with 0x20 maps 0x5B '[' to 0x7B '{' and 0x5D ']' to 0x7D '}'. The braces stay as they
      // are, so one compare against each brace catches both bracket kinds.
      const __m128i folded = _mm_or_si128(v, lower);  // '[' and ']' fold onto '{' and '}'
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                       _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
      // Each movemask yields 16 bits, one per byte. Shifting by 16 * k builds a 64-bit mask whose
      // bit n stands for byte i + n.
      m |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    // Set bits are visited from the lowest upward, so the marked bytes reach step in text order.
    // If a backslash escapes an unmarked byte, that index is simply never visited, and later
    // indices cannot equal it.
    for (; m; m &= m - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(m));
      if (!step(at, p[at])) return false;
    }
  }
#endif
  for (; i < t.size(); ++i)
    if (!step(i, p[i])) return false;
  return true;
}

}  // namespace varnel
