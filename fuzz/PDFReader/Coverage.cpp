// Edge coverage for libFuzzer from a g++ build. g++ instruments with -fsanitize-coverage=trace-pc,
// which calls __sanitizer_cov_trace_pc at every edge; libFuzzer no longer reads that callback, so
// each call site's address is folded here into a table of 8-bit counters that it does read. The
// floating-point comparison hooks g++ adds with trace-cmp have no use in libFuzzer.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);

namespace {

constexpr std::size_t slots = std::size_t{1} << 18;
std::uint8_t counters[slots];

__attribute__((constructor)) void registerCounters() { __sanitizer_cov_8bit_counters_init(counters, counters + slots); }

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++counters[(pc ^ (pc >> 18)) & (slots - 1)];
}

extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
