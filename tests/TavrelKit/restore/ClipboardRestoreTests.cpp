/*
 * Runs the clipboard step of a restore without a clipboard: each case hands run an optional text
 * and an optional key, compares the outcome, then passes that outcome and a key name to message
 * and compares the sentence. The second test adds what the table leaves out: a large count, an
 * empty name and a key held in an optional.
 */
#include "TavrelKit/restore/ClipboardRestore.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestKey.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tavrel;
using text::u16;
using text::utf8;

namespace {

ProjectKey makeKey() {
    ProjectKey key = corvane::test::testKey(u"Q1 / customers");
    key.add({EntryKind::firstName, u"Ada", u"Maren"});
    key.add({EntryKind::phone, u"(415) 867-5309", u"(212) 555-0134"});
    return key;
}

}  // namespace

TEST(ClipboardRestore, OutcomesAndMessages) {
    const ProjectKey key = makeKey();
    // This key has no entries and another name. Its case still expects Q1 / customers in the
    // sentence, because message takes the name as an argument and does not read it from the key.
    const ProjectKey empty(u"Empty", UUID::random(), std::chrono::system_clock::now());
    using namespace ClipboardRestore;
    struct Case {
        // nullopt stands for a clipboard without text. With a null key as well the outcome is
        // NoKey, so a missing key wins over missing text.
        std::optional<std::u16string> text;
        const ProjectKey* key;
        Outcome outcome;
        const char* message;
    } cases[] = {
        {std::nullopt, nullptr, NoKey{}, "Choose a key, and unlock it if it has a passphrase."},
        {u"Maren", nullptr, NoKey{}, "Choose a key, and unlock it if it has a passphrase."},
        {std::nullopt, &key, NoText{}, "The clipboard has no text. Copy the reply first."},
        {u"", &key, NoText{}, "The clipboard has no text. Copy the reply first."},
        {u" \n\t\r\n \u00A0\u2028", &key, NoText{}, "The clipboard has no text. Copy the reply first."},
        {u"Nothing here.", &key, NothingFound{}, "No stand-ins from \u201CQ1 / customers\u201D in the clipboard."},
        {u"Maren", &empty, NothingFound{}, "No stand-ins from \u201CQ1 / customers\u201D in the clipboard."},
        {u"Dear Maren,", &key, Restored{u"Dear Ada,", 1}, "Restored 1 value. The clipboard has the real text."},
        // The text is restored as copied: white space around it survives.
        {u"  Maren: (212) 555-0134\n", &key, Restored{u"  Ada: (415) 867-5309\n", 2},
         "Restored 2 values. The clipboard has the real text."},
    };
    for (const auto& c : cases) {
        Outcome outcome = run(c.text, c.key);
        EXPECT_EQ(outcome, c.outcome) << (c.text ? utf8(*c.text) : "(none)");
        EXPECT_EQ(utf8(message(outcome, u"Q1 / customers")), c.message);
    }
}

TEST(ClipboardRestore, PluralCountIsPlainDigits) {
    using namespace ClipboardRestore;
    EXPECT_EQ(utf8(message(Restored{u"x", 12345}, u"K")), "Restored 12345 values. The clipboard has the real text.");
    EXPECT_EQ(utf8(message(NothingFound{}, u"")), "No stand-ins from \u201C\u201D in the clipboard.");
    // An empty optional must act like the null pointer in the table.
    std::optional<ProjectKey> none;
    EXPECT_EQ(run(u"Maren", none), Outcome(NoKey{}));
    std::optional<ProjectKey> some = makeKey();
    EXPECT_EQ(run(u"Maren", some), Outcome(Restored{u"Ada", 1}));
}
