// varnel-cli endarea [FILE]: earthwork volumes from "CHAINAGE CUT FILL" lines (stdin without FILE).
#include <iostream>
#include <iterator>

#include "cli/cli.h"
#include "cli/surface_args.h"
#include "model/fileio.h"
#include "model/json_text.h"
#include "surface/end_area.h"

namespace varnel::cli {

// At most one FILE is allowed, and without it standard input is read to its end. The parser's
// notes go to stderr before the section count is checked, so they appear even when the command
// fails for having fewer than two sections. "prismoidal" is an object, or null when
// prismoidalVolume returns nothing.
int cmdEndarea(const std::vector<std::string>& args, Streams& io) {
  // A single word starting with "--" is a usage error, not a file name.
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("--"))) return usage(io);
  std::string text;
  if (args.size() == 1)
    text = readWholeFile(args[0]);
  else
    text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
  const surface::EndAreaText input = surface::parseEndAreaText(text);
  for (const std::string& n : input.notes) io.err << n << "\n";
  if (input.sections.size() < 2) return failure(io, "need at least two sections (lines of CHAINAGE CUT FILL)");
  const surface::EndAreaResult r = surface::averageEndArea(input.sections);
  std::string s = "{\"cut\":";
  appendJsonNumber(s, r.cutVolume);
  s += ",\"fill\":";
  appendJsonNumber(s, r.fillVolume);
  s += ",\"net\":";
  appendJsonNumber(s, r.netVolume);
  s += ",\"length\":";
  appendJsonNumber(s, r.length);
  s += ",\"intervals\":[";
  for (std::size_t i = 0; i < r.intervals.size(); ++i) {
    const auto& v = r.intervals[i];
    if (i) s += ',';
    appendJsonObject(s, {{"from", v.from}, {"to", v.to}, {"length", v.length}, {"cut", v.cut}, {"fill", v.fill}});
  }
  s += "],\"prismoidal\":";
  if (auto p = surface::prismoidalVolume(input.sections))
    appendJsonObject(s, {{"cut", p->cutVolume}, {"fill", p->fillVolume}, {"net", p->netVolume}});
  else
    s += "null";
  s += "}\n";
  io.out << s;
  return kOk;
}

}  // namespace varnel::cli
