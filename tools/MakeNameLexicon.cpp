// Writes the name finder's word tables as one C++ source, from Debian's data packages:
//   libtext-names-perl  Text/Names.pm: the 1990 US census given names and surnames
//   miscfiles           dict/propernames.gz: given names, many from outside the US
//   scowl               dict/scowl/{english,american}-{words,upper,proper-names}.LEVEL
//   wordnet-base        wordnet/index.{noun,verb,adj,adv}, *.exc, data.noun
// Usage: corvane-make-lexicon OUT.cpp NAMES_PM PROPERNAMES_GZ SCOWL_DIR WORDNET_DIR
// The output depends only on the inputs: every table is sorted by its words' bytes.

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The flags of NameLexicon.hpp's LexiconFlag.
enum : std::uint16_t {
    givenName = 1 << 0,  // miscfiles' proper names
    noun = 1 << 1,
    verb = 1 << 2,
    adjective = 1 << 3,
    adverb = 1 << 4,
    place = 1 << 5,         // WordNet noun.location, capitalised
    organization = 1 << 6,  // WordNet noun.group, capitalised
    demonym = 1 << 7,       // WordNet noun.person, capitalised, not an instance
    person = 1 << 8,        // WordNet noun.person instance: a real person
    otherProper = 1 << 9,   // any other capitalised WordNet noun (events, works, genera, brands)
};

struct Entry {
    int wordLevel = 0, upperLevel = 0, properLevel = 0;
    int maleRank = 0, femaleRank = 0, surnameRank = 0;
    std::uint16_t flags = 0;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "corvane-make-lexicon: " << message << "\n";
    std::exit(1);
}

std::string lower(const std::string& s) {
    bool ascii = true;
    for (unsigned char c : s) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string out = s;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    static UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) fail("ICU case mapping is unavailable");
    std::string out(s.size() * 3 + 8, '\0');
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                     static_cast<int32_t>(s.size()), &status);
    if (U_FAILURE(status)) return {};  // not UTF-8: the word is left out
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool startsUpper(const std::string& s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> readGzipLines(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) fail("cannot read " + path);
    std::string all;
    char buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) fail("cannot inflate " + path);
    gzclose(f);
    std::vector<std::string> lines;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// WordNet writes a lemma's words joined by "_"; ours are joined by spaces.
std::string lemmaText(std::string lemma) {
    for (char& c : lemma)
        if (c == '_') c = ' ';
    return lemma;
}

class Lexicon {
public:
    std::map<std::string, Entry> entries;
    std::set<std::tuple<std::string, int, std::string>> exceptions;  // form, pos, base

    Entry& at(const std::string& word) { return entries[word]; }

    // The census lists: "NAME pct cum rank" groups, two to a line in places.
    std::size_t censusNames(const std::vector<std::string>& lines, const std::string& variable, int Entry::*rank) {
        std::size_t count = 0;
        bool inside = false;
        for (const std::string& line : lines) {
            if (!inside) {
                inside = line.rfind("$" + variable + " = <<ENDNAMES;", 0) == 0;
                continue;
            }
            if (line == "ENDNAMES") return count;
            std::vector<std::string> f = split(line);
            if (f.size() % 4 != 0) fail("unexpected census line in Text/Names.pm: " + line);
            for (std::size_t i = 0; i < f.size(); i += 4) {
                int r = std::atoi(f[i + 3].c_str());
                if (r <= 0 || r > 65535) fail("unexpected census rank in Text/Names.pm: " + line);
                std::string w = lower(f[i]);
                if (w.empty()) continue;
                int& slot = at(w).*rank;
                if (slot == 0 || r < slot) slot = r;
                ++count;
            }
        }
        fail("Text/Names.pm has no complete $" + variable);
    }

    std::size_t scowl(const std::string& dir, const std::string& kind, int Entry::*level) {
        static const int levels[] = {10, 20, 35, 40, 50, 55, 60, 70, 80, 95};
        std::size_t count = 0;
        for (const char* variant : {"english", "american"}) {
            for (int l : levels) {
                std::string path = dir + "/" + variant + "-" + kind + "." + std::to_string(l);
                std::ifstream probe(path);
                if (!probe) continue;  // not every level has every list
                for (const std::string& raw : readLines(path)) {
                    if (raw.empty() || raw.find(' ') != std::string::npos) continue;
                    if (raw.size() > 2 && raw.compare(raw.size() - 2, 2, "'s") == 0) continue;  // possessives
                    // Rare words (level 80 and above) would triple the tables and tell little.
                    if (level == &Entry::wordLevel && l > 70) continue;
                    std::string w = lower(raw);
                    if (w.empty() || w.size() > 255) continue;
                    int& slot = at(w).*level;
                    if (slot == 0 || l < slot) slot = l;
                    ++count;
                }
            }
        }
        return count;
    }

