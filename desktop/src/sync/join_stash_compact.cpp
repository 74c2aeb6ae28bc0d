/*
 * Turns one record at a time into compact row bytes and back, and reads a whole compact stash held
 * in memory. `append_row` lays the fields out in one fixed order and `read_row` takes them off in
 * that same order, so the two must change together. The reader between them keeps its first
 * refusal and answers zeros or empty texts from then on, so a field's read needs no check of its
 * own. `decode` goes from head to checksum to rows, following the length prefixes until it meets
 * the tail.
 */
#include "sync/join_stash_compact.hpp"

#include <bit>
#include <cstring>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>

namespace quorvane::sync::join_stash::compact {

namespace {

using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::migrate::CategoryBody;

// The row's first byte. An empty row reads as type 0, which is neither of these.
constexpr std::uint8_t kNoteType = 1;
constexpr std::uint8_t kCategoryType = 2;
constexpr std::size_t kIdSize = 36;

// The bit positions are part of the file's layout. `kAllFlags` masks the ten bits above it, (1 <<
// 10) - 1 = 1023; a new flag needs the mask widened too, or `read_row` refuses the rows that carry
// it.
enum Flag : std::uint16_t {
    kHasTime = 1u << 0,
    kDone = 1u << 1,
    kAlarmEnabled = 1u << 2,
    kPinned = 1u << 3,
    kLocked = 1u << 4,
    kCategoryId = 1u << 5,
    kDueDate = 1u << 6,
    kCompletedAt = 1u << 7,
    kAlarmDate = 1u << 8,
    kSourceRecordingId = 1u << 9,
    kAllFlags = (1u << 10) - 1,
};

// The cast keeps the bits, so -1 goes out as eight FF bytes and `In::i64` casts them back to -1;
// times before 1970 survive the same way.
void put_i64(std::string& out, std::int64_t value) { put_u64(out, static_cast<std::uint64_t>(value)); }
void put_time(std::string& out, Timestamp at) { put_i64(out, at.time_since_epoch().count()); }
void put_id(std::string& out, const Uuid& id) { out += id.text(); }
// The length counts bytes, not characters, and nothing is escaped, so a text may hold quotes, line
// breaks or zero bytes.
void put_text(std::string& out, std::string_view text) {
    put_u64(out, text.size());
    out += text;
}

// A row read forwards; the first shortfall or misfit stops it, and its
// reason is kept.
class In {
public:
    explicit In(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::string> refused;
    // Goes false for a row that reads well but that `append_row` would write with other bytes; the
    // reading goes on.
    bool canonical = true;

    bool ok() const noexcept { return !refused; }
    bool at_end() const noexcept { return at_ == bytes_.size(); }
    std::string_view take(std::size_t n) {
        if (refused) return {};
        // `at_` stays within the size, so this subtraction can't wrap, as the sum `at_ + n` could
        // for a huge `n`.
        if (bytes_.size() - at_ < n) {
            refused = "a row cut short";
            return {};
        }
        const std::string_view out = bytes_.substr(at_, n);
        at_ += n;
        return out;
    }
    std::uint8_t u8() {
        const auto b = take(1);
        return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
    }
    std::uint16_t u16() {
        const auto b = take(2);
        if (b.size() != 2) return 0;
        // Through unsigned char, since a plain char of 0x80 or more may be negative and would fill
        // the high byte with its sign.
        return static_cast<std::uint16_t>(static_cast<unsigned char>(b[0]) |
                                          (static_cast<unsigned char>(b[1]) << 8));
    }
    std::int64_t i64() {
        const auto b = take(8);
        return b.size() == 8 ? static_cast<std::int64_t>(get_u64(b, 0)) : 0;
    }
    Timestamp time() { return Timestamp{std::chrono::microseconds{i64()}}; }
    std::string text() {
        const auto length = take(8);
        if (length.size() != 8) return {};
        const std::uint64_t n = get_u64(length, 0);
        // Compared as 64 bits, before the narrowing to size_t, so a damaged length is refused
        // before a string of that size is asked for.
        if (n > bytes_.size() - at_) {
            refused = "a row cut short";
            return {};
        }
        return std::string(take(static_cast<std::size_t>(n)));
    }
    Uuid id() {
        const auto text = take(kIdSize);
        // Not parsed after a refusal, so that the first reason stands.
        auto id = refused ? std::nullopt : Uuid::parse(text);
        if (!id) {
            if (!refused) refused = "an id that doesn't parse";
            // Some Uuid has to be returned here; `read_row` fails on `refused` before a record
            // holding this one can get out.
            return *Uuid::parse("00000000-0000-4000-8000-000000000000");
        }
        // Written only in its canonical form: any other is not this build's.
        if (id->text() != text) canonical = false;
        return *id;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

void put_u64(std::string& out, std::uint64_t value) {
    char bytes[8];
    // Shifts give the same order on any machine: 258 goes out as 02 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, 8);
}

void put_u32(std::string& out, std::uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, 4);
}

// Neither this nor `get_u64` checks bounds: the caller must know that four bytes (there eight)
// stand from `at` on. The highest byte is taken first, so 02 01 00 00 gives 258.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) noexcept {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t get_u64(std::string_view bytes, std::size_t at) noexcept {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// `substr` gives what is there, so fewer bytes than the magic, or none, compare unequal.
bool is_compact(std::string_view bytes) noexcept { return bytes.substr(0, kMagic.size()) == kMagic; }

std::string head() {
    std::string out(kMagic);
    put_u32(out, kForm);
    return out;
}

bool append_row(std::string& out, const SeedRecord& r) {
    if (const auto* e = std::get_if<Entry>(&r.body)) {
        // Type, id, kind, flags and four times take 1 + 36 + 8 + 2 + 32 = 79 bytes, the optional
        // fields at most 96 more and the text's length 8: 183, so the 200 spare hold a whole row.
        out.reserve(out.size() + e->text.size() + 200);
        out.push_back(static_cast<char>(kNoteType));
        put_id(out, e->id);
        put_i64(out, static_cast<std::int64_t>(e->kind));
        // A pinned note with a time and a category has 1 + 8 + 32 = 41, written low byte first as
        // 29 00.
        std::uint16_t flags = 0;
        if (e->hasTime) flags |= kHasTime;
        if (e->done) flags |= kDone;
        if (e->alarmEnabled) flags |= kAlarmEnabled;
        if (e->isPinned) flags |= kPinned;
        if (e->isLocked) flags |= kLocked;
        if (e->categoryID) flags |= kCategoryId;
        if (e->dueDate) flags |= kDueDate;
        if (e->completedAt) flags |= kCompletedAt;
        if (e->alarmDate) flags |= kAlarmDate;
        if (e->sourceRecordingID) flags |= kSourceRecordingId;
        out.push_back(static_cast<char>(flags & 0xFF));
        out.push_back(static_cast<char>(flags >> 8));
        put_time(out, e->createdAt);
        put_time(out, e->updatedAt);
        put_time(out, r.record_created_at);
        put_time(out, r.record_updated_at);
        // An absent field takes no bytes, so the order here must be that of the flag tests in
        // `read_row`.
        if (e->categoryID) put_id(out, *e->categoryID);
        if (e->dueDate) put_time(out, *e->dueDate);
        if (e->completedAt) put_time(out, *e->completedAt);
        if (e->alarmDate) put_time(out, *e->alarmDate);
        if (e->sourceRecordingID) put_id(out, *e->sourceRecordingID);
        put_text(out, e->text);
    } else if (const auto* c = std::get_if<CategoryBody>(&r.body)) {
        out.push_back(static_cast<char>(kCategoryType));
        put_id(out, c->category.id);
        put_i64(out, c->sort_order);
        put_time(out, r.record_created_at);
        put_time(out, r.record_updated_at);
        put_text(out, c->category.name);
        put_text(out, c->category.shortcut);
        put_text(out, c->category.colorHex);
        put_text(out, c->category.about);
    } else {
        return false;  // a synced setting travels on its own
    }
    return true;
}

quorvane_support::Result<ReadRow, std::string> read_row(std::string_view bytes) {
    In in(bytes);
    const std::uint8_t type = in.u8();
    // `ok` is asked first so that an empty row is refused as cut short, not for its type; it runs
    // on through the category branch, reading zeros, to the check of `refused`.
    if (in.ok() && type != kNoteType && type != kCategoryType)
        return quorvane_support::fail(std::string("unknown variant of field `type`"));
    const Uuid id = in.id();
    std::optional<SeedRecord> row;
    if (type == kNoteType) {
        Entry e = Entry::make(id, std::string(), Timestamp{});
        const std::int64_t kind = in.i64();
        e.kind = quorvane_storage::domain::entry_kind_from_stored(kind);
        // The conversion may answer another kind than the number stored; the row is still read,
        // but writing it again would change its bytes.
        if (static_cast<std::int64_t>(e.kind) != kind) in.canonical = false;
        const std::uint16_t flags = in.u16();
        // An unknown bit may announce a field whose size is not known here, and nothing after it
        // could then be placed.
        if (in.ok() && (flags & ~kAllFlags) != 0) return quorvane_support::fail(std::string("unknown note flags"));
        e.hasTime = flags & kHasTime;
        e.done = flags & kDone;
        e.alarmEnabled = flags & kAlarmEnabled;
        e.isPinned = flags & kPinned;
        e.isLocked = flags & kLocked;
        e.createdAt = in.time();
        e.updatedAt = in.time();
        const Timestamp record_created = in.time();
        const Timestamp record_updated = in.time();
        if (flags & kCategoryId) e.categoryID = in.id();
        if (flags & kDueDate) e.dueDate = in.time();
        if (flags & kCompletedAt) e.completedAt = in.time();
        if (flags & kAlarmDate) e.alarmDate = in.time();
        if (flags & kSourceRecordingId) e.sourceRecordingID = in.id();
        e.text = in.text();
        row.emplace(SeedRecord{std::move(e), record_created, record_updated});
    } else {
        CategoryBody body{quorvane_storage::categories::Category{id, {}, {}, {}, {}}, 0};
        body.sort_order = in.i64();
        const Timestamp record_created = in.time();
        const Timestamp record_updated = in.time();
        body.category.name = in.text();
        body.category.shortcut = in.text();
        body.category.colorHex = in.text();
        body.category.about = in.text();
        row.emplace(SeedRecord{std::move(body), record_created, record_updated});
    }
    if (in.refused) return quorvane_support::fail(std::move(*in.refused));
    // Without this a row with bytes added after its last field would still pass as canonical.
    if (!in.at_end()) return quorvane_support::fail(std::string("a row with bytes past its end"));
    return ReadRow{std::move(*row), in.canonical};
}

Sum::Sum() : stream_(std::make_unique<quorvane_sync::primitives::Sha256Stream>()) {}

void Sum::feed(std::string_view bytes) {
    stream_->add({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string Sum::finish() {
    const auto digest = stream_->finish();
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The mark and the count are fed before `finish`, so the digest covers them as well.
std::string tail(std::uint64_t rows, Sum& sum) {
    std::string out;
    put_u64(out, kTailMark);
    put_u64(out, rows);
    sum.feed(out);
    out += sum.finish();
    return out;
}

std::optional<std::string> head_refusal(std::string_view bytes) {
    // The size is tested first: `get_u32` below reads bytes 8 to 11.
    if (bytes.size() < kHeadSize || !is_compact(bytes)) return std::string("a compact stash cut short");
    if (const std::uint32_t form = get_u32(bytes, kMagic.size()); form != kForm)
        return "form " + std::to_string(form);
    return std::nullopt;
}

StashResult<Rows> decode(std::string_view bytes) {
    // The head comes before the checksum, so another form is refused by its number, as in "form
    // 3".
    if (auto refused = head_refusal(bytes)) return quorvane_support::fail(StashError::unreadable(std::move(*refused)));
    // The smallest stash, with no rows, has 12 + 48 = 60 bytes; with fewer, the subtractions below
    // would wrap.
    if (bytes.size() < kHeadSize + kTailSize)
        return quorvane_support::fail(StashError::unreadable("a compact stash cut short"));
    Sum sum;
    sum.feed(bytes.substr(0, bytes.size() - kDigestSize));
    if (sum.finish() != bytes.substr(bytes.size() - kDigestSize))
        return quorvane_support::fail(StashError::unreadable("a compact stash whose checksum does not match"));
    const std::size_t tail_at = bytes.size() - kTailSize;
    Rows rows;
    std::size_t at = kHeadSize;
    // With one row of 90 bytes the stash has 158 and `tail_at` is 110; `at` goes from 12 to 12 + 8
    // + 90 = 110 and meets the mark there.
    for (;;) {
        if (at > tail_at) return quorvane_support::fail(StashError::unreadable("a compact stash cut short"));
        const std::uint64_t length = get_u64(bytes, at);
        if (length == kTailMark) break;
        // The first test keeps the subtraction in the second from wrapping; a row may end at
        // `tail_at` but not beyond it.
        if (tail_at - at < 8 || length > tail_at - at - 8)
            return quorvane_support::fail(StashError::unreadable("a compact stash cut short"));
        auto row = read_row(bytes.substr(at + 8, static_cast<std::size_t>(length)));
        if (!row) return quorvane_support::fail(StashError::unreadable(std::move(row).error()));
        rows.push_back(std::move(row->record));
        at += 8 + static_cast<std::size_t>(length);
    }
    // A mark met before `tail_at` is refused here too, as is a count that differs from the rows
    // read.
    if (at != tail_at || get_u64(bytes, at + 8) != rows.size())
        return quorvane_support::fail(StashError::unreadable("a compact stash whose rows do not match its tail"));
    return rows;
}

}  // namespace quorvane::sync::join_stash::compact
