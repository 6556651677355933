#include "TavrelKit/office/ZipArchive.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/system/Deflate.hpp"
#include "TavrelKit/text/Text.hpp"

#include <cstring>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace tavrel {

namespace {

constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t zip64EndSignature = 0x06064B50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxCommentLength = 0xFFFF;
constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::uint64_t saturated32 = 0xFFFFFFFF;
constexpr std::uint64_t largest32 = 0xFFFFFFFE;  // 0xFFFFFFFF would announce a ZIP64 value
constexpr std::size_t maxRewrittenEntries = 65534;
constexpr std::size_t maxBuiltEntries = 65535;
constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t descriptorFlag = 0x0008;
constexpr std::uint16_t utf8Flag = 0x0800;
// DEFLATE cannot expand data by more than about 1032 to 1; a larger claim is a lie.
constexpr std::uint64_t maxDeflateRatio = 1032;
constexpr std::uint64_t deflateSlack = 1024;

using Code = ZipArchive::Failure::Code;
[[noreturn]] void fail(Code code, const std::string& sentence) { throw ZipArchive::Failure(code, sentence); }

std::string quoted(const std::u16string& path) { return "“" + text::utf8(path) + "”"; }

[[noreturn]] void damaged(const ZipArchive::Entry& e) { fail(Code::partDamaged, quoted(e.path) + " is damaged."); }

std::u16string decodeName(std::string_view bytes, bool utf8) {
    if (utf8) return text::fromUTF8(bytes);
    std::u16string out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

std::u16string folded(const std::u16string& s) {
    if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; })) {
        std::u16string out = s;
        for (auto& c : out)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return out;
    }
    return text::lowercased(s);
}

// Offset of the end record: the last signature whose comment reaches exactly the end of the
// data (a comment may hold the signature itself), else the last signature that fits at all.
std::optional<std::size_t> findEndRecord(std::string_view b) {
    const std::size_t n = b.size();
    if (n < endRecordSize) return std::nullopt;
    const std::size_t lowest = n - std::min(n, endRecordSize + maxCommentLength);
    std::optional<std::size_t> lastFit;
    for (std::size_t e = n - endRecordSize + 1; e-- > lowest;) {
        if (ZipArchive::readUInt32(b, e) != endSignature) continue;
        if (e + endRecordSize + ZipArchive::readUInt16(b, e + 20) == n) return e;
        if (!lastFit) lastFit = e;
    }
    return lastFit;
}

// Where an entry's data start, or nothing when its local header is unreadable.
std::optional<std::uint64_t> localDataStart(std::string_view b, const ZipArchive::Entry& e) {
    const std::size_t n = b.size();
    if (n == 0 || e.headerOffset >= n || n - e.headerOffset < localHeaderSize) return std::nullopt;
    const auto h = static_cast<std::size_t>(e.headerOffset);
    if (ZipArchive::readUInt32(b, h) != localSignature) return std::nullopt;
    return e.headerOffset + localHeaderSize + ZipArchive::readUInt16(b, h + 26) +
           ZipArchive::readUInt16(b, h + 28);
}

// The entry's stored bytes inside the data, or nothing when they do not lie wholly inside.
std::optional<std::string_view> storedRange(std::string_view b, const ZipArchive::Entry& e) {
    const auto start = localDataStart(b, e);
    if (!start || e.compressedSize > b.size() || *start > b.size() - e.compressedSize) return std::nullopt;
    return b.substr(static_cast<std::size_t>(*start), static_cast<std::size_t>(e.compressedSize));
}

