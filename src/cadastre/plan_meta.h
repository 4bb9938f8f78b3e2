// Editing the job's plan information one field at a time, as the "Plan information" panel does:
// each change is its own job value (one undo step), and an unchanged value returns the same job.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/rules.h"
#include "model/types.h"

namespace varnel::cadastre {

struct PlanMetaFieldInfo {
  const char* key;    // the persisted name
  const char* label;  // the panel's label
  bool list = false;  // one entry per line
};

// Every field of the plan information, in the panel's order.
const std::vector<PlanMetaFieldInfo>& planMetaFields();

// The field's text as the panel shows it (a list one entry per line, the zone as digits).
std::string planMetaFieldText(const Project& job, std::string_view key);

// Sets one field from the panel's text: trimmed (each line of a list, empty lines dropped), blank
// meaning absent; the zone must be a whole number from 1 to 60. Stamps `modified`. The same job when
// nothing changes; OperationError for an unknown key or a bad zone.
Job setPlanMetaField(const Job& job, std::string_view key, std::string_view text, const Clock& clock);

}  // namespace varnel::cadastre
