/*
 * Maps the plan information panel's field keys onto PlanMeta members and converts between stored
 * values and the panel's text. textField resolves a text key to a pointer-to-member, which lets
 * planMetaFieldText and setPlanMetaField share one path for every text field. datumZone is a
 * number, so both functions test for it first. The two list fields are stored one entry per line;
 * when read back, semicolons also split them. Setting a value returns the same job when nothing
 * changes; otherwise it copies the Project, stamps modified and builds a new job.
 */
#include "cadastre/plan_meta.h"

#include <cmath>

#include "cadastre/text.h"
#include "model/operation_error.h"

namespace varnel::cadastre {
namespace {

// Linear scan of a fixed table. Any key not in the table returns nullptr, including "datumZone",
// so callers must handle the zone before calling this.
Str PlanMeta::*textField(std::string_view key) {
  static const std::pair<const char*, Str PlanMeta::*> map[] = {
      {"planNumber", &PlanMeta::planNumber},     {"surveyor", &PlanMeta::surveyor},
      {"surveyorId", &PlanMeta::surveyorId},     {"surveyorRef", &PlanMeta::surveyorRef},
      {"headOfPower", &PlanMeta::headOfPower},   {"purposeOfSurvey", &PlanMeta::purposeOfSurvey},
      {"surveyType", &PlanMeta::surveyType},     {"titleSystem", &PlanMeta::titleSystem},
      {"surveyDate", &PlanMeta::surveyDate},     {"certificateDate", &PlanMeta::certificateDate},
      {"lga", &PlanMeta::lga},                   {"locality", &PlanMeta::locality},
      {"parish", &PlanMeta::parish},             {"county", &PlanMeta::county}};
  for (const auto& [k, m] : map)
    if (key == k) return m;
  return nullptr;
}

}  // namespace

// Built once on first call. The third member, true only for the two list fields, marks entries
// shown one per line.
const std::vector<PlanMetaFieldInfo>& planMetaFields() {
  static const std::vector<PlanMetaFieldInfo> fields = {
      {"planNumber", "Plan number"},
      {"surveyor", "Surveyor"},
      {"surveyorId", "Surveyor registration"},
      {"surveyorRef", "Surveyor's reference"},
      {"headOfPower", "Heads of power", true},
      {"purposeOfSurvey", "Purposes of survey", true},
      {"surveyType", "Survey type"},
      {"titleSystem", "Title system"},
      {"surveyDate", "Survey date"},
      {"certificateDate", "Certificate date"},
      {"datumZone", "MGA zone"},
      {"lga", "Local government area"},
      {"locality", "Locality"},
      {"parish", "Parish"},
      {"county", "County"},
  };
  return fields;
}

std::string planMetaFieldText(const Project& job, std::string_view key) {
  // A job with no planMeta shows every field as empty.
  if (!job.planMeta) return {};
  if (key == "datumZone") {
    const OptNum z = job.planMeta->datumZone;
    if (!z.has()) return {};
    const double v = z.value();
    // A whole value below 1e9 in magnitude is printed through long long, so 56.0 shows as "56"
    // rather than std::to_string's "56.000000"; the bound keeps the cast in range.
    return v == std::floor(v) && std::fabs(v) < 1e9 ? std::to_string(static_cast<long long>(v)) : std::to_string(v);
  }
  if (auto m = textField(key)) {
    std::string s = ((*job.planMeta).*m).str();
    // Lists written with semicolons by older files show one entry per line as well.
    if (key == "headOfPower" || key == "purposeOfSurvey") {
      std::string out;
      // Example: stored "Act A; Act B" is shown as "Act A\nAct B", each piece trimmed and empty
      // pieces dropped.
      for (const auto& v : splitList(s, ";\r\n")) out += (out.empty() ? "" : "\n") + v;
      return out;
    }
    return s;
  }
  // An unknown key yields empty text here, while setPlanMetaField throws for it.
  return {};
}

Job setPlanMetaField(const Job& job, std::string_view key, std::string_view text, const Clock& clock) {
  PlanMeta meta = job->planMeta.value_or(PlanMeta{});
  if (key == "datumZone") {
    OptNum zone;
    if (!trim(text).empty()) {
      // Blank text clears the zone. Otherwise " 56 " is accepted, while "55.5", "0" and "61" are
      // refused.
      const auto v = wholeNumber(text);
      if (!v || *v != std::floor(*v) || *v < 1 || *v > 60)
        throw OperationError("The zone must be a whole number from 1 to 60.");
      zone = *v;
    }
    // Returning the same job when nothing changed avoids an undo step and a new modified stamp.
    if (zone == meta.datumZone) return job;
    meta.datumZone = zone;
  } else {
    Str PlanMeta::*m = textField(key);
    if (!m) throw OperationError("Unknown plan information field " + std::string(key) + ".");
    std::string value;
    if (key == "headOfPower" || key == "purposeOfSurvey") {
      // Only line breaks split the panel text, so a semicolon typed by the user stays inside its
      // entry.
      for (const auto& v : splitList(text, "\r\n")) value += (value.empty() ? "" : "\n") + v;
    } else {
      value = std::string(trim(text));
    }
    // Empty text is stored as a default Str, the same as an absent field, so clearing an absent
    // field is no change.
    const Str next = value.empty() ? Str() : Str(value);
    if (next == meta.*m) return job;
    // An older file's "a; b" shown as two lines and committed unchanged is no change either.
    if ((key == "headOfPower" || key == "purposeOfSurvey") && planMetaFieldText(*job, key) == value) return job;
    meta.*m = next;
  }
  // The changed meta goes into a copy of the project, stamped with the clock's current time, and
  // the copy is wrapped as a new job.
  Project p = *job;
  p.planMeta = meta;
  p.modified = Str(isoTimestamp(clock.nowMs()));
  return makeJob(std::move(p));
}

}  // namespace varnel::cadastre
