/*
 * Checks reading, building and rewriting of zip archives, and the DEFLATE code beneath them. Input
 * comes either from fixture files, which are compared with what zipinfo, unzip and Python make of
 * them, or from small archives put together byte by byte so that one field at a time can lie.
 * Damage is expected to surface as a ZipArchive::Failure, and a shared helper turns that into its
 * sentence and checks the code that goes with it. Opening an archive and reading a part are
 * separate steps, and the cases depend on which of the two refuses. The later tests hold the
 * faster routes, such as moved parts, pieces and stretches, to the same bytes as the plain ones.
 */
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/system/Deflate.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

// Hand-made entries name only the fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace tavrel;
using corvane::test::fixture;
using corvane::test::fixturePath;
using corvane::test::run;
using corvane::test::TempDir;
using text::u16;

namespace {

// Zip fields are little-endian, so the low byte goes first. Bits above the sixteenth are dropped,
// which lets put32 hand over its halves without further masking.
void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
// Overwrites in place, so the length and every later offset stay as they were. The caller must
// make sure that at + 1 lies inside the string, because operator[] does not check it.
void poke16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void poke32(std::string& s, std::size_t at, std::uint32_t v) {
    poke16(s, at, v & 0xFFFF);
    poke16(s, at + 2, v >> 16);
}

// One hand-made entry; unset fields take the honest value.
struct Raw {
    // Raw name bytes, written alike to the local header and the directory; whether they are meant
    // as UTF-8 is told only by bit 0x0800 in the flags.
    std::string name;
    std::string data;  // stored bytes
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    // The first three, when set, replace the computed value in both headers, so the two agree on
    // the lie. headerOffset changes only the directory, since a local header does not record its
    // own position.
    std::optional<std::uint32_t> crc, size, compressedSize, headerOffset;
    // Goes into the directory header alone; the local header is written with an extra length of
    // zero.
    std::string centralExtra;
};

// Local headers and data go straight to the output while the directory grows beside it, then
// directory and end record are appended. One entry "a.txt" holding "alpha" takes 30 + 5 + 5 = 40
// bytes, its directory header 46 + 5 = 51 more, and the end record starts at 91 and makes the
// total 113. Several tests poke at offsets that follow from this layout.
std::string rawArchive(const std::vector<Raw>& entries, std::string_view comment = {},
                       std::optional<std::uint16_t> count = std::nullopt) {
    std::string out, directory;
    for (const Raw& r : entries) {
        // Must be taken before the local header is appended, because the directory has to point at
        // the header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // The defaults describe a stored part. For a deflated one they would be the CRC and length
        // of the packed bytes, so such a case has to set crc and size itself if it is meant to
        // read back.
        const std::uint32_t crc = r.crc.value_or(ZipArchive::crc32(r.data));
        const std::uint32_t csize = r.compressedSize.value_or(static_cast<std::uint32_t>(r.data.size()));
        const std::uint32_t size = r.size.value_or(static_cast<std::uint32_t>(r.data.size()));
        put32(out, 0x04034B50);
        put16(out, 20), put16(out, r.flags), put16(out, r.method), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, csize), put32(out, size);
        put16(out, static_cast<std::uint32_t>(r.name.size())), put16(out, 0);
        out += r.name + r.data;
        put32(directory, 0x02014B50);
        put16(directory, 20), put16(directory, 20), put16(directory, r.flags), put16(directory, r.method);
        put16(directory, 0), put16(directory, 0);
        put32(directory, crc), put32(directory, csize), put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(r.name.size()));
        put16(directory, static_cast<std::uint32_t>(r.centralExtra.size()));
        // Comment length, disk number, internal attributes and external attributes are all zero.
        put16(directory, 0), put16(directory, 0), put16(directory, 0), put32(directory, 0);
        put32(directory, r.headerOffset.value_or(offset));
        directory += r.name + r.centralExtra;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // A given count replaces the true one, which lets a test promise more or fewer headers than
    // the directory holds.
    const auto n = static_cast<std::uint32_t>(count.value_or(static_cast<std::uint16_t>(entries.size())));
    put32(out, 0x06054B50);
    // Two disk numbers, then the entry count twice: for this disk and for the whole archive.
    put16(out, 0), put16(out, 0), put16(out, n), put16(out, n);
    put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, directoryOffset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
}

// value() throws when deflate() gives nothing, as it does for empty input, so this is for bytes
// that are known to pack.
std::string rawDeflate(std::string_view bytes) { return ZipArchive::deflate(bytes).value(); }

using Code = ZipArchive::Failure::Code;

// Every sentence a damaged archive may produce, with the code it comes with; nothing for any
// other text.
std::optional<Code> codeOfMessage(const std::string& m) {
    // Whole sentences are looked up before any tail is tried, because "The file’s ZIP64 record is
    // damaged." also ends in " is damaged." but belongs to another code.
    static const std::map<std::string, Code> whole = {
        {"It isn’t a zip archive.", Code::notAnArchive},
        {"The file’s ZIP64 record is damaged.", Code::directoryDamaged},
        {"The file is damaged (its directory is cut off).", Code::directoryDamaged},
        {"The file’s directory is damaged.", Code::directoryDamaged},
        {"The workbook is too big to write (over 4 GB).", Code::tooBigToWrite},
        {"The workbook has too many parts to write.", Code::tooManyParts},
        {"The file is too big to open (its parts come to over 2 GB).", Code::tooBigToOpen},
    };
    if (auto it = whole.find(m); it != whole.end()) return it->second;
    // Sentences about one part start with its quoted path, so only their ends can be compared. “p”
    // is damaged. matches the first tail and gives partDamaged.
    static const std::pair<std::string, Code> afterPath[] = {
        {" is damaged.", Code::partDamaged},
        {" uses a kind of compression that can’t be read.", Code::unknownCompression},
        {" didn’t check out (the file may be damaged).", Code::partDamaged},
        {" is encrypted, so it can’t be read.", Code::partEncrypted},
    };
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    if (m.rfind("“", 0) != 0) return std::nullopt;
    for (const auto& [tail, code] : afterPath)
        if (m.size() > tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0 &&
            m.find("”") != std::string::npos)
            return code;
    return std::nullopt;
}

