/*
 * Checks DOCXDocument from raw package bytes through to a rewritten package. Small bodies are
 * wrapped into in-memory packages or scanned as bare XML, while two fixture documents stand for
 * whole files. The reading tests cover parts, paragraphs, warnings and grids. The token tests then
 * cover how a changed paragraph text is shared out over the segments it came from, which is what
 * the rewriting tests at the end depend on. Rewritten files are also read with python-docx and
 * checked with unzip and xmllint, so that the reader is not only compared with itself. The tests
 * share helpers and one constant word table but no changing state.
 */
#include "TavrelKit/office/WordDocument.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/OfficePackages.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <variant>

using namespace tavrel;
using corvane::test::fixture;
using corvane::test::fixturePath;
using corvane::test::run;
using corvane::test::TempDir;
using namespace corvane::test::ooxml;
using text::u16;
using text::utf8;

namespace {

using Texts = std::vector<std::u16string>;

// The document part is the only one passed in, so it is entry 0 of the resulting archive;
// RewrittenElementBytes counts on that when it reads the rewritten part back.
std::string docx(const std::string& body) { return package({{"word/document.xml", documentPart(body)}}); }

// Keeps the part's paragraph order, so comparing two of these lists also catches paragraphs that
// were swapped, merged or dropped.
Texts texts(const DOCXDocument::Part& part) {
    Texts out;
    for (const auto& p : part.paragraphs) out.push_back(p.text());
    return out;
}

// What opening a document's bytes fails with: the document's own code or its package's, and
// the sentence.
using AnyCode = std::variant<std::monostate, DOCXDocument::Failure::Code, ZipArchive::Failure::Code>;
// The empty alternative of the code covers both a document that opened and a failure without a
// code of its own; the sentence tells the two apart.
struct Refusal {
    AnyCode code;
    std::string sentence;
};
// Handlers are tried in order, so the two failure types that carry a code stand before the general
// one. An exception of another kind is not caught here and fails the calling test.
Refusal refusalOf(const std::string& bytes) {
    try {
        DOCXDocument d(bytes);
    } catch (const DOCXDocument::Failure& f) {
        return {f.code(), f.what()};
    } catch (const ZipArchive::Failure& f) {
        return {f.code(), f.what()};
    } catch (const tavrel::Failure& f) {
        return {std::monostate{}, f.what()};
    }
    // Reached only when the constructor returned. No expected message reads like this, so a case
    // that wrongly opens fails on its sentence as well as on its code.
    return {std::monostate{}, "(opened)"};
}

// python-docx's Paragraph.text for every text part: path → texts.
std::map<std::u16string, Texts> pythonParagraphs(const std::filesystem::path& file) {
    // The script prints a JSON object that maps each part path to its list of paragraph texts. A
    // bad exit status is only noted, so broken output then shows up a second time as a parse
    // exception.
    auto result = run({"/usr/bin/python3", fixturePath("docx/paragraphs.py").string(), file.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    std::map<std::u16string, Texts> out;
    nlohmann::json parsed = nlohmann::json::parse(result.output);
    // A path gets its key with its first text, so a part whose list is empty leaves no entry in
    // the result.
    for (auto& [path, list] : parsed.items())
        for (auto& t : list) out[u16(path)].push_back(u16(t.get<std::string>()));
    return out;
}

// Every letter-and-number word in `names` is replaced by its mapped stand-in.
TextReplacer wordSwapper(std::map<std::u16string, std::u16string> names) {
    // The map is captured by value because the returned replacer outlives this call. It gives back
    // a text even when no word matched, which leaves it to the document to notice that nothing
    // changed.
    return [names](const std::optional<CellRef>&, const std::u16string& t) -> std::optional<std::u16string> {
        std::u16string out;
        for (const auto& tok : DOCXDocument::tokens(t)) {
            // The lookup is for a whole token and respects case: "Smith" is replaced in "Alice
            // Smith" but not inside "Smithson". Spaces and punctuation are tokens too, find no
            // entry and are copied as they are.
            auto hit = names.find(tok.text);
            out += hit == names.end() ? tok.text : hit->second;
        }
        return out;
    };
}

// Many replacements differ in length from their word, such as "Bob" to "Al" or "Eve" to
// "Vivienne", so text after them shifts and a rewrite that reused old offsets would show. The
// accented name is keyed in its composed form.
const std::map<std::u16string, std::u16string> kStandIns = {
    {u"Alice", u"Zoe"},     {u"Smith", u"Quinterro"}, {u"Bob", u"Al"},     {u"Jones", u"Yates"},
    {u"Carol", u"Xenia"},   {u"Dave", u"Walt"},       {u"Eve", u"Vivienne"}, {u"Black", u"Ude"},
    {u"Frank", u"Theo"},    {u"Green", u"Sand"},      {u"Heidi", u"Rhea"}, {u"Ivan", u"Pim"},
    {u"Judy", u"Olga"},     {u"Liam", u"Noor"},       {u"Grace", u"Mae"},  {u"Jos\u00e9", u"L\u00e9a"},
    {u"Indented", u"Moved"}, {u"name", u"title"},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(WordDocument, ParagraphsMatchPythonDocx) {
    CORVANE_REQUIRE_PYTHON("docx");
    for (const char* name : {"docx/written.docx", "docx/handmade.docx"}) {
        DOCXDocument doc(fixture(name));
        auto expected = pythonParagraphs(fixturePath(name));
        std::set<std::u16string> ours;
        for (const auto& part : doc.parts) {
            ours.insert(part.path);
            // Indexing the map with a path python-docx did not report yields an empty list, so a
            // part that only our reader finds fails here as soon as it has a paragraph.
            EXPECT_EQ(texts(part), expected[part.path]) << name << " " << utf8(part.path);
        }
        // The loop above visits only the parts we list. This one goes the other way and catches a
        // part with text that our reader left out.
        for (const auto& [path, list] : expected)
            EXPECT_TRUE(list.empty() || ours.count(path)) << name << " lacks " << utf8(path);
    }
}

TEST(WordDocument, HandmadePartsWarningsAndGrid) {
    DOCXDocument doc(fixture("docx/handmade.docx"));
    std::vector<std::u16string> names;
    for (const auto& p : doc.parts) names.push_back(p.name);
    // The footer holding only a page field is not listed; its field code still warns.
    EXPECT_EQ(names, (Texts{u"Document", u"Header 1", u"Header 2", u"Footer 1", u"Footnotes", u"Endnotes",
                            u"Comments"}));
    EXPECT_EQ(doc.warnings,
              (Texts{u"Email links keep their original address behind the link (the text you see is changed). "
                     u"Remove the links in Word if that matters.",
                     u"Field codes (like a link’s address or a mail-merge field) aren’t changed."}));
    // Part 0 is the main document. Its grid has one row per paragraph and a single cell per row:
    // tabs and line breaks stay inside the cell's text instead of opening new columns or rows.
    Grid grid = doc.grid(0);
    // Stops the test on a mismatch, since the next check indexes row 1 directly.
    ASSERT_EQ(grid.size(), doc.parts[0].paragraphs.size());
    EXPECT_EQ(grid[1], (std::vector<GridCell>{{u"Name:\tBob Jones\nLine two\nLine three", true}}));
}

// The list goes by kind first (document, headers, footers, footnotes, endnotes, comments) and by
// number within a kind. Numbers compare as numbers, so header 2 comes before header 10, and a
// header without a number comes before all numbered ones.
TEST(WordDocument, PartDiscoveryOrderAndNames) {
    using List = std::vector<std::pair<std::u16string, std::u16string>>;
    // The input is out of order on purpose and holds the paths to leave out: a glossary document,
    // styles, custom XML and "headerX", whose ending is no number. The document path stands in it
    // twice and must come out once.
    Texts paths = {u"word/comments.xml", u"word/footer1.xml", u"word/header10.xml", u"word/header1.xml",
                   u"word/header.xml",   u"word/header2.xml", u"word/header01.xml", u"word/endnotes.xml",
                   u"word/glossary/document.xml", u"word/styles.xml", u"word/footnotes.xml",
                   u"word/document.xml", u"word/headerX.xml", u"customXml/item1.xml", u"word/document.xml"};
    EXPECT_EQ(DOCXDocument::partList(paths),
              (List{{u"word/document.xml", u"Document"},
                    {u"word/header.xml", u"Header"},
                    {u"word/header1.xml", u"Header 1"},
                    {u"word/header01.xml", u"Header 01"},
                    {u"word/header2.xml", u"Header 2"},
                    {u"word/header10.xml", u"Header 10"},
                    {u"word/footer1.xml", u"Footer 1"},
                    {u"word/footnotes.xml", u"Footnotes"},
                    {u"word/endnotes.xml", u"Endnotes"},
                    {u"word/comments.xml", u"Comments"}}));
    // Package part names ignore letter case, so a header spelled otherwise is still read.
    EXPECT_EQ(DOCXDocument::partList({u"WORD/Header3.XML", u"word/Document.xml"}),
              (List{{u"word/Document.xml", u"Document"}, {u"WORD/Header3.XML", u"Header 3"}}));
}

// Each stage of opening has its own refusal: bytes that are no archive, an archive without a main
// document, and a part whose checksum does not match.
TEST(WordDocument, OpeningFailures) {
    std::string damaged = package({{"word/document.xml", documentPart("<w:p><w:r><w:t>Hi</w:t></w:r></w:p>")},
                                   {"word/header1.xml", headerPart("<w:p><w:r><w:t>Alice Smith</w:t></w:r></w:p>")}});
    // Spoil the header's checksum in the central directory.
    std::size_t name = damaged.rfind("word/header1.xml");
    // The name occurs in the entry's local header and again in the central directory at the end of
    // the archive. Searching from the back finds the directory's copy.
    ASSERT_NE(name, std::string::npos);
    // In a central directory record the name follows 46 fixed bytes, and the CRC-32 starts at byte
    // 16 of them, hence name - 46 + 16. Flipping bits with a nonzero mask is sure to change the
    // value, while the part's data stays intact.
    damaged[name - 46 + 16] ^= 0x5A;
    using Code = DOCXDocument::Failure::Code;
    struct Case {
        std::string bytes;
        AnyCode code;
        std::string message;
    } cases[] = {
        {"not a zip at all", Code::notAPackage,
         "It isn’t a Word document (.docx). Older .doc files need saving as .docx first."},
        {package({{"word/header1.xml", headerPart("<w:p><w:r><w:t>x</w:t></w:r></w:p>")}}), Code::notADocument,
         "It isn’t a Word document (.docx)."},
        {damaged, ZipArchive::Failure::Code::partDamaged, "“word/header1.xml” didn’t check out (the file may be damaged)."},
    };
    // Two variants are equal only if they hold the same alternative, so an archive code cannot
    // pass for a document code that happens to have the same number.
    for (const auto& c : cases) {
        const Refusal refusal = refusalOf(c.bytes);
        EXPECT_EQ(refusal.sentence, c.message);
        EXPECT_EQ(refusal.code, c.code) << c.message;
    }

    // A main document without paragraphs is still listed as a part, and its grid has no rows. The
    // size is asserted first because grid(0) needs a part 0.
    DOCXDocument empty(docx(""));
    ASSERT_EQ(empty.parts.size(), 1u);
    EXPECT_TRUE(empty.grid(0).empty());
}

// The scanner takes bare XML, so the cases are fragments with no package and no namespace
// declarations; elements are told apart by the prefix as written. A tab gives "\t", while a break
// and a carriage return element each give "\n", which is why the first case ends in two line
// breaks.
TEST(WordDocument, ScannerCases) {
    struct Case {
        const char* what;
        std::string xml;
        Texts paragraphs;
        // Defaults to false, so a case that does not mention the flag also checks that it stays
        // unset.
        bool fieldCodes = false;
    };
    std::vector<Case> cases = {
        {"tabs and breaks in runs, tab stops ignored",
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t>"
         "<w:br/><w:cr/></w:r></w:p>",
         {u"a\tb\n\n"}},
        {"only tabs, breaks or empty text: dropped",
         "<w:p><w:r><w:tab/><w:br/></w:r></w:p><w:p><w:r><w:t></w:t><w:t/></w:r></w:p>", {}},
        {"deleted text is read", "<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>", {u"gone"}},
        {"entities and outer spaces", "<w:p><w:r><w:t> A &amp; B &lt;&#x43;&#68;&gt; </w:t></w:r></w:p>",
         {u" A & B <CD> "}},
        {"text box paragraph first, drawing text ignored",
         "<w:p><w:r><w:t>outer</w:t><w:pict><w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r></w:p>"
         "</w:txbxContent></w:pict><a:p><a:r><a:t>shape</a:t></a:r></a:p></w:r></w:p>",
         {u"inner", u"outer"}},
        {"field instruction sets the flag",
         "<w:p><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:t>1</w:t></w:r></w:p>", {u"1"}, true},
        {"simple field: no flag", "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>2</w:t></w:r></w:fldSimple></w:p>",
         {u"2"}},
        {"comments, CDATA and processing instructions yield nothing",
         "<w:p><!-- <w:t>no</w:t> --><?pi <w:t>no</w:t>?><w:r><w:t>yes</w:t></w:r><![CDATA[<w:t>no</w:t>]]></w:p>",
         {u"yes"}},
        {"a '>' inside an attribute value", "<w:p w:x=\"a>b\"><w:r><w:t>ok</w:t></w:r></w:p>", {u"ok"}},
        {"end tag with space before '>' is an end tag",
         "<w:p><w:r><w:t>one</w:t ></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>", {u"one", u"two"}},
        {"a text element without its end tag is passed over, the rest still read",
         "<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:delText>lost</w:r></w:p><w:p><w:r><w:t>kept</w:t></w:r></w:p>",
         {u"one", u"kept"}},
        {"other prefixes are no paragraph or text",
         "<w:p><w:r><w:t>a</w:t></w:r><x:p><x:r><x:t>b</x:t></x:r></x:p></w:p><x:t>c</x:t>", {u"a"}},
        {"unprefixed documents", "<p><r><t>plain</t><tab/></r></p>", {u"plain\t"}},
        {"tab outside a run is ignored", "<w:p><w:tab/><w:r><w:t>x</w:t></w:r></w:p>", {u"x"}},
        {"unterminated tag ends the scan", "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p attr=\"x><w:r><w:t>b</w:t>", {u"a"}},
        {"invalid UTF-8 is repaired", "<w:p><w:r><w:t>a\xff" "b</w:t></w:r></w:p>", {u"a\ufffdb"}},
    };
    // Unterminated comments and text elements by the hundred thousand: each is searched for once.
    std::string hostile = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
    // Each round adds 22 bytes, about 4.4 MB in all, and opens a comment and a text element that
    // never close. A scanner that looked for the missing end anew each time would read the
    // remaining megabytes 200,000 times over. Only the first paragraph is complete, so only "x" is
    // expected.
    for (int i = 0; i < 200000; ++i) hostile += "<!--a><w:p><w:r><w:t>b";
    cases.push_back({"hostile", hostile, {u"x"}});
    for (const auto& c : cases) {
        auto scan = DOCXDocument::scanParagraphs(c.xml);
        Texts got;
        for (const auto& p : scan.paragraphs) got.push_back(p.text());
        EXPECT_EQ(got, c.paragraphs) << c.what;
        EXPECT_EQ(scan.fieldCodes, c.fieldCodes) << c.what;
    }
}

// A text segment remembers the byte range of its whole element, tags and attributes included, so a
// rewrite can put a new element in exactly that place. Tabs and breaks carry no range and so
// cannot be edited.
TEST(WordDocument, SegmentsRecordTheirElements) {
    std::string xml = "<w:p><w:r><w:t xml:space=\"preserve\">Hi </w:t><w:tab/><w:delText>x</w:delText></w:r></w:p>";
    auto scan = DOCXDocument::scanParagraphs(xml);
    ASSERT_EQ(scan.paragraphs.size(), 1u);
    const auto& s = scan.paragraphs[0].segments;
    ASSERT_EQ(s.size(), 3u);
    // Cutting the recorded range out of the source must give back the element byte for byte; an
    // offset that is wrong by one would lose a bracket.
    EXPECT_EQ(xml.substr(s[0].element->lower, s[0].element->length()), "<w:t xml:space=\"preserve\">Hi </w:t>");
    EXPECT_EQ(s[0].tag, u"w:t");
    EXPECT_EQ(s[1], (DOCXDocument::Segment{std::nullopt, u"w:tab", u"\t"}));
    EXPECT_EQ(xml.substr(s[2].element->lower, s[2].element->length()), "<w:delText>x</w:delText>");
}

TEST(WordDocument, WarningsComeInTheirOrder) {
    const std::string body = "<w:p><w:r><w:instrText>HYPERLINK</w:instrText><w:t>x</w:t></w:r></w:p>";
    // Wraps the given fields in a core properties root that declares both prefixes the cases use.
    auto core = [](const std::string& inner) {
        return "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\">" + inner + "</cp:coreProperties>";
    };
    // The cases also mark where a warning must not come: a mail link counts in the relationships
    // part but not in the settings part, and an author made of spaces, a tab and a no-break space
    // counts as blank, though one holding a line break does not.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> extra;
        std::string body;
        Texts warnings;
    } cases[] = {
        {"all five",
         {{"docProps/core.xml", core("<dc:creator>Alice</dc:creator>")},
          {"word/embeddings/x.bin", "x"},
          {"word/media/image1.png", "png"},
          {"word/_rels/document.xml.rels", "<Relationship Target=\"mailto:a@b.c\"/>"}},
         body,
         {u"Email links keep their original address behind the link (the text you see is changed). Remove the links "
          u"in Word if that matters.",
          u"Field codes (like a link’s address or a mail-merge field) aren’t changed.",
          u"Pictures aren’t changed, so check them for names or faces.",
          u"Charts, SmartArt and embedded files keep their text.",
          u"The document’s author field (File › Properties) isn’t changed."}},
        {"blank creator, self-closing modifier, mailto elsewhere",
         {{"docProps/core.xml", core("<dc:creator> \t\u00a0</dc:creator><cp:lastModifiedBy/>")},
          {"word/settings.xml", "mailto:a@b.c"}},
         "<w:p><w:r><w:t>x</w:t></w:r></w:p>",
         {}},
        {"last modifier named", {{"docProps/core.xml", core("<cp:lastModifiedBy>Bob</cp:lastModifiedBy>")}},
         "<w:p><w:r><w:t>x</w:t></w:r></w:p>",
         {u"The document’s author field (File › Properties) isn’t changed."}},
        {"a line break is not blank", {{"docProps/core.xml", core("<dc:creator>\n</dc:creator>")}},
         "<w:p><w:r><w:t>x</w:t></w:r></w:p>",
         {u"The document’s author field (File › Properties) isn’t changed."}},
    };
    for (const auto& c : cases) {
        // Copied because the case is read through a const reference. The main document is then put
        // in front, as the cases list only what they add to it.
        auto files = c.extra;
        files.insert(files.begin(), {"word/document.xml", documentPart(c.body)});
        EXPECT_EQ(DOCXDocument(package(files)).warnings, c.warnings) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Tokens and redistribution

TEST(WordDocument, Tokens) {
    using T = DOCXDocument::Token;
    // A run of letters and digits is one token and every other character is a token of its own.
    // Here "e", "-", "mail", "," and the space take up characters 0 to 7, so "42" starts at 8 with
    // length 2.
    EXPECT_EQ(DOCXDocument::tokens(u"e-mail, 42"),
              (std::vector<T>{{u"e", 0, 1}, {u"-", 1, 1}, {u"mail", 2, 4}, {u",", 6, 1}, {u" ", 7, 1}, {u"42", 8, 2}}));
    // Offsets and lengths count characters, not code units.
    EXPECT_EQ(DOCXDocument::tokens(u"Jose\u0301 \U0001F600x\u00b2"),
              (std::vector<T>{{u"Jose\u0301", 0, 4}, {u" ", 4, 1}, {u"\U0001F600", 5, 1}, {u"x\u00b2", 6, 2}}));
}

// The new text is compared token by token with the old one. Unchanged tokens stay in the segments
// they came from, and new ones go to the segment of the text they replace or stand next to.
TEST(WordDocument, RedistributionExamples) {
    using Seg = DOCXDocument::Segment;
    // These examples have no XML behind them, so each text segment gets the same range. What sets
    // it apart from the tab and the break below is that it has a range at all.
    auto t = [](std::u16string s) { return Seg{ByteRange{0, 1}, u"w:t", std::move(s)}; };
    const Seg tab{std::nullopt, u"w:tab", u"\t"};
    const Seg br{std::nullopt, u"w:br", u"\n"};
    // The result holds one text for each segment, fixed ones included. When "a", tab, "b" becomes
    // "a b", the tab cannot be removed, so the new space joins the first segment and the result
    // reads "a ", "\t", "b". A "b" added after a break ends up before it, giving "ab", "\n".
    struct Case {
        const char* what;
        std::vector<Seg> segments;
        std::u16string newText;
        Texts result;
    } cases[] = {
        {"replaced word takes its run", {t(u"Dear "), t(u"client"), t(u", thanks")}, u"Dear customer, thanks",
         {u"Dear ", u"customer", u", thanks"}},
        {"tab stays", {t(u"Name:"), tab, t(u"client")}, u"Name:\tcustomer", {u"Name:", u"\t", u"customer"}},
        {"insertion before", {t(u"client")}, u"our client", {u"our client"}},
        {"everything removed", {t(u"Dear "), t(u"client")}, u"", {u"", u""}},
        {"added at the end goes to the last character's run", {t(u"Dear "), t(u"Al")}, u"Dear Al Bo",
         {u"Dear ", u"Al Bo"}},
        {"added after a break goes to the run before it", {t(u"a"), br}, u"a\nb", {u"ab", u"\n"}},
        {"inserted before a leading tab goes to the run after it", {tab, t(u"x")}, u"y\tx", {u"\t", u"yx"}},
        {"split word stays split", {t(u"Jo"), t(u"nes Bob")}, u"Jones Al", {u"Jo", u"nes Al"}},
        {"a removed tab stays; the new space goes before it", {t(u"a"), tab, t(u"b")}, u"a b",
         {u"a ", u"\t", u"b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DOCXDocument::redistribute(c.newText, {c.segments}), c.result) << c.what;
}

TEST(WordDocument, SplitCharactersAreCountedOnce) {
    using Seg = DOCXDocument::Segment;
    // An accent in its own run belongs to the run holding its base letter.
    std::vector<Seg> segs{{ByteRange{0, 1}, u"w:t", u"Jose"}, {ByteRange{1, 2}, u"w:t", u"\u0301 and Ana"}};
    // The accent opens the second segment but is part of a character that begins in the first, so
    // the whole name moves there and the second segment starts at the space.
    EXPECT_EQ(DOCXDocument::redistribute(u"Jose\u0301 and Eva", {segs}), (Texts{u"Jose\u0301", u" and Eva"}));
    // Canonically equal tokens count as unchanged; the new spelling is written.
    EXPECT_EQ(DOCXDocument::redistribute(u"Jos\u00e9 and Ana", {segs}), (Texts{u"Jos\u00e9", u" and Ana"}));
    // No editable segment: nothing changes.
    std::vector<Seg> fixed{{std::nullopt, u"w:tab", u"\t"}};
    EXPECT_EQ(DOCXDocument::redistribute(u"x", {fixed}), (Texts{u"\t"}));
}

// Finds the editable segment that takes text belonging to a given one: the segment itself if it is
// editable, else the nearest editable one before it, else the first one after it.
TEST(WordDocument, OwnerSegment) {
    using Seg = DOCXDocument::Segment;
    const Seg t{ByteRange{0, 1}, u"w:t", u"x"}, tab{std::nullopt, u"w:tab", u"\t"};
    std::vector<Seg> segs{tab, t, tab, t, tab};
    // Segments 1 and 3 hold text. So 2 gives 1, 4 gives 3, and 0, with nothing editable before it,
    // gives 1. The last argument is returned when there is no editable segment; 9 lies outside the
    // list, so it cannot be mistaken for a real answer.
    std::vector<std::size_t> editable{1, 3};
    EXPECT_EQ(DOCXDocument::ownerSegment(1, segs, editable, 9), 1u);
    EXPECT_EQ(DOCXDocument::ownerSegment(2, segs, editable, 9), 1u);
    EXPECT_EQ(DOCXDocument::ownerSegment(4, segs, editable, 9), 3u);
    EXPECT_EQ(DOCXDocument::ownerSegment(0, segs, editable, 9), 1u);
    EXPECT_EQ(DOCXDocument::ownerSegment(0, {tab}, {}, 9), 9u);
}

// ---------------------------------------------------------------------------------------------
// Rewriting

TEST(WordDocument, RewrittenPackagesCheckOut) {
    CORVANE_REQUIRE_TOOL("unzip");
    CORVANE_REQUIRE_TOOL("xmllint");
    CORVANE_REQUIRE_PYTHON("docx");
    for (const char* name : {"docx/written.docx", "docx/handmade.docx"}) {
        SCOPED_TRACE(name);
        DOCXDocument doc(fixture(name));
        TextReplacer swap = wordSwapper(kStandIns);
        std::map<std::u16string, Texts> wanted;
        // The expected texts come from the same replacer that the rewrite uses. It ignores the
        // address, so an empty one will do, and it answers every text, so value() does not throw.
        for (const auto& part : doc.parts)
            for (const auto& p : part.paragraphs) wanted[part.path].push_back(swap(CellRef{}, p.text()).value());

        std::string bytes = doc.rewritten(swap);
        TempDir dir;
        auto file = dir.write("out.docx", bytes);
        // Makes unzip check the CRC of each entry, which a reader that skipped checksums would not
        // notice.
        auto test = run({"unzip", "-t", file.string()});
        EXPECT_EQ(test.status, 0) << test.output;

        ZipArchive before(fixture(name)), after(bytes);
        ASSERT_EQ(before.paths(), after.paths());
        std::set<std::u16string> changed;
        for (const auto& e : after.entries()) {
            auto old = before.entry(e.path).value();
            // Where a part's contents are equal, its stored bytes must be equal too: an unchanged
            // part is carried over as it was, not compressed again.
            if (before.contents(old) == after.contents(e)) {
                EXPECT_EQ(before.storedData(old), after.storedData(e)) << utf8(e.path);
                continue;
            }
            changed.insert(e.path);
            auto xml = dir.write("part.xml", after.contents(e));
            auto lint = run({"xmllint", "--noout", xml.string()});
            EXPECT_EQ(lint.status, 0) << utf8(e.path) << lint.output;
        }
        // Without this a rewrite that changed nothing could get through the loop above with every
        // part in the unchanged branch.
        EXPECT_TRUE(changed.count(u"word/document.xml"));
        // Only parts with at least one paragraph have a key in the expected texts, so a change to
        // styles, relationships or any other part fails here.
        for (const auto& path : changed) EXPECT_TRUE(wanted.count(path)) << utf8(path);

        // Both python-docx and our own reader see the new texts.
        auto python = pythonParagraphs(file);
        DOCXDocument again(bytes);
        for (const auto& part : again.parts) {
            EXPECT_EQ(python[part.path], wanted[part.path]) << utf8(part.path);
            EXPECT_EQ(texts(part), wanted[part.path]) << utf8(part.path);
        }
    }
}

// The replaced word must stay in its bold run and nothing else may join it: the script prints the
// bold runs of the body, and the output has to be the single line 'Zoe'. python-docx reports bold
// as true only where the run sets it itself.
TEST(WordDocument, ReplacedBoldWordStaysBold) {
    CORVANE_REQUIRE_PYTHON("docx");
    for (const char* name : {"docx/written.docx", "docx/handmade.docx"}) {
        DOCXDocument doc(fixture(name));
        TempDir dir;
        auto file = dir.write("out.docx", doc.rewritten(wordSwapper({{u"Alice", u"Zoe"}})));
        auto r = run({"/usr/bin/python3", "-c",
                      "import sys, docx\n"
                      "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                      "    for r in p.runs:\n"
                      "        if r.bold: print(repr(r.text))\n",
                      file.string()});
        EXPECT_EQ(r.output, "'Zoe'\n") << name;
    }
}

TEST(WordDocument, ReplacerCallsAndUntouchedDocuments) {
    DOCXDocument doc(fixture("docx/handmade.docx"));
    std::vector<CellRef> calls;
    // Each paragraph must be offered with an address, as value() throws without one. The call is
    // recorded before the answer is chosen, so odd calls get the same text back and even calls its
    // decomposed form, which covers exact and canonical equality in one pass.
    std::string same = doc.rewritten([&](const std::optional<CellRef>& ref, const std::u16string& t) {
        calls.push_back(ref.value());
        return std::optional<std::u16string>(calls.size() % 2 ? t : text::nfd(t));
    });
    // Calls come part by part and paragraph by paragraph. The address holds the part index, the
    // paragraph index and column 0.
    std::vector<CellRef> expected;
    for (std::size_t p = 0; p < doc.parts.size(); ++p)
        for (std::size_t r = 0; r < doc.parts[p].paragraphs.size(); ++r)
            expected.push_back({std::int64_t(p), std::int64_t(r), 0});
    EXPECT_EQ(calls, expected);
    // Equal (or canonically equal) text replaces nothing: every part keeps its stored bytes.
    ZipArchive before(fixture("docx/handmade.docx")), after(same);
    ASSERT_EQ(before.entries().size(), after.entries().size());
    for (std::size_t i = 0; i < before.entries().size(); ++i)
        EXPECT_EQ(before.storedData(before.entries()[i]), after.storedData(after.entries()[i]));
}

TEST(WordDocument, RewrittenElementBytes) {
    // The new text is that of the whole paragraph, not of one element. In the second case "Al."
    // becomes "Al Bo .", and the added " Bo " goes to the element of "Al", which now ends in a
    // space and so needs xml:space="preserve". Indentation that was there before without the mark
    // gets none.
    struct Case {
        const char* what;
        std::string body;
        std::u16string newText;
        std::string expectedBody;
    } cases[] = {
        {"start tag and neighbours kept",
         "<w:p><w:r><w:t xml:space=\"preserve\" w:x=\"1\">Dear </w:t></w:r><w:r><w:t w:y=\"2\">Al</w:t></w:r></w:p>",
         u"Dear Bo",
         "<w:p><w:r><w:t xml:space=\"preserve\" w:x=\"1\">Dear </w:t></w:r><w:r><w:t w:y=\"2\">Bo</w:t></w:r></w:p>"},
        {"new outer space asks for the mark", "<w:p><w:r><w:t>Al</w:t></w:r><w:r><w:t>.</w:t></w:r></w:p>",
         u"Al Bo .", "<w:p><w:r><w:t xml:space=\"preserve\">Al Bo </w:t></w:r><w:r><w:t>.</w:t></w:r></w:p>"},
        {"indentation Word hides stays hidden", "<w:p><w:r><w:t>\n  Al\n</w:t></w:r></w:p>", u"\n  Bo\n",
         "<w:p><w:r><w:t>\n  Bo\n</w:t></w:r></w:p>"},
        {"other xml:space value is replaced", "<w:p><w:r><w:t w:a=\"&amp;\" xml:space=\"default\">Al</w:t></w:r></w:p>",
         u" Al", "<w:p><w:r><w:t w:a=\"&amp;\" xml:space=\"preserve\"> Al</w:t></w:r></w:p>"},
        {"escaped content, delText keeps its name",
         "<w:p><w:del><w:r><w:delText>Al</w:delText></w:r></w:del><w:r><w:t>!</w:t></w:r></w:p>", u"A&B <c>\"d\"'!",
         "<w:p><w:del><w:r><w:delText>A&amp;B &lt;c&gt;&quot;d&quot;'</w:delText></w:r></w:del><w:r><w:t>!</w:t></w:r></w:p>"},
        {"emptied element", "<w:p><w:r><w:t>Al</w:t></w:r><w:r><w:t xml:space=\"preserve\"> Bo</w:t></w:r></w:p>",
         u"Al", "<w:p><w:r><w:t>Al</w:t></w:r><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>"},
        {"end tag with a space is rewritten plainly", "<w:p><w:r><w:t>Al</w:t ></w:r></w:p>", u"Bo",
         "<w:p><w:r><w:t>Bo</w:t></w:r></w:p>"},
    };
    for (const auto& c : cases) {
        DOCXDocument doc(docx(c.body));
        // Gives the same text for every call, so a case's body must hold exactly one paragraph.
        std::string out = doc.rewritten([&](const std::optional<CellRef>&, const std::u16string&) {
            return std::optional<std::u16string>(c.newText);
        });
        // Compares the complete part, not only the element, so a stray byte changed in the root or
        // in a neighbouring run fails as well.
        EXPECT_EQ(ZipArchive(out).contents(ZipArchive(out).entries()[0]), documentPart(c.expectedBody)) << c.what;
    }
}
