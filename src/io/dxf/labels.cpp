#include "io/dxf/labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "model/huge_pages.h"
#include "io/dxf/text.h"
#include "io/dxf/tokens.h"
#include "model/mix_bits.h"

namespace varnel::dxf {

namespace {

bool cellOf(double n, double e, long long& cn, long long& ce) {
  if (!std::isfinite(n) || !std::isfinite(e) || std::fabs(n) > 1e15 || std::fabs(e) > 1e15) return false;
  cn = static_cast<long long>(std::floor(n));
  ce = static_cast<long long>(std::floor(e));
  return true;
}
long long key(long long cn, long long ce) {
  return static_cast<long long>(static_cast<unsigned long long>(cn) * 0x9E3779B97F4A7C15ULL ^
                                static_cast<unsigned long long>(ce));
}

bool blank(const std::string& s) { return trimmed(s).empty(); }

// A code's own line breaks, with the white space round them, become single spaces.
std::string foldLines(std::string_view s) {
  if (s.find('\n') == std::string_view::npos) return std::string(trimmed(s));
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      while (i + 1 < s.size() && (s[i + 1] == ' ' || s[i + 1] == '\t' || s[i + 1] == '\n')) ++i;
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return std::string(trimmed(out));
}

std::string shortest(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Texts indexed like marks, for gathering clusters.
struct TextGrid {
  std::unordered_map<long long, std::vector<std::size_t>> cells;
};

}  // namespace

namespace {
// 64 well-mixed bits of a cell: the low ones pick its slot, the high ones are kept as its tag.
std::uint64_t cellHash(long long cn, long long ce) { return mixBits(static_cast<std::uint64_t>(key(cn, ce))); }
}  // namespace

MarkIndex::MarkIndex(const std::vector<DxfPoint>& marks) : marks_(marks) {
  // Every mark may sit in a cell of its own: room for twice as many cells keeps probes short.
  std::size_t cap = 16;
  while (cap < marks.size() * 2) cap *= 2;
  slots_.reserve(cap);
  adviseHugePages(slots_);
  slots_.assign(cap, Slot{});
  mask_ = cap - 1;
  // First each occupied cell's slot names the first mark in it (whose cell settles a tag match),
  // and the marks per cell are counted. Then the cells get their runs of `order_` in slot order and
  // the slots name the runs; last the marks go into their runs in file order, so a cell's marks
  // keep their file order without sorting.
  constexpr unsigned kNone = ~0u;
  std::vector<unsigned> slotOfMark, count;
  slotOfMark.reserve(marks.size());
  adviseHugePages(slotOfMark);
  slotOfMark.assign(marks.size(), kNone);
  count.reserve(cap);
  adviseHugePages(count);
  count.assign(cap, 0);
  std::size_t placed = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    long long cn, ce;
    if (!cellOf(marks[i].n, marks[i].e, cn, ce)) continue;
    const std::uint64_t h = cellHash(cn, ce);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    std::size_t at = static_cast<std::size_t>(h) & mask_;
    for (; slots_[at].run != 0; at = (at + 1) & mask_) {
      if (slots_[at].tag != tag) continue;
      const DxfPoint& first = marks[slots_[at].run - 1];
      long long fn = 0, fe = 0;
      cellOf(first.n, first.e, fn, fe);
      if (fn == cn && fe == ce) break;
    }
    if (slots_[at].run == 0) slots_[at] = {tag, static_cast<std::uint32_t>(i + 1)};
    ++count[at];
    slotOfMark[i] = static_cast<unsigned>(at);
    ++placed;
  }
  runStart_.reserve(placed + 1);
  runStart_.push_back(0);
  for (std::size_t at = 0; at < cap; ++at) {
    if (slots_[at].run == 0) continue;
    const unsigned start = runStart_.back();
    runStart_.push_back(start + count[at]);
    slots_[at].run = static_cast<std::uint32_t>(runStart_.size() - 1);
    count[at] = start;  // from here on: where the cell's next mark goes
  }
  order_.reserve(placed);
  adviseHugePages(order_);
  order_.resize(placed);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (slotOfMark[i] == kNone) continue;
    order_[count[slotOfMark[i]]++] = {marks[i].n, marks[i].e, static_cast<unsigned>(i), marks[i].paper};
  }
  alone_.assign(marks.size(), 0);
  for (std::size_t r = 0; r + 1 < runStart_.size(); ++r)
    if (runStart_[r + 1] - runStart_[r] == 1) alone_[order_[runStart_[r]].index] = 1;
}

