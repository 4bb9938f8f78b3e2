// Field tables of every record: persisted name, member, and how the field is read and written.
// The reader and the writer of the project file both walk these tables, so the two cannot drift.
// Order is the order keys are written in.
#pragma once

#include <tuple>

#include "model/types.h"

namespace varnel::schema {

enum : unsigned {
  kReq = 1,      // written even when absent or empty
  kNumText = 2,  // a number in the file is read as its text
  kIntern = 4,   // a repeated short text: equal values share one allocation
  // In the tables kMust appears only inside COORD, always together with kReq.
  kMust = 8,     // a record without it is refused (a coordinate has no default to fall back on)
};

// One table entry. It ties a persisted key to a pointer to a member of C whose type M is the
// field's own C++ type (Str, double, OptNum, a vector, an optional record). A walker can therefore
// reach obj.*ptr the same way whether it is reading or writing.
template <class C, class M>
struct Field {
  // The key in the project file. It can differ from the member name, as "class" does for
  // CoordScheduleRow::klass.
  const char* name;
  M C::*ptr;
  // A bitwise OR of the flags above. 0 makes a plain optional field, because only kReq forces a
  // key out when the value is absent or empty.
  unsigned flags;
};
// Builds a Field with C and M deduced from the member pointer, so f("n", &C::n, COORD) inside NE's
// table gives Field<NE, double> without naming either type. Flags default to 0. Because f is
// constexpr, its calls can form each table's static constexpr tuple.
template <class C, class M>
constexpr Field<C, M> f(const char* n, M C::*p, unsigned fl = 0) {
  return {n, p, fl};
}

// Declared only. Each record type gets its table as an explicit specialization below, so naming
// Schema<T>::fields for a type without one fails to compile on the incomplete type.
template <class T>
struct Schema;

// Specializes Schema<T> with C as an alias of T, which lets every entry write &C::member. The
// fields are a tuple rather than an array because each Field has its own member type M. Tuple
// order is argument order. The macro is undefined after the last table so nothing else can use it.
#define VARNEL_SCHEMA(T, ...)                                   \
  template <>                                                   \
  struct Schema<T> {                                            \
    using C = T;                                                \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
  };

// Short spelling of kIntern for the tables. It marks texts that repeat across many records, such
// as layer, code, color, symbol, space and sheet.
constexpr unsigned I = kIntern;

// Flags for the northing and easting of NE, Point, TextLeader, TextAnnotation and BlockRef: always
// written, and a record without them is refused. RasterImage and Viewport positions carry only
// kReq, so a missing position does not refuse those records.
constexpr unsigned COORD = kReq | kMust;

// kNumText marks Str fields (and the Str list SurveyString::pts) whose file value may be a number,
// such as Point::pt, Hatch::boundary and LineScheduleEntry::string. LineScheduleEntry::ref is a
// double and has no such flag. Nested records, lists and optionals appear as plain fields, and
// each element type has its own table; for example Hatch::ring and DimensionSpec::a use NE's. No
// table lists a record's extra member. Project is the root table, running from schemaVersion to
// printSetup.
VARNEL_SCHEMA(NE, f("n", &C::n, COORD), f("e", &C::e, COORD))
VARNEL_SCHEMA(ArcSegment, f("at", &C::at, kReq), f("bulge", &C::bulge, kReq))
VARNEL_SCHEMA(CircleSpec, f("radius", &C::radius, kReq), f("n", &C::n), f("e", &C::e))
VARNEL_SCHEMA(Point, f("pt", &C::pt, kReq | kNumText), f("n", &C::n, COORD), f("e", &C::e, COORD), f("z", &C::z),
              f("code", &C::code, I), f("desc", &C::desc), f("note", &C::note), f("stringName", &C::stringName, I),
              f("symbol", &C::symbol, I), f("rot", &C::rot), f("symbolSize", &C::symbolSize),
              f("layer", &C::layer, I), f("color", &C::color, I), f("contourable", &C::contourable),
              f("heightOff", &C::heightOff), f("sigma", &C::sigma), f("space", &C::space, I),
              f("sheet", &C::sheet, I), f("drawOrder", &C::drawOrder))
VARNEL_SCHEMA(SurveyString, f("id", &C::id, kReq | kNumText), f("pts", &C::pts, kReq | kNumText),
              f("closed", &C::closed, kReq), f("arcs", &C::arcs), f("circle", &C::circle), f("layer", &C::layer, I),
              f("code", &C::code, I), f("color", &C::color, I), f("style", &C::style, I), f("weight", &C::weight),
              f("dashPattern", &C::dashPattern), f("breakline", &C::breakline), f("space", &C::space, I),
              f("sheet", &C::sheet, I), f("drawOrder", &C::drawOrder))
VARNEL_SCHEMA(Layer, f("name", &C::name, kReq), f("hex", &C::hex, kReq), f("visible", &C::visible, kReq),
              f("frozen", &C::frozen), f("locked", &C::locked), f("defaultStyle", &C::defaultStyle),
              f("defaultWeight", &C::defaultWeight), f("dashPattern", &C::dashPattern),
              f("contourable", &C::contourable), f("breakline", &C::breakline), f("heightOff", &C::heightOff))
VARNEL_SCHEMA(LayerFlags, f("name", &C::name, kReq), f("visible", &C::visible, kReq), f("frozen", &C::frozen),
              f("locked", &C::locked))
VARNEL_SCHEMA(NamedLayerState, f("name", &C::name, kReq), f("layers", &C::layers, kReq))
VARNEL_SCHEMA(TextFormat, f("bold", &C::bold), f("italic", &C::italic), f("underline", &C::underline),
              f("strike", &C::strike), f("overline", &C::overline), f("mask", &C::mask),
              f("maskColor", &C::maskColor))
VARNEL_SCHEMA(MtextRun, f("text", &C::text, kReq), f("color", &C::color), f("heightFactor", &C::heightFactor),
              f("bold", &C::bold), f("italic", &C::italic))
VARNEL_SCHEMA(TextLeader, f("n", &C::n, COORD), f("e", &C::e, COORD), f("arrow", &C::arrow), f("align", &C::align),
              f("side", &C::side))
VARNEL_SCHEMA(DimensionSpec, f("kind", &C::kind, kReq), f("a", &C::a, kReq), f("b", &C::b, kReq),
              f("pos", &C::pos, kReq))
VARNEL_SCHEMA(TextAnnotation, f("id", &C::id, kReq), f("text", &C::text, kReq), f("n", &C::n, COORD),
              f("e", &C::e, COORD), f("height", &C::height, kReq), f("rot", &C::rot), f("anchor", &C::anchor, I),
              f("vAlign", &C::vAlign, I), f("fontFamily", &C::fontFamily, I), f("widthFactor", &C::widthFactor),
              f("oblique", &C::oblique), f("lineSpacing", &C::lineSpacing), f("fmt", &C::fmt), f("runs", &C::runs),
              f("layer", &C::layer, I), f("color", &C::color, I), f("leader", &C::leader), f("dim", &C::dim),
              f("srcString", &C::srcString, kNumText), f("space", &C::space, I), f("sheet", &C::sheet, I))
VARNEL_SCHEMA(TextStyle, f("name", &C::name, kReq), f("height", &C::height, kReq), f("fontFamily", &C::fontFamily))
VARNEL_SCHEMA(Gradient, f("from", &C::from, kReq), f("to", &C::to, kReq), f("angle", &C::angle))
VARNEL_SCHEMA(PatternLine, f("angle", &C::angle, kReq), f("origin", &C::origin, kReq), f("delta", &C::delta, kReq),
              f("dash", &C::dash))
VARNEL_SCHEMA(Hatch, f("id", &C::id, kReq), f("boundary", &C::boundary, kReq | kNumText), f("ring", &C::ring),
              f("paths", &C::paths), f("pattern", &C::pattern, kReq | I), f("angle", &C::angle),
              f("spacing", &C::spacing), f("color", &C::color, I), f("layer", &C::layer, I),
              f("opacity", &C::opacity), f("opaque", &C::opaque), f("gradient", &C::gradient),
              f("patternDef", &C::patternDef), f("wipeout", &C::wipeout), f("space", &C::space, I),
              f("sheet", &C::sheet, I), f("drawOrder", &C::drawOrder))
VARNEL_SCHEMA(BlockDef, f("name", &C::name, kReq), f("points", &C::points, kReq), f("strings", &C::strings, kReq),
              f("annotations", &C::annotations, kReq), f("hatches", &C::hatches))
VARNEL_SCHEMA(BlockRef, f("id", &C::id, kReq), f("name", &C::name, kReq | I), f("n", &C::n, COORD),
              f("e", &C::e, COORD), f("rot", &C::rot), f("scale", &C::scale), f("layer", &C::layer, I),
              f("space", &C::space, I), f("sheet", &C::sheet, I), f("drawOrder", &C::drawOrder))
VARNEL_SCHEMA(RasterImage, f("id", &C::id, kReq), f("src", &C::src, kReq), f("name", &C::name), f("n", &C::n, kReq),
              f("e", &C::e, kReq), f("width", &C::width, kReq), f("height", &C::height, kReq), f("rot", &C::rot),
              f("opacity", &C::opacity), f("onTop", &C::onTop), f("layer", &C::layer, I), f("space", &C::space, I),
              f("sheet", &C::sheet, I))
VARNEL_SCHEMA(Layout, f("name", &C::name, kReq))
VARNEL_SCHEMA(Viewport, f("id", &C::id, kReq), f("layout", &C::layout), f("n", &C::n, kReq), f("e", &C::e, kReq),
              f("width", &C::width, kReq), f("height", &C::height, kReq), f("viewN", &C::viewN, kReq),
              f("viewE", &C::viewE, kReq), f("viewHeight", &C::viewHeight, kReq), f("twist", &C::twist),
              f("layer", &C::layer))
VARNEL_SCHEMA(Surveyor, f("name", &C::name), f("firm", &C::firm), f("licence", &C::licence))
VARNEL_SCHEMA(PlanMeta, f("planNumber", &C::planNumber), f("surveyor", &C::surveyor),
              f("surveyorId", &C::surveyorId), f("surveyorRef", &C::surveyorRef), f("headOfPower", &C::headOfPower),
              f("purposeOfSurvey", &C::purposeOfSurvey), f("surveyType", &C::surveyType),
              f("titleSystem", &C::titleSystem), f("surveyDate", &C::surveyDate),
              f("certificateDate", &C::certificateDate), f("datumZone", &C::datumZone), f("lga", &C::lga),
              f("locality", &C::locality), f("parish", &C::parish), f("county", &C::county))
VARNEL_SCHEMA(TinEdits, f("removed", &C::removed, kReq), f("added", &C::added, kReq))
VARNEL_SCHEMA(LineScheduleEntry, f("ref", &C::ref, kReq), f("string", &C::string, kReq | kNumText),
              f("bearing", &C::bearing, kReq), f("distance", &C::distance, kReq), f("arc", &C::arc, kReq),
              f("rad", &C::rad, kReq), f("dimsHeight", &C::dimsHeight))
VARNEL_SCHEMA(LineSchedule, f("header", &C::header), f("entries", &C::entries, kReq))
VARNEL_SCHEMA(CoordScheduleRow, f("mark", &C::mark, kReq), f("easting", &C::easting, kReq),
              f("northing", &C::northing, kReq), f("class", &C::klass, kReq), f("pu", &C::pu, kReq),
              f("method", &C::method, kReq), f("state", &C::state, kReq))
VARNEL_SCHEMA(CoordSchedule, f("header", &C::header), f("rows", &C::rows, kReq), f("date", &C::date),
              f("zone", &C::zone), f("datum", &C::datum), f("csf", &C::csf))
VARNEL_SCHEMA(LegendOverride, f("code", &C::code, kReq), f("hidden", &C::hidden), f("label", &C::label))
VARNEL_SCHEMA(LegendCustom, f("label", &C::label, kReq), f("symbol", &C::symbol, kReq))
VARNEL_SCHEMA(CodeLegendConfig, f("show", &C::show), f("overrides", &C::overrides), f("custom", &C::custom),
              f("title", &C::title))
VARNEL_SCHEMA(Rgb, f("r", &C::r, kReq), f("g", &C::g, kReq), f("b", &C::b, kReq))
VARNEL_SCHEMA(PlotStyle, f("aci", &C::aci, kReq), f("name", &C::name), f("color", &C::color),
              f("lineweightMm", &C::lineweightMm), f("screen", &C::screen))
VARNEL_SCHEMA(PlotStyleTable, f("name", &C::name, kReq), f("styles", &C::styles, kReq))
VARNEL_SCHEMA(PlotWindow, f("minN", &C::minN, kReq), f("maxN", &C::maxN, kReq), f("minE", &C::minE, kReq),
              f("maxE", &C::maxE, kReq))
VARNEL_SCHEMA(PrintSetup, f("paper", &C::paper), f("orientation", &C::orientation), f("scaleMode", &C::scaleMode),
              f("stdScale", &C::stdScale), f("customScale", &C::customScale), f("plotArea", &C::plotArea),
              f("plotWindow", &C::plotWindow))
VARNEL_SCHEMA(AuditEntry, f("ts", &C::ts, kReq), f("who", &C::who), f("action", &C::action, kReq | I),
              f("detail", &C::detail))
VARNEL_SCHEMA(CustomSymbol, f("id", &C::id, kReq), f("label", &C::label), f("src", &C::src, kReq), f("w", &C::w),
              f("h", &C::h))
VARNEL_SCHEMA(Project, f("schemaVersion", &C::schemaVersion, kReq), f("name", &C::name, kReq),
              f("created", &C::created, kReq), f("modified", &C::modified, kReq), f("crs", &C::crs),
              f("surveyor", &C::surveyor), f("points", &C::points, kReq), f("strings", &C::strings, kReq),
              f("annotations", &C::annotations), f("layers", &C::layers, kReq), f("layerStates", &C::layerStates),
              f("audit", &C::audit), f("tinEdits", &C::tinEdits), f("planMeta", &C::planMeta),
              f("blocks", &C::blocks), f("blockRefs", &C::blockRefs), f("codeLegend", &C::codeLegend),
              f("plotStyle", &C::plotStyle), f("codesetType", &C::codesetType), f("textStyles", &C::textStyles),
              f("customSymbols", &C::customSymbols), f("hatches", &C::hatches), f("layouts", &C::layouts),
              f("viewports", &C::viewports), f("lineSchedule", &C::lineSchedule),
              f("coordSchedule", &C::coordSchedule), f("rawFieldbook", &C::rawFieldbook),
              f("markOrder", &C::markOrder), f("images", &C::images), f("printSetup", &C::printSetup))

#undef VARNEL_SCHEMA

}  // namespace varnel::schema
