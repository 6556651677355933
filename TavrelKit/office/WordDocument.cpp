/*
 * Reads the text paragraphs of a Word package and writes a copy in which paragraphs have new text
 * while the markup around them stays as it was. The constructor opens the archive, picks and sorts
 * the text parts, and has scanParagraphs cut them into segments that remember their byte ranges in
 * the XML. To write, rewritten asks a callback for a paragraph's new text, redistribute shares
 * that text out over the old segments by a token diff, and the changed elements become byte edits
 * against the stored XML. Part and paragraph indexes are the same in grid and in the callbacks.
 */
#include "TavrelKit/office/WordDocument.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/office/EditScript.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tavrel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool endsName(char c) { return isXMLSpace(c) || c == '/' || c == '>'; }

// A qualified name split at its first colon, empty pieces dropped; prefixes keep the colon.
struct QName {
    std::string_view qualified, prefix, local;
};

// "w:p" gives prefix "w:" and local "p"; "p" gives an empty prefix. With an empty piece, as in
// ":p" or "w:", the other piece becomes the local name and the prefix is empty; a lone ":" is its
// own local name.
QName splitName(std::string_view q) {
    std::size_t colon = q.find(':');
    if (colon == npos) return {q, {}, q};
    std::string_view first = q.substr(0, colon), second = q.substr(colon + 1);
    if (!first.empty() && !second.empty()) return {q, q.substr(0, colon + 1), second};
    if (!first.empty()) return {q, {}, first};
    if (!second.empty()) return {q, {}, second};
    return {q, {}, q};
}

std::u16string decodedText(std::string_view bytes) { return decodeXMLEntities(text::fromUTF8(bytes)); }

// Finds the end tag of a text element. Whitespace before its ">" is allowed, as in any
// XML. Remembers the last answer per name, so a part full of unclosed elements is not
// searched again and again to its end.
class CloseTagFinder {
public:
    explicit CloseTagFinder(std::string_view xml) : xml_(xml) {}

    struct Found {
        std::size_t start, end;  // "<" of the end tag, just past its ">"
    };

    // Returns the first end tag of that name at or after `from`, without counting nested elements.
    // The remembered answer still holds if `from` lies between the earlier start and the tag
    // found; a miss holds for any later start. An earlier start is searched afresh.
    std::optional<Found> find(std::string_view qualified, std::size_t from) {
        Memo& memo = memos_[qualified];
        if (memo.pattern.empty()) memo.pattern = "</" + std::string(qualified);
        if (memo.from != npos && from >= memo.from && (!memo.found || from <= memo.found->start)) return memo.found;
        memo.from = from;
        memo.found.reset();
        // The pattern leaves out ">", so "</w:t" also hits "</w:tab>" and "</w:tbl>"; such hits
        // fail the check below and the search moves on one byte.
        for (std::size_t p = from; (p = xml_.find(memo.pattern, p)) != npos; ++p) {
            std::size_t q = p + memo.pattern.size();
            while (q < xml_.size() && isXMLSpace(xml_[q])) ++q;
            if (q < xml_.size() && xml_[q] == '>') {
                memo.found = Found{p, q + 1};
                break;
            }
        }
        return memo.found;
    }

private:
    struct Memo {
        std::string pattern;
        std::size_t from = npos;
        std::optional<Found> found;
    };
    std::string_view xml_;
    std::unordered_map<std::string_view, Memo> memos_;
};

// Finds a fixed terminator ("-->", "]]>") at or after a position. A miss is remembered, and
// so is the last hit, so a part full of unterminated comments is searched only once.
class TerminatorFinder {
public:
    TerminatorFinder(std::string_view xml, std::string_view terminator) : xml_(xml), terminator_(terminator) {}

    std::size_t find(std::size_t from) {
        if (searched_ && from >= from_ && (found_ == npos || from <= found_)) return found_;
        searched_ = true;
        from_ = from;
        found_ = xml_.find(terminator_, from);
        return found_;
    }

private:
    std::string_view xml_, terminator_;
    bool searched_ = false;
    std::size_t from_ = 0, found_ = npos;
};

bool keepsText(const std::vector<DOCXDocument::Segment>& segments) {
    return std::any_of(segments.begin(), segments.end(),
                       [](const DOCXDocument::Segment& s) { return s.editable() && !s.text.empty(); });
}