long MarkIndex::settledBy(long candidate, double n, double e, double radius, bool paper, double box) const {
  if (candidate < 0 || static_cast<std::size_t>(candidate) >= marks_.size() || !alone_[static_cast<std::size_t>(candidate)])
    return -1;
  const DxfPoint& m = marks_[static_cast<std::size_t>(candidate)];
  if (m.paper != paper || !std::isfinite(n) || !std::isfinite(e) || std::fabs(n) > 1e14 || std::fabs(e) > 1e14)
    return -1;
  const double dn = n - m.n, de = e - m.e;
  if (box > 0 && (std::fabs(dn) > box || std::fabs(de) > box)) return -1;
  const double d = std::hypot(dn, de);
  if (!(d <= radius)) return -1;
  // Every mark of another cell lies beyond the cell's edge. Kept clear of the edges by far more
  // than the rounding of these sums, such a mark is farther than the candidate for certain, and
  // the candidate is what the grid search would find.
  const double clear = d + 1e-9 + 1e-13 * (std::fabs(n) + std::fabs(e));
  const double cn = std::floor(m.n), ce = std::floor(m.e);
  if (n - clear < cn || n + clear >= cn + 1 || e - clear < ce || e + clear >= ce + 1) return -1;
  return candidate;
}

std::uint32_t MarkIndex::runOf(long long cn, long long ce) const {
  const std::uint64_t h = cellHash(cn, ce);
  const auto tag = static_cast<std::uint32_t>(h >> 32);
  for (std::size_t at = static_cast<std::size_t>(h) & mask_; slots_[at].run != 0; at = (at + 1) & mask_) {
    if (slots_[at].tag != tag) continue;
    const Ref& first = order_[runStart_[slots_[at].run - 1]];
    long long fn = 0, fe = 0;
    cellOf(first.n, first.e, fn, fe);
    if (fn == cn && fe == ce) return slots_[at].run;
  }
  return 0;
}

long MarkIndex::nearest(double n, double e, double radius, bool paper, double box) const {
  long long n0, e0, n1, e1;
  if (!cellOf(n - radius, e - radius, n0, e0) || !cellOf(n + radius, e + radius, n1, e1)) return -1;
  long best = -1;
  double bestD = 0;
  for (long long cn = n0; cn <= n1; ++cn) {
    for (long long ce = e0; ce <= e1; ++ce) {
      const std::uint32_t run = runOf(cn, ce);
      if (run == 0) continue;
      for (unsigned k = runStart_[run - 1]; k < runStart_[run]; ++k) {
        const Ref& m = order_[k];
        if (m.paper != paper) continue;
        const double dn = n - m.n, de = e - m.e;
        if (box > 0 && (std::fabs(dn) > box || std::fabs(de) > box)) continue;
        const double d = std::hypot(dn, de);
        if (d > radius) continue;
        if (best < 0 || d < bestD) {
          best = static_cast<long>(m.index);
          bestD = d;
        }
      }
    }
  }
  return best;
}

namespace {

// Texts and own labels in the order they were read: `full(i)` for the i-th text, `label(k)` for the
// k-th own label. Either returns false to stop.
template <class Full, class Label>
void inReadingOrder(std::size_t texts, const OwnLabels& own, Full&& full, Label&& label) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < own.size(); ++k) {
    for (const std::size_t upTo = std::min<std::size_t>(own[k].before, texts); i < upTo; ++i)
      if (!full(i)) return;
    if (!label(k)) return;
  }
  for (; i < texts; ++i)
    if (!full(i)) return;
}