    std::size_t wordnetIndex(const std::string& path, std::uint16_t flag) {
        std::size_t count = 0;
        for (const std::string& line : readLines(path)) {
            if (line.empty() || line[0] == ' ') continue;  // the licence header
            std::string lemma = line.substr(0, line.find(' '));
            if (lemma.find('_') != std::string::npos || lemma.size() > 255) continue;  // one word only
            at(lemma).flags |= flag;
            ++count;
        }
        return count;
    }

    std::size_t wordnetExceptions(const std::string& path, int pos) {
        std::size_t count = 0;
        for (const std::string& line : readLines(path)) {
            std::vector<std::string> f = split(line);
            if (f.size() < 2 || f[0].size() > 255) continue;
            for (std::size_t i = 1; i < f.size(); ++i)
                if (f[i].size() <= 255) exceptions.emplace(lemmaText(f[0]), pos, lemmaText(f[i]));
            ++count;
        }
        return count;
    }

    // data.noun: "offset lexfile n w_cnt(hex) lemma lex_id ... p_cnt pointers ... | gloss".
    void wordnetProperNouns(const std::string& path, std::size_t counts[5]) {
        for (const std::string& line : readLines(path)) {
            if (line.empty() || line[0] == ' ') continue;
            std::string head = line.substr(0, line.find(" | "));
            std::vector<std::string> f = split(head);
            if (f.size() < 4) fail("unexpected line in data.noun: " + line.substr(0, 80));
            int lexfile = std::atoi(f[1].c_str());
            std::size_t words = std::strtoul(f[3].c_str(), nullptr, 16);
            if (4 + 2 * words >= f.size()) fail("unexpected line in data.noun: " + line.substr(0, 80));
            bool instance = false;
            for (std::size_t i = 4 + 2 * words; i < f.size(); ++i) instance = instance || f[i] == "@i";
            std::uint16_t flag = otherProper;
            int which = 4;
            if (lexfile == 14) flag = organization, which = 0;
            else if (lexfile == 15) flag = place, which = 1;
            else if (lexfile == 18) flag = instance ? person : demonym, which = instance ? 3 : 2;
            for (std::size_t i = 0; i < words; ++i) {
                std::string lemma = f[4 + 2 * i];
                if (!startsUpper(lemma) || lemma.size() > 255) continue;
                std::string w = lower(lemmaText(lemma));
                if (w.empty()) continue;
                Entry& e = at(w);
                if (!(e.flags & flag)) ++counts[which];
                e.flags |= flag;
            }
        }
    }
};

void expectAtLeast(const char* table, std::size_t size, std::size_t minimum) {
    std::cout << "  " << table << ": " << size << "\n";
    if (size < minimum)
        fail(std::string("the table of ") + table + " holds " + std::to_string(size) + " words, expected at least " +
             std::to_string(minimum) + ": is the data package complete?");
}

