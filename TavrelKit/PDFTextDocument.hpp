#pragma once
// The text of a PDF in reading order, split into parts of paragraphs, with the words that
// don't show and the facts shown beside it. The reader that fills it from a file's bytes
// lives behind `read`.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/GridCell.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct PDFTextDocument {
    struct Part {
        std::u16string name;
        std::vector<std::u16string> paragraphs;
        friend bool operator==(const Part&, const Part&) = default;
    };

    struct Choice {
        bool keepHidden = false;
        std::optional<bool> keepUnsure;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    struct Failure : tavrel::Failure {
        enum class Reason { damaged, password, scan, hiddenScan, unreadable, noText, cancelled };
        explicit Failure(Reason r) : tavrel::Failure(english(r)), reason(r) {}
        static const char* english(Reason r);
        Reason reason;
    };

    // The stop flag and page reports of one running read, shared with another thread.
    class Progress {
    public:
        explicit Progress(std::function<void(int64_t page, int64_t pageCount)> report) : report(std::move(report)) {}
        void cancel() {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        bool isCancelled() const {
            std::lock_guard<std::mutex> guard(lock_);
            return stopped_;
        }
        const std::function<void(int64_t, int64_t)> report;

    private:
        mutable std::mutex lock_;
        bool stopped_ = false;
    };

    std::vector<Part> parts;
    Choice choice;
    int64_t pageCount = 0;

    // Reads a whole PDF; throws Failure.
    static PDFTextDocument read(std::string_view data, Progress* progress = nullptr);

    // Preview rows of one part: one row per cell, each a single editable cell.
    Grid grid(std::size_t part) const;
    // Every part's paragraphs, parts in order.
    std::vector<std::u16string> paragraphs() const;

    // Each paragraph split at every tab, all pieces kept, in order.
    static std::vector<std::u16string> cells(const std::vector<std::u16string>& of);
    // The inverse of cells(of:): one paragraph per template paragraph.
    static std::vector<std::u16string> paragraphs(const std::vector<std::u16string>& from,
                                                  const std::vector<std::u16string>& like);
    // "1, 2, 10".
    static std::u16string pageList(const std::vector<int64_t>& pages);
};

}  // namespace tavrel
