/*
 * Walks the bytes of an XML part from one start tag to the next without building a tree, and
 * supplies the attribute reading, byte search, edit and entity steps that go with such a walk.
 * scanXML is a decoding layer over scanXMLTags, which finds a tag's end with xmlTagEnd and, for
 * container names, its close tag through CloseTags. Attribute readers share walkXMLAttributes, so
 * they agree on where names and values lie. The search helpers remember earlier results within one
 * scan, which works because the scan position only moves forward. Malformed input leads to an
 * empty result, literal text or an early end of the scan.
 */
#include "TavrelKit/office/XML.hpp"

#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace tavrel {

namespace {

bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool endsName(char c) { return isSpace(c) || c == '/' || c == '>'; }

// UTF-8 with repair, without a round trip through ICU for the usual ASCII names.
std::u16string decoded(std::string_view bytes) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u16string(bytes.begin(), bytes.end());
    return text::fromUTF8(bytes);
}

// The last non-empty piece between colons; the whole name when there is none.
template <class View>
View localPart(View qualified) {
    // Trailing colons are dropped before the piece is cut: for "a:b::" end goes from 5 to 3, start
    // stops at 2, and the result is "b".
    std::size_t end = qualified.size();
    while (end > 0 && qualified[end - 1] == ':') --end;
    if (end == 0) return qualified;
    std::size_t start = end;
    while (start > 0 && qualified[start - 1] != ':') --start;
    return qualified.substr(start, end - start);
}

// The container names are ASCII, so comparing byte by byte is enough; a byte of 0x80 or more can
// match none of them.
bool isContainer(std::string_view local) {
    for (auto c : scanXMLContainers)
        if (c.size() == local.size() && std::equal(c.begin(), c.end(), local.begin(),
                                                   [](char16_t a, char b) { return a == static_cast<unsigned char>(b); }))
            return true;
    return false;
}

std::optional<std::size_t> findChar(std::string_view bytes, char c, std::size_t from, std::size_t to) {
    // Without this guard, `to - from` would wrap to a huge length when from lies past to. The
    // caller keeps to within bytes.
    if (from >= to) return std::nullopt;
    const void* hit = std::memchr(bytes.data() + from, c, to - from);
    if (!hit) return std::nullopt;
    // The result is an offset into the whole of bytes, not a distance from from.
    return static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
}

// The first occurrence of a fixed terminator at or after a position that only grows, so
// many unterminated openings cost one search between them.
class TerminatorSearch {
public:
    TerminatorSearch(std::string_view bytes, std::string_view pattern, std::size_t hi)
        : bytes_(bytes), pattern_(pattern), hi_(hi) {}

    std::optional<std::size_t> from(std::size_t p) {
        // A remembered hit is still the first one for any p between the place searched from and
        // the hit, and a remembered miss holds for every later p. After a search from 10 that
        // found 50, asking from 30 returns 50 at once, while asking from 60 searches again.
        if (searched_ && p >= searchedFrom_ && (!found_ || *found_ >= p)) return found_;
        searched_ = true;
        searchedFrom_ = p;
        found_ = findBytes(pattern_, bytes_, ByteRange{p, hi_});
        return found_;
    }

private:
    std::string_view bytes_, pattern_;
    std::size_t hi_;
    bool searched_ = false;
    std::size_t searchedFrom_ = 0;
    std::optional<std::size_t> found_;
};

// Finds "</name>" for containers: first by searching directly, which costs only the distance
// to a close tag that is there; once those searches have read more than their budget (many
// containers left open), through an index of every container close tag in the range, built
// once, so a start tag with no close tag costs a lookup instead of a search to the end.
class CloseTags {
public:
    CloseTags(std::string_view bytes, std::size_t lo, std::size_t hi, std::size_t directBudget)
        : bytes_(bytes), lo_(lo), hi_(hi), directBudget_(directBudget) {}

