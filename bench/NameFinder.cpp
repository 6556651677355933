// The name finder's recall, false names and speed.
//
// Recall: the free-text units of the end-to-end generator's two truth files (customer notes,
// letters), at its own seed and two more, go through Detector::find(text, auto); a name counts
// as found when each of its truth words lies inside a name finding. Printed with the rule
// tagger and with NoNameTagger, with the misses.
// False names: name findings per 2,000 words of prose without person names: (a) the glosses of
// every WordNet synset that is not an instance, without those holding a word of a person
// instance; (b) GPL-3, LGPL-2.1, Apache-2.0, MPL-2.0, GFDL-1.3, CC0-1.0, Artistic and BSD from
// /usr/share/common-licenses, without the notices naming James Random Hacker and Ty Coon.
// Speed: the tagger alone over the generator's texts, on one core.
//
// Usage: bench_NameFinder [DATA_DIR ...]   (each DATA_DIR written by bench/data/generate.mjs);
// without arguments the three data sets are generated under build-bench/names-data with node.

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/detect/RuleNameTagger.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// unit is the whole text the name occurs in, not an identifier; recall uses it both as the input
// to search and as the key of its cache. words are matched one by one, while text is kept in UTF-8
// for the list of misses.
struct TruthName {
    std::u16string unit;
    std::vector<std::u16string> words;
    std::string text;
};

struct Data {
    std::vector<std::u16string> units;  // every free-text unit, with or without names
    std::vector<TruthName> names;
};

Data loadTruth(const fs::path& dir) {
    Data d;
    for (const char* file : {"customers.truth.json", "letters.truth.json"}) {
        nlohmann::json j = nlohmann::json::parse(bench::readFile(dir / file));
        for (const auto& unit : j.at("units")) {
            // Units with another place are left out entirely: they count neither towards recall
            // nor towards the speed sample.
            if (unit.at("place") != "free") continue;
            std::u16string text = text::fromUTF8(unit.at("text").get<std::string>());
            // Stored before the values are looked at, so that a unit without names still reaches
            // the speed measurement.
            d.units.push_back(text);
            for (const auto& v : unit.at("values")) {
                if (v.at("kind") != "name") continue;
                TruthName n{text, {}, v.at("text").get<std::string>()};
                for (const auto& w : v.at("words")) n.words.push_back(text::fromUTF8(w.get<std::string>()));
                d.names.push_back(std::move(n));
            }
        }
    }
    return d;
}

// An index at or past the end gives false, so the end of the text counts as a word boundary and
// covered needs no length check of its own.
bool isLetterAt(std::u16string_view s, std::size_t i) {
    return i < s.size() && text::isLetterCategory(text::codePointAt(s, i));
}

// Whether some whole-word occurrence of word lies inside one of the ranges.
bool covered(std::u16string_view text, std::u16string_view word, const std::vector<Range>& ranges) {
    // Tries each occurrence in turn until one passes. For the word Ann in "Annex, Ann", the hit at
    // 0 is rejected because a letter follows, and the hit at 7 passes if one range reaches from 7
    // or earlier to 10 or later. upper is thus compared as the position after the last character.
    for (std::size_t at = text.find(word); at != std::u16string_view::npos; at = text.find(word, at + 1)) {
        if ((at > 0 && isLetterAt(text, at - 1)) || isLetterAt(text, at + word.size())) continue;
        for (Range r : ranges)
            if (r.lower <= at && at + word.size() <= r.upper) return true;
    }
    return false;
}

// Other kinds of finding are dropped here, so a name word that was detected as something else
// still counts as a miss in recall.
std::vector<Range> nameRanges(Detector& d, std::u16string_view text) {
    std::vector<Range> out;
    for (const Finding& f : d.find(text, ColumnKind::autoDetect))
        if (f.kind == ValueKind::name) out.push_back(f.range);
    return out;
}

