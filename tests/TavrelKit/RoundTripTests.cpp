// Swapping a file and restoring the copy with the same key gives the original texts back.
#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "restore/RestorerSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavrel;
using namespace corvane::test;
using text::u16;
using text::utf8;

namespace {

ProjectKey freshKey() {
    return ProjectKey(u"Customers", *UUID::parse(std::string_view("6A1F0C3E-52B8-4D0B-9C57-1E2A3B4C5D6E")),
                      *codec::parseISO8601("2025-05-06T07:08:09Z"), crypto::SecretBytes(std::string(32, '\x42')));
}

// Every cell or paragraph text of every sheet or part, in order.
std::vector<std::u16string> texts(const Spreadsheet& doc) {
    std::vector<std::u16string> out;
    for (std::size_t s = 0; s < doc.sheetNames().size(); ++s)
        for (const auto& row : doc.grid(s))
            for (const auto& cell : row) out.push_back(cell.text);
    for (auto& loose : doc.looseSharedStrings()) out.push_back(std::move(loose));
    return out;
}

// Whole values; finding every lone first name is the scan's business, not checked here.
const char* const realValues[] = {
    "Alice Morgan", "alice.morgan@mailbox.com",  "867-5309", "Baker Street", "Oakland",     "94612",
    "Brian Keller", "brian.keller@corpmail.com", "555-2671", "Elm Avenue",   "Springfield", "62704",
    "Carmen Ortiz", "cortiz@homenet.org",        "555.4410", "Pine Road",    "Austin",      "78701",
    "David Chen",   "dchen@webpost.net",         "555 9021", "Lake Drive",   "Seattle",     "98101",
};

struct Swapped {
    std::string data;
    ProjectKey key;
};

Swapped swap(const Spreadsheet& doc) {
    ProjectKey key = freshKey();
    Scan scan = Scrubber::scan(doc, key, {});
    auto written = Scrubber::apply(scan, doc, {}, key);
    return {std::move(written.data), std::move(key)};
}

}  // namespace

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, SwapThenRestoreGivesTheOriginalTexts) {
    const std::string name = GetParam();
    const std::string bytes = fixture("restorer/" + name);
    Spreadsheet original(bytes, u16(name));
    Swapped swapped = swap(original);

    // The copy really went out without the real values.
    Spreadsheet copy(swapped.data, u16("stand-ins " + name));
    std::u16string all;
    for (const auto& t : texts(copy)) all += t + u"\n";
    for (const char* real : realValues)
        EXPECT_EQ(all.find(u16(real)), std::u16string::npos) << real << " left in the swapped " << name;

    auto restored = Restorer(swapped.key).restore(copy);
    EXPECT_GT(restored.count, 0);
    Spreadsheet back(restored.data, u16("restored " + name));
    EXPECT_EQ(texts(back), texts(original));
    if (name.ends_with(".csv")) {
        EXPECT_EQ(restored.data, bytes);
    }

    // What outside readers see.
    TempDir dir;
    if (name.ends_with(".docx") && havePythonModules("docx")) {
        EXPECT_EQ(pythonDocxParagraphs(dir.write("restored.docx", restored.data)),
                  pythonDocxParagraphs(fixturePath("restorer/" + name)));
    } else if (name.ends_with(".xlsx") && havePythonModules("openpyxl")) {
        EXPECT_EQ(openpyxlTexts(dir.write("restored.xlsx", restored.data)),
                  openpyxlTexts(fixturePath("restorer/" + name)));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, ::testing::Values("customers.csv", "customers.xlsx", "customers.docx"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(n.find('.') + 1);
                         });
