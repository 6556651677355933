/*
 * Turns a seed, an attempt number and a short tag into a MAC value, and reduces that value to pool
 * indexes and digits that form a replacement for one real text. The constructor reads the style to
 * imitate once, such as letter case or digit count; candidate() then builds the text for an
 * attempt, with wider forms at higher numbers. The range methods number the finite sets behind the
 * lower attempts and must use the same tags, moduli and limits as candidate(). Const methods write
 * a shared message buffer and a ring of kept draws, so calls on one object must not overlap.
 */
#include "TavrelKit/key/StandInDraw.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/Pools.hpp"
#include "TavrelKit/key/KeyText.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tavrel {
using namespace drawing;
using namespace keytext;

namespace {

// Accepts ASCII 0 to 9 only; a digit of another script, or a character of several units, counts as
// no digit.
bool isDigit(std::u16string_view character) {
    return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9';
}

std::u16string decimal(uint64_t v) { return ascii(std::to_string(v)); }

// Pads but never cuts: 7 at width 2 gives "07", while a number longer than width comes back whole.
std::u16string zeroPadded(uint64_t v, int width) {
    std::u16string digits = decimal(v);
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), u'0');
    return digits;
}

// The last k digits of v (all of them when shorter), padded on the right with "7" to k.
std::u16string trailingDigits(uint64_t v, std::size_t k) {
    // For example 12345 with k = 2 gives "45", and 5 with k = 3 gives "577".
    std::u16string digits = decimal(v);
    if (digits.size() > k) digits.erase(0, digits.size() - k);
    // The erase above leaves at most k digits, so this unsigned difference cannot wrap.
    digits.append(k - digits.size(), u'7');
    return digits;
}

}  // namespace

StandInDraw::StandInDraw(DrawSource source, EntryKind kind, std::u16string_view real, std::u16string_view normal,
                         std::u16string_view seed)
    : source_(std::move(source)), kind_(kind) {
    // The message of every draw starts with the seed and its bar; room for the rest is made once.
    message_.reserve(seed.size() + seed.size() / 2 + 32);
    text::appendUTF8(message_, seed);
    message_ += '|';
    // freshDraw cuts the message back to this length, so the seed is converted to UTF-8 only once
    // per object.
    seedLength_ = message_.size();
    switch (kind) {
    case EntryKind::firstName:
    case EntryKind::lastName:
    case EntryKind::city: caseStyle_ = caseStyleOf(real); break;
    case EntryKind::street:
        caseStyle_ = caseStyleOf(real);
        shortStreetType_ = wantsShortType(real);
        break;
    case EntryKind::zip: zipPlus4_ = digitCount(real) == 9; break;
    // Phones are judged by the normal form, while the other kinds read the real text.
    case EntryKind::phone: sevenDigits_ = characterCount(normal) == 7; break;
    case EntryKind::email: parseEmail(real); break;
    }
}

// Returns the value for an attempt and tag, from the kept ones if possible. A hit computes no MAC
// and leaves the source's draw counter alone. Since the value depends only on seed, attempt and
// tag, callers may draw in any order.
uint64_t StandInDraw::draw(uint64_t attempt, std::string_view tag) const {
    // A range's place and its candidate come from the same draws; the last ones are kept.
    for (const auto& kept : lastDraws_)
        if (kept.valid && kept.attempt == attempt && kept.tag == tag) return kept.value;
    const uint64_t value = freshDraw(attempt, tag);
    KeptDraw& kept = lastDraws_[nextKept_];
    kept.valid = true;
    kept.attempt = attempt;
    kept.tag.assign(tag);
    kept.value = value;
    // The slots are reused in turn, so the oldest kept draw is the one overwritten.
    nextKept_ = (nextKept_ + 1) % lastDraws_.size();
    return value;
}