// Runs the whole truth set twice, first with the rule tagger and then without one, so the two
// printed lines differ by what the tagger adds. The misses are listed for the first pass alone.
void recall(const std::string& label, const Data& data, bool printMisses) {
    for (bool withTagger : {true, false}) {
        // Both branches are converted to the base pointer explicitly, because unique_ptrs to two
        // unrelated taggers have no common type for the conditional operator.
        Detector d({}, withTagger ? std::unique_ptr<NameTagger>(std::make_unique<RuleNameTagger>())
                                  : std::unique_ptr<NameTagger>(std::make_unique<NoNameTagger>()));
        // Findings by unit text, so a unit with several names is searched once. The map is created
        // anew for each tagger; sharing it would give the second pass the first one's findings.
        std::map<std::u16string, std::vector<Range>> found;
        std::size_t hits = 0;
        // Points into data.names, which stays unchanged for the length of the call.
        std::vector<const TruthName*> misses;
        for (const TruthName& n : data.names) {
            auto it = found.find(n.unit);
            if (it == found.end()) it = found.emplace(n.unit, nameRanges(d, n.unit)).first;
            // A name is a hit when each of its words is covered, though the words may lie in
            // different findings: two findings for a first and a last name are as good as one over
            // both.
            bool all = true;
            for (const std::u16string& w : n.words) all = all && covered(n.unit, w, it->second);
            if (all) ++hits;
            else misses.push_back(&n);
        }
        // The divisor is at least 1, so an empty truth set prints 0.00% instead of dividing by
        // zero.
        std::printf("recall %-26s %-14s %6.2f%%  (%zu of %zu names)\n", label.c_str(),
                    withTagger ? "rule tagger" : "NoNameTagger", 100.0 * hits / std::max<std::size_t>(1, data.names.size()),
                    hits, data.names.size());
        if (withTagger && printMisses) {
            std::set<std::string> shown;
            for (const TruthName* m : misses) {
                // The limit counts distinct lines: a name missed repeatedly in the same unit is
                // printed once and uses up one of the 25 places.
                if (shown.size() >= 25) break;
                std::string line = "    missed " + m->text + "  in  " + text::utf8(m->unit);
                if (shown.insert(line).second) std::printf("%s\n", line.c_str());
            }
        }
    }
}

std::size_t wordCount(std::u16string_view text) {
    std::vector<Range> r;
    appendWordRanges(text, r);
    return r.size();
}

// Takes each name finding as false, which holds only if the caller has already removed texts that
// name people. The separate tagger is counted on its own, to show its share beside the full
// detector's figure.
void falseNames(const std::string& label, const std::vector<std::u16string>& texts) {
    Detector d;
    RuleNameTagger tagger;
    std::size_t words = 0, findings = 0, tagged = 0;
    std::map<std::string, int> examples;
    for (const std::u16string& t : texts) {
        words += wordCount(t);
        tagged += tagger.personalNames(t).size();
        for (const Finding& f : d.find(t, ColumnKind::autoDetect)) {
            if (f.kind != ValueKind::name) continue;
            ++findings;
            ++examples[text::utf8(f.text)];
        }
    }
    // The rate is scaled to 2,000 words: 5 findings in 10,000 words print as 1.00. The divisor of
    // at least 1 covers an empty list of texts.
    std::printf("false names %-22s %6.2f per 2,000 words  (%zu findings, tagger alone %zu, in %zu words of %zu texts)\n",
                label.c_str(), 2000.0 * findings / std::max<std::size_t>(1, words), findings, tagged, words, texts.size());
    std::vector<std::pair<int, std::string>> top;
    // Counts are negated so that the plain ascending sort puts the most frequent first, with ties
    // in byte order of the text. A name found three times is stored as -3, and the sign is turned
    // back when the line is built.
    for (auto& [t, n] : examples) top.emplace_back(-n, t);
    std::sort(top.begin(), top.end());
    std::string line = "    ";
    for (std::size_t i = 0; i < top.size() && i < 30; ++i) line += top[i].second + " ×" + std::to_string(-top[i].first) + ", ";
    if (!top.empty()) std::printf("%s\n", line.c_str());
}

