#pragma once
// The engine's shared basics: the failure base class, UTF-16 ranges and fatal stops.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavrel {

// Every failure the engine throws derives from this; what() is the finished
// English sentence (UTF-8) the user is shown. Each kind of failure also names what went wrong
// in a code() of its own module's enum, so callers choose without comparing sentences.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& sentence) : std::runtime_error(sentence) {}
};

// An operation that stopped on something other than the engine's own failures: memory ran out,
// or a library threw what the engine has no sentence for. What was being made is dropped.
class Stopped : public Failure {
public:
    enum class Cause { memory, unexpected };
    enum class Stage { opening, working };  // opening a file; scanning, writing or restoring
    Stopped(Stage stage, Cause cause) : Failure(sentence(stage, cause)), cause_(cause), stage_(stage) {}
    Cause cause() const { return cause_; }
    Cause code() const { return cause_; }
    Stage stage() const { return stage_; }
    static const char* sentence(Stage stage, Cause cause);

private:
    Cause cause_;
    Stage stage_;
};

// Called in a handler: the exception being handled is thrown again, the engine's failures as they
// are and any other standard exception (memory running out first of all) as Stopped.
[[noreturn]] void rethrowAsStopped(Stopped::Stage stage);

// Runs `work`, rethrowing what it throws as rethrowAsStopped does.
template <class Work>
auto guarded(Stopped::Stage stage, Work&& work) -> decltype(work()) {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        rethrowAsStopped(stage);
    }
}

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
