/*
 * Turns DXF text content into plain strings and labels. It decodes %% control codes and caret
 * escapes, flattens MTEXT formatting into styled runs, maps font file and style names to a small
 * set of font keys, sorts label text into point id, height or code, and converts a text rotation
 * into a bearing. parseMtext resolves MTEXT escapes first and only then runs decodeTextCodes on
 * each run. The same name tests, reached through roleOfName, classify both attribute tags and
 * layer names in labelRole.
 */
#include "io/dxf/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "io/dxf/palette.h"
#include "io/dxf/tokens.h"

namespace varnel::dxf {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Scans left to right and replaces non-overlapping matches, so "%%%%" with "%%%" becomes "%%".
// anyCase compares ASCII letters case-insensitively. s is swapped only when something was
// replaced.
void replaceAll(std::string& s, std::string_view from, std::string_view to, bool anyCase = false) {
  if (s.size() < from.size()) return;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  bool changed = false;
  while (i < s.size()) {
    bool match = i + from.size() <= s.size();
    for (std::size_t k = 0; match && k < from.size(); ++k) {
      char a = s[i + k], b = from[k];
      if (anyCase) {
        a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
        b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
      }
      match = a == b;
    }
    if (match) {
      out += to;
      i += from.size();
      changed = true;
    } else {
      out += s[i++];
    }
  }
  if (changed) s.swap(out);
}

// Writes UTF-8 for code points below 0x800 only. Callers pass 1 to 255, so 176 becomes the bytes
// C2 B0.
void appendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Splits on every non-alphanumeric character, so "romans.shx" yields "romans" and "shx".
std::vector<std::string> wordsOf(const std::string& s) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : s) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      cur += c;
    } else if (!cur.empty()) {
      words.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// Expects a lowercased, trimmed name. The "rl" suffix counts only after a blank, underscore or
// dash, so "design_rl" matches and "girl" does not. The size check keeps n[size-3] in range.
bool isHeightName(const std::string& n) {
  if (has(n, "height") || has(n, "elev") || has(n, "level")) return true;
  if (n == "rl" || n == "z") return true;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, "rl") == 0) {
    const char c = n[n.size() - 3];
    if (c == ' ' || c == '_' || c == '-') return true;
  }
  return false;
}

// A stem matches only when no letter comes before it. It must be followed, either directly or
// after one separator, by a listed word that has no letter after it. So "pt_no" and "ptno" match,
// while "apt no" does not.
bool isIdName(const std::string& n) {
  static const char* stems[] = {"point", "pt"};
  static const char* words[] = {"number", "name", "num", "no", "id"};
  for (const char* stem : stems) {
    const std::size_t sl = std::char_traits<char>::length(stem);
    for (std::size_t at = n.find(stem); at != std::string::npos; at = n.find(stem, at + 1)) {
      if (at > 0 && isLetter(n[at - 1])) continue;
      std::size_t p = at + sl;
      for (int sep = 0; sep < 2; ++sep) {
        std::size_t q = p;
        if (sep == 1) {
          if (q < n.size() && (n[q] == ' ' || n[q] == '_' || n[q] == '-')) ++q;
          else continue;
        }
        for (const char* w : words) {
          const std::size_t wl = std::char_traits<char>::length(w);
          if (n.compare(q, wl, w) == 0 && (q + wl >= n.size() || !isLetter(n[q + wl]))) return true;
        }
      }
    }
  }
  // These joined forms are found anywhere, even after a letter, so "xpoint number" still matches.
  for (const char* j : {"pointnumber", "point number", "point_number", "point-number"})
    if (has(n, j)) return true;
  return false;
}

// Plain substring tests, so "description" matches through "descri".
bool isCodeName(const std::string& n) {
  return has(n, "code") || has(n, "feature") || has(n, "descri") || has(n, "remark");
}

// Height is tested before id and code, so a name that fits several, such as "point elevation",
// becomes Height.
std::optional<LabelRole> roleOfName(std::string_view name) {
  const std::string n = lower(trimmed(name));
  if (n.empty()) return std::nullopt;
  if (isHeightName(n)) return LabelRole::Height;
  if (isIdName(n)) return LabelRole::Id;
  if (isCodeName(n)) return LabelRole::Code;
  return std::nullopt;
}

