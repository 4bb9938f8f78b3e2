/*
 * Runs the plan renderer from the command line without showing a window. The arguments are parsed
 * into a RenderArgs, the project file is loaded into a Job, and a PlanCanvas of the requested size
 * is given the job after a fit is requested. Then either one frame is written as a PNG, or a
 * benchmark times a first frame, a pan and zoomed-in frames and prints the results as one JSON
 * line on stdout. Exit codes are 2 for bad arguments, 1 for a load or write failure and 0
 * otherwise.
 */
#include "app/render_command.h"

#include <QApplication>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/plan_canvas.h"
#include "model/fileio.h"
#include "model/project_file.h"

namespace varnel {

namespace {

constexpr const char* USAGE =
    "usage: varnel --render OUT.png [--size WIDTHxHEIGHT] [--zoom Z] [--at E,N] FILE\n"
    "       varnel --render-bench [--size WIDTHxHEIGHT] FILE\n"
    "FILE is a project file (.vnproj); the size defaults to 1920x1080. The job is fitted to the view,\n"
    "then zoomed Z times about its centre or about the grid point E,N (metres) when given.\n";

// out is left empty in bench mode; at is a grid point in metres, east then north.
struct RenderArgs {
  bool bench = false;
  std::string out, file;
  int width = 1920, height = 1080;
  double zoom = 1;
  std::optional<std::pair<double, double>> at;  // e, n
};

// The whole text must be consumed and the value must be finite, so "1.5x" and "inf" are refused.
// stod throws when there are no digits or the value is out of range; both cases become false.
bool parseNumber(const std::string& text, double& out) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// For "800x600", x is 3 and both numbers must use every character on their side (a == 3, b == 7 -
// 3 - 1). Each side must lie in 16..16384.
bool parseSize(const std::string& text, int& w, int& h) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  try {
    std::size_t a = 0, b = 0;
    const int ww = std::stoi(text.substr(0, x), &a), hh = std::stoi(text.substr(x + 1), &b);
    if (a != x || b != text.size() - x - 1) return false;
    if (ww < 16 || hh < 16 || ww > 16384 || hh > 16384) return false;
    w = ww, h = hh;
    return true;
  } catch (...) {
    return false;
  }
}

// Only the first mode flag counts. A second --render or --render-bench falls through to the
// unknown-option branch and fails the parse. Any other argument starting with '-' fails too.
std::optional<RenderArgs> parse(int argc, char** argv) {
  RenderArgs a;
  std::vector<std::string> rest;
  bool mode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if (s == "--render" && !mode) {
      if (++i >= argc) return std::nullopt;
      a.out = argv[i];
      mode = true;
    } else if (s == "--render-bench" && !mode) {
      a.bench = true;
      mode = true;
    } else if (s == "--size") {
      if (++i >= argc || !parseSize(argv[i], a.width, a.height)) return std::nullopt;
    } else if (s == "--zoom") {
      if (++i >= argc || !parseNumber(argv[i], a.zoom) || !(a.zoom > 0)) return std::nullopt;
    } else if (s == "--at") {
      if (++i >= argc) return std::nullopt;
      const std::string v = argv[i];
      const auto comma = v.find(',');
      double e = 0, n = 0;
      if (comma == std::string::npos || !parseNumber(v.substr(0, comma), e) || !parseNumber(v.substr(comma + 1), n))
        return std::nullopt;
      a.at = std::pair(e, n);
    } else if (s.rfind("--size=", 0) == 0) {
      if (!parseSize(s.substr(7), a.width, a.height)) return std::nullopt;
    } else if (!s.empty() && s[0] == '-') {
      return std::nullopt;
    } else {
      rest.push_back(s);
    }
  }
  // Exactly one file must be named, and plain render mode also needs an output path.
  if (!mode || rest.size() != 1 || (!a.bench && a.out.empty())) return std::nullopt;
  a.file = rest.front();
  return a;
}

// Throws for anything but a project file; runRenderCommand turns the exception into exit code 1.
Job loadJob(const std::string& path) {
  if (!isProjectFile(path)) throw std::runtime_error("only project files (.vnproj) can be rendered: " + path);
  const FileBytes bytes(path);
  return std::make_shared<const Project>(deserializeProject(bytes.view()).project);
}

double ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

int render(const RenderArgs& a, PlanCanvas& canvas) {
  // The view is only changed when a zoom or a point is given; otherwise the fitted view is
  // rendered as is.
  if (a.zoom != 1 || a.at) {
    const draw::Projection base = canvas.baseProjection();
    const double z = std::clamp(a.zoom, draw::MIN_ZOOM, draw::zoomCeiling(base, 1));
    double panX = 0, panY = 0;
    if (a.at) {
      // Pans are in view pixels. With centreE 100, e 110, scale 2 and z 3, panX is -60. The north
      // offset is used with the opposite sign.
      panX = -(a.at->first - base.centreE) * base.scale * z;
      panY = (a.at->second - base.centreN) * base.scale * z;
    }
    canvas.setViewForBench(z, panX, panY, false);
  }
  const QImage img = canvas.renderFrame(1);
  QSaveFile f(QString::fromStdString(a.out));
  // QSaveFile replaces the target only on commit, so a failed open, encode or commit leaves any
  // earlier file untouched.
  if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "PNG") || !f.commit()) {
    std::fprintf(stderr, "varnel: cannot write %s\n", a.out.c_str());
    return 1;
  }
  return 0;
}

