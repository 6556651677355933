#pragma once
// Helpers shared by the test suites: fixtures, temporary files and outside tools.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::test {

// Bytes of tests/fixtures/<relative>.
std::string fixture(std::string_view relative);
std::filesystem::path fixturePath(std::string_view relative);

// A fresh directory removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& p);

// True when `tool` is an executable on PATH (or an absolute path that exists).
bool haveTool(std::string_view tool);
// True when Debian's Python can import every module named (space separated).
bool havePythonModules(std::string_view modules);

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};
// Runs argv directly (no shell), capturing output.
CommandResult run(std::initializer_list<std::string> argv, std::string_view input = {});

}  // namespace corvane::test

// Skips the current test with a message when an outside tool is missing.
#define CORVANE_REQUIRE_TOOL(tool) \
    do { if (!::corvane::test::haveTool(tool)) GTEST_SKIP() << (tool) << " is not installed"; } while (0)
#define CORVANE_REQUIRE_PYTHON(modules) \
    do { if (!::corvane::test::havePythonModules(modules)) GTEST_SKIP() << "python3 modules missing: " << (modules); } while (0)
