#pragma once
// PDF fonts for the content-stream interpreter: how the bytes of a shown string split into
// character codes, and each code's text (Unicode scalars, compatibility-composed) and advance.
// Reads ToUnicode maps, composite (Type 0) fonts with their code spaces and CID widths, simple
// fonts with base encodings, Differences and widths, Type 3 font matrices and, for standard fonts
// without widths, the standard font's glyph advances.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace tavrel {

namespace pdf { class StandardFont; }

// Values over disjoint closed ranges of codes; a later assignment replaces what it overlaps. A
// range of codes costs one entry, so a font cannot blow up by naming huge ranges many times.
template <class T>
class PDFCodeRanges {
public:
    void assign(uint32_t lo, uint32_t hi, T value) {
        if (lo > hi) return;
        auto it = spans_.lower_bound(lo);
        if (it != spans_.begin()) {
            auto p = std::prev(it);
            if (p->second.hi >= lo) {
                if (p->second.hi > hi) spans_.emplace(hi + 1, Span{p->second.hi, p->second.value});
                p->second.hi = lo - 1;  // lo > p's start ≥ 0
            }
        }
        it = spans_.lower_bound(lo);
        while (it != spans_.end() && it->first <= hi) {
            if (it->second.hi > hi) {
                Span tail{it->second.hi, std::move(it->second.value)};
                spans_.erase(it);
                spans_.emplace(hi + 1, std::move(tail));
                break;
            }
            it = spans_.erase(it);
        }
        spans_.emplace(lo, Span{hi, std::move(value)});
    }
    // The value at `code`; null when none.
    const T* find(uint32_t code) const {
        auto it = spans_.upper_bound(code);
        if (it == spans_.begin()) return nullptr;
        --it;
        if (it->second.hi < code) return nullptr;
        return &it->second.value;
    }
    bool empty() const { return spans_.empty(); }
    std::size_t rangeCount() const { return spans_.size(); }

private:
    struct Span {
        uint32_t hi;
        T value;
    };
    std::map<uint32_t, Span> spans_;  // keyed by the low end
};

class PDFFont {
public:
    // Shown strings split into codes of one or two bytes, so no code above this is ever asked for;
    // maps keep only this range.
    static constexpr uint32_t maxCode = 0xFFFF;

    // One character code of a shown string.
    struct Code {
        double width = 0;                      // text-space units (widthScale applied)
        std::optional<std::u32string> scalars;  // none: the font has no text; empty: maps to nothing
        bool space = false;                    // word spacing applies (the one-byte code 32)
        friend bool operator==(const Code&, const Code&) = default;
    };

    // One token of a CMap stream.
    struct Token {
        enum class Kind { hex, word, open, close };
        Kind kind = Kind::word;
        std::string bytes;  // the bytes of a hex string, or the text of a word
    };

    // A ToUnicode map: code → text. Ranges stay ranges; texts of range members are made on demand.
    class UnicodeMap {
    public:
        static UnicodeMap parse(std::string_view stream);
        // The text of `code` (NFKC scalars), or none when the map does not name the code.
        std::optional<std::u32string> text(uint32_t code) const;
        bool empty() const { return entries_.empty(); }
        std::size_t rangeCount() const { return entries_.rangeCount(); }

        struct Entry {
            std::u32string text;                          // for a single code
            std::shared_ptr<const std::u16string> units;  // for a range: the first code's UTF-16 units
            uint32_t first = 0;                           // for a range: its first code (pieces keep it)
        };

    private:
        PDFCodeRanges<Entry> entries_;
    };

    // Reads a font dictionary (or a stream's dictionary). Never fails: what cannot be read stays
    // at its empty value.
    explicit PDFFont(const pdf::Object& dictionary);

    // The codes of one shown string, in order.
    std::vector<Code> codes(std::string_view bytes);
    // The width of a one-byte code in glyph-space units (widthScale not applied).
    double width(uint8_t byte, const std::optional<std::u32string>& scalars);

    bool twoBytes() const { return twoBytes_; }
    bool unreliable() const { return unreliable_; }
    bool codesAreUnicode() const { return codesAreUnicode_; }
    bool oneByteMap() const { return oneByteMap_; }
    double widthScale() const { return widthScale_; }
    double defaultWidth() const { return defaultWidth_; }
    bool hasStandardFont() const { return standard_ != nullptr; }
    const UnicodeMap& map() const { return map_; }
    // The one-byte table of a simple font; empty for composite fonts.
    const std::vector<std::optional<std::u32string>>& simple() const { return simple_; }
    // The width of a code from the font's own width tables, without fallbacks.
    std::optional<double> storedWidth(uint32_t code) const;

    // The tokens of a CMap stream.
    static std::vector<Token> tokens(std::string_view stream);
    // The byte lengths of the code-space ranges of an embedded CMap.
    static std::vector<std::size_t> codeSpaceLengths(std::string_view cmap);
    // A CID-font "W" array as code ranges with widths.
    static PDFCodeRanges<double> parseWidths(const pdf::Object& w);
    // The 256-entry one-byte table of a simple font dictionary.
    static std::vector<std::optional<std::u32string>> simpleEncoding(const pdf::Object& fontDictionary);
    // The text of a glyph name; Type 3 fonts name glyphs arbitrarily, so single letters mean nothing there.
    static std::optional<std::u32string> scalars(std::string_view glyphName, bool type3);
    // The built-in glyph-name table (262 names).
    static const std::unordered_map<std::string, std::u32string>& glyphNames();
    // Big-endian UTF-16 bytes as NFKC scalars, invalid units repaired (a lone byte is one unit).
    static std::u32string destinationText(std::string_view bytes);

private:
    const Code& oneByteCode(uint8_t byte);
    Code twoByteCode(uint32_t code);

    bool twoBytes_ = false;
    bool unreliable_ = false;
    bool codesAreUnicode_ = false;
    bool oneByteMap_ = false;
    double widthScale_ = 0.001;
    double defaultWidth_ = 0;
    UnicodeMap map_;
    std::vector<std::optional<std::u32string>> simple_;
    PDFCodeRanges<double> widths_;
    std::array<std::optional<double>, 256> measured_{};  // standard-font advances, measured on demand
    std::shared_ptr<const pdf::StandardFont> standard_;
    std::array<std::optional<Code>, 256> oneByteCodes_{};
    std::unordered_map<uint32_t, Code> twoByteCodes_;  // at most maxCode + 1 entries
};

// The fonts of one document, each read once and shared by every page that uses it.
class PDFFontCache {
public:
    // The font of a font dictionary, read on first use; null when `dictionary` is not a dictionary.
    std::shared_ptr<PDFFont> font(const pdf::Object& dictionary);
    std::size_t size() const { return fonts_.size(); }

    // Past this many fonts the cache starts afresh, so a file with endless fonts stays bounded.
    static constexpr std::size_t maxFonts = 4096;

private:
    struct Entry {
        pdf::Object dictionary;  // kept so that the identity of a direct dictionary stays unique
        std::shared_ptr<PDFFont> font;
    };
    std::unordered_map<pdf::Object::ID, Entry, pdf::ObjectIDHash> fonts_;
};

}  // namespace tavrel
