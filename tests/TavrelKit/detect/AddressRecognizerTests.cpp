/*
 * Checks which stretches of a text are taken as US postal addresses and how each one is divided
 * into street, city, state and ZIP. Tables of texts are run through the recognizer, and both its
 * matches and the expected rows are flattened to strings of the same form, so that a failure shows
 * the words instead of offsets. Further tests pin the UTF-16 offsets, repeated scans on one
 * thread, very long texts, and random texts for which the quick route must agree with the full
 * scan.
 */
#include "TavrelKit/detect/AddressRecognizer.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

using namespace tavrel;
using text::u16;

namespace {

// One address as the strings it covers; "-" stands for an absent component.
struct Expected {
    // Runs from the first component to the end of the last, with the separators between them.
    // Punctuation after the address stays out, as with the period that follows "12B O'Connell
    // Street".
    const char* whole;
    const char* street;
    const char* city;
    const char* state;
    const char* zip;
};

// A reversed range or one past the end becomes a marker that no expected row contains, so the
// comparison fails with a readable line. The check has to come before substr, which throws when
// its start lies beyond the text.
std::string show(std::u16string_view s, const std::optional<Range>& r) {
    if (!r) return "-";
    if (r->upper > s.size() || r->lower > r->upper) return "<bad range>";
    return text::utf8(s.substr(r->lower, r->length()));
}

// Puts the parts in the order whole, street, city, state, ZIP. The overload for expected rows must
// use the same order and the same separator, or equal addresses would compare as different.
std::vector<std::string> described(std::u16string_view s, const std::vector<AddressMatch>& ms) {
    std::vector<std::string> out;
    for (const AddressMatch& m : ms)
        out.push_back(show(s, m.range) + " | " + show(s, m.street) + " | " + show(s, m.city) + " | " +
                      show(s, m.state) + " | " + show(s, m.zip));
    return out;
}

std::vector<std::string> described(const std::vector<Expected>& es) {
    std::vector<std::string> out;
    for (const Expected& e : es)
        out.push_back(std::string(e.whole) + " | " + e.street + " | " + e.city + " | " + e.state + " | " + e.zip);
    return out;
}

}  // namespace

