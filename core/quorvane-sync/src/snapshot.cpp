/*
 * Writes and reads the byte form of a snapshot, and that of the manifest listing its sealed
 * chunks. Decoding is written once over a reader type, so the same steps run on bytes in memory
 * and on a spool read through a window. decode_frames walks header, records and conflict copies in
 * the order encode writes them, and passes records to a callback. A whole decode stores them;
 * IndexedSnapshot stores the categories and only the places of the rest, which hold later reads
 * back from the spool it owns.
 */
#include "quorvane_sync/snapshot.hpp"

#include <variant>

#include <algorithm>
#include <chrono>
#include <map>

#include "quorvane_support/utf8.hpp"
#include "quorvane_sync/op.hpp"

namespace quorvane_sync::snapshot {
namespace {

using quorvane_support::fail;
using quorvane_support::Result;
using Kind = SnapshotError::Kind;

SnapshotError snapshot_truncated() { return SnapshotError::of(Kind::Truncated); }

// Reading the framing: every missing byte is Truncated.
struct FrameReader {
    ByteReader inner;

    Result<std::span<const std::uint8_t>, SnapshotError> take(std::size_t n) {
        auto bytes = inner.take(n);
        if (!bytes) return fail(snapshot_truncated());
        return *bytes;
    }
    Result<std::uint64_t, SnapshotError> u64() {
        auto v = inner.u64();
        if (!v) return fail(snapshot_truncated());
        return *v;
    }
    Result<std::uint32_t, SnapshotError> u32() {
        auto v = inner.u32();
        if (!v) return fail(snapshot_truncated());
        return *v;
    }
    Result<std::uint8_t, SnapshotError> u8() {
        auto v = inner.u8();
        if (!v) return fail(snapshot_truncated());
        return *v;
    }
    std::uint64_t remaining() const noexcept { return inner.remaining(); }
};

// The same reading from a spool, through a window of it: a span handed out
// stays valid until the next read. A spool that cannot be read ends the
// reading as Truncated, with the spool's error kept.
class SpoolFrameReader {
public:
    explicit SpoolFrameReader(const Spool& spool) : spool_(spool) {}

    // Serves from the window when it holds n bytes, else refills it starting at the current
    // position. With 10 bytes left in the window and 24 wanted, base_ moves up to those 10 and
    // they are read again with what follows.
    Result<std::span<const std::uint8_t>, SnapshotError> take(std::size_t n) {
        // Tested against the whole spool, so a declared length longer than the data fails before a
        // buffer of that size is asked for.
        if (n > remaining()) return fail(snapshot_truncated());
        if (window_.size() - at_ < n) {
            base_ += at_;
            at_ = 0;
            // At least n bytes even when a field exceeds the window, and no further than the
            // spool's end.
            const std::uint64_t length = std::min<std::uint64_t>(std::max<std::uint64_t>(n, kWindow), remaining());
            if (auto read = spool_.read(base_, length, window_); !read) {
                unreadable = std::move(read).error();
                // Emptied so that a failed read leaves no bytes that a later take could hand out.
                window_.clear();
                return fail(snapshot_truncated());
            }
        }
        const auto out = std::span<const std::uint8_t>(window_).subspan(at_, n);
        at_ += n;
        return out;
    }
    Result<std::uint64_t, SnapshotError> u64() { return big_endian<8>(); }
    Result<std::uint32_t, SnapshotError> u32() { return static_cast<std::uint32_t>(QV_TRY(big_endian<4>())); }
    Result<std::uint8_t, SnapshotError> u8() { return static_cast<std::uint8_t>(QV_TRY(big_endian<1>())); }
    std::uint64_t remaining() const noexcept { return spool_.size() - (base_ + at_); }

    std::optional<SyncError> unreadable;

private:
    static constexpr std::uint64_t kWindow = 1u << 20;

    // Puts the first byte highest: 01 02 read as two bytes would give 258.
    template <std::size_t N>
    Result<std::uint64_t, SnapshotError> big_endian() {
        const auto bytes = QV_TRY(take(N));
        std::uint64_t value = 0;
        for (const auto b : bytes) value = (value << 8) | b;
        return value;
    }

