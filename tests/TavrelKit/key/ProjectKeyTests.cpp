#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestSupport.hpp"
#include "support/TestKey.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>

using namespace tavrel;
using corvane::test::testKey;
using text::u16;
using text::utf8;

namespace {

// The id every test key carries.
UUID fixedID() { return *UUID::parse(std::string_view("0F8FAD5B-D9CB-469F-A165-70867728950E")); }

// Stored JSON of the wrong shape is refused with the one decoding failure, its code and sentence.
void expectDecodingError(const std::function<void()>& body, const std::string& what) {
    // Just DecodingError is caught, so a parser or Base64 error that escapes the decoder fails the
    // test. EXPECT_STREQ compares the text of the message; EXPECT_EQ on two char pointers would
    // compare addresses.
    try {
        body();
        ADD_FAILURE() << what << ": nothing thrown";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.code(), DecodingError::Code::wrongFormat) << what;
        EXPECT_STREQ(e.what(), "The data couldn’t be read because it isn’t in the correct format.") << what;
    }
}

// A pattern that does not compile gives false, so a mistyped one fails the check instead of
// passing unnoticed. The whole text has to match: [a-z]+ refuses ayla7.
bool matchesWhole(const std::u16string& s, const char* pattern) {
    auto p = regex::Pattern::compile(u16(pattern));
    return p && p->matchesWhole(s);
}

}  // namespace

TEST(EntryKind, RawValuesGroupsAndValueKinds) {
    // The rows follow the order of allEntryKinds, which the loop compares by position. The raw
    // names are what stored JSON holds, so changing one would make saved keys unreadable. A city
    // shares the group of names but counts as an address.
    struct Case { EntryKind kind; const char* raw; const char16_t* group; ValueKind value; } cases[] = {
        {EntryKind::firstName, "firstName", u"word", ValueKind::name},
        {EntryKind::lastName, "lastName", u"word", ValueKind::name},
        {EntryKind::email, "email", u"email", ValueKind::email},
        {EntryKind::phone, "phone", u"phone", ValueKind::phone},
        {EntryKind::street, "street", u"street", ValueKind::address},
        {EntryKind::city, "city", u"word", ValueKind::address},
        {EntryKind::zip, "zip", u"zip", ValueKind::address},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allEntryKinds[i], cases[i].kind);
        EXPECT_EQ(rawValue(cases[i].kind), cases[i].raw);
        EXPECT_EQ(entryKindFromRaw(cases[i].raw), cases[i].kind);
        EXPECT_EQ(groupWord(cases[i].kind), cases[i].group);
        EXPECT_EQ(valueKind(cases[i].kind), cases[i].value);
    }
    // Raw names are matched with their case, so a capital at the start gives no kind.
    EXPECT_FALSE(entryKindFromRaw("FirstName").has_value());
}

TEST(ProjectKey, NormalForms) {
    // The first phone has eleven digits, 15550102000, and loses its leading 1; 15550100 has eight
    // and keeps it. A ZIP is cut to its first five digits, a street loses full stops and commas,
    // and an e-mail address is trimmed at the ends but keeps a space inside.
    struct Case { EntryKind kind; std::u16string in; std::u16string out; } cases[] = {
        {EntryKind::firstName, u"  Maria   Lopez ", u"maria lopez"},
        {EntryKind::city, u"New\nYork\u00a0City", u"new york city"},
        {EntryKind::email, u"  Ann.Lee@Example.COM \n", u"ann.lee@example.com"},
        {EntryKind::email, u" a b@x.io ", u"a b@x.io"},
        {EntryKind::phone, u"+1 (555) 010-2000", u"5550102000"},
        {EntryKind::phone, u"15550100", u"15550100"},
        {EntryKind::phone, u"1-555-0100", u"15550100"},
        {EntryKind::street, u"12 Main St., Apt 4", u"12 main st apt 4"},
        {EntryKind::zip, u"12345-6789", u"12345"},
        {EntryKind::zip, u"1234", u"1234"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProjectKey::normalized(c.in, c.kind), c.out) << utf8(c.in);
    // A real key starts with the kind and a group key with the group word. Maria as a first and as
    // a last name therefore has two real keys but one group key.
    EXPECT_EQ(ProjectKey::realKey(u"Maria", EntryKind::firstName), u"firstName|maria");
    EXPECT_EQ(ProjectKey::groupKey(u"+1 (555) 010-2000", EntryKind::phone), u"phone|5550102000");
    EXPECT_EQ(ProjectKey::groupKey(u"Springfield", EntryKind::city), u"word|springfield");
}

// The unit-by-unit normal forms against the character-by-character ones.
TEST(ProjectKey, FastNormalFormsAgreeWithCharacterByCharacterOnes) {
    // The pieces meet where working unit by unit could go wrong: marks after digits and spaces, CR
    // LF against LF CR, digits and spaces beyond ASCII, a joiner and a lone surrogate. The
    // surrogate and the zero unit are built by count, since a literal ending in zero would come
    // out empty.
    const std::vector<std::u16string> pieces = {
        u"a", u"Z", u"m", u"Anne", u"O'Neil", u"McKenzie", u"ST", u"Rd", u"0", u"1", u"5", u"9", u"+1", u"12345",
        u"-6789", u"(212)", u"555-0142", u"x84", u"@", u"example.COM", u"_", u"+", u" ", u"  ", u"\t", u"\n", u"\r",
        u"\r\n", u"\n\r", u".", u",", u"-", u"\u00e9", u"\u00c9", u"\u00fc", u"\u00df", u"\u0130", u"\u0141",
        u"\u01c5", u"e\u0301", u"U\u0308", u"\u0301", u"\u0308", u"\u0327", u"5\u0301", u"9\u0301", u"\u00a0",
        u"\u2009", u"\u3000", u"\u202f", u"\u2028", u"\u0085", u"\u1680", u"\u200d", u"\u0600", u"\u0660",
        u"\u0969", u"\uff15", u"\u03a3", u"\u03c3", u"\u2019", u"\u2013", u"\U0001F600", u"\U0001F3FB",
        u"\u0915\u094d", u"\u1100\u1161", u"\u00ad", std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0)), u"\u0645",
    };
    // Up to nine pieces are joined, and zero is allowed, so the empty text is tried as well.
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 9);
    // Compares the quick form with the reference and then with the appending one, which must leave
    // the text already in the buffer alone even when the new part begins with a combining mark.
    // ASSERT returns just from this lambda, so the long loops ask HasFatalFailure to stop.
    auto check = [](std::u16string_view t) {
        for (auto kind : allEntryKinds) {
            std::u16string fast = ProjectKey::normalized(t, kind);
            ASSERT_EQ(fast, ProjectKey::referenceNormalized(t, kind)) << rawValue(kind) << " " << utf8(t);
            std::u16string appended = u"x|";
            ProjectKey::appendNormalized(appended, t, kind);
            ASSERT_EQ(appended, u"x|" + fast);
        }
    };
    // Values as they are written.
    for (const char16_t* t : {u"  Maria   Lopez ", u"New\r\nYork\u00a0City", u"12 Main St., Apt 4", u"12345-6789",
                              u"+1 (555) 010-2000", u"1-555-0100", u"Jos\u00e9 Mu\u00f1oz", u"Jose\u0301 Mun\u0303oz",
                              u"\u0661\u0662\u0663\u0664\u0665", u"St. John\u2019s Rd.", u"Ann.Lee@Example.COM\n",
                              u"\u0130stanbul", u"\u039f\u0394\u039f\u03a3 \u03a3", u"1 \u0301Elm St", u"2 Elm\u0600 St"})
        check(t);
    for (int i = 0; i < 4000; ++i) {
        std::u16string t;
        for (std::size_t n = length(rng); n > 0; --n) t += pieces[pick(rng)];
        check(t);
        if (HasFatalFailure()) return;
    }
    // Every BMP code point beside letters, digits and a space.
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are not characters on their own; the random texts above already hold a lone
        // one.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::u16string u(1, static_cast<char16_t>(c));
        // Puts the character after a letter, after itself, between digits and at the end after a
        // space. For the digit 5 the text is x55 758 5.
        check(u"x" + u + u" 7" + u + u"8 " + u);
        if (HasFatalFailure()) return;
    }
}

