// The cadastral plan as a Cadastral Information File states it: a flat record of points, monuments,
// parcels, stated observations, setups, annotations and the survey header, which the conformance
// checks read.
//
// Geometry names points, as a CIF does with its point references, so topology and connectivity can be
// checked by name. Bearings are decimal degrees clockwise from grid north; in the file they are packed
// DDD.MMSS. Distances and coordinates are metres, areas square metres. Absent optional fields are
// empty optionals (or empty texts where the field is a plain text).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varnel::cadastre {

// The nine survey roles of a plan point, in the order the model lists them.
inline constexpr const char* POINT_ROLES[] = {"boundary", "reference", "traverse", "sideshot", "control",
                                              "natural boundary", "administrative", "occupation",
                                              "building return"};

struct CadastralPoint {
  std::string name;
  double n = 0, e = 0;
  std::optional<double> z;
  std::optional<std::string> pntSurv;
  friend bool operator==(const CadastralPoint&, const CadastralPoint&) = default;
};

struct Monument {
  std::optional<std::string> name;
  std::string pntRef;
  std::optional<std::string> type, state, condition;
  // A mark with a reduced horizontal position (a RedHorizontalPosition observed from a setup on it).
  std::optional<bool> hasReducedPosition;
  friend bool operator==(const Monument&, const Monument&) = default;
};

struct ParcelGeometry {
  std::vector<std::string> pointRefs;
  // Dense, one per reference: the bulge of the segment from that vertex to the next (0 straight).
  std::optional<std::vector<double>> bulges;
  bool closed = false;
  friend bool operator==(const ParcelGeometry&, const ParcelGeometry&) = default;
};

struct Parcel {
  std::string name;
  std::string klass;  // `class`: "Lot", "Road", ... or any other text; empty when the file has none
  std::optional<std::string> state, useOfParcel, format, desc, titleRef;
  std::optional<double> area;
  std::optional<ParcelGeometry> geometry;
  std::optional<std::vector<std::string>> parts;
  std::optional<bool> isPart;
  friend bool operator==(const Parcel&, const Parcel&) = default;
};

struct Observation {
  std::optional<std::string> id;
  std::string purpose = "normal";
  std::string from, to;
  std::optional<double> azimuth, distance;
  std::optional<bool> isArc;
  // What an arc observation states besides its chord azimuth, kept to be written back.
  std::optional<double> radius, arcLength;
  std::optional<std::string> rot;  // "cw" or "ccw"
  friend bool operator==(const Observation&, const Observation&) = default;
};

struct AnnotationPlacement {
  std::string text;
  double n = 0, e = 0, height = 0;
  std::optional<double> rotation, width;
  friend bool operator==(const AnnotationPlacement&, const AnnotationPlacement&) = default;
};

struct Annotation {
  std::string type;
  std::optional<std::vector<std::string>> pclRef;
  std::optional<std::string> description;
  std::optional<AnnotationPlacement> placement;
  friend bool operator==(const Annotation&, const Annotation&) = default;
};

struct Datum {
  std::optional<std::string> horizontal, bearing;
  std::optional<int> zone;
  friend bool operator==(const Datum&, const Datum&) = default;
};

struct SurveyHeader {
  std::optional<std::vector<std::string>> headOfPower, purposeOfSurvey;
  std::optional<std::string> surveyor, surveyType, titleSystem, surveyDate, certificateDate, surveyorRef,
      surveyorId;
  friend bool operator==(const SurveyHeader&, const SurveyHeader&) = default;
};

struct AdminArea {
  std::optional<std::string> lga, locality, parish, county;
  friend bool operator==(const AdminArea&, const AdminArea&) = default;
};

struct AddressEntry {
  std::string lot;
  std::optional<std::string> number, street, streetType, locality;
  friend bool operator==(const AddressEntry&, const AddressEntry&) = default;
};

struct InstrumentSetup {
  std::string id, pntRef;
  friend bool operator==(const InstrumentSetup&, const InstrumentSetup&) = default;
};

struct ScheduleRow {
  double ref = 0;
  std::optional<std::string> bearing, distance, arc, rad;
  std::optional<bool> drifted, marked;
  friend bool operator==(const ScheduleRow&, const ScheduleRow&) = default;
};

struct CifPlan {
  std::optional<std::string> planNumber;
  std::optional<SurveyHeader> header;
  std::optional<Datum> datum;
  std::optional<AdminArea> adminArea;
  std::optional<std::vector<AddressEntry>> addresses;
  std::optional<std::vector<std::string>> plansUsed;
  std::vector<CadastralPoint> points;
  std::vector<Monument> monuments;
  std::vector<Parcel> parcels;
  std::vector<Observation> observations;
  std::optional<std::vector<InstrumentSetup>> instrumentSetups;
  std::vector<Annotation> annotations;
  std::optional<std::vector<ScheduleRow>> lineSchedule;
  friend bool operator==(const CifPlan&, const CifPlan&) = default;
};

// Empty lists for points, monuments, parcels, observations, setups and annotations.
CifPlan emptyCifPlan();

// Whether `role` is one of the nine survey roles (exact text).
bool isPointRole(std::string_view role);

}  // namespace varnel::cadastre