    // Held by reference, so the spool must outlive the reader and stay where it is while reading.
    const Spool& spool_;
    std::vector<std::uint8_t> window_;
    std::uint64_t base_ = 0;  // the spool offset of the window's first byte
    std::size_t at_ = 0;      // the next byte in the window
};

// Ids are stored as 36 characters of text, with no length in front. Invalid UTF-8 and text that
// does not parse give the same BadUuid error.
template <class Reader>
Result<RecordId, SnapshotError> snapshot_id(Reader& reader) {
    auto bytes = QV_TRY(reader.take(36));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto id = quorvane_support::utf8::is_valid(text) ? RecordId::parse(text) : std::nullopt;
    if (!id) return fail(SnapshotError::value(CodecError::of(CodecError::Kind::BadUuid)));
    return std::move(*id);
}

// A stamp of 24 zero bytes stands for no stamp, which is how a record that is not deleted is
// stored. The span must hold at least 24 bytes.
std::optional<Stamp> stamp_or_none(std::span<const std::uint8_t> bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
        return std::nullopt;
    }
    return Stamp::from_bytes(bytes.first<24>());
}

// The time is text behind a one-byte length, so at most 255 bytes.
template <class Reader>
Result<std::int64_t, SnapshotError> created_ms(Reader& reader) {
    const std::uint8_t length = QV_TRY(reader.u8());
    auto bytes = QV_TRY(reader.take(length));
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto bad = [] { return fail(SnapshotError::of(Kind::BadTimestamp)); };
    if (!quorvane_support::utf8::is_valid(text)) return bad();
    auto at = quorvane_storage::domain::decode_timestamp(text);
    if (!at) return bad();
    auto again = quorvane_storage::domain::encode_timestamp(*at);
    // Encoding the decoded time must give back the same text, so a time has one accepted spelling
    // and a second way of writing the same instant is refused.
    if (!again || *again != text) return bad();
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(*at).time_since_epoch().count();
    // Times before the epoch count as 0.
    return std::max<std::int64_t>(ms, 0);
}

// Decodes one register's value from exactly its declared bytes. A value needing more is Truncated,
// one that leaves bytes over is Trailing, and other codec errors are passed on as value errors.
Result<RegisterValue, SnapshotError> slot_value(ValueKind kind, std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    auto value = read_value(value_tag_of(kind), reader);
    if (!value) {
        if (value.error().kind == CodecError::Kind::ShortBuffer) return fail(snapshot_truncated());
        return fail(SnapshotError::value(value.error()));
    }
    if (reader.remaining() > 0) return fail(SnapshotError::of(Kind::Trailing));
    return std::move(*value);
}

}  // namespace

// SQLite's code for a failed disk read, as the spool's own failures carry.
constexpr int kIoError = 10;

// Fixes what first, second and third mean for a kind, so code that raises an error must pass its
// numbers in this order. ChunkIndex, for example, takes the index due first and the one that
// arrived second.
std::string SnapshotError::message() const {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    switch (kind) {
        case Kind::Version: return "snapshot framing version " + n(first) + " is not readable";
        case Kind::Truncated: return "snapshot ended inside a field";
        case Kind::Trailing: return "snapshot has trailing bytes";
        case Kind::UnknownDocument: return "snapshot carries document type " + n(first);
        case Kind::Value: return "snapshot value: " + codec.message();
        case Kind::BadTimestamp: return "snapshot carries a malformed createdAt";
        case Kind::WatermarkAhead:
            return "snapshot watermark " + n(first) + " is ahead of the relay's " + n(second);
        case Kind::ManifestVersion:
            return "snapshot manifest version " + n(first) + " is not readable";
        case Kind::ChunkIndex:
            return "snapshot chunk " + n(second) + " arrived where " + n(first) + " was due";
        case Kind::ChunkLength:
            return "snapshot chunk " + n(first) + " is " + n(third) + " bytes; the manifest declares " +
                   n(second);
        case Kind::ChunkDigest:
            return "snapshot chunk " + n(first) + " does not match its declared sha256";
        case Kind::ChunkCount:
            return "snapshot has " + n(second) + " chunks; the manifest declares " + n(first);
        case Kind::ManifestTotal:
            return "snapshot manifest declares " + n(first) + " plaintext bytes over chunks totalling " +
                   n(second);
        case Kind::ChunkGeneration:
            return "snapshot chunk belongs to generation " + n(second) + ", not the manifest's " +
                   n(first);
    }
    return "";
}

