// Small text rules the plan reader, writer and adapters share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::cadastre {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
std::string_view trim(std::string_view s);
std::string lower(std::string_view s);
// The whole field as one finite decimal number (blanks around it allowed); none otherwise, so
// "1e999", "nan" and "12abc" are no number.
std::optional<double> wholeNumber(std::string_view s);
// Pieces between any of `separators`, trimmed, empty ones dropped.
std::vector<std::string> splitList(std::string_view s, std::string_view separators);
// "DP" in any case followed by a digit.
bool startsWithPlanNumber(std::string_view s);

// Square metres stated by an area label ("612.3 m²", "1,234.5 m2", "12.34 ha"), none when the text
// is not an area: a bare number never is, and negative values are refused.
std::optional<double> parseAreaText(std::string_view text);

}  // namespace varnel::cadastre
