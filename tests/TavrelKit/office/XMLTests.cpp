/*
 * Checks byte-level XML handling: scanning tags, reading attributes, searching bytes, splicing
 * edits, and decoding and escaping text. Scan results are flattened into strings, so a whole run
 * of callbacks compares as one vector and a mismatch prints readable offsets. Hand-worked tables
 * fix the rules for odd input. Seeded random tests then compare two routes to the same answer,
 * such as direct against indexed close tag search or threaded against plain splicing. The
 * generators have fixed seeds, so a failing round comes back on the next run.
 */
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/office/XML.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tavrel;
using text::u16;
using text::utf8;

namespace {

// One visit written as "name start open [lo,hi) close" or "name start open -" when self-closing,
// followed by the attributes as " k=v".
std::vector<std::string> visits(std::string_view bytes, std::optional<ByteRange> range = std::nullopt,
                                const std::set<std::u16string>& skipping = {}) {
    std::vector<std::string> out;
    scanXML(bytes, range, skipping,
            [&](const std::u16string& local, const XMLAttributes& attributes, std::size_t start, std::size_t open,
                const std::optional<XMLBody>& body) {
                // The name goes first, followed by a space, because
                // SkippedElementsResumeAfterTheirCloseTag cuts each visit at its first space to
                // get the name back.
                std::string v = utf8(local) + " " + std::to_string(start) + " " + std::to_string(open);
                if (body)
                    v += " [" + std::to_string(body->content.lower) + "," + std::to_string(body->content.upper) + ") " +
                         std::to_string(body->closeEnd);
                else
                    v += " -";
                for (const auto& [k, value] : attributes) v += " " + utf8(k) + "=" + utf8(value);
                out.push_back(v);
            });
    return out;
}

}  // namespace

