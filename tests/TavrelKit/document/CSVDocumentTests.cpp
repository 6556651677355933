/*
 * Checks that a CSV document reads any bytes, writes its cells back and agrees with Python's csv
 * module on them. Bytes are decoded to text, a delimiter is chosen from the first line, and the
 * text is split into rows of fields that remember whether they were quoted; data() turns the rows
 * back into UTF-8. Some tests use fixed cases, some a corpus made by Python, and some random or
 * very large input compared with decodeText and parse called step by step. Cells are edited by
 * changing a plain copy of the rows and assigning a new Table built from it.
 */
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/CSVDocument.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <random>

using namespace tavrel;
using text::u16;
using Field = CSVDocument::Field;
using Grid = std::vector<std::vector<std::u16string>>;
namespace support = corvane::test;

namespace {

// Escapes line breaks, tabs and bytes outside printable ASCII, so that a failed comparison shows
// them: é comes out as \xC3\xA9.
std::string visible(std::string_view bytes) {
    std::string out;
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then print
    // as more than two hex digits.
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out.push_back(static_cast<char>(c));
    }
    return out;
}
std::string visible(std::u16string_view s) { return visible(text::utf8(s)); }

// Turns a grid into one line such as [a|b][c], so that whole tables can be compared and a mismatch
// can be read.
std::string show(const Grid& grid) {
    std::string out;
    for (const auto& row : grid) {
        out += "[";
        for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + visible(row[i]);
        out += "]";
    }
    return out;
}

// csv.reader gives [] for a blank line, where the document holds one empty unquoted field.
Grid asCsvReaderRows(const CSVDocument& doc) {
    Grid out;
    for (const auto& row : doc.rows) {
        // The row is added before the check below, so a blank line leaves an empty row instead of
        // none. A line holding just a pair of quotes is not blank and keeps its one empty cell.
        auto& texts = out.emplace_back();
        if (row.size() == 1 && !row[0].quoted && row[0].text.empty()) continue;
        for (const auto& f : row) texts.emplace_back(f.text);
    }
    return out;
}

Grid gridFromJSON(const nlohmann::json& rows) {
    Grid out;
    for (const auto& row : rows) {
        auto& texts = out.emplace_back();
        for (const auto& cell : row) texts.push_back(u16(cell.get<std::string>()));
    }
    return out;
}

// The files corpus.py writes with Python's csv module, made once for the suite.
struct Corpus {
    // Kept with the corpus because the tests read the files by this path after the script has
    // finished.
    support::TempDir dir;
    nlohmann::json manifest;
    // Holds the script's output when it exits with an error; the manifest is then left null, so
    // tests check this text before they use it.
    std::string failure;
};
const Corpus& pythonCorpus() {
    // A static local runs the script on the first call and keeps the result for later ones, so the
    // tests that share the corpus pay for it once.
    static const std::unique_ptr<Corpus> corpus = [] {
        auto c = std::make_unique<Corpus>();
        auto made = support::run(
            {"/usr/bin/python3", support::fixturePath("csv/corpus.py").string(), c->dir.path().string()});
        if (made.status != 0)
            c->failure = made.output;
        else
            c->manifest = nlohmann::json::parse(support::readFile(c->dir.path() / "manifest.json"));
        return c;
    }();
    return *corpus;
}

std::string withMark(bool mark, std::string_view utf8) { return (mark ? "\xEF\xBB\xBF" : "") + std::string(utf8); }

}  // namespace

TEST(CSVDocument, PythonCorpusReadsAsCsvReaderAndWritesBackIdentically) {
    CORVANE_REQUIRE_PYTHON("csv json");
    const Corpus& corpus = pythonCorpus();
    ASSERT_EQ(corpus.failure, "");
    const auto& manifest = corpus.manifest;
    // An empty manifest would let the loop below pass without checking a single file.
    ASSERT_GT(manifest["roundTrip"].size(), 90u);

    for (const auto& entry : manifest["roundTrip"]) {
        const auto name = entry["file"].get<std::string>();
        SCOPED_TRACE(name);
        const std::string bytes = support::readFile(corpus.dir.path() / name);
        CSVDocument doc(bytes);
        EXPECT_EQ(show(asCsvReaderRows(doc)), show(gridFromJSON(entry["rows"])));
        EXPECT_EQ(text::utf8(std::u16string(1, doc.delimiter)), entry["delimiter"].get<std::string>());
        EXPECT_EQ(visible(doc.lineEnding), visible(entry["lineEnding"].get<std::string>()));
        EXPECT_EQ(doc.endsWithNewline, entry["endsWithNewline"].get<bool>());
        EXPECT_EQ(doc.byteOrderMark, entry["byteOrderMark"].get<bool>());
        const std::string written = doc.data();
        // The strictest check here: quoting, line ends and mark must come back byte for byte. The
        // message prints the escaped forms, since the raw ones would hide the difference.
        EXPECT_TRUE(written == bytes) << "wrote " << visible(written) << "\nread  " << visible(bytes);
    }
}

