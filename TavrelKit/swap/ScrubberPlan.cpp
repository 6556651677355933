// Planning the stand-in of one finding: its review-item id, whether the key already maps it,
// and its replacement text laid out like the real value.

#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/core/RestoreForms.hpp"
#include "TavrelKit/swap/ScrubberSupport.hpp"
#include "TavrelKit/text/Regex.hpp"

#include <algorithm>

namespace tavrel {
using namespace scrubber;

namespace {

// A unit word ("Apt", "Suite", "Fl", "#" …) followed by a unit identifier: a number, a letter
// with a number, or a single letter. Street words such as "Ste" in "Ste Catherine St" are not
// followed by an identifier and so are not taken for a unit.
const regex::Pattern& unitSuffixPattern() {
    static const regex::Pattern p(
        u"[,\\s]+(?:(?:apt|apartment|suite|ste|unit|fl|floor|rm|room)\\b\\.?[\\s,]*#?|#)\\s*"
        u"(?:\\p{N}|\\p{L}\\p{N}|\\p{L}(?![\\p{L}\\p{N}]))",
        regex::caseInsensitive, sourceFile);
    return p;
}

// Whether an ASCII text cannot hold a unit: no "#" and none of the unit words in any case.
// Texts beyond ASCII go to the pattern, whose caseless match reaches further.
bool cannotHoldUnit(std::u16string_view text) {
    std::string lower;
    lower.reserve(text.size());
    for (char16_t c : text) {
        if (c >= 0x80 || c == u'#') return false;
        lower.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c));
    }
    static constexpr std::string_view words[] = {"apt", "apartment", "suite", "ste", "unit", "fl", "floor", "rm", "room"};
    return std::none_of(std::begin(words), std::end(words),
                        [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

}  // namespace

// The unit is cut only when what stays holds a word besides the house number.
std::u16string_view scrubber::streetWithoutUnit(std::u16string_view street) {
    if (cannotHoldUnit(street)) return street;
    auto match = unitSuffixPattern().firstMatch(street);
    if (!match || match->range.lower == 0) return street;
    std::u16string_view base = street.substr(0, match->range.lower);
    for (std::size_t i = 0; i < base.size();) {
        std::size_t next = 0;
        if (text::isLetterCategory(text::codePointAt(base, i, &next))) return base;
        i = next;
    }
    return street;
}

AddressLayout scrubber::layoutAddress(const Finding& finding) {
    return layoutAddress(finding.text, finding.address ? &*finding.address : nullptr);
}

AddressLayout scrubber::layoutAddress(std::u16string_view text, const AddressParts* address) {
    std::optional<AddressParts> street;
    const AddressParts& parts = address ? *address : street.emplace(AddressParts{std::u16string(text), {}, {}, {}});
    AddressLayout layout;
    bool placed = true;
    std::size_t position = 0;
    auto place = [&](std::u16string_view value, std::optional<EntryKind> kind) {
        std::size_t at = text.find(value, position);
        if (at == std::u16string_view::npos) {
            if (kind) placed = false;
            return;
        }
        if (kind) layout.pieces.push_back({Range{at, at + value.size()}, *kind});
        position = at + value.size();
    };
    if (parts.street) {
        std::u16string_view base = streetWithoutUnit(*parts.street);
        if (!base.empty()) place(base, EntryKind::street);
    }
    if (parts.city && !parts.city->empty()) place(*parts.city, EntryKind::city);
    if (parts.state && !parts.state->empty()) place(*parts.state, std::nullopt);
    if (parts.zip && !parts.zip->empty()) place(*parts.zip, EntryKind::zip);
    if (!placed || layout.pieces.empty()) {
        layout.whole = true;
        layout.pieces = {AddressPiece{Range{0, text.size()}, EntryKind::street}};
    }
    return layout;
}

PreparedFinding scrubber::prepareFinding(ValueKind kind, std::u16string_view text, const AddressParts* address,
                                         const ProjectKey& key) {
    PreparedFinding prepared;
    if (kind == ValueKind::email) {
        prepared.firstCandidates.push_back(key.firstCandidate(text, EntryKind::email));
    } else if (kind == ValueKind::address) {
        prepared.layout = layoutAddress(text, address);
        prepared.firstCandidates.reserve(prepared.layout.pieces.size());
        for (const AddressPiece& piece : prepared.layout.pieces)
            prepared.firstCandidates.push_back(
                key.firstCandidate(text.substr(piece.range.lower, piece.range.length()), piece.kind));
    }
    return prepared;
}

namespace {

// The text of a piece of an address finding.
std::u16string_view pieceText(const Finding& finding, const AddressPiece& piece) {
    return std::u16string_view(finding.text).substr(piece.range.lower, piece.range.length());
}

// A key file holds UTF-8, where a lone surrogate comes back as U+FFFD: a value holding one
// could be replaced but never found again, so it is not planned.
bool hasLoneSurrogate(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c < 0xD800 || c > 0xDFFF) continue;
        if (c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            ++i;
        else
            return true;
    }
    return false;
}

bool isAllUpperCase(std::u16string_view s) {
    if (text::isASCII(s)) {
        // Upper-casing changes no letter and lower-casing some.
        bool upper = false;
        for (char16_t c : s) {
            if (c >= u'a' && c <= u'z') return false;
            upper = upper || (c >= u'A' && c <= u'Z');
        }
        return upper;
    }
    return text::canonicallyEqual(s, text::uppercased(s)) && !text::canonicallyEqual(s, text::lowercased(s));
}

// Whether a restore finds the whole number again in this form.
bool isRestorable(std::u16string_view formatted, std::u16string_view standIn) {
    std::size_t allDigits = digitsOnly(formatted).size();
    std::u16string wanted = ProjectKey::normalized(standIn, EntryKind::phone);
    bool found = false;
    restoreForms::phonePattern().enumerate(formatted, [&](const regex::Match& m) {
        std::size_t start = m.range.lower;
        while (start < m.range.upper && restoreForms::isPhoneLead(formatted[start])) ++start;
        std::u16string_view matched = formatted.substr(start, m.range.upper - start);
        found = digitsOnly(matched).size() == allDigits && ProjectKey::normalized(matched, EntryKind::phone) == wanted;
        return !found;
    });
    return found;
}

// matchCase, decided at once for an ASCII model as matchCase decides it: two letters or more,
// all of one case.
std::u16string casedLike(std::u16string_view replacement, std::u16string_view model) {
    if (!text::isASCII(model)) return matchCase(replacement, model);
    std::size_t upper = 0, lower = 0;
    for (char16_t c : model) {
        upper += c >= u'A' && c <= u'Z';
        lower += c >= u'a' && c <= u'z';
    }
    if (upper + lower < 2) return std::u16string(replacement);
    if (lower == 0) return text::uppercased(replacement);
    if (upper == 0) return text::lowercased(replacement);
    return std::u16string(replacement);
}

std::u16string standardPhone(std::u16string_view d, bool plus) {
    std::u16string out;
    if (plus) {
        out = u"+1 ";
        out.append(d.substr(0, 3)).append(u"-").append(d.substr(3, 3)).append(u"-").append(d.substr(6));
    } else {
        out = u"(";
        out.append(d.substr(0, 3)).append(u") ").append(d.substr(3, 3)).append(u"-").append(d.substr(6));
    }
    return out;
}

}  // namespace

Scrubber::Failure::Failure(Case c) : tavrel::Failure("The key changed since this file was scanned. Scan it again."), case_(c) {}

std::u16string Scrubber::itemID(const Finding& finding) { return scrubber::itemID(finding.kind, finding.text); }

std::u16string scrubber::itemID(ValueKind kind, std::u16string_view text) {
    std::u16string id(rawValue(kind).begin(), rawValue(kind).end());
    id.push_back(u'|');
    switch (kind) {
    case ValueKind::email: id += ProjectKey::normalized(text, EntryKind::email); break;
    case ValueKind::phone: id += ProjectKey::normalized(text, EntryKind::phone); break;
    case ValueKind::address:
    case ValueKind::name: id += collapsedLower(text); break;
    }
    // Canonically equal texts share one id.
    if (text::isTriviallyNFC(id)) return id;
    return text::nfc(id);
}

bool Scrubber::isAlreadyInKey(const Finding& finding, const ProjectKey& key) {
    // An empty key holds nothing; a name without parts needs nothing of it.
    if (key.count() == 0) return finding.kind == ValueKind::name && finding.nameParts.empty();
    switch (finding.kind) {
    case ValueKind::email: return key.standIn(finding.text, EntryKind::email).has_value();
    case ValueKind::phone: return key.standIn(finding.text, EntryKind::phone).has_value();
    case ValueKind::address: {
        AddressLayout layout = layoutAddress(finding);
        const AddressPiece* street = nullptr;
        for (const auto& piece : layout.pieces)
            if (piece.kind == EntryKind::street) street = &piece;
        return key.standIn(street ? pieceText(finding, *street) : std::u16string_view(finding.text), EntryKind::street)
            .has_value();
    }
    case ValueKind::name:
        return std::all_of(finding.nameParts.begin(), finding.nameParts.end(), [&](const NamePart& part) {
            return key.entry(part.word, part.role == NameRole::first ? EntryKind::firstName : EntryKind::lastName)
                .has_value();
        });
    }
    return false;
}

std::u16string Scrubber::formatPhone(std::u16string_view standIn, std::u16string_view real) {
    std::u16string d(standIn);
    std::u16string realDigits = digitsOnly(real);
    std::optional<std::u16string> poured;
    if (realDigits.size() == d.size())
        poured = layoutDigits(d, real);
    else if (realDigits.size() == d.size() + 1 && realDigits[0] == u'1')
        poured = layoutDigits(u"1" + d, real);
    if (poured && isRestorable(*poured, d)) return *poured;
    // The real layout cannot carry the stand-in so that a restore finds it: use a standard one.
    if (d.size() == 10) return standardPhone(d, !real.empty() && real[0] == u'+');
    if (d.size() >= 3) return d.substr(0, 3) + u"-" + d.substr(3);
    return d + u"-";
}

std::u16string Scrubber::plan(const Finding& finding, ProjectKey& key, const Reserved& reserved,
                              std::vector<ProjectKey::Entry>& entries) {
    std::vector<uint32_t> places;
    std::u16string out = planPlaces(finding, key, reserved, places);
    for (uint32_t p : places) entries.push_back(key.entries()[p]);
    return out;
}

std::u16string scrubber::planPlaces(const Finding& finding, ProjectKey& key, const Reserved& reserved,
                                    std::vector<uint32_t>& places, const PreparedFinding* prepared) {
    if (hasLoneSurrogate(finding.text)) return finding.text;
    // The stand-in as stored: valid until the key grows, at the next draw.
    auto draw = [&](std::u16string_view real, EntryKind kind,
                    const std::u16string* first = nullptr) -> const std::u16string& {
        const ProjectKey::Entry& e = key.standInEntry(real, kind, reserved, first);
        places.push_back(static_cast<uint32_t>(&e - key.entries().data()));
        return e.standIn;
    };
    switch (finding.kind) {
    case ValueKind::email: {
        const std::u16string* first = prepared && !prepared->firstCandidates.empty() && prepared->firstCandidates[0]
                                          ? &*prepared->firstCandidates[0]
                                          : nullptr;
        std::u16string s = draw(finding.text, EntryKind::email, first);
        return isAllUpperCase(finding.text) ? text::uppercased(s) : s;
    }
    case ValueKind::phone: return Scrubber::formatPhone(draw(finding.text, EntryKind::phone), finding.text);
    case ValueKind::address: {
        std::optional<AddressLayout> ownLayout;
        const AddressLayout& layout = prepared ? prepared->layout : ownLayout.emplace(layoutAddress(finding));
        std::vector<std::u16string> standIns;
        standIns.reserve(layout.pieces.size());
        for (std::size_t i = 0; i < layout.pieces.size(); ++i) {
            const AddressPiece& piece = layout.pieces[i];
            const std::u16string_view real = pieceText(finding, piece);
            const std::optional<std::u16string>* first = prepared ? &prepared->firstCandidates[i] : nullptr;
            std::u16string s = draw(real, piece.kind, first && *first ? &**first : nullptr);
            if (piece.kind == EntryKind::zip) {
                // A ZIP shares its entry with the same ZIP+4; a five-digit ZIP keeps five digits, so
                // that a restore does not add an extension the text never had, and a ZIP+4 carries
                // its own extension shifted and its own hyphen, so that a restore gives back this
                // one and not the entry's (for the entry's own, that is the stand-in as drawn).
                const ProjectKey::Entry& e = key.entries()[places.back()];
                if (digitsOnly(real).size() == 5) {
                    s = std::u16string(zipFive(s));
                } else if (auto extension = restoreForms::zipExtension(real)) {
                    s = restoreForms::zipWithExtension(e.standIn, real[5], (*extension + key.zipExtensionShift(e)) % 10000);
                }
            }
            standIns.push_back(std::move(s));
        }
        std::u16string out = finding.text;
        for (std::size_t i = layout.pieces.size(); i-- > 0;)
            out.replace(layout.pieces[i].range.lower, layout.pieces[i].range.length(), standIns[i]);
        return out;
    }
    case ValueKind::name: {
        // The parts from the last to the first; parts that start together keep their order.
        std::vector<const NamePart*> parts;
        parts.reserve(finding.nameParts.size());
        for (const NamePart& part : finding.nameParts) {
            auto at = parts.end();
            while (at != parts.begin() && (*(at - 1))->range.lower < part.range.lower) --at;
            parts.insert(at, &part);
        }
        std::u16string out = finding.text;
        std::size_t limit = out.size();
        for (const NamePart* part : parts) {
            // Parts come from the detector; one that does not fit (or overlaps) is left alone.
            if (part->range.upper > limit || part->range.lower > part->range.upper) continue;
            const std::u16string& s =
                draw(part->word, part->role == NameRole::first ? EntryKind::firstName : EntryKind::lastName);
            out.replace(part->range.lower, part->range.length(), casedLike(s, part->word));
            limit = part->range.lower;
        }
        return out;
    }
    }
    return finding.text;
}

}  // namespace tavrel
