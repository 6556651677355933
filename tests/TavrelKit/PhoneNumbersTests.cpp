/*
 * Checks that phone::matches reports the numbers in a text as half-open ranges of UTF-16 units, in
 * reading order, for common layouts, odd characters and texts long enough to be read in pieces.
 * Several tests go through found(), which cuts the ranges out of the text so that numbers compare
 * as plain strings. The last test turns to the second argument, a minimum digit count, and checks
 * it against an unrestricted reading.
 */
#include "TavrelKit/platform/PhoneNumbers.hpp"
#include "TavrelKit/platform/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace tavrel;
using text::u16;

namespace {

std::vector<std::u16string> found(std::u16string_view s) {
    std::vector<std::u16string> out;
    for (Range r : phone::matches(s)) {
        // A range past the end is reported here first, since substr() would silently shorten the
        // piece and hide a wrong upper bound.
        EXPECT_LE(r.upper, s.size());
        out.emplace_back(s.substr(r.lower, r.length()));
    }
    return out;
}

}  // namespace

TEST(PhoneNumbers, FindsTheUsualLayouts) {
    struct Case {
        const char* text;
        // The numbers expected in the text, in order; an empty list means that nothing may match.
        std::vector<const char*> numbers;
    } cases[] = {
        {"call 555-010-2000 today", {"555-010-2000"}},
        {"(555) 010-2000", {"(555) 010-2000"}},
        {"+1 (555) 010-2000", {"+1 (555) 010-2000"}},
        {"555.010.2000;", {"555.010.2000"}},
        {"local 555-0100 only", {"555-0100"}},
        {"call 5550123 now", {"5550123"}},
        {"+44 20 7946 0958", {"+44 20 7946 0958"}},
        {"1-800-555-0199", {"1-800-555-0199"}},
        {"555 010 2000 and 555 010 2001", {"555 010 2000", "555 010 2001"}},
        // Not phone numbers: too short, dates, ZIP codes, times.
        {"code 123456", {}},
        {"on 2024-01-15", {}},
        {"IL 62704-1234", {}},
        {"10:30-11:45", {}},
        {"12 Main St, Springfield, IL 62704", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> want;
        for (const char* n : c.numbers) want.push_back(u16(n));
        EXPECT_EQ(found(u16(c.text)), want) << c.text;
    }
}

TEST(PhoneNumbers, OffsetsAreUTF16) {
    // ë is one unit (two bytes), the emoji two units (four bytes), the lone surrogate one unit
    // (three bytes once repaired for the matcher).
    std::u16string s = u"Zo\u00eb \U0001F600 call 555-010-2000, ok";
    std::vector<Range> r = phone::matches(s);
    ASSERT_EQ(r.size(), 1u);
    // "Zoë " takes units 0 to 3, the emoji 4 and 5, and " call " 6 to 11, so the twelve-character
    // number covers 12 up to but not including 24.
    EXPECT_EQ(r[0], (Range{12, 24}));

    std::u16string lone = u"x";
    lone.push_back(char16_t(0xDC00));
    lone += u" 555-010-2000 \u00e9";
    r = phone::matches(lone);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(lone.substr(r[0].lower, r[0].length()), u"555-010-2000");
}

TEST(PhoneNumbers, EmptyAndHostileTextGiveNothing) {
    EXPECT_TRUE(phone::matches(u"").empty());
    // One unbroken run of 20000 digits with a trailing hyphen must not yield a number cut from its
    // middle.
    std::u16string noise(20000, u'9');
    noise += u"-";
    EXPECT_TRUE(phone::matches(noise).empty());
    std::u16string nul = u"a";
    // The zero unit is appended by itself because a literal read through a pointer would end at
    // it.
    nul.push_back(0);
    nul += u"555-010-2000";
    EXPECT_EQ(found(nul), std::vector<std::u16string>{u"555-010-2000"});
}

TEST(PhoneNumbers, LongTextsFindEveryNumberOnce) {
    // Long texts are read in pieces; numbers near the seams must be found exactly once.
    std::u16string s;
    std::vector<std::u16string> want;
    for (int i = 0; s.size() < 30000; ++i) {
        s += u"Meeting notes \u00e9\U0001F600 for order ";
        // For i = 95 this gives "(215) 555-1095". The last four digits grow with i, so no two
        // numbers are equal and a repeated or lost one shows in the comparison.
        std::u16string number = u"(2" + u16(std::to_string(10 + i % 90)) + u") 555-" + u16(std::to_string(1000 + i));
        s += number;
        want.push_back(number);
        s += i % 3 == 0 ? u", ok. " : u" ";
    }
    EXPECT_EQ(found(s), want);
}

TEST(PhoneNumbers, SkippingShortStretchesLosesNoLongNumber) {
    // Reading only the stretches that can hold seven ASCII digits must give exactly the numbers
    // of a full reading that hold seven ASCII digits.
    const char* texts[] = {
        "call 555-010-2000, ok",          "555-0100 ext. 12 or x13",        "+683 1234 and +290 12345",
        "+44 20 7946 0958; +49 30 1234",  "order 12345 on 2024-01-15",      "12 Main St, IL 62704-1234",
        "tel:555.0100#22 / (555) 0101",   "\uff15\uff15\uff15-\uff10\uff11\uff10\uff10 or 555-0102",
        "\u0665\u0665\u0665\u0660\u0661\u0660\u0660 or 5550103",  "Zo\u00eb\U0001F600555-0104\U0001F600",
        "+49 1234 x5 or +43 1234 ext 56", "555 anexo 0105 55 int 4",        "1-800-FLOWERS or 1 800 356 9377", "a 555 b 0100 c",
    };
    for (const char* t : texts) {
        std::u16string s = u16(t);
        std::vector<Range> want;
        // A minimum of 0 gives the full reading. Fullwidth and Arabic-Indic digits do not count
        // toward the seven, while "+49 1234 x5" just reaches them with its extension.
        for (Range r : phone::matches(s, 0)) {
            std::u16string_view m = std::u16string_view(s).substr(r.lower, r.length());
            if (std::count_if(m.begin(), m.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) >= 7)
                want.push_back(r);
        }
        EXPECT_EQ(phone::matches(s, 7), want) << t;
    }
    EXPECT_TRUE(phone::matches(u"order 12345 shipped", 7).empty());
}