void putUInt16(std::string& out, std::uint64_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void putUInt32(std::string& out, std::uint64_t v) {
    putUInt16(out, v & 0xFFFF);
    putUInt16(out, (v >> 16) & 0xFFFF);
}

// One entry as it will be written.
struct Planned {
    std::string_view name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string_view data;
    std::uint32_t externalAttributes = 0;
};

// Fills in method, CRC, size and data for new contents; `owned` keeps compressed bytes alive.
// `made`, when given, holds their CRC and deflate() worked out already, and lives as long.
void planNewContents(Planned& p, std::string_view bytes, std::string& owned,
                     const ZipArchive::NewPart::Packed* made = nullptr) {
    p.size = made ? made->size : bytes.size();
    std::optional<std::string> packed;
    if (!made) {
        p.crc = ZipArchive::crc32(bytes);
        packed = ZipArchive::deflate(bytes);
    } else {
        p.crc = made->crc32;
    }
    const std::optional<std::string>& deflated = made ? made->deflated : packed;
    if (deflated && deflated->size() < p.size) {
        if (!made) owned = std::move(*packed);
        p.method = 8;
        p.data = made ? std::string_view(*made->deflated) : std::string_view(owned);
    } else {
        if (made && bytes.size() != made->size)
            fatalError("TavrelKit/office/ZipArchive", "a part to store as it is came without its bytes");
        p.method = 0;
        p.data = bytes;
    }
}

enum class WriteCheck { fits, tooBig, tooMany };

// Checks that every field fits its 32- or 16-bit slot before anything is allocated.
WriteCheck check(const std::vector<Planned>& entries, std::size_t maxEntries, std::uint64_t& total) {
    std::uint64_t offset = 0, directory = 0;
    for (const auto& p : entries) {
        if (p.size > largest32 || p.data.size() > largest32 || offset > largest32 || p.name.size() > 0xFFFF)
            return WriteCheck::tooBig;
        offset += localHeaderSize + p.name.size() + p.data.size();
        directory += centralHeaderSize + p.name.size();
    }
    if (entries.size() > maxEntries) return WriteCheck::tooMany;
    if (offset > largest32 || directory > largest32) return WriteCheck::tooBig;
    total = offset + directory + endRecordSize;
    return WriteCheck::fits;
}

std::string write(const std::vector<Planned>& entries, std::uint64_t total) {
    std::string out;
    out.reserve(static_cast<std::size_t>(total));
    std::vector<std::uint32_t> offsets;
    offsets.reserve(entries.size());
    for (const auto& p : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        putUInt32(out, localSignature);
        putUInt16(out, 20);
        putUInt16(out, p.flags);
        putUInt16(out, p.method);
        putUInt16(out, p.time);
        putUInt16(out, p.date);
        putUInt32(out, p.crc);
        putUInt32(out, p.data.size());
        putUInt32(out, p.size);
        putUInt16(out, p.name.size());
        putUInt16(out, 0);
        out.append(p.name);
        out.append(p.data);
    }
    const std::size_t directoryOffset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& p = entries[i];
        putUInt32(out, centralSignature);
        putUInt16(out, 20);
        putUInt16(out, 20);
        putUInt16(out, p.flags);
        putUInt16(out, p.method);
        putUInt16(out, p.time);
        putUInt16(out, p.date);
        putUInt32(out, p.crc);
        putUInt32(out, p.data.size());
        putUInt32(out, p.size);
        putUInt16(out, p.name.size());
        putUInt16(out, 0);  // extra
        putUInt16(out, 0);  // comment
        putUInt16(out, 0);  // disk
        putUInt16(out, 0);  // internal attributes
        putUInt32(out, p.externalAttributes);
        putUInt32(out, offsets[i]);
        out.append(p.name);
    }
    const std::size_t directorySize = out.size() - directoryOffset;
    putUInt32(out, endSignature);
    putUInt16(out, 0);
    putUInt16(out, 0);
    putUInt16(out, entries.size());
    putUInt16(out, entries.size());
    putUInt32(out, directorySize);
    putUInt32(out, directoryOffset);
    putUInt16(out, 0);
    return out;
}

}  // namespace

std::uint16_t ZipArchive::readUInt16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t ZipArchive::readUInt32(std::string_view b, std::size_t at) {
    return readUInt16(b, at) | (static_cast<std::uint32_t>(readUInt16(b, at + 2)) << 16);
}

std::uint64_t ZipArchive::readUInt64(std::string_view b, std::size_t at) {
    return readUInt32(b, at) | (static_cast<std::uint64_t>(readUInt32(b, at + 4)) << 32);
}

