#include "TavrelKit/key/ProjectKey.hpp"

#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace tavrel {
namespace {

struct EntryKindInfo {
    std::string_view raw;
    std::u16string_view raw16;
    ValueKind valueKind;
    std::u16string_view group;
    std::string_view plural;
};

constexpr std::array<EntryKindInfo, 7> entryKindInfo{{
    {"firstName", u"firstName", ValueKind::name, u"word", "first names"},
    {"lastName", u"lastName", ValueKind::name, u"word", "last names"},
    {"email", u"email", ValueKind::email, u"email", "e-mail addresses"},
    {"phone", u"phone", ValueKind::phone, u"phone", "phone numbers"},
    {"street", u"street", ValueKind::address, u"street", "streets"},
    {"city", u"city", ValueKind::address, u"word", "towns"},
    {"zip", u"zip", ValueKind::address, u"zip", "ZIP codes"},
}};

const EntryKindInfo& info(EntryKind kind) { return entryKindInfo[static_cast<std::size_t>(kind)]; }

using text::isASCII;
using text::isTriviallyNFC;

std::u16string lowered(std::u16string_view s) {
    if (!isASCII(s)) return text::lowercased(s);
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

// The characters (extended grapheme clusters) of s. ASCII without CR is one per unit.
std::vector<std::u16string_view> characters(std::u16string_view s) {
    std::vector<std::u16string_view> out;
    if (isASCII(s) && s.find(u'\r') == std::u16string_view::npos) {
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.substr(i, 1));
        return out;
    }
    auto b = text::graphemeBoundaries(s);
    out.reserve(b.size());
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.push_back(s.substr(b[i], b[i + 1] - b[i]));
    return out;
}

std::size_t characterCount(std::u16string_view s) {
    return isASCII(s) && s.find(u'\r') == std::u16string_view::npos ? s.size() : text::graphemeCount(s);
}

// Split at whitespace (line breaks included), empty pieces dropped.
std::vector<std::u16string> whitespacePieces(std::u16string_view s) {
    std::vector<std::u16string> pieces;
    std::u16string current;
    for (auto c : characters(s)) {
        if (text::characterIsWhitespace(c)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::u16string collapsed(std::u16string_view s) {
    std::u16string out;
    for (auto& piece : whitespacePieces(s)) {
        if (!out.empty()) out.push_back(u' ');
        out.append(piece);
    }
    return out;
}

// ---- Normal forms without building characters ----
//
// Every character (grapheme cluster) of a text is a single UTF-16 unit, or CR LF, unless a
// unit at or above U+0300 joins it: combining marks, joiners and spacing marks follow, and
// prepended signs precede, and all of them lie there. So where every whitespace unit and
// every digit has neighbours below U+0300, working unit by unit gives what working
// character by character gives.

// The White_Space property, which is what whitespace characters are split at.
constexpr bool isWhiteUnit(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr bool isASCIIDigitUnit(char16_t c) { return c >= u'0' && c <= u'9'; }

constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool standsAlone(std::u16string_view s, std::size_t i) {
    return (i == 0 || s[i - 1] < 0x300) && (i + 1 == s.size() || s[i + 1] < 0x300);
}

// Whether every unit that `significant` picks out is a character of its own.
template <class Significant>
bool unitsAreCharacters(std::u16string_view s, Significant significant) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (significant(s[i]) && !standsAlone(s, i)) return false;
    return true;
}

constexpr char32_t dropUnit = 0x110000;

// Appends s with its whitespace runs made one space and its ends trimmed; `map` gives each
// unit (or dropUnit). Only for text whose whitespace units stand alone.
template <class Map>
void appendCollapsedUnits(std::u16string& out, std::u16string_view s, Map map) {
    const std::size_t start = out.size();
    bool gap = false;
    for (char16_t unit : s) {
        char32_t m = map(unit);
        if (m == dropUnit) continue;
        auto c = static_cast<char16_t>(m);
        if (isWhiteUnit(c)) {
            gap = out.size() > start;
            continue;
        }
        if (gap) out.push_back(u' ');
        gap = false;
        out.push_back(c);
    }
}

// The ASCII digits of s, when its digits all stand alone (what digitsOnly keeps then).
bool appendDigitUnits(std::u16string& out, std::u16string_view s) {
    if (!unitsAreCharacters(s, isASCIIDigitUnit)) return false;
    for (char16_t c : s)
        if (isASCIIDigitUnit(c)) out.push_back(c);
    return true;
}

// The normal form appended to out; false, with out unchanged, where only the character by
// character form can say.
bool appendNormalFast(std::u16string& out, std::u16string_view t, EntryKind kind) {
    switch (kind) {
    case EntryKind::firstName:
    case EntryKind::lastName:
    case EntryKind::city: {
        if (isASCII(t)) {
            appendCollapsedUnits(out, t, [](char16_t c) { return char32_t(asciiLower(c)); });
            return true;
        }
        std::u16string low = text::lowercased(t);
        if (!unitsAreCharacters(low, isWhiteUnit)) return false;
        appendCollapsedUnits(out, low, [](char16_t c) { return char32_t(c); });
        return true;
    }
    case EntryKind::email: {
        if (!isASCII(t)) return false;
        std::size_t b = 0, e = t.size();
        while (b < e && isWhiteUnit(t[b])) ++b;
        while (e > b && isWhiteUnit(t[e - 1])) --e;
        for (std::size_t i = b; i < e; ++i) out.push_back(asciiLower(t[i]));
        return true;
    }
    case EntryKind::phone: {
        const std::size_t start = out.size();
        if (!appendDigitUnits(out, t)) return false;
        if (out.size() - start == 11 && out[start] == u'1') out.erase(start, 1);
        return true;
    }
    case EntryKind::street: {
        if (isASCII(t)) {
            appendCollapsedUnits(out, t, [](char16_t unit) -> char32_t {
                char16_t c = asciiLower(unit);
                return c == u'.' ? dropUnit : c == u',' ? u' ' : c;
            });
            return true;
        }
        std::u16string low = text::lowercased(t);
        std::erase(low, u'.');
        std::replace(low.begin(), low.end(), u',', u' ');
        if (!unitsAreCharacters(low, isWhiteUnit)) return false;
        appendCollapsedUnits(out, low, [](char16_t c) { return char32_t(c); });
        return true;
    }
    case EntryKind::zip: {
        const std::size_t start = out.size();
        if (!appendDigitUnits(out, t)) return false;
        if (out.size() - start > 5) out.resize(start + 5);
        return true;
    }
    }
    return false;
}

void appendNormal(std::u16string& out, std::u16string_view t, EntryKind kind) {
    if (!appendNormalFast(out, t, kind)) out += ProjectKey::referenceNormalized(t, kind);
}

// prefix + "|" + normal form.
void appendKey(std::u16string& out, std::u16string_view prefix, std::u16string_view t, EntryKind kind) {
    out.reserve(out.size() + prefix.size() + 1 + t.size());
    out.append(prefix);
    out.push_back(u'|');
    appendNormal(out, t, kind);
}

// Buffers for keys that are only looked up, kept per thread so that a lookup allocates
// nothing once they have grown; taken and given back in nested order.
class Scratch {
public:
    Scratch() {
        auto& pool = buffers();
        if (depth() == pool.size()) pool.push_back(std::make_unique<std::u16string>());
        text_ = pool[depth()++].get();
        text_->clear();
    }
    ~Scratch() {
        --depth();
        if (text_->capacity() > 4096) std::u16string().swap(*text_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::u16string& text() { return *text_; }
    operator std::u16string_view() const { return *text_; }

private:
    static std::vector<std::unique_ptr<std::u16string>>& buffers() {
        thread_local std::vector<std::unique_ptr<std::u16string>> pool;
        return pool;
    }
    static std::size_t& depth() {
        thread_local std::size_t d = 0;
        return d;
    }
    std::u16string* text_;
};

bool isDigit(std::u16string_view character) {
    return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9';
}

std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string decimal(uint64_t v) { return ascii(std::to_string(v)); }

std::u16string zeroPadded(uint64_t v, int width) {
    std::u16string digits = decimal(v);
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), u'0');
    return digits;
}

// The last k digits of v (all of them when shorter), padded on the right with "7" to k.
std::u16string trailingDigits(uint64_t v, std::size_t k) {
    std::u16string digits = decimal(v);
    if (digits.size() > k) digits.erase(0, digits.size() - k);
    digits.append(k - digits.size(), u'7');
    return digits;
}

enum class CaseStyle { asDrawn, upper, lower };

std::u16string styled(std::u16string s, CaseStyle style) {
    switch (style) {
    case CaseStyle::upper: return text::uppercased(s);
    case CaseStyle::lower: return lowered(s);
    case CaseStyle::asDrawn: break;
    }
    return s;
}

// Attempts drawn from the original candidate forms; every stored stand-in so far came from them.
constexpr uint64_t plainAttempts = 4000;
// Attempts beyond which a value is given up on: every candidate range is far larger.
constexpr uint64_t maxAttempts = plainAttempts + 60000;
// Failed attempts in a finite candidate range before checking whether the range is used up.
constexpr uint64_t probeAfter = 32;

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
constexpr uint64_t poolPhoneAttempts = 2000;
constexpr std::size_t phoneLines = 100;
constexpr std::size_t widePhones = 800 * phoneLines;

bool counted(unsigned bit) { return bit == commonAreaLines || bit == widePhoneLines; }

// A finite range of attempts whose candidates all come from one small set.
struct CandidateRange {
    uint64_t end = 0;
    unsigned bit = 0;
};

}  // namespace

// ---- Entry kinds ----

std::string_view rawValue(EntryKind kind) { return info(kind).raw; }

std::optional<EntryKind> entryKindFromRaw(std::string_view raw) {
    for (auto kind : allEntryKinds)
        if (info(kind).raw == raw) return kind;
    return std::nullopt;
}

ValueKind valueKind(EntryKind kind) { return info(kind).valueKind; }
std::u16string_view groupWord(EntryKind kind) { return info(kind).group; }

void to_json(nlohmann::json& j, EntryKind k) { j = std::string(rawValue(k)); }
void from_json(const nlohmann::json& j, EntryKind& k) {
    if (!j.is_string()) throw DecodingError();
    auto v = entryKindFromRaw(j.get_ref<const std::string&>());
    if (!v) throw DecodingError();
    k = *v;
}

// ---- Canonical sets and indexes ----

std::u16string canonicalKey(std::u16string_view s) {
    return isTriviallyNFC(s) ? std::u16string(s) : text::nfc(s);
}

namespace detail {

uint64_t nextStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace detail


CanonicalSet::CanonicalSet(CanonicalSet&& other) noexcept
    : table_(std::move(other.table_)), stamp_(std::exchange(other.stamp_, detail::nextStamp())) {
    other.table_.clear();
}

CanonicalSet& CanonicalSet::operator=(CanonicalSet&& other) noexcept {
    if (this == &other) return *this;
    table_ = std::move(other.table_);
    stamp_ = std::exchange(other.stamp_, detail::nextStamp());
    other.table_.clear();
    return *this;
}

bool CanonicalSet::insert(std::u16string_view s) { return insertNumbered(s).second; }

std::pair<std::size_t, bool> CanonicalSet::insertNumbered(std::u16string_view s) {
    auto result = isTriviallyNFC(s) ? table_.insert(s) : table_.insert(text::nfc(s));
    if (result.second) stamp_ = detail::nextStamp();
    return result;
}

bool CanonicalSet::contains(std::u16string_view s) const {
    if (isTriviallyNFC(s)) return table_.find(s) != detail::TextTable::npos;
    return table_.find(text::nfc(s)) != detail::TextTable::npos;
}

CanonicalIndex::CanonicalIndex(const CanonicalIndex& other) { takeKeysOf(other); }

CanonicalIndex& CanonicalIndex::operator=(const CanonicalIndex& other) {
    if (this != &other) takeKeysOf(other);
    return *this;
}

CanonicalIndex::CanonicalIndex(CanonicalIndex&& other) { *this = std::move(other); }

CanonicalIndex& CanonicalIndex::operator=(CanonicalIndex&& other) {
    if (this == &other) return *this;
    // Another key's members stay that key's: their texts are copied.
    if (other.members_) return *this = std::as_const(other);
    table_ = std::move(other.table_);
    positions_ = std::move(other.positions_);
    members_ = nullptr;
    order_.clear();
    other.table_.clear();
    other.positions_.clear();
    return *this;
}

CanonicalIndex::CanonicalIndex(const CanonicalIndex& other, const detail::TextTable& members)
    : positions_(other.positions_), members_(&members), order_(other.order_) {}

void CanonicalIndex::takeKeysOf(const CanonicalIndex& other) {
    if (!other.members_) {
        table_ = other.table_;
        positions_ = other.positions_;
    } else {
        detail::TextTable table;
        std::vector<uint32_t> positions;
        table.reserve(other.size());
        positions.reserve(other.size());
        for (auto [key, position] : other) {
            table.insert(key);
            positions.push_back(static_cast<uint32_t>(position));
        }
        table_ = std::move(table);
        positions_ = std::move(positions);
    }
    members_ = nullptr;
    order_.clear();
}

void CanonicalIndex::reserve(std::size_t n) {
    if (members_) {
        order_.reserve(n);
        return;
    }
    table_.reserve(n);
    positions_.reserve(n);
}

void CanonicalIndex::assign(std::u16string_view key, std::size_t position) {
    if (members_) {
        std::size_t member = isTriviallyNFC(key) ? members_->find(key) : members_->find(text::nfc(key));
        if (member == detail::TextTable::npos) throw std::logic_error("the key is not a member of the taken set");
        assignMember(member, position);
        return;
    }
    if (position > std::numeric_limits<uint32_t>::max()) throw std::length_error("position too large");
    // Room first, so that a text is never indexed without its position.
    if (positions_.size() == positions_.capacity()) positions_.reserve(std::max<std::size_t>(16, 2 * positions_.size()));
    auto [i, added] = isTriviallyNFC(key) ? table_.insert(key) : table_.insert(text::nfc(key));
    if (added)
        positions_.push_back(static_cast<uint32_t>(position));
    else
        positions_[i] = static_cast<uint32_t>(position);
}

void CanonicalIndex::assignMember(std::size_t member, std::size_t position) {
    if (position >= noPosition) throw std::length_error("position too large");
    // Room first, so that a key is never listed without its position.
    if (member >= positions_.size()) positions_.resize(member + 1, noPosition);
    uint32_t& at = positions_[member];
    if (at == noPosition) order_.push_back(static_cast<uint32_t>(member));
    at = static_cast<uint32_t>(position);
}

std::optional<std::size_t> CanonicalIndex::find(std::u16string_view key) const {
    const detail::TextTable& keys = members_ ? *members_ : table_;
    std::size_t i = isTriviallyNFC(key) ? keys.find(key) : keys.find(text::nfc(key));
    if (i == detail::TextTable::npos) return std::nullopt;
    // A member of the taken set need not be a key here.
    if (members_ && (i >= positions_.size() || positions_[i] == noPosition)) return std::nullopt;
    return positions_[i];
}

// ---- Entries and failures ----

bool operator==(const ProjectKey::Entry& a, const ProjectKey::Entry& b) {
    return a.kind == b.kind && text::canonicallyEqual(a.real, b.real) && text::canonicallyEqual(a.standIn, b.standIn);
}

std::size_t ProjectKey::EntryHash::operator()(const Entry& e) const {
    std::size_t h = static_cast<std::size_t>(e.kind);
    h = h * 1000003u ^ text::canonicalHash(e.real);
    return h * 1000003u ^ text::canonicalHash(e.standIn);
}

ProjectKey::Exhausted::Exhausted(EntryKind kind)
    : Failure("This key has run out of unused stand-ins for " + std::string(info(kind).plural) + "."), kind_(kind) {}

// ---- The key ----

ProjectKey::ProjectKey(std::u16string name, UUID id, Date created, std::optional<crypto::SecretBytes> secret)
    : id_(id), name_(std::move(name)), created_(codec::wholeSeconds(created)) {
    if (secret) {
        if (secret->size() != secretLength) throw Failure("A project key’s secret must be 32 bytes.");
        secret_ = std::move(*secret);
    } else {
        secret_ = crypto::SecretBytes(crypto::randomBytes(secretLength));
    }
    mac_ = std::make_shared<const crypto::HMACSHA256>(secret_.bytes());
}

const ProjectKey::Tables& ProjectKey::noTables() {
    static const Tables none;
    return none;
}

bool ProjectKey::holdsTablesAlone() const {
    if (!tables_ || tables_.use_count() > 1) return false;
    // What another key read before letting the tables go happens before this key's changes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

ProjectKey::Tables& ProjectKey::ownTables() {
    if (!tables_)
        tables_ = std::make_shared<Tables>();
    else if (!holdsTablesAlone())
        tables_ = std::make_shared<Tables>(*tables_);
    return *tables_;
}

void ProjectKey::add(Entry entry) {
    Scratch real, realGroup;
    appendKey(real.text(), info(entry.kind).raw16, entry.real, entry.kind);
    if (tables().byReal.contains(real)) return;
    appendKey(realGroup.text(), groupWord(entry.kind), entry.real, entry.kind);
    insertNew(std::move(entry), real, realGroup);
}

void ProjectKey::insertNew(Entry entry, std::u16string_view real, std::u16string_view realGroup) {
    Scratch standInGroup;
    appendKey(standInGroup.text(), groupWord(entry.kind), entry.standIn, entry.kind);
    Tables& t = ownTables();
    std::size_t position = t.entries.size();
    ++kindCounts_[static_cast<std::size_t>(valueKind(entry.kind))];
    t.entries.push_back(std::move(entry));
    revision_.value = detail::nextStamp();
    t.byReal.assign(real, position);
    // The stand-in's group joins taken first: byStandIn finds its keys there.
    if (t.taken.insert(realGroup)) noteTaken(realGroup);
    auto [member, added] = t.taken.insertNumbered(standInGroup);
    if (added) noteTaken(standInGroup);
    t.byStandIn.assignMember(member, position);
}

std::optional<ProjectKey> ProjectKey::grownTo(const ProjectKey& grown, uint64_t copiedAt) const {
    // Copies share the keyed HMAC, so the same one means the same secret and origin.
    if (revision() != copiedAt || grown.mac_ != mac_ || grown.count() < count()) return std::nullopt;
    ProjectKey out = grown;
    out.name_ = name_;
    out.files_ = files_;
    return out;
}

void ProjectKey::shrinkToFit() {
    // Tables shared with another key are that key's too: they are left as they are.
    if (!holdsTablesAlone()) return;
    tables_->entries.shrink_to_fit();
    tables_->byReal.shrinkToFit();
    tables_->byStandIn.shrinkToFit();
    tables_->taken.shrinkToFit();
}

void ProjectKey::reserve(std::size_t entries) {
    if (entries <= count()) return;
    Tables& t = ownTables();
    t.entries.reserve(entries);
    t.byReal.reserve(entries);
    t.taken.reserve(2 * entries);
    t.byStandIn.reserveMembers(entries, 2 * entries);
}

void ProjectKey::noteTaken(std::u16string_view group) {
    static constexpr std::u16string_view prefix = u"phone|";
    if (!group.starts_with(prefix)) return;
    std::u16string_view digits = group.substr(prefix.size());
    if (digits.size() != 10 || digits.substr(3, 5) != u"55501") return;
    for (char16_t c : digits)
        if (c < u'0' || c > u'9') return;
    std::u16string_view area = digits.substr(0, 3);
    if (area < u"200") return;
    if (++widePhonesTaken_ == widePhones) exhaustedRanges_ |= widePhoneLines;
    auto pool = Pools::areaCodes();
    if (std::find(pool.begin(), pool.end(), area) == pool.end()) return;
    if (++poolPhonesTaken_ == pool.size() * phoneLines) exhaustedRanges_ |= commonAreaLines;
}

const ProjectKey::Entry* ProjectKey::findEntry(std::u16string_view real, EntryKind kind) const {
    Scratch key;
    appendKey(key.text(), info(kind).raw16, real, kind);
    auto position = tables().byReal.find(key);
    return position ? &tables().entries[*position] : nullptr;
}

const ProjectKey::Entry* ProjectKey::findEntryForStandIn(std::u16string_view text, EntryKind kind) const {
    Scratch key;
    appendKey(key.text(), groupWord(kind), text, kind);
    auto position = tables().byStandIn.find(key);
    return position ? &tables().entries[*position] : nullptr;
}

bool ProjectKey::isTaken(std::u16string_view text, EntryKind kind) const {
    Scratch key;
    appendKey(key.text(), groupWord(kind), text, kind);
    return tables().taken.contains(key);
}

std::optional<std::u16string> ProjectKey::standIn(std::u16string_view real, EntryKind kind) const {
    if (const Entry* e = findEntry(real, kind)) return e->standIn;
    return std::nullopt;
}

std::optional<ProjectKey::Entry> ProjectKey::entry(std::u16string_view real, EntryKind kind) const {
    if (const Entry* e = findEntry(real, kind)) return *e;
    return std::nullopt;
}

std::optional<ProjectKey::Entry> ProjectKey::entryForStandIn(std::u16string_view text, EntryKind kind) const {
    if (const Entry* e = findEntryForStandIn(text, kind)) return *e;
    return std::nullopt;
}

bool ProjectKey::isStandIn(std::u16string_view text, EntryKind kind) const {
    return findEntryForStandIn(text, kind) != nullptr;
}

std::u16string ProjectKey::normalized(std::u16string_view text, EntryKind kind) {
    std::u16string out;
    appendNormal(out, text, kind);
    return out;
}

void ProjectKey::appendNormalized(std::u16string& out, std::u16string_view text, EntryKind kind) {
    appendNormal(out, text, kind);
}

std::u16string ProjectKey::referenceNormalized(std::u16string_view t, EntryKind kind) {
    switch (kind) {
    case EntryKind::firstName:
    case EntryKind::lastName:
    case EntryKind::city: return collapsed(lowered(t));
    case EntryKind::email: return lowered(text::trimmed(t));
    case EntryKind::phone: {
        std::u16string digits = digitsOnly(t);
        auto chars = characters(digits);
        if (chars.size() == 11 && chars[0] == u"1") return digits.substr(1);
        return digits;
    }
    case EntryKind::street: {
        std::u16string s = lowered(t);
        std::u16string out;
        out.reserve(s.size());
        for (char16_t c : s) {
            if (c == u'.') continue;
            out.push_back(c == u',' ? u' ' : c);
        }
        return collapsed(out);
    }
    case EntryKind::zip: {
        std::u16string digits = digitsOnly(t);
        auto chars = characters(digits);
        if (chars.size() <= 5) return digits;
        std::u16string out;
        for (std::size_t i = 0; i < 5; ++i) out.append(chars[i]);
        return out;
    }
    }
    return std::u16string(t);
}

std::u16string ProjectKey::realKey(std::u16string_view text, EntryKind kind) {
    std::u16string out;
    appendKey(out, info(kind).raw16, text, kind);
    return out;
}

std::u16string ProjectKey::groupKey(std::u16string_view text, EntryKind kind) {
    std::u16string out;
    appendKey(out, groupWord(kind), text, kind);
    return out;
}

// ---- JSON ----

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError();
    return *it;
}

std::u16string textValue(const nlohmann::json& value) {
    if (!value.is_string()) throw DecodingError();
    auto decoded = text::fromUTF8Strict(value.get_ref<const std::string&>());
    if (!decoded) throw DecodingError();
    return std::move(*decoded);
}

}  // namespace

ProjectKey ProjectKey::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError();
    const auto& idValue = member(json, "id");
    if (!idValue.is_string()) throw DecodingError();
    auto id = UUID::parse(std::string_view(idValue.get_ref<const std::string&>()));
    if (!id) throw DecodingError();
    std::u16string name = textValue(member(json, "name"));
    const auto& createdValue = member(json, "created");
    if (!createdValue.is_string()) throw DecodingError();
    auto created = codec::parseISO8601(createdValue.get_ref<const std::string&>());
    if (!created) throw DecodingError();
    const auto& secretValue = member(json, "secret");
    if (!secretValue.is_string()) throw DecodingError();
    auto secretBytes = codec::decodeBase64(secretValue.get_ref<const std::string&>());
    if (!secretBytes) throw DecodingError();
    crypto::SecretBytes secret(std::move(*secretBytes));
    // Any other length would key a weak or unintended draw.
    if (secret.size() != secretLength) throw DecodingError();

    ProjectKey key(std::move(name), *id, *created, std::move(secret));
    auto files = json.find("files");
    if (files != json.end() && !files->is_null()) {
        if (!files->is_array()) throw DecodingError();
        key.files_.reserve(files->size());
        for (const auto& file : *files) key.files_.push_back(textValue(file));
    }
    const auto& entries = member(json, "entries");
    if (!entries.is_array()) throw DecodingError();
    for (const auto& e : entries) {
        if (!e.is_object()) throw DecodingError();
        Entry entry;
        from_json(member(e, "kind"), entry.kind);
        entry.real = textValue(member(e, "real"));
        entry.standIn = textValue(member(e, "standIn"));
        key.add(std::move(entry));
    }
    return key;
}

ProjectKey ProjectKey::decode(std::string_view jsonBytes) {
    nlohmann::json json = nlohmann::json::parse(jsonBytes, nullptr, false);
    if (json.is_discarded()) throw DecodingError();
    struct WipeSecret {
        nlohmann::json& json;
        ~WipeSecret() {
            auto it = json.is_object() ? json.find("secret") : json.end();
            if (it != json.end() && it->is_string()) crypto::wipe(it->get_ref<std::string&>());
        }
    } wipe{json};
    return fromJSON(json);
}

nlohmann::json ProjectKey::toJSON() const {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : tables().entries)
        entries.push_back({{"kind", std::string(rawValue(e.kind))},
                           {"real", text::utf8(e.real)},
                           {"standIn", text::utf8(e.standIn)}});
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : files_) files.push_back(text::utf8(f));
    return nlohmann::json{{"created", codec::iso8601(created_)},
                          {"entries", std::move(entries)},
                          {"files", std::move(files)},
                          {"id", id_.string()},
                          {"name", text::utf8(name_)},
                          {"secret", codec::base64(secret_.bytes())}};
}

