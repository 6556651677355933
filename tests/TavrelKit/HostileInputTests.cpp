// Small packages and CSV shapes that once drove opening or scanning to gigabytes, and failures
// from outside the engine turned into its sentences. The inputs are made in support/HostileInputs;
// scripts/bench-hostile.sh runs them at full size and prints time and peak memory.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "TavrelKit/document/CSVDocument.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/office/WordDocument.hpp"
#include "TavrelKit/office/Workbook.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/HostileInputs.hpp"

using namespace tavrel;
using namespace corvane::test;

namespace {

// The code of a reader's limit, of whichever reader refused.
using AnyCode = std::variant<std::monostate, CSVDocument::Failure::Reason, XLSXDocument::Failure::Code,
                             DOCXDocument::Failure::Code>;
AnyCode codeOf(const tavrel::Failure& f) {
    if (const auto* csv = dynamic_cast<const CSVDocument::Failure*>(&f)) return csv->code();
    if (const auto* workbook = dynamic_cast<const XLSXDocument::Failure*>(&f)) return workbook->code();
    if (const auto* word = dynamic_cast<const DOCXDocument::Failure*>(&f)) return word->code();
    return std::monostate{};
}

// The sentence opening the file fails with, or "" when it opens; a failure must carry `code`.
std::string refusal(std::string bytes, std::u16string name, AnyCode code = {}) {
    try {
        Spreadsheet document(std::move(bytes), std::move(name));
        return "";
    } catch (const tavrel::Failure& f) {
        EXPECT_EQ(codeOf(f), code) << f.what();
        return f.what();
    }
}

}  // namespace

