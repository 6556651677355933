#pragma once
// Outside readers of restored Word documents and workbooks, shared by the restore suites.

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
    static const char* const script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if isinstance(c.value, str) and not c.value.startswith("="):
                out[ws.title + "!" + c.coordinate] = c.value
print(json.dumps(out))
)PY";
    auto result = run({"/usr/bin/python3", "-c", script, file.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.status == 0 ? nlohmann::json::parse(result.output) : nlohmann::json::object();
}

}  // namespace corvane::test
