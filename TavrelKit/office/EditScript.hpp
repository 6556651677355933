#pragma once
// Shortest edit scripts between two sequences by Myers' O(ND) difference algorithm, in its
// linear-space form, with the common prefix and suffix trimmed first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel {

// Which elements of the old sequence go and which of the new one come in. Old elements not
// removed and new elements not inserted pair up in order and are equal.
struct EditScript {
    std::vector<std::size_t> removed;   // ascending positions in the old sequence
    std::vector<std::size_t> inserted;  // ascending positions in the new sequence

    std::size_t length() const { return removed.size() + inserted.size(); }
    friend bool operator==(const EditScript&, const EditScript&) = default;
};

// The script is shortest unless a single stretch needs more than `exactCostLimit` edits on
// each side of its middle; past that (only hostile or wholly rewritten input gets there) the
// stretch is split at the furthest point reached, which keeps the time near O((N+M)·limit).
inline constexpr std::size_t exactCostLimit = 4096;

EditScript shortestEditScript(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to);

// Any sequences of hashable values: each distinct value is numbered first.
template <class T, class Hash = std::hash<T>>
EditScript shortestEditScript(const std::vector<T>& from, const std::vector<T>& to) {
    std::unordered_map<T, std::uint32_t, Hash> ids;
    auto number = [&ids](const std::vector<T>& seq) {
        std::vector<std::uint32_t> out;
        out.reserve(seq.size());
        for (const T& v : seq) out.push_back(ids.try_emplace(v, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    std::vector<std::uint32_t> a = number(from), b = number(to);
    return shortestEditScript(std::span<const std::uint32_t>(a), std::span<const std::uint32_t>(b));
}

}  // namespace tavrel