// Keys built in place equal the prefix, the bar and the normal form.
TEST(ProjectKey, KeysAndLookupsUseTheNormalForm) {
    ProjectKey key = testKey();
    // The values are stored as written and looked up by normal form, so the spellings asked for
    // below differ in case, spaces and punctuation.
    key.add({EntryKind::street, u"12 Main St., Apt 4", u"40 Heron Way"});
    key.add({EntryKind::phone, u"+1 (555) 010-2000", u"2125550177"});
    EXPECT_EQ(ProjectKey::realKey(u" 12  MAIN st apt 4", EntryKind::street), u"street|12 main st apt 4");
    EXPECT_EQ(ProjectKey::groupKey(u"(212) 555-0177", EntryKind::phone), u"phone|2125550177");
    const ProjectKey::Entry* e = key.findEntry(u"12 main st, apt. 4", EntryKind::street);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->standIn, u"40 Heron Way");
    // Lookup compares whole normal forms; the beginning of a stored street does not find it.
    EXPECT_EQ(key.findEntry(u"12 Main St", EntryKind::street), nullptr);
    ASSERT_NE(key.findEntryForStandIn(u"212.555.0177", EntryKind::phone), nullptr);
    EXPECT_EQ(key.findEntryForStandIn(u"212.555.0177", EntryKind::phone)->real, u"+1 (555) 010-2000");
    EXPECT_TRUE(key.isTaken(u"555 010 2000", EntryKind::phone));
    EXPECT_TRUE(key.isTaken(u"40 HERON WAY.", EntryKind::street));
    EXPECT_FALSE(key.isTaken(u"40 Heron", EntryKind::street));
    const ProjectKey::Entry& drawn = key.standInEntry(u"Anne", EntryKind::firstName, Reserved());
    EXPECT_EQ(drawn.real, u"Anne");
    // Comparing addresses shows that asking again gives back the stored entry itself. A second
    // entry for Anne would make the last one a different object from the one first drawn.
    EXPECT_EQ(&key.standInEntry(u"ANNE ", EntryKind::firstName, Reserved()), &key.entries().back());
}

// The case a stand-in is drawn in follows the real value's letters, as matchCase sees them.
TEST(StandInDraw, CaseOfStandInsFollowsTheRealValue) {
    std::mt19937 rng(5);
    const std::u16string alphabet = u"abcdefghij0123 -.'\r\n";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(1, 8);
    std::bernoulli_distribution upper(0.5);
    ProjectKey key = testKey();
    for (int i = 0; i < 400; ++i) {
        std::u16string base;
        for (std::size_t n = length(rng); n > 0; --n) base.push_back(alphabet[pick(rng)]);
        // Beginning with Ab gives the value at least one capital and one small letter whatever the
        // random part holds. The variant then changes nothing but the case of ASCII letters.
        std::u16string mixed = u"Ab" + base, variant = mixed;
        for (auto& c : variant)
            if (c >= u'a' && c <= u'z' && upper(rng)) c = static_cast<char16_t>(c - 32);
        // The variant has the same normal form, and the draw depends on that form, the kind and
        // the attempt. The two candidates can therefore differ in case alone.
        std::u16string normal = ProjectKey::normalized(mixed, EntryKind::lastName);
        for (EntryKind kind : {EntryKind::lastName, EntryKind::street}) {
            // Giving the first candidate the variant's case must equal drawing for the variant
            // directly, so nothing about case may be lost in the first result.
            std::u16string drawn = key.candidate(kind, mixed, normal, 3);
            EXPECT_EQ(key.candidate(kind, variant, normal, 3), matchCase(drawn, variant)) << utf8(variant);
        }
    }
}

TEST(ProjectKey, FirstMappingOfARealValueWins) {
    ProjectKey key = testKey();
    key.add({EntryKind::firstName, u"MARIA", u"Ayla"});
    key.add({EntryKind::firstName, u"maria", u"Bruno"});
    EXPECT_EQ(key.count(), 1u);
    for (auto asked : {u"Maria", u"maria ", u"MARIA"}) EXPECT_EQ(key.standIn(asked, EntryKind::firstName), u"Ayla");
    // The same text as a last name is another real value.
    key.add({EntryKind::lastName, u"Maria", u"Costa"});
    EXPECT_EQ(key.count(), 2u);
    EXPECT_EQ(key.standIn(u"maria", EntryKind::lastName), u"Costa");
}

TEST(ProjectKey, StandInsAreFoundAcrossTheWordGroup) {
    ProjectKey key = testKey();
    key.add({EntryKind::firstName, u"Jordan", u"Mateo"});
    for (auto kind : {EntryKind::firstName, EntryKind::lastName, EntryKind::city}) {
        auto found = key.entryForStandIn(u"mateo", kind);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->real, u"Jordan");
        EXPECT_TRUE(key.isStandIn(u"MATEO", kind));
    }
    EXPECT_FALSE(key.entryForStandIn(u"Mateo", EntryKind::street).has_value());
    EXPECT_TRUE(key.taken().contains(u"word|jordan"));
    EXPECT_TRUE(key.taken().contains(u"word|mateo"));
}

TEST(ProjectKey, IndexesCompareCanonicalForms) {
    ProjectKey key = testKey();
    key.add({EntryKind::firstName, u"Jos\u00e9", u"Tomas"});
    key.add({EntryKind::firstName, u"Jose\u0301", u"Other"});  // the same name, decomposed
    // The second spelling names the same real value, so its entry was refused like any repeat.
    EXPECT_EQ(key.count(), 1u);
    EXPECT_EQ(key.standIn(u"JOSE\u0301", EntryKind::firstName), u"Tomas");
    key.add({EntryKind::lastName, u"Lee", u"Ram\u00f3n"});
    EXPECT_TRUE(key.isStandIn(u"ramo\u0301n", EntryKind::city));
    Reserved reserved;
    reserved.words.insert(u"zoe\u0308");
    EXPECT_TRUE(reserved.words.contains(u"zo\u00eb"));
}

TEST(ProjectKey, CanonicalSetsAndIndexesKeepEveryMember) {
    CanonicalSet set;
    CanonicalIndex index;
    std::vector<std::u16string> added;
    for (int i = 0; i < 5000; ++i) {
        // 100003 is prime and larger than the loop's range, so the numbers never repeat; the
        // repeats come from the line that writes runs of x. The product stays below 40 million and
        // fits an int.
        std::u16string t = u16("word|" + std::to_string(i * 7919 % 100003));
        if (i % 3 == 0) t += u"e\u0301";  // stored as é
        // Every eleventh text becomes zero to four letters x, so five texts, the empty one among
        // them, come back again and again. The comma keeps both steps under the one condition.
        if (i % 11 == 0) t.clear(), t = std::u16string(i % 5, u'x');
        // The expected answer comes from a plain search through the composed texts, independent of
        // the hashing or ordering inside the set.
        bool isNew = std::find(added.begin(), added.end(), text::nfc(t)) == added.end();
        EXPECT_EQ(set.insert(t), isNew);
        // Assigning happens for repeats too. That moves the stored position but neither adds a
        // member nor changes its place in the order.
        index.assign(t, static_cast<std::size_t>(i));
        if (isNew) added.push_back(text::nfc(t));
    }
    ASSERT_EQ(set.size(), added.size());
    ASSERT_EQ(index.size(), added.size());
    std::size_t n = 0;
    // Members come back in the order of first insertion and in composed form, whichever spelling
    // went in.
    for (std::u16string_view member : set) EXPECT_EQ(member, added[n++]);
    n = 0;
    for (const auto& [k, position] : index) {
        EXPECT_EQ(k, added[n++]);
        EXPECT_EQ(index.find(k), position);
    }
    EXPECT_TRUE(set.contains(u"word|23757e\u0301"));  // i = 3
    EXPECT_TRUE(set.contains(u"word|23757\u00e9"));
    EXPECT_FALSE(set.contains(u"word|23757"));
    // The text xx is written when i is a multiple of 11 and leaves 2 on division by 5: at 22, 77
    // and so on up to 4972.
    EXPECT_EQ(index.find(u"xx"), 4972u);  // the last assignment wins
    CanonicalSet copy = set;
    // The copy was made before clearing and must keep its members, while the emptied set has to
    // take an old member as new.
    set.clear();
    EXPECT_FALSE(set.contains(u"xx"));
    EXPECT_TRUE(set.insert(u"xx"));
    EXPECT_TRUE(copy.contains(u"xx"));
    EXPECT_EQ(copy.size(), added.size());
}

TEST(ProjectKey, CountsByValueKind) {
    ProjectKey key = testKey();
    key.add({EntryKind::street, u"1 A St", u"2 B St"});
    key.add({EntryKind::city, u"Austin", u"Cedardale"});
    key.add({EntryKind::zip, u"12345", u"54321"});
    key.add({EntryKind::firstName, u"Ann", u"Ida"});
    key.add({EntryKind::lastName, u"Lee", u"Obi"});
    key.add({EntryKind::email, u"a@b.co", u"x@example.com"});
    // Street, city and ZIP are counted together as addresses. The city counts here although it
    // shares the group of names for lookups.
    EXPECT_EQ(key.count(ValueKind::address), 3u);
    EXPECT_EQ(key.count(ValueKind::name), 2u);
    EXPECT_EQ(key.count(ValueKind::email), 1u);
    EXPECT_EQ(key.count(ValueKind::phone), 0u);
}

