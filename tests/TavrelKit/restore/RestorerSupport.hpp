#pragma once
// Outside readers of restored Word documents and workbooks, shared by the restore suites.

#include "support/Openpyxl.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace corvane::test {

// python-docx's text of every paragraph with text, per part: {"word/document.xml": [...]}.
inline nlohmann::json pythonDocxParagraphs(const std::filesystem::path& file) {
    auto result = run({"/usr/bin/python3", fixturePath("docx/paragraphs.py").string(), file.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.status == 0 ? nlohmann::json::parse(result.output) : nlohmann::json::object();
}

// openpyxl's text cells: {"Sheet!A1": "text", ...}; numbers and formulas are left out.
inline nlohmann::json openpyxlTexts(const std::filesystem::path& file) {
    const nlohmann::json book = openpyxlCells(file);
    nlohmann::json out = nlohmann::json::object();
    if (!book.contains("cells")) return out;
    for (const auto& c : book["cells"]) {
        if (!c["text"].is_string()) continue;
        const std::string text = c["text"];
        if (text.starts_with("=")) continue;
        out[book["sheets"][c["sheet"].get<std::size_t>()]["title"].get<std::string>() + "!" +
            c["coordinate"].get<std::string>()] = text;
    }
    return out;
}

}  // namespace corvane::test