// ASCII-only case folding: part names are ASCII, and folding nothing else keeps look-alike
// letters from matching.
char16_t foldASCII(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool equalFoldingASCII(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldASCII(a[i]) != foldASCII(b[i])) return false;
    return true;
}

struct PartKind {
    int rank;
    std::uint64_t number;
    std::u16string name;
};

// Recognises a text part by its path, with ASCII case ignored. "word/header2.xml" gives rank 1,
// number 2 and the name "Header 2"; "word/header.xml" gives number 0 and plain "Header". Headers
// and footers take ranks 1 and 2, between the document at 0 and the footnotes at 3. A path in a
// subfolder or a stem such as "document2" gives nothing.
std::optional<PartKind> partKind(std::u16string_view path) {
    constexpr std::u16string_view folder = u"word/", extension = u".xml";
    if (path.size() < folder.size() + extension.size()) return std::nullopt;
    if (!equalFoldingASCII(path.substr(0, folder.size()), folder) ||
        !equalFoldingASCII(path.substr(path.size() - extension.size()), extension))
        return std::nullopt;
    std::u16string_view stem = path.substr(folder.size(), path.size() - folder.size() - extension.size());
    static const std::pair<std::u16string_view, int> single[] = {
        {u"document", 0}, {u"footnotes", 3}, {u"endnotes", 4}, {u"comments", 5}};
    static const std::u16string_view singleNames[] = {u"Document", u"Footnotes", u"Endnotes", u"Comments"};
    for (std::size_t i = 0; i < std::size(single); ++i)
        if (equalFoldingASCII(stem, single[i].first))
            return PartKind{single[i].second, 0, std::u16string(singleNames[i])};
    static const std::pair<std::u16string_view, std::u16string_view> numbered[] = {{u"header", u"Header"},
                                                                                   {u"footer", u"Footer"}};
    for (std::size_t i = 0; i < std::size(numbered); ++i) {
        std::u16string_view word = numbered[i].first;
        if (stem.size() < word.size() || !equalFoldingASCII(stem.substr(0, word.size()), word)) continue;
        std::u16string_view digits = stem.substr(word.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        // A number too large to read counts as 0.
        std::uint64_t number = 0;
        for (char16_t c : digits) {
            std::uint64_t digit = std::uint64_t(c - u'0');
            // Tests before multiplying, since the unsigned product would wrap silently. The digits
            // themselves stay in the name.
            if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                number = 0;
                break;
            }
            number = number * 10 + digit;
        }
        std::u16string name(numbered[i].second);
        if (!digits.empty()) name += u" " + std::u16string(digits);
        return PartKind{int(i) + 1, number, name};
    }
    return std::nullopt;
}

// Unicode space separators and the horizontal tab; line breaks stay.
bool isBlankScalar(char32_t c) {
    if (c == u'\t') return true;
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return false;
    return text::isWhitespaceOrNewline(c);
}

bool isBlank(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i + 1;
        if (!isBlankScalar(text::codePointAt(s, i, &next))) return false;
        i = next;
    }
    return true;
}

// Tokens are cut over grapheme clusters: a cluster range [first, first + count) and the
// matching UTF-16 range.
struct Cut {
    std::size_t first, count;
    std::size_t lower, upper;
};

// Judges a cluster by its first unit when that is ASCII, so "e" with a combining accent counts as
// a letter. The cluster must not be empty.
bool isWordCharacter(std::u16string_view cluster) {
    char16_t c = cluster[0];
    if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    return text::characterIsLetter(cluster) || text::characterIsNumber(cluster);
}

// Joins neighbouring word clusters into one token and makes any other cluster a token of its own:
// "Jo, Li" becomes "Jo", ",", " " and "Li". `bounds` must hold at least one entry, or the count of
// clusters would wrap. The cuts cover the text without gaps.
std::vector<Cut> cutTokens(std::u16string_view s, const std::vector<std::size_t>& bounds) {
    std::vector<Cut> cuts;
    const std::size_t clusters = bounds.size() - 1;
    for (std::size_t k = 0; k < clusters;) {
        std::size_t end = k + 1;
        if (isWordCharacter(s.substr(bounds[k], bounds[k + 1] - bounds[k])))
            while (end < clusters && isWordCharacter(s.substr(bounds[end], bounds[end + 1] - bounds[end]))) ++end;
        cuts.push_back({k, end - k, bounds[k], bounds[end]});
        k = end;
    }
    return cuts;
}