bool isKnownMessage(const std::string& m) { return codeOfMessage(m).has_value(); }

// The sentence `f` fails with, after checking that the failure carries that sentence's code.
std::string failureOf(const std::function<void()>& f) {
    // An empty result means that nothing was thrown. Only ZipArchive::Failure is caught; another
    // exception type passes through and fails the test that called this.
    try {
        f();
    } catch (const ZipArchive::Failure& e) {
        EXPECT_EQ(e.message, e.what());
        // Comparing optionals makes an unknown sentence fail here as well: codeOfMessage gives
        // nullopt for it, which equals no code.
        EXPECT_EQ(std::optional(e.code()), codeOfMessage(e.message)) << e.message;
        return e.message;
    }
    return "";
}

// Finds the last signature, so it suits archives whose comment does not hold the same four bytes.
// The result is npos if there is no signature at all.
std::size_t endRecordOffset(const std::string& z) { return z.rfind(std::string("PK\x05\x06", 4)); }

// getline drops the line ends, and a final newline adds no empty last line, so a tool's listing
// has as many items as it has names.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const char* const outsideFixtures[] = {"zip/zip-deflated-stored.zip", "zip/zip-streamed.zip", "zip/zip-stdin.zip",
                                      "zip/python-zip64.zip"};

// Every path as zipinfo lists it and every part's bytes as unzip prints them.
void expectReadsAsTheToolsDo(const std::string& archivePath, const ZipArchive& zip) {
    // With -1, zipinfo prints bare names, one to a line. The ASSERT below leaves only this helper
    // on failure, not the test that called it.
    const auto listed = run({"zipinfo", "-1", archivePath});
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::vector<std::string> ours;
    for (const auto& p : zip.paths()) ours.push_back(text::utf8(p));
    // Compares whole lists, so the order of the directory has to match too, not just the set of
    // names.
    EXPECT_EQ(ours, lines(listed.output));
    for (const auto& e : zip.entries()) {
        // unzip -p writes the part's bytes without any heading, which allows a byte for byte
        // comparison.
        const auto printed = run({"unzip", "-p", archivePath, text::utf8(e.path)});
        EXPECT_EQ(zip.contents(e), printed.output) << text::utf8(e.path);
    }
}

}  // namespace

TEST(ZipArchive, OutsideArchivesReadAsTheToolsReadThem) {
    CORVANE_REQUIRE_TOOL("zipinfo");
    CORVANE_REQUIRE_TOOL("unzip");
    for (const char* name : outsideFixtures) {
        SCOPED_TRACE(name);
        ZipArchive zip(fixture(name));
        // Without this, an archive read as empty would skip the loop over the parts.
        EXPECT_FALSE(zip.entries().empty());
        expectReadsAsTheToolsDo(fixturePath(name).string(), zip);
    }
    // The streamed archive's local headers hold no sizes; the directory's are used.
    ZipArchive streamed(fixture("zip/zip-streamed.zip"));
    // Bit 3 marks an entry whose CRC and sizes follow its data in a descriptor.
    EXPECT_TRUE(streamed.entry(u"a.txt")->flags & 0x0008);
}

TEST(ZipArchive, SaturatedEndRecordIsReadThroughTheZip64Record) {
    const std::string original = fixture("zip/python-zip64.zip");
    const ZipArchive plain(original);
    std::string z = original;
    const std::size_t e = endRecordOffset(z);
    // Offsets 8 and 10 hold the two entry counts, 12 the directory's size and 16 its offset. All
    // ones in these fields sends a reader to the ZIP64 record, so the patched copy must yield the
    // same entries as the untouched one.
    poke16(z, e + 8, 0xFFFF), poke16(z, e + 10, 0xFFFF);
    poke32(z, e + 12, 0xFFFFFFFF), poke32(z, e + 16, 0xFFFFFFFF);
    const ZipArchive patched(z);
    EXPECT_EQ(patched.entries(), plain.entries());
    for (const auto& entry : patched.entries()) EXPECT_EQ(patched.contents(entry), plain.contents(entry));

    // The ZIP64 record must be where the locator says, signed and whole.
    const std::size_t locator = e - 20;
    // The locator is 20 bytes long and sits directly before the end record; at its offset 8 is the
    // 64-bit position of the ZIP64 record.
    const auto record = static_cast<std::size_t>(ZipArchive::readUInt64(z, locator + 8));
    // Three ways to lose the record: its signature is wrong, its position is the end of the data,
    // or its position is 40 bytes before the end, where a record of 56 bytes does not fit.
    for (auto damage : std::vector<std::function<void(std::string&)>>{
             [&](std::string& s) { s[record] = 'X'; },
             [&](std::string& s) { poke32(s, locator + 8, static_cast<std::uint32_t>(s.size())); },
             [&](std::string& s) { poke32(s, locator + 8, static_cast<std::uint32_t>(s.size() - 40)); },
         }) {
        // Each damage starts from a fresh copy, so the faults do not add up and each has to be
        // caught by itself.
        std::string bad = z;
        damage(bad);
        EXPECT_EQ(failureOf([&] { ZipArchive{bad}; }), "The file’s ZIP64 record is damaged.");
    }
}

