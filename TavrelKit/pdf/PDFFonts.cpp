/*
 * Turns the bytes of strings shown with a PDF font into codes that carry text and an advance. The
 * constructor reads the font dictionary once: it settles one-byte or two-byte codes, parses the
 * ToUnicode map, then loads either the descendant font's widths or a simple font's encoding and
 * widths. After that codes() splits strings and asks oneByteCode or twoByteCode, which prefer
 * ToUnicode text and remember their results inside the font. CMap streams pass through TokenReader
 * to a walker for each section kind, which fills code ranges where later entries replace earlier
 * ones. PDFFontCache shares fonts by dictionary identity.
 */
#include "TavrelKit/pdf/PDFFonts.hpp"

#include "TavrelKit/pdf/backend/PDFEncodings.hpp"
#include "TavrelKit/pdf/backend/StandardFonts.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace tavrel {
namespace {

// ToUnicode maps and embedded CMaps are small even for large CJK fonts; past this the stream is
// taken as unreadable rather than decoded into memory.
constexpr std::size_t maxCMapBytes = std::size_t{32} << 20;

// Surrogate pairs join into one scalar and a surrogate left alone becomes U+FFFD, so the result
// holds no surrogates. The reservation is an upper bound, since a pair takes two units but gives
// one scalar.
std::u32string scalarsOf(std::u16string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        // The loop advances only through next, so it relies on codePointAt moving it past i.
        char32_t c = text::codePointAt(s, i, &next);
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        out.push_back(c);
        i = next;
    }
    return out;
}

// The way back from scalarsOf: scalars above U+FFFF become two units, which the reservation does
// not count.
std::u16string unitsOf(std::u32string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char32_t c : s) text::appendCodePoint(out, c);
    return out;
}

// UTF-16 units with lone surrogates repaired, brought into compatibility composition.
std::u32string normalizedScalars(std::u16string_view units) {
    // The trip through UTF-8 comes before NFKC, so composition works on repaired text.
    return scalarsOf(text::nfkc(text::u16(text::utf8(units))));
}

std::u32string normalizedScalar(char32_t c) {
    std::u16string u;
    text::appendCodePoint(u, c);
    return scalarsOf(text::nfkc(u));
}

bool isHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Callers must have checked the byte with isHexDigit; anything that is not a digit or a to f falls
// through to the uppercase formula.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A code as written in a file: negative counts as 0; none when it lies beyond every code a string can show.
std::optional<uint32_t> clippedCode(long long v) {
    if (v < 0) return 0u;
    if (v > static_cast<long long>(PDFFont::maxCode)) return std::nullopt;
    return static_cast<uint32_t>(v);
}

// Cuts a CMap stream into tokens one at a time; a small push-back buffer serves the walker's look-ahead.
class TokenReader {
public:
    explicit TokenReader(std::string_view s) : s_(s) {}

