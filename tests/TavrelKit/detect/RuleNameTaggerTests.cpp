/*
 * Checks how personal names are found in free text at three levels: the whole detector, the rule
 * tagger alone and the corvane-names program. Positions come out as half-open ranges counted in
 * UTF-16 units, so an emoji takes up two. The detector cases compare the names as texts, most
 * tagger cases compare ranges, and the program is run as a child process whose JSON output is
 * parsed.
 */
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/detect/RuleNameTagger.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

#include <random>
#include <string>
#include <vector>

using namespace tavrel;
using text::u16;

namespace {

// The name findings of a text through the scan's free-text pass, as their texts.
std::vector<std::string> namesFound(std::u16string_view text) {
    // Findings of other kinds are dropped, so an empty result means that no name was found, not
    // that the detector found nothing.
    Detector d;
    std::vector<std::string> out;
    for (const Finding& f : d.find(text, ColumnKind::autoDetect))
        if (f.kind == ValueKind::name) out.push_back(text::utf8(f.text));
    return out;
}

using Names = std::vector<std::string>;

struct Case {
    const char* text;
    Names names;
};

class FreeTextNames : public ::testing::TestWithParam<Case> {};

TEST_P(FreeTextNames, AreFoundThroughTheDetector) {
    const Case& c = GetParam();
    // The lists are compared whole, so an extra name, a missing one or a different order fails the
    // case.
    EXPECT_EQ(namesFound(u16(c.text)), c.names) << c.text;
}

// An empty list is an expectation too: streets, companies, places and all-capitals text must yield
// no name. The case names are built from the index because googletest allows no spaces or
// punctuation in them; a case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    RuleNameTagger, FreeTextNames,
    ::testing::Values(
        Case{"Thanks John Smith, call Mary Jones-Lee on Monday", {"John Smith", "Mary Jones-Lee"}},
        Case{"Dear Ngozi Okafor,", {"Ngozi Okafor"}},
        Case{"cc: Seán O’Brien", {"Seán O’Brien"}},
        Case{"per Dr. Lindqvist", {"Lindqvist"}},
        Case{"Maria de la Cruz called back", {"Maria de la Cruz"}},
        Case{"Spoke with Kaylee about the Small Cotton Chair", {"Kaylee"}},
        Case{"Her assistant Tomasz Wrzesniewski can be reached at the front desk.", {"Tomasz Wrzesniewski"}},
        Case{"Kind regards,\nOluwaseun", {"Oluwaseun"}},
        Case{"If you have any questions, Gertrude Block is happy to help.", {"Gertrude Block"}},
        Case{"Invite Jane Q. Public to the review.", {"Jane Q. Public"}},
        Case{"the Licensor shall", {}},
        Case{"Paris in May", {}},
        Case{"12 Jackson Street", {}},
        Case{"Wells Fargo Bank", {}},
        Case{"Major Component", {}},
        Case{"Welcome to Paris and London.", {}},
        Case{"Acme, Inc. and Globex Corporation signed.", {}},
        Case{"PLEASE SHIP THE ORDER TO KERTZMANN AND OKAFOR BY FRIDAY", {}},
        Case{"Subject to the terms of this License, each Contributor hereby grants You a license.", {}},
        Case{"The American Red Cross met in New York on Tuesday.", {}},
        Case{"Voluptas aut quia. Ratione sed est.", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Text" + std::to_string(info.index); });

// The emoji takes two units and the space one, so the name starts at 3; its seven units end it at
// 10.
TEST(RuleNameTagger, FindsNamesAfterAnEmojiInUTF16Offsets) {
    RuleNameTagger t;
    std::u16string text = u"😀 Ann Lee";
    std::vector<Range> r = t.personalNames(text);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (Range{3, 10}));
    EXPECT_EQ(namesFound(text), Names{"Ann Lee"});
}

// Priya is 5 units, the space 1 and Ramanathan 10, which gives the range 0 to 16. The same
// sentence around a company, a team or a chair must give nothing, so the frame alone does not make
// a name.
TEST(RuleNameTagger, TagsTheGreetingFrameOfNamesOnly) {
    RuleNameTagger t;
    EXPECT_EQ(t.personalNames(u"Priya Ramanathan said hello."), (std::vector<Range>{{0, 16}}));
    for (const char16_t* thing : {u"Acme Corp", u"Good", u"Blue Widget", u"Sales Team", u"Small Cotton Chair"}) {
        std::u16string frame = std::u16string(thing) + u" said hello.";
        EXPECT_TRUE(t.personalNames(frame).empty()) << text::utf8(frame);
    }
}

TEST(RuleNameTagger, LeavesTitlesAndCuesOutOfTheRange) {
    RuleNameTagger t;
    std::u16string text = u"Thanks Mr. Okonkwo, and Dear Dr Jane Smith.";
    std::vector<Range> r = t.personalNames(text);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(text.substr(r[0].lower, r[0].length()), u"Okonkwo");
    EXPECT_EQ(text.substr(r[1].lower, r[1].length()), u"Jane Smith");
}

// Hostile text: ranges stay inside the text, over whole words, in order and apart.
TEST(RuleNameTagger, KeepsItsContractOnRandomText) {
    RuleNameTagger t;
    // The seed is fixed and mt19937 gives the same sequence on every platform, so a failing round
    // can be repeated.
    std::mt19937 rng(7);
    const char16_t alphabet[] = u"Aa Bb Jj. ,\n’'-\u00A0Éé\xD83D\xDE00\xD800\xDC00" u"Mary Smith de la";
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        std::size_t n = rng() % 60;
        // Draws one UTF-16 unit at a time, so the halves of a surrogate pair can land apart;
        // subtracting one keeps the literal's closing null out.
        for (std::size_t i = 0; i < n; ++i) text += alphabet[rng() % (std::size(alphabet) - 1)];
        std::vector<Range> ranges = t.personalNames(text);
        // End of the previous range: the next one may start right there but not before.
        std::size_t end = 0;
        for (Range r : ranges) {
            ASSERT_LE(r.upper, text.size());
            ASSERT_LT(r.lower, r.upper);
            ASSERT_GE(r.lower, end);
            end = r.upper;
        }
        EXPECT_EQ(ranges, t.personalNames(text)) << "no state between calls";
    }
}

// corvane-names prints one JSON object per input line, with UTF-16 offsets.
TEST(CorvaneNames, PrintsEachLinesNamesAsJSON) {
    const std::filesystem::path tool =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tools/corvane-names";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no " << tool;
    for (const char* flag : {"", " --raw"}) {
        // The doubled backslashes leave the octal escapes to the shell's printf, which turns them
        // into the four UTF-8 bytes of the emoji.
        std::string command = "printf '\\360\\237\\230\\200 Ann Lee\\nthe Licensor shall\\n' | " + tool.string() + flag;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        // Reads to the end of the output before closing the pipe. pclose then gives the status of
        // the last command in the pipeline, which is the tool.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << command;
        std::vector<nlohmann::json> lines;
        std::size_t from = 0;
        for (std::size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1)
            lines.push_back(nlohmann::json::parse(out.substr(from, at - from)));
        ASSERT_EQ(lines.size(), 2u) << out;
        ASSERT_EQ(lines[0]["names"].size(), 1u) << out;
        EXPECT_EQ(lines[0]["names"][0]["start"], 3);
        EXPECT_EQ(lines[0]["names"][0]["end"], 10);
        EXPECT_EQ(lines[0]["names"][0]["text"], "Ann Lee");
        // The parts key must be there in the plain run and missing with --raw.
        EXPECT_EQ(lines[0]["names"][0].contains("parts"), std::string(flag).empty());
        EXPECT_TRUE(lines[1]["names"].empty()) << out;
    }
}

}  // namespace