// Authenticates "seed|attempt|tag" and returns the first eight digest bytes as a number. Different
// tags in one attempt give separate values, which is why each part of a candidate has its own tag.
uint64_t StandInDraw::freshDraw(uint64_t attempt, std::string_view tag) const {
    std::string& message = message_;
    message.resize(seedLength_);
    // The largest 64-bit number has 20 digits, so the conversion always fits and its error code
    // needs no check.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, attempt);
    message.append(digits, end);
    message += '|';
    message += tag;
    source_.draws.fetch_add(1, std::memory_order_relaxed);
    crypto::Digest d = source_.mac.mac(message);
    uint64_t v = 0;
    // The first byte ends up most significant, so the value is the same on machines of either byte
    // order.
    for (int i = 0; i < 8; ++i) v = v << 8 | d[i];
    return v;
}

// One candidate. `tenDigits` asks a seven-digit phone for the ten-digit form.
std::u16string StandInDraw::candidate(uint64_t a, bool tenDigits) const {
    switch (kind_) {
    case EntryKind::firstName:
    case EntryKind::lastName: {
        auto pool = kind_ == EntryKind::firstName ? Pools::firstNames() : Pools::lastNames();
        std::u16string name;
        // Draws can repeat a name, so single names get twice as many attempts as the pool has
        // entries: with 200 names, attempts 0 to 399 give one name and 400 onward a hyphenated
        // pair. rangeAt uses the same limit.
        if (a < 2 * pool.size()) {
            name = pool[draw(a, "") % pool.size()];
        } else {
            name = pool[draw(a, "a") % pool.size()];
            name += u"-";
            name += pool[draw(a, "b") % pool.size()];
        }
        return styled(std::move(name), caseStyle_);
    }
    case EntryKind::city: {
        std::u16string town = townName(a, "s", "e");
        if (a >= plainAttempts) {
            // The plain and tailed towns are few; past them, two towns joined like Winston-Salem.
            town += u"-";
            // The second town needs its own tags; with "s" and "e" again it would equal the first.
            town += townName(a, "s2", "e2");
        } else if (a > 599) {
            town += u" ";
            // The tail follows from the attempt number, not from a draw, so consecutive attempts
            // step through the tails. rangeIndex repeats this formula.
            town += Pools::cityTails()[a % Pools::cityTails().size()];
        }
        return styled(std::move(town), caseStyle_);
    }
    case EntryKind::street: {
        auto types = Pools::streetTypes();
        const StreetType& type = types[draw(a, "t") % types.size()];
        // House numbers run from 10 to 9989.
        std::u16string out = decimal(draw(a, "n") % 9980 + 10);
        out += u" ";
        out += Pools::streetNames()[draw(a, "s") % Pools::streetNames().size()];
        out += u" ";
        out += shortStreetType_ ? type.shortForm : type.full;
        return styled(std::move(out), caseStyle_);
    }
    case EntryKind::zip: {
        // The result lies between 10000 and 99899, so it has five digits before any padding; the
        // four-digit extension below does need it, as 42 becomes "0042".
        std::u16string five = zeroPadded(draw(a, "") % 89900 + 10000, 5);
        if (zipPlus4_) return five + u"-" + zeroPadded(draw(a, "4") % 10000, 4);
        return five;
    }
    case EntryKind::phone: {
        // Lines run from 0100 to 0199. The 100 here has to match phoneLines, which rangeIndex uses
        // as the modulus for the same draw.
        std::u16string line = u"01" + zeroPadded(draw(a, "l") % 100, 2);
        if (sevenDigits_ && !tenDigits) return u"555" + line;
        // Past the pool attempts the area code is any number from 200 to 999 instead of a pool
        // entry.
        std::u16string area = a >= poolPhoneAttempts ? decimal(draw(a, "x") % 800 + 200)
                                       : std::u16string(Pools::areaCodes()[draw(a, "") % Pools::areaCodes().size()]);
        return area + u"555" + line;
    }
    case EntryKind::email: return emailCandidate(a);
    }
    return {};
}