void ZipArchive::crc32(std::string_view bytes, std::uint32_t& value) {
    // zlib's CRC-32 is the same polynomial and convention, several times faster than a table walk.
    value = static_cast<std::uint32_t>(::crc32_z(value, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::optional<std::string> ZipArchive::deflate(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    return tavrel::deflate::deflate(bytes, deflateRoom(bytes.size()));
}

ZipArchive::ZipArchive(std::string bytes)
    : data_(std::make_shared<const std::string>(std::move(bytes))),
      unpacked_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    const std::string_view b = *data_;
    const std::size_t n = b.size();

    const auto end = findEndRecord(b);
    if (!end) fail(Code::notAnArchive, "It isn’t a zip archive.");
    const std::size_t e = *end;
    std::uint64_t count = readUInt16(b, e + 10);
    std::uint64_t directorySize = readUInt32(b, e + 12);
    std::uint64_t directoryOffset = readUInt32(b, e + 16);

    if (e >= 20 && (count == 0xFFFF || directorySize == saturated32 || directoryOffset == saturated32) &&
        readUInt32(b, e - 20) == zip64LocatorSignature) {
        const std::uint64_t z = readUInt64(b, e - 12);
        if (z >= n || n - z < 56 || readUInt32(b, static_cast<std::size_t>(z)) != zip64EndSignature)
            fail(Code::directoryDamaged, "The file’s ZIP64 record is damaged.");
        const auto at = static_cast<std::size_t>(z);
        count = readUInt64(b, at + 32);
        directorySize = readUInt64(b, at + 40);
        directoryOffset = readUInt64(b, at + 48);
    }

    if (directoryOffset > n || directorySize > n || directoryOffset + directorySize > n)
        fail(Code::directoryDamaged, "The file is damaged (its directory is cut off).");
    const auto directoryEnd = static_cast<std::size_t>(directoryOffset + directorySize);

    entries_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, directorySize / centralHeaderSize)));
    std::size_t p = static_cast<std::size_t>(directoryOffset);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p > directoryEnd || directoryEnd - p < centralHeaderSize || readUInt32(b, p) != centralSignature)
            fail(Code::directoryDamaged, "The file’s directory is damaged.");
        const std::size_t nameLength = readUInt16(b, p + 28);
        const std::size_t extraLength = readUInt16(b, p + 30);
        const std::size_t commentLength = readUInt16(b, p + 32);
        const std::size_t nameStart = p + centralHeaderSize;
        if (nameLength + extraLength > directoryEnd - nameStart) fail(Code::directoryDamaged, "The file’s directory is damaged.");

        Entry entry;
        entry.flags = readUInt16(b, p + 8);
        entry.method = readUInt16(b, p + 10);
        entry.time = readUInt16(b, p + 12);
        entry.date = readUInt16(b, p + 14);
        entry.crc32 = readUInt32(b, p + 16);
        entry.compressedSize = readUInt32(b, p + 20);
        entry.size = readUInt32(b, p + 24);
        entry.externalAttributes = readUInt32(b, p + 38);
        entry.headerOffset = readUInt32(b, p + 42);
        entry.nameBytes = std::string(b.substr(nameStart, nameLength));
        entry.path = decodeName(entry.nameBytes, entry.flags & utf8Flag);

        // ZIP64 extended information: each value only inside its own block.
        const std::size_t extraEnd = nameStart + nameLength + extraLength;
        bool seenZip64 = false;
        for (std::size_t q = nameStart + nameLength; q < extraEnd && extraEnd - q >= 4;) {
            const std::uint16_t id = readUInt16(b, q);
            const std::size_t blockEnd = std::min(extraEnd, q + 4 + readUInt16(b, q + 2));
            if (id == 0x0001 && !seenZip64) {
                seenZip64 = true;
                std::size_t v = q + 4;
                for (std::uint64_t* field : {&entry.size, &entry.compressedSize, &entry.headerOffset}) {
                    if (*field != saturated32) continue;
                    if (blockEnd - v < 8) continue;  // value missing: look for the next one here
                    *field = readUInt64(b, v);
                    v += 8;
                }
            }
            q = q + 4 + readUInt16(b, q + 2);
        }

        entries_.push_back(std::move(entry));
        p = extraEnd + commentLength;
    }

    // Entries may not share or overlap their local data: a small archive could otherwise
    // claim the same bytes many times over and grow without bound on rewriting.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(entries_.size());
    for (const auto& entry : entries_) {
        const auto start = localDataStart(b, entry);
        if (!start || entry.compressedSize > n || *start > n - entry.compressedSize) continue;
        spans.emplace_back(entry.headerOffset, *start + entry.compressedSize);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) fail(Code::directoryDamaged, "The file’s directory is damaged.");

    for (std::size_t i = 0; i < entries_.size(); ++i) {
        exact_.try_emplace(entries_[i].path, i);
        folded_.try_emplace(folded(entries_[i].path), i);
    }
}