// Offsets count from the start of the bytes, even when a range begins later, and every end is
// exclusive. In `<x:c r="A1"><x:v>1</x:v></x:c>` the start tag fills 0 to 12, the content 12 to 24
// and the close tag 24 to 30, giving "c 0 12 [12,24) 30". An element with no body found is
// expected with an empty one at the end of its start tag, and scanning goes on from there.
TEST(XML, ScannerCases) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<ByteRange> range;
        // Local names without prefix: u"c" also skips the inside of `<x:c>`. The skipped element
        // itself is still visited.
        std::set<std::u16string> skipping;
        std::vector<std::string> expected;
    };
    // Close tags are matched by exact qualified name with no depth count. In `<t><t>a</t></t>`
    // both elements therefore end at the first `</t>`, 7 to 11, and `</t >` closes nothing. A
    // close tag doesn't guarantee a body either: coreProperties has one, yet is expected with the
    // empty [19,19), while creator gets its content. A quoted > doesn't end a start tag, but a
    // quote that is never closed ends the whole scan.
    const Case cases[] = {
        {"value with one digit", "<v>7</v>", {}, {}, {"v 0 3 [3,4) 8"}},
        {"self-closing value", "<v/>", {}, {}, {"v 0 4 -"}},
        {"self-closing with attributes", "<c r=\"A1\" t='s'/>", {}, {}, {"c 0 17 - r=A1 t=s"}},
        {"not a container", "<row r=\"1\">", {}, {}, {"row 0 11 [11,11) 11 r=1"}},
        {"prefixed cell, skipped inside", "<x:c r=\"A1\"><x:v>1</x:v></x:c>", {}, {u"c"}, {"c 0 12 [12,24) 30 r=A1"}},
        {"prefixed cell, scanned inside", "<x:c r=\"A1\"><x:v>1</x:v></x:c>", {}, {},
         {"c 0 12 [12,24) 30 r=A1", "v 12 17 [17,18) 24"}},
        {"close tag with a space", "<t>a</t >", {}, {}, {"t 0 3 [3,3) 3"}},
        {"close tag of another prefix", "<w:t>a</x:t></w:t>", {}, {}, {"t 0 5 [5,12) 18"}},
        {"nested elements of one name", "<t><t>a</t></t>", {}, {}, {"t 0 3 [3,7) 11", "t 3 6 [6,7) 11"}},
        {"no close tag", "<t>abc", {}, {}, {"t 0 3 [3,3) 3"}},
        {"quoted > in a value", "<a b=\"x>y\"><v/>", {}, {}, {"a 0 11 [11,11) 11 b=x>y", "v 11 15 -"}},
        {"unbalanced quote ends the scan", "<v/><a b=\"x><c/>", {}, {}, {"v 0 4 -"}},
        {"unbalanced quote runs on", "<a b=\"x><c/>\">", {}, {}, {"a 0 14 [14,14) 14 b=x><c/>"}},
        {"comment holding >", "<!-- a > b --><v/>", {}, {}, {"v 14 18 -"}},
        {"comment with no end falls back to >", "<!-- x ><v/>", {}, {}, {"v 8 12 -"}},
        {"CDATA skipped whole", "<![CDATA[<v/>]]><t/>", {}, {}, {"t 16 20 -"}},
        {"declarations skipped to their first >", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"f\">]><v/>", {}, {},
         {"v 51 55 -"}},
        {"end tags passed over", "</x><v/>", {}, {}, {"v 4 8 -"}},
        {"unterminated end tag ends the scan", "<v/></x", {}, {}, {"v 0 4 -"}},
        {"< at the end", "<v/><", {}, {}, {"v 0 4 -"}},
        {"unterminated start tag", "<v/><v", {}, {}, {"v 0 4 -"}},
        {"empty name", "<><v/>", {}, {}, {" 0 2 [2,2) 2", "v 2 6 -"}},
        {"local name is the last piece", "<a:b:c/><q:/><:/>", {}, {}, {"c 0 8 -", "q 8 13 -", ": 13 17 -"}},
        {"range keeps the close tag out", "<v>1</v>", ByteRange{0, 6}, {}, {"v 0 3 [3,3) 3"}},
        {"range starts inside", "<a><v>1</v></a>", ByteRange{3, 12}, {}, {"v 3 6 [6,7) 11"}},
        {"author fields", "<cp:coreProperties><dc:creator>Ann</dc:creator><cp:lastModifiedBy/></cp:coreProperties>",
         {}, {}, {"coreProperties 0 19 [19,19) 19", "creator 19 31 [31,34) 47", "lastModifiedBy 47 67 -"}},
        {"invalid UTF-8 name repaired", "<a\xFF/>", {}, {}, {"a\xEF\xBF\xBD 0 5 -"}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since the strings alone don't tell which rule
        // broke.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visits(c.bytes, c.range, c.skipping), c.expected);
    }
}

TEST(XML, SkippedElementsResumeAfterTheirCloseTag) {
    // The second cell follows the first with no byte between them, so resuming even slightly past
    // `</c>` would lose it, and resuming too early would report a v.
    const std::string sheet = "<row><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>";
    std::vector<std::string> names;
    for (const auto& v : visits(sheet, std::nullopt, {u"c"})) names.push_back(v.substr(0, v.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"row", "c", "c"}));
}

