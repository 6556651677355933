/*
 * Builds small PDF, Word and Excel files in memory and returns their bytes. The PDF side makes
 * content streams with text() and lines(), numbers the objects in data(), and leaves byte offsets
 * to pdfOfObjects. The Word and Excel sides assemble XML parts as strings and hand them to
 * ZipArchive::build. In both kinds of package the parts refer to each other by path, relationship
 * id or position, so an id, a part name or a list order changed in one place must be changed in
 * the others too.
 */
#include "TavrelKit/document/SampleDocuments.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/office/XML.hpp"
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/pdf/backend/PDFEncodings.hpp"
#include "TavrelKit/text/Text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace tavrel {
namespace {

using text::u16;

// Windows code page 1252: Latin-1 outside the 0x80…0x9F row, whose characters come from the
// platform's table.
std::optional<unsigned char> cp1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    // The inverse of windows1252Scalar, filled on first use and kept for later calls. Bytes the
    // platform's table gives no character for are left out of the map, so this function returns
    // none of them.
    static const std::unordered_map<char32_t, unsigned char> high = [] {
        std::unordered_map<char32_t, unsigned char> m;
        for (unsigned b = 0x80; b < 0xA0; ++b)
            if (auto scalar = pdf::windows1252Scalar(static_cast<std::uint8_t>(b))) m.emplace(*scalar, static_cast<unsigned char>(b));
        return m;
    }();
    auto it = high.find(c);
    if (it == high.end()) return std::nullopt;
    return it->second;
}

// The piece in code page 1252, or in UTF-8 when any character has no byte there.
std::string encodePiece(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        auto b = cp1252Byte(text::codePointAt(s, i, &next));
        // One character without a byte sends the whole piece to UTF-8 and discards what `out`
        // already holds, so a piece never mixes the two encodings. The byte count can differ from
        // the character count, so lengths and offsets must be taken after this step.
        if (!b) return text::utf8(s);
        out.push_back(static_cast<char>(*b));
        i = next;
    }
    return out;
}

// Parentheses delimit a PDF string and a backslash starts an escape in it, so each of the three
// gets a backslash in front. Use it on the string's contents only, not on the operators around it.
std::u16string pdfEscape(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
        if (c == u'\\' || c == u'(' || c == u')') out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

// Shortest decimal that reads back to the same value; whole numbers keep ".0".
std::u16string number(double v) {
    // The shortest form of a double takes at most 24 characters, so the buffer can't run out and
    // the result code needs no check.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // A whole value such as 72 is written without a point and gets its ending here, giving 72.0,
    // while 0.5 stays as it is. Infinities and NaN get no ending.
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return u16(s);
}

const char* const xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const wordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const officeRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const packageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const contentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";

// For text on its way into an XML part. Markup built by the helpers below must not pass through
// it, or its angle brackets would be escaped as well.
std::string esc(std::u16string_view s) { return text::utf8(escapeXML(s)); }

std::string defaults() {
    return "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
}

// The name is legal for a function, as the word is special in C++ only after a member function's
// declarator. Both arguments go in unescaped, so they must hold no quotes, ampersands or angle
// brackets. `part` starts with a slash here, though the archive entry's name does not.
std::string override(const char* part, const char* type) {
    return std::string("<Override PartName=\"") + part + "\" ContentType=\"" + type + "\"/>";
}

// `target` is relative to the folder of the part that owns the relationship, which is why the
// package's own list says word/document.xml and the document's list says just header1.xml. Ids
// need to be unique only within one list.
std::string relationship(const char* id, const char* type, const char* target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

std::string relationships(const std::string& body) {
    return std::string(xmlDeclaration) + "<Relationships xmlns=\"" + packageRelationships + "\">" + body +
           "</Relationships>";
}

// WordprocessingML has its own element for a tab, so the text is split at each one: "Due:", a tab
// and "Friday" become a text element, a tab element and a second text element. An empty run still
// yields one empty text element, since the loop writes a piece before it tests for the end.
std::string wordRun(const SampleDocument::Run& run) {
    std::string out = "<w:r>";
    if (run.bold) out += "<w:rPr><w:b/><w:color w:val=\"1F4E79\"/></w:rPr>";
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = run.text.find(u'\t', start);
        std::u16string_view piece(run.text.data() + start,
                                  (tab == std::u16string::npos ? run.text.size() : tab) - start);
        // Without the preserve attribute a reader may drop blanks at the edges of the piece, and
        // runs such as "Spoke with " would be joined to the next word.
        out += "<w:t xml:space=\"preserve\">" + esc(piece) + "</w:t>";
        if (tab == std::u16string::npos) break;
        out += "<w:tab/>";
        start = tab + 1;
    }
    return out + "</w:r>";
}

// Each paragraph carries its own tab stop, which is where text after a tab begins. Positions count
// twentieths of a point, so 2880 is two inches.
std::string wordParagraph(const SampleDocument::Paragraph& runs) {
    std::string out = "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"2880\"/></w:tabs></w:pPr>";
    for (const auto& r : runs) out += wordRun(r);
    return out + "</w:p>";
}

}  // namespace