// Copies share their entries until one of them changes; a change never shows in another copy,
// and what a lookup gave lasts until its own key changes.
TEST(ProjectKey, CopiesAreIndependent) {
    ProjectKey a = testKey();
    a.add({EntryKind::firstName, u"Jane", u"Quinn"});
    // This pointer looks into the entries the copy below shares. The copy must take entries of its
    // own before it grows, or the pointer would be left hanging.
    const ProjectKey::Entry* jane = a.findEntry(u"Jane", EntryKind::firstName);
    ProjectKey b = a;
    b.add({EntryKind::lastName, u"Doe", u"Fenwick"});
    ASSERT_NE(b.standIn(u"Dana", EntryKind::firstName, Reserved{}), u"");
    EXPECT_EQ(jane->standIn, u"Quinn");  // the change was another key's
    // Now the first key itself changes, which may move its entries, so the pointer is not read
    // again after this line.
    a.add({EntryKind::email, u"ann@corp.example", u"x@example.com"});

    EXPECT_EQ(a.count(), 2u);
    EXPECT_FALSE(a.findEntry(u"Doe", EntryKind::lastName));
    EXPECT_FALSE(a.findEntry(u"Dana", EntryKind::firstName));
    EXPECT_FALSE(a.isTaken(u"Fenwick", EntryKind::lastName));
    // Jane came with the copy, Doe was added and Dana was drawn. The address added to the first
    // key is not among them.
    EXPECT_EQ(b.count(), 3u);
    EXPECT_FALSE(b.findEntry(u"ann@corp.example", EntryKind::email));
    EXPECT_FALSE(b.isStandIn(u"x@example.com", EntryKind::email));
    EXPECT_EQ(b.findEntry(u"Jane", EntryKind::firstName)->standIn, u"Quinn");

    // A key moved from is empty and takes entries again.
    ProjectKey c = b;
    ProjectKey d = std::move(c);
    // Reading the key after the move is intended: the moved-from state is defined here as empty,
    // with its indexes emptied too, so that no lookup reaches an entry that has gone.
    EXPECT_EQ(c.count(), 0u);
    EXPECT_FALSE(c.findEntry(u"Jane", EntryKind::firstName));
    c.add({EntryKind::city, u"Springfield", u"Cedardale"});
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(d.count(), 3u);
    EXPECT_EQ(b.count(), 3u);
    EXPECT_FALSE(b.findEntry(u"Springfield", EntryKind::city));
}

// The index of stand-ins finds its keys among the taken values: each copy of a key must find
// its own after both grew, and a copy of the index itself holds its keys alone.
TEST(ProjectKey, StandInIndexesOfCopiesFindTheirOwnStandIns) {
    using Pairs = std::vector<std::pair<std::u16string, std::size_t>>;
    // The keys are copied into strings of their own, so the list stays readable when the index or
    // the key behind it is gone.
    auto pairs = [](const CanonicalIndex& index) {
        Pairs out;
        for (auto [k, position] : index) out.emplace_back(k, position);
        return out;
    };
    // Held by pointer so that it can be destroyed midway, while a copy of the key and a copy of
    // its index are still in use.
    auto a = std::make_unique<ProjectKey>(testKey());
    a->add({EntryKind::firstName, u"Jane", u"Quinn"});
    a->add({EntryKind::lastName, u"Quinn", u"Zed"});  // a stand-in that is also a real value
    a->add({EntryKind::city, u"Ann", u"Jane"});       // taken as a real value before
    a->add({EntryKind::lastName, u"Doe", u"QUINN"});  // the same group: the last entry wins
    // Quinn is first filed at entry 0 and then moved to entry 3 by Doe, but keeps the first place
    // in the order. Zed and Jane follow with entries 1 and 2.
    const Pairs before{{u"word|quinn", 3}, {u"word|zed", 1}, {u"word|jane", 2}};
    EXPECT_EQ(pairs(a->byStandIn()), before);  // in the order first added, not taken's
    EXPECT_TRUE(a->isTaken(u"Ann", EntryKind::firstName));
    EXPECT_FALSE(a->isStandIn(u"Ann", EntryKind::firstName));
    EXPECT_FALSE(a->byStandIn().contains(u"word|ann"));

    ProjectKey b = *a;
    for (int i = 0; i < 300; ++i) {  // enough for every table to grow
        auto n = u16(std::to_string(i));
        // The four entries from before come first, so the address with number i is entry i + 4.
        // The lookups further down count on that.
        b.add({EntryKind::email, u"b" + n + u"@corp.example", u"sb" + n + u"@example.com"});  // b copies first
        a->add({EntryKind::email, u"a" + n + u"@corp.example", u"sa" + n + u"@example.com"});
    }
    EXPECT_EQ(a->findEntryForStandIn(u"sa299@example.com", EntryKind::email)->real, u"a299@corp.example");
    EXPECT_FALSE(a->isStandIn(u"sb0@example.com", EntryKind::email));
    const CanonicalIndex copy = b.byStandIn();
    a.reset();  // b and the copy must not read what a held
    EXPECT_EQ(b.findEntryForStandIn(u"quinn", EntryKind::city)->real, u"Doe");
    for (const CanonicalIndex* index : {&b.byStandIn(), &copy}) {
        Pairs all = pairs(*index);
        ASSERT_EQ(all.size(), 303u);
        EXPECT_EQ(Pairs(all.begin(), all.begin() + 3), before);
        for (int i = 0; i < 300; ++i) {
            auto n = u16(std::to_string(i));
            EXPECT_EQ(index->find(u"email|sb" + n + u"@example.com"), std::size_t(i + 4));
            EXPECT_FALSE(index->contains(u"email|sa" + n + u"@example.com"));
        }
    }
    ProjectKey c = b;
    // Replacing the key must not disturb the index copied from it, nor the other key that shared
    // its tables.
    b = testKey();
    EXPECT_EQ(pairs(copy), pairs(c.byStandIn()));
    EXPECT_TRUE(b.byStandIn().empty());

    // A copy takes new keys as any index does; one moved from is empty and takes them again.
    CanonicalIndex own = copy;
    // Quinn is known already, so it gets position 7 and keeps place 0. The new word goes behind
    // the 303 present and so stands at place 303.
    own.assign(u"word|quinn", 7);
    own.assign(u"word|new", 8);
    EXPECT_EQ(own[0], (std::pair<std::u16string_view, std::size_t>(u"word|quinn", 7)));
    EXPECT_EQ(own[303], (std::pair<std::u16string_view, std::size_t>(u"word|new", 8)));
    CanonicalIndex moved = std::move(own);
    EXPECT_EQ(moved.size(), 304u);
    EXPECT_TRUE(own.empty());
    EXPECT_FALSE(own.contains(u"word|new"));
    // A moved-from index has to forget its old keys completely: the same word goes in as new and
    // is found at its new position.
    own.assign(u"word|new", 1);
    EXPECT_EQ(own.find(u"word|new"), 1u);
}

TEST(ProjectKey, NewKeysGetRandomSecretsAndWholeSeconds) {
    Date now = std::chrono::system_clock::now();
    // No secret is given, so each key makes a random one of 32 bytes. Both get the same moment, so
    // the secrets cannot be told apart by time.
    ProjectKey a(u"A", UUID::random(), now), b(u"B", UUID::random(), now);
    EXPECT_EQ(a.secret().size(), 32u);
    EXPECT_FALSE(a.secret() == b.secret());
    EXPECT_EQ(a.created(), codec::wholeSeconds(now));
    // The length is checked in the constructor, so a key with a short secret never comes into
    // being.
    EXPECT_THROW(ProjectKey(u"C", UUID::random(), now, crypto::SecretBytes(std::string(16, 'x'))), Failure);
}

// ---- JSON ----

TEST(ProjectKey, JSONFormIsExact) {
    ProjectKey key = testKey();
    key.add({EntryKind::firstName, u"Zo\u00eb", u"Ayla"});
    key.add({EntryKind::email, u"a/b@x.io", u"ida.obi@example.com"});
    key.files().push_back(u"Q1/customers.csv");
    // Names stand in alphabetical order, with no spaces and with slashes written as \/. Entries
    // and files keep the order in which they were added.
    const std::string expected =
        R"({"created":"2025-03-01T10:20:30Z","entries":[{"kind":"firstName","real":"Zo\u00eb","standIn":"Ayla"},)"
        R"({"kind":"email","real":"a\/b@x.io","standIn":"ida.obi@example.com"}],"files":["Q1\/customers.csv"],)"
        R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Clinic",)"
        R"("secret":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})";
    std::string want = expected;
    // The raw string holds the escape as six plain characters, and they are exchanged for the two
    // UTF-8 bytes of ë, so the expected text stays readable in the source.
    want.replace(want.find("\\u00eb"), 6, "\xc3\xab");  // non-ASCII is written as UTF-8
    EXPECT_EQ(key.encoded().bytes(), want);

    ProjectKey back = ProjectKey::decode(want);
    // Decoding and encoding again gives the same bytes, so neither order nor spelling is lost. The
    // lookup at the end also needs the indexes, which the JSON does not hold.
    EXPECT_EQ(back.encoded().bytes(), want);
    EXPECT_EQ(back.id(), key.id());
    EXPECT_EQ(back.name(), key.name());
    EXPECT_EQ(back.created(), key.created());
    EXPECT_TRUE(back.secret() == key.secret());
    EXPECT_EQ(back.entries(), key.entries());
    EXPECT_EQ(back.files(), key.files());
    EXPECT_EQ(back.standIn(u"zo\u00eb", EntryKind::firstName), u"Ayla");
}

