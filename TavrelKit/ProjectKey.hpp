#pragma once
// The project key: every real value swapped in one project next to its stand-in, the names
// of the files it was applied to, and the secret from which its stand-ins are drawn.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/Codec.hpp"
#include "TavrelKit/Kinds.hpp"
#include "TavrelKit/Pools.hpp"
#include "TavrelKit/platform/Crypto.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrel {

// The kind of one mapping. Raw values are the case names.
enum class EntryKind { firstName, lastName, email, phone, street, city, zip };
inline constexpr std::array<EntryKind, 7> allEntryKinds{EntryKind::firstName, EntryKind::lastName, EntryKind::email,
                                                        EntryKind::phone,     EntryKind::street,   EntryKind::city,
                                                        EntryKind::zip};
std::string_view rawValue(EntryKind kind);
std::optional<EntryKind> entryKindFromRaw(std::string_view raw);
ValueKind valueKind(EntryKind kind);
// First names, last names and cities share "word", so they are checked for collisions together.
std::u16string_view groupWord(EntryKind kind);

void to_json(nlohmann::json& j, EntryKind k);
void from_json(const nlohmann::json& j, EntryKind& k);

// A set of texts compared under canonical equivalence: members are kept in NFC.
class CanonicalSet {
public:
    bool insert(std::u16string_view s);
    bool contains(std::u16string_view s) const;
    std::size_t size() const { return set_.size(); }
    bool empty() const { return set_.empty(); }
    void clear() { set_.clear(); }
    void reserve(std::size_t n) { set_.reserve(n); }
    auto begin() const { return set_.begin(); }
    auto end() const { return set_.end(); }

private:
    TextSet set_;
};

// Text → entry position, keys compared under canonical equivalence (kept in NFC).
class CanonicalIndex {
public:
    void assign(std::u16string_view key, std::size_t position);
    std::optional<std::size_t> find(std::u16string_view key) const;
    bool contains(std::u16string_view key) const { return find(key).has_value(); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    void reserve(std::size_t n) { map_.reserve(n); }
    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

private:
    std::unordered_map<std::u16string, std::size_t, TextHash, std::equal_to<>> map_;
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
    static ProjectKey decode(std::string_view jsonBytes);
    nlohmann::json toJSON() const;
    // Compact, sorted keys, "/" escaped: the bytes sealed into a key file.
    crypto::SecretBytes encoded() const;

    // The first mapping of a real value wins; a later one for the same real key is dropped.
    void add(Entry entry);
    // Room for this many entries in all, so that adding them does not rehash.
    void reserve(std::size_t entries);

    std::size_t count() const { return entries_.size(); }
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

    // The stand-in of a real value: the stored one, or a new one drawn from the secret that
    // collides with nothing in the key or in `reserved`, stored at once.
    // Throws Exhausted when no unused stand-in of the kind can be drawn.
    std::u16string standIn(std::u16string_view real, EntryKind kind, const Reserved& reserved);
    // The same, giving the whole stored entry (valid until the next change of the key).
    const Entry& standInEntry(std::u16string_view real, EntryKind kind, const Reserved& reserved);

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
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<std::u16string>& files() const { return files_; }
    std::vector<std::u16string>& files() { return files_; }

    // Indexes, rebuilt from the entries and never stored.
    const CanonicalIndex& byReal() const { return byReal_; }
    const CanonicalIndex& byStandIn() const { return byStandIn_; }
    const CanonicalSet& taken() const { return taken_; }

    // Engine-internal parts of the draw, exposed for tests.
    std::u16string candidate(EntryKind kind, std::u16string_view real, std::u16string_view normalized,
                             uint64_t attempt) const;
    std::u16string emailCandidate(std::u16string_view real, std::u16string_view seed, uint64_t attempt) const;
    uint64_t draw(std::u16string_view seed, uint64_t attempt, std::u16string_view tag) const;
    bool isAcceptable(std::u16string_view candidate, EntryKind kind, const CanonicalSet& words,
                      const CanonicalSet& values) const;
    // HMAC computations made by this copy of the key so far (for measuring the draw).
    uint64_t drawsMade() const { return draws_; }

private:
    friend class StandInDraw;

    UUID id_;
    std::u16string name_;
    Date created_;
    crypto::SecretBytes secret_;
    std::shared_ptr<const crypto::HMACSHA256> mac_;  // keyed once; shared by copies, never changed
    std::vector<Entry> entries_;
    std::vector<std::u16string> files_;
    CanonicalIndex byReal_;
    CanonicalIndex byStandIn_;
    CanonicalSet taken_;
    std::array<std::size_t, 4> kindCounts_{};
    // Candidate ranges known to be used up by taken values alone (taken only grows).
    unsigned exhaustedRanges_ = 0;
    // Taken ten-digit numbers of the stand-in form: with a pool area code, and with any.
    std::size_t poolPhonesTaken_ = 0;
    std::size_t widePhonesTaken_ = 0;
    void noteTaken(std::u16string_view group);
    mutable uint64_t draws_ = 0;
};

}  // namespace tavrel