std::optional<ZipArchive::Entry> ZipArchive::entry(std::u16string_view named) const {
    const std::u16string name(named);
    if (auto it = exact_.find(name); it != exact_.end()) return entries_[it->second];
    if (auto it = folded_.find(folded(name)); it != folded_.end()) return entries_[it->second];
    return std::nullopt;
}

std::vector<std::u16string> ZipArchive::paths() const {
    std::vector<std::u16string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.path);
    return out;
}

std::string ZipArchive::storedData(const Entry& of) const {
    if (of.flags & encryptedFlag) fail(Code::partEncrypted, quoted(of.path) + " is encrypted, so it can’t be read.");
    const auto range = storedRange(*data_, of);
    if (!range) damaged(of);
    return std::string(*range);
}

namespace {

// Checks a part before anything is allocated for it and says how many bytes it will take.
std::string_view checkedPart(std::string_view data, const ZipArchive::Entry& of) {
    if (of.flags & encryptedFlag) fail(Code::partEncrypted, quoted(of.path) + " is encrypted, so it can’t be read.");
    const auto stored = storedRange(data, of);
    if (!stored || of.size > ZipArchive::maxPartSize) damaged(of);
    if (of.method != 0 && of.method != 8)
        fail(Code::unknownCompression, quoted(of.path) + " uses a kind of compression that can’t be read.");
    if (of.method == 8 && of.size > 0 &&
        (stored->empty() || of.size > maxDeflateRatio * stored->size() + deflateSlack))
        damaged(of);
    return *stored;
}

std::uint64_t unpackedSize(std::string_view stored, const ZipArchive::Entry& of) {
    return of.method == 0 ? stored.size() : of.size;
}

[[noreturn]] void overBudget() { fail(Code::tooBigToOpen, "The file is too big to open (its parts come to over 2 GB)."); }

// The CRC of a large part worked out a stretch per core and the stretches' values combined.
std::uint32_t partCRC(std::string_view bytes) {
    constexpr std::size_t stretch = std::size_t(4) << 20;
    const std::size_t n = (bytes.size() + stretch - 1) / stretch;
    if (n <= 1) return ZipArchive::crc32(bytes);
    std::vector<uLong> values(n);
    parallel::forEach(n, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::string_view piece = bytes.substr(k * stretch, stretch);
            values[k] = ::crc32_z(0, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        }
    });
    uLong crc = values[0];
    for (std::size_t k = 1; k < n; ++k)
        crc = ::crc32_combine64(crc, values[k], static_cast<z_off64_t>(std::min(stretch, bytes.size() - k * stretch)));
    return static_cast<std::uint32_t>(crc);
}

std::string unpack(std::string_view stored, const ZipArchive::Entry& of) {
    std::string bytes;
    if (of.method == 0) {
        bytes.assign(stored);
    } else if (of.size > 0) {
        bytes.assign(static_cast<std::size_t>(of.size), '\0');
        bytes.resize(tavrel::deflate::inflate(stored, bytes.data(), bytes.size()));
    }
    if (bytes.size() != of.size || partCRC(bytes) != of.crc32)
        fail(Code::partDamaged, quoted(of.path) + " didn’t check out (the file may be damaged).");
    return bytes;
}

}  // namespace