TEST(XML, TagEndAndAttributes) {
    // The result is the index of the closing > itself, not one past it: the > at 6 is quoted, so
    // the answer is 8. With the bound at 8 that byte is out of reach and nothing is found.
    EXPECT_EQ(xmlTagEnd("<a b='>'>", 0, 9), 8u);
    EXPECT_EQ(xmlTagEnd("<a b='>'>", 0, 8), std::nullopt);
    EXPECT_EQ(xmlTagEnd("<", 0, 1), std::nullopt);
    EXPECT_EQ(xmlTagEnd("<a \"'\">", 0, 7), 6u);  // a single quote inside double quotes is plain

    struct Case {
        std::string bytes;
        XMLAttributes expected;
    };
    // Prefixes stay in the attribute names, the last of two equal names wins, and a value with no
    // closing quote runs to the end. A name with no value, or a value with no name, is dropped
    // without disturbing its neighbours. Entities are decoded once, so `&amp;lt;` becomes `&lt;`
    // and not <.
    const Case cases[] = {
        {" a=\"1\" b='2'", {{u"a", u"1"}, {u"b", u"2"}}},
        {"a = \"x\"", {{u"a", u"x"}}},
        {"\tr:id=\"rId1\"\n", {{u"r:id", u"rId1"}}},
        {"a=\"1\" a=\"2\"", {{u"a", u"2"}}},
        {"v=\"&amp;lt; &#65;\"", {{u"v", u"&lt; A"}}},
        {"a=\"runs to the end", {{u"a", u"runs to the end"}}},
        {"a=\"1\" dangling", {{u"a", u"1"}}},
        {"=\"nameless\" b=\"2\"", {{u"b", u"2"}}},
        {"a=\"caf\xE9\"", {{u"a", u"caf\uFFFD"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseXMLAttributes(c.bytes, 0, c.bytes.size()), c.expected) << c.bytes;
    // The end bound is exclusive: `a="1"` fills bytes 0 to 4, so b lies outside.
    EXPECT_EQ(parseXMLAttributes("a=\"1\" b=\"2\"", 0, 5), (XMLAttributes{{u"a", u"1"}}));
}

TEST(XML, FindBytes) {
    // The pattern stands at 0, 6 and 12 in 16 bytes.
    const std::string s = "</t>ab</t>cd</t>";
    EXPECT_EQ(findBytes("</t>", s), 0u);
    // The last argument asks for the last match instead of the first.
    EXPECT_EQ(findBytes("</t>", s, std::nullopt, true), 12u);
    EXPECT_EQ(findBytes("</t>", s, ByteRange{1, 16}), 6u);
    // A match must lie wholly inside the range. The one at 12 needs byte 15, which this range
    // leaves out, so the last match is the one at 6.
    EXPECT_EQ(findBytes("</t>", s, ByteRange{0, 15}, true), 6u);
    EXPECT_EQ(findBytes("</t>", s, ByteRange{7, 10}), std::nullopt);
    // An empty pattern finds nothing, unlike std::string::find, which would return 0.
    EXPECT_EQ(findBytes("", s), std::nullopt);
    EXPECT_EQ(findBytes("zz", s), std::nullopt);
}

// Ranges refer to the bytes before any edit. Edits are taken by lower bound, ties in the order
// given, and one that starts before the end of the last kept edit is dropped.
TEST(XML, ApplyEditsRules) {
    const std::string part = "0123456789";
    struct Case {
        const char* what;
        std::vector<ByteEdit> edits;
        std::string expected;
    };
    // The order given matters at equal lower bounds. An insertion at 5 ends at 5, so a replacement
    // of [5,7) after it still fits. Given first, the replacement moves the end to 7 and the
    // insertion at 5 is dropped.
    const Case cases[] = {
        {"no edits", {}, part},
        {"replacement and deletion", {{{7, 9}, ""}, {{1, 3}, "ab"}}, "0ab34569"},
        {"insertions at one place keep their order", {{{5, 5}, "x"}, {{5, 5}, "y"}}, "01234xy56789"},
        {"insertion given first, then a replacement", {{{5, 5}, "i"}, {{5, 7}, "R"}}, "01234iR789"},
        {"replacement given first drops the insertion", {{{5, 7}, "R"}, {{5, 5}, "i"}}, "01234R789"},
        {"overlap: the one sorting first wins", {{{3, 6}, "B"}, {{2, 4}, "A"}}, "01A456789"},
        {"at both ends", {{{0, 0}, "<"}, {{10, 10}, ">"}}, "<0123456789>"},
        {"reaching past the bytes is dropped", {{{8, 12}, "!"}}, part},
    };
    for (const auto& c : cases) EXPECT_EQ(applyEdits(c.edits, part), c.expected) << c.what;
}

TEST(XML, ApplyEditsEqualsANaiveSplice) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 2000; ++round) {
        // May be 0, which leaves only insertions into an empty string.
        const std::size_t n = rng() % 40;
        std::string part;
        for (std::size_t i = 0; i < n; ++i) part.push_back(static_cast<char>('a' + rng() % 26));
        std::vector<ByteEdit> edits;
        const int count = static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            // Both bounds stay within the part, because std::string::replace below throws on a
            // start past the end. Edits reaching past the end are covered by the table above and
            // the parallel test.
            std::size_t lo = rng() % (n + 1), hi = lo + rng() % (n - lo + 1);
            // Turns about a third of the edits into pure insertions, where ties and touching
            // ranges matter.
            if (rng() % 3 == 0) hi = lo;
            // Each edit writes its own digit into a part made of letters, so a wrong result shows
            // which edit was lost or misplaced. An empty string makes a deletion.
            edits.push_back({{lo, hi}, std::string(rng() % 4, static_cast<char>('0' + i))});
        }
        // The naive form: choose the surviving edits one at a time, then splice them in from the back.
        std::vector<std::size_t> order(edits.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Must be stable: edits with equal lower bounds have to keep the order given, which
        // decides who survives.
        std::stable_sort(order.begin(), order.end(),
                         [&](auto a, auto b) { return edits[a].range.lower < edits[b].range.lower; });
        std::vector<std::size_t> kept;
        // End of the last kept edit; a later one may start exactly here.
        std::size_t cursor = 0;
        for (auto i : order)
            if (edits[i].range.lower >= cursor) kept.push_back(i), cursor = edits[i].range.upper;
        std::string expected = part;
        // Working from the back keeps the offsets of the edits still to come valid.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            expected.replace(edits[*it].range.lower, edits[*it].range.length(), edits[*it].bytes);
        ASSERT_EQ(applyEdits(edits, part), expected) << "round " << round;
    }
}

TEST(XML, DecodingEntities) {
    struct Case {
        std::u16string in, out;
    };
    // Whatever isn't a complete, known reference stays as written: unknown or upper-case names, a
    // missing semicolon, a lone surrogate such as D800, or a value above 10FFFF. Eight digits are
    // still read, while nine are left alone.
    const Case cases[] = {
        {u"plain", u"plain"},
        {u"&amp;&lt;&gt;&quot;&apos;", u"&<>\"'"},
        {u"&amp;lt;", u"&lt;"},
        {u"&#65;&#x41;&#X41;", u"AAA"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&#xD800;", u"&#xD800;"},
        {u"&#x110000;", u"&#x110000;"},
        {u"&#;&#x;&#12a;", u"&#;&#x;&#12a;"},
        {u"&nbsp;", u"&nbsp;"},
        {u"&AMP;", u"&AMP;"},
        {u"a & b", u"a & b"},
        {u"&#00000065;", u"A"},
        {u"&#000000065;", u"&#000000065;"},
        {u"&&amp;", u"&&"},
        {u"&#65", u"&#65"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeXMLEntities(c.in), c.out) << utf8(c.in);
}

TEST(XML, EscapingWritesOnlyWhatXMLCanHold) {
    EXPECT_EQ(escapeXML(u"a&b<c>d\"e'f"), u"a&amp;b&lt;c&gt;d&quot;e'f");
    // A literal carriage return would be turned into a line feed by an XML parser, so it is
    // written as a reference; tab and line feed survive as they are.
    EXPECT_EQ(escapeXML(u"tab\tline\ncr\r"), u"tab\tline\ncr&#13;");
    // The explicit length of 9 is needed because the literal holds a NUL, where the constructor
    // would otherwise stop after the n.
    EXPECT_EQ(escapeXML(std::u16string(u"n\0u\x01l\x1F\uFFFE\uFFFF!", 9)), u"nul!");

    // Everything XML can hold comes back from escaping then decoding.
    std::mt19937 rng(5);
    const std::u16string alphabet = u"&<>\"';#x\t\n\r aZ\u00e9\u4e2d\U0001F600";
    for (int round = 0; round < 500; ++round) {
        std::u16string s;
        const int length = static_cast<int>(rng() % 30);
        for (int i = 0; i < length; ++i) {
            // Leaves out the last code unit, the low half of the surrogate pair, so it is never
            // picked alone. Drawing the high half adds the low one with it.
            const std::size_t k = rng() % (alphabet.size() - 1);
            s += alphabet[k];
            if (alphabet[k] >= 0xD800 && alphabet[k] < 0xDC00) s += alphabet[k + 1];  // the pair is last
        }
        ASSERT_EQ(decodeXMLEntities(escapeXML(s)), s);
    }
}

namespace {

std::string randomMarkup(std::mt19937& rng, std::size_t pieces) {
    // Whole tags are mixed with loose quotes, brackets and comment or CDATA markers, so most
    // results are malformed and close tags often lack a partner or sit inside something else.
    static const char* const fragments[] = {
        "<c>", "</c>", "<c r=\"A1\" t=\"s\">", "<v>", "</v>", "<x:c>", "</x:c>", "<x:v>", "</x:v>", "<t/>", "<t>", "</t>",
        "<is>", "</is>", "<si>", "</si>", "</c >", "<c/>", "<!--", "-->", "<![CDATA[", "]]>", "<?pi?>", "text", "&amp;",
        "\"", "'", ">", "<", "/", " ", ":", "<row r=\"2\">", "</row>", "<a:b:v>", "</a:b:v>", "<creator>", "</creator>"};
    std::string out;
    for (std::size_t i = 0; i < pieces; ++i) out += fragments[rng() % std::size(fragments)];
    return out;
}

std::vector<std::string> tagVisits(std::string_view bytes, std::optional<ByteRange> range, bool skipCells,
                                   std::optional<std::size_t> directSearchBytes) {
    std::vector<std::string> out;
    // Stays empty unless cells are to be skipped, so scanXMLTags is also run with no predicate at
    // all.
    std::function<bool(const XMLTag&)> skips;
    if (skipCells) skips = [](const XMLTag& tag) { return tag.local == "c"; };
    scanXMLTags(
        bytes, range, skips,
        [&](const XMLTag& tag) {
            // Records the qualified name and the attribute range too, so two searches agree only
            // if every offset does.
            std::string v = std::string(tag.qualified) + "|" + std::string(tag.local) + " " + std::to_string(tag.tagStart) +
                            " " + std::to_string(tag.attributes.lower) + "-" + std::to_string(tag.attributes.upper) + " " +
                            std::to_string(tag.openEnd);
            if (tag.body)
                v += " [" + std::to_string(tag.body->content.lower) + "," + std::to_string(tag.body->content.upper) +
                     ") " + std::to_string(tag.body->closeEnd);
            out.push_back(v);
        },
        directSearchBytes);
    return out;
}

}  // namespace

// Close tags found by searching directly and through the index are the same tags, whatever
// the nesting, the unclosed containers or the range.
TEST(XML, DirectAndIndexedCloseTagSearchAgree) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const std::string bytes = randomMarkup(rng, 1 + rng() % 60);
        std::optional<ByteRange> range;
        // One round in three scans without a range. Together with the odd and even rounds for
        // skipCells, six rounds in a row cover each combination.
        if (round % 3) {
            // The second bound can lie up to 7 bytes past the end, so ranges that overrun the
            // bytes are tested as well.
            std::size_t a = rng() % (bytes.size() + 1), b = rng() % (bytes.size() + 8);
            range = ByteRange{std::min(a, b), std::max(a, b)};
        }
        const bool skipCells = round % 2;
        // A limit of 0 gives the indexed result that the others are held against; the largest
        // size_t keeps the search direct.
        const auto indexed = tagVisits(bytes, range, skipCells, 0);
        EXPECT_EQ(tagVisits(bytes, range, skipCells, std::numeric_limits<std::size_t>::max()), indexed) << bytes;
        EXPECT_EQ(tagVisits(bytes, range, skipCells, rng() % 64), indexed) << bytes;  // switching midway
        EXPECT_EQ(tagVisits(bytes, range, skipCells, std::nullopt), indexed) << bytes;
    }
}

// Looking one attribute up gives what the full attribute map holds for it.
TEST(XML, FindingOneAttributeEqualsTheMap) {
    static const char* const fragments[] = {"r", "t", "x:r", "=", "\"", "'", "A1", " ", "&amp;", "&#x41;", "s", "\n", "é"};
    std::mt19937 rng(5);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        for (std::size_t i = 0, n = rng() % 16; i < n; ++i) bytes += fragments[rng() % std::size(fragments)];
        // The window can open in the middle of a name, a value or a multi-byte character.
        const std::size_t from = rng() % (bytes.size() + 1);
        // Reaches at most one byte past the end, so both functions must cope with an overrunning
        // bound in the same way.
        const std::size_t to = from + rng() % (bytes.size() + 2 - from);
        const XMLAttributes all = parseXMLAttributes(bytes, from, to);
        for (std::string_view name : {"r", "t", "x:r", "s"}) {
            auto it = all.find(u16(name));
            // An absent attribute and one with an empty value are different results, hence the
            // optional.
            const std::optional<std::u16string> expected =
                it == all.end() ? std::nullopt : std::optional<std::u16string>(it->second);
            EXPECT_EQ(findXMLAttribute(bytes, from, to, name), expected) << bytes << " " << from << " " << to << " " << name;
        }
    }
}