// Tokens compare as the engine compares text everywhere: canonically equivalent texts are equal.
std::u16string comparisonKey(std::u16string_view token) {
    // The edit script matches tokens by hash and equality, so equivalent spellings need one common
    // form first.
    return text::isTriviallyNFC(token) ? std::u16string(token) : text::nfc(token);
}

bool sameText(std::u16string_view a, std::u16string_view b) { return a == b || text::canonicallyEqual(a, b); }

std::size_t leadingSpace(std::u16string_view s) {
    // The test against 0x80 has to come before the cast to char, which keeps only the low byte:
    // U+0120 would otherwise turn into 0x20 and pass as a space.
    std::size_t i = 0;
    while (i < s.size() && s[i] < 0x80 && isXMLSpace(char(s[i]))) ++i;
    return i;
}

std::size_t trailingSpace(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[s.size() - 1 - i] < 0x80 && isXMLSpace(char(s[s.size() - 1 - i]))) ++i;
    return i;
}

// Word hides white space at the ends of a text element unless it is marked to be kept.
// White space the old text already had there (an indented, pretty-printed element) stays
// as it was; only new white space at an end asks for the mark.
bool needsPreserve(std::u16string_view oldText, std::u16string_view newText) {
    std::size_t lead = leadingSpace(newText), trail = trailingSpace(newText);
    // The two runs of white space are compared whole: old "\n  Anna" and new "\n  Eva" need no
    // mark, while old "Anna" and new " Eva" do.
    if (lead > 0 && newText.substr(0, lead) != oldText.substr(0, leadingSpace(oldText))) return true;
    if (trail > 0 && newText.substr(newText.size() - trail) !=
                         oldText.substr(oldText.size() - trailingSpace(oldText)))
        return true;
    return false;
}

// The element with new content: its own start tag (plus the preserve mark when needed),
// the escaped text and a plain end tag.
std::string rewrittenElement(std::string_view xml, const DOCXDocument::Segment& segment,
                             std::u16string_view newText) {
    const ByteRange element = *segment.element;
    std::size_t tagEnd = xmlTagEnd(xml, element.lower, element.upper).value_or(element.lower);
    std::string out;
    std::string startTag(xml.substr(element.lower, tagEnd - element.lower));
    if (needsPreserve(segment.text, newText)) {
        std::size_t nameEnd = element.lower + 1;
        while (nameEnd < tagEnd && !endsName(xml[nameEnd])) ++nameEnd;
        XMLAttributes attributes = parseXMLAttributes(xml, nameEnd, tagEnd);
        auto space = attributes.find(u"xml:space");
        if (space == attributes.end()) {
            startTag += " xml:space=\"preserve\"";
        } else if (space->second != u"preserve") {
            // An attribute may not appear twice in a tag, so a tag with another xml:space value is
            // rebuilt from its parsed attributes without that one, and the mark is added at the
            // end.
            startTag.assign("<").append(text::utf8(segment.tag));
            for (const auto& [name, value] : attributes)
                if (name != u"xml:space")
                    startTag.append(" ").append(text::utf8(name)).append("=\"").append(text::utf8(escapeXML(value))).append("\"");
            startTag += " xml:space=\"preserve\"";
        }
    }
    std::string tag = text::utf8(segment.tag);
    std::string content = text::utf8(escapeXML(newText));
    out.reserve(startTag.size() + content.size() + tag.size() + 4);
    out += startTag;
    out += '>';
    out += content;
    out += "</";
    out += tag;
    out += '>';
    return out;
}

}  // namespace

std::u16string DOCXDocument::Paragraph::text() const {
    std::u16string out;
    for (const Segment& s : segments) out += s.text;
    return out;
}

