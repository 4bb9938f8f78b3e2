// Whole-job coordinate operations: the GDA94 <-> GDA2020 datum shift (7-parameter or NTv2 grid)
// and ground <-> grid scaling about a base point.
//
// Every entity with model-space coordinates moves with the points, so a drafted plan stays
// together: text (with leader tips and dimension points), circle centres, hatch rings, block
// insertions, pictures, the model-space centre of sheet viewports and the plot window. Paper-space
// entities (sheet content) stay put. Heights never change. Lines follow their points by id.
//
// The datum shift takes each grid position back to latitude and longitude in the job's MGA zone
// (mgaZoneFromCrs, southern hemisphere), transforms it, and projects it again in the same zone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "geodesy/crs.h"
#include "geodesy/ntv2.h"
#include "geom/plane.h"
#include "model/types.h"

namespace varnel {

enum class DatumDirection { to2020, to94 };

struct DatumShiftResult {
  Job project;            // the new job (the very same job only when given no job)
  std::size_t updated = 0;  // points moved
  double meanShift = 0;     // mean horizontal movement of those points, m (0 for none)
};
struct Ntv2ShiftResult : DatumShiftResult {
  std::size_t fallback = 0;  // points outside the grid, moved by the 7-parameter transformation
};

// The direction a datum window offers first: towards GDA94 for a job on a GDA2020 reference,
// otherwise towards GDA2020.
DatumDirection defaultDatumDirection(std::string_view crs);
// True when the job's reference already names the target datum (the window asks before shifting).
bool alreadyOnTargetDatum(std::string_view crs, DatumDirection direction);
// The reference after the shift: "EPSG:78{zone}" for to2020, "EPSG:283{zone}" for to94.
std::string shiftedCrs(std::string_view crs, DatumDirection direction);

DatumShiftResult shiftProjectDatum(const Job& job, DatumDirection direction);
// Points inside the grid move by the grid (forward for to2020, inverse for to94); the others by the
// 7-parameter transformation, counted in `fallback`. A grid from GDA2020 to GDA94 is used the other
// way round. Throws Ntv2Error for a grid that is not between GDA94 and GDA2020.
Ntv2ShiftResult shiftProjectDatumNtv2(const Job& job, const Ntv2Grid& grid, DatumDirection direction);

// "Datum shifted to GDA2020: 12 points moved, mean shift 1.503 m."
std::string datumSummary(const DatumShiftResult& result, DatumDirection direction);
// "NTv2 datum shift to GDA2020: 12 points moved, mean shift 1.503 m, 2 via conformal fallback
// (outside grid)." (the fallback part only when some points fell back)
std::string ntv2Summary(const Ntv2ShiftResult& result, DatumDirection direction);
// The live preview line: "{n} point(s) · mean shift {m} m · new CRS {code}", with
// " · {k} via conformal fallback (outside grid)" when a grid result has fallbacks.
std::string datumPreview(const DatumShiftResult& result, const std::string& newCrs, std::size_t fallback = 0);

struct ScaleResult {
  Job project;
  std::size_t scaled = 0;  // points scaled
};
// Each targeted point becomes base + (point − base)·factor in n and e. With no target ids the whole
// job scales: every model-space entity as described above, circle radii and picture sizes too
// (text heights and block scales are drawing sizes and stay). With ids only those model-space
// points move. A factor that is not finite and positive, or nothing targeted, gives the same job.
ScaleResult scaleAboutBase(const Job& job, const PlanePoint& base, double factor,
                           const std::optional<std::vector<std::string>>& targetIds = std::nullopt);

}  // namespace varnel