// Nine encoded files must decode to the text that the manifest gives for them. They do not come
// back in their own encoding: the output is that text as UTF-8, led by a mark where the manifest
// calls for one.
TEST(CSVDocument, EncodedCopiesDecodeToPythonsTextAndComeBackAsUTF8WithMark) {
    CORVANE_REQUIRE_PYTHON("csv json");
    const Corpus& corpus = pythonCorpus();
    ASSERT_EQ(corpus.failure, "");
    const auto& manifest = corpus.manifest;
    ASSERT_EQ(manifest["encodings"].size(), 9u);

    for (const auto& entry : manifest["encodings"]) {
        const auto name = entry["file"].get<std::string>();
        SCOPED_TRACE(name);
        const std::string bytes = support::readFile(corpus.dir.path() / name);
        const std::string utf8 = entry["text"].get<std::string>();
        const bool mark = entry["byteOrderMark"].get<bool>();

        auto decoded = CSVDocument::decodeText(bytes);
        EXPECT_EQ(visible(decoded.text), visible(utf8));
        EXPECT_EQ(decoded.byteOrderMark, mark);

        CSVDocument doc(bytes);
        EXPECT_EQ(show(asCsvReaderRows(doc)), show(gridFromJSON(entry["rows"])));
        EXPECT_EQ(text::utf8(std::u16string(1, doc.delimiter)), entry["delimiter"].get<std::string>());
        EXPECT_EQ(visible(doc.data()), visible(withMark(mark, utf8)));
    }
}

TEST(CSVDocument, WrittenCellsReadBackByPython) {
    CORVANE_REQUIRE_PYTHON("csv json");
    // Each delimiter used below occurs inside some cell, along with quotes, CR, LF and CR LF. The
    // header holds plain words, so its two delimiters are enough for the last check, which reads
    // the output without naming the delimiter. The short last row must stay short.
    const Grid rows = {
        {u"name", u"note", u"empty"},
        {u"a,b", u"semi;colon", u""},
        {u"tab\there", u"say \"hi\"", u"\""},
        {u"line\nbreak", u"cr\ronly", u"crlf\r\nin"},
        {u" spaced ", u"Zo\u00eb \U0001F600", u"\u4e2d\u6587"},
        {u"one"},
    };
    for (char16_t delimiter : {u',', u';', u'\t'}) {
        SCOPED_TRACE(visible(std::u16string(1, delimiter)));
        CSVDocument doc(rows, delimiter);
        // An edited cell read from a file keeps its quotes; a new text that needs them gets them.
        auto edited = doc.rows.plain();
        // Asks for quotes that the text does not need; they must not change what Python reads.
        edited[0][0].quoted = true;
        doc.rows = CSVDocument::Table(edited);
        // Python gets the document on standard input and the delimiter as its argument. utf-8-sig
        // drops a mark if there is one, and newline='' stops Python from turning CR and CR LF
        // inside cells into LF.
        auto read = support::run({"/usr/bin/python3", "-c",
                                  "import csv, io, json, sys\n"
                                  "text = sys.stdin.buffer.read().decode('utf-8-sig')\n"
                                  "print(json.dumps(list(csv.reader(io.StringIO(text, newline=''), "
                                  "delimiter=sys.argv[1]))))",
                                  text::utf8(std::u16string(1, delimiter))},
                                 doc.data());
        ASSERT_EQ(read.status, 0) << read.output;
        EXPECT_EQ(show(gridFromJSON(nlohmann::json::parse(read.output))), show(rows));
        // Reading our own output gives the same texts back.
        EXPECT_EQ(show(CSVDocument(doc.data()).grid()), show(rows));
    }
}

