/*
 * Pins down what the name lexicon and the word classifier answer for chosen words, and that those
 * answers hold after repeated lookups, across threads and when the tables are generated again. A
 * lookup takes a UTF-16 word and gives an entry whose flags, ranks and levels the tests read; an
 * unknown or empty word gives an entry that is not listed, not an error. The last test leaves
 * lookups aside and runs the generator as a child process, comparing its output with the table
 * file in the build tree.
 */
#include "TavrelKit/detect/NameLexicon.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace tavrel;
using text::u16;

TEST(NameLexicon, HoldsWhatTheDebianListsSay) {
    EXPECT_TRUE(NameLexicon::lookup(u"mary").isGivenName());
    EXPECT_TRUE(NameLexicon::lookup(u"Mary").femaleRank() > 0);
    EXPECT_TRUE(NameLexicon::lookup(u"sofoklis").has(LexiconFlag::givenName));  // miscfiles only
    EXPECT_TRUE(NameLexicon::lookup(u"Smith").isSurname());
    EXPECT_EQ(NameLexicon::lookup(u"SMITH").surnameRank(), 1);
    LexiconEntry paris = NameLexicon::lookup(u"paris");
    EXPECT_TRUE(paris.has(LexiconFlag::place));
    EXPECT_TRUE(paris.isGivenName());
    EXPECT_TRUE(NameLexicon::lookup(u"american").has(LexiconFlag::demonym));
    EXPECT_TRUE(NameLexicon::lookup(u"Baptist").has(LexiconFlag::demonym));
    EXPECT_FALSE(NameLexicon::lookup(u"american").has(LexiconFlag::person));
    EXPECT_TRUE(NameLexicon::lookup(u"lincoln").has(LexiconFlag::person));
    EXPECT_EQ(NameLexicon::lookup(u"the").wordLevel(), 10);
    EXPECT_EQ(NameLexicon::lookup(u"hunter").wordLevel(), 35);
    EXPECT_TRUE(NameLexicon::lookup(u"hunter").properLevel() > 0);
    EXPECT_FALSE(NameLexicon::lookup(u"qzxv").listed());
    EXPECT_FALSE(NameLexicon::lookup(u"").listed());
}

TEST(NameLexicon, GivenNamesThatAreWordsKeepTheirLevel) {
    // A given name that is also a common word must keep both facts. For these five the level has
    // to lie from 1 to 20; in the first test "the" sits at 10 and "hunter" at 35.
    for (const char16_t* w : {u"will", u"may", u"hope", u"so", u"my"}) {
        LexiconEntry e = NameLexicon::lookup(w);
        EXPECT_TRUE(e.isGivenName()) << text::utf8(w);
        EXPECT_GT(e.wordLevel(), 0) << text::utf8(w);
        EXPECT_LE(e.wordLevel(), 20) << text::utf8(w);
    }
}

TEST(NameLexicon, MultiWordLemmasStayWhole) {
    EXPECT_TRUE(NameLexicon::lookup(u"New York").has(LexiconFlag::place));
    // "St. Mary of Bethlehem" is a place; Mary alone is not.
    EXPECT_FALSE(NameLexicon::lookup(u"mary").has(LexiconFlag::place));
    EXPECT_FALSE(NameLexicon::lookup(u"york").isGivenName());
}

TEST(NameLexicon, LooksUpWordsBeyondASCIIByTheirRootLowerCase) {
    // Case mapping under the root locale: "İ" would lower differently under a Turkish locale.
    EXPECT_EQ(NameLexicon::lookup(u"ZOË").listed(), NameLexicon::lookup(u"zoë").listed());
    EXPECT_TRUE(NameLexicon::lookup(u"Zoë").listed() || NameLexicon::lookup(u"Zoe").isGivenName());
    // A lone surrogate or an unassigned character is simply not listed.
    EXPECT_FALSE(NameLexicon::lookup(std::u16string(1, char16_t(0xD800))).listed());
}

