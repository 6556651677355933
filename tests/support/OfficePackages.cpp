/*
 * Writes the XML parts of small workbooks and Word documents as strings and zips them. Most
 * functions return a single part; package() takes parts as (path, bytes) pairs, and oneSheetBook()
 * and wordDocument() combine a full set. Text is pasted in without escaping, so callers pass ready
 * XML, which may be damaged if a test wants that. Parts find each other by path and relationship
 * id, and whoever combines them has to keep those in step.
 */
#include "support/OfficePackages.hpp"

#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/text/Text.hpp"

namespace corvane::test::ooxml {

// The extern declarations in the header give these two external linkage; const pointers at
// namespace scope would otherwise be visible in this file only.
const char* const spreadsheetNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const relationshipsNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

namespace {

const char* const wordNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

}  // namespace

// Nothing is checked or added here, so a missing or misplaced part goes into the archive as the
// caller listed it.
std::string package(const Parts& parts) {
    std::vector<std::pair<std::u16string, std::string>> files;
    for (const auto& [path, bytes] : parts) files.emplace_back(tavrel::text::u16(path), bytes);
    return tavrel::ZipArchive::build(files);
}

// The shared strings are named even when the package has no such part; oneSheetBook() uses this
// list in both cases.
std::string workbookContentTypes() {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/>)"
           R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
           R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
           R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
           R"(</Types>)";
}

// The target is relative to the package root and has no leading slash.
std::string packageRels(const std::string& target) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target=")" +
           target + R"("/></Relationships>)";
}

std::string workbookRels(const std::vector<std::pair<std::string, std::string>>& idTargets) {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, target] : idTargets) {
        // The type is chosen from the target's text alone: "sharedStrings.xml" becomes
        // sharedStrings, and whatever lacks that word counts as a worksheet.
        const char* type = target.find("sharedStrings") != std::string::npos ? "sharedStrings" : "worksheet";
        out += "<Relationship Id=\"" + id + "\" Type=\"" + relationshipsNS + "/" + type + "\" Target=\"" + target + "\"/>";
    }
    return out + "</Relationships>";
}

// With the prefix "x" the root becomes x:workbook and declares xmlns:x; with none, the namespace
// is the default one. The r: prefix of the relationship ids stays the same either way.
std::string workbookPart(const std::vector<std::pair<std::string, std::string>>& nameIds, const std::string& prefix) {
    std::string p = prefix.empty() ? "" : prefix + ":";
    std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + p + "workbook " + ns + "=\"" + spreadsheetNS +
                      "\" xmlns:r=\"" + relationshipsNS + "\"><" + p + "sheets>";
    int n = 0;
    // sheetId counts from 1 in list order and has nothing to do with the relationship id: the
    // pairs (A, rId7) and (B, rId3) get the sheetIds 1 and 2.
    for (const auto& [name, id] : nameIds)
        out += "<" + p + "sheet name=\"" + name + "\" sheetId=\"" + std::to_string(++n) + "\" r:id=\"" + id + "\"/>";
    return out + "</" + p + "sheets></" + p + "workbook>";
}

std::string sheetPart(const std::string& sheetData) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + spreadsheetNS +
           "\"><sheetData>" + sheetData + "</sheetData></worksheet>";
}

// The attributes are appended straight after the namespace's closing quote, so a non-empty string
// must begin with a space. A cell refers to an item by its place in the list, counted from 0.
std::string sharedPart(const std::vector<std::string>& items, const std::string& attributes) {
    std::string out = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + spreadsheetNS + "\"" +
                      attributes + ">";
    for (const auto& item : items) out += "<si><t>" + item + "</t></si>";
    return out + "</sst>";
}

// shared is the whole part, such as sharedPart() returns. An empty string still adds the part and
// its relationship; only nullopt leaves both out.
std::string oneSheetBook(const std::string& sheetData, const std::optional<std::string>& shared) {
    std::vector<std::pair<std::string, std::string>> rels{{"rId1", "worksheets/sheet1.xml"}};
    if (shared) rels.emplace_back("rId2", "sharedStrings.xml");
    Parts parts{
        {"[Content_Types].xml", workbookContentTypes()},
        {"_rels/.rels", packageRels()},
        {"xl/workbook.xml", workbookPart({{"Sheet1", "rId1"}})},
        {"xl/_rels/workbook.xml.rels", workbookRels(rels)},
        {"xl/worksheets/sheet1.xml", sheetPart(sheetData)},
    };
    if (shared) parts.emplace_back("xl/sharedStrings.xml", *shared);
    return package(parts);
}

std::string documentPart(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document ") + wordNamespaces + "><w:body>" +
           body + "</w:body></w:document>";
}

// wordDocument() does not include a header, so a test that wants one has to list the parts itself
// and call package().
std::string headerPart(const std::string& body) { return std::string("<w:hdr ") + wordNamespaces + ">" + body + "</w:hdr>"; }

// The path word/document.xml appears in the content types, the relationship and the part itself,
// and must be the same in all three.
std::string wordDocument(const std::string& body) {
    return package({
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels", packageRels("word/document.xml")},
        {"word/document.xml", documentPart(body)},
    });
}

}  // namespace corvane::test::ooxml
