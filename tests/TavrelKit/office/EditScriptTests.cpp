/*
 * Checks shortestEditScript, whose result lists the positions to remove from one sequence and the
 * positions in the other that are inserted. Random inputs go through two independent checks:
 * lcsLength gives the smallest possible script length, and applied rebuilds the target from the
 * script. The tests for random and lightly edited sequences need both to agree, while the very
 * long inputs are checked only for a correct result. Fixed generator seeds make each run use the
 * same sequences.
 */
#include "TavrelKit/office/EditScript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

using Seq = std::vector<std::uint32_t>;

// Fills the classic table of common subsequence lengths, keeping two rows, so memory grows with b
// alone while time grows with the product of both lengths.
std::size_t lcsLength(const Seq& a, const Seq& b) {
    std::vector<std::size_t> row(b.size() + 1, 0), prev(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // After the swap row holds stale values, which the inner loop overwrites from column 1 on;
        // column 0 stays 0 in both rows.
        std::swap(row, prev);
        for (std::size_t j = 1; j <= b.size(); ++j)
            row[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    }
    return row[b.size()];
}

// Checks that the script is well formed and that the kept elements pair up equal; returns
// the sequence it produces.
Seq applied(const EditScript& s, const Seq& a, const Seq& b) {
    EXPECT_TRUE(std::is_sorted(s.removed.begin(), s.removed.end()));
    EXPECT_TRUE(std::is_sorted(s.inserted.begin(), s.inserted.end()));
    // Sorted with no equal neighbours means strictly increasing, so no position is listed twice.
    EXPECT_TRUE(std::adjacent_find(s.removed.begin(), s.removed.end()) == s.removed.end());
    EXPECT_TRUE(std::adjacent_find(s.inserted.begin(), s.inserted.end()) == s.inserted.end());
    std::vector<bool> gone(a.size()), added(b.size());
    for (auto i : s.removed) {
        if (i >= a.size()) return {};
        gone[i] = true;
    }
    for (auto j : s.inserted) {
        if (j >= b.size()) return {};
        added[j] = true;
    }
    Seq out;
    // Kept elements are copied from a, not b, so a wrong pairing shows when the caller compares
    // the result with b. With a = 1 2 3, b = 1 9 3 and position 1 both removed and inserted, 1
    // comes from a, 9 from b, then i skips 2 and 3 comes from a.
    std::size_t i = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (added[j]) {
            out.push_back(b[j]);
            continue;
        }
        while (i < a.size() && gone[i]) ++i;
        if (i == a.size()) return {};
        out.push_back(a[i++]);
    }
    while (i < a.size() && gone[i]) ++i;
    if (i != a.size()) return {};
    return out;
}

Seq randomSeq(std::mt19937& rng, std::size_t maxLen, std::uint32_t alphabet) {
    Seq s(rng() % (maxLen + 1));
    for (auto& v : s) v = rng() % alphabet;
    return s;
}

}  // namespace

TEST(EditScript, RandomSequencesGetAShortestScript) {
    std::mt19937 rng(20250901);
    struct Shape {
        std::size_t maxLen;
        std::uint32_t alphabet;
        int rounds;
    };
    // The first shape yields only empty sequences; small alphabets force many repeats and so many
    // equally short scripts.
    const Shape shapes[] = {{0, 1, 3}, {4, 2, 400}, {12, 2, 600}, {30, 3, 600}, {60, 8, 300}, {200, 4, 60}};
    for (const Shape& shape : shapes) {
        for (int r = 0; r < shape.rounds; ++r) {
            Seq a = randomSeq(rng, shape.maxLen, shape.alphabet);
            Seq b = randomSeq(rng, shape.maxLen, shape.alphabet);
            EditScript s = shortestEditScript(std::span<const std::uint32_t>(a), std::span<const std::uint32_t>(b));
            // Lengths are compared because several shortest scripts can exist. Each kept element
            // saves one removal and one insertion: sizes 6 and 6 with 5 in common give 12 - 10 =
            // 2.
            ASSERT_EQ(s.length(), a.size() + b.size() - 2 * lcsLength(a, b))
                << "lengths " << a.size() << "/" << b.size() << " alphabet " << shape.alphabet;
            ASSERT_EQ(applied(s, a, b), b);
        }
    }
}

TEST(EditScript, SmallEditsInLongSequences) {
    // Mostly equal sequences, the shape a changed paragraph has.
    std::mt19937 rng(7);
    for (int r = 0; r < 200; ++r) {
        Seq a = randomSeq(rng, 300, 50);
        Seq b = a;
        // An edit may change nothing or undo another, so the expected length comes from lcsLength,
        // not from the number of edits.
        for (int e = rng() % 6; e > 0 && !b.empty(); --e) {
            std::size_t at = rng() % b.size();
            switch (rng() % 3) {
                case 0: b.erase(b.begin() + at); break;
                case 1: b.insert(b.begin() + at, rng() % 60); break;
                default: b[at] = rng() % 60; break;
            }
        }
        EditScript s = shortestEditScript(std::span<const std::uint32_t>(a), std::span<const std::uint32_t>(b));
        ASSERT_EQ(s.length(), a.size() + b.size() - 2 * lcsLength(a, b));
        ASSERT_EQ(applied(s, a, b), b);
    }
}

TEST(EditScript, WhollyDifferentLongSequencesStayValid) {
    // Past the exact cost limit the script may be longer, but it must still be correct.
    std::mt19937 rng(99);
    Seq a(20000), b(15000);
    for (auto& v : a) v = rng() % 3;
    // The values 3 to 5 never occur in a, so nothing can be kept.
    for (auto& v : b) v = 3 + rng() % 3;
    EditScript s = shortestEditScript(std::span<const std::uint32_t>(a), std::span<const std::uint32_t>(b));
    EXPECT_EQ(s.removed.size(), a.size());
    EXPECT_EQ(s.inserted.size(), b.size());

    Seq c(20000), d;
    for (auto& v : c) v = rng() % 4;
    // About a third of c is dropped, a third copied and a third replaced by values from 4 to 7,
    // which c never holds.
    for (std::size_t i = 0; i < c.size(); ++i)
        if (rng() % 3) d.push_back(rng() % 2 ? c[i] : 4 + rng() % 4);
    EditScript t = shortestEditScript(std::span<const std::uint32_t>(c), std::span<const std::uint32_t>(d));
    EXPECT_EQ(applied(t, c, d), d);
}

TEST(EditScript, StringTokensAreNumberedFirst) {
    std::vector<std::u16string> a{u"Dear", u" ", u"client", u",", u" ", u"thanks"};
    std::vector<std::u16string> b{u"Dear", u" ", u"customer", u",", u" ", u"thanks"};
    EditScript s = shortestEditScript(a, b);
    EXPECT_EQ(s.removed, std::vector<std::size_t>{2});
    EXPECT_EQ(s.inserted, std::vector<std::size_t>{2});
}
