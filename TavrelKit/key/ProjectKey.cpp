#include "TavrelKit/key/ProjectKey.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/core/RestoreForms.hpp"

#include "TavrelKit/key/KeyText.hpp"
#include "TavrelKit/key/StandInDraw.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace tavrel {
using namespace drawing;
using namespace keytext;

namespace {

using text::isTriviallyNFC;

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
// Unit by unit wherever that gives what character by character gives (see KeyText.hpp).

constexpr char32_t dropUnit = 0x110000;

// Appends s with its whitespace runs made one space and its ends trimmed; `map` gives each
// unit (or dropUnit). Only for text whose whitespace units stand alone.
template <class Map>
void appendCollapsedUnits(std::u16string& out, std::u16string_view s, Map map) {
    // Written in place: a space is written only for a run of whitespace left out, so the
    // result is never longer than s.
    const std::size_t start = out.size();
    out.resize(start + s.size());
    char16_t* const begin = out.data() + start;
    char16_t* p = begin;
    bool gap = false;
    for (char16_t unit : s) {
        char32_t m = map(unit);
        if (m == dropUnit) continue;
        auto c = static_cast<char16_t>(m);
        if (isWhiteUnit(c)) {
            gap = p > begin;
            continue;
        }
        if (gap) *p++ = u' ';
        gap = false;
        *p++ = c;
    }
    out.resize(start + static_cast<std::size_t>(p - begin));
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
        const std::size_t start = out.size();
        out.resize(start + (e - b));
        for (std::size_t i = b; i < e; ++i) out[start + (i - b)] = asciiLower(t[i]);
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

}  // namespace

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
    : Failure(Code::exhausted, "This key has run out of unused stand-ins for " + std::string(pluralName(kind)) + "."),
      kind_(kind) {}

// ---- The key ----

ProjectKey::ProjectKey(std::u16string name, UUID id, Date created, std::optional<crypto::SecretBytes> secret)
    : id_(id), name_(std::move(name)), created_(codec::wholeSeconds(created)) {
    if (secret) {
        if (secret->size() != secretLength)
            throw Failure(Failure::Code::secretLength, "A project key’s secret must be 32 bytes.");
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
    appendKey(real.text(), rawValue16(entry.kind), entry.real, entry.kind);
    if (tables().byReal.contains(real)) return;
    appendKey(realGroup.text(), groupWord(entry.kind), entry.real, entry.kind);
    insertNew(std::move(entry), real, realGroup);
}

void ProjectKey::addGrownEntries(ProjectKey&& copy, std::size_t first, uint64_t drawsBefore) {
    draws_.value.fetch_add(copy.drawsMade() - drawsBefore, std::memory_order_relaxed);
    if (first >= copy.count()) return;
    // The copy's entries move over: it is left without any.
    Tables& from = copy.ownTables();
    std::vector<Entry>& added = from.entries;
    const Texts& fromTexts = *from.texts;
    if (from.groupMembers.size() != 2 * added.size()) throw std::logic_error("a key's entries without their taken members");
    const std::size_t n = added.size() - first;
    reserve(count() + n);
    Tables& t = ownTables();
    Texts& x = t.ownTexts();
    // Each entry's keys are the copy's, in NFC already: its real key, and its groups among the
    // copy's taken members. Their tags, and which real values are here already, are worked out
    // on every core.
    struct Keys {
        std::u16string_view real, realGroup, standInGroup;
        uint32_t realTag = 0, realGroupTag = 0, standInTag = 0;
        uint32_t position = 0;  // in this key; noPosition when the real value is here already
    };
    std::vector<Keys> keys(n);
    for (const uint32_t m : from.byReal.order_)
        if (const uint32_t p = from.byReal.positions_[m]; p >= first && p < added.size()) keys[p - first].real = fromTexts.realKeys.text(m);
    std::atomic<bool> keyless{false};
    parallel::forEach(n, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            Keys& k = keys[i];
            const std::size_t p = first + i;
            if (k.real.empty()) keyless = true;
            k.realGroup = fromTexts.taken.table_.text(from.groupMembers[2 * p]);
            k.standInGroup = fromTexts.taken.table_.text(from.groupMembers[2 * p + 1]);
            k.realTag = detail::SlotIndex::textTag(k.real);
            k.realGroupTag = detail::SlotIndex::textTag(k.realGroup);
            k.standInTag = detail::SlotIndex::textTag(k.standInGroup);
            const std::size_t member = x.realKeys.find(k.real, k.realTag);
            const bool here = member != detail::TextTable::npos && member < t.byReal.positions_.size() &&
                              t.byReal.positions_[member] != CanonicalIndex::noPosition;
            k.position = here ? CanonicalIndex::noPosition : 0;
        }
    });
    if (keyless) throw std::logic_error("a key's entry without its real key");
    // The copy's real values are distinct, so none of them is here because another was added:
    // each table is written in order on a thread of its own, as add() would write it.
    if (t.entries.size() + n >= CanonicalIndex::noPosition) throw std::length_error("too many entries");
    std::size_t next = t.entries.size();
    for (Keys& k : keys)
        if (k.position != CanonicalIndex::noPosition) k.position = static_cast<uint32_t>(next++);
    constexpr std::size_t ahead = 8;
    bool takenGrew = false;
    parallel::forEach(3, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t task = begin; task < end; ++task) {
            if (task == 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (i + ahead < n) x.realKeys.prefetch(keys[i + ahead].realTag);
                    const Keys& k = keys[i];
                    if (k.position == CanonicalIndex::noPosition) continue;
                    t.byReal.assignMember(x.realKeys.insert(k.real, k.realTag).first, k.position);
                }
            } else if (task == 1) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (i + ahead < n) {
                        x.taken.table_.prefetch(keys[i + ahead].realGroupTag);
                        x.taken.table_.prefetch(keys[i + ahead].standInTag);
                    }
                    const Keys& k = keys[i];
                    if (k.position == CanonicalIndex::noPosition) continue;
                    const auto [realGroupMember, realGroupNew] = x.taken.table_.insert(k.realGroup, k.realGroupTag);
                    if (realGroupNew) {
                        takenGrew = true;
                        noteTaken(k.realGroup);
                    }
                    const auto [member, isNew] = x.taken.table_.insert(k.standInGroup, k.standInTag);
                    if (isNew) {
                        takenGrew = true;
                        noteTaken(k.standInGroup);
                    }
                    t.byStandIn.assignMember(member, k.position);
                    t.groupMembers.push_back(static_cast<uint32_t>(realGroupMember));
                    t.groupMembers.push_back(static_cast<uint32_t>(member));
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    if (keys[i].position == CanonicalIndex::noPosition) continue;
                    Entry& e = added[first + i];
                    ++kindCounts_[static_cast<std::size_t>(valueKind(e.kind))];
                    t.entries.push_back(std::move(e));
                    notePieces(x, t.entries.back());
                }
            }
        }
    });
    if (takenGrew) x.taken.stamp_ = detail::nextStamp();
    revision_.value = detail::nextStamp();
    // What the copy knew of its entries goes with them.
    copy.tables_.reset();
    copy.kindCounts_ = {};
    copy.exhaustedRanges_ = 0;
    copy.rangeTakenPrefix_ = {};
    copy.rangeWalks_ = {};
    copy.clashingPieces_ = {};
    copy.poolPhonesTaken_ = 0;
    copy.widePhonesTaken_ = 0;
    copy.revision_ = Revision();
}