TEST(ProjectKey, DecodingRebuildsIndexesAndToleratesMissingFiles) {
    // A small-letter id, a leap day and names the key does not know are accepted, and there is no
    // list of files. The second Austin has the same normal form as the first, so two of the three
    // entries remain.
    const std::string json =
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"N","created":"2024-02-29T23:59:59Z",)"
        R"("secret":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","extra":1,)"
        R"("entries":[{"kind":"city","real":"Austin","standIn":"Cedardale"},)"
        R"({"kind":"city","real":" AUSTIN ","standIn":"Millport"},)"
        R"({"kind":"zip","real":"12345","standIn":"54321","note":"x"}]})";
    ProjectKey key = ProjectKey::decode(json);
    EXPECT_EQ(key.count(), 2u);
    EXPECT_TRUE(key.files().empty());
    EXPECT_EQ(key.standIn(u"austin", EntryKind::city), u"Cedardale");
    EXPECT_FALSE(key.isStandIn(u"Millport", EntryKind::city));
    EXPECT_EQ(key.id(), fixedID());
}

TEST(ProjectKey, DecodingRefusesMalformedKeys) {
    nlohmann::json good = nlohmann::json::parse(testKey().encoded().bytes());
    // One entry is put in so that the cases have something to damage. The unchanged record is
    // decoded first: if it were refused, the cases below would pass for the wrong reason.
    good["entries"] = nlohmann::json::array({{{"kind", "city"}, {"real", "A"}, {"standIn", "B"}}});
    ASSERT_NO_THROW(ProjectKey::fromJSON(good));
    // Some cases look right at a glance. The UUID without hyphens is filled up to the usual 36
    // characters, so a length check alone would let it in, and 2025 has no 29 February. The short
    // secret decodes to 16 bytes, and its length fault has to surface as a decoding error.
    struct Case { const char* what; std::function<void(nlohmann::json&)> change; } cases[] = {
        {"missing id", [](auto& j) { j.erase("id"); }},
        {"missing entries", [](auto& j) { j.erase("entries"); }},
        {"missing secret", [](auto& j) { j.erase("secret"); }},
        {"bad kind", [](auto& j) { j["entries"][0]["kind"] = "town"; }},
        {"kind not a string", [](auto& j) { j["entries"][0]["kind"] = 3; }},
        {"entry without standIn", [](auto& j) { j["entries"][0].erase("standIn"); }},
        {"bad UUID", [](auto& j) { j["id"] = "0F8FAD5B-D9CB-469F-A165-70867728950"; }},
        {"UUID without hyphens", [](auto& j) { j["id"] = "0F8FAD5BD9CB469FA16570867728950E0000"; }},
        {"fractional date", [](auto& j) { j["created"] = "2025-03-01T10:20:30.5Z"; }},
        {"date with offset", [](auto& j) { j["created"] = "2025-03-01T10:20:30+01:00"; }},
        {"impossible date", [](auto& j) { j["created"] = "2025-02-29T10:20:30Z"; }},
        {"bad Base64", [](auto& j) { j["secret"] = "AAOUQcKWAjlOICtPVF3QEyQEBmHSUZHGCWpkAhzeDp3"; }},
        {"Base64 with a line break", [](auto& j) { j["secret"] = "AAUIAtANDqtOTPzRFC1OWrPPAwXK\nESOQNOeeKrhjHt1="; }},
        {"short secret", [](auto& j) { j["secret"] = "AAECAwQFBgcICQoLDA0ODw=="; }},
        {"name not a string", [](auto& j) { j["name"] = nullptr; }},
        {"files not strings", [](auto& j) { j["files"] = {1}; }},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so one fault cannot hide the next.
        nlohmann::json j = good;
        c.change(j);
        expectDecodingError([&] { ProjectKey::fromJSON(j); }, c.what);
    }
    for (const char* bytes : {"{\"id\":", "[]", "", "\xff"})
        expectDecodingError([&] { ProjectKey::decode(bytes); }, bytes);
}

TEST(ProjectKey, RefusesASecretOfAnotherLength) {
    // Tries both neighbours of 32 as well as nothing, half and double. A secret given directly
    // reports its length under a code of its own, whereas decoding reports the same fault as a
    // wrong format.
    for (std::size_t length : {0, 16, 31, 33, 64}) {
        try {
            ProjectKey key(u"K", fixedID(), Date{}, crypto::SecretBytes(std::string(length, 's')));
            ADD_FAILURE() << length << " bytes: nothing thrown";
        } catch (const ProjectKey::Failure& f) {
            EXPECT_EQ(f.code(), ProjectKey::Failure::Code::secretLength) << length;
            EXPECT_STREQ(f.what(), "A project key’s secret must be 32 bytes.") << length;
        }
    }
}

// A street's, ZIP's or e-mail address's first candidate, worked out beforehand on another copy
// of the key, draws what the key draws without it: taken as it is when acceptable, passed over
// when it is taken or reserved. Other kinds have none.
TEST(ProjectKey, AFirstCandidateWorkedOutBeforeDrawsAsWithout) {
    ProjectKey base = testKey();
    base.add({EntryKind::firstName, u"Jane", u"Marta"});
    base.add({EntryKind::lastName, u"Doe", u"Lindqvist"});
    const ProjectKey apart = base;  // shares the secret and the names
    struct Case {
        EntryKind kind;
        std::u16string real;
    };
    const std::vector<Case> cases = {
        {EntryKind::street, u"12 Main St."},
        {EntryKind::street, u"400 ELM AVENUE"},
        {EntryKind::zip, u"02139"},
        {EntryKind::zip, u"02139-4307"},
        {EntryKind::email, u"jane.doe@example.com"},
        {EntryKind::email, u"JANE_DOE77@EXAMPLE.COM"},
        {EntryKind::email, u"xq@example.org"},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> first = apart.firstCandidate(c.real, c.kind);
        ASSERT_TRUE(first.has_value()) << utf8(c.real);
        for (const bool refused : {false, true}) {
            // Two equal keys draw the same value, one on its own and one with the candidate handed
            // over. Comparing their entries afterwards shows that the shortcut leaves no other
            // trace.
            ProjectKey plain = base, given = base;
            Reserved reserved;
            // Reserving the candidate's group key makes it unacceptable, so the key given it has
            // to go on to the same later attempt as the other.
            if (refused) reserved.values.insert(ProjectKey::groupKey(*first, c.kind));
            const std::u16string want = plain.standInEntry(c.real, c.kind, reserved).standIn;
            EXPECT_EQ(given.standInEntry(c.real, c.kind, reserved, &*first).standIn, want) << utf8(c.real);
            EXPECT_EQ(want == *first, !refused) << utf8(c.real);
            EXPECT_EQ(given.entries(), plain.entries()) << utf8(c.real);
        }
        // Taken by another value's stand-in: passed over too.
        ProjectKey plain = base, given = base;
        const std::u16string other = c.kind == EntryKind::zip ? u"98765" : u"other " + c.real;
        for (ProjectKey* key : {&plain, &given}) key->add({c.kind, other, *first});
        const std::u16string want = plain.standInEntry(c.real, c.kind, Reserved()).standIn;
        EXPECT_NE(want, *first) << utf8(c.real);
        EXPECT_EQ(given.standInEntry(c.real, c.kind, Reserved(), &*first).standIn, want) << utf8(c.real);
        EXPECT_EQ(given.entries(), plain.entries()) << utf8(c.real);
    }
    for (const EntryKind kind : {EntryKind::firstName, EntryKind::lastName, EntryKind::city, EntryKind::phone})
        EXPECT_FALSE(apart.firstCandidate(u"Jane", kind).has_value()) << rawValue(kind);
}