// Writes one complete text object, so no position carries over from one call to the next. `color`
// and `before` are inserted as raw operators ahead of the font choice; only `s` is escaped.
// Coordinates are in points from the lower left corner of the page, and `y` is the baseline.
std::u16string SamplePDF::text(std::u16string_view s, double x, double y, double size, std::u16string_view color,
                               bool bold, std::u16string_view before) {
    std::u16string out = u"BT ";
    out += color;
    out += u" ";
    out += before;
    out += bold ? u" /F2 " : u" /F1 ";
    out += number(size) + u" Tf " + number(x) + u" " + number(y) + u" Td (" + pdfEscape(s) + u") Tj ET\n";
    return out;
}

// The y axis points up, so each line lies `step` lower than the one before: from 684 with step 16
// the baselines are 684, 668 and 652. The text is regular and black.
std::u16string SamplePDF::lines(const std::vector<std::u16string>& lines, double x, double y, double size,
                                double step) {
    std::u16string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += text(lines[i], x, y - static_cast<double>(i) * step, size, u"0 g", false, u"");
    return out;
}

// The bodies must already be in their final bytes, because the offsets are counted in this string
// from the first byte of the header. Changing the result's length anywhere before the table makes
// the offsets after that point wrong.
std::string pdfOfObjects(const std::vector<std::string>& bodies, std::string_view trailer, std::string_view header) {
    std::string out(header);
    std::vector<std::size_t> offsets;
    offsets.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // Taken before the object's number is written, since a table entry must point at the first
        // digit of that number.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Object 0 is the head of the list of free objects and has no body, so the table and /Size
    // both count one more than there are bodies.
    out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t o : offsets) {
        // An entry must be exactly 20 bytes, as readers find entry n by multiplying: ten digits, a
        // space, five digits, a space, the letter, and a two-byte line end made of a space and a
        // newline. The trailing space is thus part of the format.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R";
    if (!trailer.empty()) out += " " + std::string(trailer);
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string SamplePDF::data() const {
    // The first five places are fixed, because other objects name them by number: 2 is the page
    // tree, 3 and 4 are the fonts, 5 is the information dictionary named in the trailer. The
    // `extra` objects follow from 6 on, which is what firstExtra promises, so a new fixed object
    // has to move that constant as well.
    std::vector<std::string> objects;  // bodies, object i + 1 at index i
    objects.push_back(encodePiece(u"<< /Type /Catalog /Pages 2 0 R " + catalog + u" >>"));
    objects.emplace_back();  // the page tree, filled in last
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    objects.push_back("<< /Producer (made up) >>");
    for (const auto& e : extra) objects.push_back(encodePiece(e));
    std::string kids;
    for (const auto& page : pages) {
        std::string stream = encodePiece(page);
        // The length counts encoded bytes, not UTF-16 units, and leaves out the line end before
        // the closing keyword.
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
        // The stream has just been added, so the list's size is its object number. Each page takes
        // two numbers in a row: without extra objects the first stream is 6 and its page 7, the
        // next pair 8 and 9, and the page tree lists 7 and 9.
        std::size_t streamNumber = objects.size();
        objects.push_back(encodePiece(u"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                                      u"/F1 3 0 R /F2 4 0 R >> " +
                                      resources + u" >> /Contents " + u16(std::to_string(streamNumber)) +
                                      u" 0 R " + pageEntries + u" >>"));
        if (!kids.empty()) kids += " ";
        kids += std::to_string(objects.size()) + " 0 R";
    }
    // Index 1 is object 2. It can be written only now, when the number of each page object is
    // known.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

    return pdfOfObjects(objects, encodePiece(u"/Info 5 0 R " + trailer));
}

const SamplePDF& SamplePDF::intake() {
    // Built on the first call and shared afterwards; the reference stays valid until the program
    // ends.
    static const SamplePDF sample = [] {
        std::u16string s;
        s += text(u"Client intake notes", 72, 720, 20, u"0 g", true, u"");
        s += lines({u"Client: Marisol Quintero-Hale, 4187 Juniper Hollow Road,",
                    u"Apt 2B, Larkfield, OR 97389. Email: marisol.qh@example.net,",
                    u"phone (541) 555-0137. Sister: Odette Quintero."},
                   72, 684, 12, 16);
        s += text(u"What she asked", 72, 620, 14, u"0 g", true, u"");
        s += text(u"What we said", 330, 620, 14, u"0 g", true, u"");
        s += lines({u"Can my neighbour Tobias", u"Wrenfield pick up the", u"papers on Friday while",
                    u"I am away?"},
                   72, 598, 12, 16);
        s += lines({u"Yes, Tobias may collect", u"them; Priya Ashcombe at", u"the desk will call him",
                    u"on 541-555-0164."},
                   330, 598, 12, 16);
        // Gray level 1 is white, so this line can't be seen on the bare page, yet its text is in
        // the content stream like any other.
        s += text(u"Referred by Corentin Mallory", 72, 500, 12, u"1 g", false, u"");
        s += text(u"Balance due: see Delphine Arkwright", 72, 470, 12, u"0 g", false, u"");
        // A filled black rectangle from x 168 to 280 and y 466 to 481, over part of the line with
        // its baseline at 470. It has to come after that line, as later marks cover earlier ones.
        // The covered text stays in the stream.
        s += u"0 g 168 466 112 15 re f\n";
        return SamplePDF({s});
    }();
    return sample;
}

const std::vector<SampleDocument::Paragraph>& SampleDocument::memo() {
    static const std::vector<Paragraph> memo{
        {{u"Client call notes", true}},
        {{u"Spoke with ", false},
         {u"Henrietta", true},
         {u"Vasquez-Lund", true},
         {u" on Tuesday; write to h.vasquezlund@example.org or call (503) 555-0121.", false}},
        {{u"Her manager Ambrose Kettering", true}, {u" works at 77 Sorrel Bend Lane, Millbrook, WA 98362.", false}},
    };
    return memo;
}

// The body's order is fixed: the given paragraphs, the table if it has rows, the line with a tab,
// the deleted text if given, then the section. An empty `header` still gets its part, because the
// section refers to it, while a missing `author` leaves the creator element out.
std::string SampleDocument::make(const std::vector<Paragraph>& paragraphs,
                                 const std::vector<std::vector<std::u16string>>& table, std::u16string_view header,
                                 const std::optional<std::u16string>& deleted,
                                 const std::optional<std::u16string>& author) {
    std::string body;
    for (const auto& p : paragraphs) body += wordParagraph(p);
    if (!table.empty()) {
        // The grid is required by the schema: readers count columns from it.
        std::size_t columns = 0;
        for (const auto& row : table) columns = std::max(columns, row.size());
        body += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr><w:tblGrid>";
        for (std::size_t i = 0; i < columns; ++i) body += "<w:gridCol/>";
        body += "</w:tblGrid>";
        for (const auto& row : table) {
            body += "<w:tr>";
            // A table cell must contain a paragraph, so an empty cell gets one with an empty run.
            // Rows shorter than the grid simply write fewer cells.
            for (const auto& cell : row) body += "<w:tc>" + wordParagraph({{cell, false}}) + "</w:tc>";
            body += "</w:tr>";
        }
        body += "</w:tbl>";
    }
    body += wordParagraph({{u"Due:\tFriday", false}});
    if (deleted) {
        // A tracked deletion: the text is kept in the file, in the element reserved for deleted
        // text, but is no longer part of the current wording. A reader that collects only ordinary
        // text elements passes over it.
        body += "<w:p><w:del w:id=\"1\" w:author=\"Reviewer\"><w:r><w:delText xml:space=\"preserve\">" +
                esc(*deleted) + "</w:delText></w:r></w:del></w:p>";
    }
    // The section properties must be the last element of the body. The id has to match the one
    // given to the header in documentRels below.
    body += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>";

    const std::string namespaces = std::string(" xmlns:w=\"") + wordMain + "\" xmlns:r=\"" + officeRelationships + "\"";
    std::string contentTypes =
        std::string(xmlDeclaration) + "<Types xmlns=\"" + contentTypesNamespace + "\">" + defaults() +
        override("/word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml") +
        override("/word/header1.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml") +
        override("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") + "</Types>";
    std::string rootRels = relationships(
        relationship("rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                     "word/document.xml") +
        relationship("rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                     "docProps/core.xml"));
    std::string documentRels = relationships(relationship(
        "rId2", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header", "header1.xml"));
    std::string document = std::string(xmlDeclaration) + "<w:document" + namespaces + "><w:body>" + body +
                           "</w:body></w:document>";
    std::string headerPart = std::string(xmlDeclaration) + "<w:hdr" + namespaces + ">" +
                             wordParagraph({{std::u16string(header), false}}) + "</w:hdr>";
    std::string core = std::string(xmlDeclaration) +
                       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                       "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
                       (author ? "<dc:creator>" + esc(*author) + "</dc:creator>" : std::string()) +
                       "</cp:coreProperties>";
    return ZipArchive::build({{u"[Content_Types].xml", contentTypes},
                              {u"_rels/.rels", rootRels},
                              {u"word/_rels/document.xml.rels", documentRels},
                              {u"word/document.xml", document},
                              {u"word/header1.xml", headerPart},
                              {u"docProps/core.xml", core}});
}

// The syntax is checked by hand and the size of the value by from_chars afterwards. "1." and ".5"
// pass; ".", "1e" and "1,5" fail, as does text with blanks around it.
bool SampleWorkbook::isNumberText(std::u16string_view s) {
    // Sign, digits with an optional point (or a point and digits), optional exponent.
    std::size_t i = 0;
    auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= u'0' && s[k] <= u'9'; };
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    std::size_t mantissa = 0;
    while (digit(i)) ++i, ++mantissa;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (digit(i)) ++i, ++mantissa;
    }
    if (mantissa == 0) return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i != s.size()) return false;
    // Only ASCII gets this far, and at least one digit, so the first character exists. The plus
    // goes because from_chars doesn't accept one. "1e999" fits the syntax but is out of range, and
    // is refused by the error code.
    std::string ascii = text::utf8(s);
    if (ascii[0] == '+') ascii.erase(0, 1);
    double v = 0;
    auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    return r.ec == std::errc() && std::isfinite(v);
}

// Row 1 is the header and is written as text throughout. The rows must be written before the
// shared string part, since `shared` collects its entries along the way.
std::string SampleWorkbook::make(std::u16string_view sheetName, const std::vector<std::vector<std::u16string>>& rows,
                                 const std::optional<Formula>& formula) {
    std::vector<std::u16string> strings;
    std::unordered_map<std::u16string, std::size_t> index;
    // Gives a string's position in the shared table, adding it on first sight. The size is read
    // before the push, so it is the new entry's index: a, b, a gives 0, 1, 0.
    auto shared = [&](const std::u16string& s) {
        auto [it, inserted] = index.emplace(s, strings.size());
        if (inserted) strings.push_back(s);
        return it->second;
    };

    std::string sheetData;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string r = std::to_string(i + 1);
        std::vector<std::u16string> cells = rows[i];
        if (formula && i == 0) cells.push_back(formula->header);
        sheetData += "<row r=\"" + r + "\">";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::u16string& t = cells[c];
            // Blank cells can be left out because each written cell carries its own reference, so
            // those after it keep their column.
            if (t.empty()) continue;
            std::string ref = text::utf8(columnLetters(static_cast<int64_t>(c))) + r;
            // A leading zero keeps a cell as text, so 00417 doesn't lose its zeros. This covers
            // 0.5 as well; of the texts starting with a zero only a plain 0 becomes a number.
            bool number = i > 0 && isNumberText(t) && (t[0] != u'0' || t == u"0");
            if (number)
                sheetData += "<c r=\"" + ref + "\"><v>" + text::utf8(t) + "</v></c>";
            else
                sheetData += "<c r=\"" + ref + "\"" + (i == 0 ? " s=\"1\"" : "") + " t=\"s\"><v>" +
                             std::to_string(shared(t)) + "</v></c>";
        }
        // The formula cell goes right after the row's own last cell, and its header likewise after
        // the first row's, so the two line up only when the rows are equally long. The maker
        // receives the sheet's row number, 2 for the first row under the header.
        if (formula && i > 0) {
            auto [f, value] = formula->make(static_cast<int64_t>(i + 1));
            std::string ref = text::utf8(columnLetters(static_cast<int64_t>(cells.size()))) + r;
            sheetData += "<c r=\"" + ref + "\" s=\"2\" t=\"str\"><f>" + esc(f) + "</f><v>" + esc(value) + "</v></c>";
        }
        sheetData += "</row>";
    }
    // The widest given row (1 without rows), plus the formula column.
    std::size_t widest = rows.empty() ? 1 : 0;
    for (const auto& row : rows) widest = std::max(widest, row.size());
    // Three columns plus a formula give w 4, and with five rows the dimension is A1:D5. With no
    // rows and no formula it is A1:A1, as w and the last row are at least 1.
    const std::size_t w = std::max<std::size_t>(widest + (formula ? 1 : 0), 1);
    const std::string lastRow = std::to_string(std::max<std::size_t>(rows.size(), 1));
    const std::string dimension = "A1:" + text::utf8(columnLetters(static_cast<int64_t>(w) - 1)) + lastRow;
    const std::string mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

    std::string contentTypes =
        std::string(xmlDeclaration) + "<Types xmlns=\"" + contentTypesNamespace + "\">" + defaults() +
        override("/xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml") +
        override("/xl/worksheets/sheet1.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
        override("/xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml") +
        override("/xl/sharedStrings.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml") +
        "</Types>";
    std::string rootRels = relationships(relationship(
        "rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument", "xl/workbook.xml"));
    std::string workbook = std::string(xmlDeclaration) + "<workbook xmlns=\"" + mainNS + "\" xmlns:r=\"" +
                           officeRelationships + "\"><sheets><sheet name=\"" + esc(sheetName) +
                           "\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"191029\"/></workbook>";
    std::string workbookRels = relationships(
        relationship("rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                     "worksheets/sheet1.xml") +
        relationship("rId2", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml") +
        relationship("rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
                     "sharedStrings.xml"));
    // The schema fixes the order of these elements: dimension, views, columns, data. The pane
    // keeps row 1 in place while the rest scrolls.
    std::string sheet = std::string(xmlDeclaration) + "<worksheet xmlns=\"" + mainNS + "\" xmlns:r=\"" +
                        officeRelationships + "\"><dimension ref=\"" + dimension +
                        "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
                        "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews><cols><col min=\"1\" "
                        "max=\"" +
                        std::to_string(w) + "\" width=\"24\" customWidth=\"1\"/></cols><sheetData>" + sheetData +
                        "</sheetData></worksheet>";
    // Cells choose a format by its position in cellXfs: 0 is plain, 1 is bold on a fill for the
    // header, 2 is the fill alone for formula cells. The first two fills are reserved by Excel, so
    // the solid one must stay third, at index 2.
    std::string styles =
        std::string(xmlDeclaration) + "<styleSheet xmlns=\"" + mainNS +
        "\"><fonts count=\"2\"><font><sz val=\"12\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"12\"/>"
        "<name val=\"Calibri\"/></font></fonts><fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill><fill><patternFill patternType=\"solid\"><fgColor "
        "rgb=\"FFDDEBF7\"/></patternFill></fill></fills><borders count=\"1\"><border/></borders><cellStyleXfs "
        "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
        "count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" "
        "fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" applyFill=\"1\"/><xf numFmtId=\"0\" "
        "fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
        "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    std::string sst = std::string(xmlDeclaration) + "<sst xmlns=\"" + mainNS + "\" count=\"" +
                      std::to_string(strings.size()) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    // Cells refer to these entries by position, so they are written in the order in which they
    // were collected.
    for (const auto& s : strings) sst += "<si><t xml:space=\"preserve\">" + esc(s) + "</t></si>";
    sst += "</sst>";
    return ZipArchive::build({{u"[Content_Types].xml", contentTypes},
                              {u"_rels/.rels", rootRels},
                              {u"xl/workbook.xml", workbook},
                              {u"xl/_rels/workbook.xml.rels", workbookRels},
                              {u"xl/worksheets/sheet1.xml", sheet},
                              {u"xl/styles.xml", styles},
                              {u"xl/sharedStrings.xml", sst}});
}

}  // namespace tavrel