void ProjectKey::insertNew(Entry entry, std::u16string_view real, std::u16string_view realGroup,
                           std::u16string_view givenGroup) {
    Scratch madeGroup;
    if (givenGroup.empty()) appendKey(madeGroup.text(), groupWord(entry.kind), entry.standIn, entry.kind);
    const std::u16string_view standInGroup = givenGroup.empty() ? std::u16string_view(madeGroup) : givenGroup;
    Tables& t = ownTables();
    Texts& x = t.ownTexts();
    std::size_t position = t.entries.size();
    ++kindCounts_[static_cast<std::size_t>(valueKind(entry.kind))];
    t.entries.push_back(std::move(entry));
    revision_.value = detail::nextStamp();
    // Each key joins its table first: the indexes find their keys there.
    const std::size_t realMember = (isTriviallyNFC(real) ? x.realKeys.insert(real) : x.realKeys.insert(text::nfc(real))).first;
    t.byReal.assignMember(realMember, position);
    const auto [realGroupMember, realGroupAdded] = x.taken.insertNumbered(realGroup);
    if (realGroupAdded) noteTaken(realGroup);
    auto [member, added] = x.taken.insertNumbered(standInGroup);
    if (added) noteTaken(standInGroup);
    t.byStandIn.assignMember(member, position);
    t.groupMembers.push_back(static_cast<uint32_t>(realGroupMember));
    t.groupMembers.push_back(static_cast<uint32_t>(member));
    notePieces(x, t.entries.back(), standInGroup.substr(groupWord(t.entries.back().kind).size() + 1));
}

namespace {

bool isPieceBreak(char16_t c) { return c == u' ' || restoreForms::isZipHyphen(c); }

// The words of a normal street after its number.
// Calls `f` with each word of a normal street after its number, until `f` says true; whether it did.
template <class F>
bool anyStreetWord(std::u16string_view normal, F f) {
    std::size_t start = 0;
    bool first = true;
    while (start < normal.size()) {
        std::size_t end = normal.find(u' ', start);
        if (end == std::u16string_view::npos) end = normal.size();
        if (end > start) {
            std::u16string_view w = normal.substr(start, end - start);
            const bool number = first && std::any_of(w.begin(), w.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
            first = false;
            if (!number && f(w)) return true;
        }
        start = end + 1;
    }
    return false;
}

// Calls `f` with each piece of a normal name or town, until `f` says true; whether it did.
template <class F>
bool anyPiece(std::u16string_view normal, F f) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= normal.size(); ++i) {
        if (i < normal.size() && !isPieceBreak(normal[i])) continue;
        if (i > start && f(normal.substr(start, i - start))) return true;
        start = i + 1;
    }
    return false;
}

