/*
 * Escapes text in one pass. ASCII bytes go through a switch. A byte of 0x80 or more must start a
 * sequence utf8Length accepts, which is copied whole; otherwise it is replaced by U+FFFD and the
 * scan moves on one byte.
 */
#include "geom/html.h"

namespace varnel {
namespace {

// U+FFFD encoded in UTF-8.
constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlongs, no surrogates,
// nothing above U+10FFFF), 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong two-byte forms, so two-byte lead bytes start at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    // E0 with a second byte below A0 is overlong; ED with A0 or more would encode a surrogate.
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    // F0 with a second byte below 90 is overlong; F4 with 90 or more goes past U+10FFFF.
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t': case '\n': case '\r': out += static_cast<char>(c); break;
        default:
          if (c < 0x20 || c == 0x7F)
            out += REPLACEMENT;
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8Length(s, i);
    if (n == 0) {
      out += REPLACEMENT;
      // Only the lead byte is dropped, so a valid sequence starting at the next byte is still
      // kept.
      ++i;
      continue;
    }
    // C1 controls (U+0080..U+009F) are as unwelcome as C0 ones.
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)
      out += REPLACEMENT;
    else
      out.append(s.substr(i, n));
    i += n;
  }
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  appendHtmlEscaped(out, text);
  return out;
}

}  // namespace varnel
