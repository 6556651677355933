#pragma once
// The project key: every real value swapped in one project next to its stand-in, the names
// of the files it was applied to, and the secret from which its stand-ins are drawn.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/Pools.hpp"
#include "TavrelKit/core/PositionIterator.hpp"
#include "TavrelKit/core/detail/TextTable.hpp"
#include "TavrelKit/key/EntryKind.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrel {

struct DrawSource;

namespace detail {

// A number never drawn before in this process: a stamp for "these contents, as they are now".
uint64_t nextStamp();

}  // namespace detail

// A set of texts compared under canonical equivalence: members are kept in NFC.
// Iterating gives each member as a view, in the order they were added.
class CanonicalSet {
public:
    CanonicalSet() = default;
    CanonicalSet(const CanonicalSet&) = default;
    CanonicalSet& operator=(const CanonicalSet&) = default;
    CanonicalSet(CanonicalSet&& other) noexcept;
    CanonicalSet& operator=(CanonicalSet&& other) noexcept;

    bool insert(std::u16string_view s);
    bool contains(std::u16string_view s) const;
    std::size_t size() const { return table_.size(); }
    bool empty() const { return table_.size() == 0; }
    void clear() {
        table_.clear();
        stamp_ = detail::nextStamp();
    }
    void reserve(std::size_t n) { table_.reserve(n); }
    void shrinkToFit() { table_.shrinkToFit(); }
    // Equal stamps mean equal members: a new stamp is drawn whenever the members may change,
    // so a result worked out against this set can be kept while the stamp stays.
    uint64_t stamp() const { return stamp_; }

    // The member added i-th, 0 ≤ i < size().
    std::u16string_view operator[](std::size_t i) const { return table_.text(i); }
    using const_iterator = PositionIterator<const CanonicalSet*, std::u16string_view>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // A key's index of stand-ins finds its keys among the key's taken set, in this table.
    friend class ProjectKey;
    // insert, giving the member's number too.
    std::pair<std::size_t, bool> insertNumbered(std::u16string_view s);

    detail::TextTable table_;
    uint64_t stamp_ = detail::nextStamp();
};

// Text → entry position, keys compared under canonical equivalence (kept in NFC).
// Iterating gives (key, position) pairs in the order the keys were added.
class CanonicalIndex {
public:
    CanonicalIndex() = default;
    // A copy holds its own keys, also of an index that finds them in a project key's tables.
    CanonicalIndex(const CanonicalIndex& other);
    CanonicalIndex& operator=(const CanonicalIndex& other);
    CanonicalIndex(CanonicalIndex&& other);
    CanonicalIndex& operator=(CanonicalIndex&& other);

    void assign(std::u16string_view key, std::size_t position);
    std::optional<std::size_t> find(std::u16string_view key) const;
    bool contains(std::u16string_view key) const { return find(key).has_value(); }
    std::size_t size() const { return members_ ? order_.size() : table_.size(); }
    bool empty() const { return size() == 0; }
    void reserve(std::size_t n);
    void shrinkToFit() {
        table_.shrinkToFit();
        positions_.shrink_to_fit();
        order_.shrink_to_fit();
    }

    // The key added i-th and its position, 0 ≤ i < size().
    std::pair<std::u16string_view, std::size_t> operator[](std::size_t i) const {
        if (!members_) return {table_.text(i), positions_[i]};
        return {members_->text(order_[i]), positions_[order_[i]]};
    }
    using const_iterator = PositionIterator<const CanonicalIndex*, std::pair<std::u16string_view, std::size_t>>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    // A project key's indexes keep no texts of their own: every key of them is a member of a
    // table of the key's (its real keys, or its taken set), so they hold positions by member
    // number of that table (`members_`), and the member numbers of their keys in the order
    // they were added. Only the key makes such an index, and points each copy at its table.
    friend class ProjectKey;
    static constexpr uint32_t noPosition = std::numeric_limits<uint32_t>::max();
    explicit CanonicalIndex(const detail::TextTable& members) : members_(&members) {}
    // A copy of such an index for a copy of its members.
    CanonicalIndex(const CanonicalIndex& other, const detail::TextTable& members);
    // Maps the member numbered `member` of `members_` to `position`.
    void assignMember(std::size_t member, std::size_t position);
    void reserveMembers(std::size_t keys, std::size_t members) {
        order_.reserve(keys);
        positions_.reserve(members);
    }
    void takeKeysOf(const CanonicalIndex& other);

