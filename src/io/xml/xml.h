// The XML layer every XML reader and writer of the program shares: a parse of the file's own bytes
// that never fetches or expands anything, iterative walks, tag names without their prefixes, and
// the one escaper of text and attribute values.
//
// Parsing is pugixml's: the document type declaration is skipped and never read, so internal
// entity declarations (the "billion laughs") and external entities (a SYSTEM identifier naming a
// local file or a URL) are never expanded or fetched: only the five predefined entities and
// character references are replaced; any other reference stays as the text it is. Encodings are
// taken from a byte-order mark or the declaration (UTF-8, UTF-16, UTF-32, Latin-1) and converted to
// UTF-8. pugixml's parser and its tree destruction are loops, not recursion, so a file nested a
// million levels deep costs memory, not the stack; every walk here is a loop as well.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace varnel::xml {

enum class XmlStatus {
  ok,
  malformed,      // the bytes are not a well-formed document
  parserFailed,   // the parser itself gave up (out of memory)
};

struct XmlDocument {
  pugi::xml_document doc;
  XmlStatus status = XmlStatus::malformed;
  std::string detail;  // pugixml's description and byte offset, for logs
};

// Parses `bytes` (copied; the caller's buffer is not kept).
void parseXml(std::string_view bytes, XmlDocument& out);

// The tag name less any namespace prefix ("lx:CgPoint" -> "CgPoint").
std::string_view localName(const pugi::xml_node& node);
// ASCII case-insensitive equality.
bool equalsNoCase(std::string_view a, std::string_view b);
// The first child element of that local name (exact case), or an empty node.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view local);
// The first child element of that local name in any case.
pugi::xml_node childNoCase(const pugi::xml_node& parent, std::string_view local);
// The first descendant element (depth first, document order) of that local name.
pugi::xml_node descendant(const pugi::xml_node& root, std::string_view local);
// The attribute of that local name (any prefix), or an empty attribute.
pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local);
std::string_view attrText(const pugi::xml_node& node, std::string_view local);
// The element's text: its PCDATA and CDATA children joined (not those of its descendants).
std::string text(const pugi::xml_node& node);

// Calls f(element) for every element below `root` (not `root` itself), depth first in document
// order, by a loop over the tree's links. When f returns false the element's own subtree is
// skipped.
template <class F>
void forEachElement(const pugi::xml_node& root, F&& f) {
  pugi::xml_node cur = root.first_child();
  while (cur && cur != root) {
    bool descend = true;
    if (cur.type() == pugi::node_element) descend = f(cur);
    else descend = false;
    if (descend && cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != root && !cur.next_sibling()) cur = cur.parent();
    if (!cur || cur == root) break;
    cur = cur.next_sibling();
  }
}

// Appends `s` with "&", "<", ">", the double quote and the apostrophe written as entities: the one
// escaper of every XML writer (safe in text and in either kind of attribute quote). Control
// characters XML 1.0 cannot carry (below 0x20 but tab, LF and CR) are dropped.
void appendEscaped(std::string& out, std::string_view s);
std::string escape(std::string_view s);

}  // namespace varnel::xml
