// MOSS / MX GENIO: the record-oriented string interchange text of civil design systems. String
// records (080/085 start, 081/083/084 points, 999 end) in; the job's lines and loose points out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/ascii12d/ascii12d.h"
#include "model/types.h"

namespace varnel {

ParsedStrings parseGenio(std::string_view text);

// CR LF line ends throughout; names and the title one line each, cut to 32 characters.
std::string buildGenio(const std::vector<GridString>& lines, const std::vector<LoosePoint>& loose,
                       std::string_view title);
std::string projectToGenio(const Project& job);

}  // namespace varnel
