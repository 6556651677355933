/*
 * Pins the word lists that Pools hands out, both in content and in order, and the set of
 * lower-case first names built from two of them. The list test turns each list into owned UTF-16
 * strings, so that a single loop can compare size, first item, last item and checksum, whatever
 * the element type. The other tests look up single entries and check that threads asking at the
 * same time for the set of known names all get the same object.
 */
#include "TavrelKit/core/Pools.hpp"
#include "TavrelKit/system/Crypto.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tavrel;

namespace {

// Every stored key draws by list position, so each list is pinned by its size, its ends and
// an HMAC-SHA256 (empty key) of its items joined by line breaks, taken from the reference lists.
struct ListCase {
    const char* name;
    std::vector<std::u16string> items;
    const char* first;
    const char* last;
    const char* checksum;
};

// Owned strings rather than views, because the street types are put together at run time and have
// to share ListCase with the plain lists.
std::vector<std::u16string> copy(std::span<const std::u16string_view> list) {
    return {list.begin(), list.end()};
}

std::string checksum(const std::vector<std::u16string>& items) {
    std::u16string joined;
    // The line break goes between items only, so two items "a" and "b" are hashed as "a", a break,
    // "b". Swapping two items or moving a letter from one to the next therefore changes the
    // checksum.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) joined += u"\n";
        joined += items[i];
    }
    return crypto::hex(crypto::hmacSHA256("", text::utf8(joined)));
}

}  // namespace

TEST(Pools, ListsAreExactlyTheReferenceLists) {
    std::vector<std::u16string> types;
    // Both forms go into one item, such as "Street (St)", so a change to either one alters the
    // checksum.
    for (const auto& t : Pools::streetTypes())
        types.push_back(std::u16string(t.full) + u" (" + std::u16string(t.shortForm) + u")");
    const ListCase cases[] = {
        {"firstNames", copy(Pools::firstNames()), "Aaliyah", "Calla",
         "ddeb17e9112d9129422e0cc7392e3bcac71636957b0be9222cfff692110afd5d"},
        {"lastNames", copy(Pools::lastNames()), "Abernathy", "Rourke",
         "2177de721e435dc1ab06c64033a122d72a104a120ae192d4835def94498265cf"},
        {"streetNames", copy(Pools::streetNames()), "Juniper", "Willowbend",
         "623154b6d2fc750fb62f18d22223c33434ac1365d579f3cc61b5ef5c464ff30b"},
        {"streetTypes", types, "Street (St)", "Trail (Trl)",
         "c12196be6db3da30ed364424e56d01ec903555f27feb2ff5a44df529b63ee265"},
        {"townStarts", copy(Pools::townStarts()), "Cedar", "Rush",
         "8a846b1b6c9220f09aecc6d3dee3e5eb898eb885c440d9be65058d6809aa0cfa"},
        {"townEnds", copy(Pools::townEnds()), "dale", "moor",
         "9b0bf39722a8433f71e6e4659c23643fccefc4d0453ae4f3758d701e79f5dc96"},
        {"areaCodes", copy(Pools::areaCodes()), "201", "920",
         "05d776891dc7f7fc2160d36fbee0a8e90aa1bf8324446354349144086abf0149"},
        {"cityTails", copy(Pools::cityTails()), "Springs", "Mills",
         "a73a6516ab65d356d52bc1a58e9dfd242ff580ecdddb2496987204f7c915c129"},
        {"commonFirstNames", copy(Pools::commonFirstNames()), "James", "Jayden",
         "879953ef9ea1d51454a806045fe334deeacaa8d5e2ce4793517b752a5858cadb"},
    };
    // Runs parallel to cases: entry i is the size of case i, so a list added or moved above needs
    // the same change here.
    const std::size_t sizes[] = {266, 240, 63, 12, 30, 16, 118, 5, 227};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Fatal on purpose: front and back below are undefined on an empty vector.
        ASSERT_EQ(c.items.size(), sizes[i]);
        EXPECT_EQ(text::utf8(c.items.front()), c.first);
        EXPECT_EQ(text::utf8(c.items.back()), c.last);
        EXPECT_EQ(checksum(c.items), c.checksum);
    }
    EXPECT_EQ(copy(Pools::emailDomains()), (std::vector<std::u16string>{u"example.com", u"example.net", u"example.org"}));
}

TEST(Pools, StreetTypeWayHasEqualForms) {
    // Index 9 relies on the pinned order of the twelve street types.
    const auto& way = Pools::streetTypes()[9];
    EXPECT_EQ(way.full, u"Way");
    EXPECT_EQ(way.shortForm, u"Way");
}

TEST(Pools, KnownFirstNamesAreLowerCasedUnionOfBothLists) {
    // The 266 first names and 227 common ones make 493 entries, and the one shared name brings the
    // set to 492.
    const auto& known = Pools::knownFirstNames();
    EXPECT_TRUE(known.contains(std::u16string_view(u"aaliyah")));
    EXPECT_TRUE(known.contains(std::u16string_view(u"james")));
    EXPECT_TRUE(known.contains(std::u16string_view(u"fatima")));
    EXPECT_FALSE(known.contains(std::u16string_view(u"Aaliyah")));
    EXPECT_FALSE(known.contains(std::u16string_view(u"abernathy")));
    // Fatima is in both lists and counts once.
    EXPECT_EQ(known.size(), 492u);
}

TEST(Pools, KnownFirstNamesBuildOnceAcrossThreads) {
    std::vector<const TextSet*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value since the loop variable moves on while the thread runs. Each
    // thread writes only its own slot, so the vector needs no lock.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &Pools::knownFirstNames(); });
    for (auto& t : threads) t.join();
    // Compares addresses, not contents: a second build would give an equal set at another place.
    for (auto* s : seen) EXPECT_EQ(s, seen.front());
}