    // Returns none only at the end of the stream, and a pushed-back token comes before fresh
    // input. Dictionary brackets, slashes and parentheses are dropped rather than reported, so a
    // name such as /Identity arrives as the plain word Identity.
    std::optional<PDFFont::Token> next() {
        if (!pushed_.empty()) {
            PDFFont::Token t = std::move(pushed_.back());
            pushed_.pop_back();
            return t;
        }
        using Kind = PDFFont::Token::Kind;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '%') {
                while (i_ < s_.size() && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
                continue;
            }
            if (c == '<') {
                // A double bracket opens a dictionary, not a hex string, so it must be tested
                // before hex digits are read.
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
                    i_ += 2;
                    continue;
                }
                ++i_;
                std::string bytes;
                // The high digit waiting for its partner, or -1 when the next digit starts a new
                // byte.
                int pending = -1;
                while (i_ < s_.size() && s_[i_] != '>') {
                    const unsigned char h = static_cast<unsigned char>(s_[i_++]);
                    // White space and stray characters between digits are ignored, so <00 41> and
                    // <0041> give the same two bytes.
                    if (!isHexDigit(h)) continue;
                    if (pending < 0) {
                        pending = hexValue(h);
                    } else {
                        bytes.push_back(static_cast<char>(pending * 16 + hexValue(h)));
                        pending = -1;
                    }
                }
                // An odd last digit counts as the high half of a byte: <414> gives the bytes 0x41
                // and 0x40.
                if (pending >= 0) bytes.push_back(static_cast<char>(pending * 16));
                if (i_ < s_.size()) ++i_;  // the closing '>'
                return PDFFont::Token{Kind::hex, std::move(bytes)};
            }
            if (c == '[') {
                ++i_;
                return PDFFont::Token{Kind::open, {}};
            }
            if (c == ']') {
                ++i_;
                return PDFFont::Token{Kind::close, {}};
            }
            // A '>' seen here belongs to no hex string, for instance the end of a dictionary. Each
            // of these bytes has to be stepped over, because the word loop below stops on them
            // without advancing.
            if (c <= 32 || c == '>' || c == '/' || c == '(' || c == ')') {
                ++i_;
                continue;
            }
            // The first byte is known not to be a delimiter, so a word has at least one byte and
            // the reader always moves forward.
            const std::size_t start = i_;
            while (i_ < s_.size()) {
                const unsigned char w = static_cast<unsigned char>(s_[i_]);
                if (w <= 32 || std::string_view("<>[]/()%").find(static_cast<char>(w)) != std::string_view::npos)
                    break;
                ++i_;
            }
            return PDFFont::Token{Kind::word, text::utf8(text::fromUTF8(s_.substr(start, i_ - start)))};
        }
        return std::nullopt;
    }

    // Tokens come back last in, first out. The section walkers return at most one before reading
    // again.
    void pushBack(PDFFont::Token t) { pushed_.push_back(std::move(t)); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    std::vector<PDFFont::Token> pushed_;
};

bool isWord(const PDFFont::Token& t) { return t.kind == PDFFont::Token::Kind::word; }
bool isHex(const PDFFont::Token& t) { return t.kind == PDFFont::Token::Kind::hex; }

// A hex source of at most four bytes as a big-endian number.
std::optional<uint32_t> sourceCode(const PDFFont::Token& t) {
    // The four-byte limit keeps the shifts below within 32 bits. An empty hex string passes and
    // gives code 0.
    if (!isHex(t) || t.bytes.size() > 4) return std::nullopt;
    uint32_t v = 0;
    for (char b : t.bytes) v = (v << 8) | static_cast<unsigned char>(b);
    return v;
}

// A single byte becomes one unit of its own, so <41> means U+0041. Longer strings are read in
// big-endian pairs and an odd last byte is dropped: 00 41 00 gives only U+0041.
std::u16string destinationUnits(std::string_view bytes) {
    std::u16string units;
    if (bytes.size() == 1) {
        units.push_back(static_cast<unsigned char>(bytes[0]));
        return units;
    }
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                              static_cast<unsigned char>(bytes[i + 1])));
    return units;
}

void storeSingle(PDFCodeRanges<PDFFont::UnicodeMap::Entry>& entries, uint32_t code, std::string_view bytes) {
    // Sources may be up to four bytes long, so codes no shown string can reach are dropped here.
    if (code > PDFFont::maxCode) return;
    // The null units pointer marks an entry whose text is final; UnicodeMap::text returns it as it
    // stands.
    entries.assign(code, code, PDFFont::UnicodeMap::Entry{PDFFont::destinationText(bytes), nullptr, code});
}

// Reads source and destination pairs until a word appears, normally the section's end marker. Sets
// ended only when the stream runs out, which also stops the loop in parse.
void readCharSection(TokenReader& r, PDFCodeRanges<PDFFont::UnicodeMap::Entry>& entries, bool& ended) {
    for (;;) {
        auto source = r.next();
        if (!source) { ended = true; return; }
        // The word goes back so that parse sees it. If a section lacks its end marker and the next
        // one starts at once, that next section is still recognised.
        if (isWord(*source)) { r.pushBack(std::move(*source)); return; }
        auto dest = r.next();
        if (!dest) { ended = true; return; }
        // A source whose destination is missing is dropped, and the word in its place ends the
        // section.
        if (isWord(*dest)) { r.pushBack(std::move(*dest)); return; }
        auto code = sourceCode(*source);
        // A pair with an overlong source or a non-hex part is skipped, and reading goes on with
        // the next pair.
        if (code && isHex(*dest)) storeSingle(entries, *code, dest->bytes);
    }
}

