/*
 * Wraps pugixml for the program's XML readers and writers. parseXml fills a caller-owned
 * XmlDocument, and on any failure it leaves an empty tree with a status and detail. The lookup
 * helpers match element and attribute names by their local part, so any namespace prefix is
 * ignored. descendant builds on the header's loop walk. appendEscaped and escape produce
 * entity-escaped text for writing.
 */
#include "io/xml/xml.h"

#include <cstring>
#include <new>

namespace varnel::xml {

void parseXml(std::string_view bytes, XmlDocument& out) {
  // Clears the tree and detail first, so a reused XmlDocument keeps nothing from an earlier parse.
  out.doc.reset();
  out.detail.clear();
  // Whitespace-only text is not kept: readers only look at the text of leaf elements. CDATA and the
  // predefined entities are; the document type declaration is skipped.
  const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;
  pugi::xml_parse_result r;
  try {
    r = out.doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
  } catch (const std::bad_alloc&) {
    out.doc.reset();
    out.status = XmlStatus::parserFailed;
    out.detail = "out of memory";
    return;
  }
  if (r.status == pugi::status_ok) {
    out.status = XmlStatus::ok;
    return;
  }
  // For example "Start-end tags mismatch at byte 512".
  out.detail = std::string(r.description()) + " at byte " + std::to_string(r.offset);
  out.status = (r.status == pugi::status_out_of_memory || r.status == pugi::status_internal_error ||
                r.status == pugi::status_io_error)
                   ? XmlStatus::parserFailed
                   : XmlStatus::malformed;
  // A failed parse keeps no partial tree, so readers never walk half a document.
  out.doc.reset();
}

std::string_view localName(const pugi::xml_node& node) {
  std::string_view n = node.name();
  // Takes the text after the last colon, so "a:b:C" gives "C".
  const std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded, so non-ASCII bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c) == local) return c;
  return {};
}

pugi::xml_node childNoCase(const pugi::xml_node& parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && equalsNoCase(localName(c), local)) return c;
  return {};
}

pugi::xml_node descendant(const pugi::xml_node& root, std::string_view local) {
  pugi::xml_node found;
  forEachElement(root, [&](const pugi::xml_node& e) {
    // forEachElement keeps visiting later siblings after a match, so once found every later
    // element returns false and its subtree is skipped.
    if (found) return false;
    if (localName(e) == local) {
      found = e;
      return false;
    }
    return true;
  });
  return found;
}

pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = a.name();
    const std::size_t colon = n.rfind(':');
    if (colon != std::string_view::npos) {
      // "xmlns:" attributes declare namespaces and are never matched; a bare "xmlns" has no colon
      // and is compared as it stands.
      if (n.substr(0, colon) == "xmlns") continue;
      n = n.substr(colon + 1);
    }
    if (n == local) return a;
  }
  return {};
}

std::string_view attrText(const pugi::xml_node& node, std::string_view local) {
  const pugi::xml_attribute a = attr(node, local);
  // A missing attribute and an empty one both give an empty view.
  return a ? std::string_view(a.value()) : std::string_view();
}

std::string text(const pugi::xml_node& node) {
  std::string s;
  // Only direct children are joined: "<a>x<b>y</b>z</a>" gives "xz".
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  return s;
}

void appendEscaped(std::string& out, std::string_view s) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const char* rep = nullptr;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      case '\'': rep = "&apos;"; break;
      default:
        // An empty replacement drops the character; bytes from 0x80 up pass unchanged.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') rep = "";
    }
    if (!rep) continue;
    // Copies the untouched run before the replaced character in one append: "a<b" gives "a",
    // "&lt;", "b".
    out.append(s.data() + from, i - from);
    out += rep;
    from = i + 1;
  }
  out.append(s.data() + from, s.size() - from);
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s);
  return out;
}

}  // namespace varnel::xml