TEST(ZipArchive, DirectoryEdgeCases) {
    const std::string one = rawArchive({{.name = "a.txt", .data = "alpha"}});
    const std::string two = rawArchive({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}});
    // Offset 16 of the end record is where the directory starts. It is moved from 40 to 113, the
    // length of the whole archive, so no directory can follow it.
    std::string cutOff = one;
    poke32(cutOff, endRecordOffset(cutOff) + 16, static_cast<std::uint32_t>(one.size()));
    std::string badSignature = one;
    badSignature[badSignature.find("PK\x01\x02")] = 'Q';
    // Offset 28 of a directory header is the name length. A name of 400 bytes cannot fit in a
    // directory of 51.
    std::string nameOverrun = one;
    poke16(nameOverrun, nameOverrun.find("PK\x01\x02") + 28, 400);
    std::string emptyOffsetInside = rawArchive({});
    // The second entry points at offset 0, the local header of the first, so both lay claim to the
    // same bytes.
    std::string shared = rawArchive({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "alpha", .headerOffset = 0}});
    // The data of a.txt starts at 35 and really ends at 40, where the header of b.txt begins. A
    // claimed length of 40 stretches it to 75, into the middle of b.txt.
    std::string overlapping = rawArchive({{.name = "a.txt", .data = "alpha", .compressedSize = 40},
                                          {.name = "b.txt", .data = "beta"}});
    std::string signatureInComment = fixture("zip/comment-signature.zip");
    std::string trailingBytes = one + "junk";

    struct Case {
        const char* what;
        std::string bytes;
        std::string failure;  // empty: reads with `paths`
        std::vector<std::string> paths;
    };
    // An end record has 22 bytes, so 21 is the longest buffer that can be refused for length
    // alone. The two wrong counts are treated differently: one too high is a damaged directory,
    // while one too low simply leaves the remaining headers unread.
    const Case cases[] = {
        {"empty buffer", "", "It isn’t a zip archive.", {}},
        {"shorter than an end record", std::string(21, 'P'), "It isn’t a zip archive.", {}},
        {"no end record", std::string(200, 'x'), "It isn’t a zip archive.", {}},
        {"end record only", emptyOffsetInside, "", {}},
        {"count above the headers present", rawArchive({{.name = "a.txt", .data = "alpha"}}, {}, 2),
         "The file’s directory is damaged.", {}},
        {"count below the headers present", rawArchive({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "b"}}, {}, 1),
         "", {"a.txt"}},
        {"saturated count without locator", rawArchive({{.name = "a.txt", .data = "alpha"}}, {}, 0xFFFF),
         "The file’s directory is damaged.", {}},
        {"directory beyond the data", cutOff, "The file is damaged (its directory is cut off).", {}},
        {"central signature wrong", badSignature, "The file’s directory is damaged.", {}},
        {"name runs past the directory", nameOverrun, "The file’s directory is damaged.", {}},
        {"two entries share local data", shared, "The file’s directory is damaged.", {}},
        {"entries overlap", overlapping, "The file’s directory is damaged.", {}},
        {"comment holds a fake end record", signatureInComment, "", {"a.txt"}},
        {"bytes after the end record", trailingBytes, "", {"a.txt"}},
        {"two entries", two, "", {"a.txt", "b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.failure.empty()) {
            // Only the constructor runs here, so these faults must be found while opening, before
            // any part is asked for.
            EXPECT_EQ(failureOf([&] { ZipArchive{c.bytes}; }), c.failure);
            continue;
        }
        const ZipArchive zip(c.bytes);
        std::vector<std::string> paths;
        for (const auto& p : zip.paths()) paths.push_back(text::utf8(p));
        EXPECT_EQ(paths, c.paths);
    }
    // The path list alone would not show that the right end record was used, so the part's
    // contents are read as well. The entry comes from a second ZipArchive over the same bytes, and
    // both temporaries live until the comparison is done.
    EXPECT_EQ(ZipArchive(signatureInComment).contents(*ZipArchive(signatureInComment).entry(u"a.txt")), "first");
}

TEST(ZipArchive, Zip64ValuesAreReadOnlyFromTheirOwnBlock) {
    std::string extra;
    // A reader that ignored this block's length of zero would take the bytes of the next block for
    // a 64-bit size.
    put16(extra, 0x0001), put16(extra, 0);  // announces ZIP64 but holds no value
    put16(extra, 0x5455), put16(extra, 8), extra += std::string(8, '\x01');
    const ZipArchive zip(rawArchive({{.name = "a.txt", .data = "alpha", .size = 0xFFFFFFFF, .centralExtra = extra}}));
    // With no value to replace it, the saturated size stands as it is. Opening still succeeds, and
    // it is reading the part that fails.
    EXPECT_EQ(zip.entries()[0].size, 0xFFFFFFFFu);
    EXPECT_EQ(failureOf([&] { zip.contents(zip.entries()[0]); }), "“a.txt” is damaged.");

    // A block with the value it promises is used, and only for the saturated field.
    std::string good;
    // Block id 1, length 8, then the value 5 as a 64-bit number with its low half first. Only size
    // is saturated in the header, so the block holds just one value.
    put16(good, 0x0001), put16(good, 8), put32(good, 5), put32(good, 0);
    const ZipArchive ok(rawArchive({{.name = "a.txt", .data = "alpha", .size = 0xFFFFFFFF, .centralExtra = good}}));
    EXPECT_EQ(ok.entries()[0].size, 5u);
    EXPECT_EQ(ok.contents(ok.entries()[0]), "alpha");
}