// Writes 32 bytes: a version byte, two 8-byte numbers, two 4-byte counts, the number of pairs and
// three pairs of document code and register count. The pairs let a reader whose schema has another
// length still find where a record ends.
void put_header(std::vector<std::uint8_t>& out, std::uint64_t generation, std::uint64_t watermark,
                std::uint32_t records, std::uint32_t copies) {
    out.push_back(kSnapshotVersion);
    put_u64(out, generation);
    put_u64(out, watermark);
    put_u32(out, records);
    put_u32(out, copies);
    const DocType kinds[] = {DocType::note(), DocType::category(), DocType::settings()};
    out.push_back(3);
    for (const auto doc : kinds) {
        out.push_back(doc.code());
        out.push_back(static_cast<std::uint8_t>(schema_of(doc).size()));
    }
}

// The counts go into the header ahead of the data, so records and then copies must follow in just
// those numbers.
std::vector<std::uint8_t> Snapshot::encode() const {
    std::vector<std::uint8_t> out;
    put_header(out, generation, watermark, static_cast<std::uint32_t>(state.records.size()),
               static_cast<std::uint32_t>(state.conflicts.size()));
    for (const auto& [key, record] : state.records) put_record_encoding(out, key, record);
    for (const auto& [id, copy] : state.conflicts) put_copy_encoding(out, copy);
    return out;
}