crypto::SecretBytes ProjectKey::encoded() const {
    nlohmann::json json = toJSON();
    crypto::SecretBytes out(codec::jsonText(json));
    crypto::wipe(json["secret"].get_ref<std::string&>());
    return out;
}

// ---- The stand-in draw ----

// Everything about one real value that its candidates share, worked out once.
class StandInDraw {
public:
    StandInDraw(const ProjectKey& key, EntryKind kind, std::u16string_view real, std::u16string_view normal,
                std::u16string_view seed)
        : key_(key), kind_(kind), real_(real), normal_(normal), seed_(text::utf8(seed) + "|") {
        switch (kind) {
        case EntryKind::firstName:
        case EntryKind::lastName:
        case EntryKind::city: caseStyle_ = caseStyleOf(real); break;
        case EntryKind::street:
            caseStyle_ = caseStyleOf(real);
            shortStreetType_ = wantsShortType(real);
            break;
        case EntryKind::zip: zipPlus4_ = digitCount(real) == 9; break;
        case EntryKind::phone: sevenDigits_ = characterCount(normal) == 7; break;
        case EntryKind::email: parseEmail(); break;
        }
    }

    bool sevenDigitPhone() const { return kind_ == EntryKind::phone && sevenDigits_; }

    uint64_t draw(uint64_t attempt, std::string_view tag) const {
        // A range's place and its candidate come from the same draws; the last ones are kept.
        for (const auto& kept : lastDraws_)
            if (kept.valid && kept.attempt == attempt && kept.tag == tag) return kept.value;
        const uint64_t value = freshDraw(attempt, tag);
        KeptDraw& kept = lastDraws_[nextKept_];
        kept.valid = true;
        kept.attempt = attempt;
        kept.tag.assign(tag);
        kept.value = value;
        nextKept_ = (nextKept_ + 1) % lastDraws_.size();
        return value;
    }

