// The job and its records. Field names are the persisted names of the project file.
//
// Conventions: `Str` and `OptNum` fields are optional unless commented "required" (absent means the
// stated default); `std::optional<bool>` is a three-state flag whose `false` is a real override.
// Persisted enumerations are kept as their texts, so a value written by a newer program survives.
// `extra` holds the members a reader did not know, as compact JSON text, written back on save.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/num.h"
#include "model/pvec.h"
#include "model/str.h"

namespace varnel {

inline constexpr int SCHEMA_VERSION = 59;

// Compact JSON text of an arbitrary value (or of an object's unknown members), absent when none.
struct RawJson {
  Str text;
  bool has() const { return text.has(); }
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

struct NE {
  double n = 0, e = 0;
  RawJson extra;
  friend bool operator==(const NE&, const NE&) = default;
};

struct ArcSegment {
  int at = 0;         // required: index of the segment's first vertex
  double bulge = 0;   // required: tan(included angle / 4), positive counter-clockwise
  RawJson extra;
};

struct CircleSpec {
  double radius = 0;  // required
  OptNum n, e;        // the centre (absent only in files before the centre was carried)
  RawJson extra;
};

struct Point {
  Str pt;             // required
  double n = 0, e = 0;  // required
  OptNum z;
  Str code, desc, note, stringName, symbol;
  OptNum rot, symbolSize;
  Str layer, color;
  std::optional<bool> contourable, heightOff;
  OptNum sigma;
  Str space, sheet;
  OptNum drawOrder;
  RawJson extra;
};

struct SurveyString {
  Str id;                   // required (a number in a file is read as its text)
  std::vector<Str> pts;     // required
  bool closed = false;      // required
  std::vector<ArcSegment> arcs;
  std::optional<CircleSpec> circle;
  Str layer, code, color, style;
  OptNum weight;
  std::optional<std::vector<double>> dashPattern;
  std::optional<bool> breakline;
  Str space, sheet;
  OptNum drawOrder;
  RawJson extra;
};

struct Layer {
  Str name;            // required
  Str hex;             // required
  bool visible = true; // required
  std::optional<bool> frozen, locked;
  Str defaultStyle;
  OptNum defaultWeight;
  std::optional<std::vector<double>> dashPattern;
  std::optional<bool> contourable, breakline, heightOff;
  RawJson extra;
};

struct LayerFlags {
  Str name;
  bool visible = true;
  std::optional<bool> frozen, locked;
  RawJson extra;
};

struct NamedLayerState {
  Str name;
  std::vector<LayerFlags> layers;
  RawJson extra;
};

struct TextFormat {
  std::optional<bool> bold, italic, underline, strike, overline, mask;
  Str maskColor;
  RawJson extra;
};

struct MtextRun {
  Str text;  // required
  Str color;
  OptNum heightFactor;
  std::optional<bool> bold, italic;
  RawJson extra;
};

struct TextLeader {
  double n = 0, e = 0;  // required: the arrow tip
  std::optional<bool> arrow;
  Str align, side;
  RawJson extra;
};

struct DimensionSpec {
  Str kind;  // required: "linear" or "aligned"
  NE a, b, pos;
  RawJson extra;
};

struct TextAnnotation {
  Str id, text;          // required
  double n = 0, e = 0;   // required
  double height = 1;     // required
  OptNum rot;
  Str anchor, vAlign, fontFamily;
  OptNum widthFactor, oblique, lineSpacing;
  std::optional<TextFormat> fmt;
  std::optional<std::vector<MtextRun>> runs;
  Str layer, color;
  std::optional<TextLeader> leader;
  std::optional<DimensionSpec> dim;
  Str srcString;         // a number in a file is read as its text
  Str space, sheet;
  RawJson extra;
};

struct TextStyle {
  Str name;
  double height = 1;
  Str fontFamily;
  RawJson extra;
};

struct Gradient {
  Str from, to;
  OptNum angle;
  RawJson extra;
};

struct PatternLine {
  double angle = 0;
  std::vector<double> origin, delta;
  std::optional<std::vector<double>> dash;
  RawJson extra;
};

struct Hatch {
  Str id;        // required
  Str boundary;  // required ("" when the hatch carries its own ring)
  std::optional<std::vector<NE>> ring;
  std::optional<std::vector<std::vector<NE>>> paths;
  Str pattern;   // required
  OptNum angle, spacing;
  Str color, layer;
  OptNum opacity;
  std::optional<bool> opaque;
  std::optional<Gradient> gradient;
  std::optional<std::vector<PatternLine>> patternDef;
  std::optional<bool> wipeout;
  Str space, sheet;
  OptNum drawOrder;
  RawJson extra;
};

struct BlockDef {
  Str name;
  std::vector<Point> points;
  std::vector<SurveyString> strings;
  std::vector<TextAnnotation> annotations;
  std::optional<std::vector<Hatch>> hatches;
  RawJson extra;
};

struct BlockRef {
  Str id, name;          // required
  double n = 0, e = 0;   // required
  OptNum rot, scale;
  Str layer, space, sheet;
  OptNum drawOrder;
  RawJson extra;
};

struct RasterImage {
  Str id, src;  // required
  Str name;
  double n = 0, e = 0, width = 1, height = 1;  // required
  OptNum rot, opacity;
  std::optional<bool> onTop;
  Str layer, space, sheet;
  RawJson extra;
};

struct Layout {
  Str name;
  RawJson extra;
};

struct Viewport {
  Str id;
  Str layout;
  double n = 0, e = 0, width = 0, height = 0, viewN = 0, viewE = 0, viewHeight = 0;
  OptNum twist;
  Str layer;
  RawJson extra;
};

struct Surveyor {
  Str name, firm, licence;
  RawJson extra;
};

struct PlanMeta {
  Str planNumber, surveyor, surveyorId, surveyorRef, headOfPower, purposeOfSurvey, surveyType,
      titleSystem, surveyDate, certificateDate;
  OptNum datumZone;
  Str lga, locality, parish, county;
  RawJson extra;
};

struct TinEdits {
  std::vector<Str> removed;
  std::vector<std::vector<Str>> added;
  RawJson extra;
};

struct LineScheduleEntry {
  double ref = 0;
  Str string, bearing, distance, arc, rad;
  OptNum dimsHeight;
  RawJson extra;
};

struct LineSchedule {
  Str header;
  std::vector<LineScheduleEntry> entries;
  RawJson extra;
};

struct CoordScheduleRow {
  Str mark, easting, northing, klass, pu, method, state;  // `klass` is persisted as "class"
  RawJson extra;
};

struct CoordSchedule {
  Str header;
  std::vector<CoordScheduleRow> rows;
  Str date, zone, datum, csf;
  RawJson extra;
};

struct LegendOverride {
  Str code;
  std::optional<bool> hidden;
  Str label;
  RawJson extra;
};

struct LegendCustom {
  Str label, symbol;
  RawJson extra;
};

struct CodeLegendConfig {
  std::optional<bool> show;
  std::optional<std::vector<LegendOverride>> overrides;
  std::optional<std::vector<LegendCustom>> custom;
  Str title;
  RawJson extra;
};

struct Rgb {
  double r = 0, g = 0, b = 0;
  RawJson extra;
};

struct PlotStyle {
  double aci = 0;
  Str name;
  std::optional<Rgb> color;
  OptNum lineweightMm;
  OptNum screen;
  RawJson extra;
};

struct PlotStyleTable {
  Str name;
  std::vector<PlotStyle> styles;
  RawJson extra;
};

struct PlotWindow {
  double minN = 0, maxN = 0, minE = 0, maxE = 0;
  RawJson extra;
};

struct PrintSetup {
  Str paper, orientation, scaleMode;
  OptNum stdScale;
  Str customScale, plotArea;
  std::optional<PlotWindow> plotWindow;
  RawJson extra;
};

struct AuditEntry {
  Str ts;
  Str who;
  Str action;
  Str detail;
  RawJson extra;
};

struct CustomSymbol {
  Str id, label, src;
  OptNum w, h;
  RawJson extra;
};

// The whole job. Copying is cheap (lists are persistent); a job is handed around as `Job`, a shared
// pointer to an immutable Project whose identity tells whether an operation changed anything.
struct Project {
  int schemaVersion = SCHEMA_VERSION;
  Str name, created, modified;  // required
  Str crs;
  std::optional<Surveyor> surveyor;
  PVec<Point> points;           // required
  PVec<SurveyString> strings;   // required
  PVec<TextAnnotation> annotations;
  PVec<Layer> layers;           // required, never empty after a commit
  std::vector<NamedLayerState> layerStates;
  PVec<AuditEntry> audit;
  std::optional<TinEdits> tinEdits;
  std::optional<PlanMeta> planMeta;
  std::vector<BlockDef> blocks;
  PVec<BlockRef> blockRefs;
  std::optional<CodeLegendConfig> codeLegend;
  std::optional<PlotStyleTable> plotStyle;
  Str codesetType;
  std::vector<TextStyle> textStyles;
  std::vector<CustomSymbol> customSymbols;
  PVec<Hatch> hatches;
  std::vector<Layout> layouts;
  std::vector<Viewport> viewports;
  std::optional<LineSchedule> lineSchedule;
  std::optional<CoordSchedule> coordSchedule;
  RawJson rawFieldbook;  // the raw fieldbook, kept as its JSON until the fieldbook model reads it
  std::vector<Str> markOrder;
  PVec<RasterImage> images;
  std::optional<PrintSetup> printSetup;
  RawJson extra;
};

using Job = std::shared_ptr<const Project>;

// A new job value from a project (the one place a Project becomes shared).
inline Job makeJob(Project p) { return std::make_shared<const Project>(std::move(p)); }

}  // namespace varnel
