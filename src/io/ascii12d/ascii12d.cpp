/*
 * Reads and writes 12d ASCII text. parse12da splits the text into words, quoted texts and braces,
 * builds a tree of blocks keyed by the word before each "{", then walks that tree in document
 * order and turns each string block's numbers into numbered points and, given two or more usable
 * vertices, a line. build12da writes one super_string block per line and per loose point, and
 * stringExportOf gathers those from a job.
 */
#include "io/ascii12d/ascii12d.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "io/common/text.h"
#include "io/csv/csv_text.h"
#include "io/xml/xml.h"
#include "model/rules.h"

namespace varnel {

namespace {

// Token texts are views into the string passed to tokenize, so tokens must not outlive it.
enum class Tok : unsigned char { word, quoted, open, close };
struct Token {
  Tok kind;
  std::string_view text;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '{' || c == '}') {
      out.push_back({c == '{' ? Tok::open : Tok::close, s.substr(i, 1)});
      ++i;
    } else if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      // A quote with no closing quote takes the rest of the text as its content.
      const std::size_t stop = end == std::string_view::npos ? n : end;
      out.push_back({Tok::quoted, s.substr(i + 1, stop - i - 1)});
      i = end == std::string_view::npos ? n : end + 1;
    } else {
      const std::size_t b = i;
      while (i < n && !isSpace(s[i]) && s[i] != '{' && s[i] != '}') ++i;
      out.push_back({Tok::word, s.substr(b, i - b)});
    }
  }
  return out;
}

// children and items hold indices into the blocks and token vectors, so growing either vector
// never invalidates them.
struct Block {
  std::string_view keyword;
  std::size_t parent = 0;
  std::vector<std::size_t> children;
  std::vector<std::size_t> items;  // token indices
};

bool oneOf(std::string_view kw, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (xml::equalsNoCase(kw, n)) return true;
  return false;
}

bool isStringBlock(std::string_view kw) { return oneOf(kw, {"super_string", "2d_string", "3d_string", "polyline", "string"}); }
bool isDataBlock(std::string_view kw) { return oneOf(kw, {"data", "vertices", "points", "coordinates", "xyz"}); }

bool numberLike(std::string_view w) {
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  // Only a leading sign and a digit are checked: ".5" is not counted, while "1e3" and "12abc" are,
  // and readLeadingNumber reads the value later.
  return i < w.size() && w[i] >= '0' && w[i] <= '9';
}

}  // namespace

ParsedStrings parse12da(std::string_view text) {
  ParsedStrings out;
  const std::vector<Token> toks = tokenize(text);
  std::vector<Block> blocks(1);  // 0: the file itself
  std::size_t cur = 0;
  // Any word or quoted text updates this and each "{" clears it, so a block opened with no word
  // since the previous "{" gets an empty keyword.
  std::string_view lastWord;  // since the previous "{"
  for (std::size_t t = 0; t < toks.size(); ++t) {
    const Token& tk = toks[t];
    if (tk.kind == Tok::open) {
      Block b;
      b.keyword = lastWord;
      b.parent = cur;
      blocks.push_back(std::move(b));
      const std::size_t id = blocks.size() - 1;
      blocks[cur].children.push_back(id);
      cur = id;
      lastWord = {};
    } else if (tk.kind == Tok::close) {
      // An unmatched "}" at the top level is ignored instead of leaving the root.
      if (cur != 0) cur = blocks[cur].parent;
    } else {
      blocks[cur].items.push_back(t);
      lastWord = tk.text;
    }
  }

  std::size_t nextPoint = 0, nextLine = 0;
  std::vector<double> nums;
  std::vector<std::size_t> stack{0}, inner;
  while (!stack.empty()) {
    const std::size_t bi = stack.back();
    stack.pop_back();
    const Block& b = blocks[bi];
    if (bi != 0 && isStringBlock(b.keyword)) {
      std::string name;
      bool closed = false;
      // Adjacent items are read as key and value: the first "name" wins, the last "closed" wins,
      // and a key that is the block's final item is ignored.
      for (std::size_t k = 0; k + 1 < b.items.size(); ++k) {
        const Token& it = toks[b.items[k]];
        const Token& nx = toks[b.items[k + 1]];
        if (it.kind == Tok::word && name.empty() && xml::equalsNoCase(it.text, "name")) name = std::string(nx.text);
        if (it.kind == Tok::word && xml::equalsNoCase(it.text, "closed"))
          closed = nx.text == "1" || xml::equalsNoCase(nx.text, "true");
      }
      nums.clear();
      inner.clear();
      // Only direct children with a data keyword are taken; their own nested blocks are read below
      // whatever their keyword.
      for (std::size_t c : b.children)
        if (isDataBlock(blocks[c].keyword)) inner.push_back(c);
      // Every number inside the data blocks, nested blocks included, in document order: items of a
      // block and its children interleave, so walk by token position.
      std::vector<std::size_t> tokenIdx;
      while (!inner.empty()) {
        const std::size_t d = inner.back();
        inner.pop_back();
        for (std::size_t ti : blocks[d].items)
          if (toks[ti].kind == Tok::word && numberLike(toks[ti].text)) tokenIdx.push_back(ti);
        for (std::size_t c : blocks[d].children) inner.push_back(c);
      }
      // Token indices grow with position in the text, so sorting restores document order across
      // the nested blocks.
      std::sort(tokenIdx.begin(), tokenIdx.end());
      for (std::size_t ti : tokenIdx) {
        const std::optional<double> v = readLeadingNumber(toks[ti].text);
        // An unreadable number becomes NaN so it still holds its place in the grouping; its vertex
        // is then dropped.
        nums.push_back(v ? *v : NAN);
      }
      const std::size_t count = nums.size();
      // Three is tried first, so six numbers make two 3D vertices rather than three 2D ones; four
      // numbers give two 2D vertices, and five give none.
      const int dim = count > 0 && count % 3 == 0 ? 3 : (count > 0 && count % 2 == 0 ? 2 : 0);
      if (dim == 0) {
        out.warnings.push_back(std::string(b.keyword) + (name.empty() ? std::string() : " \"" + name + "\"") +
                               ": vertex count " + std::to_string(count) + " not groupable into 2D/3D \xE2\x80\x94 skipped");
        continue;
      }
      std::vector<Str> ids;
      for (std::size_t k = 0; k + dim <= count; k += dim) {
        const double x = nums[k], y = nums[k + 1];
        const double z = dim == 3 ? nums[k + 2] : NAN;
        // A vertex with a non-finite coordinate is skipped without a warning and takes no id.
        if (!std::isfinite(x) || !std::isfinite(y) || (dim == 3 && !std::isfinite(z))) continue;
        Point p;
        // Point ids count 1, 2, 3 and line ids s1, s2 across the whole file, so ids never repeat
        // between blocks.
        p.pt = Str(std::to_string(++nextPoint));
        p.e = x;
        p.n = y;
        if (dim == 3) p.z = z;
        if (!name.empty()) p.layer = Str(name);
        ids.push_back(p.pt);
        out.points.push_back(std::move(p));
      }
      // A string left with fewer than two vertices keeps its points but makes no line.
      if (ids.size() >= 2) {
        SurveyString s;
        s.id = Str("s" + std::to_string(++nextLine));
        s.pts = std::move(ids);
        s.closed = closed;
        if (!name.empty()) s.layer = Str(name);
        out.lines.push_back(std::move(s));
      }
    }
    // Children in document order: pushed last first.
    for (auto it = b.children.rbegin(); it != b.children.rend(); ++it) stack.push_back(*it);
  }
  if (out.points.empty() && out.warnings.empty())
    out.warnings.emplace_back("No super_string / string blocks with vertices found");
  return out;
}