// Written in pieces on several threads, the spliced bytes are applyEdits's: many edits, some
// overlapping or reaching past the end, so that they fill several windows of pieces.
TEST(XML, ApplyEditsInParallelEqualsApplyEdits) {
    // The destructor sets the count back to 0 however the test ends, so the four workers don't
    // carry over into later tests.
    struct Threads {
        Threads() { parallel::setWorkerCount(4); }
        ~Threads() { parallel::setWorkerCount(0); }
    } threads;
    std::mt19937 rng(7);
    // Runs from no edits at all, with only the 10 spare bytes to copy, up to 80000.
    for (const std::size_t count : {0, 1, 3, 5000, 80000}) {
        std::string part(count * 3 + 10, 'x');
        for (auto& c : part) c = static_cast<char>('a' + rng() % 26);
        std::vector<ByteEdit> edits;
        for (std::size_t i = 0; i < count; ++i) {
            // With about three bytes per edit and lengths of 0 to 3, overlaps and shared starts
            // are common. The start can be one past the end, and the upper bound up to three
            // further.
            const std::size_t lo = rng() % (part.size() + 2), hi = lo + rng() % 4;
            // The edit's own index is its text, so the output shows which edits were kept and in
            // what order.
            edits.push_back({{lo, hi}, std::to_string(i)});
        }
        // The first callback returns a reference into edits, which outlives the call; its explicit
        // return type avoids a copy. The second appends to out and must not replace what is
        // already there. Both only read edits, so several threads can call them together.
        const std::string parallel = applyEditsInParallel(
            edits.size(), [&](std::size_t i) -> const ByteRange& { return edits[i].range; },
            [&](std::size_t i, std::string& out) { out += edits[i].bytes; }, part, part.size());
        EXPECT_EQ(parallel, applyEdits(edits, part)) << count << " edits";
    }
}