// Reads groups of low code, high code and destination. The destination is either one hex string,
// counted up across the range, or an array with one string for each code. Stops on a word or at
// the end of the stream, as readCharSection does.
void readRangeSection(TokenReader& r, PDFCodeRanges<PDFFont::UnicodeMap::Entry>& entries, bool& ended) {
    using Kind = PDFFont::Token::Kind;
    for (;;) {
        PDFFont::Token t[3];
        for (auto& slot : t) {
            auto next = r.next();
            if (!next) { ended = true; return; }
            if (isWord(*next)) { r.pushBack(std::move(*next)); return; }
            slot = std::move(*next);
        }
        const auto lo = sourceCode(t[0]), hi = sourceCode(t[1]);
        // The order of the tests matters: with hi at least lo, the unsigned subtraction cannot
        // wrap. The limit allows ranges of up to 65536 codes.
        const bool valid = lo && hi && *hi >= *lo && *hi - *lo <= 65535;
        if (t[2].kind == Kind::hex) {
            if (!valid || *lo > PDFFont::maxCode) continue;
            // Only the top is cut to maxCode. The low end stays, and it is also the point from
            // which text() counts its offset.
            const uint32_t top = std::min(*hi, PDFFont::maxCode);
            // The whole range costs one entry holding the first code's units. The shared pointer
            // lets the pieces of a range split by a later assignment use the same units.
            entries.assign(*lo, top,
                           PDFFont::UnicodeMap::Entry{
                               {}, std::make_shared<const std::u16string>(destinationUnits(t[2].bytes)), *lo});
        } else if (t[2].kind == Kind::open) {
            // Each hex string names the next code; an invalid range's array is read past whole.
            uint64_t index = 0;
            // For <0010> <0012> [<0041> <0042> <0043>] the codes 0x10, 0x11 and 0x12 get A, B and
            // C. Strings beyond the high code are read but not stored, and missing ones leave
            // their codes untouched.
            for (;;) {
                auto next = r.next();
                if (!next) { ended = true; return; }
                if (!isHex(*next)) {
                    // The closing bracket is consumed. Any other token goes back to the outer
                    // loop, where a word ends the section and an opening bracket starts the next
                    // group.
                    if (next->kind != Kind::close) r.pushBack(std::move(*next));
                    break;
                }
                if (valid && index <= *hi - *lo) storeSingle(entries, *lo + static_cast<uint32_t>(index), next->bytes);
                ++index;
            }
        }
    }
}