// A copy that drew other kinds while this key grew: its new entries join this key as adding
// them one by one after this key's own would, and its draws count as this key's.
TEST(ProjectKey, AGrownCopysNewEntriesJoinAsAddingThemOneByOne) {
    ProjectKey key = testKey();
    key.add({EntryKind::firstName, u"Jane", u"Quinn"});
    const Reserved reserved;
    // The first round merges a handful of entries. The second adds 17000, so that the work is
    // split and has to be put together in order.
    for (const std::size_t extra : {std::size_t(0), std::size_t(17000)}) {
        SCOPED_TRACE(extra);
        ProjectKey base = key;
        ProjectKey copy = base;
        // Entries from this place on are the copy's own; those before it are shared with the key
        // and must not be added twice.
        const std::size_t first = copy.count();
        const uint64_t drawsBefore = copy.drawsMade();
        for (const char16_t* phone : {u"(415) 555-2671", u"212-555-0188", u"+1 646 555 0101"})
            copy.standIn(phone, EntryKind::phone, reserved);
        for (const char16_t* street : {u"12 Main St", u"4 Elm Road"}) copy.standIn(street, EntryKind::street, reserved);
        copy.standIn(u"Springfield", EntryKind::city, reserved);
        // Texts not in NFC: the tables keep their NFC, the entries them as given.
        copy.add({EntryKind::street, u"5 Cafe\u0301 Lane", u"9 Re\u0301sume\u0301 Way"});
        // Past one piece of the merge.
        for (std::size_t i = 0; i < extra; ++i) {
            const std::u16string n = u16(std::to_string(10000 + i));
            copy.add({EntryKind::zip, n, u16(std::to_string(99999 - i))});
        }
        // Meanwhile the key grows on its own, with kinds the copy never drew.
        base.standIn(u"ann@corp.example", EntryKind::email, reserved);
        base.add({EntryKind::lastName, u"Lee", u"Orla"});
        // A real value the copy drew too: the key keeps its own entry.
        base.add({EntryKind::city, u"springfield", u"Elsewhere"});

        // The reference result adds the copy's new entries in order with the ordinary add, which
        // drops Springfield because the key has it already.
        ProjectKey want = base;
        for (std::size_t i = first; i < copy.count(); ++i) want.add(copy.entries()[i]);
        const std::size_t grown = copy.count() - first;
        ProjectKey got = base;
        // The count is read before the move, because the copy is empty afterwards.
        const uint64_t copyDraws = copy.drawsMade();
        got.addGrownEntries(std::move(copy), first, drawsBefore);

        EXPECT_EQ(got.toJSON().dump(), want.toJSON().dump());
        // One fewer than the copy drew: Springfield was already there, so the key's own entry
        // stays and the copy's is dropped.
        EXPECT_EQ(got.count(), base.count() + grown - 1);  // all but the copy's Springfield
        EXPECT_EQ(copy.count(), 0u);
        // The taken values are compared in their order, not just as a set, so a merge that works
        // in pieces must still file them as adding one by one would.
        std::vector<std::u16string> gotTaken(got.taken().begin(), got.taken().end());
        std::vector<std::u16string> wantTaken(want.taken().begin(), want.taken().end());
        EXPECT_EQ(gotTaken, wantTaken);
        for (const auto& e : want.entries()) {
            ASSERT_NE(got.findEntryForStandIn(e.standIn, e.kind), nullptr) << utf8(e.standIn);
            // The pointers lead into two different lists, so their distances from the start are
            // compared.
            EXPECT_EQ(got.findEntryForStandIn(e.standIn, e.kind) - got.entries().data(),
                      want.findEntryForStandIn(e.standIn, e.kind) - want.entries().data());
        }
        EXPECT_EQ(got.isStandInPiece(u"main"), want.isStandInPiece(u"main"));
        EXPECT_EQ(got.isStandInPiece(u"R\u00e9sum\u00e9"), want.isStandInPiece(u"R\u00e9sum\u00e9"));
        EXPECT_TRUE(got.isStandIn(u"9 R\u00e9sum\u00e9 Way", EntryKind::street));
        ASSERT_NE(got.findEntry(u"5 Caf\u00e9 Lane", EntryKind::street), nullptr);
        EXPECT_EQ(got.findEntry(u"Springfield", EntryKind::city)->standIn, u"Elsewhere");
        std::vector<std::pair<std::u16string, std::size_t>> gotReal(got.byReal().begin(), got.byReal().end());
        std::vector<std::pair<std::u16string, std::size_t>> wantReal(want.byReal().begin(), want.byReal().end());
        EXPECT_EQ(gotReal, wantReal);
        // The copy started with the base's count, so just what it drew since then is added. Adding
        // its whole total would count the shared draws twice.
        EXPECT_EQ(got.drawsMade(), base.drawsMade() + (copyDraws - drawsBefore));
    }
}