std::vector<std::u16string_view> streetWordsOf(std::u16string_view normal) {
    std::vector<std::u16string_view> words;
    std::size_t start = 0;
    while (start < normal.size()) {
        std::size_t end = normal.find(u' ', start);
        if (end == std::u16string_view::npos) end = normal.size();
        if (end > start) words.push_back(normal.substr(start, end - start));
        start = end + 1;
    }
    if (!words.empty() && std::any_of(words.front().begin(), words.front().end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        words.erase(words.begin());
    return words;
}

}  // namespace

std::vector<std::u16string> ProjectKey::standInPieces(std::u16string_view standIn, EntryKind kind) {
    std::u16string normal = normalized(standIn, kind);
    if (kind == EntryKind::street) {
        std::vector<std::u16string> words;
        for (std::u16string_view w : streetWordsOf(normal)) words.emplace_back(w);
        return words;
    }
    std::vector<std::u16string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= normal.size(); ++i) {
        if (i < normal.size() && !isPieceBreak(normal[i])) continue;
        if (i > start) pieces.push_back(normal.substr(start, i - start));
        start = i + 1;
    }
    return pieces;
}

void ProjectKey::notePieces(Texts& t, const Entry& entry) {
    if (entry.kind != EntryKind::street && groupWord(entry.kind) != u"word") return;
    Scratch normal;
    appendNormal(normal.text(), entry.standIn, entry.kind);
    notePieces(t, entry, normal);
}

void ProjectKey::notePieces(Texts& t, const Entry& entry, std::u16string_view normal) {
    if (entry.kind == EntryKind::street) {
        anyStreetWord(normal, [&](std::u16string_view w) {
            t.streetWords.insert(w);
            return false;
        });
        return;
    }
    if (groupWord(entry.kind) != u"word") return;
    std::size_t count = 0;
    anyPiece(normal, [&](std::u16string_view) { return ++count > 1; });
    if (count < 2) return;
    Scratch pair;
    std::u16string_view previous;
    anyPiece(normal, [&](std::u16string_view piece) {
        t.wordPieces.insert(piece);
        if (!previous.empty()) {
            pair.text().assign(previous).append(1, u'\x01').append(piece);
            t.piecePairs.insert(pair);
        }
        previous = piece;
        return false;
    });
}

bool ProjectKey::isStandInPiece(std::u16string_view word) const {
    const Texts& t = *tables().texts;
    if (t.wordPieces.empty() && t.streetWords.empty()) return false;
    Scratch normal;
    appendNormal(normal.text(), word, EntryKind::firstName);
    return t.wordPieces.contains(normal) || t.streetWords.contains(normal);
}

bool ProjectKey::areNeighbourPieces(std::u16string_view first, std::u16string_view second) const {
    const Texts& t = *tables().texts;
    if (t.piecePairs.empty()) return false;
    Scratch pair;
    appendNormal(pair.text(), first, EntryKind::firstName);
    pair.text().push_back(u'\x01');
    appendNormal(pair.text(), second, EntryKind::firstName);
    return t.piecePairs.contains(pair);
}

bool ProjectKey::clashesWithPieces(std::u16string_view candidate, EntryKind kind, bool pieces) const {
    if (kind != EntryKind::street && groupWord(kind) != u"word") return false;
    Scratch normal;
    appendNormal(normal.text(), candidate, kind);
    return clashesWithPiecesNormal(normal, kind, pieces);
}

bool ProjectKey::clashesWithPiecesNormal(std::u16string_view normal, EntryKind kind, bool pieces) const {
    const Texts& t = *tables().texts;
    if (kind == EntryKind::street) {
        return anyStreetWord(normal, [&](std::u16string_view w) {
            return t.wordPieces.contains(w) || isStandIn(w, EntryKind::firstName);
        });
    }
    if (groupWord(kind) != u"word") return false;
    std::size_t count = 0;
    std::u16string_view whole;
    anyPiece(normal, [&](std::u16string_view piece) {
        if (count++ == 0) whole = piece;
        return count > 1;
    });
    if (count < 2) return t.wordPieces.contains(whole) || t.streetWords.contains(whole);
    if (!pieces) return false;
    return anyPiece(normal, [&](std::u16string_view part) {
        return t.streetWords.contains(part) || isStandIn(part, EntryKind::firstName);
    });
}