namespace {

// Copies the stamp out of the reader's window, because a further read may replace the bytes the
// span points at. The span must hold at least 24 bytes.
std::array<std::uint8_t, 24> stamp_bytes_of(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 24> out{};
    std::copy_n(bytes.begin(), out.size(), out.begin());
    return out;
}

// The register counts the header declares, by doc code.
using StoredCounts = std::array<std::optional<std::uint8_t>, 256>;

// One record's byte form, read through `reader`.
template <class Reader>
Result<std::pair<RecordKey, RecordMeta>, SnapshotError> decode_record(Reader& reader, const StoredCounts& stored_counts) {
    const std::uint8_t code = QV_TRY(reader.u8());
    const auto doc = DocType::from_code(code);
    if (!doc.is_known()) return fail(SnapshotError::of(Kind::UnknownDocument, code));
    auto id = QV_TRY(snapshot_id(reader));
    const std::int64_t created = QV_TRY(created_ms(reader));
    const auto deleted = stamp_or_none(QV_TRY(reader.take(24)));
    const auto schema = schema_of(doc);
    RecordMeta record{id, std::vector<std::optional<RegisterSlot>>(schema.size()), deleted, created, doc};
    // The count from the header decides how many registers are read; without one, this schema's
    // own length is assumed.
    const std::size_t stored = stored_counts[code].value_or(static_cast<std::uint8_t>(schema.size()));
    // With 5 registers stored and 3 in the schema, all 5 are read and the last 2 dropped. With 2
    // stored, the third slot stays empty.
    for (std::size_t i = 0; i < stored; ++i) {
        const auto stamp_bytes = stamp_bytes_of(QV_TRY(reader.take(24)));
        const std::uint8_t flag = QV_TRY(reader.u8());
        if (flag > 1) {
            return fail(SnapshotError::value(CodecError::of(CodecError::Kind::BadFlag, flag)));
        }
        const std::uint64_t base = QV_TRY(reader.u64());
        const std::uint32_t length = QV_TRY(reader.u32());
        const auto value_bytes = QV_TRY(reader.take(length));
        // Skipped only after the register's bytes are consumed, so the reader stands at the next
        // one. A length of 0 means the register has no value, and its stamp and base are not kept.
        if (length == 0 || i >= schema.size()) continue;
        auto value = QV_TRY(slot_value(schema[i].kind, value_bytes));
        // The base counts only when the flag is 1; with 0 its eight bytes are still present but
        // ignored.
        record.slots[i] = RegisterSlot{flag == 1 ? std::optional<Hlc>(base) : std::nullopt,
                                       Stamp::from_bytes(stamp_bytes), std::move(value)};
    }
    return std::pair<RecordKey, RecordMeta>{RecordKey{std::move(id), doc}, std::move(record)};
}

// The byte form read through `reader`, from its first byte to its last: the
// header into `out`'s numbers, each record handed to `take_record` with the
// offset of its first byte and its length, each copy into `out`'s state.
template <class Reader, class TakeRecord>
Result<StoredCounts, SnapshotError> decode_frames(Reader& reader, Snapshot& out, TakeRecord&& take_record) {
    if (reader.remaining() == 0) return fail(snapshot_truncated());
    const std::uint64_t size = reader.remaining();
    // Position counted from the first byte, which holds because size was taken before anything was
    // read.
    const auto offset = [&] { return size - reader.remaining(); };
    const std::uint8_t version = QV_TRY(reader.u8());
    if (version != kSnapshotVersion) return fail(SnapshotError::of(Kind::Version, version));
    // The fixed part of the header: 1 + 8 + 8 + 4 + 4 + 1 bytes. It is tested after the version,
    // so a short input of another version is reported as that version and not as truncated.
    if (size < 26) return fail(snapshot_truncated());

    out.generation = QV_TRY(reader.u64());
    out.watermark = QV_TRY(reader.u64());
    const std::uint32_t record_count = QV_TRY(reader.u32());
    const std::uint32_t copy_count = QV_TRY(reader.u32());
    const std::uint8_t pair_count = QV_TRY(reader.u8());
    StoredCounts stored_counts{};
    for (std::uint8_t i = 0; i < pair_count; ++i) {
        const std::uint8_t code = QV_TRY(reader.u8());
        // If a code is listed twice, the later count replaces the earlier.
        stored_counts[code] = QV_TRY(reader.u8());
    }

    for (std::uint32_t r = 0; r < record_count; ++r) {
        const std::uint64_t at = offset();
        auto record = QV_TRY(decode_record(reader, stored_counts));
        // The place is measured around the decode, so bytes at to at + length are exactly one
        // record and can be decoded alone later.
        take_record(std::move(record), at, offset() - at);
    }

    for (std::uint32_t c = 0; c < copy_count; ++c) {
        auto copy = QV_TRY(snapshot_id(reader));
        auto original = QV_TRY(snapshot_id(reader));
        const auto created = stamp_bytes_of(QV_TRY(reader.take(24)));
        const std::uint32_t length = QV_TRY(reader.u32());
        const auto text_bytes = QV_TRY(reader.take(length));
        // Copied into a string before checking, so the copy does not depend on the reader's
        // window.
        std::string text(reinterpret_cast<const char*>(text_bytes.data()), text_bytes.size());
        if (!quorvane_support::utf8::is_valid(text)) {
            return fail(SnapshotError::value(CodecError::of(CodecError::Kind::BadUtf8)));
        }
        out.state.add_conflict(ConflictCopy{std::move(copy), std::move(original), Stamp::from_bytes(created),
                                            std::move(text), DocType::note()});
    }
    // Bytes after the last copy make the whole input invalid, even though all the fields were
    // read.
    if (reader.remaining() > 0) return fail(SnapshotError::of(Kind::Trailing));
    return stored_counts;
}

// The whole byte form into one snapshot.
template <class Reader>
Result<Snapshot, SnapshotError> decode_whole(Reader& reader) {
    Snapshot out;
    QV_TRY(decode_frames(reader, out, [&](std::pair<RecordKey, RecordMeta>&& record, std::uint64_t, std::uint64_t) {
        // A key that appears twice keeps its later record.
        out.state.records.insert_or_assign(std::move(record.first), std::move(record.second));
    }));
    return out;
}

// Raises greatest to the newest stamp among the record's deletion and its filled registers; a
// record with neither leaves it alone.
void consider_stamps(std::optional<Stamp>& greatest, const RecordMeta& record) {
    const auto consider = [&](const Stamp& s) {
        if (!greatest || s > *greatest) greatest = s;
    };
    if (record.deleted) consider(*record.deleted);
    for (const auto& slot : record.slots) {
        if (slot) consider(slot->stamp);
    }
}

}  // namespace