// WordNet glosses of synsets that are not instances, without those that hold a word of a
// person instance's lemma (case as written).
std::vector<std::u16string> wordnetGlosses() {
    // Glosses are collected first and filtered after the last file, because a person's entry may
    // come later than a gloss that uses one of its words.
    std::vector<std::string> lines;
    std::set<std::string> personWords;
    for (const char* f : {"data.noun", "data.verb", "data.adj", "data.adv"}) {
        std::ifstream in(std::string("/usr/share/wordnet/") + f);
        std::string line;
        while (std::getline(in, line)) {
            // The licence text at the head of WordNet's data files is indented, so a leading space
            // marks a line that is not a synset.
            if (line.empty() || line[0] == ' ') continue;
            std::size_t bar = line.find(" | ");
            if (bar == std::string::npos) continue;
            std::istringstream head(line.substr(0, bar));
            std::vector<std::string> fields;
            for (std::string w; head >> w;) fields.push_back(w);
            bool instance = false;
            // The pointer symbol @i marks an instance, such as a particular person or place, as
            // opposed to a class of things.
            for (const std::string& w : fields) instance = instance || w == "@i";
            if (instance) {
                if (fields.size() > 3 && fields[1] == "18") {
                    // The word count is hexadecimal, so 0a means ten lemmas. Each lemma is
                    // followed by one further field, hence the step of two from field 4; the bound
                    // on fields stops a short line from being read past its end.
                    std::size_t count = std::strtoul(fields[3].c_str(), nullptr, 16);
                    for (std::size_t i = 0; i < count && 4 + 2 * i < fields.size(); ++i) {
                        std::string lemma = fields[4 + 2 * i];
                        std::size_t from = 0;
                        // Splits the lemma at underscores and keeps the parts that start with an
                        // ASCII capital: Ann_van_Lee adds Ann and Lee but not van, which would
                        // otherwise throw out glosses for a common lower-case word. At the last
                        // part to equals the size, so from moves past it and the loop ends.
                        while (from <= lemma.size()) {
                            std::size_t to = lemma.find('_', from);
                            if (to == std::string::npos) to = lemma.size();
                            std::string w = lemma.substr(from, to - from);
                            if (!w.empty() && w[0] >= 'A' && w[0] <= 'Z') personWords.insert(w);
                            from = to + 1;
                        }
                    }
                }
                // Reached for each instance, person or not, so none of their glosses enters the
                // prose.
                continue;
            }
            std::string gloss = line.substr(bar + 3);
            while (!gloss.empty() && gloss.back() == ' ') gloss.pop_back();
            lines.push_back(gloss);
        }
    }
    std::vector<std::u16string> out;
    for (const std::string& g : lines) {
        std::u16string t = text::fromUTF8(g);
        bool person = false;
        for (const WordToken& w : wordTokens(t)) {
            std::string s = text::utf8(w.text);
            // Compared in UTF-8, as the words were read from the file, and with case: Lee in a
            // gloss removes it, lee does not.
            if (personWords.count(s)) {
                person = true;
                break;
            }
        }
        if (!person) out.push_back(std::move(t));
    }
    return out;
}

// Paragraphs of the licences, unwrapped, without the sample notices that name people.
std::vector<std::u16string> licences() {
    std::vector<std::u16string> out;
    for (const char* f : {"GPL-3", "LGPL-2.1", "Apache-2.0", "MPL-2.0", "GFDL-1.3", "CC0-1.0", "Artistic", "BSD"}) {
        std::string all = bench::readFile(std::string("/usr/share/common-licenses/") + f);
        std::string paragraph;
        // Ends the paragraph collected so far. One that holds a sample name is dropped whole, and
        // the buffer is cleared either way. Repeated blank lines arrive here with an empty
        // paragraph, which adds nothing.
        auto flush = [&] {
            if (paragraph.find("Ty Coon") == std::string::npos && paragraph.find("James Random Hacker") == std::string::npos &&
                !paragraph.empty())
                out.push_back(text::fromUTF8(paragraph));
            paragraph.clear();
        };
        std::istringstream in(all);
        for (std::string line; std::getline(in, line);) {
            // Form feeds count as white space, so a line holding only a page break ends a
            // paragraph like a blank one.
            std::size_t a = line.find_first_not_of(" \t\f");
            if (a == std::string::npos) {
                flush();
                continue;
            }
            // Lines are joined by one space before the names are looked for, so a name broken
            // across two lines is still recognised.
            if (!paragraph.empty()) paragraph += ' ';
            paragraph += line.substr(a);
        }
        // The last paragraph may have no blank line after it and would be lost without this call.
        flush();
    }
    return out;
}

