// A plan as JSON under the model's field names (absent optionals omitted, bearings in decimal
// degrees), for varnel-cli and reports.
#pragma once

#include <string>

#include "cadastre/cif_plan.h"

namespace varnel::cadastre {

void appendCifPlanJson(std::string& out, const CifPlan& plan);

}  // namespace varnel::cadastre