Result<Snapshot, SnapshotError> Snapshot::decode(std::span<const std::uint8_t> bytes) {
    FrameReader reader{ByteReader(bytes)};
    return decode_whole(reader);
}

Result<Snapshot, std::variant<SnapshotError, SyncError>> Snapshot::decode_spooled(const Spool& spool) {
    SpoolFrameReader reader(spool);
    auto decoded = decode_whole(reader);
    // Looked at before the decode result, because a failed spool read also shows up there as
    // Truncated and would be taken for a damaged snapshot.
    if (reader.unreadable) return fail(std::variant<SnapshotError, SyncError>(std::move(*reader.unreadable)));
    if (!decoded) return fail(std::variant<SnapshotError, SyncError>(std::move(decoded).error()));
    return std::move(decoded).value();
}

// Covers records only, not the stamps of conflict copies. Empty when no record carries a stamp.
std::optional<Stamp> Snapshot::max_stamp(const State& state) {
    std::optional<Stamp> greatest;
    for (const auto& [key, record] : state.records) consider_stamps(greatest, record);
    return greatest;
}

// Decodes the whole spool once, which checks all of it, but keeps only categories and conflict
// copies in memory. Other records leave behind their place, their text size and their share in the
// greatest stamp.
Result<IndexedSnapshot, std::variant<SnapshotError, SyncError>> IndexedSnapshot::index(Spool spool) {
    IndexedSnapshot out;
    // Moved into the result before the reader is made, since the reader keeps a reference to it.
    out.spool_ = std::move(spool);
    SpoolFrameReader reader(out.spool_);
    Snapshot held;
    auto counts = decode_frames(reader, held, [&](std::pair<RecordKey, RecordMeta>&& record, std::uint64_t at,
                                                  std::uint64_t length) {
        consider_stamps(out.max_stamp_, record.second);
        // The key is copied here and the text size taken now, because the record may be moved away
        // just below.
        out.places_.insert_or_assign(record.first, RecordPlace{at, length, record.second.text_bytes()});
        if (record.first.doc.is_category()) {
            held.state.records.insert_or_assign(std::move(record.first), std::move(record.second));
        }
    });
    if (reader.unreadable) return fail(std::variant<SnapshotError, SyncError>(std::move(*reader.unreadable)));
    if (!counts) return fail(std::variant<SnapshotError, SyncError>(std::move(counts).error()));
    // Kept because decoding a single record later needs the header's register counts.
    out.counts_ = *counts;
    out.generation = held.generation;
    out.watermark = held.watermark;
    out.held = std::move(held.state);
    return out;
}

// Loads one record from the spool into a state. A record already there is left untouched, and a
// key the snapshot lacks is no error, so success does not mean the key is now present.
Result<void, SyncError> IndexedSnapshot::hold(State& into, const RecordKey& key) const {
    if (into.records.contains(key)) return {};
    const auto place = places_.find(key);
    if (place == places_.end()) return {};
    auto record = read_at(place->second);
    if (!record) return fail(std::move(record).error());
    into.records.insert_or_assign(key, std::move(record).value());
    return {};
}

Result<RecordMeta, SyncError> IndexedSnapshot::read_at(const RecordPlace& place) const {
    std::vector<std::uint8_t> bytes;
    if (auto read = spool_.read(place.at, place.length, bytes); !read) return fail(std::move(read).error());
    FrameReader reader{ByteReader(bytes)};
    auto record = decode_record(reader, counts_);
    // The whole was read once when it was indexed: only the disk can fail now.
    if (!record || reader.remaining() > 0) {
        return fail(SyncError(quorvane_storage::StorageError::sqlite(
            kIoError, "the snapshot's scratch file: a record no longer reads as it did")));
    }
    return std::move(record).value().second;
}

