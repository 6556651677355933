// Writes the seeds that are made rather than copied: fuzz_seeds DIR puts each target's seeds
// in DIR/<target>/. Key files are sealed under the secret the key-file target opens with.
#include "FuzzSupport.hpp"
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/text/Text.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// Builds small sample inputs in memory and saves them as files under one output folder, a
// subfolder per fuzz target. The generators share nothing but this path, which main sets from the
// command line before the first of them runs, because write joins it to every file name. Each
// sample goes to write directly, or through facade when the target expects a leading byte that
// picks a file name. Documents are also cut into raw XML sections, so the same content reaches a
// target both zipped and plain.
fs::path root;

// Creates the target folder on first use and replaces a file of the same name, so names must be
// unique within one target. Binary mode keeps CR and LF bytes as given on platforms that translate
// line ends.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary) << bytes;
}

// A facade seed: the file under the name with this index in fuzz::facadeNames.
void facade(const std::string& name, std::size_t nameIndex, const std::string& bytes) {
    // The index becomes one raw byte in front of the content, so 5 selects memo.docx. The
    // count-and-character constructor keeps index 0 as a real zero byte. Every format goes to the
    // same folder, since the name byte tells them apart.
    write("spreadsheet", name, std::string(1, static_cast<char>(nameIndex)) + bytes);
}

// Splits each unit by shifting, so the result does not depend on the host's byte order. After the
// byte-order mark, ë (U+00EB) becomes EB 00 in little-endian and 00 EB in big-endian.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// The named parts of a package joined at the section mark, absent parts left empty.
std::string sectionsOf(const std::string& packageBytes, const std::vector<std::u16string>& paths) {
    const ZipArchive zip(packageBytes);
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The mark is written even when a part is absent, because a section is matched to its path
        // by position alone. With the second of three parts missing, the third still comes out as
        // the third section.
        if (i > 0) out += fuzz::sectionMark;
        if (auto entry = zip.entry(paths[i])) out += zip.contents(*entry);
    }
    return out;
}

void csvSeeds() {
    // One table covers a comma, doubled quotes and a line break inside quoted fields, a letter
    // outside ASCII and empty trailing fields.
    const std::u16string table = u"Name,Email,Phone\r\nAnn Lee,ann@corp.io,\"(555) 010-0100\"\r\n"
                                 u"\"O'Neil, Pat\",\"pat@\"\"x\"\".io\",\"line\nbreak\"\r\nZoë,,\r\n";
    write("csv", "crlf.csv", text::utf8(table));
    write("csv", "bom.csv", "\xEF\xBB\xBF" + text::utf8(table));
    write("csv", "utf16le.csv", utf16(table, false));
    write("csv", "utf16be.csv", utf16(table, true));
    facade("crlf.csv", 0, text::utf8(table));
    facade("utf16.tsv", 1, utf16(u"a\tb\r\nAnn\tLee\r\n", false));
    // The a is spelled \x61 because a hex escape takes in every hex digit that follows, so \xE9
    // directly before a plain a would be read as one larger number. Rows end in a lone CR.
    facade("cp1252.txt", 2, "Name;Ville\rRen\xE9;Orl\xE9\x61ns\r");
    // Bytes 93, 94 and 80 are curly quotes and the euro sign in Windows-1252 but control
    // characters in Latin-1, so the two decoders give different text.
    write("csv", "cp1252.csv", "Name;Ville\rRen\xE9;Orl\xE9\x61ns\r\x93quoted\x94;\x80\r");
    // The first quoted field holds a tab that is not a delimiter, and the last quote is still open
    // when the data ends.
    write("csv", "tabs.tsv", "a\tb\tc\n\"x\ty\"\t\"unterminated\n");
    write("csv", "ragged.csv", ",,,,,,,,\n\n\n\"\"\na\n");
}

// The id and date are dereferenced without a check, so both literals must stay parseable.
ProjectKey sampleKey() {
    ProjectKey key(u"Q1 / customers", *UUID::parse(std::string_view("0F8FAD5B-D9CB-469F-A165-70867728950E")),
                   *codec::parseISO8601("2025-03-01T10:20:30Z"), crypto::SecretBytes(std::string(32, '\x11')));
    key.add({EntryKind::firstName, u"Maria", u"Ayla"});
    key.add({EntryKind::lastName, u"Müller", u"Okafor"});
    key.add({EntryKind::email, u"maria@corp.io", u"ayla.obi@example.net"});
    key.add({EntryKind::phone, u"+1 212 555 0100", u"+1 212 555 0199"});
    key.add({EntryKind::street, u"12 Elm St", u"48 Oak Ave"});
    key.add({EntryKind::city, u"Springfield", u"Riverton"});
    key.add({EntryKind::zip, u"02139", u"30301"});
    key.files().push_back(u"customers.csv");
    return key;
}

