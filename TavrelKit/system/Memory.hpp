#pragma once
// The process's heap.

namespace tavrel::memory {

// Gives the whole pages of freed heap memory back to the system. After a step that let go of
// large tables, the C library's allocator would otherwise keep those pages with the process.
void releaseFreePages() noexcept;

// For a program's main, before anything else: starts the program again, once, with the C
// library's allocator asked to back the heap with huge pages (GLIBC_TUNABLES
// glibc.malloc.hugetlb=1, which it reads only at start), where the system gives them on
// request. Where a page fault is dear, as on virtual machines, a large document's tables then
// take far less time to fill. Returns when it does not restart: the setting is there already
// (glibc.malloc.hugetlb=0 keeps small pages), the system has no such pages, or it cannot.
void restartWithHugePages(char** argv) noexcept;

}  // namespace tavrel::memory
