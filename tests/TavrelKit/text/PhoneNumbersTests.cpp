/*
 * Checks the phone number finder, first on hand-written texts with known answers, then by
 * comparing phone::matches with phone::libraryMatches on generated and systematically built texts.
 * Matches are ranges of UTF-16 units, which the helper found turns into substrings. The second
 * argument is the least number of ASCII digits a match must hold, and 0 asks for the full reading.
 * The random texts come from a generator with a fixed seed, passed by reference through the
 * helpers, so each draw moves the sequence on for the next.
 */
#include "TavrelKit/text/PhoneNumbers.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <string>
#include <vector>

using namespace tavrel;
using text::u16;

namespace {

// Gives the matched substrings in the order they were reported, so comparing the vectors also
// catches extra, missing or repeated matches.
std::vector<std::u16string> found(std::u16string_view s) {
    std::vector<std::u16string> out;
    for (Range r : phone::matches(s)) {
        // substr cuts an overlong range at the end of the text without complaint, so a wrong upper
        // bound would go unseen without this check.
        EXPECT_LE(r.upper, s.size());
        out.emplace_back(s.substr(r.lower, r.length()));
    }
    return out;
}

}  // namespace

TEST(PhoneNumbers, FindsTheUsualLayouts) {
    struct Case {
        const char* text;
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
    EXPECT_EQ(r[0], (Range{12, 24}));

    std::u16string lone = u"x";
    lone.push_back(char16_t(0xDC00));
    lone += u" 555-010-2000 \u00e9";
    r = phone::matches(lone);
    ASSERT_EQ(r.size(), 1u);
    // The number starts at unit 3, after x, the surrogate and a space, but at byte 5 of the
    // repaired text, 1 + 3 + 1.
    EXPECT_EQ(lone.substr(r[0].lower, r[0].length()), u"555-010-2000");
}

TEST(PhoneNumbers, EmptyAndHostileTextGiveNothing) {
    EXPECT_TRUE(phone::matches(u"").empty());
    // A single run of 20000 digits followed by a hyphen: far too long for a number, and no part of
    // it may be reported as one.
    std::u16string noise(20000, u'9');
    noise += u"-";
    EXPECT_TRUE(phone::matches(noise).empty());
    std::u16string nul = u"a";
    // The zero is pushed separately because a literal assigned to the string would end at it. The
    // text must be read past it.
    nul.push_back(0);
    nul += u"555-010-2000";
    EXPECT_EQ(found(nul), std::vector<std::u16string>{u"555-010-2000"});
}

TEST(PhoneNumbers, LongTextsFindEveryNumberOnce) {
    // Long texts are read in pieces; numbers near the seams must be found exactly once.
    std::u16string s;
    std::vector<std::u16string> want;
    // Each number is unique through its last group: i = 0 gives (210) 555-1000 and i = 95 gives
    // (215) 555-1095. A round adds 43 or 48 units, so some 670 numbers fall at shifting distances
    // from any fixed seam. The accented letter and the emoji also keep byte and unit offsets
    // apart.
    for (int i = 0; s.size() < 30000; ++i) {
        s += u"Meeting notes \u00e9\U0001F600 for order ";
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
        for (Range r : phone::matches(s, 0)) {
            std::u16string_view m = std::u16string_view(s).substr(r.lower, r.length());
            // Full-width and Arabic-Indic digits are not counted, so a number written only in
            // those is dropped from the expected list, though the full reading may report it.
            if (std::count_if(m.begin(), m.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) >= 7)
                want.push_back(r);
        }
        EXPECT_EQ(phone::matches(s, 7), want) << t;
    }
    // Five digits in the whole text cannot reach the minimum of seven.
    EXPECT_TRUE(phone::matches(u"order 12345 shipped", 7).empty());
}

namespace {

// Text made of number-like pieces (everyday layouts, near misses, dates, ZIP codes, extensions)
// among words, separators and other characters, for comparing the quick reading with the
// library's.
std::u16string generatedText(std::mt19937& rng) {
    // Only the first digit is drawn from the given set, the rest from 0 to 9. This lets callers
    // decide whether a group may begin with 0 or 1.
    auto digits = [&](int n, const char* first = "0123456789") {
        std::string s;
        for (int i = 0; i < n; ++i) s += i == 0 ? first[rng() % std::strlen(first)] : static_cast<char>('0' + rng() % 10);
        return s;
    };
    // Entries listed more than once are drawn more often: with "-", "-", ".", " ", "" the hyphen
    // comes up two times in five.
    auto pick = [&](std::initializer_list<const char*> l) { return std::string(*(l.begin() + rng() % l.size())); };
    // Mild texts keep to the everyday layouts and plain words around them, with an odd hazard.
    bool mild = rng() % 3 != 0;
    // Area codes mostly begin with 2 to 9. One in 12 of the mild texts' groups, and one in 5 of
    // the others', may begin with any digit, 0 and 1 included.
    auto areaFirst = [&] { return rng() % (mild ? 12 : 5) == 0 ? "0123456789" : "23456789"; };
    auto sep = [&] {
        return rng() % (mild ? 40 : 6) ? pick({"-", "-", ".", " ", ""}) : pick({"  ", "--", " - ", "/", "\t", "\u00a0"});
    };
    // A mark, then 1 to 6 digits, or up to 12 in a quarter of the draws, then sometimes a closing
    // # or full stop. The unusual marks are one in 20 for mild texts and one in 4 otherwise.
    auto extension = [&] {
        return (rng() % (mild ? 20 : 4) ? pick({" x", "x", " X", " ext. ", " ext ", "ext.", " Ext", " x ", "ext", " EXT."})
                          : pick({" ext: ", " #", ";ext=", ",,", " int ", " anexo ", "  x", " e", " extn ", " xt", " xx"})) +
               digits(1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 12 : 6))) + (rng() % (mild ? 8 : 2) ? "" : pick({"#", "."}));
    };
    // Eight equally likely draws: three give ten-digit layouts, and one each gives a seven-digit
    // number, a date, a five-plus-four ZIP code, a bare run of digits and hyphen-joined groups.
    auto number = [&]() -> std::string {
        switch (rng() % 8) {
            case 0: case 1: case 2: {  // ten digits in an everyday layout, sometimes bent
                std::string area = digits(3, areaFirst()), n;
                // Four prefixes in five are ordinary or empty, the rest are foreign or malformed.
                n += rng() % 5 ? pick({"", "", "", "1-", "1 ", "1.", "+1-", "+1 ", "+1", "+1."})
                               : pick({"+44 ", "11-", "1", "(1) ", "+ 1 ", "++1 ", "+2 ", "0-"});
                // A third of the numbers put the area code in parentheses, and one in eight of
                // those lacks the closing one or doubles it. Prefix "1-" and area 555 can thus
                // give "1-(555) " before the last two groups.
                n += rng() % 3 == 0 ? "(" + area + (rng() % 8 ? ")" : pick({"", "))"})) +
                                          (rng() % 6 ? pick({" ", "", "-"}) : pick({"  ", ". ", "."}))
                                    : area + sep();
                // One number in ten ends in a group of 3 to 5 digits instead of a fixed 4, which
                // makes near misses one digit short or long.
                n += digits(3, areaFirst()) + sep() + digits(rng() % 10 == 0 ? 3 + rng() % 3 : 4);
                if (rng() % 2) n += extension();
                return n;
            }
            case 3: return digits(3, areaFirst()) + sep() + digits(4) + (rng() % 4 == 0 ? extension() : "");
            // Dates hold eight digits, enough for the minimum of seven, so the digit count alone
            // cannot rule them out.
            case 4: return pick({"2024", "1999", "2022", "0987", "1345", "0112"}) + pick({"-", "-", "-", ".", "/", " "}) +
                           digits(2) + pick({"-", "-", "-", ".", "/", " "}) + digits(2);
            case 5: return digits(5, areaFirst()) + pick({"-", "-", " ", "/", "--"}) + digits(4);
            // Runs of 1 to 18 digits fall on both sides of a plausible length.
            case 6: return digits(1 + static_cast<int>(rng() % 18), rng() % 2 ? "23456789" : "0123456789");
            default: {  // hyphen-joined groups
                std::string n = digits(1 + rng() % 5, areaFirst());
                // Adds up to four more groups, so a number has one to five of them with 1 to 5
                // digits each.
                for (int g = static_cast<int>(rng() % 5); g > 0; --g) n += "-" + digits(1 + rng() % 5);
                return n;
            }
        }
    };
    auto glue = [&]() -> std::string {
        // Nine joins in ten of a mild text stay within ordinary punctuation and words. The tenth
        // falls through to the harsher choices below.
        if (mild && rng() % 10) {
            if (rng() % 3 == 0) return pick({", ", "; ", ": ", ",", " , ", ". ", ", (", "),", ";\n"});
            return rng() % 4 ? pick({" at ", " call ", " and ", " on ", " or ", " tel: ", "; call ", ".\n", " \"", "\" ", "@",
                                     "! ", "? ", " (see) ", "\"", "'", "&", " IL "})
                             : pick({" ", ", ", ". ", "; ", ": ", ") ", "-"});
        }
        switch (rng() % 7) {
            case 0: case 1: case 2:
                return pick({" at ", " call ", " on ", " x ", " xt ", " ext ", " int ", " anexo ", " extra ", " Zo\u00eb ",
                             " tel: ", " and ", " IL ", " e ", " or ", " Int ", "Ext", "at", " X ", " xx ", " tex ",
                             " a\u00e9 ", " \u00e9a "});
            case 3: return pick({" ", ", ", ". ", "; ", ": ", "-", " - ", "/", ") ", " (", "#", " # ", "~", "\t", "\n", "\u00a0", "+"});
            case 4: return pick({"\"", "!", "?", "@", "=", "*", "%", "$", "&", "_", "\u2013", "\u00e9", "\U0001F600",
                                 "\u0665\u0665", "\uff15", "\u00bd", "'", "|", "<", "\r\n", "\1", "\u0085", "\uFFFE",
                                 "\uFDD0", "\U0010FFFF", "\v", "\f", "\u00ad"});
            // The zero character needs the counted constructor, since pick takes C strings and
            // would return an empty one.
            case 5: return rng() % 2 ? std::string(1, '\0') : digits(2) + pick({":", "/", ":"}) + digits(2);
            // An empty join sets two numbers directly against each other.
            default: return "";
        }
    };
    // Half the texts may open with a join, and one to three numbers follow, each with a join after
    // it.
    std::string s = rng() % 2 ? glue() : "";
    for (int pieces = 1 + static_cast<int>(rng() % 3); pieces > 0; --pieces) s += number() + glue();
    return text::fromUTF8(s);
}