void keySeeds() {
    const ProjectKey key = sampleKey();
    // Must match the key-file target's secret in both length and byte. Otherwise opening fails
    // there and the comparison of the decoded key is not reached.
    const crypto::SecretBytes secret(std::string(KeyFile::secretLength, fuzz::sealingByte));
    write("keyfile", "keychain.tavrelkey", KeyFile::seal(key, KeyFile::Protection::keyring(), secret).data());
    const std::string salt(KeyFile::saltLength, '\x07');
    write("keyfile", "passphrase.tavrelkey",
          KeyFile::seal(key, KeyFile::Protection::passphrase(salt, 1000), secret).data());
    // Unsealed JSON, which the target hands straight to the key decoder.
    write("keyfile", "key.json", key.encoded().bytes());
    // A key with no name, entries or files. Its id is random, so this seed's bytes differ from run
    // to run.
    ProjectKey empty(u"", UUID::random(), codec::dateFromUnixSeconds(0), crypto::SecretBytes(std::string(32, '\0')));
    write("keyfile", "empty.json", empty.encoded().bytes());
}

// Same paths in the same order as the list in the docx target, which assigns sections to paths by
// position. Change both together.
const std::vector<std::u16string> wordParts = {u"word/document.xml", u"word/header1.xml", u"word/footnotes.xml",
                                               u"word/comments.xml", u"docProps/core.xml",
                                               u"word/_rels/document.xml.rels"};

void wordSeeds() {
    const std::string memo = SampleDocument::make(SampleDocument::memo(),
                                                  {{u"Name", u"Phone"}, {u"Ann Lee", u"555-0100"}},
                                                  u"Private & confidential", u"Old <text>", u"Pat O\u2019Neil");
    write("docx", "memo.docx", memo);
    write("zip", "memo.docx", memo);
    facade("memo.docx", 5, memo);
    // Index 12 is the name without an extension, so the name says nothing about the format.
    facade("memo.noext", 12, memo);
    write("docx", "memo.xml", sectionsOf(memo, wordParts));
    write("xml", "memo.xml", "\x01\x10\xF0\x03" + sectionsOf(memo, {u"word/document.xml"}));
    const std::string tabs = SampleDocument::make({{{u"a\tb\tc", false}, {u"", true}}}, {}, u"H", std::nullopt, std::nullopt);
    write("docx", "tabs.docx", tabs);
    // Mixes named, decimal and hex character references, deleted and instruction text, CDATA, a
    // self-closed paragraph and one inside a comment. 1F600 lies above FFFF, so it needs a
    // surrogate pair in UTF-16.
    const std::string hand =
        "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t xml:space=\"preserve\"> Ann &amp; Bob </w:t></w:r>"
        "<w:r><w:tab/><w:br/><w:delText>gone</w:delText><w:instrText>HYPERLINK \"mailto:a@b.c\"</w:instrText>"
        "<w:t>L&#233;a &#x1F600;</w:t></w:r></w:p><w:p/><w:sdt><w:p><w:r><w:t><![CDATA[x]]></w:t></w:r></w:p></w:sdt>"
        "<!-- <w:p><w:t>c</w:t></w:p> --></w:body></w:document>";
    // Two sections fill the first two paths, the document and the first header. Packing stops at
    // the shorter list, so the other paths are simply not created.
    write("docx", "hand.xml", hand + std::string(fuzz::sectionMark) + "<w:hdr><w:p><w:r><w:t>Head</w:t></w:r></w:p></w:hdr>");
    write("xml", "hand.xml", "\x00\x00\x00\x02" + hand);
}

const std::vector<std::u16string> workbookParts = {u"xl/workbook.xml", u"xl/_rels/workbook.xml.rels",
                                                   u"xl/sharedStrings.xml", u"xl/worksheets/sheet1.xml",
                                                   u"xl/worksheets/sheet2.xml"};