std::map<std::string, DxfPlanPoint> offsetsOf(const std::vector<DxfText>& texts, const OwnLabels& own,
                                              const MarkIndex& marks, double radius) {
  std::map<std::string, std::vector<DxfPlanPoint>> samples;
  // Own labels share a few looks, and so a few layers: their sample lists are found once a look.
  std::vector<std::vector<DxfPlanPoint>*> lookSamples(own.lookCount(), nullptr);
  auto sample = [&](std::vector<DxfPlanPoint>& s, double n, double e, bool paper) {
    if (s.size() >= static_cast<std::size_t>(MAX_OFFSET_SAMPLES)) return;
    const long m = marks.nearest(n, e, radius, paper);
    if (m < 0) return;
    s.push_back({n - marks.mark(m).n, e - marks.mark(m).e});
  };
  inReadingOrder(
      texts.size(), own,
      [&](std::size_t i) {
        const DxfText& t = texts[i];
        if (blank(t.text) || t.noMerge) return true;
        sample(samples[t.layer], t.n, t.e, t.paper);
        return true;
      },
      [&](std::size_t k) {
        const OwnLabels::Label& l = own[k];
        auto*& s = lookSamples[l.look];
        if (!s) s = &samples[own.look(l.look).layer];
        sample(*s, l.n, l.e, own.look(l.look).paper);
        return true;
      });
  std::map<std::string, DxfPlanPoint> out;
  for (const auto& [layer, s] : samples) {
    if (s.size() < 3) continue;
    std::size_t bestI = 0, bestCount = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      std::size_t c = 0;
      for (const auto& q : s)
        if (std::fabs(q.n - s[i].n) <= OFFSET_TOL && std::fabs(q.e - s[i].e) <= OFFSET_TOL) ++c;
      if (c > bestCount) {
        bestCount = c;
        bestI = i;
      }
    }
    if (bestCount * 3 < s.size()) continue;
    double sn = 0, se = 0;
    for (const auto& q : s)
      if (std::fabs(q.n - s[bestI].n) <= OFFSET_TOL && std::fabs(q.e - s[bestI].e) <= OFFSET_TOL) {
        sn += q.n;
        se += q.e;
      }
    const DxfPlanPoint off{sn / static_cast<double>(bestCount), se / static_cast<double>(bestCount)};
    if (std::hypot(off.n, off.e) < OFFSET_TOL) continue;
    out[layer] = off;
  }
  return out;
}

}  // namespace

std::map<std::string, DxfPlanPoint> inferLabelOffsets(const std::vector<DxfText>& texts, const MarkIndex& marks,
                                                      double radius) {
  return offsetsOf(texts, OwnLabels(), marks, radius);
}

long OwnLabels::addLook(DxfText look) {
  if (looks_.size() >= kMaxLooks) return -1;
  looks_.push_back(std::move(look));
  return static_cast<long>(looks_.size() - 1);
}

bool OwnLabels::add(double n, double e, double z, std::string_view text, std::uint32_t look, std::size_t before,
                    std::size_t marksBefore) {
  // The merge names a label by 31 bits of index; texts and wording are counted in 32 bits.
  if (chars_.size() + text.size() > 0xFFFFFFFFu || before > 0xFFFFFFFFu || labels_.size() >= 0x7FFFFFFFu) return false;
  Label& l = labels_.emplace_back();
  l.n = n;
  l.e = e;
  l.z = z;
  l.textAt = static_cast<std::uint32_t>(chars_.size());
  l.textLen = static_cast<std::uint32_t>(text.size());
  l.look = look;
  l.before = static_cast<std::uint32_t>(before);
  if (marksBefore > 0 && marksBefore - 1 < kNoMark) l.mark = static_cast<std::uint32_t>(marksBefore - 1);
  chars_.append(text);
  return true;
}

DxfText OwnLabels::full(std::size_t k) const {
  const Label& l = labels_[k];
  DxfText t = looks_[l.look];
  t.n = l.n;
  t.e = l.e;
  t.z = l.z;
  t.text = std::string(text(k));
  return t;
}

void OwnLabels::reserve(std::size_t labels) {
  labels_.reserve(labels);
  adviseHugePages(labels_);
  chars_.reserve(labels * 6);
}