std::string escaped(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Backslash, u, four digits and the closing zero take 7 of the 8 chars, as a char16_t
            // never needs more than four digits.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

}  // namespace

TEST(PhoneNumbers, QuickReadingAgreesWithTheLibrary) {
    // Everyday layouts are read without the library; every result must be the library's own.
    std::mt19937 rng(20240115);
    for (int i = 0; i < 1500; ++i) {
        std::u16string s = generatedText(rng);
        // With 7 the reader may skip stretches with too few digits, with 0 it may not, so both
        // paths are compared on the same text.
        for (std::size_t minDigits : {std::size_t{7}, std::size_t{0}}) {
            std::vector<Range> quick = phone::matches(s, minDigits), library = phone::libraryMatches(s, minDigits);
            if (quick != library) {
                ADD_FAILURE() << "differs on \"" << escaped(s) << "\" with minDigits " << minDigits;
                // Stops at the first difference, so the log holds one text to study.
                return;
            }
        }
    }
}

TEST(PhoneNumbers, QuickReadingAgreesWithTheLibraryAtEveryNeighbour) {
    // Each everyday layout next to every ASCII character and some others, alone and between
    // words: what stands beside a stretch may join it, cut it, or stop the library reading.
    const char* layouts[] = {"(555) 010-2000", "555.010.2000 x123", "1-555-010-2000 ext. 42", "+1 555 010 2000",
                             "555-0100",       "2024-01-15",        "62704-1234",             "0555-010-2000",
                             "5550100200",     "(055) 010-2000 X9", "11745-7785", "1-555-0100", "0-555-0100-3",
                             "555-010-2000, 555-010-2001", "2024-01-15; (555) 010-2000 x7"};
    std::vector<std::string> neighbours;
    // Built with a count so that character 0 is a neighbour too and not an empty string.
    for (int c = 0; c < 0x80; ++c) neighbours.push_back(std::string(1, static_cast<char>(c)));
    for (const char* n : {"\u00a0", "\u00e9", "\u0085", "\u2013", "\uff15", "\uFFFE", "\U0001F600", "int", "Int", "xt",
                          "anexo", "ext", "at", "extra", "xx", "e", "\u0665"})
        neighbours.push_back(n);
    for (const char* layout : layouts) {
        for (const std::string& n : neighbours) {
            // For the neighbour x and the layout 555-0100 these are "x555-0100x",
            // "callx555-0100xnow" and "x 555-0100.x": touching, inside a word, and one step away
            // behind a space or full stop.
            for (const std::string& t : {n + layout + n, "call" + n + layout + n + "now", n + " " + layout + "." + n}) {
                std::u16string s = text::fromUTF8(t);
                for (std::size_t minDigits : {std::size_t{7}, std::size_t{0}})
                    EXPECT_EQ(phone::matches(s, minDigits), phone::libraryMatches(s, minDigits))
                        << escaped(s) << " with minDigits " << minDigits;
            }
        }
    }
}