    detail::TextTable table_;          // the keys, when members_ is null
    // By key number, or by member number (noPosition: no key). Entry positions stay below
    // 2^32, as SlotIndex counts.
    std::vector<uint32_t> positions_;
    const detail::TextTable* members_ = nullptr;
    std::vector<uint32_t> order_;      // with members_: the member numbers of the keys
};

// The NFC form used for index keys (a copy without work for text that cannot change).
std::u16string canonicalKey(std::u16string_view s);

// What a new stand-in must not collide with in the document at hand: its lower-cased words
// and the group keys of the values detected in it.
struct Reserved {
    CanonicalSet words;
    CanonicalSet values;
};

class ProjectKey {
public:
    struct Entry {
        EntryKind kind = EntryKind::firstName;
        std::u16string real;
        std::u16string standIn;
        // Texts compare under canonical equivalence, as everywhere in the key.
        friend bool operator==(const Entry& a, const Entry& b);
    };
    struct EntryHash {
        std::size_t operator()(const Entry& e) const;
    };

    // What the key refuses: a secret of the wrong length, or a value it has no stand-in left for.
    class Failure : public tavrel::Failure {
    public:
        enum class Code { secretLength, exhausted };
        Failure(Code code, const std::string& sentence) : tavrel::Failure(sentence), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };

    // A value of this kind for which no unused stand-in can be drawn any more.
    class Exhausted : public Failure {
    public:
        explicit Exhausted(EntryKind kind);
        EntryKind kind() const { return kind_; }

    private:
        EntryKind kind_;
    };

    static constexpr std::size_t secretLength = 32;

    // Without a secret, 32 fresh random bytes. A given secret must be 32 bytes. The creation
    // time keeps whole seconds only, as the key file stores it.
    ProjectKey(std::u16string name, UUID id, Date created, std::optional<crypto::SecretBytes> secret = std::nullopt);

    // The JSON form. Decoding throws DecodingError; entries go through add(), so the indexes
    // are rebuilt and a repeated real value is dropped.
    static ProjectKey fromJSON(const nlohmann::json& json);
    // The same with the secret given apart (a "secret" member in json is then ignored).
    static ProjectKey fromJSON(const nlohmann::json& json, crypto::SecretBytes secret);
    static ProjectKey decode(std::string_view jsonBytes);
    nlohmann::json toJSON() const;
    // Compact, sorted keys, "/" escaped: the bytes sealed into a key file.
    crypto::SecretBytes encoded() const;

    // The first mapping of a real value wins; a later one for the same real key is dropped.
    void add(Entry entry);
    // Adds the entries `copy` holds from `first` on, in its order, as add() would one by one,
    // and leaves `copy` without entries. `copy` is a copy of this key that held `first` entries
    // and had made `drawsBefore` draws when it was taken; its draws since count as this key's.
    void addGrownEntries(ProjectKey&& copy, std::size_t first, uint64_t drawsBefore);
    // Room for this many entries in all, so that adding them does not rehash.
    void reserve(std::size_t entries);
    // Gives back the room kept for entries not added yet, for a key that is kept but no longer grows.
    void shrinkToFit();

    std::size_t count() const { return tables().entries.size(); }
    std::size_t count(ValueKind kind) const { return kindCounts_[static_cast<std::size_t>(kind)]; }

    // Lookups by real key.
    std::optional<std::u16string> standIn(std::u16string_view real, EntryKind kind) const;
    std::optional<Entry> entry(std::u16string_view real, EntryKind kind) const;
    // Lookups by group key: a stand-in drawn as a first name is also found as a last name or city.
    std::optional<Entry> entryForStandIn(std::u16string_view text, EntryKind kind) const;
    bool isStandIn(std::u16string_view text, EntryKind kind) const;

