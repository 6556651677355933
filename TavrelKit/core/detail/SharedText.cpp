#include "TavrelKit/core/detail/SharedText.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavrel {

SharedText::SharedText(std::u16string_view s) {
    if (s.empty()) return;
    if (s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("text too long to share");
    void* memory = ::operator new(sizeof(Block) + s.size() * sizeof(char16_t));
    block_ = new (memory) Block{{1}, static_cast<uint32_t>(s.size())};
    std::copy(s.begin(), s.end(), reinterpret_cast<char16_t*>(block_ + 1));
}

void SharedText::drop() noexcept {
    if (block_ && block_->copies.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block_->~Block();
        ::operator delete(block_);
    }
    block_ = nullptr;
}

}  // namespace tavrel
