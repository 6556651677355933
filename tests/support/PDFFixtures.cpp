/*
 * Builds PDF files for tests through QPDF, passing references around as text such as "5 0 R". A
 * caller adds fonts, streams and pages to a PDFBuilder, puts each returned reference into the
 * syntax of the next object, and calls bytes() at the end. Tree nodes and pages are recorded in
 * State::kids, from which bytes() fills in Kids and Count. The embedded-font helpers take glyph
 * numbers and widths from FreeType, and EmbeddedFont turns text into the hex strings a content
 * stream shows.
 */
#include "support/PDFFixtures.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <zlib.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "support/TestSupport.hpp"

namespace corvane::test {

struct PDFBuilder::State {
    QPDF q;
    std::string root;                                  // reference of the root Pages node
    // A Pages node has an entry here even while it has no kids; bytes() relies on that to tell
    // nodes from pages.
    std::map<std::string, std::vector<std::string>> kids;  // Pages node → kids, in order
};

namespace {

std::string refOf(const QPDFObjectHandle& h) {
    return std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration()) + " R";
}

// The document is passed along so that references inside the syntax resolve to its objects.
QPDFObjectHandle parse(QPDF& q, std::string_view syntax) {
    return QPDFObjectHandle::parse(&q, std::string(syntax), "test fixture");
}

QPDFObjectHandle byRef(QPDF& q, const std::string& ref) {
    int n = 0, g = 0;
    if (std::sscanf(ref.c_str(), "%d %d R", &n, &g) != 2) throw std::invalid_argument("not a reference: " + ref);
    return q.getObjectByID(n, g);
}

std::string deflate(std::string_view data) {
    // size goes in as the capacity, the most that compression can need, and comes back as the
    // length used, to which the string is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

}  // namespace

PDFBuilder::PDFBuilder() : state_(std::make_unique<State>()) {
    state_->q.setSuppressWarnings(true);
    // emptyPDF() has to come first: it creates the catalog and the Pages node that the next line
    // looks up.
    state_->q.emptyPDF();
    state_->root = refOf(state_->q.getRoot().getKey("/Pages"));
    // Creates an empty list for the root, so that at() finds it when the first page is added.
    state_->kids[state_->root];
}

PDFBuilder::~PDFBuilder() = default;

std::string PDFBuilder::add(std::string_view syntax) {
    return refOf(state_->q.makeIndirectObject(parse(state_->q, syntax)));
}

// The data is stored as given. A caller with encoded data names the filter in dict, whose keys are
// copied into the stream's own dictionary.
std::string PDFBuilder::addStream(std::string_view data, std::string_view dict) {
    QPDFObjectHandle s = state_->q.newStream(std::string(data));
    QPDFObjectHandle d = parse(state_->q, dict);
    for (const std::string& k : d.getKeys()) s.getDict().replaceKey(k, d.getKey(k));
    return refOf(s);
}

// Compresses here rather than in the writer, which bytes() tells to leave streams alone.
std::string PDFBuilder::addCompressedStream(std::string_view data, std::string_view dict) {
    QPDFObjectHandle s = state_->q.newStream();
    s.replaceStreamData(deflate(data), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle d = parse(state_->q, dict);
    for (const std::string& k : d.getKeys()) s.getDict().replaceKey(k, d.getKey(k));
    return refOf(s);
}

std::string PDFBuilder::pagesRoot() const { return state_->root; }

// Kids and Count are placeholders until bytes() runs. The parent must be a reference returned by
// pagesRoot() or this method; for anything else, at() throws std::out_of_range.
std::string PDFBuilder::addPagesNode(std::string_view entries, std::string_view parent) {
    const std::string p = parent.empty() ? state_->root : std::string(parent);
    const std::string ref = add("<< /Type /Pages /Kids [] /Count 0 /Parent " + p + " " + std::string(entries) + " >>");
    state_->kids.at(p).push_back(ref);
    state_->kids[ref];
    return ref;
}

// Adds only Type and Parent, so the MediaBox, Resources and Contents come from entries or, where
// PDF allows it, from a node above.
std::string PDFBuilder::addPage(std::string_view entries, std::string_view parent) {
    const std::string p = parent.empty() ? state_->root : std::string(parent);
    const std::string ref = add("<< /Type /Page /Parent " + p + " " + std::string(entries) + " >>");
    state_->kids.at(p).push_back(ref);
    return ref;
}

// Overwrites keys the catalog already has. Leave Pages out of the entries, since bytes() goes on
// filling the node noted in the constructor.
void PDFBuilder::setCatalogEntries(std::string_view entries) {
    QPDFObjectHandle d = parse(state_->q, "<< " + std::string(entries) + " >>");
    for (const std::string& k : d.getKeys()) state_->q.getRoot().replaceKey(k, d.getKey(k));
}

std::string PDFBuilder::bytes(const Encryption* encryption) {
    // Write the page tree as built (qpdf's own page helpers would move inherited entries).
    std::function<int(const std::string&)> settle = [&](const std::string& node) -> int {
        int count = 0;
        QPDFObjectHandle kidsArray = QPDFObjectHandle::newArray();
        for (const std::string& k : state_->kids.at(node)) {
            kidsArray.appendItem(byRef(state_->q, k));
            // A kid with its own entry is a node and adds the pages below it; any other kid is one
            // page. A root with one page and a node of two gets a Count of 3, the node a Count of
            // 2.
            count += state_->kids.count(k) ? settle(k) : 1;
        }
        QPDFObjectHandle n = byRef(state_->q, node);
        n.replaceKey("/Kids", kidsArray);
        n.replaceKey("/Count", QPDFObjectHandle::newInteger(count));
        return count;
    };
    settle(state_->root);
    QPDFWriter w(state_->q);
    w.setOutputMemory();
    // Together these two settings write streams as they were added: plain ones stay readable and
    // Flate ones stay compressed.
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    // A fixed file ID in place of one drawn from the time, so that an unencrypted build doesn't
    // change from run to run.
    w.setStaticID(true);
    // Null means no encryption. Otherwise every permission is granted, so a test meets the
    // passwords but no restriction on use.
    if (encryption)
        w.setR6EncryptionParameters(encryption->userPassword.c_str(), encryption->ownerPassword.c_str(), true, true,
                                    true, true, true, true, qpdf_r3p_full, true);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    // Copied with an explicit length, because PDF data may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// No font file is embedded, so a reader has to bring its own metrics and shapes. The name is given
// without its slash.
std::string standardFont(PDFBuilder& b, std::string_view baseFont) {
    return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(baseFont) + " >>");
}

// Each pair is a one-byte code and its text as UTF-16BE in hex. The pair (65, "0041") becomes
// "<41> <0041>", and "00660069" maps a single code to the two letters "fi".
std::string toUnicodeCMap(PDFBuilder& b, const std::vector<std::pair<int, std::string>>& map) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    cmap += std::to_string(map.size()) + " beginbfchar\n";
    char code[8];
    for (const auto& [c, hex] : map) {
        std::snprintf(code, sizeof code, "%02X", c & 0xFF);
        cmap += "<" + std::string(code) + "> <" + hex + ">\n";
    }
    cmap += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return b.addStream(cmap);
}

// Identity-H reads two bytes per glyph, so each character becomes four hex digits: glyph 34 is
// written 0022. Characters outside the table become glyph 0, as does the whole text when the font
// could not be loaded.
std::string EmbeddedFont::show(std::string_view text) const {
    std::string hex = "<";
    char buf[8];
    for (unsigned char c : text) {
        std::snprintf(buf, sizeof buf, "%04X", c < glyphs.size() ? glyphs[c] : 0);
        hex += buf;
    }
    return hex + ">";
}

// When the font file is missing or FreeType refuses it, the result has an empty ref and no glyphs
// instead of an exception, so a caller must check before using it.
EmbeddedFont embeddedSans(PDFBuilder& b, bool withToUnicode) {
    const char* path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    EmbeddedFont font;
    std::string file;
    try { file = readFile(path); } catch (...) { return font; }
    if (file.empty()) return font;

    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return font;
    // FreeType reads from file's memory without copying it, so the string must stay alive and
    // unchanged until FT_Done_Face().
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(file.data()), static_cast<FT_Long>(file.size()), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        return font;
    }
    font.glyphs.assign(128, 0);
    std::string widths = "[";
    std::string bfchar;
    int mapped = 0;
    char buf[64];
    for (unsigned c = 32; c < 127; ++c) {
        const unsigned g = FT_Get_Char_Index(face, c);
        font.glyphs[c] = g;
        if (g == 0) continue;
        FT_Fixed adv = 0;
        // Unscaled advances are in font units, while PDF widths are in thousandths of the em. With
        // 2,048 units per em, an advance of 1,139 becomes 556.
        FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &adv);
        // Each W entry is a first glyph followed by a list of widths, here a list of one.
        std::snprintf(buf, sizeof buf, " %u [%ld]", g, static_cast<long>(adv * 1000 / face->units_per_EM));
        widths += buf;
        std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", g, c);
        bfchar += buf;
        ++mapped;
    }
    widths += " ]";
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    // The objects are added from the inside out, because each one names the reference of the one
    // before: file, descriptor, CID font, then the Type0 font.
    const std::string fontFile = b.addCompressedStream(file, "<< /Subtype /OpenType >>");
    const std::string descriptor = b.add(
        "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-210 -300 1032 1075] "
        "/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile3 " + fontFile + " >>");
    const std::string cid = b.add(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NimbusSans-Regular "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor " + descriptor + " /DW 500 /W " + widths + " >>");
    std::string dict = "<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-H "
                       "/DescendantFonts [" + cid + "]";
    // Without this map the page looks the same, but the font dictionary no longer says which
    // character a glyph code stands for.
    if (withToUnicode) {
        const std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
            std::to_string(mapped) + " beginbfchar\n" + bfchar +
            "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        dict += " /ToUnicode " + b.addStream(cmap);
    }
    font.ref = b.add(dict + " >>");
    return font;
}

