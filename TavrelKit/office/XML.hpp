#pragma once
// Byte-level tools for the XML parts of office packages: a forgiving start-tag scanner,
// the tag-end finder and attribute reader it uses, a byte search, the edit applier and
// the entity codec. Nothing here builds a tree or fails; positions are byte offsets.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Parallel.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

// Half-open byte offsets into a part, [lower, upper).
using ByteRange = Range;

// One replacement in a part: the bytes of `range` give way to `bytes` (an empty range inserts).
struct ByteEdit {
    ByteRange range;
    std::string bytes;
    friend bool operator==(const ByteEdit&, const ByteEdit&) = default;
};

// Qualified attribute name as written (prefix kept) → decoded value.
using XMLAttributes = std::map<std::u16string, std::u16string>;

// What lies between a start tag and its close tag.
struct XMLBody {
    ByteRange content;
    std::size_t closeEnd = 0;  // just past the close tag (== content.upper when none was matched)
    friend bool operator==(const XMLBody&, const XMLBody&) = default;
};

// Called for every start tag: local name, attributes, index of "<", index just past ">",
// and the body (nothing for a self-closing tag).
using XMLVisitor = std::function<void(const std::u16string& localName, const XMLAttributes& attributes,
                                      std::size_t tagStart, std::size_t openEnd,
                                      const std::optional<XMLBody>& body)>;

// Local names whose close tag the scanner looks for.
inline constexpr std::array<std::u16string_view, 7> scanXMLContainers = {
    u"c", u"v", u"is", u"si", u"t", u"creator", u"lastModifiedBy"};

// Visits every start tag in [range) (the whole part when none), in document order. Elements
// whose local name is in `skipping` are visited, but what lies inside them is passed over.
void scanXML(std::string_view bytes, std::optional<ByteRange> range,
             const std::set<std::u16string>& skipping, const XMLVisitor& visit);

// One start tag as the byte-level scanner meets it; names are the bytes as written.
struct XMLTag {
    std::string_view qualified;  // prefix kept
    std::string_view local;      // the last non-empty piece between colons
    std::size_t tagStart = 0;    // "<"
    ByteRange attributes;        // the bytes holding the attributes, for parseXMLAttributes/findXMLAttribute
    std::size_t openEnd = 0;     // just past ">"
    std::optional<XMLBody> body;  // nothing for a self-closing tag
};

// The walk scanXML makes, tag for tag, without decoding names or attributes. `skips` (may be
// empty) names the elements whose content is passed over. A container's close tag is searched
// directly until `directSearchBytes` bytes have been searched so (by default a few times the
// range), then looked up in an index of the range's close tags: either way finds the same tag.
void scanXMLTags(std::string_view bytes, std::optional<ByteRange> range,
                 const std::function<bool(const XMLTag&)>& skips, const std::function<void(const XMLTag&)>& visit,
                 std::optional<std::size_t> directSearchBytes = std::nullopt);

// The value parseXMLAttributes would give for the attribute named `qualified` (bytes as
// written) among those in [from, to), or nothing when it is absent.
std::optional<std::u16string> findXMLAttribute(std::string_view bytes, std::size_t from, std::size_t to,
                                               std::string_view qualified);
// Where that value is written (still encoded), or nothing when the attribute is absent.
std::optional<ByteRange> findXMLAttributeBytes(std::string_view bytes, std::size_t from, std::size_t to,
                                               std::string_view qualified);

// Index of the ">" ending the tag whose "<" is at `from`, outside quotes and below `limit`.
std::optional<std::size_t> xmlTagEnd(std::string_view bytes, std::size_t from, std::size_t limit);

// Attributes written in [from, to); values decoded from UTF-8 (repaired) and entities.
XMLAttributes parseXMLAttributes(std::string_view bytes, std::size_t from, std::size_t to);

// Where `pattern` first (or, backwards, last) starts wholly inside [range).
std::optional<std::size_t> findBytes(std::string_view pattern, std::string_view bytes,
                                     std::optional<ByteRange> range = std::nullopt,
                                     bool backwards = false);

// Splices the edits into the bytes: sorted stably by lower bound, an edit starting before
// the end of one already applied is dropped. Edits reaching past the bytes are dropped.
std::string applyEdits(const std::vector<ByteEdit>& edits, std::string_view to);

// The same for `count` edits whose bytes are written only when reached: edit i replaces
// `rangeAt(i)` with what `write(i, out)` appends to out. `room` is reserved for the result.
template <class RangeAt, class Write>
std::string applyEdits(std::size_t count, RangeAt rangeAt, Write write, std::string_view to, std::size_t room) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    // Edits usually come in place order already, and a stable sort leaves such an order as it is.
    const auto byPlace = [&](std::size_t a, std::size_t b) { return rangeAt(a).lower < rangeAt(b).lower; };
    if (!std::is_sorted(order.begin(), order.end(), byPlace)) std::stable_sort(order.begin(), order.end(), byPlace);
    std::string out;
    out.reserve(room);
    std::size_t cursor = 0;
    for (std::size_t i : order) {
        const ByteRange& r = rangeAt(i);
        if (r.lower < cursor || r.lower > r.upper || r.upper > to.size()) continue;
        out.append(to.substr(cursor, r.lower - cursor));
        write(i, out);
        cursor = r.upper;
    }
    out.append(to.substr(cursor));
    return out;
}