// Walks the tags once and collects segments on a stack, since a paragraph can hold others, as a
// text box does. Text goes to the innermost open paragraph, and a paragraph is listed when its end
// tag comes, so inner ones precede the one around them. `budget` is counted down and may be shared
// between calls; with null there is no practical limit on elements or paragraphs, but the length
// limit of one paragraph still applies.
DOCXDocument::PartScan DOCXDocument::scanParagraphs(std::string_view xml, Budget* budget) {
    Budget unlimited{std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
    Budget& left = budget ? *budget : unlimited;
    const auto chargeElement = [&left] {
        if (left.textElements == 0)
            throw Failure(Failure::Code::tooManyTextElements, "The file is too big to open (over 4 million pieces of text).");
        --left.textElements;
    };
    struct Open {
        std::string_view prefix;
        std::vector<Segment> segments;
        std::size_t runDepth = 0;
        std::size_t units = 0;  // of the text elements' text
    };
    const auto paragraphTooLong = [] {
        throw Failure(Failure::Code::paragraphTooLong,
                      "The file is too big to open (a paragraph holds over 1 million characters).");
    };
    PartScan result;
    std::vector<Open> stack;
    CloseTagFinder closeTags(xml);
    TerminatorFinder commentEnd(xml, "-->"), cdataEnd(xml, "]]>");
    const std::size_t n = xml.size();
    std::size_t pos = 0;
    // Tags of another namespace prefix are ignored while a paragraph is open, so an "a:p" inside a
    // "w:p" neither opens nor closes anything.
    auto matches = [&stack](std::string_view prefix) { return !stack.empty() && stack.back().prefix == prefix; };

    while (pos < n) {
        pos = xml.find('<', pos);
        if (pos == npos) break;
        // Comments and CDATA sections are jumped over whole, so tags written inside them are not
        // taken for markup. Without its terminator such a piece ends at the next ">", like a
        // declaration or processing instruction.
        if (pos + 1 < n && (xml[pos + 1] == '!' || xml[pos + 1] == '?')) {
            std::string_view rest = xml.substr(pos);
            std::size_t end;
            if (rest.starts_with("<!--") && (end = commentEnd.find(pos)) != npos) {
                pos = end + 3;
            } else if (rest.starts_with("<![CDATA[") && (end = cdataEnd.find(pos)) != npos) {
                pos = end + 3;
            } else if ((end = xml.find('>', pos)) != npos) {
                pos = end + 1;
            } else {
                break;
            }
            continue;
        }
        std::optional<std::size_t> close = xmlTagEnd(xml, pos, n);
        if (!close) break;
        const std::size_t tagEnd = *close;
        const bool endTag = xml[pos + 1] == '/';
        std::size_t nameStart = pos + (endTag ? 2 : 1), nameEnd = nameStart;
        while (nameEnd < tagEnd && !endsName(xml[nameEnd])) ++nameEnd;
        const QName name = splitName(xml.substr(nameStart, nameEnd - nameStart));
        const std::string_view local = name.local;
        pos = tagEnd + 1;

        if (endTag) {
            if (local == "p" && matches(name.prefix)) {
                Open finished = std::move(stack.back());
                stack.pop_back();
                // Paragraphs without text to replace are dropped and cost nothing from the
                // paragraph budget. The zero test comes first because the unsigned counter would
                // wrap.
                if (keepsText(finished.segments)) {
                    if (left.paragraphs == 0)
                        throw Failure(Failure::Code::tooManyParagraphs, "The file is too big to open (over 1 million paragraphs).");
                    --left.paragraphs;
                    result.paragraphs.push_back({std::move(finished.segments)});
                }
            } else if (local == "r" && matches(name.prefix)) {
                // The guard keeps a stray end tag from wrapping the unsigned depth to a huge
                // value.
                if (stack.back().runDepth > 0) --stack.back().runDepth;
            }
            continue;
        }

        const bool selfClosing = xml[tagEnd - 1] == '/';
        if (local == "p") {
            // "<w:p/>" has no end tag, so pushing it would leave it open and let it take the text
            // that follows. With no paragraph open, any prefix may start one.
            if (!selfClosing && (stack.empty() || matches(name.prefix))) stack.push_back({name.prefix, {}, 0, 0});
        } else if (local == "r") {
            if (!selfClosing && matches(name.prefix)) ++stack.back().runDepth;
        } else if (local == "t" || local == "delText") {
            // "delText", the text of tracked deletions, becomes an editable segment just like "t".
            // An empty "<w:t/>" gives no segment.
            if (selfClosing) continue;
            // An element without its end tag is passed over; the scan goes on after its start tag.
            auto end = closeTags.find(name.qualified, pos);
            if (!end) continue;
            if (matches(name.prefix)) {
                chargeElement();
                // A reference gives at least one unit per eight bytes: a longer text is refused undecoded.
                Open& open = stack.back();
                if (end->start - pos > 8 * maxParagraphUnits) paragraphTooLong();
                open.segments.push_back({ByteRange{nameStart - 1, end->end}, text::fromUTF8(name.qualified),
                                         decodedText(xml.substr(pos, end->start - pos))});
                open.units += open.segments.back().text.size();
                if (open.units > maxParagraphUnits) paragraphTooLong();
            }
            // Jumps past the element even if it belongs to no open paragraph, so markup inside it
            // is not scanned.
            pos = end->end;
        } else if (local == "tab" || local == "br" || local == "cr") {
            // Outside a run, a "tab" element describes a tab stop in the paragraph's properties
            // rather than a character. Those inside a run become segments without an element,
            // which fixes them in place.
            if (matches(name.prefix) && stack.back().runDepth >= 1) {
                chargeElement();
                stack.back().segments.push_back(
                    {std::nullopt, text::fromUTF8(name.qualified), local == "tab" ? u"\t" : u"\n"});
            }
        } else if (local == "instrText") {
            result.fieldCodes = true;
        }
    }
    return result;
}

// Sorts by rank, then by number, so "header2" comes before "header10", which an order by name
// would reverse. Equal keys keep the order of `paths`, whose strings must stay alive here because
// the matches and the set of seen paths point into them.
std::vector<std::pair<std::u16string, std::u16string>> DOCXDocument::partList(const std::vector<std::u16string>& paths) {
    struct Match {
        PartKind kind;
        const std::u16string* path;
    };
    std::vector<Match> matches;
    for (const std::u16string& path : paths)
        if (auto kind = partKind(path)) matches.push_back({std::move(*kind), &path});
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return std::pair(a.kind.rank, a.kind.number) < std::pair(b.kind.rank, b.kind.number);
    });
    std::vector<std::pair<std::u16string, std::u16string>> list;
    std::unordered_set<std::u16string_view> seen;
    for (const Match& m : matches) {
        // A path stored twice names one part: offering its paragraphs twice would count them twice.
        if (seen.insert(*m.path).second) list.emplace_back(*m.path, m.kind.name);
    }
    return list;
}

