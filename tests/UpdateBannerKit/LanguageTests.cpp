/*
 * Checks how a language table is chosen from a bundle's localizations and the user's languages,
 * and how a locale identifier is reduced to its language code. Each LanguageCase runs as a named
 * test of its own, while the reductions share one loop.
 */
#include "UpdateBannerKit/Language.hpp"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct LanguageCase {
    const char* name;
    QStringList localizations;
    QStringList preferredLocalizations;
    QStringList preferredLanguages;
    bool isApp;
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name rather than
// the bytes of the struct.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class ChooseLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ChooseLanguage, PicksTheTable) {
    const LanguageCase& c = GetParam();
    EXPECT_EQ(chooseLanguage(c.localizations, c.preferredLocalizations, c.preferredLanguages, c.isApp),
              QString::fromLatin1(c.expected));
}

// In UserOrder fr-CA has no table, so es-MX wins as es before en-US is reached. In AppGerman the
// first preference is de, and the result falls to en although es comes second.
INSTANTIATE_TEST_SUITE_P(
    Rule, ChooseLanguage,
    ::testing::Values(
        // An application bundle follows its own first preferred localization, never the user's list.
        LanguageCase{"AppSpanishRegion", {"Base", "en", "es"}, {"es-419", "en"}, {"fr"}, true, "es"},
        LanguageCase{"AppGerman", {"Base", "en", "de"}, {"de", "es"}, {"es"}, true, "en"},
        LanguageCase{"AppWithoutPreferred", {"Base"}, {}, {"es"}, true, "en"},
        LanguageCase{"RealLocalizationOutsideApp", {"es"}, {"es_ES"}, {"en"}, false, "es"},
        // Only "Base": the user's languages in order, region and script ignored.
        LanguageCase{"UserOrder", {"Base"}, {}, {"fr-CA", "es-MX", "en-US"}, false, "es"},
        LanguageCase{"UserEnglishFirst", {"Base"}, {}, {"en-GB", "es"}, false, "en"},
        LanguageCase{"UserScript", {"Base"}, {}, {"de", "es-Latn-US"}, false, "es"},
        LanguageCase{"NoLanguages", {"Base"}, {}, {}, false, "en"},
        LanguageCase{"NothingSupported", {"Base"}, {}, {"fr", "de", "C"}, false, "en"},
        LanguageCase{"NoLocalizationsAtAll", {}, {}, {"es"}, false, "es"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LanguageCode, ReducesIdentifiers) {
    // The part before the first separator is kept, so zh-Hant-TW gives zh, and EN is lowered to
    // en. C, 123 and x1-US come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"es-MX", "es"}, {"es_419", "es"}, {"EN", "en"}, {"zh-Hant-TW", "zh"},
        {"sr@latin", "sr"}, {"de.UTF-8", "de"}, {"C", "C"}, {"", ""}, {"123", "123"}, {"x1-US", "x1-US"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(languageCode(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

}  // namespace
