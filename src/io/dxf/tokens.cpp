#include "io/dxf/tokens.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel::dxf {

namespace {
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Leading integer of a code line; false when none.
inline bool codeOf(std::string_view s, int& code) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 100000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  code = static_cast<int>(neg ? -v : v);
  return true;
}
}  // namespace

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

double leadingNumber(std::string_view s) {
  s = trimmed(s);
  if (s.empty()) return std::numeric_limits<double>::quiet_NaN();
  bool plus = false;
  if (s.front() == '+') {
    plus = true;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::numeric_limits<double>::quiet_NaN();
  const char c = s.front();
  const bool start = (c >= '0' && c <= '9') || c == '.' || (c == '-' && !plus);
  if (!start) return std::numeric_limits<double>::quiet_NaN();
  double v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond double range: no usable number.
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (r.ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
  // "-inf" / "-nan" are not decimal numbers.
  if (s.size() > 1 && s[0] == '-' && !((s[1] >= '0' && s[1] <= '9') || s[1] == '.'))
    return std::numeric_limits<double>::quiet_NaN();
  return v;
}

long long leadingInt(std::string_view s, long long fallback) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc()) return fallback;
  return v;
}

bool hasLeadingInt(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v;
  return std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc();
}

namespace {

// Whether the backslash at `q` starts a \U+ or \M+ escape, which decoding would change.
inline bool escapeAt(const char* q, const char* end) {
  return end - q >= 3 && (q[1] == 'U' || q[1] == 'M') && q[2] == '+';
}

// The lines of the text two at a time, from a byte offset. Line ends are found 64 bytes at a time
// and kept as a bit mask, so each line costs a few instructions rather than a loop over its bytes:
// a large drawing has tens of millions of short lines.
struct LineCursor {
  const char* p;
  const char* end;
  const char* base;
  const char* block;   // start of the 64 bytes `ends` describes
  std::uint64_t ends;  // bit i: a line feed at block[i], at or after p
  // With `check`, every byte scanned is also tested for what would make the text read differently
  // once decoded (a byte outside ASCII, a \U+ or \M+ escape); `plain` is cleared on the first. It
  // costs next to nothing here, where each byte is loaded anyway, against a pass of its own over a
  // file of hundreds of megabytes.
  bool check;
  bool plain = true;
  LineCursor(std::string_view text, std::size_t pos, bool checkPlain = false)
      : p(text.data() + pos), end(text.data() + text.size()), base(text.data()), block(p), ends(0), check(checkPlain) {
    ends = scan(p);
  }
  std::size_t pos() const { return static_cast<std::size_t>(p - base); }
  void toEnd() {
    p = block = end;
    ends = 0;
  }
  // The line feeds among the 64 bytes from `at` (fewer at the end of the text).
  std::uint64_t scan(const char* at) {
    std::uint64_t m = 0;
    if (end - at >= 64) {
#if defined(__SSE2__)
      std::uint32_t high = 0;
      std::uint64_t slashes = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        m |= static_cast<std::uint64_t>(bits) << (16 * k);
        if (check) {
          high |= static_cast<std::uint32_t>(_mm_movemask_epi8(v));
          slashes |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                         _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))))
                     << (16 * k);
        }
      }
      if (check && (high | slashes)) {
        if (high) plain = false;
        for (; slashes; slashes &= slashes - 1)
          if (escapeAt(at + __builtin_ctzll(slashes), end)) plain = false;
      }
#else
      for (int i = 0; i < 64; ++i) {
        m |= static_cast<std::uint64_t>(at[i] == '\n') << i;
        if (check && !plainByte(at + i)) plain = false;
      }