// The most frequent candidate wins; ties go to semicolon, then tab, then comma, and a line with
// none of them gives comma. Counting stops at the first LF, CR LF or lone CR outside quotes, so
// "a\rb;c;d" is judged by "a" alone and gives comma.
TEST(CSVDocument, DelimiterComesFromTheFirstLogicalLine) {
    struct Case {
        const char* text;
        char16_t delimiter;
    } cases[] = {
        {"a,b,c;d;e\n", u';'},            // two and two: semicolon wins the tie
        {"a,b\tc\n", u'\t'},               // comma and tab tie: tab
        {"a;b\tc\n", u';'},                // tab and semicolon tie: semicolon
        {"a,b,c;d\n1;2;3;4;5;6\n", u','},  // only the first line counts
        {"plain\n", u','},
        {"", u','},
        {"a\tb\tc,d\n", u'\t'},
        {"\"x;y;z\",b,c\n", u','},               // semicolons inside quotes do not count
        {"\"a\nb;c;d;e\",f,g\n1;2;3;4\n", u','},  // a quoted line break does not end the line
        {"a\rb;c;d\n", u','},                    // a lone CR ends the line
        {"a\r\nb;c\n", u','},
        {"\"unterminated;;;\n", u','},
    };
    for (const auto& c : cases) {
        // Asked directly on the text and through the constructor on the bytes; the two must agree.
        EXPECT_EQ(CSVDocument::detectDelimiter(u16(c.text)), c.delimiter) << visible(std::string(c.text));
        EXPECT_EQ(CSVDocument(c.text).delimiter, c.delimiter) << visible(std::string(c.text));
    }
}

TEST(CSVDocument, DecodingOrderAndMarkFlag) {
    using namespace std::string_literals;
    // A UTF-8 or UTF-16 mark decides first; without one, well-formed UTF-8 is taken as it is and
    // other bytes are read as windows-1252. After a mark, bad input is repaired: a, FF, b gives a,
    // U+FFFD, b.
    struct Case {
        const char* name;
        // A std::string, since UTF-16 text holds zero bytes that would cut a C string short; the s
        // suffix keeps them in the literals.
        std::string bytes;
        std::u16string text;
        // Not simply whether the input had a mark: the windows-1252 cases have none and still set
        // it, so that the UTF-8 written later carries one.
        bool mark;
    } cases[] = {
        {"empty", "", u"", false},
        {"utf-8", "Zo\xC3\xAB,\xF0\x9F\x98\x80\n", u"Zo\u00eb,\U0001F600\n", false},
        {"utf-8 mark", "\xEF\xBB\xBF" "a,b\n", u"a,b\n", true},
        {"utf-8 mark repairs", "\xEF\xBB\xBF" "a\xFF" "b", u"a\ufffdb", true},
        {"mark only", "\xEF\xBB\xBF", u"", true},
        {"utf-16le", "\xFF\xFE" "a\0,\0\xE9\0"s, u"a,\u00e9", true},
        {"utf-16be", "\xFE\xFF\0a\0,\xD8\x3D\xDE\x00"s, u"a,\U0001F600", true},
        {"utf-16 marks inside are dropped", "\xFF\xFE" "a\0\xFF\xFE" "b\0"s, u"ab", true},
        {"utf-16 mark only", "\xFF\xFE", u"", true},
        // Undecodable UTF-16 is repaired, not emptied.
        {"utf-16le odd length", "\xFF\xFE" "a\0,\0b"s, u"a,\ufffd", true},
        {"utf-16le lone high surrogate", "\xFF\xFE\x00\xD8" "a\0"s, u"\ufffda", true},
        {"utf-16be lone low surrogate", "\xFE\xFF\xDC\x00\0a"s, u"\ufffda", true},
        {"windows-1252", "caf\xE9,\x80" "5\n", u"caf\u00e9,\u20ac5\n", true},
        {"windows-1252 undefined bytes", "\x81\x8D\x8F\x90\x9D\x9F", u"\u0081\u008d\u008f\u0090\u009d\u0178", true},
        {"truncated utf-8 is windows-1252", "caf\xC3", u"caf\u00c3", true},
    };
    for (const auto& c : cases) {
        auto decoded = CSVDocument::decodeText(c.bytes);
        EXPECT_EQ(visible(decoded.text), visible(c.text)) << c.name;
        EXPECT_EQ(decoded.byteOrderMark, c.mark) << c.name;
    }
}