    // The same lookups without copying: the stored entry, or null. A pointer lasts until the
    // next change of the key.
    const Entry* findEntry(std::u16string_view real, EntryKind kind) const;
    const Entry* findEntryForStandIn(std::u16string_view text, EntryKind kind) const;
    // taken().contains(groupKey(text, kind)), without building the key.
    bool isTaken(std::u16string_view text, EntryKind kind) const;

    // A word of a stand-in of several words: a piece of a name or town stand-in parted by
    // spaces or hyphens ("Vasco-Maia", "Glenfield Springs"), or a word of a street stand-in
    // after its number. A restore that meets such a word alone cannot tell whose it is when
    // its stand-in is about. Case and spacing do not matter.
    bool isStandInPiece(std::u16string_view word) const;
    // Whether `second` follows `first` in one of the key's name or town stand-ins.
    bool areNeighbourPieces(std::u16string_view first, std::u16string_view second) const;
    // The pieces of a name or town stand-in in normal form (one piece for a single word); for
    // a street, its words after the number.
    static std::vector<std::u16string> standInPieces(std::u16string_view standIn, EntryKind kind);

    // The stand-in of a real value: the stored one, or a new one drawn from the secret that
    // collides with nothing in the key or in `reserved`, stored at once.
    // Throws Exhausted when no unused stand-in of the kind can be drawn.
    std::u16string standIn(std::u16string_view real, EntryKind kind, const Reserved& reserved);
    // The same, giving the whole stored entry (valid until the next change of the key).
    // `first`, when given, is firstCandidate(real, kind) of this key or of a copy of it that
    // holds the same first names and last names, worked out before.
    const Entry& standInEntry(std::u16string_view real, EntryKind kind, const Reserved& reserved,
                              const std::u16string* first = nullptr);
    // The candidate a draw of a street, ZIP or e-mail address tries first, whatever else the key
    // holds: a street's or ZIP's depends on the secret alone, an e-mail address's also on the
    // stand-ins of first names and last names. So it can be worked out apart, on other threads,
    // before the draw. None for other kinds, whose first candidate a draw may pass over.
    std::optional<std::u16string> firstCandidate(std::u16string_view real, EntryKind kind) const;

    // A ZIP's entry is found by its five digits, so one entry serves every extension of it.
    // A ZIP+4 other than the entry's own is written with the entry's five stand-in digits and
    // its own extension plus this shift (mod 10000), which a restore takes off again: the
    // entry's own difference when both its texts are ZIP+4s, else one drawn from the secret.
    unsigned zipExtensionShift(const Entry& entry) const;

    static std::u16string normalized(std::u16string_view text, EntryKind kind);
    // normalized(text, kind) appended to out.
    static void appendNormalized(std::u16string& out, std::u16string_view text, EntryKind kind);
    // The normal form worked out character by character; normalized() gives the same, faster.
    static std::u16string referenceNormalized(std::u16string_view text, EntryKind kind);
    // rawValue(kind) + "|" + normal form.
    static std::u16string realKey(std::u16string_view text, EntryKind kind);
    // groupWord(kind) + "|" + normal form.
    static std::u16string groupKey(std::u16string_view text, EntryKind kind);

    const UUID& id() const { return id_; }
    const std::u16string& name() const { return name_; }
    void setName(std::u16string name) { name_ = std::move(name); }
    Date created() const { return created_; }
    // Only the key's own operations and the key file use it; never show it.
    const crypto::SecretBytes& secret() const { return secret_; }
    const std::vector<Entry>& entries() const { return tables().entries; }
    const std::vector<std::u16string>& files() const { return files_; }
    std::vector<std::u16string>& files() { return files_; }

    // Indexes, rebuilt from the entries and never stored.
    const CanonicalIndex& byReal() const { return tables().byReal; }
    const CanonicalIndex& byStandIn() const { return tables().byStandIn; }
    const CanonicalSet& taken() const { return tables().texts->taken; }