struct ReaderInflater : deflate::Inflater {
    using deflate::Inflater::Inflater;
};

ZipArchive::Reader::Reader(const ZipArchive& archive, const Entry& of) : entry_(of), stored_(checkedPart(*archive.data_, of)) {
    size_ = unpackedSize(stored_, of);
    if (of.method == 8 && size_ > 0) inflater_ = std::make_unique<ReaderInflater>(stored_);
}

ZipArchive::Reader::Reader(const ZipArchive& archive, const Entry& of, ReadBudget& budget) : Reader(archive, of) {
    if (size_ > budget.remaining) overBudget();
    budget.remaining -= size_;
}

ZipArchive::Reader::~Reader() = default;

void ZipArchive::Reader::fill(std::size_t upper) {
    // Stretches of at least a megabyte, so that zlib is called a few times per stretch asked for.
    constexpr std::size_t least = std::size_t(1) << 20;
    if (upper > size_) fail(Code::partDamaged, quoted(entry_.path) + " didn’t check out (the file may be damaged).");
    if (upper <= read_) return;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(size_, std::max(upper, read_ + least))) - read_;
    const std::size_t at = buffer_.size();
    buffer_.resize(at + want);
    std::size_t got = want;
    if (inflater_)
        got = inflater_->read(buffer_.data() + at, want);
    else
        std::memcpy(buffer_.data() + at, stored_.data() + read_, want);
    buffer_.resize(at + got);
    ZipArchive::crc32(std::string_view(buffer_).substr(at), crc_);
    read_ += got;
    if (read_ < upper) fail(Code::partDamaged, quoted(entry_.path) + " didn’t check out (the file may be damaged).");
}

std::size_t ZipArchive::Reader::read(char* destination, std::size_t capacity) {
    const std::size_t want = std::size_t(std::min<std::uint64_t>(capacity, size_ - read_));
    std::size_t got = want;
    if (inflater_)
        got = inflater_->read(destination, want);
    else if (want > 0)
        std::memcpy(destination, stored_.data() + read_, want);
    ZipArchive::crc32(std::string_view(destination, got), crc_);
    read_ += got;
    if (got < want) fail(Code::partDamaged, quoted(entry_.path) + " didn’t check out (the file may be damaged).");
    return got;
}

std::string_view ZipArchive::Reader::bytes(std::size_t lower, std::size_t upper) {
    if (lower > upper || lower < base_) fatalError("TavrelKit/office/ZipArchive", "a part read out of order");
    // What lies before `lower` is no longer needed; the buffer always ends where the reading stands.
    const std::size_t drop = std::min(lower - base_, buffer_.size());
    buffer_.erase(0, drop);
    base_ += drop;
    fill(upper);
    return std::string_view(buffer_).substr(lower - base_, upper - lower);
}

void ZipArchive::Reader::finish() {
    // As contents() checks it: the whole part, its size and its CRC.
    while (read_ < size_) {
        buffer_.clear();
        base_ = read_;
        fill(read_ + 1);
    }
    if (read_ != entry_.size || crc_ != entry_.crc32)
        fail(Code::partDamaged, quoted(entry_.path) + " didn’t check out (the file may be damaged).");
}

std::string ZipArchive::contents(const Entry& of) const {
    const std::string_view stored = checkedPart(*data_, of);
    const std::uint64_t cost = unpackedSize(stored, of);
    std::uint64_t used = unpacked_->load();
    do {
        if (cost > maxDocumentBytes - used) overBudget();
    } while (!unpacked_->compare_exchange_weak(used, used + cost));
    return unpack(stored, of);
}

std::string ZipArchive::contents(const Entry& of, ReadBudget& budget) const {
    const std::string_view stored = checkedPart(*data_, of);
    const std::uint64_t cost = unpackedSize(stored, of);
    if (cost > budget.remaining) overBudget();
    budget.remaining -= cost;
    return unpack(stored, of);
}

