/*
 * Turns the exception that ended an engine operation into one carrying a sentence for the user,
 * and ends the process on a fatal error.
 */
#include "TavrelKit/Base.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace tavrel {

const char* Stopped::sentence(Stage stage, Cause cause) {
    if (stage == Stage::opening)
        return cause == Cause::memory ? "The file is too big to open (there isn’t enough memory)."
                                      : "The file couldn’t be opened. It may be damaged.";
    return cause == Cause::memory ? "There isn’t enough memory to finish. Close other apps, then try again."
                                  : "Something unexpected stopped this before it finished. Nothing was changed.";
}

void rethrowAsStopped(Stopped::Stage stage) {
    try {
        // Needs an exception in flight: a bare throw without one calls std::terminate.
        throw;
    } catch (const Failure&) {
        // Stopped is itself a Failure, so one converted deeper down keeps its first stage.
        throw;
    } catch (const std::bad_alloc&) {
        // Must precede std::exception, the base of bad_alloc.
        throw Stopped(stage, Stopped::Cause::memory);
    } catch (const std::exception&) {
        throw Stopped(stage, Stopped::Cause::unexpected);
    }
}

void fatalError(const char* file, const std::string& message) {
    std::fprintf(stderr, "Fatal error in %s: %s\n", file, message.c_str());
    std::abort();
}

}  // namespace tavrel
