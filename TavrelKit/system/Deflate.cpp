#include "TavrelKit/system/Deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tavrel::deflate {

namespace {
// zlib counts in 32-bit units; larger buffers are fed in slices.
constexpr std::size_t slice = UINT_MAX;
}  // namespace

std::size_t inflate(std::string_view compressed, char* destination, std::size_t capacity) {
    if (capacity == 0 || compressed.empty()) return 0;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    const auto* in = reinterpret_cast<const Bytef*>(compressed.data());
    std::size_t inLeft = compressed.size();
    auto* out = reinterpret_cast<Bytef*>(destination);
    std::size_t outLeft = capacity;
    std::size_t written = 0;
    bool failed = false;
    for (;;) {
        if (z.avail_in == 0 && inLeft > 0) {
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(std::min(inLeft, slice));
            in += z.avail_in;
            inLeft -= z.avail_in;
        }
        if (z.avail_out == 0) {
            if (outLeft == 0) break;  // full: whatever follows is cut off
            z.next_out = out;
            z.avail_out = static_cast<uInt>(std::min(outLeft, slice));
            out += z.avail_out;
            outLeft -= z.avail_out;
        }
        const uInt before = z.avail_out;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        written += before - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR) {
            // No progress possible: either the output is full or the input ran out early.
            if (z.avail_out == 0 && outLeft > 0) continue;
            if (z.avail_in == 0 && inLeft == 0) failed = true;
            break;
        }
        if (rc != Z_OK) {
            failed = true;
            break;
        }
        if (z.avail_in == 0 && inLeft == 0 && z.avail_out > 0) {
            failed = true;  // a stream that stops before its end block
            break;
        }
    }
    inflateEnd(&z);
    return failed ? 0 : written;
}

std::optional<std::string> deflate(std::string_view bytes, std::size_t capacity) {
    if (bytes.empty()) return std::nullopt;
    z_stream z{};
    // The fastest level: a rewritten sheet of tens of megabytes compresses about three times
    // faster than at the default level, for copies about a fifth larger (Excel's own are larger still).
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The output grows as it fills, up to the capacity: a part deflates to a fraction of its
    // size, and room for all of it would be zeroed and held for nothing. zlib's bytes do not
    // depend on how the output is handed to it.
    std::string out;
    const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t inLeft = bytes.size();
    int rc = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && inLeft > 0) {
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(std::min(inLeft, slice));
            in += z.avail_in;
            inLeft -= z.avail_in;
        }
        if (z.avail_out == 0) {
            const std::size_t used = out.size();
            if (used >= capacity) break;  // out of room
            const std::size_t grown = std::min(capacity, std::max<std::size_t>(used * 2, std::min(capacity, bytes.size() / 4 + 65536)));
            out.resize(grown);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            z.avail_out = static_cast<uInt>(std::min(grown - used, slice));
            out.resize(used + z.avail_out);
        }
        rc = ::deflate(&z, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    }
    const std::size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

}  // namespace tavrel::deflate