std::optional<ProjectKey> ProjectKey::grownTo(const ProjectKey& grown, uint64_t copiedAt,
                                              std::span<const uint32_t> order) const {
    // Copies share the keyed HMAC, so the same one means the same secret and origin.
    if (revision() != copiedAt || grown.mac_ != mac_ || grown.count() < count()) return std::nullopt;
    const std::size_t base = count(), total = grown.count();
    if (order.size() != total - base) return std::nullopt;
    if (total == base) return *this;
    const Tables& g = *grown.tables_;
    const Texts& texts = *g.texts;
    const Tables& mine = tables();
    // Grown took this key's entries, keys and members first, in this key's numbering.
    const std::size_t baseMembers = mine.texts->taken.size();
    constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
    // The rank of each added entry in `order`; every one of them comes once.
    std::vector<uint32_t> rankOf(total - base, none);
    for (std::size_t r = 0; r < order.size(); ++r) {
        const uint32_t p = order[r];
        if (p < base || p >= total || rankOf[p - base] != none) return std::nullopt;
        rankOf[p - base] = static_cast<uint32_t>(r);
    }
    // Each added entry's real key: one was added with each entry.
    std::vector<uint32_t> realKeyOf(total - base, none);
    for (const uint32_t m : g.byReal.order_) {
        const uint32_t p = g.byReal.positions_[m];
        if (p >= base) realKeyOf[p - base] = m;
    }
    // By rank, each added entry's real key and its stand-in's group among grown's taken
    // members; by added member, the first rank at which it is taken.
    std::vector<uint32_t> realMembers(order.size()), standInMembers(order.size());
    std::vector<uint32_t> firstRank(texts.taken.size() - baseMembers, none);
    if (g.groupMembers.size() != 2 * total) return std::nullopt;
    for (std::size_t r = 0; r < order.size(); ++r) {
        const uint32_t p = order[r];
        const uint32_t key = realKeyOf[p - base];
        if (key == none) return std::nullopt;
        const uint32_t realMember = g.groupMembers[2 * p], standInMember = g.groupMembers[2 * p + 1];
        realMembers[r] = key;
        standInMembers[r] = standInMember;
        for (const uint32_t m : {realMember, standInMember})
            if (m >= baseMembers) firstRank[m - baseMembers] = std::min(firstRank[m - baseMembers], static_cast<uint32_t>(r));
    }
    Scratch group;
    // Adding one by one, an entry whose stand-in is taken by then is kept only when its real
    // value has the same stand-in in its other role, added before it.
    for (std::size_t r = 0; r < order.size(); ++r) {
        const std::size_t m = standInMembers[r];
        if (m >= baseMembers && firstRank[m - baseMembers] >= r) continue;
        const Entry& e = g.entries[order[r]];
        if (e.kind != EntryKind::firstName && e.kind != EntryKind::lastName) return std::nullopt;
        const EntryKind other = e.kind == EntryKind::firstName ? EntryKind::lastName : EntryKind::firstName;
        const std::u16string_view realKey = texts.realKeys.text(realMembers[r]);
        group.text().assign(rawValue16(other)).append(realKey.substr(rawValue16(e.kind).size()));
        const std::size_t q = texts.realKeys.find(group);
        if (q == detail::TextTable::npos || q >= g.byReal.positions_.size() ||
            g.byReal.positions_[q] == CanonicalIndex::noPosition)
            return std::nullopt;
        const std::size_t place = g.byReal.positions_[q];
        const bool before = place < base || rankOf[place - base] < r;
        if (!before || g.entries[place].standIn != e.standIn) return std::nullopt;
    }
    ProjectKey out = grown;
    out.name_ = name_;
    out.files_ = files_;
    // In grown's own order, its tables are shared as they are.
    bool inOrder = true;
    for (std::size_t r = 0; r < order.size() && inOrder; ++r) inOrder = order[r] == base + r;
    if (inOrder) return out;
    out.tables_ = std::make_shared<Tables>(g, base, order, realMembers, standInMembers, mine.byReal.size(),
                                           mine.byStandIn.size());
    out.revision_.value = detail::nextStamp();
    return out;
}