// Removes blanks and tabs on either side of each line break.
void tidyLineBreaks(std::string& s) {
  if (s.find('\n') == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      out += '\n';
      while (i + 1 < s.size() && (s[i + 1] == ' ' || s[i + 1] == '\t')) ++i;
    } else {
      out += s[i];
    }
  }
  s.swap(out);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The letter codes go first and ignore case. %%u, %%o and %%k are dropped with no replacement.
// Numeric codes are handled next, and "%%%" is folded to "%" last, after the numeric pass has left
// it untouched.
std::string decodeTextCodes(std::string_view text) {
  std::string s(text);
  if (s.find('%') != std::string::npos) {
    replaceAll(s, "%%d", "\xC2\xB0", true);
    replaceAll(s, "%%p", "\xC2\xB1", true);
    replaceAll(s, "%%c", "\xE2\x8C\x80", true);
    replaceAll(s, "%%u", "", true);
    replaceAll(s, "%%o", "", true);
    replaceAll(s, "%%k", "", true);
    if (s.find("%%") != std::string::npos) {
      std::string out;
      out.reserve(s.size());
      for (std::size_t i = 0; i < s.size();) {
        // Reads at most three digits, since j stops before i+5. "%%176" gives "°", "%%1234" gives
        // code 123 followed by a literal "4", and "%%000" is removed without output.
        if (s.compare(i, 2, "%%") == 0 && i + 2 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 2]))) {
          std::size_t j = i + 2;
          unsigned v = 0;
          while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j]))) v = v * 10 + (s[j++] - '0');
          if (v >= 1 && v <= 255) appendCodePoint(out, v);
          i = j;
        } else {
          out += s[i++];
        }
      }
      s.swap(out);
    }
    replaceAll(s, "%%%", "%");
  }
  // Only ^I, which becomes a blank, and ^J, which becomes a line break, are translated. Other
  // caret pairs stay as written.
  if (s.find('^') != std::string::npos) {
    replaceAll(s, "^I", " ");
    replaceAll(s, "^J", "\n");
  }
  return s;
}

