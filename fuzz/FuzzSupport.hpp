#pragma once
// Shared pieces of the fuzz targets: a replacer that changes every unit it is offered, and
// office packages assembled around raw XML so that mutations reach the XML scanners directly
// instead of dying in the deflate stream.

#include "TavrelKit/core/TextReplacer.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::fuzz {

// Every byte of the secret the key-file seeds are sealed under, so the target can open them.
inline constexpr char sealingByte = '\x5A';

// The file names the facade target opens its inputs under, picked by the first byte.
inline const std::vector<std::u16string> facadeNames = {
    u"people.csv", u"people.tsv", u"people.txt", u"book.xlsx", u"book.xlsm", u"memo.docx", u"memo.docm",
    u"memo.dotx",  u"old.doc",    u"old.xls",    u"file.pages", u"file.numbers", u"no extension", u"paste.PDF"};

// Separates the parts of a raw-XML input.
inline constexpr std::string_view sectionMark = "\n=====\n";

// A fresh replacer: each unit gets a text that differs from its own, cycling through growing,
// shrinking, emptying, markup characters, controls, surrogate pairs and broken surrogates.
TextReplacer changingReplacer();

// The input split at sectionMark (at most `limit` pieces; the last one keeps the rest).
std::vector<std::string_view> sections(std::string_view data, std::size_t limit);

// A stored ZIP package holding the given parts; empty sections are left out.
std::string package(const std::vector<std::u16string>& paths, const std::vector<std::string_view>& parts);

// True when the bytes start like a ZIP archive.
bool looksLikeZip(std::string_view data);

}  // namespace tavrel::fuzz
