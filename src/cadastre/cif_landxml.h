// Reading and writing a plan as ePlan LandXML (a Cadastral Information File).
//
// The reader is tolerant: one pass over the document, elements matched by local name wherever they
// sit, what it does not know ignored, unreadable records skipped with a warning. It reads both the
// attribute forms older writers used and the element forms a conforming file uses (HeadOfPower,
// PurposeOfSurvey, AdministrativeArea, Title, nested Parcels naming a multipart parcel's parts,
// RedHorizontalPosition marking a monument's reduced position).
//
// The writer produces LandXML 1.2 that validates against the published schema except for three
// attributes the schema lacks (the header's surveyDate, certificateDate and titleType). Angles and
// directions are declared "decimal dd.mm.ss"; survey roles and observation purposes the schema's
// enumerations lack are written in `desc`, where the reader finds them again. Only stated values are
// written: a missing azimuth or distance stays missing, so a plan that lacks a dimension still lacks
// it after a round trip. Writing then reading gives the same plan except: coordinates to 3 decimals
// (arc centres to 4, so curve bulges agree closely rather than exactly), azimuths to whole seconds,
// distances, radii and arc lengths to 3 decimals, the setup and observation ids the writer mints, and
// what a CIF does not carry (addresses, plans used, the line schedule, annotation placements, a
// bearing datum unlike the horizontal one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cadastre/cif_plan.h"

namespace varnel::cadastre {

struct CifReadResult {
  CifPlan plan;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// Never throws on content: text that is not XML gives the error "Could not parse XML" and the empty
// plan.
CifReadResult landxmlToCifPlan(std::string bytes);

// The LandXML text of a plan; `nowMs` (milliseconds since 1970, UTC) gives the root's date and time.
std::string buildCifLandXML(const CifPlan& plan, std::int64_t nowMs);

// A packed DDD.MMSS text of a bearing at whole seconds ("123.4530"); a bearing that rounds to a full
// turn is "0.0000". Empty for a non-finite bearing.
std::string packedAzimuthText(double deg);

// The export file name of a plan: "{plan number, else job name, else plan}.xml", with path
// separators, characters Windows reserves and control characters removed.
std::string cifFileName(std::string_view planNumber, std::string_view jobName);

}  // namespace varnel::cadastre