// Makes one pass over the raw string and closes a run at each style change; the saved stack
// restores styles at braces. close pushes even an empty buffer, and empty runs are filtered out
// later. An absolute \H height is divided by baseHeight: with base 2.5, "\H5;" gives factor 2,
// while "\H1.5x;" gives 1.5 directly.
MtextResult parseMtext(std::string_view raw, double baseHeight) {
  struct Style {
    std::string color;
    double factor = kNoValue;
    bool bold = false, italic = false;
  };
  std::vector<MtextRun> runs;
  std::vector<Style> saved;
  Style cur;
  std::string buf;
  auto close = [&]() {
    MtextRun r;
    r.text = std::move(buf);
    buf.clear();
    r.color = cur.color;
    r.heightFactor = cur.factor;
    r.bold = cur.bold;
    r.italic = cur.italic;
    runs.push_back(std::move(r));
  };
  const std::size_t n = raw.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = raw[i];
    if (c == '\\') {
      // A backslash at the very end is kept as a literal character.
      if (i + 1 >= n) {
        buf += '\\';
        continue;
      }
      const char k = raw[i + 1];
      if (k == 'P') { buf += '\n'; ++i; continue; }
      if (k == '~') { buf += ' '; ++i; continue; }
      if (k == '\\' || k == '{' || k == '}') { buf += k; ++i; continue; }
      // These toggles take no argument and are dropped.
      if (k == 'L' || k == 'l' || k == 'O' || k == 'o' || k == 'K' || k == 'k') { ++i; continue; }
      // The backslash is kept, and the following character is handled as ordinary text on the next
      // iteration.
      if (!isLetter(k)) {
        buf += '\\';
        continue;
      }
      // A code with an argument up to ';'.
      std::size_t j = i + 2;
      while (j < n && raw[j] != ';' && raw[j] != '\\' && raw[j] != '{' && raw[j] != '}') ++j;
      // When no ';' comes before a delimiter, the backslash is kept and the code letters fall
      // through as text, so "\Cabc" stays "\Cabc".
      if (j >= n || raw[j] != ';') {
        buf += '\\';
        continue;
      }
      const std::string_view arg = raw.substr(i + 2, j - i - 2);
      i = j;
      switch (k) {
        // \C carries a color index and \c a true-color integer. A non-finite \c value resets to
        // the default color.
        case 'C':
        case 'c': {
          close();
          if (k == 'C') {
            cur.color = aciToHex(leadingNumber(arg));
          } else {
            const double v = leadingNumber(arg);
            cur.color = std::isfinite(v) ? trueColorToHex(static_cast<long long>(v)) : std::string();
          }
          break;
        }
        case 'H': {
          std::string_view a = trimmed(arg);
          const bool x = !a.empty() && (a.back() == 'x' || a.back() == 'X');
          if (x) a.remove_suffix(1);
          const double v = leadingNumber(a);
          if (!(v > 0) || !std::isfinite(v)) break;
          if (x) {
            close();
            cur.factor = v;
          } else if (baseHeight > 0) {
            close();
            cur.factor = v / baseHeight;
          }
          break;
        }
        case 'f':
        case 'F': {
          close();
          const std::string a = lower(arg);
          // Font arguments look like "Arial|b1|i0;", and bold or italic is set only by "|b1" or
          // "|i1".
          cur.bold = a.find("|b1") != std::string::npos;
          cur.italic = a.find("|i1") != std::string::npos;
          break;
        }
        // Stacked text always becomes "top/bottom" whichever separator was used. If one side is
        // empty, only the other side is written.
        case 'S': {
          const std::size_t sep = arg.find_first_of("^/#");
          if (sep == std::string_view::npos) {
            buf += arg;
          } else {
            const std::string_view top = arg.substr(0, sep), bottom = arg.substr(sep + 1);
            if (top.empty()) buf += bottom;
            else if (bottom.empty()) buf += top;
            else {
              buf += top;
              buf += '/';
              buf += bottom;
            }
          }
          break;
        }
        default: break;  // width, oblique, tracking, alignment and the rest: dropped
      }
      continue;
    }
    // An opening brace saves the style without closing the run. The text stays in the same buffer
    // until a style actually changes.
    if (c == '{') {
      saved.push_back(cur);
      continue;
    }
    if (c == '}') {
      close();
      // An unmatched closing brace resets to the default style.
      if (saved.empty()) {
        cur = Style{};
      } else {
        cur = saved.back();
        saved.pop_back();
      }
      continue;
    }
    buf += c;
  }
  close();

  // Decoding runs per run after splitting, so %% codes never interact with MTEXT escapes.
  // Line-break tidying works within each run only.
  for (auto& r : runs) {
    r.text = decodeTextCodes(r.text);
    tidyLineBreaks(r.text);
  }
  // Leading white space off the first runs, trailing off the last.
  std::size_t first = 0;
  while (first < runs.size()) {
    auto& t = runs[first].text;
    std::size_t k = 0;
    while (k < t.size() && isSpace(t[k])) ++k;
    t.erase(0, k);
    if (!t.empty()) break;
    ++first;
  }
  std::size_t last = runs.size();
  // Trims trailing white space from the last runs, dropping any run that becomes empty, but never
  // goes before first.
  while (last > first) {
    auto& t = runs[last - 1].text;
    while (!t.empty() && isSpace(t.back())) t.pop_back();
    if (!t.empty()) break;
    --last;
  }
  MtextResult res;
  bool styled = false;
  std::vector<MtextRun> kept;
  for (std::size_t i = first; i < last; ++i) {
    if (runs[i].text.empty()) continue;
    res.text += runs[i].text;
    const auto& r = runs[i];
    // If even one kept run has a color, height factor, bold or italic, every kept run is returned.
    // Otherwise runs stays empty and only text is set.
    if (!r.color.empty() || !std::isnan(r.heightFactor) || r.bold || r.italic) styled = true;
    kept.push_back(std::move(runs[i]));
  }
  if (styled) res.runs = std::move(kept);
  return res;
}