TEST(ZipArchive, NamesKeepTheirStoredBytes) {
    // The first name is not valid UTF-8 and carries no flag, the second is flagged UTF-8, and the
    // third is flagged but holds 0xFF, a byte that UTF-8 does not use.
    const std::string latin1 = "caf\xE9.txt", utf8 = "caf\xC3\xA9.txt", broken = "bad\xFF.txt";
    const ZipArchive zip(rawArchive({{.name = latin1, .data = "1"},
                                     {.name = utf8, .data = "2", .flags = 0x0800},
                                     {.name = broken, .data = "3", .flags = 0x0800}}));
    // The first two entries end up with the same path from different bytes, and the stray byte
    // turns into U+FFFD. The stored bytes therefore cannot be recovered from the path.
    ASSERT_EQ(zip.paths(), (std::vector<std::u16string>{u"caf\u00e9.txt", u"caf\u00e9.txt", u"bad\uFFFD.txt"}));

    // The replacement is matched by its decoded path, but the copy must write the old name bytes.
    // Encoding the path again would turn 0xFF into the three bytes of U+FFFD and rename the part.
    const ZipArchive again(zip.rewritten({{u"bad\uFFFD.txt", "three"}}));
    ASSERT_EQ(again.entries().size(), 3u);
    EXPECT_EQ(again.entries()[0].nameBytes, latin1);
    EXPECT_EQ(again.entries()[0].flags & 0x0800, 0);
    EXPECT_EQ(again.entries()[1].nameBytes, utf8);
    EXPECT_EQ(again.entries()[1].flags & 0x0800, 0x0800);
    EXPECT_EQ(again.entries()[2].nameBytes, broken);
    EXPECT_EQ(again.contents(again.entries()[2]), "three");
}

TEST(ZipArchive, LookupPrefersAnExactMatch) {
    // The first two names differ only in case. An exact match wins though it comes second; when
    // none is exact, as with WORD/DOCUMENT.XML, the first in directory order is taken.
    const ZipArchive zip(rawArchive({{.name = "Word/Document.xml", .data = "1"},
                                     {.name = "word/document.xml", .data = "2"},
                                     {.name = "X\xC3\x84.xml", .data = "3", .flags = 0x0800}}));
    EXPECT_EQ(zip.contents(*zip.entry(u"word/document.xml")), "2");
    EXPECT_EQ(zip.contents(*zip.entry(u"WORD/DOCUMENT.XML")), "1");
    // Ignoring case reaches beyond ASCII: Ä is found by ä.
    EXPECT_EQ(zip.contents(*zip.entry(u"x\u00e4.xml")), "3");
    // A name one letter short finds nothing, so a prefix is not enough.
    EXPECT_FALSE(zip.entry(u"word/document.xm"));
}

TEST(ZipArchive, PartEdgeCases) {
    // 3004 bytes, mostly one letter, pack into very little. The cases below use the same stream
    // with declared sizes of 100, 5000 and 200,000,000.
    const std::string text = std::string(3000, 'a') + "tail";
    const std::string packed = rawDeflate(text);
    const std::string prefix = text.substr(0, 100);
    std::string badLocal = rawArchive({{.name = "p", .data = "alpha"}});
    // Spoils the local header's signature but leaves the directory whole, so the archive opens and
    // the fault shows only when the part is reached.
    badLocal[0] = 'Q';

    struct Case {
        const char* what;
        Raw raw;
        std::string result;  // expected contents, or the failure sentence
        bool fails;
    };
    // The sentence depends on how far a read gets. "is damaged" comes before unpacking, when the
    // claims cannot be true: 200,000,000 bytes from a tiny stream, or 0x20000001, one byte over
    // 512 MiB. "didn’t check out" comes when the bytes obtained do not fit the declared size or
    // CRC. A stream that holds more than its size is cut there, so it passes if the CRC is that of
    // the first 100 bytes.
    const Case cases[] = {
        {"deflated, declared empty", {.name = "p", .method = 8, .crc = 0}, "", false},
        {"stored, empty", {.name = "p"}, "", false},
        {"deflated with no stored bytes", {.name = "p", .method = 8, .size = 5}, "“p” is damaged.", true},
        {"unknown method", {.name = "p", .data = "x", .method = 12}, "“p” uses a kind of compression that can’t be read.", true},
        {"CRC differs", {.name = "p", .data = "alpha", .crc = 1}, "“p” didn’t check out (the file may be damaged).", true},
        {"stored length differs", {.name = "p", .data = "alpha", .size = 4}, "“p” didn’t check out (the file may be damaged).", true},
        {"inflates past its size: cut, then checked", {.name = "p", .data = packed, .method = 8, .crc = ZipArchive::crc32(prefix), .size = 100}, prefix, false},
        {"inflates short of its size", {.name = "p", .data = packed, .method = 8, .crc = ZipArchive::crc32(text), .size = 5000}, "“p” didn’t check out (the file may be damaged).", true},
        {"malformed stream", {.name = "p", .data = "\xff\xff\xff\xff", .method = 8, .size = 4}, "“p” didn’t check out (the file may be damaged).", true},
        {"declared beyond what DEFLATE can give", {.name = "p", .data = packed, .method = 8, .size = 200'000'000}, "“p” is damaged.", true},
        {"over 512 MiB", {.name = "p", .data = "x", .size = 0x20000001}, "“p” is damaged.", true},
        {"stored range beyond the data", {.name = "p", .data = "x", .compressedSize = 5000}, "“p” is damaged.", true},
        {"encrypted", {.name = "p", .data = "alpha", .flags = 1}, "“p” is encrypted, so it can’t be read.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built outside failureOf, so each of these archives has to open even though its part
        // cannot be read; a throw here would fail the test.
        const ZipArchive zip(rawArchive({c.raw}));
        if (c.fails)
            EXPECT_EQ(failureOf([&] { zip.contents(zip.entries()[0]); }), c.result);
        else
            EXPECT_EQ(zip.contents(zip.entries()[0]), c.result);
    }
    const ZipArchive bad(badLocal);
    EXPECT_EQ(failureOf([&] { bad.contents(bad.entries()[0]); }), "“p” is damaged.");
    EXPECT_EQ(failureOf([&] { bad.storedData(bad.entries()[0]); }), "“p” is damaged.");
}

TEST(ZipArchive, ReadBudgetBoundsADocument) {
    const std::string part(1000, 'z');
    const ZipArchive zip(ZipArchive::build({{u"a", part}, {u"b", part}}));
    // The first part uses 1000 of the 1500 bytes, and the 500 left are too few for the second. The
    // sentence speaks of 2 GB whatever limit the budget was given.
    ZipArchive::ReadBudget budget{1500};
    EXPECT_EQ(zip.contents(zip.entries()[0], budget), part);
    EXPECT_EQ(failureOf([&] { zip.contents(zip.entries()[1], budget); }),
              "The file is too big to open (its parts come to over 2 GB).");
}

TEST(ZipArchive, OneArchiveUnpacksAtMostTwoGigabytes) {
    // Five parts that each pass every single-part check; together they claim too much.
    const std::uint32_t claim = 0x1F000000;  // 496 MiB
    // DEFLATE gives at most about 1032 bytes for each packed one, so 520,093,696 / 1032 + 1 =
    // 503,967 bytes are just enough for the claim to look possible. Bytes of 0xFF open with an
    // invalid block type, so nothing has to be inflated at full size.
    const std::string junk(claim / 1032 + 1, '\xFF');
    std::vector<Raw> parts;
    for (int i = 0; i < 5; ++i) parts.push_back({.name = std::to_string(i), .data = junk, .method = 8, .size = claim});
    const ZipArchive zip(rawArchive(parts));
    // The copy shares the count of its source: four reads go through the copy, the fifth through
    // the original, and the fifth must still be refused.
    const ZipArchive sameDocument = zip;
    // Four claims come to 1984 MiB, under the limit of 2048; a fifth would make 2480. The claims
    // count although unpacking fails.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(failureOf([&] { sameDocument.contents(zip.entries()[i]); }),
                  "“" + std::to_string(i) + "” didn’t check out (the file may be damaged).");
    EXPECT_EQ(failureOf([&] { zip.contents(zip.entries()[4]); }),
              "The file is too big to open (its parts come to over 2 GB).");
}