ProjectKey::Tables::Tables(const Tables& other, std::size_t firstMoved, std::span<const uint32_t> order,
                           const std::vector<uint32_t>& realMembers, const std::vector<uint32_t>& standInMembers,
                           std::size_t realListed, std::size_t standInListed)
    : texts(other.texts), byReal(texts->realKeys), byStandIn(texts->taken.table_) {
    const std::size_t total = other.entries.size();
    entries.resize(total);
    groupMembers.resize(other.groupMembers.size());
    // The copy is most of the work of taking a planned key in item order. It runs beside the
    // loops that write the copy of the document, which take the cores: it is halved between
    // this thread and one of its own. The moved entries lie anywhere: those a few steps ahead,
    // and their texts, are asked for early.
    auto copy = [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t ahead = 8;
        auto from = [&](std::size_t i) -> std::size_t { return i < firstMoved ? i : order[i - firstMoved]; };
        for (std::size_t i = begin; i < end; ++i) {
            if (i + 2 * ahead < end) __builtin_prefetch(&other.entries[from(i + 2 * ahead)]);
            if (i + ahead < end) {
                const Entry& soon = other.entries[from(i + ahead)];
                __builtin_prefetch(soon.real.data());
                __builtin_prefetch(soon.standIn.data());
            }
            const std::size_t p = from(i);
            entries[i] = other.entries[p];
            groupMembers[2 * i] = other.groupMembers[2 * p];
            groupMembers[2 * i + 1] = other.groupMembers[2 * p + 1];
        }
    };
    constexpr std::size_t halving = 32768;
    if (total < halving)
        copy(0, total);
    else
        parallel::alongside([&] { copy(0, total / 2); }, [&] { copy(total / 2, total); });
    // A key points at the last entry added with it, and is listed when first added: those
    // listed before the moved entries stay first, the others follow as they come.
    auto place = [&](CanonicalIndex& index, const CanonicalIndex& from, const std::vector<uint32_t>& keys,
                     std::size_t listedBefore) {
        index.positions_ = from.positions_;
        index.order_.reserve(from.order_.size());
        index.order_.assign(from.order_.begin(), from.order_.begin() + static_cast<std::ptrdiff_t>(listedBefore));
        std::vector<bool> listed(index.positions_.size());
        for (const uint32_t m : index.order_) listed[m] = true;
        for (std::size_t r = 0; r < keys.size(); ++r) {
            const uint32_t m = keys[r];
            if (!listed[m]) {
                listed[m] = true;
                index.order_.push_back(m);
            }
            index.positions_[m] = static_cast<uint32_t>(firstMoved + r);
        }
    };
    place(byReal, other.byReal, realMembers, realListed);
    place(byStandIn, other.byStandIn, standInMembers, standInListed);
}

void ProjectKey::shrinkToFit() {
    // Tables shared with another key are that key's too: they are left as they are.
    if (!holdsTablesAlone()) return;
    tables_->entries.shrink_to_fit();
    tables_->groupMembers.shrink_to_fit();
    tables_->byReal.shrinkToFit();
    tables_->byStandIn.shrinkToFit();
    // Texts shared with other tables are theirs too.
    if (tables_->texts.use_count() > 1) return;
    std::atomic_thread_fence(std::memory_order_acquire);
    tables_->texts->realKeys.shrinkToFit();
    tables_->texts->taken.shrinkToFit();
}

void ProjectKey::reserve(std::size_t entries) {
    if (entries <= count()) return;
    Tables& t = ownTables();
    Texts& x = t.ownTexts();
    // The tables are apart: a large key's make their room at once.
    constexpr std::size_t atOnce = 65536;
    parallel::forEach(3, entries - count() >= atOnce ? 1 : 3, [&](std::size_t begin, std::size_t end) {
        for (std::size_t part = begin; part < end; ++part) {
            if (part == 0) {
                t.entries.reserve(entries);
                t.groupMembers.reserve(2 * entries);
            } else if (part == 1) {
                x.realKeys.reserve(entries);
                t.byReal.reserveMembers(entries, entries);
            } else {
                x.taken.reserve(2 * entries);
                t.byStandIn.reserveMembers(entries, 2 * entries);
            }
        }
    });
}