    uint64_t freshDraw(uint64_t attempt, std::string_view tag) const {
        std::string& message = message_;
        message.assign(seed_);
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, attempt);
        message.append(digits, end);
        message += '|';
        message += tag;
        ++key_.draws_;
        crypto::Digest d = key_.mac_->mac(message);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | d[i];
        return v;
    }

    // One candidate. `tenDigits` asks a seven-digit phone for the ten-digit form.
    std::u16string candidate(uint64_t a, bool tenDigits = false) const {
        switch (kind_) {
        case EntryKind::firstName:
        case EntryKind::lastName: {
            auto pool = kind_ == EntryKind::firstName ? Pools::firstNames() : Pools::lastNames();
            std::u16string name;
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
                town += townName(a, "s2", "e2");
            } else if (a > 599) {
                town += u" ";
                town += Pools::cityTails()[a % Pools::cityTails().size()];
            }
            return styled(std::move(town), caseStyle_);
        }
        case EntryKind::street: {
            auto types = Pools::streetTypes();
            const StreetType& type = types[draw(a, "t") % types.size()];
            std::u16string out = decimal(draw(a, "n") % 9980 + 10);
            out += u" ";
            out += Pools::streetNames()[draw(a, "s") % Pools::streetNames().size()];
            out += u" ";
            out += shortStreetType_ ? type.shortForm : type.full;
            return styled(std::move(out), caseStyle_);
        }
        case EntryKind::zip: {
            std::u16string five = zeroPadded(draw(a, "") % 89900 + 10000, 5);
            if (zipPlus4_) return five + u"-" + zeroPadded(draw(a, "4") % 10000, 4);
            return five;
        }
        case EntryKind::phone: {
            std::u16string line = u"01" + zeroPadded(draw(a, "l") % 100, 2);
            if (sevenDigits_ && !tenDigits) return u"555" + line;
            std::u16string area = a >= poolPhoneAttempts ? decimal(draw(a, "x") % 800 + 200)
                                           : std::u16string(Pools::areaCodes()[draw(a, "") % Pools::areaCodes().size()]);
            return area + u"555" + line;
        }
        case EntryKind::email: return emailCandidate(a);
        }
        return {};
    }

    std::u16string emailCandidate(uint64_t a) const {
        auto domains = Pools::emailDomains();
        std::u16string domain(domains[draw(a, "d") % domains.size()]);
        if (a <= 49)
            if (auto structured = structuredEmail(a)) return *structured + u"@" + domain;
        return fallbackEmail(a) + u"@" + domain;
    }

    // The finite candidate ranges below the widened attempts, with the attempt where each ends.
    std::optional<CandidateRange> rangeAt(uint64_t a) const {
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
    static std::size_t rangeSize(unsigned bit) {
        const std::size_t towns = Pools::townStarts().size() * Pools::townEnds().size();
        switch (bit) {
        case firstNameSingles: return Pools::firstNames().size();
        case lastNameSingles: return Pools::lastNames().size();
        case plainTowns: return towns;
        case tailedTowns: return towns * Pools::cityTails().size();
        case sevenDigitLines: return phoneLines;
        default: return 0;
        }
    }

    // The place in the range of the candidate of attempt `a`, from the same draws as candidate().
    std::size_t rangeIndex(uint64_t a, unsigned bit) const {
        auto town = [&] {
            return draw(a, "s") % Pools::townStarts().size() * Pools::townEnds().size() +
                   draw(a, "e") % Pools::townEnds().size();
        };
        switch (bit) {
        case firstNameSingles: return draw(a, "") % Pools::firstNames().size();
        case lastNameSingles: return draw(a, "") % Pools::lastNames().size();
        case plainTowns: return town();
        case tailedTowns: return town() * Pools::cityTails().size() + a % Pools::cityTails().size();
        case sevenDigitLines: return draw(a, "l") % phoneLines;
        default: return 0;
        }
    }

    static std::u16string rangeCandidate(unsigned bit, std::size_t i) {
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

private:
    static CaseStyle caseStyleOf(std::u16string_view real) {
        if (isASCII(real)) {
            // What matchCase decides for ASCII: two letters or more, all of one case.
            std::size_t upper = 0, lower = 0;
            for (char16_t c : real) {
                upper += c >= u'A' && c <= u'Z';
                lower += c >= u'a' && c <= u'z';
            }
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
    static std::size_t digitCount(std::u16string_view real) {
        Scratch digits;
        if (appendDigitUnits(digits.text(), real)) return digits.text().size();
        return characterCount(digitsOnly(real));
    }

    // The last whitespace-separated piece of real.
    static std::u16string lastPiece(std::u16string_view real) {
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

    static bool wantsShortType(std::u16string_view real) {
        std::u16string last;
        for (char16_t c : lowered(lastPiece(real)))
            if (c != u'.') last.push_back(c);
        static const auto types = [] {
            std::vector<std::pair<std::u16string, std::u16string>> lower;
            for (const auto& type : Pools::streetTypes()) lower.emplace_back(lowered(type.shortForm), lowered(type.full));
            return lower;
        }();
        for (const auto& [shortForm, full] : types)
            if (shortForm == last && full != last) return true;
        return false;
    }

    std::u16string townName(uint64_t a, std::string_view startTag, std::string_view endTag) const {
        auto starts = Pools::townStarts();
        auto ends = Pools::townEnds();
        return std::u16string(starts[draw(a, startTag) % starts.size()]) +
               std::u16string(ends[draw(a, endTag) % ends.size()]);
    }

    void parseEmail() {
        std::vector<std::u16string> pieces;
        std::u16string current;
        auto chars = characters(real_);
        for (auto c : chars) {
            if (c == u"@") {
                if (!current.empty()) pieces.push_back(std::move(current));
                current.clear();
            } else {
                current.append(c);
            }
        }
        if (!current.empty()) pieces.push_back(std::move(current));
        local_ = lowered(pieces.empty() ? std::u16string_view(real_) : std::u16string_view(pieces.front()));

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

    std::optional<std::u16string> structuredEmail(uint64_t a) const {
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
                auto name = key_.standIn(prefix, EntryKind::firstName);
                if (!name) name = key_.standIn(prefix, EntryKind::lastName);
                if (!name) return std::nullopt;
                result = lowered(*name);
                mapped = true;
            }
            if (digits > 0) result += trailingDigits(draw(a, "p" + std::to_string(i)) % 10'000'000'000ull, digits);
            results.push_back(std::move(result));
        }
        if (!mapped) return std::nullopt;
        std::u16string out = results[0];
        for (std::size_t i = 0; i < separators_.size(); ++i) out += separators_[i] + results[i + 1];
        if (a > 0) out += decimal(a);
        return out;
    }

    std::u16string fallbackEmail(uint64_t a) const {
        std::u16string first = lowered(Pools::firstNames()[draw(a, "f") % Pools::firstNames().size()]);
        std::u16string last = lowered(Pools::lastNames()[draw(a, "l") % Pools::lastNames().size()]);
        std::u16string out;
        if (!separators_.empty())
            out = first + separators_.front() + last;
        else if (localLength_ > 8)
            out = first + last;
        else
            out = std::u16string(characters(first).front()) + last;
        if (localTrailingDigits_ > 0)
            out += trailingDigits(draw(a, "t") % 10'000'000'000ull, std::min<std::size_t>(localTrailingDigits_, 4));
        if (a >= 3000) out += decimal(a);
        return out;
    }

    const ProjectKey& key_;
    EntryKind kind_;
    std::u16string real_;
    std::u16string normal_;
    std::string seed_;  // UTF-8 of the seed and its bar
    mutable std::string message_;  // reused by draw()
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

uint64_t ProjectKey::draw(std::u16string_view seed, uint64_t attempt, std::u16string_view tag) const {
    StandInDraw d(*this, EntryKind::firstName, {}, {}, seed);
    return d.draw(attempt, text::utf8(tag));
}

std::u16string ProjectKey::candidate(EntryKind kind, std::u16string_view real, std::u16string_view normal,
                                     uint64_t attempt) const {
    std::u16string seed = ascii(rawValue(kind)) + u"|" + std::u16string(normal);
    return StandInDraw(*this, kind, real, normal, seed).candidate(attempt);
}

std::u16string ProjectKey::emailCandidate(std::u16string_view real, std::u16string_view seed, uint64_t attempt) const {
    return StandInDraw(*this, EntryKind::email, real, normalized(real, EntryKind::email), seed).emailCandidate(attempt);
}

bool ProjectKey::isAcceptable(std::u16string_view candidate, EntryKind kind, const CanonicalSet& words,
                              const CanonicalSet& values) const {
    Scratch group;
    appendKey(group.text(), groupWord(kind), candidate, kind);
    if (taken().contains(group) || values.contains(group)) return false;
    if (kind != EntryKind::firstName && kind != EntryKind::lastName && kind != EntryKind::city) return true;
    if (words.contains(std::u16string_view(group).substr(groupWord(kind).size() + 1))) return false;
    Scratch piece;
    std::size_t start = 0;
    while (start <= candidate.size()) {
        std::size_t dash = candidate.find(u'-', start);
        if (dash == std::u16string_view::npos) dash = candidate.size();
        if (dash > start) {
            std::u16string_view part = candidate.substr(start, dash - start);
            if (isASCII(part)) {
                piece.text().clear();
                for (char16_t c : part) piece.text().push_back(asciiLower(c));
                if (words.contains(piece)) return false;
            } else if (words.contains(lowered(part))) {
                return false;
            }
        }
        start = dash + 1;
    }
    return true;
}

std::u16string ProjectKey::standIn(std::u16string_view real, EntryKind kind, const Reserved& reserved) {
    return standInEntry(real, kind, reserved).standIn;
}

ProjectKey::RangeWalk& ProjectKey::rangeWalk(unsigned bit, const Reserved& reserved) {
    RangeWalk& walk = rangeWalks_[static_cast<std::size_t>(std::countr_zero(bit))];
    if (walk.wordsStamp != reserved.words.stamp() || walk.valuesStamp != reserved.values.stamp() ||
        walk.unacceptable.empty()) {
        walk = RangeWalk{reserved.words.stamp(), reserved.values.stamp(), 0, false, {}};
        walk.unacceptable.resize(StandInDraw::rangeSize(bit));
    }
    return walk;
}

const ProjectKey::Entry& ProjectKey::standInEntry(std::u16string_view real, EntryKind kind, const Reserved& reserved) {
    std::u16string normal = normalized(real, kind);
    // The seed is the real key: kind, "|", normal form.
    std::u16string seed = std::u16string(info(kind).raw16) + u"|" + normal;
    if (auto position = tables().byReal.find(seed)) return tables().entries[*position];
    StandInDraw drawer(*this, kind, real, normal, seed);
    // The real value is not in the key (it was looked up above, and nothing was added since):
    // its real key is the seed, and its group key is made of the normal form at hand.
    auto accept = [&](std::u16string candidate) -> const Entry& {
        Scratch realGroup;
        realGroup.text().append(groupWord(kind)).append(u"|").append(normal);
        insertNew(Entry{kind, std::u16string(real), std::move(candidate)}, seed, realGroup);
        return tables().entries.back();
    };

    // The attempts as drawn everywhere: the first acceptable candidate wins. Finite ranges of
    // candidates that are used up are skipped without drawing, which changes no result.
    uint64_t failedInRange = 0;
    bool rangeChecked = false;
    for (uint64_t a = 0; a < plainAttempts;) {
        auto range = drawer.rangeAt(a);
        if (range && (exhaustedRanges_ & range->bit)) {
            a = range->end;
            continue;
        }
        // Within a walked range, a candidate refused before is refused again without being made.
        RangeWalk* known = range && !counted(range->bit) ? &rangeWalk(range->bit, reserved) : nullptr;
        const std::size_t place = known ? drawer.rangeIndex(a, range->bit) : 0;
        if (!known || !known->unacceptable[place]) {
            std::u16string candidate = drawer.candidate(a);
            if (isAcceptable(candidate, kind, reserved.words, reserved.values)) return accept(std::move(candidate));
            if (known) known->unacceptable[place] = true;
        }
        ++a;
        if (!range) continue;
        if (a == range->end) {
            failedInRange = 0;
            rangeChecked = false;
            continue;
        }
        if (rangeChecked || counted(range->bit) || ++failedInRange < probeAfter) continue;
        rangeChecked = true;
        // Walk the range for an acceptable candidate. Those before the first one not taken
        // stay taken (taken only grows), so the walk starts there, or where the last walk
        // against the same reserved sets stopped.
        std::size_t& takenPrefix = rangeTakenPrefix_[static_cast<std::size_t>(std::countr_zero(range->bit))];
        RangeWalk& walk = rangeWalk(range->bit, reserved);
        std::size_t i = std::max(takenPrefix, walk.next);
        bool inPrefix = i == takenPrefix;
        bool takenAlone = !(walk.untakenSeen && walk.next > takenPrefix), all = true;
        for (const std::size_t n = StandInDraw::rangeSize(range->bit); i < n; ++i) {
            std::u16string c = StandInDraw::rangeCandidate(range->bit, i);
            bool taken = isTaken(c, kind);
            inPrefix = inPrefix && taken;
            if (inPrefix) takenPrefix = i + 1;
            if (taken) {
                walk.unacceptable[i] = true;
                continue;
            }
            takenAlone = false;
            if (isAcceptable(c, kind, reserved.words, reserved.values)) {
                all = false;
                break;
            }
            walk.unacceptable[i] = true;
            walk.untakenSeen = true;
        }
        walk.next = i;
        if (all && takenAlone) exhaustedRanges_ |= range->bit;
        if (all) {
            a = range->end;
            failedInRange = 0;
            rangeChecked = false;
        }
    }

    // Never store a stand-in that is taken or reserved: it would restore to the wrong value.
    // A seven-digit number whose hundred stand-ins are gone gets a ten-digit one instead.
    bool tenDigits = drawer.sevenDigitPhone();
    if (kind == EntryKind::phone && (exhaustedRanges_ & widePhoneLines)) throw Exhausted(kind);
    for (uint64_t a = tenDigits ? 0 : plainAttempts; a < maxAttempts; ++a) {
        if (tenDigits && a < poolPhoneAttempts && (exhaustedRanges_ & commonAreaLines)) a = poolPhoneAttempts;
        std::u16string candidate = drawer.candidate(a, tenDigits);
        if (isAcceptable(candidate, kind, reserved.words, reserved.values)) return accept(std::move(candidate));
    }
    throw Exhausted(kind);
}

}  // namespace tavrel
