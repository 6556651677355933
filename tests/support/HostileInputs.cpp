/*
 * Builds PDF, XLSX, DOCX and CSV bytes that are simple to describe but costly to read. The PDF
 * makers assemble object bodies whose numbers follow from their place in a vector, then pass them
 * to pdfOf(). The package makers describe each part as a writer callback; streamedPackage() runs
 * it, deflates what arrives and lays out the ZIP itself, so a huge part need not be held inflated.
 * hostileInputs() pairs names with lambdas, so nothing is built until a caller asks.
 */
#include "support/HostileInputs.hpp"

#include "TavrelKit/document/SampleDocuments.hpp"

#include <cstdio>
#include <stdexcept>

#include <zlib.h>

namespace corvane::test {

namespace {

// With the binary comment line writers put after the header.
std::string pdfOf(const std::vector<std::string>& bodies) {
    // The makers write references by position and count on bodies[0] becoming object 1, bodies[1]
    // object 2 and so on.
    return tavrel::pdfOfObjects(bodies, {}, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

// Length counts the data alone; the line break before "endstream" is not part of it.
std::string streamOf(std::string_view data, std::string_view entries = "") {
    return "<< /Length " + std::to_string(data.size()) + " " + std::string(entries) + " >>\nstream\n" +
           std::string(data) + "\nendstream";
}

const char* const helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const char* const textLine = "BT /F1 12 Tf 72 700 Td (Jane Smith) Tj ET";

void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// Low half first, and put16() writes the low byte first, so 0x04034b50 goes out as 50 4B 03 04,
// the order ZIP wants.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Repeats `piece` `times` times through `put`, in chunks of about a megabyte.
void repeat(const std::function<void(std::string_view)>& put, std::string_view piece, std::uint64_t times) {
    std::string chunk;
    // The inner max avoids dividing by zero for an empty piece; the outer one keeps at least one
    // piece per chunk, without which n would be 0 and the loop below would not end. A row of
    // 15,011 bytes gives 69 per chunk.
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, (1u << 20) / std::max<std::size_t>(1, piece.size()));
    for (std::uint64_t i = 0; i < std::min(perChunk, times); ++i) chunk += piece;
    for (std::uint64_t done = 0; done < times;) {
        const std::uint64_t n = std::min(perChunk, times - done);
        // The last round passes a shorter prefix, still cut at a piece boundary. With 35,000 rows
        // at 69 per chunk, 507 full chunks are followed by one of 17 rows.
        put(std::string_view(chunk).substr(0, n * piece.size()));
        done += n;
    }
}

}  // namespace

// Objects are the catalog, the nodes 2 to levels + 1, the page, its content and the font. With 3
// levels the nodes are 2, 3 and 4, the page is 5, the content 6 and the font 7. levels must be at
// least 1, or the catalog's Pages entry would point straight at the page.
std::string deepPageTreePDF(int levels) {
    std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int k = 0; k < levels; ++k) {
        const int self = 2 + k;
        std::string node = "<< /Type /Pages /Kids [" + std::to_string(self + 1) + " 0 R] /Count 1";
        if (k > 0) node += " /Parent " + std::to_string(self - 1) + " 0 R";
        bodies.push_back(node + " >>");
    }
    bodies.push_back("<< /Type /Page /Parent " + std::to_string(levels + 1) +
                     " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(levels + 3) +
                     " 0 R /Resources << /Font << /F1 " + std::to_string(levels + 4) + " 0 R >> >> >>");
    bodies.push_back(streamOf(textLine));
    bodies.push_back(helvetica);
    return pdfOf(bodies);
}

// The text is drawn fanout to the power of levels times, while the file grows only with their
// product: 5 levels of 10 give 100,000 draws from 50 "Do" operators. levels must be at least 1, as
// the page refers to object 6.
std::string nestedFormsPDF(int levels, int fanout) {
    // 1 catalog, 2 pages, 3 page, 4 font, 5 page content, 6… the forms.
    std::vector<std::string> bodies{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 4 0 R >> /XObject << /X 6 0 R >> >> >>",
        helvetica, ""};
    for (int i = 0; i < fanout; ++i) bodies.back() += "/X Do\n";
    // Object 5 first gathers its operators as plain text and is wrapped only now, because the
    // stream's Length must be known.
    bodies.back() = streamOf(bodies.back());
    for (int k = 0; k < levels; ++k) {
        const int self = 6 + k;
        std::string content, resources = "/Font << /F1 4 0 R >>";
        // Each form has its own Resources, so the same name X can mean the next object at each
        // level. The last form gets no XObject entry, which ends the chain.
        if (k + 1 < levels) {
            for (int i = 0; i < fanout; ++i) content += "/X Do\n";
            resources += " /XObject << /X " + std::to_string(self + 1) + " 0 R >>";
        } else {
            content = textLine;
        }
        bodies.push_back(streamOf(content, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " +
                                               resources + " >>"));
    }
    return pdfOf(bodies);
}

std::string repeatedContentsPDF(int times) {
    std::string list;
    // Each entry "5 0 R " is six characters, so 100,000 of them take 600,000 bytes.
    list.reserve(std::size_t(times) * 6);
    for (int i = 0; i < times; ++i) list += "5 0 R ";
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + list +
                      "] /Resources << /Font << /F1 4 0 R >> >> >>",
                  helvetica, streamOf(textLine)});
}