ProjectKey::Texts& ProjectKey::Tables::ownTexts() {
    if (texts.use_count() > 1) {
        texts = std::make_shared<Texts>(*texts);
        byReal.members_ = &texts->realKeys;
        byStandIn.members_ = &texts->taken.table_;
    } else {
        // What other tables read before letting the texts go happens before these changes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *texts;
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
    // The pool's area codes, by number: a look-up per taken number instead of a walk.
    static const std::bitset<1000> inPool = [] {
        std::bitset<1000> codes;
        for (std::u16string_view code : Pools::areaCodes())
            if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
                codes.set(std::size_t((code[0] - u'0') * 100 + (code[1] - u'0') * 10 + (code[2] - u'0')));
        return codes;
    }();
    if (!inPool.test(std::size_t((area[0] - u'0') * 100 + (area[1] - u'0') * 10 + (area[2] - u'0')))) return;
    auto pool = Pools::areaCodes();
    if (++poolPhonesTaken_ == pool.size() * phoneLines) exhaustedRanges_ |= commonAreaLines;
}

const ProjectKey::Entry* ProjectKey::findEntry(std::u16string_view real, EntryKind kind) const {
    Scratch key;
    appendKey(key.text(), rawValue16(kind), real, kind);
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
    return tables().texts->taken.contains(key);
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
    appendKey(out, rawValue16(kind), text, kind);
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

static crypto::SecretBytes secretOf(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError();
    const auto& secretValue = member(json, "secret");
    if (!secretValue.is_string()) throw DecodingError();
    auto secretBytes = codec::decodeBase64(secretValue.get_ref<const std::string&>());
    if (!secretBytes) throw DecodingError();
    return crypto::SecretBytes(std::move(*secretBytes));
}

ProjectKey ProjectKey::fromJSON(const nlohmann::json& json) { return fromJSON(json, secretOf(json)); }

ProjectKey ProjectKey::fromJSON(const nlohmann::json& json, crypto::SecretBytes secret) {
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

namespace {

constexpr std::size_t noSpan = std::string_view::npos;

// Where the string values of the top-level "secret" members lie in a JSON text, between their
// quotes. The secret is taken out before the JSON parser runs: the parser's token buffers
// are freed without being wiped.
std::vector<std::pair<std::size_t, std::size_t>> secretSpans(std::string_view t) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    auto skipSpace = [&](std::size_t k) {
        while (k < t.size() && (t[k] == ' ' || t[k] == '\t' || t[k] == '\n' || t[k] == '\r')) ++k;
        return k;
    };
    // One past the closing quote of the string that opens at k.
    auto stringEnd = [&](std::size_t k) -> std::size_t {
        for (++k; k < t.size(); ++k) {
            if (t[k] == '\\')
                ++k;
            else if (t[k] == '"')
                return k + 1;
        }
        return noSpan;
    };
    std::size_t i = skipSpace(0);
    if (i == t.size() || t[i] != '{') return spans;
    std::size_t depth = 0;
    bool expectKey = false;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"') {
            std::size_t end = stringEnd(i);
            if (end == noSpan) break;
            if (depth == 1 && expectKey && t.substr(i, end - i) == "\"secret\"") {
                std::size_t colon = skipSpace(end);
                std::size_t value = colon < t.size() && t[colon] == ':' ? skipSpace(colon + 1) : noSpan;
                if (value < t.size() && t[value] == '"') {
                    end = stringEnd(value);
                    if (end == noSpan) break;
                    spans.emplace_back(value + 1, end - 1);
                }
            }
            expectKey = false;
            i = end;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
            expectKey = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
            expectKey = false;
        } else if (c == ',') {
            expectKey = depth == 1;
        }
        ++i;
    }
    return spans;
}

// The bytes of a secret's Base64 text as it stands in JSON, where only "\/" is escaped.
crypto::SecretBytes secretFromText(std::string_view raw) {
    std::string base64;
    base64.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\') {
            if (i + 1 == raw.size() || raw[i + 1] != '/') {
                crypto::wipe(base64);
                throw DecodingError();
            }
            c = raw[++i];
        }
        base64.push_back(c);
    }
    auto bytes = codec::decodeBase64(base64);
    crypto::wipe(base64);
    if (!bytes) throw DecodingError();
    return crypto::SecretBytes(std::move(*bytes));
}

}  // namespace

ProjectKey ProjectKey::decode(std::string_view jsonBytes) {
    auto spans = secretSpans(jsonBytes);
    if (spans.empty()) {
        // No secret to lift out; fromJSON refuses the text.
        nlohmann::json json = nlohmann::json::parse(jsonBytes, nullptr, false);
        if (json.is_discarded()) throw DecodingError();
        return fromJSON(json);
    }
    // The parser sees the text with every secret value emptied; the last one counts, as in JSON.
    std::string rest;
    rest.reserve(jsonBytes.size());
    std::size_t from = 0;
    for (auto [begin, end] : spans) {
        rest.append(jsonBytes.substr(from, begin - from));
        from = end;
    }
    rest.append(jsonBytes.substr(from));
    crypto::SecretBytes restBytes(std::move(rest));
    crypto::SecretBytes secret = secretFromText(jsonBytes.substr(spans.back().first, spans.back().second - spans.back().first));
    nlohmann::json json = nlohmann::json::parse(restBytes.bytes(), nullptr, false);
    if (json.is_discarded()) throw DecodingError();
    return fromJSON(json, std::move(secret));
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
    // The secret is written after the rest, into room made up front: a string that grows
    // frees its old buffer unwiped. "secret" sorts after every other member.
    nlohmann::json json = toJSON();
    crypto::wipe(json["secret"].get_ref<std::string&>());
    json.erase("secret");
    crypto::SecretBytes rest(codec::jsonText(json));
    std::string secret = codec::base64(secret_.bytes());
    const std::string_view head = std::string_view(rest.bytes()).substr(0, rest.size() - 1);
    std::string out;
    out.reserve(head.size() + 13 + 2 * secret.size());
    out.append(head);
    out.append(",\"secret\":\"");
    for (char c : secret) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    out.append("\"}");
    crypto::wipe(secret);
    return crypto::SecretBytes(std::move(out));
}

DrawSource ProjectKey::drawSource() const {
    return DrawSource{*mac_, draws_.value, [this](std::u16string_view real, EntryKind kind) -> const std::u16string* {
                          const Entry* e = findEntry(real, kind);
                          return e ? &e->standIn : nullptr;
                      }};
}