// Every cut and every single-byte change ends in a known sentence or a clean read, never in
// a crash, a hang or an outsized allocation (run under the sanitizers).
TEST(ZipArchive, DamagedArchivesFailCleanly) {
    for (const char* name : {"zip/zip-deflated-stored.zip", "zip/python-zip64.zip"}) {
        const std::string original = fixture(name);
        std::vector<std::string> variants;
        // Each proper prefix, from the empty string up to one byte short of the whole.
        for (std::size_t n = 0; n < original.size(); ++n) variants.push_back(original.substr(0, n));
        for (std::size_t i = 0; i < original.size(); ++i)
            for (auto change : {0x00, 0xFF, 0x01, 0x80}) {
                std::string v = original;
                // 0x00 and 0xFF are written as they are, while 0x01 and 0x80 stand for operations:
                // add one, and flip the top bit. Small changes like these keep a length or offset
                // close to a plausible value.
                v[i] = static_cast<char>(change == 0x01 ? v[i] + 1 : change == 0x80 ? v[i] ^ 0x80 : change);
                // Skips changes that change nothing, such as writing 0 over a 0; otherwise the
                // intact archive would count as a damaged one that reads cleanly.
                if (v != original) variants.push_back(std::move(v));
            }
        std::size_t clean = 0;
        for (const auto& v : variants) {
            const std::string message = failureOf([&] {
                const ZipArchive zip(v);
                for (const auto& e : zip.entries()) {
                    // Caught part by part, so one bad part does not keep the others from being
                    // read. Such a failure does not reach failureOf, which is why its code is
                    // checked here.
                    try {
                        zip.contents(e);
                    } catch (const ZipArchive::Failure& f) {
                        ASSERT_EQ(std::optional(f.code()), codeOfMessage(f.message)) << f.message;
                    }
                }
                // Copying with no replacements takes the stored bytes over without inflating them,
                // so a part that fails its CRC can still be copied, and the copy must hold the
                // same bytes. If it throws instead, the sentence ends up in message.
                const ZipArchive copy(zip.rewritten({}));
                ASSERT_EQ(copy.entries().size(), zip.entries().size());
                for (std::size_t i = 0; i < zip.entries().size(); ++i)
                    ASSERT_EQ(copy.storedData(copy.entries()[i]), zip.storedData(zip.entries()[i]));
                // Reached only when the archive opened and its copy matched; a failed ASSERT
                // returns from the lambda before this.
                ++clean;
            });
            if (!message.empty()) {
                EXPECT_TRUE(isKnownMessage(message)) << message;
            }
        }
        // Guards against a reader that refuses everything, which would satisfy the check on the
        // sentences without reading anything.
        EXPECT_GT(clean, 0u) << name;
    }
}