    // First "</qualified>" wholly inside the range starting at or after `from`; `from` never
    // decreases between calls.
    std::optional<std::size_t> find(std::string_view qualified, std::size_t from) {
        if (!built_ && directBudget_ > 0) {
            std::size_t searched = 0;
            auto found = findDirectly(qualified, from, searched);
            // The search that spends the last of the budget still runs to its end, so the cost can
            // overshoot by one search. The min keeps the unsigned subtraction from wrapping.
            directBudget_ -= std::min(directBudget_, searched);
            return found;
        }
        if (!built_) build();
        auto it = byName_.find(qualified);
        if (it == byName_.end()) return std::nullopt;
        // The cursor is a reference into the map and keeps its place between calls, so a name's
        // positions are walked once in total. That is why from must not go back: positions already
        // passed are not looked at again.
        auto& [positions, cursor] = it->second;
        while (cursor < positions.size() && positions[cursor] < from) ++cursor;
        if (cursor == positions.size()) return std::nullopt;
        return positions[cursor];
    }

private:
    // The index holds "<" "/" name ">" with the name ending at the ">": exactly the bytes
    // "</qualified>", since a qualified name holds no space, "/" or ">".
    std::optional<std::size_t> findDirectly(std::string_view qualified, std::size_t from, std::size_t& searched) const {
        // The 3 counts "<", "/" and ">", so "</x:c>" needs 6 bytes for a name of 3.
        const std::size_t need = qualified.size() + 3;
        std::size_t c = std::max(from, lo_);
        while (auto lt = findChar(bytes_, '<', c, hi_)) {
            const std::size_t at = *lt;
            // A later "<" would have even less room, so the search can stop. The check also keeps
            // the two reads below it inside the range.
            if (hi_ - at < need) break;
            if (bytes_[at + 1] == '/' && bytes_[at + 2 + qualified.size()] == '>' &&
                bytes_.compare(at + 2, qualified.size(), qualified) == 0) {
                searched = at + need - from;
                return at;
            }
            c = at + 1;
        }
        // A miss is charged with all the bytes left in the range, so a few unclosed containers
        // soon use up the budget and bring in the index.
        searched = hi_ - std::min(from, hi_);
        return std::nullopt;
    }

    void build() {
        built_ = true;
        std::size_t c = lo_;
        while (auto lt = findChar(bytes_, '<', c, hi_)) {
            c = *lt + 1;
            if (c >= hi_ || bytes_[c] != '/') continue;
            std::size_t j = c + 1;
            while (j < hi_ && !endsName(bytes_[j])) ++j;
            // "</c >" stops at the space and "</>" has no name; neither is indexed. The first
            // matches findDirectly, which wants ">" right after the name, and the two ways must
            // find the same tag.
            if (j >= hi_ || bytes_[j] != '>' || j == c + 1) continue;
            const std::string_view name = bytes_.substr(c + 1, j - c - 1);
            // The pass runs forward, so a name's positions are stored in ascending order, which
            // the cursor in find depends on.
            if (isContainer(localPart(name))) byName_[name].first.push_back(*lt);
        }
    }

    std::string_view bytes_;
    std::size_t lo_, hi_;
    std::size_t directBudget_;
    bool built_ = false;
    // The keys are views into bytes_, so those bytes must outlive this object. Each value holds a
    // name's close-tag positions and the cursor into them.
    std::unordered_map<std::string_view, std::pair<std::vector<std::size_t>, std::size_t>> byName_;
};