// An odd last byte of a UTF-16 file is undecodable input like any other: it reads as U+FFFD.
TEST(CSVDocument, OddTrailingByteOfUTF16ReadsAsReplacementCharacter) {
    using namespace std::string_literals;
    // Both byte orders, with the last unit cut in half: after "a,b" and the line break a single
    // byte is left. It must become a cell in a second row, not vanish.
    for (std::string bytes : {"\xFF\xFE" "a\0,\0b\0\n\0c"s, "\xFE\xFF\0a\0,\0b\0\n"s + "c"}) {
        CSVDocument doc(bytes);
        ASSERT_EQ(doc.rows.size(), 2u);
        ASSERT_EQ(doc.rows[1].size(), 1u);
        EXPECT_EQ(doc.rows[1][0].text, u"\ufffd");
    }
}

TEST(CSVDocument, ReadsAndWritesBack) {
    // p stands for a field read without quotes, q for one read with them.
    auto p = [](const char16_t* t) { return Field{t, false}; };
    auto q = [](const char16_t* t) { return Field{t, true}; };
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<CSVDocument::Row> rows;
        // Taken from the breaks that end rows, not from those inside quotes, and LF when no row is
        // ended by one. In the mixed case one CR LF prevails over two lone LFs, and all three rows
        // are then written with CR LF.
        std::u16string lineEnding;
        // False when the last row has no break after it, and then none is written. A break ends a
        // row rather than starting another, so "a\n\n" is two rows, not three.
        bool endsWithNewline;
        std::string written;  // empty: the source bytes
    } cases[] = {
        {"empty", "", {}, u"\n", false, ""},
        {"crlf without final newline", "a,b\r\nc,d", {{p(u"a"), p(u"b")}, {p(u"c"), p(u"d")}}, u"\r\n", false, ""},
        {"mixed endings become crlf", "a\r\nb\nc\n", {{p(u"a")}, {p(u"b")}, {p(u"c")}}, u"\r\n", true,
         "a\r\nb\r\nc\r\n"},
        {"cr only", "a\rb\r", {{p(u"a")}, {p(u"b")}}, u"\r", true, ""},
        // A CR LF inside a quoted cell does not make an LF file CR LF.
        {"lf file, crlf in quotes", "h,n\n1,\"x\r\ny\"\n2,z\n",
         {{p(u"h"), p(u"n")}, {p(u"1"), q(u"x\r\ny")}, {p(u"2"), p(u"z")}}, u"\n", true, ""},
        {"crlf file, lf in quotes", "h,n\r\n1,\"x\ny\"\r\n", {{p(u"h"), p(u"n")}, {p(u"1"), q(u"x\ny")}}, u"\r\n",
         true, ""},
        {"quoted line break, no row terminator", "\"a\r\nb\"", {{q(u"a\r\nb")}}, u"\n", false, ""},
        // A last line holding only an empty quoted field is a row.
        {"last line empty quoted", "a\n\"\"", {{p(u"a")}, {q(u"")}}, u"\n", false, ""},
        {"only an empty quoted field", "\"\"", {{q(u"")}}, u"\n", false, ""},
        {"blank line in the middle", "a\n\nb\n", {{p(u"a")}, {p(u"")}, {p(u"b")}}, u"\n", true, ""},
        {"blank line at the end", "a\n\n", {{p(u"a")}, {p(u"")}}, u"\n", true, ""},
        {"one line break", "\n", {{p(u"")}}, u"\n", true, ""},
        {"trailing delimiter", "a,\n", {{p(u"a"), p(u"")}}, u"\n", true, ""},
        {"ragged rows", "a,b,c\nd\n", {{p(u"a"), p(u"b"), p(u"c")}, {p(u"d")}}, u"\n", true, ""},
        {"doubled quotes", "\"say \"\"hi\"\"\",x", {{q(u"say \"hi\""), p(u"x")}}, u"\n", false, ""},
        {"stray quote inside a field", "ab\"c,d", {{p(u"ab\"c"), p(u"d")}}, u"\n", false, "\"ab\"\"c\",d"},
        {"text after a closing quote", "\"ab\"c,d", {{q(u"abc"), p(u"d")}}, u"\n", false, "\"abc\",d"},
        {"unterminated quotes take the rest", "a,\"b,c\nd", {{p(u"a"), q(u"b,c\nd")}}, u"\n", false,
         "a,\"b,c\nd\""},
        {"unterminated empty quotes", "a\n\"", {{p(u"a")}, {q(u"")}}, u"\n", false, "a\n\"\""},
        {"utf-8 mark kept", "\xEF\xBB\xBF" "a;b\r\n", {{p(u"a"), p(u"b")}}, u"\r\n", true, ""},
        {"windows-1252 comes back as utf-8 with mark", "caf\xE9,x\n", {{p(u"caf\u00e9"), p(u"x")}}, u"\n", true,
         "\xEF\xBB\xBF" "caf\xC3\xA9,x\n"},
        // A UTF-16 file that does not decode cleanly still comes back with its text.
        {"odd-length utf-16", std::string("\xFF\xFE" "a\0,\0b\0\n\0c", 11), {{p(u"a"), p(u"b")}, {p(u"\ufffd")}},
         u"\n", false, "\xEF\xBB\xBF" "a,b\n\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSVDocument doc(c.bytes);
        EXPECT_TRUE(doc.rows == c.rows);
        EXPECT_EQ(visible(doc.lineEnding), visible(c.lineEnding));
        EXPECT_EQ(doc.endsWithNewline, c.endsWithNewline);
        // Writing may change the bytes while the cells stay the same: ab"c comes back as "ab""c".
        // Such cases state their output; the others must reproduce the source.
        EXPECT_EQ(visible(doc.data()), visible(c.written.empty() ? c.bytes : c.written));
    }
}