TEST(ZipArchive, BuiltArchivesPassOutsideCheckers) {
    CORVANE_REQUIRE_TOOL("unzip");
    CORVANE_REQUIRE_PYTHON("zipfile");
    std::string xml = "<?xml version=\"1.0\"?><sst>";
    for (int i = 0; i < 200; ++i) xml += "<si><t>value " + std::to_string(i) + "</t></si>";
    xml += "</sst>";
    // One part that shrinks, one too short to shrink, an empty one, and one with a path outside
    // ASCII.
    const std::vector<std::pair<std::u16string, std::string>> files = {
        {u"xl/sharedStrings.xml", xml}, {u"tiny.txt", "abc"}, {u"empty.txt", ""}, {u"na\u00efve/r\u00e9sum\u00e9.xml", "<x/>"}};
    const std::string built = ZipArchive::build(files);

    const ZipArchive zip(built);
    ASSERT_EQ(zip.entries().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& e = zip.entries()[i];
        EXPECT_EQ(e.path, files[i].first);
        EXPECT_EQ(zip.contents(e), files[i].second);
        // The UTF-8 bit is set on each entry, also where the name is plain ASCII.
        EXPECT_EQ(e.flags, 0x0800);
        // A DOS date keeps years since 1980 in the top seven bits, then four for the month and
        // five for the day: 0x5B21 is 45, 9, 1, or 1 September 2025. The Python script below
        // expects the same date, so the two change together.
        EXPECT_EQ(e.date, 0x5B21);
        EXPECT_EQ(e.time, 0);
    }
    EXPECT_EQ(zip.entries()[0].method, 8);  // compressible
    EXPECT_EQ(zip.entries()[1].method, 0);  // would grow under DEFLATE
    EXPECT_EQ(zip.entries()[2].method, 0);

    TempDir dir;
    const auto path = dir.write("built.zip", built).string();
    const auto tested = run({"unzip", "-t", path});
    EXPECT_EQ(tested.status, 0) << tested.output;
    // testzip() returns None when it finds no part with a bad CRC. The asserts cover header fields
    // that unzip -t does not report, and a failing one shows up as a nonzero status.
    const auto python = run({"/usr/bin/python3", "-c", R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert i.flag_bits == 0x800 and i.create_version == 20 and i.extract_version == 20, i
    assert i.date_time == (2025, 9, 1, 0, 0, 0) and i.external_attr == 0, i
print("|".join(i.filename for i in z.infolist()))
print(len(z.read("xl/sharedStrings.xml")))
)", path});
    EXPECT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, "xl/sharedStrings.xml|tiny.txt|empty.txt|na\xC3\xAFve/r\xC3\xA9sum\xC3\xA9.xml\n" +
                                 std::to_string(xml.size()) + "\n");
}

// Parts handed over are let go as they are compressed: the archive is the same, also for a
// part stored as it is and for a path that names two entries.
TEST(ZipArchive, RewritingFromPartsHandedOverGivesTheSameArchive) {
    // Two entries share the path twice.xml, so one replacement has to serve both.
    const ZipArchive original(ZipArchive::build(
        {{u"xl/sharedStrings.xml", "old"}, {u"twice.xml", "1"}, {u"tiny.txt", "t"}, {u"twice.xml", "2"}}));
    const std::string big = "<sst>" + std::string(5000, 'x') + "</sst>";
    const std::map<std::u16string, std::string> parts{
        {u"xl/sharedStrings.xml", big}, {u"twice.xml", big + "2"}, {u"tiny.txt", "ab"}};
    const std::string expected = original.rewritten(parts);
    // A copy is given away because parts is still needed for the comparison further down.
    auto handed = parts;
    // Bytes released after the first twice.xml would leave the second one empty, and the result
    // would differ from the archive made from the untouched map.
    EXPECT_EQ(original.rewritten(std::move(handed)), expected);

    const ZipArchive copy(expected);
    ASSERT_EQ(copy.entries().size(), 4u);
    for (const auto& entry : copy.entries()) EXPECT_EQ(copy.contents(entry), parts.at(entry.path));
    // The long part shrinks and is deflated; "ab" does not and is stored. Both routes through the
    // handed-over parts are thus taken.
    EXPECT_EQ(copy.entries()[0].method, 8);
    EXPECT_EQ(copy.entries()[2].method, 0);
}

