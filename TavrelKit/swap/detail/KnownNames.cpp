/*
 * Gathers lower-cased names into a table that can be asked about single words and whole names.
 * Text is put in NFC and tagged, and the tag picks the part that holds it, so adding and looking
 * up must derive both the same way. Pieces first sort their items by part; merging then fills the
 * parts in parallel, and lookups read just one part.
 */
#include "TavrelKit/swap/detail/KnownNames.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <stdexcept>

namespace tavrel::detail {

namespace {

// The NFC form of a text, in `buffer` unless the text is its own.
std::u16string_view canonical(std::u16string_view s, std::u16string& buffer) {
    // The result points into `s` or `buffer`, so both must outlive it, and reusing the buffer
    // invalidates an earlier result.
    if (text::isTriviallyNFC(s)) return s;
    buffer = text::nfc(s);
    return buffer;
}

}  // namespace

uint32_t KnownNames::Piece::add(std::u16string_view lowered, What what, NameRole role, uint8_t fullWords) {
    const std::u16string_view form = canonical(lowered, form_);
    // Offsets and lengths are kept in 32 bits, so the check must come before the narrowing casts.
    if (chars_.size() + form.size() > UINT32_MAX) throw std::length_error("too many names");
    const auto begin = static_cast<uint32_t>(chars_.size());
    const uint32_t tag = SlotIndex::textTag(form);
    chars_ += form;
    items_[partOf(tag)].push_back(Item{begin, static_cast<uint32_t>(form.size()), tag, what, role, fullWords});
    return begin;
}

void KnownNames::Piece::fullName(std::u16string_view lowered) {
    const uint32_t begin = add(lowered, What::fullName, NameRole::first);
    // The first word of the form kept, and how many words the form has: a run of words can
    // spell it only if it has as many (NFC neither adds nor takes away spaces).
    const std::u16string_view full = std::u16string_view(chars_).substr(begin);
    // This has to be a copy: the next `add` appends to `chars_`, which can move the storage `full`
    // points into. A name without a space is its own first word.
    first_.assign(full.substr(0, full.find(u' ')));
    // "mary ann lee" has two spaces, so 3 is stored under "mary"; the cap keeps the count within a
    // uint8_t.
    const auto words = std::min<std::size_t>(255, 1 + std::count(full.begin(), full.end(), u' '));
    add(first_, What::firstWord, NameRole::first, static_cast<uint8_t>(words));
}

void KnownNames::add(std::vector<Piece>& pieces) {
    parallel::forEach(parts, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t g = begin; g < end; ++g) {
            Part& part = parts_[g];
            for (const Piece& piece : pieces) {
                const std::u16string_view chars = piece.chars_;
                for (const Piece::Item& item : piece.items_[g]) {
                    const std::u16string_view text = chars.substr(item.begin, item.length);
                    if (item.what == Piece::What::fullName) {
                        part.fullNames.insert(text, item.tag);
                        continue;
                    }
                    const auto [n, added] = part.words.insert(text, item.tag);
                    // `flags` is indexed by the number `insert` returns, so it must grow with each
                    // new word.
                    if (added) part.flags.emplace_back(0, 0);
                    uint8_t& flags = part.flags[n].first;
                    const uint8_t role = roleBit | (item.role == NameRole::last ? lastBit : 0);
                    switch (item.what) {
                    case Piece::What::keyWord:
                        if (!(flags & roleBit)) ++part.roles;
                        // A key word replaces any earlier role, while a plain word sets one only
                        // where none exists, so piece order matters.
                        flags = role;
                        break;
                    case Piece::What::word:
                        if (!(flags & roleBit)) {
                            ++part.roles;
                            flags |= role;
                        }
                        break;
                    case Piece::What::firstWord:
                        // "mary lee" and "mary ann lee" leave 3 for "mary", the longest name it
                        // starts.
                        part.flags[n].second = std::max(part.flags[n].second, item.fullWords);
                        break;
                    case Piece::What::fullName: break;
                    }
                }
            }
        }
    });
    // Each piece's memory goes once every part has read it.
    std::vector<Piece>().swap(pieces);
}

bool KnownNames::anyRole() const {
    for (const Part& part : parts_)
        if (part.roles > 0) return true;
    return false;
}

KnownNames::Word KnownNames::word(std::u16string_view lowered) const {
    std::u16string buffer;
    const std::u16string_view form = canonical(lowered, buffer);
    const uint32_t tag = SlotIndex::textTag(form);
    const Part& part = parts_[partOf(tag)];
    const std::size_t n = part.words.find(form, tag);
    if (n == TextTable::npos) return {};
    const auto [flags, fullWords] = part.flags[n];
    // A word known only as a first word carries its count but reports no role.
    return Word{fullWords, (flags & roleBit) != 0, (flags & lastBit) ? NameRole::last : NameRole::first};
}

bool KnownNames::isFullName(std::u16string_view lowered) const {
    std::u16string buffer;
    const std::u16string_view form = canonical(lowered, buffer);
    const uint32_t tag = SlotIndex::textTag(form);
    return parts_[partOf(tag)].fullNames.find(form, tag) != TextTable::npos;
}

}  // namespace tavrel::detail
