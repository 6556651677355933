// corvane-names: reads lines of text on standard input and prints, for each line, one JSON
// object with the person names Corvane's name finder sees in it, as the scan would (the
// detector's free-text pass), or with --raw the name tagger's own ranges. Offsets are UTF-16
// code units, as everywhere in the engine.
//
//   printf 'Thanks John Smith, call Mary Jones-Lee on Monday\n' | corvane-names
//   {"text":"Thanks John Smith, …","names":[{"start":7,"end":17,"text":"John Smith","parts":[…]}, …]}

#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/detect/RuleNameTagger.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <iostream>
#include <string>

using namespace tavrel;

int main(int argc, char** argv) {
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) {
            raw = true;
        } else {
            std::cerr << "usage: corvane-names [--raw] < lines\n"
                         "Prints each input line's person names as JSON (UTF-16 offsets); --raw: the tagger's ranges.\n";
            return 2;
        }
    }
    std::ios::sync_with_stdio(false);
    Detector detector;
    RuleNameTagger tagger;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::u16string text = text::fromUTF8(line);
        nlohmann::json names = nlohmann::json::array();
        auto slice = [&](Range r) { return text::utf8(std::u16string_view(text).substr(r.lower, r.length())); };
        if (raw) {
            for (Range r : tagger.personalNames(text))
                names.push_back({{"start", r.lower}, {"end", r.upper}, {"text", slice(r)}});
        } else {
            for (const Finding& f : detector.find(text, ColumnKind::autoDetect)) {
                if (f.kind != ValueKind::name) continue;
                nlohmann::json parts = nlohmann::json::array();
                for (const NamePart& p : f.nameParts)
                    parts.push_back({{"word", text::utf8(p.word)}, {"role", std::string(rawValue(p.role))}});
                names.push_back({{"start", f.range.lower}, {"end", f.range.upper}, {"text", text::utf8(f.text)},
                                 {"parts", parts}});
            }
        }
        nlohmann::json out = {{"text", text::utf8(text)}, {"names", names}};
        std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    return 0;
}
