/*
 * Builds a plan whose setup list is present but empty, and matches role texts exactly against the
 * nine roles.
 */
#include "cadastre/cif_plan.h"

namespace varnel::cadastre {

CifPlan emptyCifPlan() {
  CifPlan p;
  p.instrumentSetups.emplace();
  return p;
}

bool isPointRole(std::string_view role) {
  for (const char* r : POINT_ROLES)
    if (role == r) return true;
  return false;
}

}  // namespace varnel::cadastre
