/*
 * Turns the raw bytes of a drawing into UTF-8 text in a fixed order. decodeDxfFile first rewrites
 * binary DXF into its text form with binaryDxfToText and drops a leading UTF-8 byte-order mark. It
 * then picks the character set with dxfEncodingOf and converts with iconv, reading each byte as
 * Latin-1 when iconv lacks that set. Only after that does it expand \U+ and \M+ escapes.
 * dxfEncodingOf reads $ACADVER and $DWGCODEPAGE from text lines through headerValue, so the
 * binary-to-text step has to come first. Conversion never gives up on the content: bytes iconv
 * rejects become U+FFFD.
 */
#include "io/dxf/decode.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace varnel::dxf {

namespace {

// Leading bytes of a binary DXF. The explicit length of 22 keeps the trailing NUL inside the view,
// where a view built from the bare literal would stop just before it.
constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);

// Strips whitespace at both ends without copying. The cast to unsigned char keeps isspace defined
// for bytes above 0x7F.
std::string_view trimView(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The value of a header variable in the first 8 KB: the second non-empty trimmed line after the
// line holding its name (the first is its group code).
std::string headerValue(std::string_view bytes, std::string_view name) {
  // Only the first 8 KB are searched, so a variable lying further into the file reads as absent
  // (an empty string).
  std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 8192));
  std::size_t at = head.find(name);
  while (at != std::string_view::npos) {
    // The name must fill its line (after trimming), so $ACADVER does not match $ACADVERX.
    std::size_t ls = head.rfind('\n', at);
    // ls becomes the first byte of the line holding the match, or 0 when the match is on the first
    // line.
    ls = ls == std::string_view::npos ? 0 : ls + 1;
    std::size_t le = head.find('\n', at);
    if (le == std::string_view::npos) le = head.size();
    if (trimView(head.substr(ls, le - ls)) == name) {
      int nonEmpty = 0;
      // pos always sits on a '\n' or at the end, so s = pos + 1 is the next line's start. Example:
      // '9\n$ACADVER\n  1\nAC1015\n' gives the non-empty lines '1' and then 'AC1015', and 'AC1015'
      // is returned.
      std::size_t pos = le;
      while (pos < head.size()) {
        std::size_t s = pos + 1;
        std::size_t e = head.find('\n', s);
        if (e == std::string_view::npos) e = head.size();
        std::string_view line = trimView(head.substr(s, e - s));
        if (!line.empty() && ++nonEmpty == 2) return std::string(line);
        pos = e;
      }
      // The name was found but the 8 KB end before its value: the variable is absent, and no later
      // occurrence is tried.
      return {};
    }
    // This match was only part of a longer line, so the search moves on to the next occurrence.
    at = head.find(name, at + 1);
  }
  return {};
}

// Iconv's name for a character set of dxfEncodingOf.
const char* iconvName(const std::string& cs) {
  if (cs == "shift_jis") return "CP932";
  if (cs == "gbk") return "GBK";
  if (cs == "euc-kr") return "CP949";
  if (cs == "big5") return "BIG5";
  if (cs == "windows-874") return "CP874";
  if (cs == "windows-1250") return "CP1250";
  if (cs == "windows-1251") return "CP1251";
  if (cs == "windows-1252") return "CP1252";
  if (cs == "windows-1253") return "CP1253";
  if (cs == "windows-1254") return "CP1254";
  if (cs == "windows-1255") return "CP1255";
  if (cs == "windows-1256") return "CP1256";
  if (cs == "windows-1257") return "CP1257";
  if (cs == "windows-1258") return "CP1258";
  return nullptr;
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by range. Example: U+00E9 is below 0x800,
// so it gives 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9. Callers keep cp at or below 0x10FFFF:
// they pass single bytes, U+FFFD, four-digit escapes, or surrogate pairs already combined.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Treats each byte as the code point of the same value, so any byte string yields valid UTF-8.
// Bytes from 0x80 up take two output bytes, which is why an extra eighth is reserved.
std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char c : bytes) appendUtf8(out, c);
  return out;
}

