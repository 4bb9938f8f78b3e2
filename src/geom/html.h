// Text for HTML reports: the one escaper every report uses.
#pragma once

#include <string>
#include <string_view>

namespace varnel {

// `text` safe inside HTML element content and quoted attribute values: &, <, >, " and ' become
// entities; control characters (other than tab, line feed and carriage return) and every byte that
// is not part of well-formed UTF-8 become U+FFFD, so a name read from any file cannot break the
// page or the XML of an embedded SVG.
std::string htmlEscape(std::string_view text);
void appendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace varnel
