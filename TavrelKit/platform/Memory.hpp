#pragma once
// The process's heap.

namespace tavrel::memory {

// Gives the whole pages of freed heap memory back to the system. After a step that let go of
// large tables, the C library's allocator would otherwise keep those pages with the process.
void releaseFreePages() noexcept;

}  // namespace tavrel::memory
