// The XML scanner, tag-end finder, attribute reader, byte search, edit applier and entity
// codec. The first four bytes steer the range, the skipped elements and the search; every
// position the scanner reports must lie inside the part and in order.
#include "TavrelKit/office/XML.hpp"
#include "TavrelKit/text/Text.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tavrel;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The text escapeXML keeps: it drops C0 controls other than tab, line feed and return, and U+FFFE, U+FFFF.
std::u16string writable(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s)
        if ((c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') && c != 0xFFFE && c != 0xFFFF) out.push_back(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t steer[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
    const std::string_view xml(reinterpret_cast<const char*>(bytes + 4), size - 4);
    const std::size_t n = xml.size();

    std::optional<ByteRange> range;
    if (steer[0] & 1) range = ByteRange{n * steer[1] / 255, n * steer[2] / 255 + (steer[0] >> 4)};
    std::set<std::u16string> skipping;
    if (steer[0] & 2) skipping = {u"t", u"is", u"si"};
    if (steer[0] & 4) skipping.insert(u"p");

    std::vector<ByteEdit> edits;
    scanXML(xml, range, skipping,
            [&](const std::u16string& localName, const XMLAttributes& attributes, std::size_t tagStart,
                std::size_t openEnd, const std::optional<XMLBody>& body) {
                check(tagStart < openEnd && openEnd <= n && xml[tagStart] == '<');
                if (body) {
                    check(openEnd <= body->content.lower && body->content.lower <= body->content.upper);
                    check(body->content.upper <= body->closeEnd && body->closeEnd <= n);
                    edits.push_back({body->content, text::utf8(escapeXML(localName))});
                }
                auto end = xmlTagEnd(xml, tagStart, n);
                check(!end || (*end > tagStart && *end < n));
                parseXMLAttributes(xml, tagStart, openEnd);
                for (const auto& [name, value] : attributes) escapeXML(value);
            });
    edits.push_back({ByteRange{steer[1], steer[2]}, "edit"});
    const std::string edited = applyEdits(edits, xml);

    const std::string_view pattern = xml.substr(0, steer[3] % 8);
    for (bool backwards : {false, true}) {
        auto at = findBytes(pattern, xml, range, backwards);
        check(!at || (*at + pattern.size() <= n && xml.substr(*at, pattern.size()) == pattern));
    }
    xmlTagEnd(xml, steer[1] % (n + 1), n * steer[2] / 255);
    parseXMLAttributes(xml, n * steer[1] / 255, n * steer[2] / 255);

    // Escaped text decodes to itself, less what XML cannot hold.
    const std::u16string text = text::fromUTF8(xml);
    decodeXMLEntities(text);
    check(decodeXMLEntities(escapeXML(text)) == writable(text));
    return 0;
}