#endif
    } else {
      for (std::ptrdiff_t i = 0; i < end - at; ++i) {
        m |= static_cast<std::uint64_t>(at[i] == '\n') << i;
        if (check && !plainByte(at + i)) plain = false;
      }
    }
    return m;
  }
  bool plainByte(const char* q) const { return !(*q & 0x80) && !(*q == '\\' && escapeAt(q, end)); }
  bool line(std::string_view& out) {
    if (p >= end) return false;
    while (ends == 0) {
      if (end - block <= 64) {  // no line feed up to the end: the last line runs to it
        out = std::string_view(p, static_cast<std::size_t>(end - p));
        if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
        toEnd();
        return true;
      }
      block += 64;
      ends = scan(block);
    }
    const char* q = block + __builtin_ctzll(ends);
    ends &= ends - 1;
    const char* le = q;
    if (le > p && le[-1] == '\r') --le;
    out = std::string_view(p, static_cast<std::size_t>(le - p));
    p = q + 1;
    return true;
  }
  // The next pair with an integer code line; false at the end of the text.
  bool pair(int& code, std::string_view& value) {
    std::string_view codeLine;
    while (line(codeLine)) {
      if (!line(value)) return false;
      if (!codeOf(codeLine, code)) continue;
      // A value longer than 4 GB is no DXF value; keep what fits rather than wrap.
      if (value.size() > 0xFFFFFFFFu) value = value.substr(0, 0xFFFFFFFFu);
      return true;
    }
    return false;
  }
};

bool isEof(int code, std::string_view v) { return code == 0 && trimmed(v) == "EOF"; }

}  // namespace

bool plainAsciiWithoutEscapes(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  constexpr std::uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & kHigh) return false;  // a byte outside ASCII
    const std::uint64_t x = w ^ (kOnes * '\\');  // a zero byte where a backslash is
    if ((x - kOnes) & ~x & kHigh)
      for (int k = 0; k < 8; ++k)
        if (p[k] == '\\' && escapeAt(p + k, end)) return false;
  }
  for (; p < end; ++p)
    if ((*p & 0x80) || (*p == '\\' && escapeAt(p, end))) return false;
  return true;
}

std::vector<DxfPair> tokenizeDxf(std::string_view text) {
  std::vector<DxfPair> pairs;
  // One pair per two lines: counting them first spares copying millions of pairs as the list grows.
  pairs.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 2 + 1);
  std::size_t pos = 0;
  tokenizeDxfRest(text, pos, pairs);
  return pairs;
}

bool tokenizeDxfUntilEntities(std::string_view text, std::size_t& pos, std::vector<DxfPair>& out, bool* plain) {
  LineCursor c(text, pos, plain != nullptr);
  int code;
  std::string_view v;
  bool found = false;
  while (c.pair(code, v)) {
    out.emplace_back(code, v);
    if (code == 2 && trimmed(v) == "ENTITIES") {
      found = true;
      break;
    }
    if (isEof(code, v)) {
      c.toEnd();
      break;
    }
  }
  pos = c.pos();
  if (plain && !c.plain) *plain = false;
  return found;
}

bool tokenizeDxfEntities(std::string_view text, std::size_t& pos, std::vector<DxfPair>& out, std::size_t atLeast,
                         bool* plain) {
  LineCursor c(text, pos, plain != nullptr);
  int code;
  std::string_view v;
  std::size_t taken = 0;
  for (;;) {
    const std::size_t at = c.pos();
    if (!c.pair(code, v)) {
      pos = c.pos();
      if (plain && !c.plain) *plain = false;
      return true;
    }
    if (code == 0) {
      const std::string_view k = trimmed(v);
      if (k == "ENDSEC" || k == "EOF" || k == "ENDBLK" || (taken >= atLeast && k != "VERTEX" && k != "SEQEND")) {
        pos = at;
        if (plain && !c.plain) *plain = false;
        return k == "ENDSEC" || k == "EOF" || k == "ENDBLK";
      }
    }
    out.emplace_back(code, v);
    ++taken;
  }
}

void tokenizeDxfRest(std::string_view text, std::size_t& pos, std::vector<DxfPair>& out, bool* plain) {
  LineCursor c(text, pos, plain != nullptr);
  int code;
  std::string_view v;
  while (c.pair(code, v)) {
    out.emplace_back(code, v);
    if (isEof(code, v)) break;
  }
  pos = c.pos();
  if (plain && !c.plain) *plain = false;
}

}  // namespace varnel::dxf
