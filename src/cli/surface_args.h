// What the surface commands of varnel-cli share: numbers from arguments and the SURF argument
// (the job's surface, a layer's surface, or another file's surface).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/types.h"
#include "surface/volume.h"

namespace varnel::cli {

// The whole text as a finite number ("+" allowed); none otherwise ("nan", "1e999", "5m").
std::optional<double> wholeNumber(std::string_view text);
// Comma-separated finite numbers; none unless there are exactly `count` of them.
std::optional<std::vector<double>> numberList(std::string_view text, std::size_t count);

struct SurfaceArg {
  std::string kind;  // "surface", "layer", "file"
  surface::TinSurface tin;
};
// SURF: "surface" (the job's surface), "layer:NAME" (the plain triangulation of the layer's heighted
// points) or "file:PATH" (that file's surface). Throws std::runtime_error with the reason when the
// layer does not exist, the file cannot be read, or the surface has no triangle.
SurfaceArg loadSurfaceArg(const Project& job, const std::string& arg);
// Appends {"key":value,...}; a value that is absent or not finite is written as null.
void appendJsonObject(std::string& out, std::initializer_list<std::pair<const char*, std::optional<double>>> members);

// Whether `arg` has one of the three forms.
bool isSurfaceArg(const std::string& arg);

}  // namespace varnel::cli
