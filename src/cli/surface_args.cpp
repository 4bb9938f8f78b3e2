/*
 * Turns argument text into numbers, writes flat JSON objects of named numbers, and checks and
 * loads the SURF argument that the surface commands share. isSurfaceArg only checks the form of
 * SURF, so a caller tests it before calling loadSurfaceArg. loadSurfaceArg then turns that form
 * into a triangulation and throws with the reason when no layer or file can be read or the result
 * has no triangle. numberList builds on wholeNumber, so both share the same rules for signs and
 * finiteness.
 */
#include "cli/surface_args.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "cli/dispatch.h"
#include "model/json_text.h"

namespace varnel::cli {

std::optional<double> wholeNumber(std::string_view t) {
  // A single leading "+" is dropped because from_chars does not accept one. A lone "+" then
  // becomes empty and gives none.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so "5m" stops at "m" and gives none, while "1e999" parses but
  // is not finite and also gives none.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::vector<double>> numberList(std::string_view text, std::size_t count) {
  std::vector<double> out;
  // At most count+1 fields are read, so extra fields fail without parsing the rest. For "1,2,3"
  // with count 2, three values are read, the loop stops and the size check refuses it. An empty
  // field, as in "1,,2" or a trailing comma, fails in wholeNumber.
  while (out.size() <= count) {
    const std::size_t comma = text.find(',');
    auto v = wholeNumber(text.substr(0, comma));
    if (!v) return std::nullopt;
    out.push_back(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

void appendJsonObject(std::string& out, std::initializer_list<std::pair<const char*, std::optional<double>>> members) {
  out += '{';
  bool first = true;
  for (const auto& [key, v] : members) {
    if (!first) out += ',';
    first = false;
    appendJsonString(out, key);
    out += ':';
    // An absent value and NaN or an infinity are all written as null, so {"z", NaN} gives
    // {"z":null}.
    if (v && std::isfinite(*v))
      appendJsonNumber(out, *v);
    else
      out += "null";
  }
  out += '}';
}

bool isSurfaceArg(const std::string& s) {
  // Each prefix must be followed by at least one character, so "layer:" or "file:" on its own is
  // refused.
  return s == "surface" || (s.starts_with("layer:") && s.size() > 6) || (s.starts_with("file:") && s.size() > 5);
}

SurfaceArg loadSurfaceArg(const Project& job, const std::string& arg) {
  SurfaceArg r;
  // Only the vertices and triangles are carried over from the job's triangulation; its other
  // fields are dropped.
  auto fromTin = [](surface::SurfaceTin t) { return surface::TinSurface{std::move(t.verts), std::move(t.tris)}; };
  if (arg == "surface") {
    r.kind = "surface";
    r.tin = fromTin(surface::surfaceTin(job));
    if (r.tin.tris.empty()) throw std::runtime_error(surface::VOLUMES_NEED_SURFACE);
  } else if (arg.starts_with("layer:")) {
    r.kind = "layer";
    const std::string name = arg.substr(6);
    // The layer's existence is checked first, so a missing layer gets a different message from a
    // layer whose points form no triangle.
    if (!surface::hasLayer(job, name)) throw std::runtime_error("the job has no layer \"" + name + "\"");
    r.tin = surface::layerSurface(job, name);
    if (r.tin.tris.empty()) throw std::runtime_error(surface::noLayerSurfaceMessage(name, r.tin.verts.size()));
  } else if (arg.starts_with("file:")) {
    r.kind = "file";
    const std::string path = arg.substr(5);
    LoadedFile f = loadFile(path);
    if (!f.hasJob && !f.imported) throw std::runtime_error("no surface can be read from " + path);
    r.tin = fromTin(surface::surfaceTin(f.project));
    if (r.tin.tris.empty()) throw std::runtime_error("the surface of " + path + " has no triangle: it needs at least three heighted points");
  } else {
    // Any other text is a caller error; section.cpp calls isSurfaceArg before it gets here.
    throw std::invalid_argument(arg);
  }
  return r;
}

}  // namespace varnel::cli
