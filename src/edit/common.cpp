/*
 * Shared lookup, id-minting and cleanup helpers for the editing commands. findPoint and
 * findLineById find points and lines by id text. PointIdMinter, the unique* functions and
 * mintLineId produce ids not already in use. dropOrphans prunes hatches and schedule entries after
 * lines are removed. plainNumber reads an id as a number only when it is canonical decimal, so the
 * minter ignores ids such as "007" or "12a".
 */
#include "edit/common.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "geom/fixed.h"

namespace varnel::edit {

namespace {
// The order numbered ids usually rise in: shorter texts first, then byte by byte.
bool idBefore(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Returns 0 for anything that is not canonical positive decimal: empty text, a leading zero (so
// "0" and "007"), more than 18 digits, or trailing text, as in "12a", where from_chars stops
// before 'a'. Eighteen digits always fit in 64 bits, and no accepted text yields 0, so 0 can mean
// "no number".
std::uint64_t plainNumber(std::string_view s) {
  if (s.empty() || s.size() > 18 || s[0] == '0') return 0;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return (r.ec == std::errc() && r.ptr == s.data() + s.size()) ? v : 0;
}
}  // namespace

std::size_t findPoint(const PVec<Point>& points, std::string_view id) {
  const std::size_t n = points.size();
  if (n == 0) return npos;
  // Binary search under the rising-id order; right whenever the list follows it near the id.
  std::size_t lo = 0, hi = n;
  // A hit is returned only on an exact match, so an out-of-order list can cause a miss but never a
  // wrong index. For "1","2","10" and id "10", mid 1 holds "2", which sorts before "10" by length;
  // lo becomes 2 and the next probe matches.
  for (int guard = 0; lo < hi && guard < 64; ++guard) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::string_view m = points[mid].pt.view();
    if (m == id) return mid;
    if (idBefore(m, id)) lo = mid + 1;
    else hi = mid;
  }
  std::size_t found = npos, i = 0;
  points.forEach([&](const Point& p) {
    if (found == npos && p.pt.view() == id) found = i;
    ++i;
  });
  return found;
}

std::size_t findLineById(const PVec<SurveyString>& strings, std::string_view id) {
  for (std::size_t i = 0; i < strings.size(); ++i)
    if (strings[i].id.view() == id) return i;
  return npos;
}

// Leading zeros are accepted here ("007" gives 7), and at most 15 digits are read; a returned
// index is always below lineCount.
std::optional<std::size_t> lineIndexOf(const Str& text, std::size_t lineCount) {
  std::string_view s = text.view();
  if (s.empty() || s.size() > 15) return std::nullopt;
  std::size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::size_t>(c - '0');
  }
  if (v >= lineCount) return std::nullopt;
  return v;
}

std::uint64_t idHash(std::string_view s) {
  // FNV-1a, then MurmurHash3's finaliser; never 0 (0 marks an empty slot).
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h | 1;
}

PointIdMinter::PointIdMinter(const PVec<Point>& points) {
  points.forEach([&](const Point& p) {
    if (auto v = plainNumber(p.pt.view())) used_.insert(v);
  });
}

// With 1, 2 and 4 taken, the first call skips to 3 and returns "3", leaving the cursor at 4; the
// next call skips 4 and returns "5". The cursor never moves back.
std::string PointIdMinter::next() {
  while (used_.count(cursor_)) ++cursor_;
  used_.insert(cursor_);
  return std::to_string(cursor_++);
}

void PointIdMinter::take(std::string_view id) {
  if (auto v = plainNumber(id)) used_.insert(v);
}

std::unordered_set<std::string> lineIds(const PVec<SurveyString>& strings) {
  std::unordered_set<std::string> out;
  out.reserve(strings.size());
  strings.forEach([&](const SurveyString& s) { out.insert(s.id.str()); });
  return out;
}

std::string uniqueByUnderscore(std::string base, const std::unordered_set<std::string>& taken) {
  // Each "_" is one more character, so at most taken.size() + 1 tries.
  while (taken.count(base)) base += '_';
  return base;
}

std::string uniqueByHash(const std::string& base, const std::unordered_set<std::string>& taken) {
  if (!taken.count(base)) return base;
  for (std::size_t k = 2;; ++k) {
    std::string c = base + "#" + std::to_string(k);
    if (!taken.count(c)) return c;
  }
}

// The first candidate is checked by a scan that builds nothing; only on a clash is the id set
// built and the count raised from n + 1.
std::string mintLineId(const Project& job, const Clock& clock) {
  const std::size_t n = job.strings.size();
  std::string id = nextLineId(clock, n);
  bool used = false;
  job.strings.forEach([&](const SurveyString& s) { used = used || s.id.view() == id; });
  if (!used) return id;
  const auto taken = lineIds(job.strings);
  for (std::size_t k = n + 1;; ++k) {  // at most n + 1 steps: only n ids are taken
    id = nextLineId(clock, k);
    if (!taken.count(id)) return id;
  }
}

// The id set is built only when there are hatches or a schedule to check. A hatch stays if it has
// its own non-empty ring or names no boundary; otherwise it stays only if its boundary is a
// current line id. Returns p itself.
Project& dropOrphans(Project& p) {
  if (!p.hatches.empty() || p.lineSchedule) {
    std::unordered_set<std::string> ids = lineIds(p.strings);
    if (!p.hatches.empty()) {
      p.hatches = p.hatches.filter([&](const Hatch& h) {
        if (h.ring && !h.ring->empty()) return true;
        if (!h.boundary.has() || h.boundary.empty()) return true;
        return ids.count(h.boundary.str()) != 0;
      });
    }
    if (p.lineSchedule) {
      auto& e = p.lineSchedule->entries;
      e.erase(std::remove_if(e.begin(), e.end(),
                             [&](const LineScheduleEntry& x) { return !ids.count(x.string.str()); }),
              e.end());
      if (e.empty()) p.lineSchedule.reset();
    }
  }
  return p;
}

std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

std::string upperTrimmed(std::string_view s) {
  std::string t = trimmed(s);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

std::string fixed(double x, int decimals) { return formatFixed(x, decimals); }

}  // namespace varnel::edit
