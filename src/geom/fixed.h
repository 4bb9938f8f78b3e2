// The program's one fixed-point number formatter.
//
// Every readout, report and label that shows a number with a set count of decimal places goes
// through formatFixed, so that the same value always prints the same way everywhere.
//
// Method: the double is expanded to its exact decimal value (every finite double is a dyadic
// rational with a finite decimal expansion, at most 1074 fractional digits) and that exact value
// is rounded to nearest, a tie going away from zero. printf and std::to_chars round ties to even
// and round in the current rounding mode, which disagrees with hand computation: 2.5 at 0 places
// is "3", 0.125 at 2 places is "0.13" (0.125 is exactly representable, so it is a true tie), and
// 1.005 at 2 places is "1.00" (the double nearest 1.005 is 1.00499999999999989...).
//
// A result that rounds to zero is printed without a minus sign ("-0.0004" at 3 places is "0.000"):
// a readout never shows a negative zero.
#pragma once

#include <string>

namespace varnel {

// The longest count of decimal places formatFixed honours; larger requests are clamped to it.
inline constexpr int kMaxFixedDecimals = 20;

// `x` with exactly `decimals` places after the point (no point when decimals <= 0), rounded as
// described above. Non-finite input gives "—" (an em dash), the program's mark for "no value".
std::string formatFixed(double x, int decimals);

// Appends the same text to `out` (no allocation beyond the growth of `out`).
void appendFixed(std::string& out, double x, int decimals);

// formatFixed with the integer part grouped by `sep` in threes: 1234567.891 at 3 places with ","
// is "1,234,567.891".
std::string formatFixedGrouped(double x, int decimals, char sep = ',');

// The shortest decimal text that reads back to exactly `x`: plain notation for magnitudes from
// 1e-5 up to 1e21 ("500000", "0.1"), exponent form outside them ("1e-07"); "nan", "inf" and
// "-inf" for non-finite values. Used wherever a number is written for another
// program to read back rather than for a person.
std::string formatShortest(double x);
void appendShortest(std::string& out, double x);

}  // namespace varnel
