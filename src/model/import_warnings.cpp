/*
 * Builds the notice shown after an import. Warnings are trimmed and blank ones dropped, and equal
 * texts are merged into one entry, kept in first-seen order, with a repeat count.
 * reportImportWarnings hands the text to the caller's callback only when importWarningNotice
 * produced one.
 */
#include "model/import_warnings.h"

#include <unordered_map>

namespace varnel {

namespace {
std::string_view trimmed(std::string_view s) {
  // These are the six whitespace bytes of the C locale, tested directly so the current locale
  // makes no difference.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

std::optional<std::string> importWarningNotice(std::string_view fileName, const std::vector<std::string>& warnings) {
  std::vector<std::pair<std::string_view, std::size_t>> distinct;
  // Maps each distinct trimmed text to its index in `distinct`. The views point into `warnings`,
  // which outlives this call.
  std::unordered_map<std::string_view, std::size_t> at;
  for (const std::string& w : warnings) {
    const std::string_view t = trimmed(w);
    if (t.empty()) continue;
    // A repeat finds its first entry and raises its count. For example {" a", "b", "a\n"} gives
    // [(a, 2), (b, 1)].
    auto [it, fresh] = at.emplace(t, distinct.size());
    if (fresh) distinct.emplace_back(t, 1);
    else ++distinct[it->second].second;
  }
  if (distinct.empty()) return std::nullopt;
  // The heading is singular for one distinct note and counted otherwise, as in "3 notes on
  // f.json:".
  std::string s = distinct.size() == 1 ? "Note on " : std::to_string(distinct.size()) + " notes on ";
  s += fileName;
  s += ":\n";
  for (std::size_t i = 0; i < distinct.size() && i < MAX_SHOWN; ++i) {
    s += "\n\xE2\x80\xA2 ";
    s += distinct[i].first;
    if (distinct[i].second > 1) s += "  (\xC3\x97" + std::to_string(distinct[i].second) + ")";
  }
  // With 13 distinct warnings the first 10 are listed, then a final line ending "and 3 more.".
  if (distinct.size() > MAX_SHOWN)
    s += "\n\xE2\x80\xA2 \xE2\x80\xA6" "and " + std::to_string(distinct.size() - MAX_SHOWN) + " more.";
  return s;
}

void reportImportWarnings(std::string_view fileName, const std::vector<std::string>& warnings,
                          const std::function<void(const std::string& text)>& showNotice) {
  if (auto text = importWarningNotice(fileName, warnings)) showNotice(*text);
}

}  // namespace varnel