// Needs at least one text, since the sample is filled by going over them until it has 200,000
// cells. With 60,000 texts that is three full passes and 20,000 cells of a fourth. The sample
// holds pointers, so texts must outlive the measurements.
void speed(const std::vector<std::u16string>& texts) {
    RuleNameTagger tagger;
    Detector with, without({}, std::make_unique<NoNameTagger>());
    std::size_t cells = 0;
    std::vector<const std::u16string*> sample;
    while (cells < 200000)
        for (const std::u16string& t : texts) {
            sample.push_back(&t);
            if (++cells >= 200000) break;
        }
    auto time = [&](auto&& f) {
        return bench::bestSeconds(3, [&] {
            f();
            return 0;
        });
    };
    // Sums the result sizes of the timed calls, and its last digit is printed at the end, so the
    // measured work has a visible result and cannot be dropped as unused.
    std::size_t n = 0;
    double t = time([&] {
        for (const std::u16string* s : sample) n += tagger.personalNames(*s).size();
    });
    std::printf("speed personalNames            %10.0f cells/s  (%zu cells, best of 3: %.3f s)\n", sample.size() / t,
                sample.size(), t);
    double tw = time([&] {
        for (const std::u16string* s : sample) n += with.find(*s, ColumnKind::autoDetect).size();
    });
    double to = time([&] {
        for (const std::u16string* s : sample) n += without.find(*s, ColumnKind::autoDetect).size();
    });
    std::printf("speed Detector::find(auto)     %10.0f cells/s with the tagger, %.0f with NoNameTagger  (%zu)\n",
                sample.size() / tw, sample.size() / to, n % 10);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> dirs;
    for (int i = 1; i < argc; ++i) dirs.emplace_back(argv[i]);
    if (dirs.empty()) {
        // build-bench/bench_NameFinder → the repository above it.
        fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
        fs::path root = build.parent_path(), data = root / "bench/data";
        // Packages are installed only when the folder is absent, so later runs skip npm. The
        // quotes keep a path with spaces in one piece for the shell.
        if (!fs::exists(data / "node_modules")) {
            std::string npm = "cd '" + data.string() + "' && npm ci --no-audit --no-fund --loglevel=error";
            if (std::system(npm.c_str()) != 0) {
                std::fprintf(stderr, "bench_NameFinder: npm ci failed in %s\n", data.c_str());
                return 1;
            }
        }
        for (int seed : {20240611, 1, 2}) {
            fs::path out = build / "names-data" / std::to_string(seed);
            // The letters file stands for the whole data set: where it exists the generator is
            // skipped, so changed row or paragraph counts take effect only after the old folder is
            // removed.
            if (!fs::exists(out / "letters.truth.json")) {
                std::string command = "node '" + (data / "generate.mjs").string() + "' '" + out.string() +
                                      "' --rows 6000 --paragraphs 3000 --seed " + std::to_string(seed) + " >/dev/null";
                if (std::system(command.c_str()) != 0) {
                    std::fprintf(stderr, "bench_NameFinder: the generator failed: %s\n", command.c_str());
                    return 1;
                }
            }
            dirs.push_back(out);
        }
    }
    std::vector<std::u16string> allUnits;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        Data d = loadTruth(dirs[i]);
        // Misses are printed for the first data set only, which without arguments is the one with
        // seed 20240611.
        recall(dirs[i].filename().string(), d, i == 0);
        allUnits.insert(allUnits.end(), d.units.begin(), d.units.end());
    }
    falseNames("(a) WordNet glosses", wordnetGlosses());
    falseNames("(b) licences", licences());
    speed(allUnits);
    return 0;
}