    // Engine-internal parts of the draw, exposed for tests.
    std::u16string candidate(EntryKind kind, std::u16string_view real, std::u16string_view normalized,
                             uint64_t attempt) const;
    std::u16string emailCandidate(std::u16string_view real, std::u16string_view seed, uint64_t attempt) const;
    uint64_t draw(std::u16string_view seed, uint64_t attempt, std::u16string_view tag) const;
    bool isAcceptable(std::u16string_view candidate, EntryKind kind, const CanonicalSet& words,
                      const CanonicalSet& values) const;
    // HMAC computations made by this copy of the key so far (for measuring the draw).
    uint64_t drawsMade() const { return draws_.value.load(std::memory_order_relaxed); }

    // Changes whenever the entries may change; copies share it, so a key that still has the
    // revision a copy was taken at still holds the entries that copy started from.
    uint64_t revision() const { return revision_.value; }
    // This key with every entry of `grown`, a copy of it taken at revision `copiedAt` to which
    // entries were only added since (entries are never removed), those added put in another
    // order: `order` lists the place in grown's entries of each of them once, in the order
    // add() would be given them one by one. That gives this result only where each entry's
    // stand-in is free when it comes, or is the stand-in its real value already has in its other
    // role (first name or surname); nothing when it is not so, or this key changed since the
    // copy, or `grown` is no copy of it. Grown's texts are shared instead of built again, so
    // the taken set lists its members in the order grown drew them.
    std::optional<ProjectKey> grownTo(const ProjectKey& grown, uint64_t copiedAt, std::span<const uint32_t> order) const;

private:
    // What the stand-in draw reads of this key.
    DrawSource drawSource() const;

