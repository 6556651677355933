/*
 * Turns bytes, UUIDs, dates and JSON values into their stored text, and all but JSON back again.
 * The parsers check shape and range as they read and return nothing for other input. Dates pass
 * through a count of days since 1970, so no time zone or C library calendar takes part. No state
 * is shared between calls, but base64Alphabet and base64Value must stay inverses of each other.
 * Intermediate buffers that may hold content are wiped before they are dropped.
 */
#include "TavrelKit/core/Codec.hpp"

#include "TavrelKit/system/Crypto.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

namespace tavrel {
namespace {

// Takes letters of either case; -1 marks any other character, so callers need only test the sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "=" also gives -1, which is how decodeBase64 turns down padding in a place it has not counted.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last in
    // the year.
    y -= m <= 2;
    // Rounds down for negative years too: -1 belongs to era -1, where plain division would give 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days before a month, counted from March, are (153 * mp + 2) / 5: 0 for March, 31 for April,
    // 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of
// it, day 306 counted from March. That makes mp 10, so the result is 1 January, and the last line
// moves 1969 on to 1970.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
unsigned daysInMonth(int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

}  // namespace

UUID UUID::random() {
    std::string raw = crypto::randomBytes(16);
    UUID id;
    for (std::size_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(raw[i]);
    // The high four bits of byte 6 give the version, 4, and the top two bits of byte 8 the RFC
    // variant, so the fourth group starts with 8, 9, A or B.
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID id;
    std::size_t out = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The groups have even lengths (8, 4, 4, 4, 12), so a pair cannot straddle a hyphen or run
        // past the end, and the 32 digits fill exactly 16 bytes.
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes[out++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return id;
}

std::optional<UUID> UUID::parse(std::u16string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string ascii;
    for (char16_t c : text) {
        // Must come before the narrowing cast, which would turn U+0130 into "0".
        if (c > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    return parse(std::string_view(ascii));
}

std::string UUID::string() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::u16string UUID::uuidString() const {
    std::string s = string();
    return std::u16string(s.begin(), s.end());
}

std::size_t UUIDHash::operator()(const UUID& id) const {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(id.bytes.data()), 16));
}

namespace codec {

std::string base64(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups of four: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended and
    // spill ones over its neighbours.
    auto at = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out.push_back(base64Alphabet[v >> 18 & 63]);
        out.push_back(base64Alphabet[v >> 12 & 63]);
        out.push_back(base64Alphabet[v >> 6 & 63]);
        out.push_back(base64Alphabet[v & 63]);
    }
    std::size_t rest = bytes.size() - i;
    // One byte fills 8 of the 12 bits of two characters, and the rest stay zero: "M" (0x4D) gives
    // "TQ==".
    if (rest == 1) {
        uint32_t v = at(i) << 16;
        out.push_back(base64Alphabet[v >> 18 & 63]);
        out.push_back(base64Alphabet[v >> 12 & 63]);
        out.append("==");
    } else if (rest == 2) {
        uint32_t v = at(i) << 16 | at(i + 1) << 8;
        out.push_back(base64Alphabet[v >> 18 & 63]);
        out.push_back(base64Alphabet[v >> 12 & 63]);
        out.push_back(base64Alphabet[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // At most two "=" are counted. In "====" the first two are then read as digits and refused.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    // Large enough for the whole result, so the string does not reallocate and leave an unwiped
    // copy behind.
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t pad = last ? padding : 0;
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // A padded place shifts in zeros, which keeps the bytes at the same offsets as in a
            // full group.
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            int d = base64Value(text[i + k]);
            if (d < 0) {
                crypto::wipe(out);
                return std::nullopt;
            }
            v = v << 6 | static_cast<uint32_t>(d);
        }
        // Bits below the last whole byte must be zero, so every byte string has one spelling.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) {
            // "TR==" ends here: v is 0x4D1000, with a bit set below the byte 0x4D, while "TQ=="
            // gives 0x4D0000.
            crypto::wipe(out);
            return std::nullopt;
        }
        out.push_back(static_cast<char>(v >> 16 & 0xFF));
        if (pad < 2) out.push_back(static_cast<char>(v >> 8 & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

Date wholeSeconds(Date date) { return std::chrono::floor<std::chrono::seconds>(date); }

int64_t unixSeconds(Date date) {
    // Half a second before 1970 gives 0 here but -1 second from wholeSeconds, so the two differ
    // for earlier dates with a fraction.
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

Date dateFromUnixSeconds(int64_t seconds) {
    // Multiplies up to the clock's ticks, so the seconds must lie in the range that parseISO8601
    // checks before it calls this.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds)));
}

std::string iso8601(Date date) {
    int64_t s = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    // Rounds down so that rem stays within 0 to 86399: s = -1 gives day -1 and rem 86399, which is
    // 1969-12-31T23:59:59Z.
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t rem = s - days * 86400;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                  static_cast<long long>(rem % 60));
    return buf;
}

std::optional<Date> parseISO8601(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
        return std::nullopt;
    // Gives -1 if any character is not a digit, signs and spaces included; the range checks below
    // then reject it, since their lower bounds are 0 or 1.
    auto number = [&](std::size_t from, std::size_t count) -> int {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
        s = number(17, 2);
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
    // Relies on the month check above, because daysInMonth indexes its table with it.
    if (static_cast<unsigned>(d) > daysInMonth(y, static_cast<unsigned>(mo))) return std::nullopt;
    int64_t seconds = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
    // The clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1'000'000'000;
    if (seconds >= limit || seconds <= -limit) return std::nullopt;
    return dateFromUnixSeconds(seconds);
}

// The strict handler makes dump() throw on text that is not valid UTF-8 instead of replacing it.
std::string jsonText(const nlohmann::json& value) {
    // nlohmann's objects are ordered maps of UTF-8 keys, so dump() already sorts by byte order.
    std::string dumped = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    std::size_t slashes = 0;
    for (char c : dumped) slashes += c == '/';
    if (slashes == 0) return dumped;
    // A "/" can only occur inside strings in compact JSON, so escaping every one is safe.
    std::string out;
    // The exact final size, as a slash adds one character, so no half-built copy is left behind by
    // growth.
    out.reserve(dumped.size() + slashes);
    for (char c : dumped) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    crypto::wipe(dumped);
    return out;
}

}  // namespace codec
}  // namespace tavrel