std::u16string StandInDraw::emailCandidate(uint64_t a) const {
    auto domains = Pools::emailDomains();
    std::u16string domain(domains[draw(a, "d") % domains.size()]);
    // Attempts 0 to 49 try to keep the shape of the real address. When that yields nothing, the
    // same attempt falls through to the fallback form at once.
    if (a <= 49)
        if (auto structured = structuredEmail(a)) return *structured + u"@" + domain;
    return fallbackEmail(a) + u"@" + domain;
}

// The finite candidate ranges below the widened attempts, with the attempt where each ends.
std::optional<CandidateRange> StandInDraw::rangeAt(uint64_t a) const {
    // Returns the limit just past the last attempt of the range, together with the range's bit.
    // Streets, zips, emails and attempts beyond the limits give nullopt. For a seven-digit phone
    // the range describes the short form only, not the one candidate() builds when tenDigits is
    // set.
    switch (kind_) {
    case EntryKind::firstName:
        if (a < 2 * Pools::firstNames().size()) return CandidateRange{2 * Pools::firstNames().size(), firstNameSingles};
        break;
    case EntryKind::lastName:
        if (a < 2 * Pools::lastNames().size()) return CandidateRange{2 * Pools::lastNames().size(), lastNameSingles};
        break;
    case EntryKind::city:
        if (a < 600) return CandidateRange{600, plainTowns};
        if (a < plainAttempts) return CandidateRange{plainAttempts, tailedTowns};
        break;
    case EntryKind::phone:
        if (sevenDigits_) {
            if (a < plainAttempts) return CandidateRange{plainAttempts, sevenDigitLines};
        } else if (a < poolPhoneAttempts) {
            return CandidateRange{poolPhoneAttempts, commonAreaLines};
        } else if (a < plainAttempts) {
            return CandidateRange{plainAttempts, widePhoneLines};
        }
        break;
    default: break;
    }
    return std::nullopt;
}

// The candidates a range can give, in a fixed order (in some case style; case never
// decides acceptance).
std::size_t StandInDraw::rangeSize(unsigned bit) {
    const std::size_t towns = Pools::townStarts().size() * Pools::townEnds().size();
    switch (bit) {
    case firstNameSingles: return Pools::firstNames().size();
    case lastNameSingles: return Pools::lastNames().size();
    case plainTowns: return towns;
    case tailedTowns: return towns * Pools::cityTails().size();
    case sevenDigitLines: return phoneLines;
    // The two ten-digit phone ranges end here as well, so 0 means the range is not numbered;
    // rangeIndex and rangeCandidate have no case for them either.
    default: return 0;
    }
}

// The place in the range of the candidate of attempt `a`, from the same draws as candidate().
std::size_t StandInDraw::rangeIndex(uint64_t a, unsigned bit) const {
    // Numbers a town as start * ends + end. With 3 ends, start 2 and end 1 give 7, which
    // rangeCandidate splits back into 7 / 3 = 2 and 7 % 3 = 1.
    auto town = [&] {
        return draw(a, "s") % Pools::townStarts().size() * Pools::townEnds().size() +
               draw(a, "e") % Pools::townEnds().size();
    };
    switch (bit) {
    case firstNameSingles: return draw(a, "") % Pools::firstNames().size();
    case lastNameSingles: return draw(a, "") % Pools::lastNames().size();
    case plainTowns: return town();
    // The tail is the fastest-changing part: with 4 tails, town 7 and tail 2 give 30. The attempt
    // must lie inside this range, since candidate() adds a tail only there.
    case tailedTowns: return town() * Pools::cityTails().size() + a % Pools::cityTails().size();
    case sevenDigitLines: return draw(a, "l") % phoneLines;
    default: return 0;
    }
}

