/*
 * Checks htmlEscape on a table of inputs. The five markup characters become entities, while tab
 * and newline pass through. Other control characters and each byte of malformed or out-of-range
 * UTF-8 become the same three-byte replacement, and well-formed multibyte text is kept.
 */
#include <gtest/gtest.h>

#include "geom/html.h"

namespace varnel {
namespace {

TEST(HtmlEscape, EveryHazardIsReplaced) {
  struct Case {
    std::string in, out;
  };
  // Replacement is per byte, not per sequence: the overlong pair gives two replacements, the
  // surrogate three and the above-range sequence four.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a<b>&c", "a&lt;b&gt;&amp;c"},
      {"\"x\" 'y'", "&quot;x&quot; &#39;y&#39;"},
      {"tab\tand\nline", "tab\tand\nline"},
      {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
      {"del\x7F", "del\xEF\xBF\xBD"},
      {"m\xC2\xB3 \xE2\x80\x94 \xF0\x9F\x98\x80", "m\xC2\xB3 \xE2\x80\x94 \xF0\x9F\x98\x80"},  // good UTF-8 kept
      {"\xC2\x85", "\xEF\xBF\xBD"},                      // a C1 control
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // never UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xE2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // cut short
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  // Streaming the input shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(htmlEscape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varnel
