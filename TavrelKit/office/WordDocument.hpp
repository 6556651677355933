#pragma once
// Word documents (.docx): the paragraphs of the body, headers, footers, notes and comments
// are read with the byte range of every text element, and rewritten by replacing only the
// text elements whose text changes, new text spread over the existing runs so that each
// word keeps the formatting of the word it replaces.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/GridCell.hpp"
#include "TavrelKit/core/TextReplacer.hpp"
#include "TavrelKit/office/XML.hpp"
#include "TavrelKit/office/ZipArchive.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

class DOCXDocument {
public:
    // A Word document that cannot be read, with the sentence the user sees. Failures of the
    // package under it (a damaged or encrypted part) stay ZipArchive::Failure.
    struct Failure : tavrel::Failure {
        enum class Code { notAPackage, notADocument, textMissing, tooManyParagraphs, tooManyTextElements, paragraphTooLong };
        Failure(Code code, const std::string& sentence) : tavrel::Failure(sentence), message(sentence), code_(code) {}
        Code code() const { return code_; }
        std::string message;

    private:
        Code code_;
    };

    // One piece of paragraph text: a text element (t, delText) or a fixed tab or break.
    struct Segment {
        std::optional<ByteRange> element;  // the whole text element in the part; none for a tab or break
        std::u16string tag;                // qualified name as written, e.g. "w:t", "w:tab"
        std::u16string text;               // decoded content; "\t" for a tab, "\n" for a break

        bool editable() const { return element.has_value(); }
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    struct Paragraph {
        std::vector<Segment> segments;

        std::u16string text() const;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };

    struct Part {
        std::u16string name;  // "Document", "Header 1", "Footnotes" …
        std::u16string path;  // e.g. "word/header1.xml"
        std::string xml;      // the part's bytes as stored, after decompression
        std::vector<Paragraph> paragraphs;  // in the order their end tags occur
    };

    // A word (a run of letters and numbers) or one other character; offset and length count
    // characters (extended grapheme clusters) of the text it was cut from.
    struct Token {
        std::u16string text;
        std::size_t offset = 0;
        std::size_t length = 0;
        friend bool operator==(const Token&, const Token&) = default;
    };

    struct PartScan {
        std::vector<Paragraph> paragraphs;
        bool fieldCodes = false;  // an instrText element was seen
    };

    // Throws Failure, or ZipArchive::Failure for a part that cannot be read.
    explicit DOCXDocument(std::string data);

    ZipArchive archive;
    std::vector<Part> parts;               // in reading order
    std::vector<std::u16string> warnings;  // what a swap cannot change

    // One row per paragraph of the part, one editable cell each.
    Grid grid(std::size_t part) const;

    // A new package in which every paragraph's text went through the replacer (called once per
    // paragraph with (part, paragraph, 0), in order). Only changed text elements are replaced;
    // parts without one keep their stored bytes. Throws what the ZIP writer throws.
    std::string rewritten(const TextReplacer& replacer) const;
    // The same copy with each paragraph's text as a replier answers it, the paragraphs worked
    // out on every core, and the replies' counts added up.
    struct Written {
        std::string data;
        std::int64_t count = 0;
    };
    Written rewritten(const UnitReplierMaker& makeReplier) const;

    // The text each segment is to hold so that the paragraph reads `newText`.
    static std::vector<std::u16string> redistribute(std::u16string_view newText, const Paragraph& over);
    static std::vector<Token> tokens(std::u16string_view text);
    // The segment that takes a change at `index`: itself when editable, else the nearest
    // editable segment before it, else after it, else `fallback`.
    static std::size_t ownerSegment(std::size_t index, const std::vector<Segment>& segments,
                                    const std::vector<std::size_t>& editable, std::size_t fallback);

    // The (path, display name) of each text-bearing part, in reading order.
    static std::vector<std::pair<std::u16string, std::u16string>> partList(const std::vector<std::u16string>& paths);
    // What one document may hold: past either limit the document is refused with the "too big"
    // sentence as the pieces are made, before a small package inflating to millions of
    // paragraphs exhausts memory (each piece costs about a hundred bytes, and more in a scan).
    struct Budget {
        std::size_t paragraphs = maxParagraphs;
        std::size_t textElements = maxTextElements;
    };
    static constexpr std::size_t maxParagraphs = 1'000'000;
    static constexpr std::size_t maxTextElements = 4'000'000;
    // The longest text of one paragraph, in UTF-16 units.
    static constexpr std::size_t maxParagraphUnits = 1'000'000;

    // The paragraphs of one part, charged to `budget` when one is given.
    static PartScan scanParagraphs(std::string_view xml, Budget* budget = nullptr);
    static std::vector<std::u16string> documentWarnings(const ZipArchive& archive, bool fieldCodes);
};

// True when a core-properties part names an author (creator or last modifier, not blank).
bool hasAuthorField(std::string_view coreXML);

}  // namespace tavrel
