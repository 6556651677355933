#include "TavrelKit/Base.hpp"

#include <cstdio>
#include <cstdlib>

namespace tavrel {

void fatalError(const char* file, const std::string& message) {
    std::fprintf(stderr, "Fatal error in %s: %s\n", file, message.c_str());
    std::abort();
}

}  // namespace tavrel