void workbookSeeds() {
    // For row 2 the first text is A2&"x", whose ampersand and quotes are special in XML. The
    // second text is the same for every row.
    SampleWorkbook::Formula formula{u"Total", [](int64_t row) {
        return std::pair<std::u16string, std::u16string>{u"A" + text::u16(std::to_string(row)) + u"&\"x\"", u"Ann x"};
    }};
    const std::string book = SampleWorkbook::make(u"Clients & more",
                                                  {{u"Name", u"Email", u"Amount"},
                                                   {u"Ann Lee", u"ann@corp.io", u"12.5"},
                                                   {u"Zoë O\u2019Neil", u"", u"-3"}},
                                                  formula);
    write("xlsx", "clients.xlsx", book);
    write("zip", "clients.xlsx", book);
    facade("clients.xlsx", 3, book);
    facade("clients.noext", 12, book);
    write("xlsx", "clients.xml", sectionsOf(book, workbookParts));
    write("xml", "sheet.xml", "\x03\x00\xFF\x01" + sectionsOf(book, {u"xl/worksheets/sheet1.xml"}));
}

// Swap seeds: four bytes of column kinds (a nibble each), then a CSV.
void swapSeeds() {
    const std::string people =
        "Name,Email,Phone,Address,Notes\n"
        "Alice Morgan,alice.morgan@mailbox.com,(415) 867-5309,\"1200 Baker Street, Oakland, CA 94612\","
        "\"Call Alice Morgan at 415-867-5309 or write to brian.keller@corpmail.com.\"\n"
        "Brian Keller,brian.keller@corpmail.com,+1 312 555 2671,\"77 Elm Avenue Apt 4, Springfield, IL 62704-1234\","
        "\"Brian met Alice at 450 Pine Road, Austin, TX 78701 on Monday.\"\n"
        "\"Ortiz, Carmen & José\",c.ortiz@homenet.org,646.555.4410,,\"Zoë Ortiz-Lee asked Carmen about the deposit.\"\n";
    // The explicit length of 4 keeps the zero bytes, at which a plain literal would end.
    write("swap", "auto.csv", std::string("\x00\x00\x00\x00", 4) + people);
    // Name, e-mail, phone, address, auto; the second also keeps every other item.
    write("swap", "typed.csv", std::string("\x52\x76\x00\x00", 4) + people);
    // F6 differs from 76 only in the top bit of one nibble, which is the keep flag on top of that
    // column's kind.
    write("swap", "keeping.csv", std::string("\x52\xF6\x00\x00", 4) + people);
    write("swap", "first-last.csv", std::string("\x43\x76\x00\x00", 4) + people);
}

void pdfSeeds() {
    const std::string intake = SamplePDF::intake().data();
    write("pdf", "intake.pdf", intake);
    // Index 13 is the name with an upper-case PDF extension.
    facade("intake.pdf", 13, intake);
}

void zipSeeds() {
    // Covers repetitive text, a nested path with a letter outside ASCII, and an entry with no
    // content.
    write("zip", "built.zip", ZipArchive::build({{u"a.txt", "hello hello hello hello"}, {u"dir/ü.xml", "<x/>"},
                                                 {u"empty", ""}}));
}

}  // namespace

// Prose for the name tagger, as UTF-16 little-endian without a byte-order mark.
void nameTaggerSeeds() {
    // The texts include curly apostrophes, initials, a hyphenated surname, line breaks and a
    // surrogate pair ahead of a name, which shifts later offsets by two units.
    const std::u16string texts[] = {
        u"Thanks John Smith, call Mary Jones-Lee on Monday",
        u"Dear Ngozi Okafor,\ncc: Se\u00E1n O\u2019Brien, per Dr. Lindqvist",
        u"Maria de la Cruz called back. Spoke with Kaylee about the Small Cotton Chair.",
        u"\U0001F600 Ann Lee and J. R. R. Tolkien met the Licensor at 12 Jackson Street.",
        u"Kind regards,\nPriya Ramanathan said hello. WELLS FARGO BANK",
    };
    int i = 0;
    for (const std::u16string& t : texts) {
        std::string bytes;
        // Low byte first, as the target reassembles its pairs, so U+2019 is written as 19 20. The
        // utf16 helper does not fit here because its leading mark would be read as a character of
        // the text.
        for (char16_t c : t) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        write("nametagger", "prose" + std::to_string(i++) + ".txt", bytes);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds DIR\n";
        return 2;
    }
    // Has to come before the generators, which can run in any order among themselves.
    root = argv[1];
    csvSeeds();
    keySeeds();
    wordSeeds();
    workbookSeeds();
    zipSeeds();
    pdfSeeds();
    swapSeeds();
    nameTaggerSeeds();
    return 0;
}