// The rows also fix how little is enough. A street counts by itself, while a city and state
// without a street count only with a ZIP: "Springfield, IL 62704" is found and "Springfield, IL"
// is not. In "12 main st, springfield" the town is left out and the street alone remains, and a
// leading "APT 4," does not become part of the address after it.
TEST(AddressRecognizer, RealAddresses) {
    struct Case {
        const char* text;
        // Addresses in text order; an empty list means that the text must give no match at all.
        std::vector<Expected> found;
    } cases[] = {
        {"12 Main St, Springfield, IL 62704",
         {{"12 Main St, Springfield, IL 62704", "12 Main St", "Springfield", "IL", "62704"}}},
        {"4721 Magnolia Terrace Apt 3", {{"4721 Magnolia Terrace Apt 3", "4721 Magnolia Terrace Apt 3", "-", "-", "-"}}},
        {"Ship to 1600 Pennsylvania Avenue NW, Washington, DC 20500 by Friday.",
         {{"1600 Pennsylvania Avenue NW, Washington, DC 20500", "1600 Pennsylvania Avenue NW", "Washington", "DC",
           "20500"}}},
        {"350 Fifth Avenue, New York, NY 10118-0110",
         {{"350 Fifth Avenue, New York, NY 10118-0110", "350 Fifth Avenue", "New York", "NY", "10118-0110"}}},
        {"12 Main St, Apt 4B, Springfield, IL 62704",
         {{"12 Main St, Apt 4B, Springfield, IL 62704", "12 Main St, Apt 4B", "Springfield", "IL", "62704"}}},
        {"88 W 42nd St. Suite #200\nNew York NY 10036",
         {{"88 W 42nd St. Suite #200\nNew York NY 10036", "88 W 42nd St. Suite #200", "New York", "NY", "10036"}}},
        {"moved to 77 Mt. Vernon Rd #5, St. Louis, Missouri 63101",
         {{"77 Mt. Vernon Rd #5, St. Louis, Missouri 63101", "77 Mt. Vernon Rd #5", "St. Louis", "Missouri",
           "63101"}}},
        {"501 Martin Luther King Jr Blvd, Austin, TX", {{"501 Martin Luther King Jr Blvd, Austin, TX",
                                                         "501 Martin Luther King Jr Blvd", "Austin", "TX", "-"}}},
        {"9 Salt Lake Ct, Salt Lake City, UT 84101",
         {{"9 Salt Lake Ct, Salt Lake City, UT 84101", "9 Salt Lake Ct", "Salt Lake City", "UT", "84101"}}},
        {"123-45 Queens Blvd, Forest Hills, NY 11375",
         {{"123-45 Queens Blvd, Forest Hills, NY 11375", "123-45 Queens Blvd", "Forest Hills", "NY", "11375"}}},
        {"2200 State Route 66 in the hills", {{"2200 State Route 66", "2200 State Route 66", "-", "-", "-"}}},
        {"14 County Road 12, Oxford, MS 38655",
         {{"14 County Road 12, Oxford, MS 38655", "14 County Road 12", "Oxford", "MS", "38655"}}},
        {"5 Park Drive and 6 Court St", {{"5 Park Drive", "5 Park Drive", "-", "-", "-"},
                                         {"6 Court St", "6 Court St", "-", "-", "-"}}},
        {"12 main st, springfield", {{"12 main st", "12 main st", "-", "-", "-"}}},
        {"12B O'Connell Street.", {{"12B O'Connell Street", "12B O'Connell Street", "-", "-", "-"}}},
        {"700 Pine St, Charleston, West Virginia 25301",
         {{"700 Pine St, Charleston, West Virginia 25301", "700 Pine St", "Charleston", "West Virginia", "25301"}}},
        {"10 Elm Way, Washington, D.C. 20001",
         {{"10 Elm Way, Washington, D.C. 20001", "10 Elm Way", "Washington", "D.C.", "20001"}}},
        {"12 Broadway, New York, NY 10004",
         {{"12 Broadway, New York, NY 10004", "12 Broadway", "New York", "NY", "10004"}}},
        {"APT 4, 12 MAIN STREET, BOSTON, MA 02108",
         {{"12 MAIN STREET, BOSTON, MA 02108", "12 MAIN STREET", "BOSTON", "MA", "02108"}}},
        {"12 Main St, IL 62704", {{"12 Main St, IL 62704", "12 Main St", "-", "IL", "62704"}}},
        // Addresses without a street.
        {"PO Box 12, Springfield, IL 62704", {{"PO Box 12, Springfield, IL 62704", "-", "Springfield", "IL", "62704"}}},
        {"Springfield, IL 62704", {{"Springfield, IL 62704", "-", "Springfield", "IL", "62704"}}},
        {"lives in San Francisco, CA 94103 now",
         {{"San Francisco, CA 94103", "-", "San Francisco", "CA", "94103"}}},
        // A number or type that belongs to something else.
        {"PO Box 12", {}},
        {"P.O. Box 4471", {}},
        {"Top 10 Places To Drive", {}},
        {"I have 3 dogs and 2 cats", {}},
        {"3 friends drive", {}},
        {"drove 20 miles down the road", {}},
        {"Invoice #12 Main St", {}},
        {"$12 Main St", {}},
        {"order 4521 shipped", {}},
        {"Springfield, IL", {}},
        {"Call 555-010-2000", {}},
        {"in 2019 the street flooded", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::u16string s = u16(c.text);
        // Whole lists are compared, so a surplus match fails the row just as a missing or wrongly
        // divided one does.
        EXPECT_EQ(described(s, AddressRecognizer::matches(s)), described(c.found)) << c.text;
    }
}

// Several rows show that the surroundings decide. "870 The Maltings" is an address when city,
// state and ZIP follow, but nothing when it stands alone. "12 Main Street Station is open" ends
// after Street, whereas "5 Mill Creek Road" runs on past Creek to the last street word. Anyone who
// widens the suffix list should watch the prose rows at the end, where Via, Lights and similar
// words must not make a street.
TEST(AddressRecognizer, EveryPostalStreetSuffixAndNamedStreets) {
    struct Case {
        const char* text;
        std::vector<Expected> found;
    } cases[] = {
        {"53227 Reichert Track, Glenbury, GA 90018",
         {{"53227 Reichert Track, Glenbury, GA 90018", "53227 Reichert Track", "Glenbury", "GA", "90018"}}},
        {"We will deliver it to 2960 Walter Fork Suite 514, North Pierrestad, SD 84542 within five working days.",
         {{"2960 Walter Fork Suite 514, North Pierrestad, SD 84542", "2960 Walter Fork Suite 514", "North Pierrestad",
           "SD", "84542"}}},
        {"7 Kihn Harbor", {{"7 Kihn Harbor", "7 Kihn Harbor", "-", "-", "-"}}},
        {"934 Ahmed Via", {{"934 Ahmed Via", "934 Ahmed Via", "-", "-", "-"}}},
        {"18 Hazel Orchard.\nLowechester, WY 19944",
         {{"18 Hazel Orchard.\nLowechester, WY 19944", "18 Hazel Orchard", "Lowechester", "WY", "19944"}}},
        {"5 Mill Creek Road, Dover, DE 19901",
         {{"5 Mill Creek Road, Dover, DE 19901", "5 Mill Creek Road", "Dover", "DE", "19901"}}},
        {"12 Mitchell Xrds", {{"12 Mitchell Xrds", "12 Mitchell Xrds", "-", "-", "-"}}},
        {"870 The Maltings, Clearmoor, CT 11789-7104",
         {{"870 The Maltings, Clearmoor, CT 11789-7104", "870 The Maltings", "Clearmoor", "CT", "11789-7104"}}},
        {"851 The Paddock Suite 611, Rome, GA 30161",
         {{"851 The Paddock Suite 611, Rome, GA 30161", "851 The Paddock Suite 611", "Rome", "GA", "30161"}}},
        {"9900 S Main, Austin, TX 78701", {{"9900 S Main, Austin, TX 78701", "9900 S Main", "Austin", "TX", "78701"}}},
        {"202 E Broadway Apt. 216, Chandler, MI 03106",
         {{"202 E Broadway Apt. 216, Chandler, MI 03106", "202 E Broadway Apt. 216", "Chandler", "MI", "03106"}}},
        {"924 Broadway Street, Salem, OR 97301",
         {{"924 Broadway Street, Salem, OR 97301", "924 Broadway Street", "Salem", "OR", "97301"}}},
        {"6028 A Street", {{"6028 A Street", "6028 A Street", "-", "-", "-"}}},
        {"6261 Larissa Motorway, The Villages, OK 18611-9356",
         {{"6261 Larissa Motorway, The Villages, OK 18611-9356", "6261 Larissa Motorway", "The Villages", "OK",
           "18611-9356"}}},
        {"3565 Goldenrod Road, Coeur d'Alene, ME 74933",
         {{"3565 Goldenrod Road, Coeur d'Alene, ME 74933", "3565 Goldenrod Road", "Coeur d'Alene", "ME", "74933"}}},
        {"3240 Hollyhock Avenue Suite 823, San Buenaventura (Ventura), PA 89973-2715",
         {{"3240 Hollyhock Avenue Suite 823, San Buenaventura (Ventura), PA 89973-2715", "3240 Hollyhock Avenue Suite 823",
           "San Buenaventura (Ventura)", "PA", "89973-2715"}}},
        {"4201 Jaylin Ridges, Louisville/Jefferson County, HI 88131",
         {{"4201 Jaylin Ridges, Louisville/Jefferson County, HI 88131", "4201 Jaylin Ridges", "Louisville/Jefferson County",
           "HI", "88131"}}},
        {"954 Stoney Lane, Fond du Lac, PA 63748",
         {{"954 Stoney Lane, Fond du Lac, PA 63748", "954 Stoney Lane", "Fond du Lac", "PA", "63748"}}},
        {"12 Main Street Station is open", {{"12 Main Street", "12 Main Street", "-", "-", "-"}}},
        // A postal-list word inside a line whose type is a common one.
        {"12 mill creek road", {{"12 mill creek road", "12 mill creek road", "-", "-", "-"}}},
        {"7 Lone Pine Gulch Road, Bend, OR 97701",
         {{"7 Lone Pine Gulch Road, Bend, OR 97701", "7 Lone Pine Gulch Road", "Bend", "OR", "97701"}}},
        // Everyday words that are street suffixes too, inside prose.
        {"sent 3 Boxes Via UPS today", {}},
        {"we put 2 Green Lights in the hall", {}},
        {"call at 3 PM EST", {}},
        {"870 The Maltings", {}},
        {"the 4 Seasons, a great band", {}},
    };
    // Same comparison as for the table of real addresses, kept as a separate test so that a
    // failure points at the street words.
    for (const Case& c : cases) {
        std::u16string s = u16(c.text);
        EXPECT_EQ(described(s, AddressRecognizer::matches(s)), described(c.found)) << c.text;
    }
}

TEST(AddressRecognizer, OffsetsAreUTF16AndComponentsExact) {
    // The accented letter takes one UTF-16 unit and the emoji two, so the address starts at 16.
    // Counting UTF-8 bytes would give 19 and counting code points 15, so either mistake shows up
    // in the ranges below.
    std::u16string s = u"Zo\u00eb \U0001F600 lives at 12 Main St, Springfield, IL 62704 \U0001F600";
    std::vector<AddressMatch> m = AddressRecognizer::matches(s);
    // Fatal, since the lines below read m[0].
    ASSERT_EQ(m.size(), 1u);
    std::size_t at = s.find(u"12 Main");
    // Upper ends are exclusive. The street fills the first 10 units, the ZIP starts 28 units in,
    // and the whole address is 33 units long.
    EXPECT_EQ(m[0].range, (Range{at, at + 33}));
    EXPECT_EQ(m[0].street, (Range{at, at + 10}));
    EXPECT_EQ(m[0].zip, (Range{at + 28, at + 33}));
}

// Each thread scans into buffers kept from text to text: a short text after a long one, or a
// long one after a short one, reads only its own tokens.
TEST(AddressRecognizer, TextsScannedOneAfterAnotherKeepTheirOwnMatches) {
    std::u16string longText;
    // Builds a text with thousands of tokens, whose complete address comes only at the very end.
    for (int i = 0; i < 400; ++i) longText += u"note " + u16(std::to_string(i)) + u" Oak Avenue and more words, ";
    longText += u"12 Main St, Springfield, IL 62704";
    const std::u16string shortText = u"7 Elm Way, Austin, TX 78701";
    // These first results serve as the reference for the rounds below. The two assertions after
    // them keep the test from passing by comparing empty lists with each other.
    const std::vector<std::string> shortAlone = described(shortText, AddressRecognizer::matches(shortText));
    const std::vector<std::string> longAlone = described(longText, AddressRecognizer::matches(longText));
    ASSERT_EQ(shortAlone.size(), 1u);
    ASSERT_FALSE(longAlone.empty());
    // Within a round the short text follows the long one and the empty text follows the short one,
    // and the next round goes from empty back to long. Tokens left over from a longer text would
    // show up as extra or changed matches in the shorter one.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(described(longText, AddressRecognizer::matches(longText)), longAlone);
        EXPECT_EQ(described(shortText, AddressRecognizer::matches(shortText)), shortAlone);
        EXPECT_TRUE(AddressRecognizer::matches(u"").empty());
    }
}

