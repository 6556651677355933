#include "TavrelKit/core/detail/TextTable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tavrel::detail::TextTable;

namespace {

// Texts of many lengths: empty ones, short ones, and some longer than a block of the table,
// so that texts fill blocks, leave their ends and take allocations of several blocks.
std::vector<std::u16string> sampleTexts() {
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < 6000; ++i) {
        std::size_t length = i % 97 == 0 ? 40000 + i : i % 13;
        std::u16string t(length, u'a');
        for (std::size_t k = 0, n = i; k < t.size() && n; ++k, n /= 26) t[k] = char16_t(u'a' + n % 26);
        t += char16_t(u'0' + i % 10);
        if (i % 500 == 0) t.clear();
        texts.push_back(t);
    }
    return texts;
}

// Every distinct text is found at the number it was first added with.
void expectHolds(const TextTable& table, const std::vector<std::u16string>& texts) {
    for (const auto& t : texts) {
        std::size_t i = table.find(t);
        ASSERT_NE(i, TextTable::npos);
        EXPECT_EQ(table.text(i), t);
    }
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table.find(table.text(i)), i);
}

}  // namespace

TEST(TextTable, NumbersTextsInOrderAcrossBlocks) {
    const auto texts = sampleTexts();
    TextTable table;
    std::vector<std::u16string> distinct;
    for (const auto& t : texts) {
        auto [i, added] = table.insert(t);
        if (added) {
            EXPECT_EQ(i, distinct.size());
            distinct.push_back(t);
        } else {
            EXPECT_EQ(table.text(i), t);
        }
    }
    ASSERT_EQ(table.size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) EXPECT_EQ(table.text(i), distinct[i]);
    expectHolds(table, texts);
    EXPECT_EQ(table.find(u"not there"), TextTable::npos);
    EXPECT_EQ(TextTable().find(u""), TextTable::npos);
}

TEST(TextTable, CopiesShrinksClearsAndMoves) {
    const auto texts = sampleTexts();
    const std::vector<std::u16string> more = {u"", u"x", std::u16string(70000, u'y'), u"after"};
    // A small table (one allocation) and a large one (many) behave alike.
    for (std::size_t count : {std::size_t(20), texts.size()}) {
        const std::vector<std::u16string> some(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count));
        TextTable table;
        for (const auto& t : some) table.insert(t);
        TextTable copy = table;
        for (const auto& t : more) copy.insert(t);
        expectHolds(table, some);
        EXPECT_EQ(table.find(u"after"), TextTable::npos);  // the copy's texts are its own
        expectHolds(copy, some);
        expectHolds(copy, more);

        table.shrinkToFit();
        expectHolds(table, some);
        for (const auto& t : more) table.insert(t);  // grows again after giving its room back
        expectHolds(table, some);
        expectHolds(table, more);

        TextTable moved = std::move(table);
        expectHolds(moved, more);
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.find(u"x"), TextTable::npos);
        EXPECT_EQ(table.insert(u"x"), (std::pair<std::size_t, bool>{0, true}));

        moved.clear();
        EXPECT_EQ(moved.size(), 0u);
        EXPECT_EQ(moved.find(u"x"), TextTable::npos);
        for (const auto& t : more) moved.insert(t);
        EXPECT_EQ(moved.size(), more.size());
        expectHolds(moved, more);
    }
}
