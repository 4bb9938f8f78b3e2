#include "cadastre/xml_doc.h"

namespace varnel::cadastre::xml {

std::unique_ptr<Document> parse(std::string bytes) {
  auto d = std::make_unique<Document>();
  d->buffer = std::move(bytes);
  // Character and predefined entity references are decoded; any other entity reference stays as its
  // literal text, and a DOCTYPE is skipped unread, so nothing can expand or be fetched.
  // Element text is kept in the element itself rather than in a node of its own (a point's
  // coordinates are the bulk of a plan).
  constexpr unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol |
                             pugi::parse_embed_pcdata;
  if (d->buffer.empty()) return d;
  const pugi::xml_parse_result r =
      d->doc.load_buffer_inplace(d->buffer.data(), d->buffer.size(), flags, pugi::encoding_auto);
  d->ok = static_cast<bool>(r) && d->doc.document_element();
  return d;
}

}  // namespace varnel::cadastre::xml