// Lowercases and joins the file and style names. A blank result, or one made only of "txt" or
// "txt.shx" words, gives an empty key.
std::string dxfFontKey(std::string_view fontFile, std::string_view styleName) {
  std::string all = lower(std::string(fontFile) + " " + std::string(styleName));
  if (trimmed(all).empty()) return {};
  {
    bool allTxt = true;
    std::size_t i = 0;
    bool any = false;
    while (i < all.size()) {
      while (i < all.size() && std::isspace(static_cast<unsigned char>(all[i]))) ++i;
      std::size_t j = i;
      while (j < all.size() && !std::isspace(static_cast<unsigned char>(all[j]))) ++j;
      if (j > i) {
        any = true;
        const std::string w = all.substr(i, j - i);
        if (w != "txt" && w != "txt.shx") allTxt = false;
      }
      i = j;
    }
    if (any && allTxt) return {};
  }
  const auto words = wordsOf(all);
  auto word = [&](const char* w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  auto wordStarting = [&](const char* w) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& x) { return x.rfind(w, 0) == 0; });
  };
  auto c = [&](const char* w) { return all.find(w) != std::string::npos; };
  // Families are tested in order and the first hit wins, so "arialn.ttf" gives "technic" before
  // the arial test runs. "din" must be a whole word, as in "din.ttf".
  if (c("condensed") || c("narrow") || c("arialn") || c("bahnschrift") || word("din")) return "technic";
  if (c("courier") || wordStarting("cour") || c("monotxt") || wordStarting("mono")) return "courier";
  if (c("times") || c("georgia") || c("garamond") || wordStarting("serif") || c("romant")) return "times";
  if (c("romans") || c("romand") || c("simplex") || c("complex") || c("isocp") || c("iso3098") || c("gothic"))
    return "romans";
  if (c("arial") || c("helvetica") || c("arlrdbd") || c("swiss") || c("verdana") || c("tahoma")) return "arial";
  if (c("calibri") || c("segoe") || c("roboto") || c("montserrat") || c("opensans") || c("open sans") ||
      c("shelldlg") || c("shell dlg") || wordStarting("sans"))
    return "sans";
  return {};
}

// The tag decides first, then the exact layers pt-text and pt-code, then the layer name. After
// that the text itself decides: "102" is Id, while "12.35", "-3", ".5" and "5." are Height.
LabelRole labelRole(std::string_view layer, std::string_view text, std::string_view tag) {
  if (auto r = roleOfName(tag)) return *r;
  const std::string l = lower(trimmed(layer));
  if (l == "pt-text") return LabelRole::Id;
  if (l == "pt-code") return LabelRole::Code;
  if (auto r = roleOfName(l)) return *r;
  const std::string_view t = trimmed(text);
  std::size_t i = 0;
  bool sign = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    sign = true;
    ++i;
  }
  std::size_t digits = 0, decimals = 0;
  bool point = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    point = true;
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++decimals;
  }
  // An empty text, a lone sign, or a lone point has no digits, so it is not a number and falls to
  // Code.
  const bool number = i == t.size() && (digits > 0 ? true : (point && decimals > 0));
  if (number) return (point || sign) ? LabelRole::Height : LabelRole::Id;
  return LabelRole::Code;
}

// Returns 90 − a wrapped into [0, 360): a=30 gives 60 and a=120 gives 330. A result of exactly 90,
// as from a=0, returns kNoValue, as does non-finite input.
double textBearing(double a) {
  if (!std::isfinite(a)) return kNoValue;
  double b = std::fmod(90 - a, 360.0);
  if (b < 0) b += 360;
  // fmod of a tiny negative value plus 360 can round to 360, so it is folded to 0.
  if (b >= 360) b -= 360;
  if (b == 90) return kNoValue;
  return b;
}

}  // namespace varnel::dxf