// No bytes give the same state as a default document: no rows, LF as the line ending, no mark, and
// nothing written, not even a line break.
TEST(CSVDocument, EmptyBytes) {
    CSVDocument doc(std::string_view{});
    EXPECT_TRUE(doc.rows.empty());
    EXPECT_EQ(doc.lineEnding, u"\n");
    EXPECT_FALSE(doc.endsWithNewline);
    EXPECT_FALSE(doc.byteOrderMark);
    EXPECT_EQ(doc.data(), "");
    EXPECT_TRUE(doc == CSVDocument());
}

// The fields share one buffer: a copy holds its own, so it outlives the document it came from.
TEST(CSVDocument, CopiesHoldTheirOwnTexts) {
    // On the heap so that it can be destroyed while the copies live on.
    auto original = std::make_unique<CSVDocument>(std::string("\"a,\"\"b\"\"\",,c\r\n\xC3\xA9\r\n\"\""));
    const CSVDocument copy = *original;
    // Filled by assignment, a different path from the copy constructor used above.
    CSVDocument assigned;
    assigned = *original;
    // From here on, a copy that still pointed into the original's buffer would read freed memory.
    original.reset();
    for (const CSVDocument* doc : std::initializer_list<const CSVDocument*>{&copy, &assigned}) {
        EXPECT_EQ(show(doc->grid()), show(Grid{{u"a,\"b\"", u"", u"c"}, {u"\u00e9"}, {u""}}));
        EXPECT_TRUE(doc->rows[0][0].quoted);
        EXPECT_FALSE(doc->rows[0][1].quoted);
        EXPECT_TRUE(doc->rows[2][0].quoted);
        EXPECT_EQ(visible(doc->data()), visible("\"a,\"\"b\"\"\",,c\r\n\xC3\xA9\r\n\"\""));
        ASSERT_EQ(doc->rows.size(), 3u);
        EXPECT_EQ(doc->rows[0].size(), 3u);
        EXPECT_EQ(doc->rows[0][0].text, u"a,\"b\"");
        EXPECT_EQ(doc->rows[1][0].text, u"\u00e9");
    }
}