namespace {
ZipArchive openPackage(std::string data) {
    try {
        return ZipArchive(std::move(data));
    } catch (const ZipArchive::Failure&) {
        throw DOCXDocument::Failure(DOCXDocument::Failure::Code::notAPackage,
                                    "It isn’t a Word document (.docx). Older .doc files need saving as .docx first.");
    }
}
}  // namespace

DOCXDocument::DOCXDocument(std::string data) : archive(openPackage(std::move(data))) {
    if (!archive.entry(u"word/document.xml")) throw Failure(Failure::Code::notADocument, "It isn’t a Word document (.docx).");
    bool fieldCodes = false;
    // One budget for the whole document: what an earlier part uses up is no longer there for the
    // next.
    Budget budget;
    for (auto& [path, name] : partList(archive.paths())) {
        std::optional<ZipArchive::Entry> entry = archive.entry(path);
        if (!entry) continue;
        // A text part that cannot be read must stop the swap: its text would pass into the copy unchanged.
        std::string xml = archive.contents(*entry);
        PartScan scan = scanParagraphs(xml, &budget);
        fieldCodes = fieldCodes || scan.fieldCodes;
        // The main part is kept even without paragraphs; other parts need at least one. Indexes
        // into `parts` therefore count kept parts. Moving the XML leaves the segments valid, as
        // they hold byte offsets and their own strings rather than views.
        if (name == u"Document" || !scan.paragraphs.empty())
            parts.push_back(Part{std::move(name), std::move(path), std::move(xml), std::move(scan.paragraphs)});
    }
    if (parts.empty()) throw Failure(Failure::Code::textMissing, "The document’s text is missing.");
    warnings = documentWarnings(archive, fieldCodes);
}