LabelMerge mergeLabels(std::vector<DxfPoint> marks, std::vector<DxfText> texts, const OwnLabels& own) {
  LabelMerge res;
  res.annotations.reserve(texts.size() / 4);
  const MarkIndex index(marks);
  const auto offsets = offsetsOf(texts, own, index, MERGE_RADIUS);

  // Claims: each text goes to the one mark it is nearest to. An own label is named by its index
  // with the top bit set.
  constexpr std::uint32_t kOwn = 0x80000000u;
  struct Claim {
    std::uint32_t mark, text;
    double dist;
  };
  // Claims of all marks in one list, grouped by mark below (in reading order within a mark): one
  // allocation, not one per mark.
  std::vector<Claim> found;
  found.reserve(texts.size() + own.size());
  adviseHugePages(found);
  std::vector<char> claimed(texts.size(), 0);
  auto claim = [&](std::uint32_t text, double n, double e, bool paper, const DxfPlanPoint* off, long candidate) {
    long m = -1;
    if (off) {
      const double qn = n - off->n, qe = e - off->e;
      m = index.settledBy(candidate, qn, qe, OFFSET_TOL * std::sqrt(2.0), paper, OFFSET_TOL);
      if (m < 0) m = index.nearest(qn, qe, OFFSET_TOL * std::sqrt(2.0), paper, OFFSET_TOL);
    }
    if (m < 0) m = index.nearest(n, e, MERGE_RADIUS, paper);
    if (m < 0) return false;
    // A mark's labels are taken nearest first, by where they are written.
    const DxfPoint& mark = marks[static_cast<std::size_t>(m)];
    found.push_back({static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(text), std::hypot(n - mark.n, e - mark.e)});
    return true;
  };
  // The offset of each look's layer and what its labels mean, found once a look.
  std::vector<const DxfPlanPoint*> lookOffset(own.lookCount(), nullptr);
  std::vector<LabelRole> lookRole(own.lookCount(), LabelRole::Code);
  for (std::size_t l = 0; l < own.lookCount(); ++l) {
    const DxfText& look = own.look(static_cast<std::uint32_t>(l));
    auto off = offsets.find(look.layer);
    if (off != offsets.end()) lookOffset[l] = &off->second;
    lookRole[l] = labelRole(look.layer, {}, look.tag);
  }
  inReadingOrder(
      texts.size(), own,
      [&](std::size_t i) {
        const DxfText& t = texts[i];
        if (blank(t.text) || t.noMerge) return true;
        auto off = offsets.find(t.layer);
        if (claim(static_cast<std::uint32_t>(i), t.n, t.e, t.paper, off != offsets.end() ? &off->second : nullptr, -1))
          claimed[i] = 1;
        return true;
      },
      [&](std::size_t k) {
        const OwnLabels::Label& l = own[k];
        claim(static_cast<std::uint32_t>(k) | kOwn, l.n, l.e, own.look(l.look).paper, lookOffset[l.look],
              l.mark == OwnLabels::kNoMark ? -1 : static_cast<long>(l.mark));
        return true;
      });
  // Grouped by mark, in reading order within a mark. Labels read after their marks claim them in
  // file order already; otherwise a counting sort groups them.
  bool grouped = true;
  for (std::size_t k = 1; k < found.size() && grouped; ++k) grouped = found[k - 1].mark <= found[k].mark;
  if (!grouped) {
    std::vector<std::size_t> next(marks.size() + 1, 0);
    for (const Claim& f : found) ++next[f.mark + 1];
    for (std::size_t mi = 0; mi < marks.size(); ++mi) next[mi + 1] += next[mi];
    std::vector<Claim> byMark(found.size());
    for (const Claim& f : found) byMark[next[f.mark]++] = f;
    found.swap(byMark);
  }

  for (std::size_t at = 0, to = 0; at < found.size(); at = to) {
    while (to < found.size() && found[to].mark == found[at].mark) ++to;
    DxfPoint& mark = marks[found[at].mark];
    const std::span<Claim> cl(found.data() + at, to - at);
    // Nearest first, equal distances in reading order. A mark usually has a claim or two: those
    // are put in order in place, sparing the buffer a library stable sort allocates.
    if (cl.size() > 16) {
      std::stable_sort(cl.begin(), cl.end(), [](const Claim& a, const Claim& b) { return a.dist < b.dist; });
    } else {
      for (std::size_t a = 1; a < cl.size(); ++a) {
        const Claim c = cl[a];
        std::size_t b = a;
        for (; b > 0 && c.dist < cl[b - 1].dist; --b) cl[b] = cl[b - 1];
        cl[b] = c;
      }
    }
    bool haveId = !mark.pt.empty(), haveCode = !mark.code.empty(), compared = false;
    for (const Claim& c : cl) {
      if (c.text & kOwn) {
        // Our own labels name the mark or give its code; a second one of a kind becomes a note.
        const std::size_t k = c.text & ~kOwn;
        const std::string_view text = own.text(k);
        const LabelRole role = lookRole[own[k].look];
        if (role == LabelRole::Id && !haveId) {
          mark.pt = Str(trimmed(text));
          haveId = true;
        } else if (role == LabelRole::Code && !haveCode) {
          mark.code = Str(foldLines(text));
          haveCode = true;
        } else {
          res.annotations.push_back(own.full(k));
        }
        continue;
      }
      DxfText& t = texts[c.text];
      const LabelRole role = labelRole(t.layer, t.text, t.tag);
      if (role == LabelRole::Id && !haveId) {
        mark.pt = Str(trimmed(t.text));
        haveId = true;
      } else if (role == LabelRole::Code && !haveCode) {
        mark.code = Str(foldLines(t.text));
        haveCode = true;
      } else {
        if (role == LabelRole::Height && !compared) {
          const double printed = leadingNumber(t.text);
          if (std::isfinite(printed)) {
            compared = true;
            if (has(mark.z) && std::fabs(printed - mark.z) > HEIGHT_CLASH_TOL) {
              if (res.clashes == 0)
                res.clashExample = "a mark at " + shortest(mark.z) + " with \"" + shortest(printed) + "\" printed beside it";
              ++res.clashes;
            }
          }
        }
        res.annotations.push_back(std::move(t));
      }
    }
  }

  // Texts no mark claimed.
  auto canStart = [&](const DxfText& t) { return !blank(t.text) && !t.ownLabel && !t.paper && !t.noMerge; };
  std::unordered_map<long long, std::vector<std::size_t>> grid;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    long long cn, ce;
    if (!claimed[i] && canStart(texts[i]) && cellOf(texts[i].n, texts[i].e, cn, ce)) grid[key(cn, ce)].push_back(i);
  }
  std::vector<char> used(texts.size(), 0);
  std::vector<DxfPoint> made;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (claimed[i] || used[i]) continue;
    DxfText& t = texts[i];
    if (t.ownLabel || blank(t.text)) continue;
    if (t.paper || t.noMerge) {
      res.annotations.push_back(std::move(t));
      continue;
    }
    used[i] = 1;
    std::vector<std::size_t> cluster{i};
    long long n0, e0, n1, e1;
    if (cellOf(t.n - MERGE_RADIUS, t.e - MERGE_RADIUS, n0, e0) && cellOf(t.n + MERGE_RADIUS, t.e + MERGE_RADIUS, n1, e1)) {
      for (long long cn = n0; cn <= n1; ++cn)
        for (long long ce = e0; ce <= e1; ++ce) {
          auto it = grid.find(key(cn, ce));
          if (it == grid.end()) continue;
          for (std::size_t j : it->second) {
            if (j <= i || used[j]) continue;
            const DxfText& u = texts[j];
            long long jn = 0, je = 0;
            cellOf(u.n, u.e, jn, je);
            if (jn != cn || je != ce) continue;
            if (std::hypot(u.n - t.n, u.e - t.e) <= MERGE_RADIUS) cluster.push_back(j);
          }
        }
    }
    if (cluster.size() == 1) {
      res.annotations.push_back(std::move(t));
      continue;
    }
    std::sort(cluster.begin() + 1, cluster.end());
    DxfPoint mark;
    bool haveId = false, haveH = false, haveCode = false;
    std::vector<std::size_t> surplus;
    for (std::size_t j : cluster) {
      const DxfText& u = texts[j];
      const LabelRole role = labelRole(u.layer, u.text, u.tag);
      if (role == LabelRole::Id && !haveId) {
        mark.pt = Str(trimmed(u.text));
        haveId = true;
      } else if (role == LabelRole::Height && !haveH && std::isfinite(leadingNumber(u.text))) {
        mark.z = leadingNumber(u.text);
        haveH = true;
      } else if (role == LabelRole::Code && !haveCode) {
        mark.code = Str(foldLines(u.text));
        haveCode = true;
      } else {
        surplus.push_back(j);
      }
    }
    for (std::size_t j : cluster) used[j] = 1;
    if (!haveId && !haveH) {  // prose that happens to sit close together
      for (std::size_t j : cluster) res.annotations.push_back(std::move(texts[j]));
      continue;
    }
    mark.n = t.n;
    mark.e = t.e;
    mark.layer = Str(t.layer);
    if (!haveH && t.z != 0 && std::isfinite(t.z)) mark.z = t.z;
    made.push_back(std::move(mark));
    for (std::size_t j : surplus) res.annotations.push_back(std::move(texts[j]));
  }
  res.points = std::move(marks);
  for (auto& m : made) res.points.push_back(std::move(m));
  return res;
}

}  // namespace varnel::dxf