const std::vector<std::pair<std::string, std::u32string>>& glyphNameList() {
    // Built once, on first use. The values are not yet in compatibility form; scalars() normalizes
    // them at lookup.
    static const std::vector<std::pair<std::string, std::u32string>> list = [] {
        std::vector<std::pair<std::string, std::u32string>> v;
        v.reserve(262);
        v.emplace_back("space", U" ");
        // Ligature names map to their separate letters, so "ffi" gives three scalars.
        for (const char* lig : {"fi", "fl", "ff", "ffi", "ffl"}) {
            std::u32string s;
            for (const char* p = lig; *p; ++p) s.push_back(static_cast<char32_t>(*p));
            v.emplace_back(lig, s);
        }
        const char* digits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        for (int d = 0; d < 10; ++d) v.emplace_back(digits[d], std::u32string(1, U'0' + d));
        const std::pair<const char*, char32_t> named[] = {
            {"exclam", 0x21},         {"quotedbl", 0x22},       {"numbersign", 0x23},    {"dollar", 0x24},
            {"percent", 0x25},        {"ampersand", 0x26},      {"quotesingle", 0x27},   {"quoteright", 0x2019},
            {"quoteleft", 0x2018},    {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"parenleft", 0x28},
            {"parenright", 0x29},     {"asterisk", 0x2A},       {"plus", 0x2B},          {"comma", 0x2C},
            {"hyphen", 0x2D},         {"minus", 0x2212},        {"period", 0x2E},        {"slash", 0x2F},
            {"colon", 0x3A},          {"semicolon", 0x3B},      {"less", 0x3C},          {"equal", 0x3D},
            {"greater", 0x3E},        {"question", 0x3F},       {"at", 0x40},            {"bracketleft", 0x5B},
            {"backslash", 0x5C},      {"bracketright", 0x5D},   {"underscore", 0x5F},    {"bullet", 0x2022},
            {"endash", 0x2013},       {"emdash", 0x2014},       {"ellipsis", 0x2026},    {"exclamdown", 0xA1},
            {"questiondown", 0xBF},   {"germandbls", 0xDF},     {"ae", 0xE6},            {"AE", 0xC6},
            {"oslash", 0xF8},         {"Oslash", 0xD8},         {"oe", 0x153},           {"OE", 0x152},
            {"lslash", 0x142},        {"Lslash", 0x141},        {"degree", 0xB0},        {"section", 0xA7},
            {"copyright", 0xA9},      {"braceleft", 0x7B},      {"bar", 0x7C},           {"braceright", 0x7D},
            {"asciitilde", 0x7E},     {"asciicircum", 0x5E},    {"grave", 0x60},         {"acute", 0xB4},
            {"dotlessi", 0x131},      {"guillemotleft", 0xAB},  {"guillemotright", 0xBB}, {"guilsinglleft", 0x2039},
            {"guilsinglright", 0x203A}, {"quotesinglbase", 0x201A}, {"quotedblbase", 0x201E}, {"cent", 0xA2},
            {"sterling", 0xA3},       {"yen", 0xA5},            {"Euro", 0x20AC},        {"registered", 0xAE},
            {"trademark", 0x2122},    {"dagger", 0x2020},       {"daggerdbl", 0x2021},   {"paragraph", 0xB6},
            {"multiply", 0xD7},       {"divide", 0xF7},         {"plusminus", 0xB1},     {"periodcentered", 0xB7},
            {"nbspace", 0x20},        {"visiblespace", 0x20},   {"softhyphen", 0x2D},    {"ordfeminine", 0xAA},
            {"ordmasculine", 0xBA},   {"onehalf", 0xBD},        {"onequarter", 0xBC},    {"threequarters", 0xBE},
            {"eth", 0xF0},            {"thorn", 0xFE},
            // The capitals of the two letters above: without them an Icelandic name loses its first letter.
            {"Eth", 0xD0},            {"Thorn", 0xDE},
        };
        for (const auto& [name, c] : named) v.emplace_back(name, std::u32string(1, c));
        const std::pair<const char*, char16_t> accents[] = {
            {"acute", 0x301}, {"grave", 0x300}, {"circumflex", 0x302}, {"dieresis", 0x308},
            {"tilde", 0x303}, {"cedilla", 0x327}, {"ring", 0x30A},     {"caron", 0x30C},
        };
        // Every letter is joined with every accent and composed, so "eacute" gives U+00E9. Pairs
        // without a composed character, such as "ncircumflex", stay as a letter followed by a
        // combining mark.
        for (char letter : std::string_view("aeiounyczsAEIOUNYCZS")) {
            for (const auto& [accent, mark] : accents) {
                std::u16string s{static_cast<char16_t>(letter), mark};
                v.emplace_back(std::string(1, letter) + accent, scalarsOf(text::nfc(s)));
            }
        }
        return v;
    }();
    return list;
}