// A 400 KB package of five million and one "<c><v>1</v></c>" is refused before a cell is made.
TEST(HostileInput, AWorkbookOfTooManyCellsIsTooBigToOpen) {
    EXPECT_EQ(refusal(cellBombXLSX(XLSXDocument::maxCells + 1), u"cells.xlsx", XLSXDocument::Failure::Code::tooManyCells),
              "The file is too big to open (over 5 million cells).");
    EXPECT_EQ(refusal(cellBombXLSX(2'500), u"cells.xlsx"), "");

    // The limit counts the cells of every sheet, and the shared strings on their own.
    const std::string sheet = "<sheetData><row><c><v>1</v></c><c><v>2</v></c><c/></row></sheetData>";
    EXPECT_NO_THROW(XLSXDocument::readCells(sheet, {}, false, 3));  // start tags count, empty ones too
    EXPECT_THROW(XLSXDocument::readCells(sheet, {}, false, 2), XLSXDocument::Failure);
    // Cells whose start tags the count misses (a prefix, a tab or a line break after the name) count too.
    for (const std::string cell : {"<x:c><x:v>1</x:v></x:c>", "<c\t><v>1</v></c>", "<c\nr=\"B1\"><v>1</v></c>"}) {
        const std::string cells = "<sheetData><row>" + cell + cell + cell + "</row></sheetData>";
        for (const bool generalOnly : {false, true}) {
            EXPECT_EQ(XLSXDocument::readCells(cells, {}, generalOnly, 3).size(), 3u) << cell;
            EXPECT_THROW(XLSXDocument::readCells(cells, {}, generalOnly, 2), XLSXDocument::Failure) << cell;
        }
    }
    const std::string shared = "<sst><si><t>a</t></si><si><t>b</t></si><si/></sst>";
    EXPECT_EQ(XLSXDocument::readSharedStrings(shared, nullptr, false, 3).size(), 3u);
    try {
        XLSXDocument::readSharedStrings(shared, nullptr, false, 2);
        ADD_FAILURE() << "three shared strings passed a limit of two";
    } catch (const XLSXDocument::Failure& f) {
        EXPECT_EQ(f.code(), XLSXDocument::Failure::Code::tooManySharedStrings);
        EXPECT_STREQ(f.what(), "The file is too big to open (over 5 million different texts).");
    }
}

TEST(HostileInput, AWordDocumentOfTooManyParagraphsIsTooBigToOpen) {
    EXPECT_EQ(refusal(paragraphBombDOCX(DOCXDocument::maxParagraphs + 1), u"memo.docx",
                      DOCXDocument::Failure::Code::tooManyParagraphs),
              "The file is too big to open (over 1 million paragraphs).");
    EXPECT_EQ(refusal(paragraphBombDOCX(2'000), u"memo.docx"), "");

    using Code = DOCXDocument::Failure::Code;
    struct Case { const char* what; std::string xml; DOCXDocument::Budget budget; Code code; const char* sentence; };
    const std::string two = "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p><w:p><w:r><w:t>c</w:t></w:r></w:p>";
    const Case cases[] = {
        {"within both limits", two, {2, 4}, {}, nullptr},
        {"one paragraph too many", two, {1, 4}, Code::tooManyParagraphs,
         "The file is too big to open (over 1 million paragraphs)."},
        {"one text element too many, tabs counted", two, {2, 3}, Code::tooManyTextElements,
         "The file is too big to open (over 4 million pieces of text)."},
        // Text in paragraphs never closed is charged as it is read.
        {"open paragraphs", "<w:p><w:r><w:t>a</w:t><w:p><w:r><w:t>b</w:t><w:t>c</w:t>", {9, 2},
         Code::tooManyTextElements, "The file is too big to open (over 4 million pieces of text)."},
    };
    for (const Case& c : cases) {
        DOCXDocument::Budget budget = c.budget;
        try {
            DOCXDocument::scanParagraphs(c.xml, &budget);
            EXPECT_EQ(c.sentence, nullptr) << c.what;
        } catch (const DOCXDocument::Failure& f) {
            EXPECT_STREQ(f.what(), c.sentence ? c.sentence : "") << c.what;
            EXPECT_EQ(f.code(), c.code) << c.what;
        }
    }
}

TEST(HostileInput, ACSVOfTooManyFieldsIsTooBigToOpen) {
    // Three fields of nothing but delimiters; a limit counts every field of every row.
    EXPECT_EQ(CSVDocument::parse(u",,\n", u',', 3).size(), 1u);
    EXPECT_THROW(CSVDocument::parse(u",,\n", u',', 2), CSVDocument::Failure);
    EXPECT_THROW(CSVDocument::parse(u"a,b\nc,d\n", u',', 3), CSVDocument::Failure);
    EXPECT_EQ(refusal(emptyFieldsCSV(CSVDocument::maxFields + 1), u"commas.csv", CSVDocument::Failure::Reason::tooManyFields),
              "The file is too big to open (over 10 million cells).");

    // The count agrees with the parse on every shape: quotes, doubled quotes, line endings, no end.
    const std::u16string shapes[] = {
        u"", u"a", u"a,b\n", u",\n\n", u"\"\"", u"\"a,\nb\",c\r\nd", u"a,\"b\"\"c\"\r", u"\"open,\n", u"x,y,",
    };
    for (const auto& text : shapes) {
        std::size_t fields = 0;
        for (const auto& row : CSVDocument::parse(text, u',')) fields += row.size();
        EXPECT_EQ(CSVDocument::countFields(text, u','), fields) << text::utf8(text);
    }
}

// One cell or paragraph of more than a million characters is refused before it is copied or
// searched: finding values in it once took gigabytes.
TEST(HostileInput, ACellOrParagraphOfOverAMillionCharactersIsTooBigToOpen) {
    const std::string cell = "The file is too big to open (a cell holds over 1 million characters).";
    EXPECT_EQ(refusal(bigCellCSV(3u << 20), u"notes.csv", CSVDocument::Failure::Reason::fieldTooLong), cell);
    EXPECT_EQ(refusal(longHeaderCSV(CSVDocument::maxFieldUnits + 1), u"header.csv", CSVDocument::Failure::Reason::fieldTooLong),
              cell);
    EXPECT_EQ(refusal(longHeaderCSV(CSVDocument::maxFieldUnits), u"header.csv"), "");
    // Three bytes for one unit: the limit counts units, not bytes.
    std::string wide;
    for (std::size_t i = 0; i < CSVDocument::maxFieldUnits; ++i) wide += "\xE2\x80\x94";
    EXPECT_EQ(refusal(wide + "\n", u"dashes.csv"), "");

    const std::string longText(XLSXDocument::maxCellUnits + 1, 'a');
    const std::string sheet = "<sheetData><row><c t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row></sheetData>";
    try {
        XLSXDocument::readCells(sheet, {});
        ADD_FAILURE() << "a long inline string was read";
    } catch (const XLSXDocument::Failure& f) {
        EXPECT_EQ(f.code(), XLSXDocument::Failure::Code::cellTooLong);
        EXPECT_EQ(f.what(), cell);
    }
    EXPECT_THROW(XLSXDocument::readSharedStrings("<sst><si><t>" + longText + "</t></si></sst>", nullptr),
                 XLSXDocument::Failure);

    // A paragraph's text elements count together.
    const std::string half(DOCXDocument::maxParagraphUnits / 2 + 1, 'a');
    try {
        DOCXDocument::scanParagraphs("<w:p><w:r><w:t>" + half + "</w:t><w:t>" + half + "</w:t></w:r></w:p>");
        ADD_FAILURE() << "a long paragraph was read";
    } catch (const DOCXDocument::Failure& f) {
        EXPECT_EQ(f.code(), DOCXDocument::Failure::Code::paragraphTooLong);
        EXPECT_STREQ(f.what(), "The file is too big to open (a paragraph holds over 1 million characters).");
    }
}

// Memory running out, or a library's own exception, leaves an operation as the engine's
// failure with a sentence; the engine's failures pass unchanged.
TEST(HostileInput, ForeignExceptionsBecomeStopped) {
    struct Case {
        const char* what;
        std::function<void()> thrower;
        Stopped::Stage stage;
        std::optional<Stopped::Cause> cause;  // none: the failure passes as it was thrown
        const char* sentence;
    };
    using Cause = Stopped::Cause;
    const Case cases[] = {
        {"memory while opening", [] { throw std::bad_alloc(); }, Stopped::Stage::opening, Cause::memory,
         "The file is too big to open (there isn’t enough memory)."},
        {"memory while working", [] { throw std::bad_array_new_length(); }, Stopped::Stage::working, Cause::memory,
         "There isn’t enough memory to finish. Close other apps, then try again."},
        {"a library's exception while opening", [] { throw std::out_of_range("vector::at"); }, Stopped::Stage::opening,
         Cause::unexpected, "The file couldn’t be opened. It may be damaged."},
        {"a library's exception while working", [] { throw std::length_error("basic_string"); },
         Stopped::Stage::working, Cause::unexpected,
         "Something unexpected stopped this before it finished. Nothing was changed."},
        {"the engine's own failure", [] { throw CSVDocument::Failure(); }, Stopped::Stage::working, std::nullopt,
         "The file is too big to open (over 10 million cells)."},
    };
    for (const Case& c : cases) {
        try {
            guarded(c.stage, c.thrower);
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const tavrel::Failure& f) {
            EXPECT_STREQ(f.what(), c.sentence) << c.what;
            const auto* stopped = dynamic_cast<const Stopped*>(&f);
            EXPECT_EQ(stopped ? std::optional(stopped->code()) : std::nullopt, c.cause) << c.what;
            if (stopped) EXPECT_EQ(stopped->stage(), c.stage) << c.what;
        }
    }
    EXPECT_EQ(guarded(Stopped::Stage::working, [] { return 7; }), 7);
}