uint64_t ProjectKey::draw(std::u16string_view seed, uint64_t attempt, std::u16string_view tag) const {
    StandInDraw d(drawSource(), EntryKind::firstName, {}, {}, seed);
    return d.draw(attempt, text::utf8(tag));
}

unsigned ProjectKey::zipExtensionShift(const Entry& entry) const {
    auto real = restoreForms::zipExtension(entry.real), standIn = restoreForms::zipExtension(entry.standIn);
    if (real && standIn) return (*standIn + 10000 - *real) % 10000;
    return static_cast<unsigned>(draw(realKey(zipFive(entry.real), EntryKind::zip), 0, u"+4") % 10000);
}

std::u16string ProjectKey::candidate(EntryKind kind, std::u16string_view real, std::u16string_view normal,
                                     uint64_t attempt) const {
    std::u16string seed = ascii(rawValue(kind)) + u"|" + std::u16string(normal);
    return StandInDraw(drawSource(), kind, real, normal, seed).candidate(attempt);
}

std::u16string ProjectKey::emailCandidate(std::u16string_view real, std::u16string_view seed, uint64_t attempt) const {
    return StandInDraw(drawSource(), EntryKind::email, real, normalized(real, EntryKind::email), seed).emailCandidate(attempt);
}

bool ProjectKey::isAcceptable(std::u16string_view candidate, EntryKind kind, const CanonicalSet& words,
                              const CanonicalSet& values) const {
    Scratch group;
    appendKey(group.text(), groupWord(kind), candidate, kind);
    return isAcceptableGroup(candidate, group, kind, words, values);
}