// The bytes applyEdits gives, written on every core a batch of edits at a time and handed to
// `sink(piece)` a piece at a time, in order, on the caller's thread; nothing is held besides a
// window of pieces. The bytes edited are `size` long and `source(lower, upper)` gives them a
// stretch at a time, on the caller's thread, `lower` never going back; each stretch is needed
// until the next is asked for. Each batch's edits come in place order and follow those of the
// batches before: an edit starting before the end of one already applied, or reaching past
// the bytes, is dropped, as applyEdits drops it. So a writer can hand over the edits it has
// settled while later ones are still being worked out.
class EditStream {
public:
    using Source = std::function<std::string_view(std::size_t lower, std::size_t upper)>;
    using Sink = std::function<void(std::string_view piece)>;
    EditStream(Source source, std::size_t size, Sink sink)
        : source_(std::move(source)), sink_(std::move(sink)), size_(size) {}

    // Edits 0 … count-1 of one batch; `write` is called once for each edit, on several threads
    // at once unless `onEveryCore` is false (for a caller that leaves the cores to other work).
    template <class RangeAt, class Write>
    void add(std::size_t count, RangeAt rangeAt, Write write, bool onEveryCore = true) {
        applied_.clear();
        from_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const ByteRange r = rangeAt(i);
            if (r.lower < cursor_ || r.lower > r.upper || r.upper > size_) continue;
            applied_.push_back(i);
            from_.push_back(cursor_);
            cursor_ = r.upper;
        }
        constexpr std::size_t pieceEdits = 512, windowPieces = 64;
        pieces_.resize(windowPieces);
        for (std::size_t start = 0; start < applied_.size(); start += pieceEdits * windowPieces) {
            const std::size_t end = std::min(applied_.size(), start + pieceEdits * windowPieces);
            const std::size_t n = (end - start + pieceEdits - 1) / pieceEdits;
            // The bytes this window keeps or replaces, from where the one before it ended.
            const std::size_t lower = from_[start];
            const std::string_view stretch = source_(lower, std::size_t(ByteRange(rangeAt(applied_[end - 1])).upper));
            const auto writePieces = [&](std::size_t b, std::size_t e) {
                for (std::size_t k = b; k < e; ++k) {
                    std::string& bytes = pieces_[k];
                    bytes.clear();
                    const std::size_t first = start + k * pieceEdits, last = std::min(end, first + pieceEdits);
                    for (std::size_t j = first; j < last; ++j) {
                        bytes.append(stretch.substr(from_[j] - lower, ByteRange(rangeAt(applied_[j])).lower - from_[j]));
                        write(applied_[j], bytes);
                    }
                }
            };
            if (onEveryCore)
                parallel::forEach(n, 1, writePieces);
            else
                writePieces(0, n);
            for (std::size_t k = 0; k < n; ++k) sink_(std::string_view(pieces_[k]));
        }
    }

    // The bytes after the last edit applied, a stretch at a time.
    void finish() {
        constexpr std::size_t stretch = std::size_t(4) << 20;
        while (cursor_ < size_) {
            const std::size_t upper = cursor_ + std::min(stretch, size_ - cursor_);
            sink_(source_(cursor_, upper));
            cursor_ = upper;
        }
    }

private:
    Source source_;
    Sink sink_;
    std::size_t size_ = 0, cursor_ = 0;
    std::vector<std::size_t> applied_, from_;  // the batch's edits applied, and where the bytes before each start
    std::vector<std::string> pieces_;
};

// All the edits at once, in any order (sorted stably by place, as applyEdits takes them).
template <class RangeAt, class Write, class Source, class Sink>
void writeEditsInParallel(std::size_t count, RangeAt rangeAt, Write write, Source&& source, std::size_t size,
                          Sink&& sink) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    // Edits usually come in place order already, and a stable sort leaves such an order as it is.
    const auto byPlace = [&](std::size_t a, std::size_t b) { return rangeAt(a).lower < rangeAt(b).lower; };
    if (!std::is_sorted(order.begin(), order.end(), byPlace)) std::stable_sort(order.begin(), order.end(), byPlace);
    EditStream stream(
        [&source](std::size_t lower, std::size_t upper) -> std::string_view { return source(lower, upper); }, size,
        [&sink](std::string_view piece) { sink(piece); });
    stream.add(
        count, [&](std::size_t k) -> ByteRange { return rangeAt(order[k]); },
        [&](std::size_t k, std::string& out) { write(order[k], out); });
    stream.finish();
}

// The same bytes written on every core: `write` is called on several threads at once, each
// edit once. A window of edits at a time is written in pieces of their own and the pieces
// appended in order, so no more than a window's bytes are held besides the result.
template <class RangeAt, class Write>
std::string applyEditsInParallel(std::size_t count, RangeAt rangeAt, Write write, std::string_view to,
                                 std::size_t room) {
    std::string out;
    out.reserve(room);
    writeEditsInParallel(
        count, rangeAt, write, [to](std::size_t lower, std::size_t upper) { return to.substr(lower, upper - lower); },
        to.size(), [&out](std::string_view piece) { out.append(piece); });
    return out;
}

// The five predefined entities and character references, one level deep.
std::u16string decodeXMLEntities(std::u16string_view text);

// Text safe for element content and double-quoted attribute values. Characters XML 1.0
// cannot hold are never written: a carriage return becomes "&#13;", other C0 controls
// (tab and line feed excepted) and U+FFFE, U+FFFF are dropped.
std::u16string escapeXML(std::u16string_view text);

}  // namespace tavrel
