#pragma once
// The names a scan knows (from the key and from the document) as it looks for them again in
// free text: filled on every core, looked up once per word.

#include "TavrelKit/core/detail/TextTable.hpp"
#include "TavrelKit/detect/Detector.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::detail {

// Lower-cased name words with the role each stands for and whether a known full name starts
// with it, and the known full names (lower-cased, words joined by single spaces). Texts are
// kept and looked up in NFC, as a CanonicalSet keeps them. The tables are kept in parts by the
// tags of their texts, so that each part is filled on a core of its own, reading the sources'
// pieces in order: which role a word keeps depends on that order alone.
class KnownNames {
public:
    static constexpr std::size_t parts = 64;

    // What a word is known as; a word may start a full name without a role of its own.
    struct Word {
        // The most words of a known full name that starts with it (up to 255), or 0.
        uint8_t fullWords = 0;
        bool hasRole = false;
        NameRole role = NameRole::first;
    };

    // What one piece of the sources adds, in the order met; filled on any one thread.
    class Piece {
    public:
        // A word of the key: the role of the last one met stays.
        void keyWord(std::u16string_view lowered, NameRole role) { add(lowered, What::keyWord, role); }
        // A word of the document: the role of the first one met stays, unless the key has it.
        void word(std::u16string_view lowered, NameRole role) { add(lowered, What::word, role); }
        // A whole name of two words or more, and its first word.
        void fullName(std::u16string_view lowered);

    private:
        friend class KnownNames;
        enum class What : uint8_t { keyWord, word, fullName, firstWord };
        struct Item {
            uint32_t begin, length;  // in chars_
            uint32_t tag;
            What what;
            NameRole role;
            uint8_t fullWords;  // a first word: the words of its full name
        };
        // The place of the form kept in chars_.
        uint32_t add(std::u16string_view lowered, What what, NameRole role, uint8_t fullWords = 0);

        std::u16string chars_;         // the NFC forms, one after another
        std::u16string form_, first_;  // buffers
        std::array<std::vector<Item>, parts> items_;  // by part
    };

    // Takes in what the pieces add, the pieces in order (key before document), on every core;
    // the pieces' memory goes.
    void add(std::vector<Piece>& pieces);

    // Whether some word has a role: without one, no free text can hold a known name.
    bool anyRole() const;
    // The word as it is known, by its lower-cased form, or nothing.
    Word word(std::u16string_view lowered) const;
    // Whether the lower-cased run of words, joined by single spaces, is a known full name.
    bool isFullName(std::u16string_view lowered) const;

private:
    static constexpr uint8_t roleBit = 1, lastBit = 2;
    struct Part {
        TextTable words;
        std::vector<std::pair<uint8_t, uint8_t>> flags;  // by word: its role bits and fullWords
        TextTable fullNames;
        std::size_t roles = 0;  // words with a role
    };
    static std::size_t partOf(uint32_t tag) { return tag >> 26; }

    std::array<Part, parts> parts_;
};

}  // namespace tavrel::detail
