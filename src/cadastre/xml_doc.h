// The XML access the plan reader needs, kept small so a shared XML layer can take its place: one
// parse of the file's bytes with nothing outside the document ever read (no DOCTYPE processing, no
// entity expansion beyond the five predefined ones and character references), elements matched by
// their local name whatever the prefix, and an iterative document-order walk, so a file nested a
// million deep costs memory, never stack.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace varnel::cadastre::xml {

struct Document {
  pugi::xml_document doc;
  std::string buffer;  // the parsed text lives here (the parse is in place)
  bool ok = false;
};

// Parses `bytes` (UTF-8, or UTF-16/32 with a byte-order mark). `ok` false when it is not XML.
std::unique_ptr<Document> parse(std::string bytes);

// The element's name without its namespace prefix.
inline std::string_view localName(const pugi::xml_node& n) {
  std::string_view s = n.name();
  const auto c = s.rfind(':');
  return c == std::string_view::npos ? s : s.substr(c + 1);
}

// The attribute's value, empty when absent.
inline std::string_view attr(const pugi::xml_node& n, const char* name) { return n.attribute(name).value(); }
inline bool hasAttr(const pugi::xml_node& n, const char* name) { return !n.attribute(name).empty(); }

// The first element child whose local name is `name`.
inline pugi::xml_node child(const pugi::xml_node& n, std::string_view name) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == name) return c;
  return {};
}

// The text content directly inside the element (its first text or CDATA).
inline std::string_view text(const pugi::xml_node& n) { return n.child_value(); }

// The next element after `n` in document order, below `root` (descending first); null at the end.
inline pugi::xml_node nextInOrder(pugi::xml_node n, const pugi::xml_node& root, bool descend = true) {
  if (descend) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) return c;
  }
  while (n && n != root) {
    for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) return s;
    n = n.parent();
  }
  return {};
}

}  // namespace varnel::cadastre::xml