std::vector<std::uint8_t> SnapshotManifest::encode() const {
    std::vector<std::uint8_t> out;
    // The fixed part is 1 + 3 × 8 + 2 × 4 = 33 bytes and a chunk takes 4 + 32 = 36, so 3 chunks
    // give 141 bytes.
    out.reserve(33 + 36 * chunks.size());
    out.push_back(kManifestVersion);
    put_u64(out, generation);
    put_u64(out, watermark);
    put_u64(out, total_plain_bytes);
    put_u32(out, chunk_size);
    put_u32(out, static_cast<std::uint32_t>(chunks.size()));
    for (const auto& chunk : chunks) {
        put_u32(out, chunk.sealed_length);
        out.insert(out.end(), chunk.sha256.begin(), chunk.sha256.end());
    }
    return out;
}

Result<SnapshotManifest, SnapshotError> SnapshotManifest::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return fail(snapshot_truncated());
    // The version is looked at before the length, so a short manifest of another version is named
    // by its version.
    if (bytes[0] != kManifestVersion) return fail(SnapshotError::of(Kind::ManifestVersion, bytes[0]));
    if (bytes.size() < 33) return fail(snapshot_truncated());
    FrameReader reader{ByteReader(bytes)};
    (void)QV_TRY(reader.take(1));
    SnapshotManifest out;
    out.generation = QV_TRY(reader.u64());
    out.watermark = QV_TRY(reader.u64());
    out.total_plain_bytes = QV_TRY(reader.u64());
    out.chunk_size = QV_TRY(reader.u32());
    const std::uint32_t count = QV_TRY(reader.u32());
    if (count > kMaxChunks) return fail(SnapshotError::of(Kind::ChunkCount, kMaxChunks, count));
    // Reserves for no more entries than the remaining bytes can hold: a count of 1000 with 72
    // bytes left reserves 2. The loop then fails as truncated.
    out.chunks.reserve(std::min<std::size_t>(count, reader.inner.remaining() / 36));
    for (std::uint32_t i = 0; i < count; ++i) {
        ChunkEntry chunk;
        chunk.sealed_length = QV_TRY(reader.u32());
        const auto digest = QV_TRY(reader.take(32));
        std::copy(digest.begin(), digest.end(), chunk.sha256.begin());
        out.chunks.push_back(chunk);
    }
    if (reader.inner.remaining() > 0) return fail(SnapshotError::of(Kind::Trailing));
    // The last step, so a manifest returned from here has lengths and a total that fit together.
    QV_TRY(out.check_shape());
    return out;
}

// Checks that the total, the chunk size and the sealed lengths describe one layout: full chunks
// followed by a last one that is neither empty nor oversized.
Result<void, SnapshotError> SnapshotManifest::check_shape() const {
    const std::uint64_t count = chunks.size();
    // Must come first, as count - 1 below would wrap around for an empty list.
    if (count == 0 || chunk_size == 0) return fail(SnapshotError::of(Kind::ChunkCount, 1, count));
    const std::uint64_t before_last = std::uint64_t{chunk_size} * (count - 1);
    // With 3 chunks of 1000, before_last is 2000 and the total has to lie between 2001 and 3000.
    // This also keeps the subtraction in the loop from wrapping.
    if (total_plain_bytes <= before_last || total_plain_bytes > before_last + chunk_size) {
        return fail(SnapshotError::of(Kind::ManifestTotal, total_plain_bytes, before_last + chunk_size));
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t plain = i + 1 < count ? chunk_size : total_plain_bytes - before_last;
        // Sealing adds a fixed overhead, so the sealed length follows from the plaintext length
        // and no other value is accepted.
        const std::uint64_t geometry = plain + kSealOverhead;
        if (chunks[i].sealed_length != geometry) {
            return fail(SnapshotError::of(Kind::ChunkLength, i, chunks[i].sealed_length, geometry));
        }
    }
    return {};
}

}  // namespace quorvane_sync::snapshot
