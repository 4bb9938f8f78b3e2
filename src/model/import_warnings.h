// The notice every file-open path shows after an import: the reader's warnings, trimmed, equal ones
// collapsed with a count, at most MAX_SHOWN distinct lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

inline constexpr std::size_t MAX_SHOWN = 10;

// The notice text, or none when no warning is left after trimming.
std::optional<std::string> importWarningNotice(std::string_view fileName, const std::vector<std::string>& warnings);

// Shows the notice (after the import has been committed) through `showNotice`, which presents it
// with one button "OK" and returns when the user has dismissed it. Nothing is shown without warnings.
void reportImportWarnings(std::string_view fileName, const std::vector<std::string>& warnings,
                          const std::function<void(const std::string& text)>& showNotice);

}  // namespace varnel
