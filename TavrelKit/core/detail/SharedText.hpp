#pragma once
// An immutable text whose copies share one block, for the scan's planned replacements.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavrel {

// An immutable text shared by its copies: the planned replacements of one value repeat the same
// id, stand-in and original text, hundreds of thousands of times in a large table. One block
// holds the count of copies and the characters, and a copy is one pointer.
class SharedText {
public:
    SharedText() noexcept = default;
    // Throws std::length_error past 2^32 − 1 characters.
    SharedText(std::u16string_view s);
    SharedText(const std::u16string& s) : SharedText(std::u16string_view(s)) {}
    SharedText(const char16_t* s) : SharedText(std::u16string_view(s)) {}
    SharedText(const SharedText& other) noexcept : block_(other.block_) {
        if (block_) block_->copies.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedText() { drop(); }

    std::u16string_view str() const {
        return block_ ? std::u16string_view(reinterpret_cast<const char16_t*>(block_ + 1), block_->size)
                      : std::u16string_view();
    }
    operator std::u16string_view() const { return str(); }
    // A string of the caller's own, for code that keeps or builds on one.
    operator std::u16string() const { return std::u16string(str()); }
    std::size_t size() const { return block_ ? block_->size : 0; }
    // Asks for the block a copy writes to, ahead of copies made where the texts lie anywhere.
    void prefetch() const noexcept {
        if (block_) __builtin_prefetch(block_, 1);
    }
    bool empty() const { return size() == 0; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::u16string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::u16string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char16_t* b) { return a.str() == b; }

private:
    // 32 bits each: a text is refused past 2^32 − 1 characters, and a copy takes 8 bytes, so
    // the copies of one text never count that far.
    struct Block {
        std::atomic<uint32_t> copies;
        uint32_t size;
        // the characters follow
    };
    void drop() noexcept;
    Block* block_ = nullptr;
};

}  // namespace tavrel