TEST(CSVDocument, EditedCellsAreQuotedWhenTheyMustBe) {
    CSVDocument doc(std::string("\"Ann\",Bob,x\r\nc,d,e\r\n"));
    // The edits go into a copy; the document sees them once a new Table is assigned to its rows.
    auto edited = doc.rows.plain();
    edited[0][0].text = u"Zoe";         // read quoted: stays quoted
    edited[0][1].text = u"Smith, Bob";  // delimiter
    edited[0][2].text = u"two\nlines";
    edited[1][0].text = u"say \"x\"";
    edited[1][1].text = u"cr\r";
    edited[1][2].text = u"semi;fine";
    doc.rows = CSVDocument::Table(edited);
    // Quotes appear where a cell holds the delimiter, a quote, CR or LF, or was read with quotes.
    // The semicolon cell stays bare because the delimiter is a comma, and the LF inside the third
    // cell is kept although rows end with CR LF.
    EXPECT_EQ(visible(doc.data()),
              visible("\"Zoe\",\"Smith, Bob\",\"two\nlines\"\r\n\"say \"\"x\"\"\",\"cr\r\",semi;fine\r\n"));

    // A document built from cells ends with LF and has no mark. With a tab as the delimiter, b,c
    // needs no quotes but the cell holding a tab does.
    CSVDocument tabs({{u"a", u"b,c"}, {u"d\te", u"\u00e9"}}, u'\t');
    EXPECT_TRUE(tabs.endsWithNewline);
    EXPECT_FALSE(tabs.byteOrderMark);
    EXPECT_EQ(tabs.lineEnding, u"\n");
    EXPECT_EQ(visible(tabs.data()), visible("a\tb,c\n\"d\te\"\t\xC3\xA9\n"));
    EXPECT_EQ(tabs.grid(), (Grid{{u"a", u"b,c"}, {u"d\te", u"\u00e9"}}));
}

// Whatever the bytes, reading never fails, and what is written reads back as the same cells.
TEST(CSVDocument, ArbitraryBytesReadAndRoundTripTheirCells) {
    const std::string alphabet[] = {"a", "b", ",", ";", "\t", "\"", "\"\"", "\r", "\n", "\r\n", " ",
                                    "\xC3\xA9", "\xE9", "\xFF", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\0"};
    std::mt19937 rng(20240607);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        // Every seventh round begins with a UTF-16 mark, big-endian in round 0, little-endian in
        // round 7 and so on in turn. The pieces added after it are not UTF-16, so the units they
        // form are arbitrary.
        if (round % 7 == 0) bytes = (round % 2) ? "\xFF\xFE" : "\xFE\xFF";
        const int pieces = static_cast<int>(rng() % 40);
        for (int k = 0; k < pieces; ++k) bytes += alphabet[rng() % std::size(alphabet)];
        if (round % 5 == 0 && !bytes.empty()) bytes.pop_back();  // odd lengths for UTF-16
        CSVDocument doc(bytes);
        const std::string written = doc.data();
        // Uses the first read's delimiter instead of detecting it again, since quotes added in
        // writing can change which delimiters count on the first line.
        auto reread = CSVDocument::parse(CSVDocument::decodeText(written).text, doc.delimiter);
        Grid again;
        for (const auto& row : reread) {
            auto& texts = again.emplace_back();
            for (const auto& f : row) texts.push_back(f.text);
        }
        // Only the texts are compared: a cell with a stray quote is written inside quotes, so its
        // quoted flag can differ the second time.
        ASSERT_EQ(show(again), show(doc.grid())) << visible(bytes);
    }
}