bool startsWith(std::string_view bytes, std::size_t at, std::size_t hi, std::string_view prefix) {
    // at must not exceed hi, or the subtraction wraps.
    return hi - at >= prefix.size() && bytes.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

void scanXMLTags(std::string_view bytes, std::optional<ByteRange> range, const std::function<bool(const XMLTag&)>& skips,
                 const std::function<void(const XMLTag&)>& visit, std::optional<std::size_t> directSearchBytes) {
    const std::size_t hi = range ? std::min(range->upper, bytes.size()) : bytes.size();
    // Clamping lower to the already clamped upper turns a reversed or out-of-bounds range into an
    // empty one, so `hi - lo` cannot wrap.
    const std::size_t lo = range ? std::min(range->lower, hi) : 0;
    TerminatorSearch commentEnd(bytes, "-->", hi), cdataEnd(bytes, "]]>", hi);
    const std::size_t span = hi - lo;
    // A range of 1000 bytes gets a default budget of 4 * 1000 + 4096 = 8096. Very large spans use
    // the span itself, so that the multiplication cannot overflow.
    CloseTags closeTags(bytes, lo, hi,
                        directSearchBytes.value_or(span > (std::size_t(1) << 60) ? span : 4 * span + 4096));

    // One object is refilled for all tags, so a visitor that wants to keep a tag must copy it; its
    // name views still point into bytes.
    XMLTag tag;
    std::size_t p = lo;
    while (p < hi) {
        const auto lt = findChar(bytes, '<', p, hi);
        if (!lt) return;
        p = *lt;
        if (p + 1 >= hi) return;
        const char next = bytes[p + 1];
        if (next == '!') {
            if (startsWith(bytes, p, hi, "<!--")) {
                if (auto end = commentEnd.from(p)) {
                    p = *end + 3;
                    continue;
                }
            } else if (startsWith(bytes, p, hi, "<![CDATA[")) {
                if (auto end = cdataEnd.from(p)) {
                    p = *end + 3;
                    continue;
                }
            }
        }
        // Close tags, declarations and processing instructions are passed over up to the next ">",
        // quotes not considered. A comment or CDATA section with no terminator also lands here, so
        // tags after that ">" are still visited.
        if (next == '!' || next == '?' || next == '/') {
            const auto gt = findChar(bytes, '>', p, hi);
            if (!gt) return;
            p = *gt + 1;
            continue;
        }

        const auto e = xmlTagEnd(bytes, p, hi);
        // With no ">" outside quotes before hi, nothing further can be delimited and the whole
        // scan ends.
        if (!e) return;
        // xmlTagEnd returns an index above p, so the byte before it is always there to read.
        const bool selfClosing = bytes[*e - 1] == '/';
        std::size_t nameEnd = p + 1;
        while (nameEnd < *e && !endsName(bytes[nameEnd])) ++nameEnd;
        tag.qualified = bytes.substr(p + 1, nameEnd - p - 1);
        tag.local = localPart(tag.qualified);
        tag.tagStart = p;
        // The closing "/" is left out, so it is not taken for an attribute name. For `<c r="A1"/>`
        // at offset 0, nameEnd is 2 and *e is 10, giving [2, 9) for the attributes and 11 for
        // openEnd.
        tag.attributes = ByteRange{nameEnd, selfClosing ? *e - 1 : *e};
        const std::size_t o = *e + 1;
        tag.openEnd = o;

        if (selfClosing) {
            tag.body.reset();
            visit(tag);
            p = o;
            continue;
        }
        if (isContainer(tag.local)) {
            // The body ends at the first close tag with the same qualified name, prefix included;
            // nesting depth is not counted.
            if (auto c = closeTags.find(tag.qualified, o)) {
                const std::size_t closeEnd = *c + tag.qualified.size() + 3;
                tag.body = XMLBody{ByteRange{o, *c}, closeEnd};
                visit(tag);
                // skips is asked only after visit has returned, and scanXML relies on that order.
                // It is asked only for containers whose close tag was found; otherwise the scan
                // goes on inside the content.
                p = skips && skips(tag) ? closeEnd : o;
                continue;
            }
        }
        // Other elements, and containers without a close tag, get an empty body at the end of the
        // start tag. A present but empty body keeps them distinct from self-closing tags, which
        // have none.
        tag.body = XMLBody{ByteRange{o, o}, o};
        visit(tag);
        p = o;
    }
}

void scanXML(std::string_view bytes, std::optional<ByteRange> range, const std::set<std::u16string>& skipping,
             const XMLVisitor& visit) {
    // Shared by the two lambdas: the visiting one sets it, then skips reads it for the same tag.
    // It is overwritten at the next tag, so a visitor must copy the name to keep it.
    std::u16string local;
    std::function<bool(const XMLTag&)> skips;
    // With nothing to skip, the function stays empty and scanXMLTags tests it before calling.
    if (!skipping.empty()) skips = [&](const XMLTag&) { return skipping.count(local) > 0; };
    scanXMLTags(bytes, range, skips, [&](const XMLTag& tag) {
        const std::u16string qualifiedText = decoded(tag.qualified);
        local.assign(localPart(std::u16string_view(qualifiedText)));
        const XMLAttributes attributes = parseXMLAttributes(bytes, tag.attributes.lower, tag.attributes.upper);
        visit(local, attributes, tag.tagStart, tag.openEnd, tag.body);
    });
}

namespace {

// Every attribute between from and to as (name, value) byte ranges, in order; a name is never empty.
template <typename Visit>
void walkXMLAttributes(std::string_view bytes, std::size_t from, std::size_t to, Visit&& visit) {
    to = std::min(to, bytes.size());
    std::size_t i = from;
    while (i < to) {
        while (i < to && isSpace(bytes[i])) ++i;
        const std::size_t nameStart = i;
        while (i < to && !isSpace(bytes[i]) && bytes[i] != '=') ++i;
        const std::size_t nameEnd = i;
        while (i < to && bytes[i] != '"' && bytes[i] != '\'') ++i;
        if (i >= to) break;
        const char quote = bytes[i];
        const std::size_t valueStart = i + 1;
        // A value with no closing quote runs to the end of the range; i then becomes to + 1 and
        // the loop ends. The other kind of quote may appear inside the value.
        const std::size_t valueEnd = findChar(bytes, quote, valueStart, to).value_or(to);
        if (nameEnd > nameStart) visit(ByteRange{nameStart, nameEnd}, ByteRange{valueStart, valueEnd});
        i = valueEnd + 1;
    }
}

}  // namespace

std::optional<ByteRange> findXMLAttributeBytes(std::string_view bytes, std::size_t from, std::size_t to,
                                               std::string_view qualified) {
    // A later attribute of the same name replaces an earlier one, as in parseXMLAttributes.
    std::optional<ByteRange> found;
    // Names are compared as raw bytes, prefix included, and nothing is decoded. The walk never
    // stops early, because a later duplicate must win.
    walkXMLAttributes(bytes, from, to, [&](ByteRange name, ByteRange value) {
        if (bytes.substr(name.lower, name.length()) == qualified) found = value;
    });
    return found;
}

std::optional<std::u16string> findXMLAttribute(std::string_view bytes, std::size_t from, std::size_t to,
                                               std::string_view qualified) {
    const auto found = findXMLAttributeBytes(bytes, from, to, qualified);
    if (!found) return std::nullopt;
    // UTF-8 is decoded before entities, the same steps as in parseXMLAttributes, so both give the
    // same value while only this one is decoded here.
    return decodeXMLEntities(decoded(bytes.substr(found->lower, found->length())));
}

std::optional<std::size_t> xmlTagEnd(std::string_view bytes, std::size_t from, std::size_t limit) {
    limit = std::min(limit, bytes.size());
    char quote = 0;
    for (std::size_t i = from + 1; i < limit; ++i) {
        const char c = bytes[i];
        // Inside quotes only the same quote character counts, so in `<a b="x>'y">` the first ">"
        // and the apostrophe are passed over. A quote left open hides every later ">" and gives
        // nothing.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::nullopt;
}

XMLAttributes parseXMLAttributes(std::string_view bytes, std::size_t from, std::size_t to) {
    XMLAttributes result;
    walkXMLAttributes(bytes, from, to, [&](ByteRange name, ByteRange value) {
        // insert_or_assign lets a later duplicate win; a plain insert would keep the first and
        // disagree with findXMLAttributeBytes.
        result.insert_or_assign(decoded(bytes.substr(name.lower, name.length())),
                                decodeXMLEntities(decoded(bytes.substr(value.lower, value.length()))));
    });
    return result;
}

std::optional<std::size_t> findBytes(std::string_view pattern, std::string_view bytes, std::optional<ByteRange> range,
                                     bool backwards) {
    const std::size_t hi = range ? std::min(range->upper, bytes.size()) : bytes.size();
    const std::size_t lo = range ? std::min(range->lower, hi) : 0;
    // An empty pattern is never found here, although string_view::find would report a match at 0.
    if (pattern.empty() || hi - lo < pattern.size()) return std::nullopt;
    const std::string_view window = bytes.substr(lo, hi - lo);
    const std::size_t at = backwards ? window.rfind(pattern) : window.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    // The hit is relative to the window, so lo is added back: a hit at 3 in the range [10, 20) is
    // returned as 13.
    return lo + at;
}

std::string applyEdits(const std::vector<ByteEdit>& edits, std::string_view to) {
    // An upper bound for the result, as if no byte were removed: 100 bytes with two edits of 5
    // reserve 110, so appending need not reallocate.
    std::size_t total = to.size();
    for (const auto& e : edits) total += e.bytes.size();
    return applyEdits(
        edits.size(), [&](std::size_t i) -> const ByteRange& { return edits[i].range; },
        [&](std::size_t i, std::string& out) { out.append(edits[i].bytes); }, to, total);
}

namespace {

// Takes the text between "&" and ";": "#x41" gives 4 * 16 + 1 = 65, the letter A.
std::optional<char32_t> characterReference(std::u16string_view name) {
    if (name.size() < 2 || name[0] != u'#') return std::nullopt;
    unsigned radix = 10;
    std::size_t i = 1;
    if (name[1] == u'x' || name[1] == u'X') {
        radix = 16;
        i = 2;
    }
    // "#x" with no digits after it is not a reference.
    if (i >= name.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < name.size(); ++i) {
        const char16_t c = name[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (radix == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (radix == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        value = value * radix + digit;
        // Checking after each digit keeps value small enough that the next multiplication cannot
        // overflow 64 bits, whatever the number of digits.
        if (value > 0xFFFFFFFF) return std::nullopt;
    }
    // Surrogates and values beyond the last Unicode code point stand for no character, so the
    // caller leaves such a reference as literal text.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

std::u16string decodeXMLEntities(std::u16string_view s) {
    if (s.find(u'&') == std::u16string_view::npos) return std::u16string(s);
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (c != u'&') {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::size_t semicolon = s.find(u';', i + 1);
        // The limit allows names of up to 9 characters, enough for "#x10FFFF" with 8. A longer
        // stretch before the semicolon is kept as plain text.
        if (semicolon != std::u16string_view::npos && semicolon - i <= 10) {
            const std::u16string_view name = s.substr(i + 1, semicolon - i - 1);
            std::optional<char32_t> replacement;
            if (name == u"amp") replacement = U'&';
            else if (name == u"lt") replacement = U'<';
            else if (name == u"gt") replacement = U'>';
            else if (name == u"quot") replacement = U'"';
            else if (name == u"apos") replacement = U'\'';
            else replacement = characterReference(name);
            if (replacement) {
                text::appendCodePoint(out, *replacement);
                // Continuing past the semicolon means a replacement is never read again:
                // "&amp;lt;" becomes "&lt;", not "<".
                i = semicolon + 1;
                continue;
            }
        }
        // Only the ampersand is copied, so a reference that begins before the same semicolon is
        // still found: "&x&amp;" gives "&x&".
        out.push_back(u'&');
        ++i;
    }
    return out;
}

std::u16string escapeXML(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    // One pass over the input, so the ampersands of entities just written are not escaped again.
    // Characters outside the basic plane pass through as their two surrogate halves.
    for (char16_t c : s) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\r': out += u"&#13;"; break;  // a raw CR would be read back as a line feed
            // Tab and line feed need their own case, since the default branch drops everything
            // below 0x20.
            case u'\t':
            case u'\n': out.push_back(c); break;
            case 0xFFFE:
            case 0xFFFF: break;  // not XML characters
            default:
                if (c >= 0x20) out.push_back(c);  // other C0 controls cannot be written in XML 1.0
        }
    }
    return out;
}

}  // namespace tavrel
