// Inputs the fuzz targets in fuzz/ found to break a reader, kept so the faults stay fixed.
// Inputs too large or too binary to write here are in tests/fixtures/fuzz/.
#include "TavrelKit/document/CSVDocument.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

std::size_t fieldSlots(const std::vector<CSVDocument::Row>& rows) {
    std::size_t slots = 0;
    for (const auto& row : rows) slots += row.capacity();
    return slots;
}

}  // namespace

// One wide row followed by many short ones made every later row reserve the wide row's width:
// 40 KB of commas and line breaks asked for gigabytes.
TEST(FuzzRegression, CSVRowsAfterAWideRowStayNarrow) {
    const std::u16string text = std::u16string(20000, u',') + std::u16string(20000, u'\n');
    const auto rows = CSVDocument::parse(text, u',');
    ASSERT_EQ(rows.size(), 20000u);
    EXPECT_EQ(rows[0].size(), 20001u);
    EXPECT_LT(fieldSlots(rows), 4 * text.size());
}