TEST(AddressRecognizer, HostileTextEndsQuickly) {
    // Long runs of near-addresses: each start is tried once, with bounded look-ahead.
    std::u16string s;
    while (s.size() < 200000) s += u"12 Main Main Main Main Main Main, Springfield Springfield Springfield ";
    // No piece holds a street type, a state or a ZIP, so each number starts a candidate that comes
    // to nothing.
    EXPECT_TRUE(AddressRecognizer::matches(s).empty());
    std::u16string t;
    while (t.size() < 200000) t += u"1 Ab St, Bc De, IL 62704-1234 ";
    // The repeated piece is 30 units long and the loop stops at the first multiple of 30 that
    // reaches 200000, which is 200010, so 6667 matches are expected. A match that ran on into the
    // next piece, or a piece that was skipped, would change the count.
    EXPECT_EQ(AddressRecognizer::matches(t).size(), t.size() / 30);
}

TEST(AddressRecognizer, RandomTextsGiveWellFormedMatches) {
    // Address-like pieces in random order: every match must lie in the text, in order, with
    // its components inside it and in order.
    const char16_t* pieces[] = {u"12",    u"62704", u"-",    u"1234",  u"Main", u"St",   u"St.", u"Apt",
                                u"#",     u"4B",    u",",    u" ",     u"  ",   u"\n",  u"IL",  u"New",
                                u"York",  u"PO",    u"Box",  u"P.O.",  u"Post", u"Office", u"Route", u"County",
                                u"Road",  u"N",     u"D.C.", u"\U0001F600", u"\u00e9", u".", u"Springfield", u"x",
                                u"The",   u"Via",   u"Fork", u"Suite", u"du",    u"box",  u"\u00A0", u"\t",
                                u"\u00e912", u"99999", u"12b",  u"(",    u"62704-1234"};
    // A fixed seed, and an engine whose output the standard defines, make a failing round come
    // back on every run.
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        std::u16string s;
        // From 0 to 23 pieces, so the empty text is covered as well.
        int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) {
            s += pieces[rng() % std::size(pieces)];
            // A space follows about half of the pieces. The others are glued to their neighbour,
            // which joins "62704", "-" and "1234" into a ZIP with its extension, or "Main" and "x"
            // into a word that is no longer the street name.
            if (rng() % 2) s += u' ';
        }
        // The quick pre-test never hides an address.
        ASSERT_EQ(AddressRecognizer::matches(s), AddressRecognizer::scannedMatches(s)) << text::utf8(s);
        // End of the previous match. The next one may start exactly there, but not before it.
        std::size_t last = 0;
        for (const AddressMatch& m : AddressRecognizer::matches(s)) {
            ASSERT_LE(m.range.upper, s.size());
            ASSERT_LT(m.range.lower, m.range.upper);
            ASSERT_GE(m.range.lower, last);
            last = m.range.upper;
            // Moves through the match from component to component, in the order street, city,
            // state, ZIP.
            std::size_t at = m.range.lower;
            for (const std::optional<Range>& c : {m.street, m.city, m.state, m.zip}) {
                // An absent component leaves the position where it is, so the next one present is
                // compared with the last one that was found.
                if (!c) continue;
                ASSERT_TRUE(m.range.contains(*c)) << text::utf8(s);
                // Starting where the previous component ended is allowed; overlapping it is not.
                ASSERT_GE(c->lower, at) << text::utf8(s);
                ASSERT_FALSE(c->empty());
                at = c->upper;
            }
        }
    }
}