std::vector<std::u16string> DOCXDocument::documentWarnings(const ZipArchive& archive, bool fieldCodes) {
    std::vector<std::u16string> out;
    const std::vector<ZipArchive::Entry>& entries = archive.entries();
    auto anyUnder = [&entries](std::initializer_list<std::u16string_view> folders) {
        return std::any_of(entries.begin(), entries.end(), [&folders](const ZipArchive::Entry& e) {
            return std::any_of(folders.begin(), folders.end(), [&e](std::u16string_view f) { return e.path.starts_with(f); });
        });
    };
    for (const ZipArchive::Entry& e : entries) {
        if (!e.path.starts_with(u"word/_rels/")) continue;
        std::string rels;
        // An unreadable relationships file is passed over, since it bears on a warning and not on
        // the text to swap. The loop stops at the first hit, so the warning is given once.
        try {
            rels = archive.contents(e);
        } catch (const ZipArchive::Failure&) {
            continue;
        }
        if (rels.find("mailto:") != npos) {
            out.push_back(u"Email links keep their original address behind the link (the text you see is changed). "
                          u"Remove the links in Word if that matters.");
            break;
        }
    }
    if (fieldCodes) out.push_back(u"Field codes (like a link’s address or a mail-merge field) aren’t changed.");
    if (anyUnder({u"word/media/"})) out.push_back(u"Pictures aren’t changed, so check them for names or faces.");
    if (anyUnder({u"word/charts/", u"word/diagrams/", u"word/embeddings/"}))
        out.push_back(u"Charts, SmartArt and embedded files keep their text.");
    if (auto core = archive.entry(u"docProps/core.xml")) {
        try {
            if (hasAuthorField(archive.contents(*core)))
                out.push_back(u"The document’s author field (File › Properties) isn’t changed.");
        } catch (const ZipArchive::Failure&) {
        }
    }
    return out;
}

// True if the creator or lastModifiedBy element has text after decoding. An element holding just
// spaces does not count, nor does one without a body.
bool hasAuthorField(std::string_view coreXML) {
    bool found = false;
    scanXML(coreXML, std::nullopt, {},
            [&](const std::u16string& local, const XMLAttributes&, std::size_t, std::size_t,
                const std::optional<XMLBody>& body) {
                if (found || !body || (local != u"creator" && local != u"lastModifiedBy")) return;
                std::u16string value =
                    decodedText(coreXML.substr(body->content.lower, body->content.upper - body->content.lower));
                if (!isBlank(value)) found = true;
            });
    return found;
}

// One row per listed paragraph with a single cell, so a row number here is the paragraph index
// that rewritten puts in its CellRef. An unknown part gives an empty grid.
Grid DOCXDocument::grid(std::size_t part) const {
    Grid rows;
    if (part >= parts.size()) return rows;
    rows.reserve(parts[part].paragraphs.size());
    for (const Paragraph& p : parts[part].paragraphs) rows.push_back({GridCell{p.text(), true}});
    return rows;
}

std::vector<DOCXDocument::Token> DOCXDocument::tokens(std::u16string_view text) {
    std::vector<std::size_t> bounds = text::graphemeBoundaries(text);
    std::vector<Token> out;
    for (const Cut& c : cutTokens(text, bounds))
        out.push_back({std::u16string(text.substr(c.lower, c.upper - c.lower)), c.first, c.count});
    return out;
}

// Finds the segment that may take text meant for `index`: that one if editable, else the nearest
// editable one before it, else the nearest after, else `fallback`. With segments text, tab, text
// the editable list is 0 and 2, and index 1 gives 0. The list must be ascending for the binary
// search.
std::size_t DOCXDocument::ownerSegment(std::size_t index, const std::vector<Segment>& segments,
                                       const std::vector<std::size_t>& editable, std::size_t fallback) {
    if (index < segments.size() && segments[index].editable()) return index;
    auto above = std::upper_bound(editable.begin(), editable.end(), index);
    if (above != editable.begin()) return *(above - 1);
    if (above != editable.end()) return *above;
    return fallback;
}