namespace {

// Takes the length from the lead byte and assumes valid UTF-8. The bytes C3 A9 give 3 << 6 | 0x29,
// which is 0xE9. A sequence cut short by the end of the text gives just the bits read so far.
std::u32string scalarsOf(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < n && i + k < utf8.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(v);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace

// Only characters passed to embeddedTrueType() and present in the font have an entry; others show
// as glyph 0.
std::string EmbeddedFont::showScalars(std::string_view text) const {
    std::string hex = "<";
    char buf[8];
    for (char32_t c : scalarsOf(text)) {
        auto it = byScalar.find(c);
        std::snprintf(buf, sizeof buf, "%04X", it == byScalar.end() ? 0u : it->second);
        hex += buf;
    }
    return hex + ">";
}

// Fails the same way as embeddedSans(), with an empty ref. The whole font file is embedded;
// characters only decides which ones get a glyph, a width and a text mapping.
EmbeddedFont embeddedTrueType(PDFBuilder& b, const std::string& path, std::string_view characters) {
    EmbeddedFont font;
    std::string file;
    try { file = readFile(path); } catch (...) { return font; }
    if (file.empty()) return font;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return font;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(file.data()), static_cast<FT_Long>(file.size()), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        return font;
    }
    std::string widths = "[", bfchar;
    int mapped = 0;
    char buf[64];
    for (char32_t c : scalarsOf(characters)) {
        const unsigned g = FT_Get_Char_Index(face, c);
        // Skipping repeats keeps W and the character map to one entry per character, so a caller
        // can pass ordinary text.
        if (g == 0 || font.byScalar.count(c)) continue;
        font.byScalar[c] = g;
        FT_Fixed adv = 0;
        FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &adv);
        font.advances[c] = static_cast<long>(adv * 1000 / face->units_per_EM);
        std::snprintf(buf, sizeof buf, " %u [%ld]", g, static_cast<long>(adv * 1000 / face->units_per_EM));
        widths += buf;
        if (c > 0xFFFF) {
            // The map's text is UTF-16, so characters above U+FFFF need a surrogate pair. For
            // U+1F600, v is 0xF600, which splits into D83D and DE00.
            const char32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "<%04X> <%04X%04X>\n", g, unsigned(0xD800 + (v >> 10)), unsigned(0xDC00 + (v & 0x3FF)));
        } else {
            std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", g, unsigned(c));
        }
        bfchar += buf;
        ++mapped;
    }
    widths += " ]";
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    // Length1 is the size of the font before compression, which a TrueType FontFile2 stream has to
    // state.
    const std::string fontFile = b.addCompressedStream(file, "<< /Length1 " + std::to_string(file.size()) + " >>");
    const std::string descriptor = b.add(
        "<< /Type /FontDescriptor /FontName /EmbeddedTrueType /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 760 /Descent -240 /CapHeight 729 /StemV 80 /FontFile2 " + fontFile + " >>");
    // The identity map makes each code the glyph's index in the file, which matches the numbers
    // showScalars() writes.
    const std::string cid = b.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /EmbeddedTrueType "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity "
        "/FontDescriptor " + descriptor + " /DW 500 /W " + widths + " >>");
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
        std::to_string(mapped) + " beginbfchar\n" + bfchar +
        "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    font.ref = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /EmbeddedTrueType /Encoding /Identity-H /DescendantFonts [" +
                     cid + "] /ToUnicode " + b.addStream(cmap) + " >>");
    return font;
}

// With no resources given, the content can use Helvetica as F1. Resources passed in replace that
// and must stand alone, because the builder is local and a caller can't add objects to it.
std::string onePagePDF(std::string_view content, std::string_view resources) {
    PDFBuilder b;
    std::string res(resources);
    if (res.empty()) res = "<< /Font << /F1 " + standardFont(b, "Helvetica") + " >> >>";
    const std::string contents = b.addStream(content);
    b.addPage("/MediaBox [0 0 612 792] /Resources " + res + " /Contents " + contents);
    return b.bytes();
}

}  // namespace corvane::test