// Each thread remembers the words it looked up last: a word answers the same the first time,
// once remembered, and after thousands of other words have taken its place.
TEST(NameLexicon, AnswersTheSameWhetherOrNotAWordWasLookedUpBefore) {
    // The order matters: index 0 must be a listed word and index 4 an unlisted one, since the last
    // two checks read them by number.
    const std::vector<std::u16string> words = {u"jennifer", u"smith", u"paris", u"new york", u"qzxv", u"the",
                                               u"hunter",   u"zoë",   u"a-very-long-word-beyond-the-short-ones"};
    auto entries = [&] {
        std::vector<std::tuple<bool, int, int, int, bool>> out;
        for (const std::u16string& w : words) {
            LexiconEntry e = NameLexicon::lookup(w);
            out.emplace_back(e.listed(), e.wordLevel(), e.femaleRank(), e.surnameRank(), e.has(LexiconFlag::place));
        }
        return out;
    };
    std::vector<std::tuple<bool, int, int, int, bool>> first;
    // Joining before the first comparison makes the write to first visible here and leaves no race
    // on it.
    std::thread([&] { first = entries(); }).join();  // a thread that never looked anything up
    EXPECT_EQ(entries(), first);
    EXPECT_EQ(entries(), first);
    // The 20000 different words, w0 to w19999, are there to push the nine words out of this
    // thread's memory, so the next call has to find them afresh.
    for (int i = 0; i < 20000; ++i) NameLexicon::lookup(u"w" + u16(std::to_string(i)));
    EXPECT_EQ(entries(), first);
    // A lookup that found nothing at all would also give equal answers, so one hit and one miss
    // are checked outright.
    EXPECT_TRUE(std::get<0>(first[0]));
    EXPECT_FALSE(std::get<0>(first[4]));
}

TEST(NameLexicon, IsBuiltOnceForManyThreads) {
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element and no lock is needed;
    // growing the vector meanwhile could move the elements.
    std::vector<int> found(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { found[t] = NameLexicon::lookup(u"Jennifer").femaleRank(); });
    for (auto& th : threads) th.join();
    for (int f : found) EXPECT_EQ(f, found[0]);
    // Rules out eight equal zeros, which the loop above would accept.
    EXPECT_GT(found[0], 0);
}

TEST(LexicalClassifier, TellsDescriptiveWordsFromNouns) {
    struct Case {
        const char16_t* word;
        bool descriptive;
    };
    // Words such as good, running and mark can also be nouns, and for them the expected answer is
    // false, as it is for the empty word.
    const Case cases[] = {
        {u"happy", true},  {u"quickly", true}, {u"pending", true}, {u"called", true}, {u"paid", true},
        {u"Happier", true}, {u"went", true},   {u"running", false}, {u"mark", false},  {u"smith", false},
        {u"jane", false},  {u"rose", false},   {u"good", false},    {u"books", false}, {u"", false},
        {u"Kertzmann", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LexicalClassifier::isDescriptive(c.word), c.descriptive) << text::utf8(c.word);
    EXPECT_TRUE(LexicalClassifier::hasSense(u"geese", WordClass::noun));  // by the exception list
    EXPECT_TRUE(LexicalClassifier::hasSense(u"boxes", WordClass::noun));  // by a suffix rule
    EXPECT_FALSE(LexicalClassifier::hasSense(u"quickly", WordClass::noun));
}

// A second run of the generator over the same data writes the same bytes as the build's.
TEST(NameLexicon, GeneratesTheSameTablesEveryTime) {
    // The test programs sit at the top of the build tree, the generator in TavrelKit/.
    const std::filesystem::path build = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path generator = build / "TavrelKit/corvane-make-lexicon";
    const std::filesystem::path built = build / "TavrelKit/generated/NameLexiconData.cpp";
    if (!std::filesystem::exists(generator) || !std::filesystem::exists(built))
        GTEST_SKIP() << "no generator or generated tables under " << build;
    const std::string again = ::testing::TempDir() + "/lexicon-again.cpp";
    std::string command = generator.string() + " " + again +
                          " /usr/share/perl5/Text/Names.pm /usr/share/dict/propernames.gz /usr/share/dict/scowl "
                          "/usr/share/wordnet >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string first = read(built);
    // Two files that cannot be opened would both read as empty text and compare equal, so the size
    // is checked first.
    EXPECT_GT(first.size(), 1000000u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print tables over a million bytes
    // long.
    EXPECT_TRUE(first == read(again)) << "the tables differ between two runs";
    std::filesystem::remove(again);
}