// Shares out newText over the paragraph's segments and returns one string per segment. Old and new
// text are cut into tokens and diffed; kept tokens stay where they were and new ones go where the
// removed ones stood. With segments "Anna " and "Berg", the text "Eva Holm" gives "Eva " and
// "Holm": the space is kept, "Eva" takes the place of "Anna" in segment 0 and "Holm" that of
// "Berg" in segment 1.
std::vector<std::u16string> DOCXDocument::redistribute(std::u16string_view newText, const Paragraph& over) {
    const std::vector<Segment>& segments = over.segments;
    std::vector<std::u16string> out(segments.size());
    std::vector<std::size_t> editable;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].editable()) editable.push_back(i);
    // With nothing editable the old texts come back and newText is not used.
    if (editable.empty()) {
        for (std::size_t i = 0; i < segments.size(); ++i) out[i] = segments[i].text;
        return out;
    }
    const std::u16string oldText = over.text();
    const std::vector<std::size_t> oldBounds = text::graphemeBoundaries(oldText);
    const std::vector<std::size_t> newBounds = text::graphemeBoundaries(newText);
    const std::size_t oldClusters = oldBounds.size() - 1;

    // Each character belongs to the segment holding its first code unit, so a character split
    // over two runs is counted once.
    std::vector<std::size_t> characterOwner(oldClusters);
    {
        // Both positions rise together, so one pass is enough. Segments "Jo" and "hn" give owners
        // 0, 0, 1, 1; the while loop also steps over empty segments.
        std::size_t segment = 0, segmentEnd = segments.empty() ? 0 : segments[0].text.size();
        for (std::size_t k = 0; k < oldClusters; ++k) {
            while (segment + 1 < segments.size() && oldBounds[k] >= segmentEnd)
                segmentEnd += segments[++segment].text.size();
            characterOwner[k] = segment;
        }
    }
    auto ownerOfCharacter = [&](std::size_t k) {
        // An empty old text has no characters to ask, so the last segment stands in. The result
        // always goes through ownerSegment and is therefore editable.
        std::size_t owner = oldClusters == 0 ? segments.size() - 1 : characterOwner[std::min(k, oldClusters - 1)];
        return ownerSegment(owner, segments, editable, editable.front());
    };

    const std::vector<Cut> oldTokens = cutTokens(oldText, oldBounds);
    const std::vector<Cut> newTokens = cutTokens(newText, newBounds);
    std::vector<std::u16string> oldKeys, newKeys;
    oldKeys.reserve(oldTokens.size());
    newKeys.reserve(newTokens.size());
    for (const Cut& c : oldTokens)
        oldKeys.push_back(comparisonKey(std::u16string_view(oldText).substr(c.lower, c.upper - c.lower)));
    for (const Cut& c : newTokens) newKeys.push_back(comparisonKey(newText.substr(c.lower, c.upper - c.lower)));
    const EditScript script = shortestEditScript(oldKeys, newKeys);
    std::vector<bool> removed(oldTokens.size()), inserted(newTokens.size());
    for (std::size_t i : script.removed) removed[i] = true;
    for (std::size_t j : script.inserted) inserted[j] = true;

    // Where the next inserted token goes. It is unset until an old token has been passed.
    std::optional<std::size_t> lastOwner;
    std::size_t o = 0, n = 0;
    // Walks both token lists together. Removed tokens are taken before inserted ones, so by the
    // time a replacement is placed the whole removed run has been passed and lastOwner names its
    // first segment: "Anna" split as "Ann" and "a" and replaced by "Eva" gives "Eva" and an empty
    // string.
    for (;;) {
        if (o < oldTokens.size() && removed[o]) {
            // A run of removed tokens hands its place, the first one's segment, to what comes in.
            if (!(lastOwner && o >= 1 && removed[o - 1])) lastOwner = ownerOfCharacter(oldTokens[o].first);
            ++o;
            continue;
        }
        if (n == newTokens.size()) break;
        const Cut& next = newTokens[n];
        if (inserted[n]) {
            // Text added without a removal follows the token before it. At the very start it joins
            // the first old token's segment, and with no old tokens it goes to the last segment
            // or, if that is fixed, to the one ownerSegment picks.
            std::size_t target = lastOwner                   ? *lastOwner
                                 : o < oldTokens.size()      ? ownerOfCharacter(oldTokens[o].first)
                                                             : ownerSegment(segments.size() - 1, segments, editable,
                                                                            editable.front());
            out[target].append(newText.substr(next.lower, next.upper - next.lower));
            ++n;
            continue;
        }
        if (o == oldTokens.size()) break;
        // Unchanged: each character stays in the segment that held it.
        const Cut& old = oldTokens[o];
        // The clamp holds k to the old token's last cluster should the counts differ. The text is
        // copied from the new side. Characters of fixed segments are skipped, because those
        // segments get their own text back after the loop.
        for (std::size_t k = 0; k < next.count; ++k) {
            std::size_t owner = characterOwner[old.first + std::min(k, old.count - 1)];
            if (!segments[owner].editable()) continue;
            std::size_t lo = newBounds[next.first + k], hi = newBounds[next.first + k + 1];
            out[owner].append(newText.substr(lo, hi - lo));
        }
        lastOwner = ownerOfCharacter(old.first + old.count - 1);
        ++o;
        ++n;
    }
    // Tabs and breaks go back as they were, even if newText has dropped them.
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (!segments[i].editable()) out[i] = segments[i].text;
    return out;
}

