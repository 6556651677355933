#pragma once
// Strict codecs for the stored JSON forms: standard Base64, whole-second UTC ISO 8601 dates,
// upper-case UUIDs, and the compact sorted JSON writer of key files.

#include "TavrelKit/Base.hpp"

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrel {

using Date = std::chrono::system_clock::time_point;

// Stored JSON that does not have the expected shape; the key file reports it as damaged.
class DecodingError : public Failure {
public:
    enum class Code { wrongFormat };
    explicit DecodingError(Code code = Code::wrongFormat) : Failure(sentence(code)), code_(code) {}
    Code code() const { return code_; }
    static const char* sentence(Code code) {
        switch (code) {
        case Code::wrongFormat: return "The data couldn’t be read because it isn’t in the correct format.";
        }
        return "";
    }

private:
    Code code_;
};

struct UUID {
    std::array<uint8_t, 16> bytes{};

    // A random (version 4) UUID.
    static UUID random();
    // The 36-character hyphenated form, either case; nothing for anything else.
    static std::optional<UUID> parse(std::string_view text);
    static std::optional<UUID> parse(std::u16string_view text);
    // Canonical form: 8-4-4-4-12 upper-case hexadecimal digits.
    std::string string() const;
    std::u16string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

struct UUIDHash {
    std::size_t operator()(const UUID& id) const;
};

namespace codec {

// RFC 4648 standard alphabet with padding, no line breaks.
std::string base64(std::string_view bytes);
// Only the canonical form: length a multiple of four, padding only at the end, no
// whitespace and no stray bits in the last character.
std::optional<std::string> decodeBase64(std::string_view text);

// Drops the fraction of a second (toward the past).
Date wholeSeconds(Date date);
// Seconds since 1970, the fraction truncated toward zero.
int64_t unixSeconds(Date date);
Date dateFromUnixSeconds(int64_t seconds);
// "2025-03-01T10:20:30Z": UTC, whole seconds, zone letter Z.
std::string iso8601(Date date);
// Exactly the form iso8601() writes, with a valid calendar date and time.
std::optional<Date> parseISO8601(std::string_view text);

// Compact JSON with object keys sorted at every level, non-ASCII written as UTF-8 and "/"
// written "\/", as key files have always been written.
std::string jsonText(const nlohmann::json& value);

}  // namespace codec
}  // namespace tavrel