// A key grown from a copy, its new entries then put in another order, must come out as adding
// them one by one in that order does: a stand-in taken by then is kept only when its real value
// has it in its other role already, and anything else is refused.
TEST(ProjectKey, GrownInAnotherOrderEqualsAddingOneByOne) {
    ProjectKey base = testKey();
    base.setName(u"Base");
    base.files().push_back(u"before.csv");
    base.add({EntryKind::firstName, u"Jane", u"Quinn"});
    base.add({EntryKind::lastName, u"Zed", u"Orla"});
    // The key one by one, as the swap's merge adds; nothing when it refuses an entry.
    auto oneByOne = [&](const ProjectKey& grown, const std::vector<uint32_t>& order) -> std::optional<ProjectKey> {
        // Starts from the base and applies the rules for one entry at a time. This is the slow
        // reference that the quick merge has to match.
        ProjectKey k = base;
        for (uint32_t p : order) {
            const ProjectKey::Entry& e = grown.entries()[p];
            const ProjectKey::Entry* now = k.findEntry(e.real, e.kind);
            const ProjectKey::Entry* other = nullptr;
            if (e.kind == EntryKind::firstName || e.kind == EntryKind::lastName)
                other = k.findEntry(e.real, e.kind == EntryKind::firstName ? EntryKind::lastName : EntryKind::firstName);
            if (!now && (!k.isTaken(e.standIn, e.kind) || (other && other->standIn == e.standIn))) {
                k.add(e);
                // Looked up again after the add, because the new entry may have moved the others.
                // The entry being read belongs to the grown key, so it stays put.
                now = &k.entries().back();
            }
            if (!now || now->standIn != e.standIn) return std::nullopt;
        }
        return k;
    };
    auto expectSame = [](const ProjectKey& got, const ProjectKey& want) {
        EXPECT_EQ(got.toJSON().dump(), want.toJSON().dump());
        auto pairs = [](const CanonicalIndex& index) {
            return std::vector<std::pair<std::u16string_view, std::size_t>>(index.begin(), index.end());
        };
        EXPECT_EQ(pairs(got.byStandIn()), pairs(want.byStandIn()));
        // For the taken values the order is left out of the comparison by sorting both sides. The
        // test of the type lets one lambda read both plain texts and pairs with a position.
        auto sorted = [](const auto& range) {
            std::vector<std::pair<std::u16string, std::size_t>> out;
            for (const auto& item : range) {
                if constexpr (std::is_convertible_v<decltype(item), std::u16string_view>)
                    out.emplace_back(std::u16string(item), 0);
                else
                    out.emplace_back(std::u16string(item.first), item.second);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(pairs(got.byReal()), pairs(want.byReal()));
        EXPECT_EQ(sorted(got.taken()), sorted(want.taken()));
        for (ValueKind kind : {ValueKind::name, ValueKind::email, ValueKind::phone, ValueKind::address})
            EXPECT_EQ(got.count(kind), want.count(kind));
        for (const auto& e : want.entries()) {
            // The found entry must lie in the merged key's own list, at the place it has in the
            // reference. A pointer into the grown copy would hold equal text and still fail here.
            EXPECT_EQ(got.findEntry(e.real, e.kind), &got.entries()[static_cast<std::size_t>(want.findEntry(e.real, e.kind) - want.entries().data())]);
            EXPECT_EQ(got.findEntryForStandIn(e.standIn, e.kind) - got.entries().data(),
                      want.findEntryForStandIn(e.standIn, e.kind) - want.entries().data());
        }
        for (const char16_t* word : {u"vasco", u"maia", u"glenfield", u"springs", u"nowhere"})
            EXPECT_EQ(got.isStandInPiece(word), want.isStandInPiece(word));
        EXPECT_EQ(got.areNeighbourPieces(u"Vasco", u"Maia"), want.areNeighbourPieces(u"Vasco", u"Maia"));
    };

    struct Case {
        // An entry left out or named twice passes the one-by-one reference but must be refused by
        // the merge, which expects each new entry exactly once. That is why refusal is stated in
        // the table and not taken from the reference.
        const char* what;
        std::vector<ProjectKey::Entry> added;  // in the order the copy drew them
        std::vector<uint32_t> order;           // places among the added ones; empty: shuffled
        bool refused;
    } cases[] = {
        {"every kind, pieces, names in both roles",
         {{EntryKind::firstName, u"Jordan", u"Mateo"}, {EntryKind::email, u"a@corp.example", u"x@example.com"},
          {EntryKind::lastName, u"Jordan", u"Mateo"}, {EntryKind::lastName, u"Jane", u"Quinn"},
          {EntryKind::lastName, u"Smith", u"Vasco-Maia"}, {EntryKind::city, u"Springfield", u"Glenfield Springs"},
          {EntryKind::phone, u"(415) 555-0101", u"2125550199"}, {EntryKind::street, u"1 Main St", u"9 Oak Road"},
          {EntryKind::zip, u"94612", u"10001"}, {EntryKind::firstName, u"Zo\u00EB", u"Ann\u0303"}},
         {},
         false},
        {"a stand-in before the real value that equals it", {{EntryKind::city, u"Ann", u"Corin"}, {EntryKind::firstName, u"Corin", u"Tess"}}, {0, 1}, false},
        {"a real value before the stand-in that equals it", {{EntryKind::city, u"Ann", u"Corin"}, {EntryKind::firstName, u"Corin", u"Tess"}}, {1, 0}, true},
        {"a stand-in that the key held as a real value", {{EntryKind::city, u"Ann", u"Zed"}}, {0}, true},
        {"another role's stand-in in another case", {{EntryKind::firstName, u"Jordan", u"Mateo"}, {EntryKind::lastName, u"Jordan", u"MATEO"}}, {1, 0}, true},
        {"an entry left out", {{EntryKind::city, u"Ann", u"Corin"}, {EntryKind::city, u"Bo", u"Dale"}}, {1}, true},
        {"an entry twice", {{EntryKind::city, u"Ann", u"Corin"}, {EntryKind::city, u"Bo", u"Dale"}}, {1, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectKey grown = base;
        for (const auto& e : c.added) grown.add(e);
        ASSERT_EQ(grown.count(), base.count() + c.added.size());
        std::vector<std::vector<uint32_t>> orders;
        // With no order given, the order of drawing is tried first and then twenty shuffles, each
        // starting from the one before.
        if (c.order.empty()) {
            std::vector<uint32_t> order(c.added.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(base.count() + i);
            orders.push_back(order);
            std::mt19937 rng(7);
            for (int round = 0; round < 20; ++round) {
                std::shuffle(order.begin(), order.end(), rng);
                orders.push_back(order);
            }
        } else {
            std::vector<uint32_t> order;
            // The table counts from the first added entry, while the merge wants places in the
            // whole key. The base holds two entries, so 1, 0 becomes 3, 2.
            for (uint32_t i : c.order) order.push_back(static_cast<uint32_t>(base.count() + i));
            orders.push_back(order);
        }
        for (const auto& order : orders) {
            // The revision tells the base which of its own states the copy was taken from. It has
            // to be that of the unchanged base, as the refusals at the end of the test show.
            const auto got = base.grownTo(grown, base.revision(), order);
            const auto want = oneByOne(grown, order);
            if (c.order.empty() || !c.refused) ASSERT_TRUE(want) << "the one-by-one key refused";
            // A result is expected just when the table allows it and the reference could be built.
            ASSERT_EQ(got.has_value(), !c.refused && want.has_value());
            if (!got) continue;
            expectSame(*got, *want);
            EXPECT_EQ(got->name(), u"Base");
            EXPECT_EQ(got->files(), base.files());
            // The result is a key of its own: it grows without touching the copy it came from.
            ProjectKey more = *got;
            more.add({EntryKind::city, u"Later", u"Elsewhere"});
            EXPECT_FALSE(grown.findEntry(u"Later", EntryKind::city));
            EXPECT_TRUE(more.isStandIn(u"Elsewhere", EntryKind::city));
        }
    }
    // The merged key shares the copy's texts: each grows, or goes, without touching the other.
    {
        auto grown = std::make_unique<ProjectKey>(base);
        grown->add({EntryKind::firstName, u"Ann", u"Corin"});
        grown->add({EntryKind::email, u"ann@corp.example", u"c@example.com"});
        // The places are swapped on purpose: the address comes out as entry 2 and Ann as entry 3,
        // which the lookups below check.
        const std::vector<uint32_t> order{3, 2};
        auto merged = base.grownTo(*grown, base.revision(), order);
        ASSERT_TRUE(merged);
        ProjectKey later = *merged;
        grown->add({EntryKind::city, u"Grown", u"Elsewhere"});
        later.add({EntryKind::city, u"Later", u"Farther"});
        EXPECT_FALSE(merged->isTaken(u"Elsewhere", EntryKind::city));
        EXPECT_FALSE(merged->isTaken(u"Farther", EntryKind::city));
        EXPECT_FALSE(grown->isTaken(u"Farther", EntryKind::city));
        EXPECT_TRUE(later.isStandIn(u"Farther", EntryKind::city));
        // The copy goes while the merged key and its own copy still use the texts, so they must
        // keep them alive themselves.
        grown.reset();
        EXPECT_EQ(merged->entries()[2].real, u"ann@corp.example");
        EXPECT_EQ(merged->findEntry(u"Ann", EntryKind::firstName), &merged->entries()[3]);
        EXPECT_EQ(merged->findEntryForStandIn(u"c@example.com", EntryKind::email), &merged->entries()[2]);
        EXPECT_EQ(later.findEntry(u"Later", EntryKind::city), &later.entries()[4]);
    }
    // Not a copy of this key as it stands.
    ProjectKey grown = base;
    grown.add({EntryKind::city, u"Ann", u"Corin"});
    ProjectKey changed = base;
    changed.add({EntryKind::city, u"Bo", u"Dale"});
    const std::vector<uint32_t> order{2};
    // Three refusals: a key that has changed since the copy was made, a key the copy never came
    // from, and an order naming place 1, which is one of the base's own entries and not a new one.
    EXPECT_FALSE(changed.grownTo(grown, base.revision(), order));
    EXPECT_FALSE(testKey().grownTo(grown, testKey().revision(), order));
    EXPECT_FALSE(base.grownTo(grown, base.revision(), std::vector<uint32_t>{1}));
}

// ---- The draw ----

// Drawing files an entry under keys made from the normal form it already has; the same
// entries added one by one must index alike, also for text that normalises or is not in NFC.
TEST(StandInDraw, DrawnEntriesIndexAsAddedOnes) {
    // Some values come twice in effect. São Paulo appears composed and decomposed, and both ZIPs
    // shorten to 94612, so the second asking finds the first entry and adds none.
    const std::pair<std::u16string, EntryKind> reals[] = {
        {u"  Ann   Lee ", EntryKind::firstName}, {u"ZOE\u0308", EntryKind::lastName}, {u"Zo\u00EB", EntryKind::firstName},
        {u"S\u00E3o Paulo", EntryKind::city},    {u"Sa\u0303o Paulo", EntryKind::city}, {u" ANN.LEE@Example.COM ", EntryKind::email},
        {u"+1 (415) 867-5309", EntryKind::phone}, {u"12 Main St.,", EntryKind::street},   {u"94612-1234", EntryKind::zip},
        {u"94612", EntryKind::zip},              {u"\uFF21nn", EntryKind::firstName},      {u"O\u2019Neil", EntryKind::lastName},
    };
    ProjectKey drawn = testKey();
    for (const auto& [real, kind] : reals) drawn.standIn(real, kind, Reserved{});
    ProjectKey added = testKey();
    // The drawn entries are added to a fresh key in the same order, so this time their keys are
    // worked out from the text as written.
    for (const auto& e : drawn.entries()) added.add(e);
    ASSERT_EQ(added.count(), drawn.count());
    auto pairs = [](const CanonicalIndex& index) {
        return std::vector<std::pair<std::u16string_view, std::size_t>>(index.begin(), index.end());
    };
    EXPECT_EQ(pairs(drawn.byReal()), pairs(added.byReal()));
    EXPECT_EQ(pairs(drawn.byStandIn()), pairs(added.byStandIn()));
    EXPECT_EQ(std::vector<std::u16string_view>(drawn.taken().begin(), drawn.taken().end()),
              std::vector<std::u16string_view>(added.taken().begin(), added.taken().end()));
    // Every value asked for is found, also those whose own entry was never made because an equal
    // one was there.
    for (const auto& [real, kind] : reals) EXPECT_TRUE(added.findEntry(real, kind)) << utf8(real);
}

TEST(StandInDraw, DrawMatchesOpenSSLHMAC) {
    // printf 'firstName|maria|0|' | openssl dgst -sha256 -mac HMAC -macopt hexkey:000102…1f
    //   → 3c0bef67be95d168773aa1d4e5128b2fd9c30797142ad1dc8160162aeeaada21
    // printf 'zip|12345|12|4' | … → 2eb583a746abaf6c4f8bf7239d31e77c6341cbc8d79c6657c89ff19de1ebb68e
    ProjectKey key = testKey();
    // The number is the first eight bytes of the MAC, read from the highest down: the sixteen
    // leading hex digits above. The message joins the real key, the attempt and a tag with bars,
    // and an empty tag still leaves the last bar.
    EXPECT_EQ(key.draw(u"firstName|maria", 0, u""), 0x3c0bef67be95d168ull);
    EXPECT_EQ(key.draw(u"zip|12345", 12, u"4"), 0x2eb583a746abaf6cull);
    // 0x3c0bef67be95d168 mod 266 = 28: Ayla, in the real value's case.
    EXPECT_EQ(key.candidate(EntryKind::firstName, u"MARIA", u"maria", 0), u"AYLA");
    // Nothing is taken or reserved, so attempt 0 is accepted and the draw returns that candidate,
    // this time in the case of Maria.
    EXPECT_EQ(key.standIn(u"Maria", EntryKind::firstName, Reserved()), u"Ayla");
}

TEST(StandInDraw, DrawMatchesOpenSSLCommandLine) {
    CORVANE_REQUIRE_TOOL("openssl");
    ProjectKey key = testKey(u"Clinic", 7);
    // With no file named, dgst hashes its standard input, so the text after the arguments is the
    // message. The secret is passed in hex because it may hold any byte.
    auto result = corvane::test::run(
        {"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + crypto::hex(key.secret().bytes())},
        "city|springfield|3|e");
    ASSERT_EQ(result.status, 0) << result.output;
    // The tool writes a label before the digest. Sixteen digits from behind the equals sign are
    // the eight bytes a draw uses.
    auto at = result.output.find("= ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stoull(result.output.substr(at + 2, 16), nullptr, 16), key.draw(u"city|springfield", 3, u"e"));
}

TEST(StandInDraw, SameSecretSameStandInsAndNoNewEntryWhenAskedAgain) {
    struct Ask { EntryKind kind; std::u16string real; } asks[] = {
        {EntryKind::firstName, u"Maria"}, {EntryKind::lastName, u"Lopez"}, {EntryKind::city, u"Springfield"},
        {EntryKind::street, u"12 Main St"}, {EntryKind::zip, u"12345"}, {EntryKind::phone, u"(212) 555-0142"},
        {EntryKind::email, u"maria.lopez84@gmail.com"}, {EntryKind::email, u"jdoe@corp.example"},
    };
    // Two keys share a secret and the third has another. Both names are asked for before the
    // addresses, so all three keys meet the addresses in the same state.
    ProjectKey a = testKey(), b = testKey(), other = testKey(u"Clinic", 100);
    std::size_t differing = 0;
    for (const auto& ask : asks) {
        std::u16string sa = a.standIn(ask.real, ask.kind, Reserved());
        EXPECT_EQ(sa, b.standIn(ask.real, ask.kind, Reserved())) << utf8(ask.real);
        if (sa != other.standIn(ask.real, ask.kind, Reserved())) ++differing;
    }
    EXPECT_GE(differing, std::size(asks) - 1);
    std::size_t before = a.count();
    EXPECT_EQ(a.standIn(u" maria ", EntryKind::firstName, Reserved()), a.standIn(u"Maria", EntryKind::firstName));
    EXPECT_EQ(a.count(), before);
    // The encoded keys are equal too, so asking again left nothing behind, not even a change in
    // the order of entries.
    EXPECT_EQ(a.encoded().bytes(), b.encoded().bytes());
}

TEST(StandInDraw, StandInsHaveTheirShapes) {
    struct Case { EntryKind kind; std::u16string real; const char* pattern; } cases[] = {
        {EntryKind::firstName, u"maria", "[a-z]+"},
        {EntryKind::lastName, u"LOPEZ", "[A-Z]+"},
        {EntryKind::city, u"Springfield", "[A-Z][a-z]+"},
        {EntryKind::city, u"AUSTIN", "[A-Z]+"},
        {EntryKind::street, u"12 Main Street", "[1-9][0-9]{1,3} [A-Z][a-z]+ (Street|Avenue|Road|Lane|Drive|Court|Place|"
                                               "Boulevard|Terrace|Way|Circle|Trail)"},
        {EntryKind::street, u"12 Oak Rd.", "[1-9][0-9]{1,3} [A-Z][a-z]+ (St|Ave|Rd|Ln|Dr|Ct|Pl|Blvd|Ter|Way|Cir|Trl)"},
        {EntryKind::street, u"12 OAK WAY", "[1-9][0-9]{1,3} [A-Z]+ (STREET|AVENUE|ROAD|LANE|DRIVE|COURT|PLACE|"
                                            "BOULEVARD|TERRACE|WAY|CIRCLE|TRAIL)"},
        {EntryKind::zip, u"12345", "[1-9][0-9]{4}"},
        {EntryKind::zip, u"54321-6789", "[1-9][0-9]{4}-[0-9]{4}"},
        {EntryKind::phone, u"867-5309", "55501[0-9]{2}"},
        {EntryKind::phone, u"(212) 867-5309", "[2-9][0-9]{2}55501[0-9]{2}"},
        {EntryKind::phone, u"+1 212 867 5309", "[2-9][0-9]{2}55501[0-9]{2}"},
        {EntryKind::email, u"jdoe@corp.io", "[a-z][a-z]+@example\\.(com|net|org)"},
        {EntryKind::email, u"jane_doe.77@corp.io", "[a-z]+_[a-z]+[0-9]{2}@example\\.(com|net|org)"},
        {EntryKind::email, u"longlocalpart@corp.io", "[a-z]+@example\\.(com|net|org)"},
    };
    for (uint8_t secret = 0; secret < 40; secret += 8) {
        ProjectKey key = testKey(u"Clinic", secret);
        for (const auto& c : cases) {
            std::u16string s = key.standIn(c.real, c.kind, Reserved());
            EXPECT_TRUE(matchesWhole(s, c.pattern)) << utf8(c.real) << " → " << utf8(s);
        }
    }
}

TEST(StandInDraw, StructuredEmailUsesMappedNames) {
    ProjectKey key = testKey();
    std::u16string first = key.standIn(u"Jane", EntryKind::firstName, Reserved());
    std::u16string last = key.standIn(u"Doe", EntryKind::lastName, Reserved());
    std::u16string email = key.standIn(u"jane.doe84@corp.io", EntryKind::email, Reserved());
    std::u16string local = text::lowercased(first) + u"." + text::lowercased(last);
    EXPECT_TRUE(text::hasPrefix(email, local)) << utf8(email);
    // What follows the names is exactly two digits, as many as 84 has, and then the domain.
    EXPECT_TRUE(matchesWhole(email.substr(local.size()), "[0-9]{2}@example\\.(com|net|org)")) << utf8(email);
    // A token that is not letters followed by digits always falls back.
    std::u16string fallback = key.candidate(EntryKind::email, u"j0hn@corp.io", u"j0hn@corp.io", 0);
    EXPECT_TRUE(matchesWhole(fallback, "[a-z][a-z]+@example\\.(com|net|org)")) << utf8(fallback);
    // From attempt 1 a structured address carries the attempt; a fallback one only from 3000.
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::email, u"jane@x.io", u"jane@x.io", 7),
                             std::string(utf8(text::lowercased(first)) + "7@example\\.(com|net|org)").c_str()));
    // No entry maps zed, so these addresses use the fallback form. The number in the second one is
    // the attempt itself, which keeps late candidates apart once plain ones are used up.
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::email, u"zed@x.io", u"zed@x.io", 2999), "[a-z]+@example\\..{3}"));
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::email, u"zed@x.io", u"zed@x.io", 3000), "[a-z]+3000@example\\..{3}"));
}