// Each part is compressed in full before its header is written, because the local header comes
// first in the file yet holds the CRC and both sizes. The central directory grows in a string of
// its own and is appended after the last part.
std::string streamedPackage(const std::vector<StreamedPart>& parts) {
    std::string out, directory;
    for (const StreamedPart& part : parts) {
        z_stream z{};
        // Negative window bits ask zlib for raw deflate data without its own header and checksum,
        // which is the form a ZIP entry holds.
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
        std::string compressed;
        uLong crc = crc32(0, nullptr, 0);
        std::uint64_t size = 0;
        unsigned char buffer[1 << 16];
        // Runs deflate until it leaves room in the buffer, the sign that it has taken all the
        // input and, with Z_FINISH, written the end of the stream. A buffer filled exactly to the
        // brim means another round.
        const auto pump = [&](std::string_view bytes, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            z.avail_in = static_cast<uInt>(bytes.size());
            do {
                z.next_out = buffer;
                z.avail_out = sizeof buffer;
                deflate(&z, flush);
                compressed.append(reinterpret_cast<const char*>(buffer), sizeof buffer - z.avail_out);
            } while (z.avail_out == 0);
        };
        // The CRC and the size describe the inflated bytes, so both are updated from each piece
        // before it is compressed.
        part.write([&](std::string_view bytes) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
            size += bytes.size();
            pump(bytes, Z_NO_FLUSH);
        });
        pump({}, Z_FINISH);
        deflateEnd(&z);
        // A size field of 0xFFFFFFFF is the marker for ZIP64, so the largest size allowed here is
        // one less.
        if (size > 0xFFFFFFFEu) throw std::runtime_error("part too large for a classic ZIP");

        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        // The local and the central header share most fields in the same order, so one lambda
        // writes both and the central one adds its extra fields. The offset was taken before the
        // local header was appended, so it points at that header.
        const auto header = [&](std::string& to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            if (central) put16(to, 20);
            put16(to, 20);
            put16(to, 0);
            put16(to, 8);
            put16(to, 0);
            put16(to, 0x21);
            put32(to, static_cast<std::uint32_t>(crc));
            put32(to, static_cast<std::uint32_t>(compressed.size()));
            put32(to, static_cast<std::uint32_t>(size));
            put16(to, static_cast<unsigned>(part.path.size()));
            put16(to, 0);
            if (central) {
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to += part.path;
        };
        header(out, false);
        out += compressed;
        header(directory, true);
    }
    // The end record needs the directory's offset and size, so the offset is noted before the
    // directory is appended.
    const std::uint32_t start = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(parts.size()));
    put16(out, static_cast<unsigned>(parts.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
}

namespace {

// The text moves into the lambda, so the part owns it and can be written after this function has
// returned.
StreamedPart fixedPart(std::string path, std::string bytes) {
    return {std::move(path), [bytes = std::move(bytes)](const auto& put) { put(bytes); }};
}

}  // namespace

std::string cellBombXLSX(std::uint64_t cells) {
    const std::uint64_t perRow = 1000;
    StreamedPart sheet{"xl/worksheets/sheet1.xml", [cells, perRow](const auto& put) {
        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
        std::string row = "<row>";
        for (std::uint64_t i = 0; i < perRow; ++i) row += "<c><v>1</v></c>";
        row += "</row>";
        // Whole rows come first and the remainder goes into one last row: 2,500 cells make two
        // rows of 1,000 and one of 500. When nothing remains, as with 35,000,000, the last row is
        // written empty. Neither rows nor cells carry a reference, so a reader has to count
        // positions.
        repeat(put, row, cells / perRow);
        std::string last = "<row>";
        for (std::uint64_t i = 0; i < cells % perRow; ++i) last += "<c><v>1</v></c>";
        put(last + "</row></sheetData></worksheet>");
    }};
    return streamedPackage({
        fixedPart("[Content_Types].xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
                  "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                  "</Types>"),
        fixedPart("xl/workbook.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
                  "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        fixedPart("xl/_rels/workbook.xml.rels",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/></Relationships>"),
        sheet,
    });
}

std::string paragraphBombDOCX(std::uint64_t paragraphs) {
    StreamedPart body{"word/document.xml", [paragraphs](const auto& put) {
        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>");
        // One paragraph is 37 bytes, so 10,000,000 of them inflate to about 370 MB, passed on in
        // chunks.
        repeat(put, "<w:p><w:r><w:t>Jane</w:t></w:r></w:p>", paragraphs);
        put("</w:body></w:document>");
    }};
    return streamedPackage({
        fixedPart("[Content_Types].xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
                  "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                  "</Types>"),
        body,
    });
}

std::string longHeaderCSV(std::size_t bytes) {
    std::string out(bytes, 'a');
    out += "\n";
    return out;
}

std::string emptyFieldsCSV(std::size_t fields) {
    // Three fields need two commas. Zero is handled apart because the subtraction would wrap
    // around; it gives the same bare line break as one field.
    std::string out(fields > 0 ? fields - 1 : 0, ',');
    out += "\n";
    return out;
}

std::string bigCellCSV(std::size_t bytes) {
    std::string out = "Name,Notes\nJane Smith,\"";
    // The words hold no quote character, so the quoted cell needs no escaping. The size check
    // counts the header too and stops at whole repeats: asking for 100 bytes starts from 23 and
    // ends at 111 before the closing quote.
    const std::string_view words = "call Jane Smith at 555-0100 about the order ";
    while (out.size() < bytes) out += words;
    out += "\"\n";
    return out;
}

// The shifts give mebibytes: 200u << 20 is 209,715,200. For "commas.csv" the field count equals
// the file size, since the line break stands in for the comma the last field lacks.
std::vector<HostileInput> hostileInputs() {
    return {
        {"deep-page-tree.pdf", [] { return deepPageTreePDF(50'000); }},
        {"nested-forms.pdf", [] { return nestedFormsPDF(5, 10); }},
        {"repeated-contents.pdf", [] { return repeatedContentsPDF(100'000); }},
        {"cell-bomb.xlsx", [] { return cellBombXLSX(35'000'000); }},
        {"paragraph-bomb.docx", [] { return paragraphBombDOCX(10'000'000); }},
        {"long-header.csv", [] { return longHeaderCSV(200u << 20); }},
        {"empty-fields.csv", [] { return emptyFieldsCSV(100'000'000); }},
        {"big-cell.csv", [] { return bigCellCSV(200u << 20); }},
        {"commas.csv", [] { return emptyFieldsCSV(40u << 20); }},
    };
}

}  // namespace corvane::test
