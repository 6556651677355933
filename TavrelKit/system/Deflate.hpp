#pragma once
// Raw DEFLATE (RFC 1951: no zlib header, no checksum) over zlib.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::deflate {

// Inflates `compressed` into `destination`, writing at most `capacity` bytes, and returns how
// many it wrote. Output beyond the capacity is cut off; a malformed stream gives 0.
std::size_t inflate(std::string_view compressed, char* destination, std::size_t capacity);

// inflate() a stretch at a time, for a part read in order without holding all of it.
class Inflater {
public:
    explicit Inflater(std::string_view compressed);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Writes up to `capacity` further bytes and returns how many: fewer only at the stream's
    // end, or when it is malformed or stops before its end block (then failed()).
    std::size_t read(char* destination, std::size_t capacity);
    bool failed() const { return failed_; }
    bool ended() const { return ended_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string_view in_;
    bool failed_ = false, ended_ = false;
};

// Compresses `bytes`; nothing when the encoder fails or its output would exceed `capacity`.
std::optional<std::string> deflate(std::string_view bytes, std::size_t capacity);

// deflate() fed a piece at a time, so that bytes still being made can be compressed: zlib's
// output does not depend on how its input is handed to it, so finish() gives exactly what
// deflate() gives for all the pieces in one. It also keeps their CRC-32.
class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void add(std::string_view bytes);
    // What deflate(all pieces, capacity) gives; call once, after the last piece.
    std::optional<std::string> finish(std::size_t capacity);
    std::uint32_t crc32() const { return crc_; }
    std::uint64_t size() const { return size_; }

private:
    friend class Background;
    void compress(std::string_view bytes);  // add() without the CRC and size
    bool run(std::string_view bytes, bool last);
    struct State;
    std::unique_ptr<State> state_;
    std::string out_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    bool failed_ = false;
};

// A Stream fed on a thread of its own: add() hands a piece over and returns at once, waiting
// only while many bytes are still uncompressed, so that pieces are compressed while the next
// ones are being made. Where no thread can be had, the pieces are compressed as they come.
class Background {
public:
    Background();
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void add(std::string piece);
    // Waits for every piece handed over; then as Stream::finish. crc32() and size() are those
    // of all the pieces once it returned.
    std::optional<std::string> finish(std::size_t capacity);
    std::uint32_t crc32() const;
    std::uint64_t size() const;

private:
    struct Queue;
    std::unique_ptr<Queue> queue_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;  // worked out as pieces come, beside the compression
};

}  // namespace tavrel::deflate