// None when the chosen code page assigns nothing to the byte, which leaves that table slot without
// text.
std::optional<std::u32string> decodedByte(uint8_t byte, bool macRoman) {
    const std::optional<char32_t> c = macRoman ? pdf::macRomanScalar(byte) : pdf::windows1252Scalar(byte);
    if (!c) return std::nullopt;
    return normalizedScalar(*c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Glyph names and destinations

const std::unordered_map<std::string, std::u32string>& PDFFont::glyphNames() {
    static const std::unordered_map<std::string, std::u32string> table(glyphNameList().begin(),
                                                                        glyphNameList().end());
    return table;
}

// Tries the built-in table, then a single ASCII character standing for itself, then "uni" with
// exactly four hex digits: "uni00E9" gives U+00E9. Other names give none, which callers must keep
// apart from empty text.
std::optional<std::u32string> PDFFont::scalars(std::string_view glyphName, bool type3) {
    const auto& table = glyphNames();
    if (auto it = table.find(std::string(glyphName)); it != table.end())
        return scalarsOf(text::nfkc(unitsOf(it->second)));
    if (glyphName.size() == 1 && static_cast<unsigned char>(glyphName[0]) < 0x80) {
        // The table comes first, so a Type 3 glyph called "space" still has text while one called
        // "a" has none.
        if (type3) return std::nullopt;
        return std::u32string(1, static_cast<char32_t>(glyphName[0]));
    }
    if (glyphName.size() == 7 && glyphName.substr(0, 3) == "uni") {
        uint32_t v = 0;
        for (char h : glyphName.substr(3)) {
            if (!isHexDigit(static_cast<unsigned char>(h))) return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(hexValue(static_cast<unsigned char>(h)));
        }
        if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;  // four hex digits stay below U+110000
        return normalizedScalar(v);
    }
    return std::nullopt;
}

std::u32string PDFFont::destinationText(std::string_view bytes) {
    return normalizedScalars(destinationUnits(bytes));
}

// ---------------------------------------------------------------------------------------------
// ToUnicode maps

std::vector<PDFFont::Token> PDFFont::tokens(std::string_view stream) {
    std::vector<Token> out;
    TokenReader r(stream);
    while (auto t = r.next()) out.push_back(std::move(*t));
    return out;
}

// Tokens outside the two section kinds are skipped, so headers and code-space ranges have no
// effect here. Sections are stored in stream order, and a later one wins where codes overlap. A
// stream cut short keeps what was read before the cut.
PDFFont::UnicodeMap PDFFont::UnicodeMap::parse(std::string_view stream) {
    UnicodeMap m;
    TokenReader r(stream);
    bool ended = false;
    while (!ended) {
        auto t = r.next();
        if (!t) break;
        if (!isWord(*t)) continue;
        if (t->bytes == "beginbfchar") readCharSection(r, m.entries_, ended);
        else if (t->bytes == "beginbfrange") readRangeSection(r, m.entries_, ended);
    }
    return m;
}

// For a range, the code's offset is added to the last unit of the first code's text. With first
// code 0x20 and units "a", code 0x22 gives "c".
std::optional<std::u32string> PDFFont::UnicodeMap::text(uint32_t code) const {
    const Entry* e = entries_.find(code);
    if (!e) return std::nullopt;
    if (!e->units) return e->text;
    // An empty destination means the code is named but has no text. It also has to return here
    // because back() needs at least one unit.
    if (e->units->empty()) return std::u32string();
    std::u16string units = *e->units;
    // The sum wraps within the last unit and never carries into the one before. The offset counts
    // from the entry's first code, not from the start of the piece found, so a split range keeps
    // its texts.
    units.back() = static_cast<char16_t>((units.back() + (code - e->first)) & 0xFFFF);
    // Normalizing must follow the addition, since the offset applies to UTF-16 units and
    // composition could change the last one.
    return normalizedScalars(units);
}

// ---------------------------------------------------------------------------------------------
// Code spaces, widths and encodings

std::vector<std::size_t> PDFFont::codeSpaceLengths(std::string_view cmap) {
    // Matches of "<hex digits>" inside each begincodespacerange … endcodespacerange stretch.
    constexpr std::string_view open = "begincodespacerange", close = "endcodespacerange";
    std::vector<std::size_t> lengths;
    std::size_t pos = 0;
    while ((pos = cmap.find(open, pos)) != std::string_view::npos) {
        const std::size_t start = pos + open.size();
        const std::size_t end = cmap.find(close, start);
        // A stretch without its end marker is ignored, and the search ends there.
        if (end == std::string_view::npos) break;
        const std::string_view stretch = cmap.substr(start, end - start);
        std::size_t i = 0;
        while (i < stretch.size()) {
            // Only unbroken digits between brackets count. After a failed match the scan moves on
            // by one character, so a '<' just behind another can still start a match.
            if (stretch[i] != '<') { ++i; continue; }
            std::size_t j = i + 1;
            while (j < stretch.size() && isHexDigit(static_cast<unsigned char>(stretch[j]))) ++j;
            if (j > i + 1 && j < stretch.size() && stretch[j] == '>') {
                // Two digits make a byte: <00> gives 1 and <0000> gives 2. Both ends of a range
                // are listed, so callers must expect duplicates.
                lengths.push_back((j - i - 1) / 2);
                i = j + 1;
            } else {
                ++i;
            }
        }
        pos = end + close.size();
    }
    return lengths;
}

// The array mixes two forms: a first code with a list of widths, and a first code, last code and
// shared width. [10 [500 600] 20 29 250] gives 500 to code 10, 600 to 11 and 250 to 20 through 29.
// Reading stops at the first item that fits neither form and keeps the widths already stored.
PDFCodeRanges<double> PDFFont::parseWidths(const pdf::Object& w) {
    PDFCodeRanges<double> widths;
    const std::size_t n = w.count();
    std::size_t i = 0;
    while (i + 1 < n) {
        const auto c = w.at(i).integer();
        if (!c) break;
        const pdf::Object next = w.at(i + 1);
        if (next.isArray()) {
            // A first code past maxCode stores nothing, but the pair is still stepped over so that
            // the items after it are read.
            const auto first = clippedCode(*c);
            const std::size_t count = next.count();
            if (first) {
                for (std::size_t k = 0; k < count && *first + k <= maxCode; ++k)
                    widths.assign(*first + static_cast<uint32_t>(k), *first + static_cast<uint32_t>(k),
                                  next.at(k).number().value_or(0));
            }
            i += 2;
            continue;
        }
        const auto c2 = next.integer();
        const auto width = w.at(i + 2).number();
        if (!c2 || !width) break;
        const long long lo = std::max(*c, 0LL), hi = std::max(*c2, 0LL);
        // A range that is reversed, spans more than 70000 codes or starts past maxCode is skipped
        // without ending the read. The high end is cut to maxCode, so the narrowing casts lose
        // nothing.
        if (hi >= lo && hi - lo <= 69999 && lo <= static_cast<long long>(maxCode))
            widths.assign(static_cast<uint32_t>(lo), static_cast<uint32_t>(std::min<long long>(hi, maxCode)), *width);
        i += 3;
    }
    return widths;
}

// Fills the table in two layers: the base encoding first, then Differences over it. A slot with
// none means the font dictionary gives no text for that byte; ToUnicode is consulted separately in
// oneByteCode.
std::vector<std::optional<std::u32string>> PDFFont::simpleEncoding(const pdf::Object& font) {
    std::vector<std::optional<std::u32string>> table(256);
    const pdf::Object encoding = font.get("Encoding");
    const std::optional<pdf::Object> encodingDict = encoding.dictionary();
    // Encoding may be a plain name or a dictionary that can carry the name in BaseEncoding.
    std::optional<std::string> base = encoding.name();
    if (!base && encodingDict) base = encodingDict->get("BaseEncoding").name();
    const bool type3 = font.get("Subtype").isName("Type3");
    bool embedded = false;
    if (auto descriptor = font.get("FontDescriptor").dictionary()) {
        embedded = descriptor->get("FontFile").isStream() || descriptor->get("FontFile2").isStream() ||
                   descriptor->get("FontFile3").isStream();
    }

    if (base) {
        const bool mac = *base == "MacRomanEncoding";
        const int last = *base == "StandardEncoding" ? 126 : 255;
        // Bytes below 32 get no text from a base encoding; only Differences can fill those slots.
        for (int b = 32; b <= last; ++b) table[b] = decodedByte(static_cast<uint8_t>(b), mac);
    } else if (!embedded && !type3) {
        // Without a named base, printable ASCII is assumed only when the font is neither embedded
        // nor Type 3. For those two the table stays empty except for Differences.
        for (int b = 32; b <= 126; ++b) table[b] = decodedByte(static_cast<uint8_t>(b), false);
    }

    if (encodingDict) {
        const pdf::Object differences = encodingDict->get("Differences");
        // Codes outside 0…255 are passed over; the bound keeps the running code from overflowing.
        constexpr long long bound = 1LL << 40;
        long long code = -1;
        const std::size_t n = differences.count();
        // A number sets the running code and each name takes the current code, then moves it on.
        // [65 /A /B 97 /uni00E9] sets 65 to A, 66 to B and 97 to U+00E9.
        for (std::size_t i = 0; i < n; ++i) {
            const pdf::Object e = differences.at(i);
            if (auto v = e.integer()) {
                code = std::clamp(*v, -bound, bound);
            } else if (auto name = e.name()) {
                // An unknown name overwrites the slot with none, so the base encoding's text does
                // not show through for a replaced glyph.
                if (code >= 0 && code <= 255) table[static_cast<std::size_t>(code)] = scalars(*name, type3);
                if (code < bound) ++code;
            }
        }
    }
    return table;
}

// ---------------------------------------------------------------------------------------------
// The font

PDFFont::PDFFont(const pdf::Object& object) {
    // For anything but a dictionary the members keep their defaults: codes are one byte long, have
    // no text and get width 0.
    const std::optional<pdf::Object> dict = object.dictionary();
    if (!dict) return;
    const std::optional<std::string> subtype = dict->get("Subtype").name();
    const bool composite = subtype && *subtype == "Type0";
    const pdf::Object encoding = dict->get("Encoding");

    if (composite) {
        if (auto name = encoding.name()) {
            const bool unicode = name->find("UCS2") != std::string::npos || name->find("UTF16") != std::string::npos;
            // Only the Identity names and those containing UCS2 or UTF16 count as reliable. With
            // any other named encoding the font still reads two-byte codes but is flagged.
            unreliable_ = !(name->rfind("Identity", 0) == 0 || unicode);
            codesAreUnicode_ = unicode;
        } else if (encoding.isStream()) {
            const std::string cmap = encoding.streamData(maxCMapBytes).value_or(std::string());
            std::vector<std::size_t> lengths = codeSpaceLengths(cmap);
            // Sorting and removing duplicates reduces the lengths to the set in use: 2, 2, 2
            // becomes {2}. One-byte codes need exactly {1}; a mixed or empty set is flagged
            // unreliable and read as two-byte.
            std::sort(lengths.begin(), lengths.end());
            lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
            oneByteMap_ = lengths == std::vector<std::size_t>{1};
            unreliable_ = !(oneByteMap_ || lengths == std::vector<std::size_t>{2});
        }
        twoBytes_ = !oneByteMap_;
    } else if (subtype && *subtype == "Type3") {
        const pdf::Object matrix = dict->get("FontMatrix");
        // Type 3 widths are scaled by the first matrix entry instead of the usual 0.001. With an
        // entry of 0.01, a width of 50 becomes an advance of 0.5.
        if (matrix.isArray() && matrix.count() > 0) widthScale_ = matrix.at(0).number().value_or(0);
    }

    const pdf::Object toUnicode = dict->get("ToUnicode");
    if (toUnicode.isStream()) {
        // If the stream cannot be read, the map stays empty and text comes from the encoding
        // alone.
        if (auto data = toUnicode.streamData(maxCMapBytes)) map_ = UnicodeMap::parse(*data);
    }

    if (composite) {
        const pdf::Object descendant = dict->get("DescendantFonts").at(0);
        if (descendant.isDictionary()) {
            defaultWidth_ = descendant.get("DW").number().value_or(1000);
            widths_ = parseWidths(descendant.get("W"));
        }
        // Leaves simple_ empty, which oneByteCode relies on to recognise a font without a one-byte
        // table.
        return;
    }

    simple_ = simpleEncoding(*dict);
    const pdf::Object widths = dict->get("Widths");
    if (widths.isArray()) {
        // FirstChar 32 with Widths [250 333] gives 250 to code 32 and 333 to code 33. A negative
        // or missing first code counts as 0.
        const double firstValue = dict->get("FirstChar").number().value_or(0);
        // Only codes up to maxCode can be shown, so a first code past them stores nothing.
        const double first = firstValue > 0 ? std::floor(std::min(firstValue, double(maxCode) + 1)) : 0;
        const std::size_t n = widths.count();
        for (std::size_t i = 0; i < n && first + double(i) <= double(maxCode); ++i) {
            const uint32_t code = static_cast<uint32_t>(first) + static_cast<uint32_t>(i);
            widths_.assign(code, code, widths.at(i).number().value_or(0));
        }
        if (auto descriptor = dict->get("FontDescriptor").dictionary())
            defaultWidth_ = descriptor->get("MissingWidth").number().value_or(0);
    } else {
        // With no Widths array, advances come from the standard font and are measured on demand in
        // width(). The default of 500 covers characters it cannot measure.
        const std::string baseFont = dict->get("BaseFont").name().value_or("Helvetica");
        standard_ = pdf::StandardFont::named(baseFont);
        defaultWidth_ = 500;
    }
}

std::optional<double> PDFFont::storedWidth(uint32_t code) const {
    if (const double* w = widths_.find(code)) return *w;
    return std::nullopt;
}

// Looks in the font's own widths, then at an advance already measured, then asks the standard
// font, and last takes the default. Measuring needs the text, so a code without scalars gets the
// default.
double PDFFont::width(uint8_t byte, const std::optional<std::u32string>& scalars) {
    if (const double* w = widths_.find(byte)) return *w;
    if (measured_[byte]) return *measured_[byte];
    if (standard_ && scalars && !scalars->empty()) {
        const std::optional<double> advance = standard_->advance(unitsOf(*scalars));
        if (!advance) return defaultWidth_;
        // Kept by byte alone, so once an advance is measured, later calls for that byte return it
        // whatever scalars they pass. A failed measurement is not kept.
        measured_[byte] = *advance;
        return *advance;
    }
    return defaultWidth_;
}

// The returned reference points into the font's own array. A filled slot is never written again,
// so it stays valid as long as the font does.
const PDFFont::Code& PDFFont::oneByteCode(uint8_t byte) {
    std::optional<Code>& slot = oneByteCodes_[byte];
    if (!slot) {
        Code c;
        c.scalars = map_.text(byte);
        // Only a code the map does not name falls back to the encoding table. Empty text from the
        // map counts as an answer and is kept.
        if (!c.scalars && !simple_.empty()) c.scalars = simple_[byte];
        // The text has to be settled first, because the standard-font advance is measured from it.
        c.width = width(byte, c.scalars) * widthScale_;
        c.space = byte == 32 && !oneByteMap_;
        slot = std::move(c);
    }
    return *slot;
}

// Returns a copy, unlike oneByteCode. The space flag stays false even for code 32, since word
// spacing belongs to the one-byte code.
PDFFont::Code PDFFont::twoByteCode(uint32_t code) {
    if (auto it = twoByteCodes_.find(code); it != twoByteCodes_.end()) return it->second;
    Code c;
    c.scalars = map_.text(code);
    // Under a Unicode encoding the code itself is the text when the map is silent. Surrogate
    // values are left out because half a pair is not a character.
    if (!c.scalars && codesAreUnicode_ && !(code >= 0xD800 && code <= 0xDFFF))
        c.scalars = std::u32string(1, static_cast<char32_t>(code));
    const double* w = widths_.find(code);
    c.width = (w ? *w : defaultWidth_) * widthScale_;
    twoByteCodes_.emplace(code, c);
    return c;
}

std::vector<PDFFont::Code> PDFFont::codes(std::string_view bytes) {
    std::vector<Code> out;
    if (twoBytes_) {
        out.reserve(bytes.size() / 2);
        // Two bytes form one big-endian code, so 00 41 is 0x41. An odd byte at the end of the
        // string is dropped.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(twoByteCode((static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 8) |
                                      static_cast<unsigned char>(bytes[i + 1])));
    } else {
        out.reserve(bytes.size());
        for (char b : bytes) out.push_back(oneByteCode(static_cast<uint8_t>(b)));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<PDFFont> PDFFontCache::font(const pdf::Object& dictionary) {
    if (!dictionary.isDictionary()) return nullptr;
    const pdf::Object::ID id = dictionary.identity();
    if (auto it = fonts_.find(id); it != fonts_.end()) return it->second.font;
    // Emptying the cache does not end fonts that callers still hold through their shared pointers.
    // A dictionary met again afterwards is read anew into a separate PDFFont.
    if (fonts_.size() >= maxFonts) fonts_.clear();
    auto font = std::make_shared<PDFFont>(dictionary);
    fonts_.emplace(id, Entry{dictionary, font});
    return font;
}

}  // namespace tavrel
