/*
 * Compares two sequences of numbers and lists the positions to drop from the first and to take in
 * from the second. run keeps a stack of paired stretches: it trims equal ends, asks bisect for a
 * point that a good path passes through, and pushes the two halves until one side of a stretch is
 * empty. What is left over is flagged in removed_ and inserted_, and the flags are read out in
 * ascending order at the end. forward_ and reverse_ are scratch arrays that bisect refills and
 * furthestPoint reads, so furthestPoint has to follow the bisect pass that filled them.
 */
#include "TavrelKit/office/EditScript.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace tavrel {

namespace {

using Index = std::ptrdiff_t;

struct Split {
    Index x, y;  // a point on an optimal (or, past the cost limit, a good) path, relative to the stretch
};

class Differ {
public:
    Differ(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b)
        : a_(a), b_(b), removed_(a.size(), false), inserted_(b.size(), false) {}

    EditScript run() {
        // An explicit stack keeps deep splits off the call stack.
        std::vector<Stretch> work{{0, Index(a_.size()), 0, Index(b_.size())}};
        while (!work.empty()) {
            Stretch s = work.back();
            work.pop_back();
            trim(s);
            Index n = s.aHi - s.aLo, m = s.bHi - s.bLo;
            if (n == 0 || m == 0) {
                markAll(s);
                continue;
            }
            std::optional<Split> mid = bisect(s);
            // A split at either corner would push the same stretch again and never end, so the
            // whole stretch is marked instead.
            if (!mid || (mid->x == 0 && mid->y == 0) || (mid->x == n && mid->y == m)) {
                markAll(s);
                continue;
            }
            work.push_back({s.aLo + mid->x, s.aHi, s.bLo + mid->y, s.bHi});
            work.push_back({s.aLo, s.aLo + mid->x, s.bLo, s.bLo + mid->y});
        }
        EditScript script;
        for (std::size_t i = 0; i < removed_.size(); ++i)
            if (removed_[i]) script.removed.push_back(i);
        for (std::size_t j = 0; j < inserted_.size(); ++j)
            if (inserted_[j]) script.inserted.push_back(j);
        return script;
    }

private:
    struct Stretch {
        Index aLo, aHi, bLo, bHi;
    };

    // Elements passed over here stay unmarked, which is what makes them kept. If both sides still
    // have elements, their first ones differ and so do their last ones.
    void trim(Stretch& s) const {
        while (s.aLo < s.aHi && s.bLo < s.bHi && a_[s.aLo] == b_[s.bLo]) ++s.aLo, ++s.bLo;
        while (s.aLo < s.aHi && s.bLo < s.bHi && a_[s.aHi - 1] == b_[s.bHi - 1]) --s.aHi, --s.bHi;
    }

    void markAll(const Stretch& s) {
        for (Index i = s.aLo; i < s.aHi; ++i) removed_[i] = true;
        for (Index j = s.bLo; j < s.bHi; ++j) inserted_[j] = true;
    }

    // Myers' middle snake: forward paths from the top-left and reverse paths from the
    // bottom-right grow one edit at a time until they meet on a diagonal.
    std::optional<Split> bisect(const Stretch& s) {
        const std::uint32_t* a = a_.data() + s.aLo;
        const std::uint32_t* b = b_.data() + s.bLo;
        const Index n = s.aHi - s.aLo, m = s.bHi - s.bLo;
        const Index maxD = (n + m + 1) / 2;
        const Index limit = std::min<Index>(maxD, Index(exactCostLimit));
        // One spare slot on each side lets ko - 1 and ko + 1 be read at k = -limit and k = limit:
        // a limit of 1 gives offset 2 and width 5, and the indexes run from 0 to 4.
        const Index offset = limit + 1;
        const std::size_t width = std::size_t(2 * offset + 1);
        forward_.assign(width, -1);
        reverse_.assign(width, -1);
        // Seeds the d = 0 step, where k equals -d and x is taken from the slot above: both
        // searches begin at 0.
        forward_[offset + 1] = 0;
        reverse_[offset + 1] = 0;
        const Index delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Diagonals that ran off the grid are not followed any further.
        Index f0 = 0, f1 = 0, r0 = 0, r1 = 0;
        for (Index d = 0; d < limit + 1 && d <= maxD; ++d) {
            for (Index k = -d + f0; k <= d - f1; k += 2) {
                Index ko = offset + k;
                Index x = (k == -d || (k != d && forward_[ko - 1] < forward_[ko + 1])) ? forward_[ko + 1]
                                                                                       : forward_[ko - 1] + 1;
                Index y = x - k;
                while (x < n && y < m && a[x] == b[y]) ++x, ++y;
                forward_[ko] = x;
                if (x > n) {
                    f1 += 2;
                } else if (y > m) {
                    f0 += 2;
                } else if (odd) {
                    // Reverse x counts from the far end, so forward diagonal k is reverse diagonal
                    // delta - k. With an odd delta the shortest script has odd length and the
                    // paths meet during a forward step; with an even one they meet during a
                    // reverse step.
                    Index rk = offset + delta - k;
                    if (rk >= 0 && rk < Index(width) && reverse_[rk] != -1 && x >= n - reverse_[rk])
                        return Split{x, y};
                }
            }
            for (Index k = -d + r0; k <= d - r1; k += 2) {
                Index ko = offset + k;
                Index x = (k == -d || (k != d && reverse_[ko - 1] < reverse_[ko + 1])) ? reverse_[ko + 1]
                                                                                       : reverse_[ko - 1] + 1;
                Index y = x - k;
                while (x < n && y < m && a[n - x - 1] == b[m - y - 1]) ++x, ++y;
                reverse_[ko] = x;
                if (x > n) {
                    r1 += 2;
                } else if (y > m) {
                    r0 += 2;
                } else if (!odd) {
                    Index fk = offset + delta - k;
                    if (fk >= 0 && fk < Index(width) && forward_[fk] != -1) {
                        Index fx = forward_[fk];
                        Index fy = fx - (delta - k);
                        if (fx >= n - x) return Split{fx, fy};
                    }
                }
            }
        }
        if (limit == maxD) return std::nullopt;
        return furthestPoint(n, m, offset, limit);
    }

    // Past the cost limit: the point, forward or reverse, that got furthest along.
    std::optional<Split> furthestPoint(Index n, Index m, Index offset, Index d) const {
        std::optional<Split> best;
        Index bestProgress = -1;
        for (Index k = -d; k <= d; ++k) {
            Index x = forward_[offset + k];
            // 2 * x - k is x + y, the elements consumed on both sides. Slots still at -1 and
            // points off the grid are passed over.
            if (x >= 0 && x <= n && x - k >= 0 && x - k <= m && 2 * x - k > bestProgress) {
                bestProgress = 2 * x - k;
                best = Split{x, x - k};
            }
            Index rx = reverse_[offset + k];
            if (rx >= 0 && rx <= n && rx - k >= 0 && rx - k <= m && 2 * rx - k > bestProgress) {
                bestProgress = 2 * rx - k;
                // Turns distances from the far end into a point counted from the near end.
                best = Split{n - rx, m - (rx - k)};
            }
        }
        return best;
    }

    // Views of the caller's sequences, which must stay alive until run returns.
    std::span<const std::uint32_t> a_, b_;
    std::vector<bool> removed_, inserted_;
    std::vector<Index> forward_, reverse_;
};

}  // namespace

EditScript shortestEditScript(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to) {
    return Differ(from, to).run();
}

}  // namespace tavrel