std::string build12da(const std::vector<GridString>& lines, const std::vector<LoosePoint>& loose) {
  std::string s;
  auto block = [&](std::string_view name, bool closed, auto&& eachVertex) {
    s += "super_string {\n  name \"";
    // Double quotes become single quotes, since the tokenizer ends quoted text at the next double
    // quote.
    for (char c : name) s += c == '"' ? '\'' : c;
    s += closed ? "\"\n  closed 1\n  data {\n" : "\"\n  closed 0\n  data {\n";
    eachVertex();
    s += "  }\n}\n";
  };
  auto vertex = [&](double e, double n, const OptNum& z) {
    s += "      ";
    appendFixedText(s, e, 3);
    s += ' ';
    appendFixedText(s, n, 3);
    s += ' ';
    // A missing or non-finite height is written as 0.000, so every vertex has three numbers and
    // reads back as 3D.
    appendFixedText(s, z.has() && std::isfinite(z.value()) ? z.value() : 0.0, 3);
    s += '\n';
  };
  for (const GridString& l : lines) {
    if (l.verts.empty()) continue;
    block(l.name, l.closed, [&] {
      for (const GridVertex& v : l.verts) vertex(v.e, v.n, v.z);
    });
  }
  for (const LoosePoint& p : loose) {
    // Each loose point becomes its own open block with one vertex, which parse12da reads back as a
    // point with no line.
    const std::string name = p.code.empty() ? p.pt : p.pt + " " + p.code;
    block(name, false, [&] { vertex(p.e, p.n, p.z); });
  }
  return s;
}

StringExport stringExportOf(const Project& job) {
  StringExport out;
  const PVec<Point> pts = resolveHeights(job.points, job.layers);
  // Every point any string lists, including the strings skipped below, so those points are not
  // written again as loose points.
  std::unordered_set<std::string_view> onLines;
  job.strings.forEach([&](const SurveyString& s) {
    for (const Str& id : s.pts) onLines.insert(id.view());
  });
  for (const ResolvedString& r : resolveStrings(pts, job.strings, false)) {
    if (r.radius || r.vertices.empty()) continue;
    GridString g;
    g.name = job.strings[r.index].id.str();
    g.closed = r.closed;
    // GridVertex is {n, e, z}, so northing comes first here.
    for (const ResolvedVertex& v : r.vertices) g.verts.push_back({v.n, v.e, v.z});
    out.lines.push_back(std::move(g));
  }
  pts.forEach([&](const Point& p) {
    if (onLines.count(p.pt.view())) return;
    out.loose.push_back({p.pt.str(), p.n, p.e, pointZ(p), p.code.str()});
  });
  return out;
}

std::string projectTo12da(const Project& job) {
  const StringExport x = stringExportOf(job);
  return build12da(x.lines, x.loose);
}

}  // namespace varnel
