/*
 * Maps a PDF font name to a URW font file through a fixed table, opens that file once with
 * FreeType, and measures text by adding up its glyph advances. The library handle and the cache of
 * faces are touched only under one lock, which measuring takes too because callers share the
 * cached faces. The name table does not change once built, so it is read before locking.
 */
#include "TavrelKit/pdf/backend/StandardFonts.hpp"

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "TavrelKit/text/Text.hpp"

namespace tavrel::pdf {

struct StandardFont::Face {
    FT_Face face = nullptr;
    ~Face() { FT_Done_Face(face); }
};

namespace {

// The URW font that stands in for each name. Fontconfig is not asked: it ignores style suffixes.
const std::unordered_map<std::string, std::string>& fontTable() {
    static const auto table = [] {
        std::unordered_map<std::string, std::string> t;
        struct Family { std::vector<std::string> names; std::string urw; };
        const Family families[] = {
            {{"Helvetica", "Arial", "ArialMT"}, "NimbusSans"},
            {{"Times", "Times-Roman", "TimesNewRoman", "TimesNewRomanPS", "TimesNewRomanPSMT"}, "NimbusRoman"},
            {{"Courier", "CourierNew", "CourierNewPS", "CourierNewPSMT"}, "NimbusMonoPS"},
        };
        struct Style { std::vector<std::string> suffixes; std::string urw; };
        const Style styles[] = {
            {{"", ",Regular", "-Regular", "MT"}, "-Regular"},
            {{"-Bold", ",Bold", "-BoldMT", "Bold"}, "-Bold"},
            {{"-Italic", ",Italic", "-Oblique", "-ItalicMT", "Italic"}, "-Italic"},
            {{"-BoldItalic", ",BoldItalic", "-BoldOblique", "-BoldItalicMT", "BoldItalic"}, "-BoldItalic"},
        };
        // Each alias is joined with each suffix, so "Arial" + ",Bold" gives "NimbusSans-Bold".
        // Some keys arise twice, such as "Arial" + "MT" and "ArialMT" + ""; emplace keeps the
        // first, and both carry the same value.
        for (const Family& f : families)
            for (const std::string& n : f.names)
                for (const Style& s : styles)
                    for (const std::string& suffix : s.suffixes) t.emplace(n + suffix, f.urw + s.urw);
        // "Times" names its upright face "Roman".
        t["Times-Roman"] = "NimbusRoman-Regular";
        t["Symbol"] = "StandardSymbolsPS";
        t["ZapfDingbats"] = "D050000L";
        return t;
    }();
    return table;
}

std::mutex& freetypeLock() {
    static std::mutex m;
    return m;
}

// Loaded faces by URW name; entries stay for the process's life. Guarded by freetypeLock().
std::map<std::string, std::shared_ptr<const StandardFont>>& loaded() {
    static std::map<std::string, std::shared_ptr<const StandardFont>> m;
    return m;
}

FT_Library library() {
    // Initialisation is tried once; a failure stays as null for the rest of the process.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return lib;
}

}  // namespace

std::shared_ptr<const StandardFont> StandardFont::named(std::string_view baseFont) {
    const auto& table = fontTable();
    auto it = table.find(std::string(baseFont));
    const std::string urw = it != table.end() ? it->second : "NimbusSans-Regular";

    std::lock_guard<std::mutex> lock(freetypeLock());
    auto& cache = loaded();
    // Aliases of one face share an entry, since the key is the URW name. Failed loads are not
    // cached, so a later call tries the files again.
    if (auto found = cache.find(urw); found != cache.end()) return found->second;
    FT_Library lib = library();
    if (!lib) return nullptr;
    const std::string paths[] = {"/usr/share/fonts/opentype/urw-base35/" + urw + ".otf",
                                 "/usr/share/fonts/type1/urw-base35/" + urw + ".t1"};
    for (const std::string& path : paths) {
        FT_Face face = nullptr;
        if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) continue;
        // advance() divides by units_per_EM and looks glyphs up by Unicode code point, so a face
        // lacking either is passed over for the next path.
        if (face->units_per_EM == 0 || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
            FT_Done_Face(face);
            continue;
        }
        auto font = std::make_shared<const StandardFont>(urw, std::shared_ptr<Face>(new Face{face}));
        cache.emplace(urw, font);
        return font;
    }
    return nullptr;
}

std::optional<double> StandardFont::advance(std::u16string_view text) const {
    std::lock_guard<std::mutex> lock(freetypeLock());
    FT_Face face = face_->face;
    double total = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text::codePointAt(text, i, &i);
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        // Glyph 0 is the missing-glyph box; its width would falsify the sum.
        if (glyph == 0) return std::nullopt;
        FT_Fixed units = 0;
        if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) != 0) return std::nullopt;
        // Unscaled advances are in font units: 1139 units in a 2048-unit em add about 556. Empty
        // text gives 0.
        total += static_cast<double>(units) * 1000.0 / face->units_per_EM;
    }
    return total;
}

}  // namespace tavrel::pdf