void writeString(std::ostream& out, const std::string& s) {
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out << '\\' << c;
        else if (c < 0x20 || c >= 0x7F) out << '\\' << static_cast<char>('0' + (c >> 6)) << static_cast<char>('0' + ((c >> 3) & 7)) << static_cast<char>('0' + (c & 7));
        else out << c;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) fail("usage: corvane-make-lexicon OUT.cpp NAMES_PM PROPERNAMES_GZ SCOWL_DIR WORDNET_DIR");
    const std::string outPath = argv[1], namesPm = argv[2], properNames = argv[3], scowlDir = argv[4], wordnet = argv[5];

    Lexicon lex;
    std::cout << "Name finder word tables:\n";
    std::vector<std::string> pm = readLines(namesPm);
    expectAtLeast("census male given names", lex.censusNames(pm, "COMMON_MALE_FIRSTNAMES", &Entry::maleRank), 1200);
    expectAtLeast("census female given names", lex.censusNames(pm, "COMMON_FEMALE_FIRSTNAMES", &Entry::femaleRank), 4200);
    expectAtLeast("census surnames", lex.censusNames(pm, "COMMON_SURNAMES", &Entry::surnameRank), 1000);

    std::size_t proper = 0;
    for (const std::string& line : readGzipLines(properNames)) {
        std::string w = lower(line);
        if (w.empty() || w.find(' ') != std::string::npos) continue;
        lex.at(w).flags |= givenName;
        ++proper;
    }
    expectAtLeast("miscfiles given names", proper, 1500);

    expectAtLeast("SCOWL words", lex.scowl(scowlDir, "words", &Entry::wordLevel), 100000);
    expectAtLeast("SCOWL capitalised words", lex.scowl(scowlDir, "upper", &Entry::upperLevel), 15000);
    expectAtLeast("SCOWL proper names", lex.scowl(scowlDir, "proper-names", &Entry::properLevel), 50000);

    expectAtLeast("WordNet nouns", lex.wordnetIndex(wordnet + "/index.noun", noun), 50000);
    expectAtLeast("WordNet verbs", lex.wordnetIndex(wordnet + "/index.verb", verb), 8000);
    expectAtLeast("WordNet adjectives", lex.wordnetIndex(wordnet + "/index.adj", adjective), 15000);
    expectAtLeast("WordNet adverbs", lex.wordnetIndex(wordnet + "/index.adv", adverb), 3000);
    static const char* excNames[] = {"noun.exc", "verb.exc", "adj.exc", "adv.exc"};
    static const std::size_t excMinimum[] = {1500, 2000, 1000, 5};
    for (int pos = 0; pos < 4; ++pos)
        expectAtLeast((std::string("WordNet ") + excNames[pos]).c_str(),
                      lex.wordnetExceptions(wordnet + "/" + excNames[pos], pos), excMinimum[pos]);
    std::size_t proper5[5] = {};
    lex.wordnetProperNouns(wordnet + "/data.noun", proper5);
    expectAtLeast("WordNet organisations", proper5[0], 1000);
    expectAtLeast("WordNet places", proper5[1], 2500);
    expectAtLeast("WordNet demonyms and members", proper5[2], 1500);
    expectAtLeast("WordNet people", proper5[3], 7000);
    expectAtLeast("WordNet other proper nouns", proper5[4], 17000);

    // One text of all words; exception texts follow the entries' words.
    std::string text;
    std::map<std::string, std::uint32_t> offsets;
    auto place = [&](const std::string& w) {
        auto [it, added] = offsets.emplace(w, 0);
        if (added) {
            it->second = static_cast<std::uint32_t>(text.size());
            text += w;
        }
        return it->second;
    };
    for (const auto& [w, e] : lex.entries) place(w);
    for (const auto& [form, pos, base] : lex.exceptions) place(form), place(base);
    expectAtLeast("words in all", lex.entries.size(), 150000);

    std::ostringstream out;
    out << "// Generated by tools/MakeNameLexicon.cpp from Debian's libtext-names-perl, miscfiles, scowl and\n"
           "// wordnet-base. Do not edit.\n"
           "#include \"TavrelKit/detect/LexiconData.hpp\"\n\n"
           "namespace tavrel::lexicon_data {\n\nconst char text[] =\n";
    for (std::size_t i = 0; i < text.size(); i += 100) {
        out << "    \"";
        writeString(out, text.substr(i, 100));
        out << "\"\n";
    }
    out << ";\n\nconst RawEntry entries[] = {\n";
    for (const auto& [w, e] : lex.entries)
        out << "    {" << offsets[w] << "u, " << w.size() << ", " << e.wordLevel << ", " << e.upperLevel << ", "
            << e.properLevel << ", " << e.maleRank << ", " << e.femaleRank << ", " << e.surnameRank << ", " << e.flags
            << "},\n";
    out << "};\nconst std::size_t entryCount = " << lex.entries.size() << ";\n\nconst RawException exceptions[] = {\n";
    for (const auto& [form, pos, base] : lex.exceptions)
        out << "    {" << offsets[form] << "u, " << offsets[base] << "u, " << form.size() << ", " << base.size() << ", "
            << pos << "},\n";
    out << "};\nconst std::size_t exceptionCount = " << lex.exceptions.size() << ";\n\n}  // namespace tavrel::lexicon_data\n";

    std::string generated = out.str();
    std::string temporary = outPath + ".tmp";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << generated;
        if (!f) fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), outPath.c_str()) != 0) fail("cannot write " + outPath);
    return 0;
}
