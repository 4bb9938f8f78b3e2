// Small text helpers shared by every JSON writer of the program.
#pragma once

#include <string>
#include <string_view>

namespace varnel {

// Appends the shortest decimal text that reads back to exactly `x`; negative zero as "-0.0" so that
// JSON readers keep its sign; non-finite values (which JSON cannot hold) as "null".
void appendJsonNumber(std::string& out, double x);
// Appends `s` as a JSON string literal with quotes.
void appendJsonString(std::string& out, std::string_view s);
// The shortest text of a number as JavaScript's String() would give it for integers and ordinary
// values; used where a file holds a number in place of an id.
std::string numberAsText(double x);
// True when JSON text nests arrays and objects no deeper than `limit`, found without parsing so
// hostile input is refused before any recursive walk; strings are skipped with their escapes.
bool jsonNestingWithin(std::string_view text, int limit);

}  // namespace varnel
