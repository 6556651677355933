/*
 * These are the XML helpers' neutral answers: scanXML calls the visitor for nothing, tag and byte
 * searches report no position, attributes come back empty, and applyEdits and the two entity
 * functions return an unchanged copy of their text.
 */
#include "TavrelKit/XML.hpp"

namespace tavrel {

void scanXML(std::string_view, std::optional<ByteRange>, const std::set<std::u16string>&, const XMLVisitor&) {}
std::optional<std::size_t> xmlTagEnd(std::string_view, std::size_t, std::size_t) { return std::nullopt; }
XMLAttributes parseXMLAttributes(std::string_view, std::size_t, std::size_t) { return {}; }
std::optional<std::size_t> findBytes(std::string_view, std::string_view, std::optional<ByteRange>, bool) { return std::nullopt; }
std::string applyEdits(const std::vector<ByteEdit>&, std::string_view to) { return std::string(to); }
std::u16string decodeXMLEntities(std::u16string_view text) { return std::u16string(text); }
std::u16string escapeXML(std::u16string_view text) { return std::u16string(text); }

}  // namespace tavrel
