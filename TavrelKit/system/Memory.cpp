#include "TavrelKit/system/Memory.hpp"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library
#include <fstream>
#include <iterator>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/auxv.h>
#include <unistd.h>
#endif

namespace tavrel::memory {

void releaseFreePages() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void restartWithHugePages(char** argv) noexcept {
#if defined(__GLIBC__) && defined(__linux__)
    try {
        // A program started with raised rights has its tunables dropped: it would start again
        // and again.
        if (getauxval(AT_SECURE) != 0) return;
        const char* current = std::getenv("GLIBC_TUNABLES");
        const bool wasSet = current != nullptr;
        const std::string before = wasSet ? current : "";
        if (before.find("glibc.malloc.hugetlb") != std::string::npos) return;
        // With "always" the heap has them already; with "never" there are none to ask for.
        std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
        const std::string modes((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
        if (modes.find("[madvise]") == std::string::npos) return;
        const std::string tunables = before + (before.empty() ? "" : ":") + "glibc.malloc.hugetlb=1";
        if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
        execv("/proc/self/exe", argv);
        // Not restarted: go on as started.
        if (wasSet)
            setenv("GLIBC_TUNABLES", before.c_str(), 1);
        else
            unsetenv("GLIBC_TUNABLES");
    } catch (...) {
    }
#else
    (void)argv;
#endif
}

}  // namespace tavrel::memory
