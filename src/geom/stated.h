// Bearings and distances as a plan states them in its text ("123°45′07″ 10.50"), read back so that
// plan checks can walk the dimensions a drawing states rather than those derived from coordinates.
//
// The readers never guess: a bearing read wrongly would become a leg of a loop and report a
// misclose the survey does not have, so anything outside the forms below gives no value.
#pragma once

#include <optional>
#include <string_view>

namespace varnel {

// "123°45'07"" (minute mark ' ′ ʹ, second mark " ″ ʺ optional, blanks allowed between the pieces,
// seconds may carry a fraction) or "123.5°"; an optional leading minus ("-" or "−"). Minutes or
// seconds of 60 or more, or a magnitude above 360, give none; otherwise the signed value is
// reduced into [0, 360) (−90° reads as 270).
std::optional<double> parseStatedBearing(std::string_view text);

// A decimal number with an optional "m" (any case) and surrounding blanks, only when above 0.
std::optional<double> parseStatedDistance(std::string_view text);

struct SegmentDimLabel {
  double bearing = 0;
  double distance = 0;
};
// A one-line label of a bearing and a distance. The bearing runs up to the first degree sign,
// extended by a directly following run without blanks that ends in a second mark; one or more
// blanks separate it from the distance. Any line break gives none (a stacked curve label carries a
// bearing-shaped token on its Δ line); both halves must read.
std::optional<SegmentDimLabel> parseSegmentDimLabel(std::string_view text);

}  // namespace varnel