// Processor time of the whole process from std::clock, in milliseconds.
double cpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The JSON line holds wall-clock times. Processor times and the scene build time go to stderr so
// stdout stays parseable.
int bench(PlanCanvas& canvas, double sceneMs, double sceneCpuMs) {
  QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(1);
  // Processor time beside the wall clock: on a shared machine the wall clock also counts waiting.
  double c0 = cpuMs();
  // The first full-extent frame: the scene is built for the job, then the whole frame painted.
  const double first = sceneMs + canvas.timeFullFrame(target);
  const double firstCpu = sceneCpuMs + cpuMs() - c0;

  // A pan: frames while the middle button drags, over the base painted before the drag.
  constexpr int PAN_FRAMES = 20;
  double pan = 0;
  c0 = cpuMs();
  for (int i = 1; i <= PAN_FRAMES; ++i) {
    // Each frame moves the view a further 7 and 3 pixels, reaching 140 and 60 at frame 20.
    canvas.setViewForBench(1, 7.0 * i, 3.0 * i, true);
    pan += canvas.timeCachedFrame(target);
  }
  pan /= PAN_FRAMES;
  const double panCpu = (cpuMs() - c0) / PAN_FRAMES;

  // Zoomed in until the view covers about 1 % of the job's extent, at the middle and at four
  // places halfway out to the corners; each frame painted afresh.
  const draw::Projection base = canvas.baseProjection();
  double zoom = 10;
  // viewArea is the visible ground area. With a 1000 square-metre job and a 1000 square-metre
  // view, zoom is sqrt(1000 / 10) = 10. Zoom never drops below 1 or rises above the ceiling.
  // Without bounds it stays 10.
  if (const auto& b = canvas.fitBounds(); b && base.scale > 0) {
    const double jobArea = std::max(1.0, (b->maxE - b->minE) * (b->maxN - b->minN));
    const double viewArea = base.viewport.width * base.viewport.height / (base.scale * base.scale);
    zoom = std::clamp(std::sqrt(viewArea / (0.01 * jobArea)), 1.0, draw::zoomCeiling(base, 1));
  }
  // Half the distance from the centre to the padded edge, scaled by zoom. For a width of 1920 and
  // padding 20, this is (960 - 20) / 2 = 470 times zoom.
  const double qx = (base.viewport.width / 2 - base.viewport.padding) / 2 * zoom;
  const double qy = (base.viewport.height / 2 - base.viewport.padding) / 2 * zoom;
  constexpr int ZOOM_FRAMES = 5;
  const double offsets[ZOOM_FRAMES][2] = {{0, 0}, {qx, qy}, {-qx, qy}, {qx, -qy}, {-qx, -qy}};
  double zoomIn = 0;
  c0 = cpuMs();
  for (const auto& o : offsets) {
    canvas.setViewForBench(zoom, o[0], o[1], false);
    zoomIn += canvas.timeFullFrame(target);
  }
  zoomIn /= ZOOM_FRAMES;
  const double zoomInCpu = (cpuMs() - c0) / ZOOM_FRAMES;

  std::printf("{\"first\":%s,\"pan\":%s,\"zoomIn\":%s,\"points\":%zu,\"lines\":%zu}\n", num(first).c_str(),
              num(pan).c_str(), num(zoomIn).c_str(), canvas.pointCount(), canvas.lineCount());
  std::fprintf(stderr, "varnel: scene built in %s ms; processor time: first %s, pan %s, zoomIn %s ms\n",
               num(sceneMs).c_str(), num(firstCpu).c_str(), num(panCpu).c_str(), num(zoomInCpu).c_str());
  return 0;
}

}  // namespace

// Matches the flags at any position, even where they are the value of another option.
bool isRenderCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--render") || !std::strcmp(argv[i], "--render-bench")) return true;
  return false;
}

int runRenderCommand(int argc, char** argv) {
  const auto args = parse(argc, argv);
  if (!args) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // No window is ever shown: the offscreen platform needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Varnel"));
  try {
    const Job job = loadJob(args->file);
    PlanCanvas canvas;
    canvas.resize(args->width, args->height);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuMs();
    // The fit is requested before the job is set, and the timing covers both calls, so sceneMs is
    // the scene build for the fitted job.
    canvas.requestFit();
    canvas.setJob(job);
    const double sceneMs = ms(t0), sceneCpuMs = cpuMs() - c0;
    return args->bench ? bench(canvas, sceneMs, sceneCpuMs) : render(*args, canvas);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnel: %s\n", e.what());
    return 1;
  }
}

}  // namespace varnel