    UUID id_;
    std::u16string name_;
    Date created_;
    crypto::SecretBytes secret_;
    std::shared_ptr<const crypto::HMACSHA256> mac_;  // keyed once; shared by copies, never changed
    std::vector<std::u16string> files_;
    // The entries and their indexes, shared by copies until one of them changes: copying a
    // large key (a scan's working key, a merge, a restorer's own) costs nothing until it grows.
    // The texts the indexes find their keys in, and the pieces of stand-ins: tables holding the
    // same texts share them (a merged key and the scan's planned key) until one of them grows.
    struct Texts {
        detail::TextTable realKeys;  // byReal's keys
        CanonicalSet taken;          // byStandIn's keys are members of it
        // The pieces of name and town stand-ins of several words, their neighbouring pairs
        // (joined by U+0001), and the words of street stand-ins after the number.
        CanonicalSet wordPieces, piecePairs, streetWords;
    };
    struct Tables {
        std::vector<Entry> entries;
        // By entry, two members of the taken set: its real value's group and its stand-in's.
        std::vector<uint32_t> groupMembers;
        std::shared_ptr<Texts> texts = std::make_shared<Texts>();  // never null
        // Both find their keys among the texts: by member number of realKeys and of taken.
        CanonicalIndex byReal{texts->realKeys};
        CanonicalIndex byStandIn{texts->taken.table_};
        Tables() = default;
        // A copy shares the texts, and its indexes find their keys there.
        Tables(const Tables& other)
            : entries(other.entries), groupMembers(other.groupMembers), texts(other.texts), byReal(other.byReal, texts->realKeys),
              byStandIn(other.byStandIn, texts->taken.table_) {}
        // A copy sharing the texts, with the entries from `firstMoved` on put in `order` (their
        // old places): the r-th of them has its real key and its stand-in's group at member
        // realMembers[r] and standInMembers[r]; `realListed` and `standInListed` keys of the
        // indexes were listed before any of them.
        Tables(const Tables& other, std::size_t firstMoved, std::span<const uint32_t> order,
               const std::vector<uint32_t>& realMembers, const std::vector<uint32_t>& standInMembers,
               std::size_t realListed, std::size_t standInListed);
        Tables& operator=(const Tables&) = delete;
        // The texts, copied first when other tables share them.
        Texts& ownTexts();
    };
    std::shared_ptr<Tables> tables_;  // none for a key without entries (new or moved from)
    static const Tables& noTables();
    const Tables& tables() const { return tables_ ? *tables_ : noTables(); }
    // The tables, made or copied first when this key does not hold them alone. References
    // taken through tables() before may then point into another key's copy.
    Tables& ownTables();
    bool holdsTablesAlone() const;
    std::array<std::size_t, 4> kindCounts_{};
    // Candidate ranges known to be used up by taken values alone (taken only grows).
    unsigned exhaustedRanges_ = 0;
    // Per finite candidate range: how many of its first candidates are known to be taken.
    std::array<std::size_t, 5> rangeTakenPrefix_{};
    // Per finite candidate range: where its last walk stopped, for the reserved sets it ran
    // against. The candidates before it are taken or unacceptable, and stay so while those
    // sets keep their stamps, as taken only grows.
    struct RangeWalk {
        uint64_t wordsStamp = 0;
        uint64_t valuesStamp = 0;
        std::size_t next = 0;
        bool untakenSeen = false;  // one of those before `next` was unacceptable without being taken
        std::vector<bool> unacceptable;  // by place in the range: candidates known to be refused
    };
    RangeWalk& rangeWalk(unsigned bit, const Reserved& reserved);
    // Per pool the pieces of names and towns of several words come from (first names, last
    // names, towns): how many of its first members are known to clash as a piece, being a
    // stand-in, a street word or a reserved word (of the reserved words with this stamp).
    // They stay so, as the key only grows.
    struct ClashingPieces {
        uint64_t wordsStamp = 0;
        std::size_t known = 0;
    };
    std::array<ClashingPieces, 3> clashingPieces_{};
    // Whether every candidate of several words of this kind is refused while its pieces are
    // checked: each member of its pool clashes as a piece.
    bool everyPieceClashes(EntryKind kind, const CanonicalSet& words);
    // Whether a candidate would give one word two roles in this key: a single name or town
    // word that is a piece of a stand-in of several words or a street word; a street whose
    // words are name or town stand-ins or pieces; with `pieces`, a name or town of several
    // words with a piece that is another value's stand-in or a street word.
    bool clashesWithPieces(std::u16string_view candidate, EntryKind kind, bool pieces) const;
    // The same checks of a candidate whose group key (group word, "|", normal form) is made
    // already: a draw makes it once for both checks and the insert.
    bool isAcceptableGroup(std::u16string_view candidate, std::u16string_view group, EntryKind kind,
                           const CanonicalSet& words, const CanonicalSet& values) const;
    bool clashesWithPiecesNormal(std::u16string_view normal, EntryKind kind, bool pieces) const;
    static void notePieces(Texts& t, const Entry& entry);
    // The same with the stand-in's normal form made already.
    static void notePieces(Texts& t, const Entry& entry, std::u16string_view normal);
    // Stores an entry whose real key (and real group key) is not in the key yet; the stand-in's
    // group key is worked out when not given.
    void insertNew(Entry entry, std::u16string_view real, std::u16string_view realGroup,
                   std::u16string_view standInGroup = {});
    std::array<RangeWalk, 5> rangeWalks_{};
    // Taken ten-digit numbers of the stand-in form: with a pool area code, and with any.
    std::size_t poolPhonesTaken_ = 0;
    std::size_t widePhonesTaken_ = 0;
    void noteTaken(std::u16string_view group);
    // Counted from every thread that draws on a shared key (a restore checks ZIP+4 extensions).
    struct DrawCount {
        std::atomic<uint64_t> value{0};
        DrawCount() = default;
        DrawCount(const DrawCount& other) noexcept : value(other.value.load(std::memory_order_relaxed)) {}
        DrawCount& operator=(const DrawCount& other) noexcept {
            value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
    };
    mutable DrawCount draws_;
    // A moved-from key may be changed later without add(): it gets a revision of its own.
    struct Revision {
        uint64_t value = detail::nextStamp();
        Revision() = default;
        Revision(const Revision&) = default;
        Revision& operator=(const Revision&) = default;
        Revision(Revision&& other) noexcept : value(std::exchange(other.value, detail::nextStamp())) {}
        Revision& operator=(Revision&& other) noexcept {
            if (this != &other) value = std::exchange(other.value, detail::nextStamp());
            return *this;
        }
    };
    Revision revision_;
};

}  // namespace tavrel