// Inverse of rangeIndex: the text at place i, without the case style. The place must be below
// rangeSize(bit), because the pools are indexed without a check.
std::u16string StandInDraw::rangeCandidate(unsigned bit, std::size_t i) {
    auto town = [](std::size_t t) {
        std::u16string out(Pools::townStarts()[t / Pools::townEnds().size()]);
        out += Pools::townEnds()[t % Pools::townEnds().size()];
        return out;
    };
    switch (bit) {
    case firstNameSingles: return std::u16string(Pools::firstNames()[i]);
    case lastNameSingles: return std::u16string(Pools::lastNames()[i]);
    case plainTowns: return town(i);
    case tailedTowns: {
        std::u16string out = town(i / Pools::cityTails().size());
        out += u' ';
        out += Pools::cityTails()[i % Pools::cityTails().size()];
        return out;
    }
    case sevenDigitLines: return u"55501" + zeroPadded(static_cast<uint64_t>(i), 2);
    default: return {};
    }
}

StandInDraw::CaseStyle StandInDraw::caseStyleOf(std::u16string_view real) {
    if (isASCII(real)) {
        // What matchCase decides for ASCII: two letters or more, all of one case.
        std::size_t upper = 0, lower = 0;
        for (char16_t c : real) {
            upper += c >= u'A' && c <= u'Z';
            lower += c >= u'a' && c <= u'z';
        }
        // One letter cannot show a style, so "J" keeps the drawn case, while "JO" gives upper and
        // "Jo" stays as drawn.
        if (upper + lower < 2) return CaseStyle::asDrawn;
        if (lower == 0) return CaseStyle::upper;
        if (upper == 0) return CaseStyle::lower;
        return CaseStyle::asDrawn;
    }
    // matchCase maps the whole replacement, so its answer for a probe gives the style.
    std::u16string probe = matchCase(u"aB", real);
    if (probe == u"AB") return CaseStyle::upper;
    if (probe == u"ab") return CaseStyle::lower;
    return CaseStyle::asDrawn;
}

// The digits of a text, counted as digitsOnly counts them.
std::size_t StandInDraw::digitCount(std::u16string_view real) {
    Scratch digits;
    if (appendDigitUnits(digits.text(), real)) return digits.text().size();
    return characterCount(digitsOnly(real));
}

