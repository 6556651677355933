#pragma once
// The engine's shared basics: the failure base class, UTF-16 ranges and fatal stops.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tavrel {

// Every failure the engine throws derives from this; what() is the finished
// English sentence (UTF-8) the user is shown.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& sentence) : std::runtime_error(sentence) {}
};

// A half-open range of UTF-16 offsets, [lower, upper).
struct Range {
    std::size_t lower = 0;
    std::size_t upper = 0;

    std::size_t length() const { return upper - lower; }
    bool empty() const { return upper == lower; }
    bool contains(std::size_t i) const { return i >= lower && i < upper; }
    bool contains(const Range& r) const { return r.lower >= lower && r.upper <= upper; }
    bool overlaps(const Range& r) const { return lower < r.upper && r.lower < upper; }
    friend bool operator==(const Range&, const Range&) = default;
    friend auto operator<=>(const Range&, const Range&) = default;
};

// Stops the process: used for programming errors such as a fixed pattern that fails to compile.
[[noreturn]] void fatalError(const char* file, const std::string& message);

}  // namespace tavrel