TEST(ZipArchive, RewritingKeepsUntouchedPartsAsStored) {
    CORVANE_REQUIRE_TOOL("unzip");
    CORVANE_REQUIRE_PYTHON("zipfile");
    const std::string replacement = "<worksheet>" + std::string(500, 'r') + "</worksheet>";
    for (const char* name : outsideFixtures) {
        SCOPED_TRACE(name);
        const ZipArchive original(fixture(name));
        const std::u16string replaced = original.entries().back().path;
        for (const bool replacing : {false, true}) {
            // A replacement for a path that the archive lacks must be ignored, not added; the
            // comparison of the path lists below would show an extra entry.
            std::map<std::u16string, std::string> parts{{u"not/in/the/archive.xml", "ignored"}};
            if (replacing) parts[replaced] = replacement;
            const std::string bytes = original.rewritten(parts);
            const ZipArchive copy(bytes);
            ASSERT_EQ(copy.paths(), original.paths());
            for (std::size_t i = 0; i < copy.entries().size(); ++i) {
                const auto &was = original.entries()[i], &now = copy.entries()[i];
                // The mask clears bit 0, encryption, and bit 3, sizes after the data, and keeps
                // the rest: 0x0808 becomes 0x0800. The copy has its sizes in the headers, so bit 3
                // would no longer be true.
                EXPECT_EQ(now.flags, was.flags & 0xFFF6);
                EXPECT_EQ(now.time, was.time);
                EXPECT_EQ(now.date, was.date);
                EXPECT_EQ(now.externalAttributes, was.externalAttributes);
                // Compared by path and not by index, since a replacement applies to each entry of
                // that name.
                if (replacing && now.path == replaced) {
                    EXPECT_EQ(copy.contents(now), replacement);
                    EXPECT_EQ(now.method, 8);
                } else {
                    // Stored bytes and method are compared, not contents, because an untouched
                    // part must not be compressed anew.
                    EXPECT_EQ(copy.storedData(now), original.storedData(was));
                    EXPECT_EQ(now.method, was.method);
                }
            }
            TempDir dir;
            const auto path = dir.write("copy.zip", bytes).string();
            const auto tested = run({"unzip", "-t", path});
            EXPECT_EQ(tested.status, 0) << tested.output;
            const auto python = run({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\nassert zipfile.ZipFile(sys.argv[1]).testzip() is None", path});
            EXPECT_EQ(python.status, 0) << python.output;
        }
    }
}

TEST(ZipArchive, RewritingReplacedAndRefusedParts) {
    std::string damagedLocal = rawArchive({{.name = "good", .data = "fine"}, {.name = "bad", .data = "broken"}});
    // The first "bad" in the archive is the name in its local header, at 68. The 30 bytes of fixed
    // fields come before it, so the signature starts at 38, right after the entry "good".
    damagedLocal[damagedLocal.find("bad") - 30] = 'Q';  // local header signature of "bad"
    const ZipArchive damaged(damagedLocal);
    // An untouched part has to be found through its local header before it can be copied, so a
    // single lost part stops the whole rewrite.
    EXPECT_EQ(failureOf([&] { damaged.rewritten({}); }), "“bad” is damaged.");
    // Replacing the part succeeds because its old bytes are not needed.
    const ZipArchive mended(damaged.rewritten({{u"bad", "new"}}));
    EXPECT_EQ(mended.contents(*mended.entry(u"bad")), "new");
    EXPECT_EQ(mended.entry(u"bad")->method, 0);  // a few bytes do not shrink

    // An encrypted part is never copied as if it were plain; replacing it is fine.
    const ZipArchive locked(rawArchive({{.name = "secret", .data = "xxxxyyyyzzzz", .flags = 0x0009}}));
    EXPECT_EQ(failureOf([&] { locked.rewritten({}); }), "“secret” is encrypted, so it can’t be read.");
    const ZipArchive unlocked(locked.rewritten({{u"secret", "plain"}}));
    EXPECT_EQ(unlocked.entries()[0].flags, 0);
    EXPECT_EQ(unlocked.contents(unlocked.entries()[0]), "plain");

    // The part size limit guards inflating only: a part too big to read is still copied.
    const std::string packed = rawDeflate(std::string(4000, 'a'));
    // Claims 768 MiB, over the 512 MiB that one part may have. The default CRC here is that of the
    // packed bytes, which does not matter because the part is refused before its CRC is looked at
    // and copied without being checked.
    const ZipArchive big(rawArchive({{.name = "huge", .data = packed, .method = 8, .size = 0x30000000}}));
    EXPECT_EQ(failureOf([&] { big.contents(big.entries()[0]); }), "“huge” is damaged.");
    const ZipArchive copied(big.rewritten({}));
    EXPECT_EQ(copied.entries()[0].size, 0x30000000u);
    EXPECT_EQ(copied.storedData(copied.entries()[0]), packed);
}

TEST(ZipArchive, TooManyPartsToRewrite) {
    std::vector<std::pair<std::u16string, std::string>> files;
    // 65535 is 0xFFFF, the count that can also mean "see the ZIP64 record". build() writes it and
    // the reader takes it as a true count when that many headers are there, but rewriting refuses
    // it; 65534 is the most it accepts.
    for (int i = 0; i < 65535; ++i) files.emplace_back(u16(std::to_string(i)), "");
    const ZipArchive zip(ZipArchive::build(files));
    EXPECT_EQ(zip.entries().size(), 65535u);
    EXPECT_EQ(failureOf([&] { zip.rewritten({}); }), "The workbook has too many parts to write.");
    files.pop_back();
    const ZipArchive fewer(ZipArchive::build(files));
    EXPECT_EQ(ZipArchive(fewer.rewritten({})).entries().size(), 65534u);
}

TEST(ZipArchive, CRC32AndDeflate) {
    std::uint32_t crc = 0;
    // The running value is carried in the second argument, starting from 0. The two calls together
    // must give 0xCBF43926, the standard CRC-32 check value for "123456789".
    ZipArchive::crc32("12345", crc);
    ZipArchive::crc32("6789", crc);
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(ZipArchive::crc32(""), 0u);

    // Empty input gives no stream at all, so callers have to test the result before using it.
    EXPECT_FALSE(ZipArchive::deflate(""));
    // The seed is fixed, so each run tests the same bytes.
    std::mt19937 rng(7);
    std::string noise(100000, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    // Bytes that hardly compress, one long run of a single letter, and a single byte.
    for (const std::string& input : {noise, std::string(1 << 20, 'q'), std::string("x")}) {
        const auto packed = ZipArchive::deflate(input);
        ASSERT_TRUE(packed);
        std::string back(input.size(), '\0');
        EXPECT_EQ(deflate::inflate(*packed, back.data(), back.size()), input.size());
        EXPECT_EQ(back, input);
        // Room for less: the output is cut at the capacity.
        std::string half(input.size() / 2, '\0');
        // The return value is the number of bytes written. For "x" the capacity is 0, and so is
        // the result.
        EXPECT_EQ(deflate::inflate(*packed, half.data(), half.size()), half.size());
        EXPECT_EQ(half, input.substr(0, half.size()));
        // A stream cut short is refused.
        if (packed->size() > 4) {
            // A stream that ends too early returns 0, not the count of bytes it managed to write,
            // so whatever is then in the buffer must not be used. Very short streams are left out.
            std::string cut = packed->substr(0, packed->size() / 2);
            EXPECT_EQ(deflate::inflate(cut, back.data(), back.size()), 0u);
        }
    }
}

// Bytes compressed a piece at a time, on the caller's thread or another, give what deflate()
// gives for all of them: however they are cut, with room to spare or too little.
TEST(ZipArchive, DeflatingInPiecesGivesTheSameBytes) {
    std::mt19937 rng(11);
    std::string noise(300000, '\0');
    // About one byte in seven is random and the rest are a, b or c, which mixes literals with
    // short matches.
    for (auto& c : noise) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 3);
    std::string xml;
    // 7919 and 100003 have no common factor, so the numbers jump about and do not repeat for
    // 100,003 rows. The tags match again and again while the digits keep changing.
    for (int i = 0; xml.size() < 3000000; ++i) xml += "<si><t>Name " + std::to_string(i * 7919 % 100003) + "</t></si>";
    // From a single byte up to 1 MiB, which is more than the 300,000 bytes of noise, so that input
    // also arrives in one piece.
    const std::vector<std::size_t> cuts{1, 7, 4096, 65536, std::size_t(1) << 20};
    for (const std::string& input : {noise, xml, std::string("x")}) {
        // deflateRoom() leaves enough space for the whole input, while 10 bytes are far too few
        // for the large ones. What counts is that the piecewise versions end in the same result as
        // deflate(), including when it gives nothing.
        for (const std::size_t room : {ZipArchive::deflateRoom(input.size()), std::size_t(10)}) {
            const auto expected = deflate::deflate(input, room);
            for (const std::size_t cut : cuts) {
                SCOPED_TRACE(std::to_string(input.size()) + " bytes in pieces of " + std::to_string(cut));
                deflate::Stream stream;
                deflate::Background background;
                for (std::size_t at = 0; at < input.size(); at += cut) {
                    // The stream gets a view into input, whereas the background worker gets a
                    // string of its own, as it may still be busy with it on another thread. substr
                    // shortens the last piece by itself.
                    stream.add(std::string_view(input).substr(at, cut));
                    background.add(input.substr(at, cut));
                }
                EXPECT_EQ(stream.finish(room), expected);
                EXPECT_EQ(background.finish(room), expected);
                EXPECT_EQ(stream.crc32(), ZipArchive::crc32(input));
                EXPECT_EQ(background.crc32(), ZipArchive::crc32(input));
                // Counts the bytes that went in, not the packed ones.
                EXPECT_EQ(background.size(), input.size());
            }
        }
    }
    deflate::Stream nothing;
    EXPECT_FALSE(nothing.finish(100));  // as deflate() of no bytes
}

// A part handed over with its compressed bytes made ahead gives the same archive, whether they
// are smaller than the part or not.
TEST(ZipArchive, RewritingWithPartsCompressedAheadGivesTheSameArchive) {
    const ZipArchive original(ZipArchive::build({{u"a.xml", "old"}, {u"b.xml", "old"}, {u"c.xml", "old"}}));
    // Three routes are covered: a.xml is packed ahead and shrinks, b.xml is packed ahead but is
    // too short to shrink, and c.xml is left for the rewrite to compress.
    const std::string big = "<sst>" + std::string(5000, 'x') + "</sst>";
    const std::map<std::u16string, std::string> parts{{u"a.xml", big}, {u"b.xml", "ab"}, {u"c.xml", big + "c"}};
    const std::string expected = original.rewritten(parts);
    std::map<std::u16string, ZipArchive::NewPart> made;
    for (const auto& [path, bytes] : parts) {
        // Without packed, the rewrite has to work from the bytes. With it, the CRC and the
        // unpacked size come along, since neither can be taken from bytes that have been cleared.
        ZipArchive::NewPart part{bytes, std::nullopt};
        if (path != u"c.xml")
            part.packed = ZipArchive::NewPart::Packed{ZipArchive::crc32(bytes), bytes.size(), ZipArchive::deflate(bytes)};
        // Compressed smaller, a part needs no bytes of its own.
        if (path == u"a.xml") part.bytes.clear();
        // b.xml keeps its bytes: a part that does not shrink is stored as it is, and the packed
        // form cannot stand in for that.
        made.emplace(path, std::move(part));
    }
    EXPECT_EQ(original.rewrittenFromParts(std::move(made)), expected);
}

// A part read again a stretch at a time gives the bytes contents() gives, deflated or stored,
// and asking past its end is refused as a damaged part.
TEST(ZipArchive, ReadingAPartInStretches) {
    std::string xml;
    for (int i = 0; xml.size() < 3000000; ++i) xml += "<si><t>Name " + std::to_string(i * 7919 % 100003) + "</t></si>";
    const ZipArchive archive(ZipArchive::build({{u"big.xml", xml}, {u"tiny.txt", "t"}, {u"empty.txt", ""}}));
    // Makes sure that the readers below really meet one deflated and one stored part.
    ASSERT_EQ(archive.entries()[0].method, 8);
    ASSERT_EQ(archive.entries()[1].method, 0);
    // Half-open ranges whose starts do not go backwards. They cover an empty range, overlaps with
    // the one before (5 after 10, 69999 after 70000), a gap of 100,000 bytes that has to be
    // skipped, and an end exactly at the last byte.
    const std::vector<std::pair<std::size_t, std::size_t>> stretches{
        {0, 10}, {5, 5}, {5, 70000}, {69999, 2500000}, {2600000, 2600001}, {2600001, xml.size()}};
    ZipArchive::Reader reader(archive, archive.entries()[0]);
    for (const auto& [lower, upper] : stretches)
        EXPECT_EQ(reader.bytes(lower, upper), std::string_view(xml).substr(lower, upper - lower)) << lower;
    // The last stretch reached the end, so finish() has only the check left to do.
    EXPECT_NO_THROW(reader.finish());

    ZipArchive::Reader partly(archive, archive.entries()[0]);
    EXPECT_EQ(partly.bytes(100, 200), xml.substr(100, 100));
    EXPECT_NO_THROW(partly.finish());  // reads the rest to check it
    // One byte more than the part holds must throw, not return a shorter stretch.
    ZipArchive::Reader beyond(archive, archive.entries()[0]);
    EXPECT_THROW(beyond.bytes(0, xml.size() + 1), ZipArchive::Failure);

    ZipArchive::Reader stored(archive, archive.entries()[1]);
    EXPECT_EQ(stored.bytes(0, 1), "t");
    EXPECT_NO_THROW(stored.finish());
    // An empty part allows the range from 0 to 0 and still passes its final check.
    ZipArchive::Reader empty(archive, archive.entries()[2]);
    EXPECT_EQ(empty.bytes(0, 0), "");
    EXPECT_NO_THROW(empty.finish());
}