// The last whitespace-separated piece of real.
std::u16string StandInDraw::lastPiece(std::u16string_view real) {
    // When single units cannot stand for whole characters, the text is split by characters;
    // otherwise a scan from the end finds the piece without building the others. Text that is
    // empty or all whitespace gives an empty string both ways.
    if (!unitsAreCharacters(real, isWhiteUnit)) {
        auto pieces = whitespacePieces(real);
        return pieces.empty() ? std::u16string() : std::move(pieces.back());
    }
    std::size_t end = real.size();
    while (end > 0 && isWhiteUnit(real[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !isWhiteUnit(real[start - 1])) --start;
    return std::u16string(real.substr(start, end - start));
}

// Compares the last word, lowercased and without dots, with the short street types, so "12 Oak
// St." is looked up as "st".
bool StandInDraw::wantsShortType(std::u16string_view real) {
    std::u16string last;
    for (char16_t c : lowered(lastPiece(real)))
        if (c != u'.') last.push_back(c);
    // Built on the first call and shared by all objects afterwards.
    static const auto types = [] {
        std::vector<std::pair<std::u16string, std::u16string>> lower;
        for (const auto& type : Pools::streetTypes()) lower.emplace_back(lowered(type.shortForm), lowered(type.full));
        return lower;
    }();
    for (const auto& [shortForm, full] : types)
        if (shortForm == last && full != last) return true;
    return false;
}

std::u16string StandInDraw::townName(uint64_t a, std::string_view startTag, std::string_view endTag) const {
    auto starts = Pools::townStarts();
    auto ends = Pools::townEnds();
    return std::u16string(starts[draw(a, startTag) % starts.size()]) +
           std::u16string(ends[draw(a, endTag) % ends.size()]);
}

void StandInDraw::parseEmail(std::u16string_view real) {
    std::vector<std::u16string> pieces;
    std::u16string current;
    auto chars = characters(real);
    for (auto c : chars) {
        if (c == u"@") {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next piece.
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    // Empty pieces were dropped, so "@jane" yields "jane"; a text with no piece at all is taken
    // whole.
    local_ = lowered(pieces.empty() ? real : std::u16string_view(pieces.front()));

    // Starting with one token and adding one per separator keeps tokens_ exactly one longer than
    // separators_, which structuredEmail relies on when joining. Neighbouring separators leave an
    // empty token between them.
    tokens_.emplace_back();
    auto localChars = characters(local_);
    localLength_ = localChars.size();
    for (auto c : localChars) {
        if (c == u"." || c == u"-" || c == u"_" || c == u"+") {
            separators_.emplace_back(c);
            tokens_.emplace_back();
        } else {
            tokens_.back().append(c);
        }
    }
    for (auto it = localChars.rbegin(); it != localChars.rend() && isDigit(*it); ++it) ++localTrailingDigits_;
}

std::optional<std::u16string> StandInDraw::structuredEmail(uint64_t a) const {
    std::vector<std::u16string> results;
    bool mapped = false;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        auto chars = characters(tokens_[i]);
        std::size_t letters = 0;
        while (letters < chars.size() && text::characterIsLetter(chars[letters])) ++letters;
        std::u16string prefix;
        for (std::size_t k = 0; k < letters; ++k) prefix.append(chars[k]);
        std::size_t digits = chars.size() - letters;
        for (std::size_t k = letters; k < chars.size(); ++k)
            if (!isDigit(chars[k])) return std::nullopt;
        std::u16string result;
        if (!prefix.empty()) {
            const std::u16string* name = source_.standIn(prefix, EntryKind::firstName);
            if (!name) name = source_.standIn(prefix, EntryKind::lastName);
            if (!name) return std::nullopt;
            result = lowered(*name);
            mapped = true;
        }
        if (digits > 0) {
            // Appended rather than concatenated: GCC 12 warns wrongly about "p" + std::to_string(i).
            std::string tag(1, 'p');
            tag += std::to_string(i);
            // The token's index is in the tag, so two tokens with digits get separate draws. The
            // digit count is kept, and counts beyond the drawn number are filled with 7.
            result += trailingDigits(draw(a, tag) % 10'000'000'000ull, digits);
        }
        results.push_back(std::move(result));
    }
    if (!mapped) return std::nullopt;
    std::u16string out = results[0];
    for (std::size_t i = 0; i < separators_.size(); ++i) out += separators_[i] + results[i + 1];
    // The names do not change between attempts, so the attempt number makes the retries differ.
    if (a > 0) out += decimal(a);
    return out;
}

std::u16string StandInDraw::fallbackEmail(uint64_t a) const {
    std::u16string first = lowered(Pools::firstNames()[draw(a, "f") % Pools::firstNames().size()]);
    std::u16string last = lowered(Pools::lastNames()[draw(a, "l") % Pools::lastNames().size()]);
    std::u16string out;
    // Only the first separator is carried over. Without one, a local part longer than 8 characters
    // gets both names in full and a shorter one an initial and last name, as in "mlopez".
    if (!separators_.empty())
        out = first + separators_.front() + last;
    else if (localLength_ > 8)
        out = first + last;
    else
        out = std::u16string(characters(first).front()) + last;
    if (localTrailingDigits_ > 0)
        out += trailingDigits(draw(a, "t") % 10'000'000'000ull, std::min<std::size_t>(localTrailingDigits_, 4));
    // From attempt 3000 the number itself is appended, so results no longer depend on the pools
    // and drawn digits alone.
    if (a >= 3000) out += decimal(a);
    return out;
}

std::u16string StandInDraw::styled(std::u16string s, CaseStyle style) {
    switch (style) {
    case CaseStyle::upper: return text::uppercased(s);
    case CaseStyle::lower: return lowered(s);
    case CaseStyle::asDrawn: break;
    }
    return s;
}

}  // namespace tavrel
