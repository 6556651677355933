/*
 * Decodes UTF-16, windows-1252 and ISO-8859-1 bytes into UTF-16 text through ICU, and encodes
 * UTF-16 text as UTF-8 by hand. The decoders share one conversion loop and differ in converter
 * name, strictness and what they do when it gives nothing: windows-1252 hands that to the caller,
 * the others call fatalError. Each conversion opens its own converter, so no state outlives a
 * call.
 */
#include "TavrelKit/text/Encoding.hpp"

#include "TavrelKit/Base.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace tavrel::encoding {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// ICU refuses more than 2^31 source bytes or 2^30 target units per call; stay well below.
constexpr std::size_t chunkLimit = std::size_t{1} << 28;

// Runs one ICU converter over all of `bytes`. With `strict`, a byte without a mapping
// stops the conversion and gives nothing; otherwise ICU substitutes U+FFFD.
// `expectedUnits` sizes the output up front; it grows if the converter needs more.
std::optional<std::u16string> convert(const char* name, std::string_view bytes, std::size_t expectedUnits,
                                      bool strict) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> cnv(ucnv_open(name, &status));
    if (U_FAILURE(status) || !cnv) return std::nullopt;
    if (strict) {
        status = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    std::u16string out(expectedUnits, u'\0');
    std::size_t written = 0;
    const char* src = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    bool flushed = false;
    while (!flushed) {
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(end - src), chunkLimit);
        // Serves as ICU's flush flag: before the final slice, a character cut at the slice's end
        // stays in the converter for the next call to complete.
        const bool last = take == static_cast<std::size_t>(end - src);
        char16_t* target = out.data() + written;
        char16_t* const targetLimit = target + std::min(out.size() - written, chunkLimit);
        // ICU returns at once when handed a failed status, so an overflow from the previous pass
        // must be cleared.
        status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv.get(), reinterpret_cast<UChar**>(&target), reinterpret_cast<const UChar*>(targetLimit),
                       &src, src + take, nullptr, last, &status);
        written = static_cast<std::size_t>(target - out.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // With room left, only the window of chunkLimit units was full, and the next pass
            // moves it on. Otherwise 1000 units grow by 1024, and 8000 by 2000.
            if (out.size() - written < 1024) out.resize(out.size() + std::max<std::size_t>(1024, out.size() / 4));
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        flushed = last && src == end;
    }
    out.resize(written);
    return out;
}

}  // namespace

std::u16string fromUTF16(std::string_view bytes, ByteOrder order) {
    const char* name = order == ByteOrder::littleEndian ? "UTF-16LE" : "UTF-16BE";
    // The extra unit leaves room for the U+FFFD of an odd last byte: 5 bytes give 5 / 2 + 1 = 3.
    auto text = convert(name, bytes, bytes.size() / 2 + 1, false);
    if (!text) fatalError("TavrelKit/text/Encoding", std::string("ICU converter unavailable: ") + name);
    return std::move(*text);
}

std::optional<std::u16string> fromWindows1252(std::string_view bytes) {
    return convert("windows-1252", bytes, bytes.size(), true);
}

std::u16string fromLatin1(std::string_view bytes) {
    // Every byte has a mapping in Latin-1, so strict rejects no input here.
    auto text = convert("ISO-8859-1", bytes, bytes.size(), true);
    if (!text) fatalError("TavrelKit/text/Encoding", "ICU converter unavailable: ISO-8859-1");
    return std::move(*text);
}

void appendUTF8(std::string& out, std::u16string_view s) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII are the common case in tabular data.
        std::size_t j = i;
        while (j < n && s[j] < 0x80) ++j;
        if (j > i) {
            const std::size_t base = out.size();
            out.resize(base + (j - i));
            char* dst = out.data() + base;
            for (std::size_t k = i; k < j; ++k) *dst++ = static_cast<char>(s[k]);
            i = j;
            if (i == n) break;
        }
        char32_t c = s[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // U8_APPEND_UNSAFE does not check, so a lone surrogate would become invalid UTF-8. The
            // unit after it is still unread and gets its own pass.
            c = 0xFFFD;
        }
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        out.append(bytes, static_cast<std::size_t>(length));
    }
}

}  // namespace tavrel::encoding
