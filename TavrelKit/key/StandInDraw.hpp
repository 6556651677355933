#pragma once
// The draw of one real value's stand-in candidates from a key's secret: the candidate forms,
// the finite ranges they fall in, and the attempts a key walks through.

#include "TavrelKit/key/EntryKind.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

namespace drawing {

// Attempts drawn from the original candidate forms; every stored stand-in so far came from them.
inline constexpr uint64_t plainAttempts = 4000;
// Attempts beyond which a value is given up on: every candidate range is far larger.
inline constexpr uint64_t maxAttempts = plainAttempts + 60000;
// Attempts of a name or town form of several words in which its pieces are checked against
// the key's other stand-ins.
inline constexpr uint64_t pieceAttempts = 16;
// Failed attempts in a finite candidate range before checking whether the range is used up.
inline constexpr uint64_t probeAfter = 32;

enum RangeBit : unsigned {
    firstNameSingles = 1u << 0,
    lastNameSingles = 1u << 1,
    plainTowns = 1u << 2,
    tailedTowns = 1u << 3,
    sevenDigitLines = 1u << 4,
    // Ten-digit candidates are counted as they are taken rather than probed: their ranges
    // hold 11,800 and 80,000 numbers, too many to walk on every draw.
    commonAreaLines = 1u << 5,
    widePhoneLines = 1u << 6,
};

// The ten-digit stand-in form: area code, "555", "01", two digits; the area code of the
// first attempts comes from the pool, later ones from 200 to 999.
inline constexpr uint64_t poolPhoneAttempts = 2000;
inline constexpr std::size_t phoneLines = 100;
inline constexpr std::size_t widePhones = 800 * phoneLines;

inline bool counted(unsigned bit) { return bit == commonAreaLines || bit == widePhoneLines; }

// A finite range of attempts whose candidates all come from one small set.
struct CandidateRange {
    uint64_t end = 0;
    unsigned bit = 0;
};

}  // namespace drawing

// What a draw needs of its key: the keyed HMAC, the count of its computations, and the
// stand-ins of names already mapped (e-mail addresses made of names reuse them).
struct DrawSource {
    const crypto::HMACSHA256& mac;
    std::atomic<uint64_t>& draws;
    // The stored stand-in of a real value, or null; valid while the key does not change.
    std::function<const std::u16string*(std::u16string_view, EntryKind)> standIn;
};

// Everything about one real value that its candidates share, worked out once.
class StandInDraw {
public:
    StandInDraw(DrawSource source, EntryKind kind, std::u16string_view real, std::u16string_view normal,
                std::u16string_view seed);

    bool sevenDigitPhone() const { return kind_ == EntryKind::phone && sevenDigits_; }

    // The value drawn for an attempt and a tag; the last few are kept.
    uint64_t draw(uint64_t attempt, std::string_view tag) const;
    // One candidate. `tenDigits` asks a seven-digit phone for the ten-digit form.
    std::u16string candidate(uint64_t a, bool tenDigits = false) const;
    std::u16string emailCandidate(uint64_t a) const;

    // The finite candidate ranges below the widened attempts, with the attempt where each ends.
    std::optional<drawing::CandidateRange> rangeAt(uint64_t a) const;
    // The candidates a range can give, in a fixed order (in some case style; case never
    // decides acceptance).
    static std::size_t rangeSize(unsigned bit);
    // The place in the range of the candidate of attempt `a`, from the same draws as candidate().
    std::size_t rangeIndex(uint64_t a, unsigned bit) const;
    static std::u16string rangeCandidate(unsigned bit, std::size_t i);

private:
    enum class CaseStyle { asDrawn, upper, lower };

    uint64_t freshDraw(uint64_t attempt, std::string_view tag) const;
    static CaseStyle caseStyleOf(std::u16string_view real);
    static std::u16string styled(std::u16string s, CaseStyle style);
    static std::size_t digitCount(std::u16string_view real);
    static std::u16string lastPiece(std::u16string_view real);
    static bool wantsShortType(std::u16string_view real);
    std::u16string townName(uint64_t a, std::string_view startTag, std::string_view endTag) const;
    void parseEmail(std::u16string_view real);
    std::optional<std::u16string> structuredEmail(uint64_t a) const;
    std::u16string fallbackEmail(uint64_t a) const;

    DrawSource source_;
    EntryKind kind_;
    // UTF-8 of the seed and its bar, then what draw() appends for one draw.
    mutable std::string message_;
    std::size_t seedLength_ = 0;
    struct KeptDraw {
        bool valid = false;
        uint64_t attempt = 0;
        std::string tag;
        uint64_t value = 0;
    };
    mutable std::array<KeptDraw, 2> lastDraws_;
    mutable std::size_t nextKept_ = 0;
    CaseStyle caseStyle_ = CaseStyle::asDrawn;
    bool shortStreetType_ = false;
    bool zipPlus4_ = false;
    bool sevenDigits_ = false;
    std::u16string local_;
    std::vector<std::u16string> tokens_;
    std::vector<std::u16string> separators_;
    std::size_t localLength_ = 0;
    std::size_t localTrailingDigits_ = 0;
};

}  // namespace tavrel