// UTF-8 is parsed in place, a field decoded at a time; it must read as the decoded whole does,
// ill-formed bytes after a mark included.
TEST(CSVDocument, ReadingUTF8InPlaceEqualsDecodingItFirst) {
    // Some pieces are broken alone and whole together: E2 82 followed by 80 makes one valid
    // character, while E2 82 before a comma is ill-formed.
    const std::string alphabet[] = {"a",        ",",    ";",    "\t",  "\"",   "\"\"", "\r",  "\n",
                                    "\r\n",     "\xC3\xA9", "\xE2\x82", "\xFF", "\x80", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF"};
    std::mt19937 rng(20261217);
    for (int round = 0; round < 3000; ++round) {
        // With the mark, bad bytes are repaired to U+FFFD; without it, a single bad byte turns the
        // whole text into windows-1252. Every third round takes the first path.
        std::string bytes = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
        const int pieces = static_cast<int>(rng() % 30);
        for (int k = 0; k < pieces; ++k) bytes += alphabet[rng() % std::size(alphabet)];
        const CSVDocument doc(bytes);
        const auto decoded = CSVDocument::decodeText(bytes);
        const char16_t delimiter = CSVDocument::detectDelimiter(decoded.text);
        ASSERT_EQ(doc.delimiter, delimiter) << visible(bytes);
        ASSERT_EQ(doc.rows, CSVDocument::parse(decoded.text, delimiter)) << visible(bytes);
        ASSERT_EQ(doc.byteOrderMark, decoded.byteOrderMark) << visible(bytes);
        // The flag follows the last decoded character, even when that break lies inside a quote
        // left open. The check for empty text comes first because back() needs a character.
        ASSERT_EQ(doc.endsWithNewline, !decoded.text.empty() && (decoded.text.back() == u'\n' || decoded.text.back() == u'\r'))
            << visible(bytes);
    }
}

// A large table is parsed in pieces on several threads: the rows are those of parsing it in one
// go, whatever spans a piece's end (quoted line breaks, CR LF pairs), in UTF-8 and in UTF-16,
// and with a quote left open near the end.
TEST(CSVDocument, LargeTablesParseInPiecesAsInOneGo) {
    // Sets four workers for this test and calls setWorkerCount(0) on the way out, also when an
    // ASSERT returns early.
    struct Threads {
        Threads() { parallel::setWorkerCount(4); }
        ~Threads() { parallel::setWorkerCount(0); }
    } threads;
    std::string table = "name,note\r\n";
    for (int r = 0; r < 100000; ++r) {
        table += "Ann " + std::to_string(r) + ",";
        // Every seventh row has a quoted note with CR LF, doubled quotes and LF inside. Of the
        // rest, every fifth has a stray quote in an unquoted field, which must not open a quoted
        // one. Row 35 fits both and takes the quoted form.
        table += r % 7 == 0 ? "\"line one\r\nline \"\"two\"\"\nthree\"" : r % 5 == 0 ? "x\"y,\xC3\xA9" : "plain";
        table += r % 11 == 0 ? "\n" : "\r\n";
    }
    auto utf16 = [](const std::string& utf8) {
        std::string out = "\xFF\xFE";
        // Low byte first, to match the FF FE mark; the comma joins both appends into the loop's
        // single statement.
        for (char16_t c : text::fromUTF8(utf8)) out += char(c & 0xFF), out += char(c >> 8);
        return out;
    };
    // Every field quoted and long, line breaks and doubled quotes inside: most places the text
    // is cut at to be walked on several threads lie inside quotes.
    std::string quoted;
    for (int r = 0; r < 40000; ++r) {
        quoted += "\"Ann " + std::to_string(r) + "\",\"";
        // Zero to eight repeats vary the length of the rows, so that cuts fall at different places
        // within the quotes.
        for (int k = 0; k < r % 9; ++k) quoted += "a long note, \"\"quoted\"\"\r\nover lines ";
        quoted += "\xE2\x80\x94end\"\r\n";
    }
    // Ill-formed UTF-8 deep inside a large text is read as the whole text decoded.
    std::string illFormed = table;
    // One bad byte and no mark make the whole table windows-1252, so even the é in an early row is
    // read as two characters, although nothing before the middle is ill-formed.
    illFormed.insert(illFormed.size() / 2 + 3, "\xFF");
    // The variant starting with a"b has a stray quote ahead of the others, so counting quotes from
    // the start would take inside for outside. The quote left open must take the rest of the text
    // as one cell.
    for (const std::string& bytes :
         {table, table + "\"open to the end\r\nstill", utf16(table), quoted, "a\"b," + quoted, illFormed}) {
        const CSVDocument doc(bytes);
        const auto decoded = CSVDocument::decodeText(bytes);
        ASSERT_GT(doc.rows.size(), 1u);
        // Parsing the whole decoded text is the reference. EXPECT_TRUE keeps a failure from
        // printing a hundred thousand rows.
        EXPECT_TRUE(doc.rows == CSVDocument::parse(decoded.text, doc.delimiter));
        EXPECT_EQ(doc.byteOrderMark, decoded.byteOrderMark);
        // Holds although every eleventh row of the mixed table ends with a lone LF and some notes
        // contain one.
        EXPECT_EQ(doc.lineEnding, u"\r\n");
    }
}
