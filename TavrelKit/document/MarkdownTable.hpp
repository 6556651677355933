#pragma once
// A sheet's rows as a Markdown pipe table, for pasting into an AI chat.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

struct MarkdownTable {
    // Which data rows to write.
    struct Rows {
        enum class Kind { first, range, all };
        Kind kind = Kind::all;
        int64_t count = 0;  // first
        int64_t lower = 1;  // range, 1-based and closed
        int64_t upper = 0;

        static Rows first(int64_t count) { return {Kind::first, count, 1, 0}; }
        static Rows range(int64_t lower, int64_t upper) { return {Kind::range, 0, lower, upper}; }
        static Rows all() { return {Kind::all, 0, 1, 0}; }
        friend bool operator==(const Rows&, const Rows&) = default;
    };

    struct Result {
        std::u16string text;
        int64_t rows = 0;
        int64_t columns = 0;
        friend bool operator==(const Result&, const Result&) = default;
    };

    static Result make(const std::vector<std::vector<std::u16string>>& rows, bool headerRow, Rows which);
    static std::u16string escape(const std::u16string& cell);
    static std::u16string rowLine(const std::vector<std::u16string>& cells);
    static std::vector<std::u16string> pad(std::vector<std::u16string> row, int64_t to);
};

}  // namespace tavrel
