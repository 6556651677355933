#include "TavrelKit/core/detail/SharedText.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavrel {

namespace {

// Blocks are cut from chunks a thread fills one after another: a scan makes hundreds of
// thousands of short texts, and an allocation each took more room and time than the texts.
// A chunk is aligned to its size, so a block finds its chunk from its own address, and it goes
// once its last block has gone and no thread fills it any longer.
constexpr std::size_t chunkSize = std::size_t(1) << 16;
constexpr std::size_t headRoom = 16;                // the chunk's head, blocks start after it
constexpr std::size_t largeBlock = chunkSize / 16;  // a larger block takes a chunk of its own

struct ChunkHead {
    std::atomic<uint32_t> blocks;  // alive in the chunk, and one more while a thread fills it
};
static_assert(sizeof(ChunkHead) <= headRoom);

ChunkHead* newChunk(std::size_t bytes, uint32_t blocks) {
    void* memory = ::operator new(bytes, std::align_val_t{chunkSize});
    return new (memory) ChunkHead{{blocks}};
}

void dropFromChunk(ChunkHead* head) noexcept {
    if (head->blocks.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        head->~ChunkHead();
        ::operator delete(static_cast<void*>(head), std::align_val_t{chunkSize});
    }
}

// The chunk this thread fills.
class Filler {
public:
    Filler() = default;
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    ~Filler() { retire(); }

    void* take(std::size_t bytes) {
        if (!chunk_ || used_ + bytes > chunkSize) {
            retire();
            chunk_ = newChunk(chunkSize, 1);
            used_ = headRoom;
        }
        void* at = reinterpret_cast<char*>(chunk_) + used_;
        used_ += bytes;
        chunk_->blocks.fetch_add(1, std::memory_order_relaxed);
        return at;
    }

private:
    void retire() noexcept {
        if (chunk_) dropFromChunk(chunk_);
        chunk_ = nullptr;
    }
    ChunkHead* chunk_ = nullptr;
    std::size_t used_ = 0;
};

thread_local Filler filler;

}  // namespace

SharedText::SharedText(std::u16string_view s) {
    if (s.empty()) return;
    if (s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long to share");
    // Blocks are kept four-byte aligned, as their count of copies is.
    const std::size_t bytes = (sizeof(Block) + s.size() * sizeof(char16_t) + 3) & ~std::size_t(3);
    void* memory = nullptr;
    if (bytes > largeBlock)
        memory = reinterpret_cast<char*>(newChunk(headRoom + bytes, 1)) + headRoom;
    else
        memory = filler.take(bytes);
    block_ = new (memory) Block{{1}, static_cast<uint32_t>(s.size())};
    std::copy(s.begin(), s.end(), reinterpret_cast<char16_t*>(block_ + 1));
}

void SharedText::drop() noexcept {
    if (block_ && block_->copies.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        dropFromChunk(reinterpret_cast<ChunkHead*>(reinterpret_cast<uintptr_t>(block_) & ~(chunkSize - 1)));
    }
    block_ = nullptr;
}

}  // namespace tavrel