// Converts with iconv; an undecodable byte becomes U+FFFD. Empty optional-like flag `ok` false when
// the character set is not available.
std::string convertWithIconv(std::string_view bytes, const char* from, bool& ok) {
  // ok stays false only when iconv_open fails. Once the converter opens, the result counts as
  // converted even if every byte had to be replaced.
  ok = false;
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  ok = true;
  std::string out;
  // A first guess at the output size. The loop doubles the buffer whenever iconv reports it full
  // or fewer than 16 bytes remain.
  out.resize(bytes.size() * 2 + 16);
  // iconv takes a non-const input pointer but only advances it through the input.
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    if (out.size() - used < 16) out.resize(out.size() * 2);
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    // used is recomputed from the room iconv left, so it stays correct after every partial call.
    used = out.size() - dstLeft;
    // A return other than -1 means all remaining input was converted.
    if (r != static_cast<std::size_t>(-1)) break;
    // E2BIG: the output is full. Grow it and call again from where iconv stopped.
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {  // EILSEQ or EINVAL: one bad byte, replace and go on
      if (out.size() - used < 4) out.resize(out.size() * 2);
      std::string rep;
      appendUtf8(rep, 0xFFFD);
      std::memcpy(out.data() + used, rep.data(), rep.size());
      used += rep.size();
      // Skips exactly one input byte, then resets the converter's shift state so the next call
      // starts from a clean state.
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  // Trims the buffer to the bytes actually written.
  out.resize(used);
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly four hex digits starting at `at` into v, e.g. 'd7ff' gives 0xD7FF. Returns false
// when fewer than four bytes remain or one of them is not a hex digit; v is then not to be used.
bool hex4(std::string_view s, std::size_t at, std::uint32_t& v) {
  if (at + 4 > s.size()) return false;
  v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int d = hexDigit(s[at + i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return true;
}

}  // namespace

// Checks each lead byte by range, then its continuation bytes, then the decoded value. Lead bytes
// C0, C1 and F5–FF fail at once. After decoding, overlong 3- and 4-byte forms, UTF-16 surrogates
// and values above 0x10FFFF fail. Two-byte sequences need no value check, because 0xC2 is the
// lowest lead accepted.
bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Fast path over ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // Any byte with its top bit set ends the fast path, and the byte-by-byte code below handles
      // it. memcpy keeps the eight-byte read legal at any alignment.
      if (w & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is invalid.
    if (end - p < len) return false;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, which is below 0x800, so the overlong form is rejected.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += len;
  }
  return true;
}

bool isBinaryDxf(std::string_view bytes) { return bytes.substr(0, kBinarySentinel.size()) == kBinarySentinel; }

// Decides in order: a byte-order mark, then a release of AC1021 or later (compared as strings),
// then bytes that already form valid UTF-8, then $DWGCODEPAGE. Anything unrecognised, including a
// missing code page, falls back to windows-1252.
std::string dxfEncodingOf(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return "utf-8";
  const std::string ver = headerValue(bytes, "$ACADVER");
  if (!ver.empty() && ver >= "AC1021") return "utf-8";
  if (isValidUtf8(bytes)) return "utf-8";
  std::string cp = headerValue(bytes, "$DWGCODEPAGE");
  // The code page is stripped of all whitespace and uppercased, so 'ansi_1252' and ' ANSI_1252 '
  // match alike.
  cp.erase(std::remove_if(cp.begin(), cp.end(), [](unsigned char c) { return std::isspace(c); }), cp.end());
  std::transform(cp.begin(), cp.end(), cp.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (cp == "ANSI_874") return "windows-874";
  if (cp == "ANSI_932") return "shift_jis";
  if (cp == "ANSI_936") return "gbk";
  if (cp == "ANSI_949") return "euc-kr";
  if (cp == "ANSI_950") return "big5";
  // ANSI_1250 to ANSI_1258 map by their last digit. Example: ANSI_1251 has cp[8] = '1' and gives
  // windows-1251.
  if (cp.size() == 9 && cp.compare(0, 7, "ANSI_12") == 0 && cp[7] == '5' && cp[8] >= '0' && cp[8] <= '8')
    return "windows-125" + std::string(1, cp[8]);
  if (cp == "UTF8" || cp == "UTF-8") return "utf-8";
  return "windows-1252";
}

// Writes each group as its code on one line and its value on the next. The size of the value
// follows the code's range: doubles take 8 bytes, integers 1, 2, 4 or 8 little-endian bytes, and
// chunks a length byte followed by data. Everything else is NUL-terminated text. Output stops at
// 0/EOF, or sets truncated when a value runs past the end.
std::string binaryDxfToText(std::string_view b, bool& truncated) {
  truncated = false;
  std::string out;
  out.reserve(b.size() * 2);
  // Reading starts right after the sentinel; input that is only the sentinel gives empty text.
  std::size_t p = kBinarySentinel.size();
  if (p >= b.size()) return out;
  // Releases 13 and later write two-byte group codes; release 12 one byte with 255 escaping.
  const bool wide = p + 1 < b.size() && b[p] == 0 && b[p + 1] == 0;
  auto need = [&](std::size_t n) { return p + n <= b.size(); };
  auto u8 = [&](std::size_t at) { return static_cast<unsigned char>(b[at]); };
  char num[64];
  while (p < b.size()) {
    int code;
    if (wide) {
      if (!need(2)) { truncated = true; break; }
      // Codes are signed 16-bit little-endian values, so the bytes FF FF read as -1.
      code = static_cast<std::int16_t>(u8(p) | (u8(p + 1) << 8));
      p += 2;
    } else {
      code = u8(p++);
      if (code == 255) {
        if (!need(2)) { truncated = true; break; }
        code = static_cast<std::int16_t>(u8(p) | (u8(p + 1) << 8));
        p += 2;
      }
    }
    std::string value;
    auto readInt = [&](int bytes, bool& ok) -> long long {
      ok = need(static_cast<std::size_t>(bytes));
      if (!ok) return 0;
      std::uint64_t v = 0;
      // Assembles the value little-endian from its last byte down. The casts below sign-extend 2-
      // and 4-byte values, e.g. the bytes FE FF give -2.
      for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | u8(p + static_cast<std::size_t>(i));
      p += static_cast<std::size_t>(bytes);
      if (bytes == 2) return static_cast<std::int16_t>(v);
      if (bytes == 4) return static_cast<std::int32_t>(v);
      return static_cast<std::int64_t>(v);
    };
    bool ok = true;
    const bool isDouble = (code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239) ||
                          (code >= 460 && code <= 469) || (code >= 1010 && code <= 1059);
    const bool isInt16 = (code >= 60 && code <= 79) || (code >= 170 && code <= 179) || (code >= 270 && code <= 289) ||
                         (code >= 370 && code <= 389) || (code >= 400 && code <= 409) || (code >= 1060 && code <= 1070);
    const bool isInt32 = (code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459) ||
                         code == 1071;
    const bool isInt64 = code >= 160 && code <= 169;
    const bool isBool = code >= 290 && code <= 299;
    const bool isChunk = (code >= 310 && code <= 319) || code == 1004;
    if (isDouble) {
      if (!need(8)) { truncated = true; break; }
      double d;
      std::memcpy(&d, b.data() + p, 8);
      p += 8;
      // to_chars without a format writes the shortest text that reads back as the same double.
      auto r = std::to_chars(num, num + sizeof num, d);
      value.assign(num, r.ptr);
    } else if (isInt16 || isInt32 || isInt64 || isBool) {
      // Booleans are read as a one-byte integer and so print as that byte's value.
      long long v = readInt(isBool ? 1 : isInt16 ? 2 : isInt32 ? 4 : 8, ok);
      if (!ok) { truncated = true; break; }
      auto r = std::to_chars(num, num + sizeof num, v);
      value.assign(num, r.ptr);
    } else if (isChunk) {
      if (!need(1)) { truncated = true; break; }
      std::size_t len = u8(p++);
      if (!need(len)) { truncated = true; break; }
      // Binary chunks become uppercase hex, two characters per byte.
      static const char* hexd = "0123456789ABCDEF";
      for (std::size_t i = 0; i < len; ++i) {
        value += hexd[u8(p + i) >> 4];
        value += hexd[u8(p + i) & 15];
      }
      p += len;
    } else {  // text, null-terminated
      std::size_t e = b.find('\0', p);
      if (e == std::string_view::npos) { truncated = true; break; }
      value.assign(b.substr(p, e - p));
      // A line break inside a value would split it over two lines and break the code/value
      // pairing, so line breaks become spaces.
      std::replace(value.begin(), value.end(), '\n', ' ');
      std::replace(value.begin(), value.end(), '\r', ' ');
      p = e + 1;
    }
    auto r = std::to_chars(num, num + sizeof num, code);
    out.append(num, r.ptr);
    out += '\n';
    out += value;
    out += '\n';
    // Stops at the end-of-file marker even if more bytes follow.
    if (code == 0 && value == "EOF") break;
  }
  return out;
}

// Copies the text between escapes in spans: `from` marks the first byte not yet copied and `at`
// the backslash being examined. An escape that does not decode stays as written and the search
// moves one byte on. One that does decode is replaced, and the search resumes after it.
std::string decodeUnicodeEscapes(std::string_view s) {
  std::size_t at = s.find('\\');
  // Text without a backslash comes back unchanged.
  if (at == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  while (at != std::string_view::npos) {
    bool done = false;
    // Both forms have '+' as their third character: \U+XXXX and \M+nXXXX.
    if (at + 2 < s.size() && s[at + 2] == '+') {
      if (s[at + 1] == 'U') {
        std::uint32_t cp;
        if (hex4(s, at + 3, cp)) {
          std::size_t len = 7;
          if (cp >= 0xD800 && cp <= 0xDBFF) {  // a surrogate pair written as two escapes
            std::uint32_t lo;
            if (s.substr(at + 7, 3) == "\\U+" && hex4(s, at + 10, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
              // Example: \U+D83D\U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
              // escape spans 14 bytes.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              len = 14;
            } else {
              // A high surrogate without a valid partner becomes U+FFFD and consumes only its own
              // seven bytes.
              cp = 0xFFFD;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          // U+FFFD, written for a broken surrogate, passes this test and is output.
          if (cp >= 0x20 && cp != 0x7F) {
            out.append(s.substr(from, at - from));
            appendUtf8(out, cp);
            from = at + len;
            done = true;
          }
        }
      } else if (s[at + 1] == 'M' && at + 3 < s.size()) {
        // \M+nXXXX: a double-byte character of an East Asian code page n.
        static const char* pages[] = {nullptr, "CP932", "BIG5", "CP949", "JOHAB", "GBK"};
        // n picks the code page from the table; the four hex digits after it are the character's
        // two bytes, high byte first.
        int n = s[at + 3] - '0';
        std::uint32_t v;
        if (n >= 1 && n <= 5 && hex4(s, at + 4, v)) {
          char two[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
          bool ok = false;
          std::string ch = convertWithIconv(std::string_view(two, 2), pages[n], ok);
          // The escape is replaced only when iconv opened and produced no replacement character;
          // otherwise it stays as written.
          if (ok && !ch.empty() && ch.find("\xEF\xBF\xBD") == std::string::npos) {
            out.append(s.substr(from, at - from));
            out += ch;
            // A \M+nXXXX escape is always 8 bytes long.
            from = at + 8;
            done = true;
          }
        }
      }
    }
    // After a replacement the search resumes past the escape. Otherwise it moves one byte on, so
    // in '\\U+0041' the second backslash still starts an escape that decodes.
    at = s.find('\\', done ? from : at + 1);
  }
  out.append(s.substr(from));
  return out;
}

// Takes the bytes by value so that valid UTF-8 can be moved into the result. Binary input is
// replaced by its text form first, because encoding detection reads text header lines.
DecodedDxf decodeDxfFile(std::string owned) {
  DecodedDxf d;
  if (isBinaryDxf(owned)) {
    bool truncated = false;
    owned = binaryDxfToText(owned, truncated);
    if (truncated) d.warnings.push_back("This binary DXF ends part-way through its data; everything before the break was read.");
  }
  // The mark is removed before detection, so detection here relies on $ACADVER, UTF-8 validity and
  // the code page rather than on the mark.
  if (std::string_view(owned).substr(0, 3) == "\xEF\xBB\xBF") owned.erase(0, 3);
  const std::string_view bytes(owned);
  d.encoding = dxfEncodingOf(bytes);
  std::string text;
  if (d.encoding == "utf-8") {
    if (isValidUtf8(bytes)) {
      text = std::move(owned);
    } else {  // stamped as UTF-8 but not: keep every byte readable rather than fail
      bool ok = false;
      // Passing UTF-8 through iconv to UTF-8 keeps the valid sequences and turns each bad byte
      // into U+FFFD. Latin-1 is the fallback if iconv cannot open.
      text = convertWithIconv(bytes, "UTF-8", ok);
      if (!ok) text = latin1ToUtf8(bytes);
    }
  } else {
    bool ok = false;
    const char* name = iconvName(d.encoding);
    // A null name leaves ok false, so the bytes go straight to the Latin-1 fallback.
    if (name) text = convertWithIconv(bytes, name, ok);
    if (!ok) text = latin1ToUtf8(bytes);
  }
  // The escape pass runs only when a marker is present, so the common case keeps the moved string
  // without copying it.
  if (text.find("\\U+") != std::string::npos || text.find("\\M+") != std::string::npos)
    d.text = decodeUnicodeEscapes(text);
  else
    d.text = std::move(text);
  return d;
}

std::string decodeDxf(std::string_view bytes) { return decodeDxfFile(std::string(bytes)).text; }

}  // namespace varnel::dxf
