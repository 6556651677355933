/*
 * Runs the helper script with the system Python and parses the JSON it prints.
 */
#include "support/Openpyxl.hpp"

#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane::test {

nlohmann::json openpyxlCells(const std::filesystem::path& file, bool cachedValues) {
    const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/support/openpyxl_cells.py";
    auto result = cachedValues ? run({"/usr/bin/python3", script, file.string(), "--cached"})
                               : run({"/usr/bin/python3", script, file.string()});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one.
    EXPECT_EQ(result.status, 0) << result.output;
    if (result.status != 0) return nlohmann::json::object();
    return nlohmann::json::parse(result.output);
}

}  // namespace corvane::test