namespace {

// The edits that give one paragraph the text `next`.
void paragraphEdits(const DOCXDocument::Part& part, const DOCXDocument::Paragraph& paragraph,
                    const std::optional<std::u16string>& next, const std::u16string& current,
                    std::vector<ByteEdit>& edits) {
    // No answer, or a text canonically equal to the current one, leaves the paragraph's bytes
    // untouched.
    if (!next || sameText(*next, current)) return;
    std::vector<std::u16string> texts = DOCXDocument::redistribute(*next, paragraph);
    for (std::size_t i = 0; i < paragraph.segments.size(); ++i) {
        const DOCXDocument::Segment& segment = paragraph.segments[i];
        if (!segment.editable() || sameText(texts[i], segment.text)) continue;
        edits.push_back({*segment.element, rewrittenElement(part.xml, segment, texts[i])});
    }
}

}  // namespace

// Edits are gathered for a whole part and then applied at once, since their byte ranges refer to
// the XML as it was read. Ranges do not overlap, as an element belongs to one segment. They need
// not be in byte order: a nested paragraph is listed before the one around it. Parts without edits
// are not handed to the archive as replacements.
std::string DOCXDocument::rewritten(const TextReplacer& replacer) const {
    std::map<std::u16string, std::string> replacements;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        std::vector<ByteEdit> edits;
        for (std::size_t r = 0; r < part.paragraphs.size(); ++r) {
            const Paragraph& paragraph = part.paragraphs[r];
            const std::u16string current = paragraph.text();
            paragraphEdits(part, paragraph, replacer(CellRef{std::int64_t(p), std::int64_t(r), 0}, current), current,
                           edits);
        }
        if (!edits.empty()) replacements[part.path] = applyEdits(edits, part.xml);
    }
    return archive.rewritten(std::move(replacements));
}

// Does the work of the other overload in blocks of paragraphs and also adds up the replies'
// counts, including those of replies that leave the text as it was.
DOCXDocument::Written DOCXDocument::rewritten(const UnitReplierMaker& makeReplier) const {
    std::map<std::u16string, std::string> replacements;
    std::atomic<int64_t> count{0};
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        // Each paragraph's edits apart, then joined in paragraph order, as the serial writer makes them.
        std::vector<std::vector<ByteEdit>> byParagraph(part.paragraphs.size());
        parallel::forEach(part.paragraphs.size(), 64, [&](std::size_t begin, std::size_t end) {
            // A replier is made for each block, so blocks need not share one; makeReplier itself
            // may be called from several threads at once.
            const UnitReplier replier = makeReplier();
            int64_t replaced = 0;
            for (std::size_t r = begin; r < end; ++r) {
                const Paragraph& paragraph = part.paragraphs[r];
                const std::u16string current = paragraph.text();
                UnitReply reply = replier(CellRef{std::int64_t(p), std::int64_t(r), 0}, current);
                replaced += reply.count;
                // Each paragraph writes to its own slot, so no lock is needed.
                paragraphEdits(part, paragraph, reply.text, current, byParagraph[r]);
            }
            // Relaxed order is enough for a plain sum; the total is read after forEach has
            // returned.
            count.fetch_add(replaced, std::memory_order_relaxed);
        });
        std::vector<ByteEdit> edits;
        for (auto& e : byParagraph) std::move(e.begin(), e.end(), std::back_inserter(edits));
        if (!edits.empty()) replacements[part.path] = applyEdits(edits, part.xml);
    }
    return {archive.rewritten(std::move(replacements)), count.load()};
}

}  // namespace tavrel