TEST(StandInDraw, CandidateFormsChangeWithTheAttempt) {
    ProjectKey key = testKey();
    // The first-name pool has 266 names, and single names are tried for twice that many attempts:
    // 531 is the last single one and 532 the first joined one. Last names change over at 480 in
    // the same way.
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::firstName, u"Ann", u"ann", 531), "[A-Z][a-z]+"));
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::firstName, u"Ann", u"ann", 532), "[A-Z][a-z]+-[A-Z][a-z]+"));
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::lastName, u"Lee", u"lee", 479), "[A-Z][a-z]+"));
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::lastName, u"Lee", u"lee", 480), "[A-Z][a-z]+-[A-Z][a-z]+"));
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::city, u"Rome", u"rome", 599), "[A-Z][a-z]+"));
    // From attempt 600 a town gets a tail, chosen by the attempt modulo five: 600 gives Springs
    // and 604 gives Mills.
    const char* tails[] = {"Springs", "Heights", "Junction", "Corners", "Mills"};
    for (uint64_t a = 600; a < 605; ++a)
        EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::city, u"Rome", u"rome", a),
                                 (std::string("[A-Z][a-z]+ ") + tails[a % 5]).c_str()));
    EXPECT_TRUE(matchesWhole(key.candidate(EntryKind::phone, u"2125550142", u"2125550142", 2000), "[2-9][0-9]{2}55501[0-9]{2}"));
}

TEST(StandInDraw, CandidatesAvoidTheDocumentAndTheKey) {
    ProjectKey probe = testKey();
    // A candidate is worked out without being stored, so this key tells what the first attempt for
    // the same secret will be.
    std::u16string first = probe.candidate(EntryKind::firstName, u"Ann", u"ann", 0);
    // A document word equal to the first candidate pushes the draw on.
    Reserved reserved;
    reserved.words.insert(text::lowercased(first));
    ProjectKey key = testKey();
    std::u16string drawn = key.standIn(u"Ann", EntryKind::firstName, reserved);
    EXPECT_NE(drawn, first);
    EXPECT_FALSE(reserved.words.contains(text::lowercased(drawn)));
    // A hyphen half counts as well.
    EXPECT_FALSE(key.isAcceptable(u"Ida-" + first, EntryKind::firstName, reserved.words, reserved.values));
    // The same word does not stop a street or phone.
    EXPECT_TRUE(key.isAcceptable(first, EntryKind::street, reserved.words, reserved.values));
    // A name candidate equal to a town stand-in in the key shares the group "word".
    key.add({EntryKind::city, u"Austin", u"Cedardale"});
    // The check goes by group and not by kind, since a text that stood for both a town and a
    // person could not be translated back.
    EXPECT_FALSE(key.isAcceptable(u"Cedardale", EntryKind::lastName, {}, {}));
    // The reserved values are group keys.
    Reserved values;
    values.values.insert(u"zip|12345");
    // The ZIP is reduced to its first five digits before the comparison, so the longer form is
    // blocked as well.
    EXPECT_FALSE(key.isAcceptable(u"12345-0000", EntryKind::zip, {}, values.values));
}

TEST(StandInDraw, SevenDigitPhonesNeverShareAStandIn) {
    ProjectKey key = testKey();
    std::set<std::u16string> standIns;
    std::size_t sevenDigit = 0;
    for (int i = 0; i < 150; ++i) {
        char number[16];
        // The numbers run from 200-1000 to 349-6513, so each has seven digits and is different.
        // The longest takes nine characters with the closing zero and fits the buffer.
        std::snprintf(number, sizeof number, "%03d-%04d", 200 + i, 1000 + 37 * i);
        std::u16string real = u16(number);
        std::u16string s = key.standIn(real, EntryKind::phone, Reserved());
        EXPECT_TRUE(standIns.insert(s).second) << number << " → " << utf8(s);
        auto back = key.entryForStandIn(s, EntryKind::phone);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->real, real);
        if (s.size() == 7) ++sevenDigit;
        else EXPECT_TRUE(matchesWhole(s, "[2-9][0-9]{2}55501[0-9]{2}")) << utf8(s);
    }
    // The form 55501 and two digits has exactly 100 numbers. All are used before the other 50
    // values turn to ten digits.
    EXPECT_EQ(sevenDigit, 100u);
    EXPECT_EQ(key.count(), 150u);
}

