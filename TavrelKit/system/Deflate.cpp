#include "TavrelKit/system/Deflate.hpp"
#include "TavrelKit/system/InOrder.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace tavrel::deflate {

namespace {
// zlib counts in 32-bit units; larger buffers are fed in slices.
constexpr std::size_t slice = UINT_MAX;

// Hands zlib the next slice of the `inLeft` bytes at `in` once it has taken all it was given.
void feedInput(z_stream& z, const Bytef*& in, std::size_t& inLeft) {
    if (z.avail_in != 0 || inLeft == 0) return;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(std::min(inLeft, slice));
    in += z.avail_in;
    inLeft -= z.avail_in;
}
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
        feedInput(z, in, inLeft);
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

namespace {
// The fastest level: a rewritten sheet of tens of megabytes compresses about three times
// faster than at the default level, for copies about a fifth larger (Excel's own are larger still).
int start(z_stream& z) { return deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
}  // namespace

std::optional<std::string> deflate(std::string_view bytes, std::size_t capacity) {
    if (bytes.empty()) return std::nullopt;
    z_stream z{};
    if (start(z) != Z_OK) return std::nullopt;
    // The output grows as it fills, up to the capacity: a part deflates to a fraction of its
    // size, and room for all of it would be zeroed and held for nothing. zlib's bytes do not
    // depend on how the output is handed to it.
    std::string out;
    const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t inLeft = bytes.size();
    int rc = Z_OK;
    for (;;) {
        feedInput(z, in, inLeft);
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

struct Inflater::State {
    z_stream z{};
    bool started = false;
};

Inflater::Inflater(std::string_view compressed) : state_(std::make_unique<State>()), in_(compressed) {
    state_->started = inflateInit2(&state_->z, -15) == Z_OK;
    failed_ = !state_->started;
}

Inflater::~Inflater() {
    if (state_->started) inflateEnd(&state_->z);
}

std::size_t Inflater::read(char* destination, std::size_t capacity) {
    z_stream& z = state_->z;
    std::size_t written = 0;
    while (written < capacity && !failed_ && !ended_) {
        if (z.avail_in == 0) {
            if (in_.empty()) {
                failed_ = true;  // a stream that stops before its end block
                break;
            }
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_.data()));
            z.avail_in = static_cast<uInt>(std::min(in_.size(), slice));
            in_.remove_prefix(z.avail_in);
        }
        z.next_out = reinterpret_cast<Bytef*>(destination + written);
        z.avail_out = static_cast<uInt>(std::min(capacity - written, slice));
        const uInt before = z.avail_out;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        written += before - z.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc == Z_BUF_ERROR) {
            if (z.avail_in == 0 && !in_.empty()) continue;
            failed_ = true;  // no progress with room to write: the input ran out early
        } else if (rc != Z_OK) {
            failed_ = true;
        }
    }
    return written;
}

struct Stream::State {
    z_stream z{};
    bool started = false;
};

Stream::Stream() : state_(std::make_unique<State>()) {
    state_->started = start(state_->z) == Z_OK;
    failed_ = !state_->started;
}

Stream::~Stream() {
    if (state_->started) deflateEnd(&state_->z);
}

bool Stream::run(std::string_view bytes, bool last) {
    z_stream& z = state_->z;
    const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t inLeft = bytes.size();
    for (;;) {
        feedInput(z, in, inLeft);
        if (z.avail_in == 0 && !last) return true;  // all taken in; zlib holds what it has not written yet
        if (z.avail_out == 0) {
            const std::size_t used = out_.size();
            out_.resize(std::max<std::size_t>(used * 2, 65536));
            z.next_out = reinterpret_cast<Bytef*>(out_.data() + used);
            z.avail_out = static_cast<uInt>(std::min(out_.size() - used, slice));
            out_.resize(used + z.avail_out);
        }
        const int rc = ::deflate(&z, last && inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_END) return true;
        // With input and room, zlib always moves on: anything else is a failure, never a loop.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || (rc == Z_BUF_ERROR && z.avail_out != 0)) return false;
    }
}

void Stream::add(std::string_view bytes) {
    crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    compress(bytes);
}

void Stream::compress(std::string_view bytes) {
    if (bytes.empty()) return;
    size_ += bytes.size();
    if (!failed_ && !run(bytes, false)) failed_ = true;
}

std::optional<std::string> Stream::finish(std::size_t capacity) {
    if (failed_ || size_ == 0 || !run({}, true)) return std::nullopt;
    const std::size_t produced = out_.size() - state_->z.avail_out;
    if (produced > capacity) return std::nullopt;  // deflate() runs out of room there
    std::string out = std::move(out_);
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

struct Background::Queue {
    // Bytes handed over and not yet compressed, past which add() waits: a bound on what is held.
    static constexpr std::size_t limit = std::size_t(4) << 20;
    Stream stream;
    std::mutex mutex;
    std::condition_variable compressed;
    std::size_t waiting = 0;
    InOrder worker;  // declared last: its thread stops before the stream goes
};

Background::Background() : queue_(std::make_unique<Queue>()) {}

Background::~Background() = default;

void Background::add(std::string piece) {
    size_ += piece.size();
    crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    Queue& q = *queue_;
    const std::size_t bytes = piece.size();
    {
        std::unique_lock lock(q.mutex);
        q.compressed.wait(lock, [&q] { return q.waiting < Queue::limit; });
        q.waiting += bytes;
    }
    q.worker.run([&q, piece = std::move(piece)] {
        q.stream.compress(piece);
        {
            std::lock_guard lock(q.mutex);
            q.waiting -= piece.size();
        }
        q.compressed.notify_all();
    });
}

std::optional<std::string> Background::finish(std::size_t capacity) {
    queue_->worker.wait();  // every piece queued is compressed first
    return queue_->stream.finish(capacity);
}

std::uint32_t Background::crc32() const { return crc_; }
std::uint64_t Background::size() const { return size_; }

}  // namespace tavrel::deflate