bool ProjectKey::isAcceptableGroup(std::u16string_view candidate, std::u16string_view group, EntryKind kind,
                                   const CanonicalSet& words, const CanonicalSet& values) const {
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

bool ProjectKey::everyPieceClashes(EntryKind kind, const CanonicalSet& words) {
    std::size_t pool = 0, ends = Pools::townEnds().size();
    switch (kind) {
    case EntryKind::firstName: pool = 0; break;
    case EntryKind::lastName: pool = 1; break;
    case EntryKind::city: pool = 2; break;
    default: return false;
    }
    const std::size_t size = pool == 0   ? Pools::firstNames().size()
                             : pool == 1 ? Pools::lastNames().size()
                                         : Pools::townStarts().size() * ends;
    ClashingPieces& clashing = clashingPieces_[pool];
    if (clashing.wordsStamp != words.stamp()) clashing = ClashingPieces{words.stamp(), 0};
    std::size_t& known = clashing.known;
    const Tables& t = tables();
    Scratch piece;
    while (known < size) {
        // The piece as a candidate's normal form gives it; only plain ASCII words are counted,
        // for them the pieces of "A-B" are those of A and B.
        std::u16string& p = piece.text();
        p.clear();
        if (pool == 0)
            p.append(Pools::firstNames()[known]);
        else if (pool == 1)
            p.append(Pools::lastNames()[known]);
        else
            p.append(Pools::townStarts()[known / ends]).append(Pools::townEnds()[known % ends]);
        for (char16_t& c : p) {
            c = asciiLower(c);
            if (c < u'a' || c > u'z') return false;
        }
        if (!words.contains(p) && !t.texts->streetWords.contains(p) && !isStandIn(p, EntryKind::firstName)) return false;
        ++known;
    }
    return true;
}

namespace {

// Kinds whose draw tries candidate 0 first, whatever the key holds: no finite range of theirs
// starts there, and their candidates read no more of the key than names' stand-ins.
bool drawsFirstCandidateFirst(EntryKind kind) {
    return kind == EntryKind::street || kind == EntryKind::zip || kind == EntryKind::email;
}

}  // namespace

std::optional<std::u16string> ProjectKey::firstCandidate(std::u16string_view real, EntryKind kind) const {
    if (!drawsFirstCandidateFirst(kind)) return std::nullopt;
    Scratch seedText;
    seedText.text().append(rawValue16(kind)).append(u"|");
    appendNormal(seedText.text(), real, kind);
    const std::u16string_view seed = seedText;
    return StandInDraw(drawSource(), kind, real, seed.substr(rawValue16(kind).size() + 1), seed).candidate(0);
}

const ProjectKey::Entry& ProjectKey::standInEntry(std::u16string_view real, EntryKind kind, const Reserved& reserved,
                                                  const std::u16string* first) {
    // The seed is the real key: kind, "|", normal form.
    Scratch seedText;
    seedText.text().append(rawValue16(kind)).append(u"|");
    appendNormal(seedText.text(), real, kind);
    const std::u16string_view seed = seedText;
    const std::u16string_view normal = seed.substr(rawValue16(kind).size() + 1);
    if (auto position = tables().byReal.find(seed)) return tables().entries[*position];
    // The real value is not in the key (it was looked up above, and nothing was added since):
    // its real key is the seed, and its group key is made of the normal form at hand.
    auto accept = [&](std::u16string candidate, std::u16string_view candidateGroup = {}) -> const Entry& {
        Scratch realGroup;
        realGroup.text().append(groupWord(kind)).append(u"|").append(normal);
        insertNew(Entry{kind, std::u16string(real), std::move(candidate)}, seed, realGroup, candidateGroup);
        return tables().entries.back();
    };
    // The group key of the candidate at hand, made once for its checks and its insert.
    Scratch group;
    auto makeGroup = [&](std::u16string_view candidate) {
        group.text().clear();
        appendKey(group.text(), groupWord(kind), candidate, kind);
    };
    // Whether the candidate whose group key is made passes: acceptable, and no clash of pieces.
    auto passesMade = [&](std::u16string_view candidate, bool pieces) {
        const std::u16string_view made = group;
        return isAcceptableGroup(candidate, made, kind, reserved.words, reserved.values) &&
               !clashesWithPiecesNormal(made.substr(groupWord(kind).size() + 1), kind, pieces);
    };
    auto passes = [&](std::u16string_view candidate, bool pieces) {
        makeGroup(candidate);
        return passesMade(candidate, pieces);
    };

    // A name already mapped in its other role keeps that stand-in: one word is one person's
    // name wherever it stands, as a first name in one cell and a surname in the next.
    if (kind == EntryKind::firstName || kind == EntryKind::lastName) {
        const EntryKind other = kind == EntryKind::firstName ? EntryKind::lastName : EntryKind::firstName;
        Scratch otherKey;
        otherKey.text().append(rawValue16(other)).append(u"|").append(normal);
        if (auto position = tables().byReal.find(otherKey)) return accept(std::u16string(tables().entries[*position].standIn));
    }

    // A name or town of several words is refused while a piece of it is another value's
    // stand-in, but only for the first few attempts of its form: once the pool's words are
    // all stand-ins (a key of many hundred names) no such candidate is left, and the draw
    // takes the next acceptable one, whose pieces a restore then leaves where it meets them
    // alone. The towns with a tail, a finite range walked as a whole, are always checked.
    const uint64_t multiWordFrom = kind == EntryKind::firstName  ? 2 * Pools::firstNames().size()
                                   : kind == EntryKind::lastName ? 2 * Pools::lastNames().size()
                                                                 : plainAttempts;
    auto checksPieces = [&](uint64_t a) {
        return a < multiWordFrom + pieceAttempts;
    };

    // Attempt 0 of a street or ZIP, as the loop below makes it, with the candidate given.
    uint64_t start = 0;
    if (first && drawsFirstCandidateFirst(kind)) {
        if (passes(*first, checksPieces(0))) return accept(*first, group);
        start = 1;
    }
    StandInDraw drawer(drawSource(), kind, real, normal, seed);

    // The attempts as drawn everywhere: the first acceptable candidate wins. Finite ranges of
    // candidates that are used up are skipped without drawing, which changes no result.
    uint64_t failedInRange = 0;
    bool rangeChecked = false;
    for (uint64_t a = start; a < plainAttempts;) {
        auto range = drawer.rangeAt(a);
        if (range && (exhaustedRanges_ & range->bit)) {
            a = range->end;
            continue;
        }
        // Within a walked range, a candidate refused before is refused again without being made.
        RangeWalk* known = range && !counted(range->bit) ? &rangeWalk(range->bit, reserved) : nullptr;
        // A walk that found every candidate of the range refused holds for every later draw
        // against the same reserved sets (refusals last): the range is passed without drawing.
        if (known && known->next == StandInDraw::rangeSize(range->bit)) {
            a = range->end;
            failedInRange = 0;
            rangeChecked = false;
            continue;
        }
        if (a == multiWordFrom && everyPieceClashes(kind, reserved.words)) {
            a += pieceAttempts;
            continue;
        }
        const std::size_t place = known ? drawer.rangeIndex(a, range->bit) : 0;
        if (!known || !known->unacceptable[place]) {
            std::u16string candidate = drawer.candidate(a);
            if (passes(candidate, checksPieces(a))) return accept(std::move(candidate), group);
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
            makeGroup(c);
            bool taken = this->taken().contains(group);
            inPrefix = inPrefix && taken;
            if (inPrefix) takenPrefix = i + 1;
            if (taken) {
                walk.unacceptable[i] = true;
                continue;
            }
            takenAlone = false;
            if (passesMade(c, true)) {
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
        if (a == multiWordFrom && everyPieceClashes(kind, reserved.words)) a += pieceAttempts;
        std::u16string candidate = drawer.candidate(a, tenDigits);
        if (passes(candidate, checksPieces(a))) return accept(std::move(candidate), group);
    }
    throw Exhausted(kind);
}

}  // namespace tavrel
