// 12d ASCII (.12da): the brace-block archive text of a civil design package. Strings in (as points
// and lines), the job's lines and loose points out as super_string blocks.
//
// The block tree is built and walked with explicit stacks, so a file of a million nested "{" costs
// memory in proportion to its size and never the call stack.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/num.h"
#include "model/types.h"

namespace varnel {

struct ParsedStrings {
  std::vector<Point> points;
  std::vector<SurveyString> lines;
  std::vector<std::string> warnings;
};

ParsedStrings parse12da(std::string_view text);

// Writer input: a line's vertices or a loose point.
struct GridVertex {
  double n = 0, e = 0;
  OptNum z;
};
struct GridString {
  std::string name;
  bool closed = false;
  std::vector<GridVertex> verts;
};
struct LoosePoint {
  std::string pt;
  double n = 0, e = 0;
  OptNum z;
  std::string code;
};

std::string build12da(const std::vector<GridString>& lines, const std::vector<LoosePoint>& loose);

// The export bridge shared with GENIO: each resolved line with at least one vertex (circles left
// out, arcs as chords, usable heights) and the points no line lists.
struct StringExport {
  std::vector<GridString> lines;
  std::vector<LoosePoint> loose;
};
StringExport stringExportOf(const Project& job);
std::string projectTo12da(const Project& job);

}  // namespace varnel
