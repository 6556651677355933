#pragma once
// Reading and writing ZIP packages in memory (ZIP64 understood on reading, never written).
// Office packages pass through here: parts are read and verified one by one, and a
// rewrite keeps the compressed bytes of every part it does not replace.

#include "TavrelKit/Base.hpp"

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrel {

class ZipArchive {
public:
    // A package that cannot be read or written; what() == message.
    struct Failure : tavrel::Failure {
        enum class Code {
            notAnArchive,
            directoryDamaged,    // the directory, its ZIP64 record, or an entry's place in it
            partDamaged,         // a part's stored bytes are out of place, too large or fail their check
            partEncrypted,
            unknownCompression,
            tooBigToOpen,        // the parts together inflate past maxDocumentBytes
            tooBigToWrite,       // a size or offset past 32 bits
            tooManyParts,
        };
        Failure(Code code, const std::string& sentence) : tavrel::Failure(sentence), message(sentence), code_(code) {}
        Code code() const { return code_; }
        std::string message;

    private:
        Code code_;
    };

    // One central-directory record, as stored.
    struct Entry {
        std::u16string path;  // decoded name (UTF-8 when flag bit 11 is set, else ISO Latin-1)
        std::uint16_t flags = 0;
        std::uint16_t method = 0;  // 0 stored, 8 deflated; others are carried along
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint32_t crc32 = 0;
        std::uint64_t headerOffset = 0;
        std::uint32_t externalAttributes = 0;
        // The name exactly as stored, written back unchanged when the archive is rewritten.
        std::string nameBytes;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Caps the bytes materialised while one document is read: every part may pass the
    // single-part limit and the parts together still must not exhaust memory.
    struct ReadBudget {
        std::uint64_t remaining = maxDocumentBytes;
    };

    static constexpr std::uint64_t maxPartSize = 0x20000000;       // 512 MiB, for one inflated part
    static constexpr std::uint64_t maxDocumentBytes = 0x80000000;  // 2 GiB, all parts of one document

    // Throws Failure when the bytes are no readable archive.
    explicit ZipArchive(std::string data);

    const std::string& data() const { return *data_; }
    const std::vector<Entry>& entries() const { return entries_; }

    // Exact path first, then the first path equal ignoring case.
    std::optional<Entry> entry(std::u16string_view named) const;
    std::vector<std::u16string> paths() const;

    // Decompressed and verified bytes; throws Failure. The bytes are charged to the archive's
    // own budget of maxDocumentBytes, shared by its copies, so one document cannot unpack
    // more than that however many parts it reads.
    std::string contents(const Entry& of) const;
    // As above, charging a budget of the caller's instead.
    std::string contents(const Entry& of, ReadBudget& budget) const;
    // A part's bytes inflated a stretch at a time, for reading a part already read once in
    // order without holding all of it. The archive must outlive the reader.
    class Reader {
    public:
        // Checks the part as contents() does; throws Failure.
        Reader(const ZipArchive& archive, const Entry& of);
        // Reading a part for the first time: also charged to the budget as contents() charges it.
        Reader(const ZipArchive& archive, const Entry& of, ReadBudget& budget);
        ~Reader();
        // The bytes [lower, upper) of the part, valid until the next call; `lower` never goes
        // back. Throws Failure when the part holds fewer bytes.
        std::string_view bytes(std::size_t lower, std::size_t upper);
        // Reads what is left and checks the part's size and CRC as contents() does; throws Failure.
        void finish();
        // The bytes the part inflates to, as its record gives them (a stored part: its stored bytes).
        std::uint64_t size() const { return size_; }
        // The part's next bytes, up to `capacity` of them, written to `destination`, for a part
        // read in order into the caller's own buffers (never mixed with bytes()); fewer only at
        // the part's end. Throws Failure when the part holds fewer bytes.
        std::size_t read(char* destination, std::size_t capacity);
        bool atEnd() const { return read_ >= size_; }

    private:
        void fill(std::size_t upper);
        Entry entry_;
        std::string_view stored_;
        std::unique_ptr<struct ReaderInflater> inflater_;  // nothing for a part stored as it is
        std::string buffer_;  // bytes from base_ on
        std::uint64_t size_ = 0;
        std::size_t base_ = 0, read_ = 0;
        std::uint32_t crc_ = 0;
    };

    // The stored (still compressed) bytes; throws Failure.
    std::string storedData(const Entry& of) const;

    // A new archive in which the named parts (exact paths) hold new bytes; other parts keep
    // their stored bytes. Paths that name no entry are ignored. New parts are compressed on
    // every core, a part to a core. Throws Failure.
    std::string rewritten(const std::map<std::u16string, std::string>& replacing) const;
    // The same, letting go of each new part's bytes once they are compressed: a large part is
    // not held twice while the archive is written.
    std::string rewritten(std::map<std::u16string, std::string>&& replacing) const;

    // A part's new bytes, or what crc32() and deflate() give for them when they were worked out
    // while the bytes were being made (deflate::Stream): the archive is the same either way.
    // With `packed`, `bytes` are needed only when `deflated` is nothing or no smaller than them.
    struct NewPart {
        std::string bytes;
        struct Packed {
            std::uint32_t crc32 = 0;
            std::uint64_t size = 0;
            std::optional<std::string> deflated;  // as deflate(bytes)
        };
        std::optional<Packed> packed;
    };
    std::string rewrittenFromParts(std::map<std::u16string, NewPart>&& replacing) const;

    // A new archive of the given parts in order. The caller keeps within the format's
    // limits (65,535 parts, 32-bit sizes and offsets).
    static std::string build(const std::vector<std::pair<std::u16string, std::string>>& files);

    // Raw DEFLATE; nothing for empty input or when the encoder fails, or when its output would
    // take more than deflateRoom(bytes.size()).
    static std::optional<std::string> deflate(std::string_view bytes);
    static std::size_t deflateRoom(std::size_t size) { return size + size / 10 + 1024; }
    // Continues a running CRC-32 (start from 0).
    static void crc32(std::string_view bytes, std::uint32_t& value);
    static std::uint32_t crc32(std::string_view bytes) {
        std::uint32_t v = 0;
        crc32(bytes, v);
        return v;
    }

    // Little-endian reads; the caller checks the bounds first.
    static std::uint16_t readUInt16(std::string_view bytes, std::size_t at);
    static std::uint32_t readUInt32(std::string_view bytes, std::size_t at);
    static std::uint64_t readUInt64(std::string_view bytes, std::size_t at);

private:
    // A new part as rewrite takes it: `release`, when given, holds the bytes, which may go once compressed.
    struct Replacement {
        std::string_view bytes;
        const NewPart::Packed* packed = nullptr;
        std::string* release = nullptr;
    };
    std::string rewrite(const std::map<std::u16string, Replacement>& replacing) const;

    std::shared_ptr<const std::string> data_;  // shared: copies of an archive stay cheap
    std::shared_ptr<std::atomic<std::uint64_t>> unpacked_;  // bytes handed out by contents(of:)
    std::vector<Entry> entries_;
    std::unordered_map<std::u16string, std::size_t> exact_;   // path → first entry
    std::unordered_map<std::u16string, std::size_t> folded_;  // lower-cased path → first entry
};

}  // namespace tavrel
