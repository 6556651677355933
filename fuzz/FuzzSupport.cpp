#include "FuzzSupport.hpp"

#include "TavrelKit/office/ZipArchive.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace tavrel::fuzz {

namespace {

std::u16string swappedCase(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return out;
}

// Units longer than this only grow by one character. Rewriting the whole of a very long
// paragraph is linear but slow by design (the edit script's cost limit: about a second per
// 50,000 words optimised, dozens of times that instrumented), which would hide real hangs
// behind the time limit.
constexpr std::size_t longUnit = 4096;

std::u16string changed(const std::u16string& text, std::uint64_t turn) {
    if (text.size() > longUnit) return text + u"x";
    std::u16string out;
    switch (turn % 8) {
    case 0: out = text + u"x"; break;
    case 1: out = swappedCase(text); break;
    case 2: out = text.empty() ? u"A" : u""; break;
    case 3: out = text + text + u" <&>\"' \t\n\r]]>"; break;
    case 4: out = u"\U0001F600 Ünïcödé " + text; break;
    case 5: out = std::u16string(text.rbegin(), text.rend()); break;  // splits surrogate pairs
    case 6: out = text.substr(0, text.size() / 2) + u"\x01\x0b\uFFFE" + char16_t(0xD800); break;
    case 7: out = u"Jane Doe"; break;
    }
    // Each unit must change; "x" is appended so the text cannot be canonically equal.
    if (out == text) out += u"x";
    return out;
}

}  // namespace

TextReplacer changingReplacer() {
    auto turn = std::make_shared<std::uint64_t>(0);
    return [turn](const std::optional<CellRef>&, const std::u16string& text) -> std::optional<std::u16string> {
        return changed(text, (*turn)++ + text.size());
    };
}

std::vector<std::string_view> sections(std::string_view data, std::size_t limit) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < limit) {
        std::size_t at = data.find(sectionMark);
        if (at == std::string_view::npos) break;
        out.push_back(data.substr(0, at));
        data.remove_prefix(at + sectionMark.size());
    }
    out.push_back(data);
    return out;
}

std::string package(const std::vector<std::u16string>& paths, const std::vector<std::string_view>& parts) {
    std::vector<std::pair<std::u16string, std::string>> files;
    for (std::size_t i = 0; i < std::min(paths.size(), parts.size()); ++i)
        if (!parts[i].empty()) files.emplace_back(paths[i], std::string(parts[i]));
    return ZipArchive::build(files);
}

bool looksLikeZip(std::string_view data) { return data.starts_with("PK"); }

}  // namespace tavrel::fuzz