std::string ZipArchive::rewritten(const std::map<std::u16string, std::string>& replacing) const {
    std::map<std::u16string, Replacement> parts;
    for (const auto& [path, bytes] : replacing) parts.emplace(path, Replacement{bytes});
    return rewrite(parts);
}

std::string ZipArchive::rewritten(std::map<std::u16string, std::string>&& replacing) const {
    std::map<std::u16string, Replacement> parts;
    for (auto& [path, bytes] : replacing) parts.emplace(path, Replacement{bytes, nullptr, &bytes});
    return rewrite(parts);
}

std::string ZipArchive::rewrittenFromParts(std::map<std::u16string, NewPart>&& replacing) const {
    std::map<std::u16string, Replacement> parts;
    for (auto& [path, part] : replacing)
        parts.emplace(path, Replacement{part.bytes, part.packed ? &*part.packed : nullptr, &part.bytes});
    return rewrite(parts);
}

std::string ZipArchive::rewrite(const std::map<std::u16string, Replacement>& replacing) const {
    std::vector<Planned> planned(entries_.size());
    std::vector<std::string> owned(entries_.size());
    // A part's new bytes can go once compressed, unless its path names more than one entry.
    std::map<std::u16string, std::size_t> uses;
    std::vector<std::pair<std::size_t, const Replacement*>> fresh;  // entries taking new bytes
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (auto r = replacing.find(entries_[i].path); r != replacing.end()) {
            ++uses[entries_[i].path];
            fresh.emplace_back(i, &r->second);
        }
    parallel::forEach(fresh.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto [i, r] = fresh[k];
            Planned& p = planned[i];
            planNewContents(p, r->bytes, owned[i], r->packed);
            // Compressed bytes are written from `owned`; stored ones from the part itself.
            if (r->release && p.method == 8 && uses.find(entries_[i].path)->second == 1) std::string().swap(*r->release);
        }
    });
    for (std::size_t i = 0, k = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        Planned& p = planned[i];
        p.name = e.nameBytes;
        p.time = e.time;
        p.date = e.date;
        p.externalAttributes = e.externalAttributes;
        // Names keep their stored bytes, so the UTF-8 flag stays as it was.
        p.flags = e.flags & ~(encryptedFlag | descriptorFlag);
        if (k < fresh.size() && fresh[k].first == i) {
            ++k;
        } else {
            if (e.flags & encryptedFlag) fail(Code::partEncrypted, quoted(e.path) + " is encrypted, so it can’t be read.");
            const auto stored = storedRange(*data_, e);
            if (!stored) damaged(e);
            p.method = e.method;
            p.crc = e.crc32;
            p.size = e.size;
            p.data = *stored;
        }
        if (p.size > largest32 || p.data.size() > largest32) fail(Code::tooBigToWrite, "The workbook is too big to write (over 4 GB).");
    }
    std::uint64_t total = 0;
    switch (check(planned, maxRewrittenEntries, total)) {
        case WriteCheck::tooBig: fail(Code::tooBigToWrite, "The workbook is too big to write (over 4 GB).");
        case WriteCheck::tooMany: fail(Code::tooManyParts, "The workbook has too many parts to write.");
        case WriteCheck::fits: break;
    }
    return write(planned, total);
}

std::string ZipArchive::build(const std::vector<std::pair<std::u16string, std::string>>& files) {
    std::vector<Planned> planned(files.size());
    std::vector<std::string> names(files.size()), owned(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        names[i] = text::utf8(files[i].first);
        Planned& p = planned[i];
        p.name = names[i];
        p.flags = utf8Flag;
        p.time = 0;
        p.date = 0x5B21;  // 1 September 2025
        planNewContents(p, files[i].second, owned[i]);
    }
    std::uint64_t total = 0;
    if (check(planned, maxBuiltEntries, total) != WriteCheck::fits)
        fatalError("TavrelKit/office/ZipArchive", "a built archive exceeds the ZIP format's limits");
    return write(planned, total);
}

}  // namespace tavrel