TEST(StandInDraw, SevenDigitStandInsReservedByTheDocumentGiveTenDigits) {
    Reserved reserved;
    for (int line = 0; line < 100; ++line) reserved.values.insert(u16("phone|55501" + std::to_string(100 + line).substr(1)));
    ProjectKey key = testKey();
    std::u16string s = key.standIn(u"867-5309", EntryKind::phone, reserved);
    EXPECT_TRUE(matchesWhole(s, "[2-9][0-9]{2}55501[0-9]{2}")) << utf8(s);
    // Without the reservation the same key draws the seven-digit form.
    EXPECT_EQ(testKey().standIn(u"867-5309", EntryKind::phone, Reserved()).size(), 7u);
}

TEST(StandInDraw, UsedUpTownsGiveWayToJoinedTowns) {
    ProjectKey key = testKey();
    std::set<std::u16string> seen;
    for (int i = 0; i < 3200; ++i) {
        std::u16string s = key.standIn(u"Town" + u16(std::to_string(i)), EntryKind::city, Reserved());
        ASSERT_TRUE(seen.insert(text::lowercased(s)).second) << utf8(s);
    }
    // 480 plain and 2400 tailed town names exist; the rest are joined.
    std::size_t joined = 0;
    for (const auto& s : seen) joined += s.find(u'-') != std::u16string::npos;
    // At most 480 + 2400 = 2880 towns can do without a hyphen, so of 3200 at least 320 must have
    // one.
    EXPECT_GE(joined, 3200u - 480u - 2400u);
}

// A walk over the single first names learns which are unacceptable against one document's
// words; another document, or the same set changed, must not inherit that.
TEST(StandInDraw, RangeWalksHoldOnlyForTheWordsTheyRanAgainst) {
    const auto names = Pools::firstNames();
    const std::u16string first(names.front()), last(names.back());
    for (bool sameSet : {false, true}) {
        for (bool firstBlockedFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "same set " << sameSet << ", first blocked first " << firstBlockedFirst);
            // The block starts at one end of the pool and moves to the other, in both directions,
            // so a remembered range is wrong whichever end it left out.
            const std::u16string& blockedThen = firstBlockedFirst ? first : last;
            const std::u16string& blockedNow = firstBlockedFirst ? last : first;
            ProjectKey key = testKey();
            // The names between the two ends are taken by last names. Of the single names just the
            // first and the last can then still be free, so each walk runs through nearly the
            // whole pool.
            for (std::size_t i = 1; i + 1 < names.size(); ++i)
                key.add({EntryKind::lastName, u16("Real" + std::to_string(i)), std::u16string(names[i])});
            Reserved then;
            then.words.insert(text::lowercased(blockedThen));
            // This draw makes the key learn which names are refused while the first word is
            // blocked.
            key.standIn(u"Ann", EntryKind::firstName, then);

            Reserved other;
            // In one round the very same object is reused with other contents. It holds one word
            // before and after, so neither its address nor its size tells that it changed.
            Reserved& now = sameSet ? then : other;
            now.words.clear();
            now.words.insert(text::lowercased(blockedNow));
            const std::u16string real = u"Bob", normal = ProjectKey::normalized(real, EntryKind::firstName);
            std::optional<std::u16string> expected;
            for (uint64_t a = 0; !expected && a < 4000; ++a) {
                std::u16string c = key.candidate(EntryKind::firstName, real, normal, a);
                if (key.isAcceptable(c, EntryKind::firstName, now.words, now.values)) expected = c;
            }
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(key.standIn(real, EntryKind::firstName, now), *expected);
        }
    }
}

// Taking every ten-digit stand-in of a range skips its attempts without changing the result,
// and a key that holds every possible ten-digit stand-in refuses at once.
TEST(StandInDraw, UsedUpTenDigitRangesAreSkipped) {
    ProjectKey key = testKey();
    std::size_t added = 0;
    auto take = [&](std::u16string_view area) {
        for (int line = 0; line < 100; ++line) {
            std::u16string standIn = std::u16string(area) + u16("55501" + std::to_string(100 + line).substr(1));
            key.add({EntryKind::phone, u16("+44 20 7946 " + std::to_string(100000 + added++)), standIn});
        }
    };
    for (auto area : Pools::areaCodes()) take(area);

    const std::u16string real = u"(312) 448-9021";
    const std::u16string normal = ProjectKey::normalized(real, EntryKind::phone);
    std::optional<std::u16string> expected;
    for (uint64_t a = 0; !expected; ++a) {
        std::u16string c = key.candidate(EntryKind::phone, real, normal, a);
        if (key.isAcceptable(c, EntryKind::phone, {}, {})) expected = c;
        // Ends the loop if no attempt is accepted; without it a fault in the checks would run
        // forever.
        ASSERT_LT(a, 4000u);
    }
    // Drawn on a copy, so that the key itself stays without an entry for this number and can be
    // asked again below.
    ProjectKey copy = key;
    const uint64_t before = copy.drawsMade();
    EXPECT_EQ(copy.standIn(real, EntryKind::phone, Reserved()), *expected);
    // The pool's own areas are full, so trying each attempt would cost many draws. Staying below
    // 100 shows that the used-up ranges are passed over.
    EXPECT_LT(copy.drawsMade() - before, 100u);

    std::set<std::u16string_view> pool(Pools::areaCodes().begin(), Pools::areaCodes().end());
    // Fills the remaining codes from 200 to 999, leaving out the pool's, which are full already.
    // Then 800 codes with 100 lines each are taken and nothing is left to draw.
    for (int area = 200; area < 1000; ++area) {
        std::u16string code = u16(std::to_string(area));
        if (!pool.count(code)) take(code);
    }
    try {
        key.standIn(real, EntryKind::phone, Reserved());
        ADD_FAILURE() << "a key without free stand-ins drew one";
    } catch (const ProjectKey::Exhausted& e) {
        EXPECT_EQ(e.code(), ProjectKey::Failure::Code::exhausted);
        EXPECT_EQ(e.kind(), EntryKind::phone);
        EXPECT_STREQ(e.what(), "This key has run out of unused stand-ins for phone numbers.");
    }
}

// Once a walk finds every single name refused, and every name is refused as a piece (a word of
// the document or another value's stand-in), later draws pass over those attempts without
// drawing them: the stand-ins stay those of drawing every attempt, for far fewer draws.
TEST(StandInDraw, AttemptsKnownRefusedAreNotDrawn) {
    for (EntryKind kind : {EntryKind::firstName, EntryKind::lastName}) {
        SCOPED_TRACE(utf8(std::u16string(rawValue16(kind))));
        const auto pool = kind == EntryKind::firstName ? Pools::firstNames() : Pools::lastNames();
        // Attempts below twice the pool's size give single names, later ones joined names; for 266
        // first names the change is at 532.
        const uint64_t multiWordFrom = 2 * pool.size();
        ProjectKey key = testKey();
        Reserved reserved;
        // Half the pool are words of the document, the other half stand-ins of cities.
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (i % 2)
                key.add({EntryKind::city, u16("Town" + std::to_string(i)), std::u16string(pool[i])});
            else
                reserved.words.insert(text::lowercased(pool[i]));
        }
        // Every attempt drawn and checked, as the key's rules read.
        auto expectedStandIn = [&](std::u16string_view real) {
            const std::u16string normal = ProjectKey::normalized(real, kind);
            for (uint64_t a = 0; a < 4000; ++a) {
                std::u16string c = key.candidate(kind, real, normal, a);
                if (!key.isAcceptable(c, kind, reserved.words, reserved.values)) continue;
                auto pieces = ProjectKey::standInPieces(c, kind);
                if (pieces.size() < 2 && key.isStandInPiece(c)) continue;
                if (pieces.size() >= 2 && a < multiWordFrom + 16 &&
                    std::any_of(pieces.begin(), pieces.end(), [&](const auto& p) { return key.isStandIn(p, EntryKind::firstName); }))
                    continue;
                return c;
            }
            return std::u16string();
        };
        uint64_t laterDraws = 0;
        for (int i = 0; i < 6; ++i) {
            const std::u16string real = u16("Real" + std::to_string(i));
            // Worked out before the real draw, because that draw adds an entry and changes what is
            // taken.
            const std::u16string expected = expectedStandIn(real);
            ASSERT_FALSE(expected.empty());
            // Read after the slow walk, so that whatever it draws is left out of the count.
            const uint64_t before = key.drawsMade();
            EXPECT_EQ(key.standIn(real, kind, reserved), expected) << i;
            // The first value pays for learning which attempts are refused, so it is not counted.
            // The five after it together must stay below 160 draws.
            if (i > 0) laterDraws += key.drawsMade() - before;
        }
        // Drawing every attempt takes at least 32 draws in the singles and 32 in the pieces' window.
        EXPECT_LT(laterDraws, 5u * 32u);
    }
}
