/*
 * Writes a stash as compact rows and opens one of either form, compact or JSON, without keeping
 * its records in memory. The writer goes from `open` through its adds to `commit`, feeding one
 * running checksum with the bytes it appends. `StashFile::open` tells the form by the first bytes,
 * walks the file once, hands each record to the caller and keeps the rows' places; `row` and
 * `row_bytes` later read from those places through the same descriptor. What the walk can't take
 * apart goes to `decode`, and the rows are then held whole. For JSON rows, a quick reader that
 * accepts just this build's own spelling runs before the strict one.
 */
#include "sync/join_stash_rows.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "quorvane_support/dumped_json.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/word_scan.hpp"
#include "shell/services/backup_exclusion.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync::join_stash {

namespace fs = std::filesystem;

namespace {

// One read's size, 1 MiB, for both scans. Rows and strings may be longer: they are gathered across
// chunks.
constexpr std::size_t kScanChunk = 1u << 20;

// To be called straight after the failed call, before anything else can set errno.
std::error_code rows_errno() { return {errno, std::generic_category()}; }

// Where the first '"' or '\\' at or after `from` stands in `bytes`, or its
// size when there is none; eight bytes at a time through a run of others.
std::size_t quote_or_backslash(std::string_view bytes, std::size_t from) {
    using namespace quorvane_support::word_scan;
    std::size_t at = from;
    // The words only find roughly where to look; the byte loop below settles the place and handles
    // the last bytes that fill no word. With 20 bytes and a quote at 13, the word at 0 is passed,
    // the one at 8 stops the loop, and the bytes from 8 on are tried up to 13.
    for (; at + kWidth <= bytes.size(); at += kWidth) {
        const std::uint64_t word = word_at(bytes, at);
        if (holds(word, '"') || holds(word, '\\')) break;
    }
    for (; at < bytes.size(); ++at)
        if (bytes[at] == '"' || bytes[at] == '\\') return at;
    return bytes.size();
}

// Reads `length` bytes at `offset`, again after a signal.
IoResult<std::string> read_at(int fd, std::uint64_t offset, std::size_t length) {
    // `pread` leaves the descriptor's own position alone, so rows can be read in any order. A
    // length of 0 answers an empty string without reading.
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return quorvane_support::fail(rows_errno());
        // The caller asks for bytes it has reason to expect, so an early end is an error here, not
        // a short answer.
        if (n == 0) return quorvane_support::fail(std::make_error_code(std::errc::io_error));
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// The file read forwards a chunk at a time, every byte's offset known.
class Scan {
public:
    explicit Scan(int fd) : fd_(fd) {}
    bool failed = false;

    std::uint64_t offset() const noexcept { return start_ + at_; }
    // The next byte, or -1 at the end (or after a read error, noted).
    int peek() {
        // The cast below keeps a byte of 0xFF at 255, apart from the -1 that means the end.
        if (at_ == buffer_.size() && !fill()) return -1;
        return static_cast<unsigned char>(buffer_[at_]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++at_;
        return c;
    }
    void skip_space() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++at_;
    }
    // Space before the wanted byte is consumed even when the answer is false; the byte itself only
    // on a match. `layout_of` leans on this to try ',' and then the closing bracket.
    bool take(char wanted) {
        skip_space();
        if (peek() != wanted) return false;
        ++at_;
        return true;
    }
    // A string's bytes, quotes and escapes as written, into `out` if given.
    bool string(std::string* out) {
        if (get() != '"') return false;
        if (out) *out = "\"";
        for (;;) {
            // The run before the next quote or backslash, as it stands.
            if (at_ == buffer_.size() && !fill()) return false;
            const std::size_t stop = quote_or_backslash(buffer_, at_);
            if (out) out->append(buffer_, at_, stop - at_);
            at_ = stop;
            // The run reached the chunk's end without a stop, so the string goes on in the next
            // chunk.
            if (at_ == buffer_.size()) continue;
            const int c = get();
            if (c < 0) return false;
            if (out) out->push_back(static_cast<char>(c));
            if (c == '"') return true;
            // The escaped byte is taken with its backslash, so the quote in \" doesn't end the
            // string. `get` refills when needed, so the pair may lie across two chunks.
            if (c == '\\') {
                const int escaped = get();
                if (escaped < 0) return false;
                if (out) out->push_back(static_cast<char>(escaped));
            }
        }
    }
    // One value skipped (its bytes into `out` if given, up to `cap`).
    bool value(std::string* out, std::size_t cap) {
        skip_space();
        const int first = peek();
        if (first == '"') return string(out) && (!out || out->size() <= cap);
        // What is found here is only delimited, not validated: a bare run of letters passes as
        // well. The strict read of the same bytes decides later.
        if (first == '{' || first == '[') return nested(out, cap);
        bool any = false;
        for (int c = peek(); c >= 0 && c != ',' && c != ']' && c != '}' && c != ' ' && c != '\t' && c != '\n' &&
                             c != '\r';
             c = peek()) {
            if (out && out->size() == cap) return false;
            if (out) out->push_back(static_cast<char>(c));
            ++at_;
            any = true;
        }
        // False when no byte stood before the delimiter, which is how the comma in `[1,]` gets
        // refused.
        return any;
    }

private:
    // Called with an opening bracket next, so `depth` is 1 after the first turn and the loop ends
    // as soon as it is 0 again. Strings are taken whole, so the ']' in {"a":"]"} is not counted.
    // Opening and closing kinds are not matched with each other; the strict read does that.
    bool nested(std::string* out, std::size_t cap) {
        std::size_t depth = 0;
        do {
            if (peek() == '"') {
                std::string text;
                if (!string(out ? &text : nullptr)) return false;
                if (out) out->append(text);
            } else {
                const int c = get();
                if (c < 0) return false;
                if (out) out->push_back(static_cast<char>(c));
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
            }
            if (out && out->size() > cap) return false;
        } while (depth > 0);
        return true;
    }
    bool fill() {
        // Advances by what the last chunk really held, not by what was asked for, so a short read
        // doesn't shift the offsets. At the end the buffer is empty and further calls leave
        // `offset` where it is.
        start_ += buffer_.size();
        buffer_.resize(kScanChunk);
        at_ = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer_.data(), kScanChunk, static_cast<off_t>(start_));
            if (n < 0 && errno == EINTR) continue;
            // The end and an error both answer false; this flag is what tells them apart for the
            // caller.
            if (n < 0) failed = true;
            buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            return n > 0;
        }
    }
    int fd_;
    std::string buffer_;
    std::uint64_t start_ = 0;
    std::size_t at_ = 0;
};

// Each row as its offset and length in the file, in file order.
struct Layout {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> rows;
    bool has_version = false;
};

// The key is parsed, not compared as written, so a key spelled with escapes is recognised as the
// same one.
std::optional<std::string> key_of(const std::string& quoted) {
    auto parsed = quorvane_support::json::parse_strict(quoted);
    if (!parsed || !parsed->is_string()) return std::nullopt;
    return parsed->get<std::string>();
}

// Only a number held as an unsigned integer and equal to 1 passes; a string "1" does not.
bool version_one(const std::string& text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    return parsed && parsed->is_number_unsigned() && parsed->get<std::uint64_t>() == 1;
}

// The rows' places in a document of version 1 with exactly its two keys;
// none for anything else (left to `decode`, which tells why).
std::optional<Layout> layout_of(Scan& scan) {
    // A second "version" or "rows" falls through to the last branch and gives none, as an unknown
    // key does. The keys may come in either order.
    Layout layout;
    bool has_rows = false;
    if (!scan.take('{')) return std::nullopt;
    do {
        scan.skip_space();
        std::string quoted;
        if (!scan.string(&quoted)) return std::nullopt;
        const auto key = key_of(quoted);
        if (!key || !scan.take(':')) return std::nullopt;
        if (*key == "version" && !layout.has_version) {
            std::string text;
            // The cap keeps an overlong value from being gathered just to find out that it isn't
            // 1.
            if (!scan.value(&text, 32) || !version_one(text)) return std::nullopt;
            layout.has_version = true;
        } else if (*key == "rows" && !has_rows) {
            has_rows = true;
            if (!scan.take('[')) return std::nullopt;
            scan.skip_space();
            if (scan.peek() == ']') {
                scan.get();
            } else {
                do {
                    scan.skip_space();
                    // Space is skipped before the offset is taken, so that a row's place begins at
                    // its first byte.
                    const std::uint64_t from = scan.offset();
                    if (!scan.value(nullptr, 0)) return std::nullopt;
                    const std::uint64_t length = scan.offset() - from;
                    // A length that doesn't fit the 32 bits kept for it sends the document to
                    // `decode` instead of being cut.
                    if (length > UINT32_MAX) return std::nullopt;
                    layout.rows.emplace_back(from, static_cast<std::uint32_t>(length));
                } while (scan.take(','));
                if (!scan.take(']')) return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    } while (scan.take(','));
    if (!scan.take('}')) return std::nullopt;
    scan.skip_space();
    // `peek` must come before `failed`: it may be the very read that fails, and an error there
    // looks like the end of the file.
    if (scan.peek() >= 0 || scan.failed || !layout.has_version || !has_rows) return std::nullopt;
    return layout;
}

// A row's bytes written straight from the record, as `encode_row` and the
// compact dump give them: the same keys in the same order, texts escaped as
// the dump escapes them. None for a setting, and for a text that is not
// UTF-8, which the dump writes with what does not read replaced.
class RowBytes {
public:
    std::string out;
    // Stays false once a text is refused. What `out` holds by then is incomplete, so
    // `row_bytes_of` gives it up.
    bool written = true;

    void key(std::string_view name) {
        // The first key opens the object, so whoever builds a row has only the closing '}' to add.
        out += first_ ? '{' : ',';
        first_ = false;
        out += '"';
        out += name;
        out += "\":";
    }
    void text(std::string_view name, std::string_view value) {
        key(name);
        written = written && quorvane_support::json::append_dumped_string(out, value);
    }
    void number(std::string_view name, std::int64_t value) {
        key(name);
        out += std::to_string(value);
    }
    void flag(std::string_view name, bool value) {
        key(name);
        out += value ? "true" : "false";
    }
    void date(std::string_view name, Timestamp at) { text(name, write_date(at)); }
    void date(std::string_view name, const std::optional<Timestamp>& at) {
        // The dereferenced time picks the overload above, so this is no recursion. An absent value
        // is still written, as null, because a row has all its keys.
        if (at) return date(name, *at);
        key(name);
        out += "null";
    }
    void id(std::string_view name, const std::optional<quorvane_storage::domain::Uuid>& id) {
        if (id) return text(name, id->text());
        key(name);
        out += "null";
    }

private:
    bool first_ = true;
};

// The order of keys here, in `encode_row` and in `written_row` has to stay the same. If
// `written_row` alone differed, its rows would fail there and go through the strict read instead,
// still read but no longer marked `as_written`.
std::optional<std::string> row_bytes_of(const SeedRecord& r) {
    RowBytes row;
    if (const auto* e = std::get_if<quorvane_storage::repository::Entry>(&r.body)) {
        row.out.reserve(e->text.size() + 512);
        row.text("type", "note");
        row.text("id", e->id.text());
        row.number("kind", static_cast<std::int64_t>(e->kind));
        row.text("text", e->text);
        row.id("categoryId", e->categoryID);
        row.date("dueDate", e->dueDate);
        row.flag("hasTime", e->hasTime);
        row.flag("done", e->done);
        row.date("completedAt", e->completedAt);
        row.flag("alarmEnabled", e->alarmEnabled);
        row.date("alarmDate", e->alarmDate);
        row.flag("isPinned", e->isPinned);
        row.flag("isLocked", e->isLocked);
        row.date("createdAt", e->createdAt);
        row.date("updatedAt", e->updatedAt);
        row.id("sourceRecordingId", e->sourceRecordingID);
    } else if (const auto* c = std::get_if<quorvane_sync::migrate::CategoryBody>(&r.body)) {
        row.text("type", "category");
        row.text("id", c->category.id.text());
        row.text("name", c->category.name);
        row.text("shortcut", c->category.shortcut);
        row.text("colorHex", c->category.colorHex);
        row.text("about", c->category.about);
        row.number("sortOrder", c->sort_order);
    } else {
        return std::nullopt;
    }
    row.date("recordCreatedAt", r.record_created_at);
    row.date("recordUpdatedAt", r.record_updated_at);
    if (!row.written) return std::nullopt;
    row.out += '}';
    return std::move(row.out);
}

// A row read the way this build writes one: every key in its place, no
// space, only the dump's own escapes. Anything else is left to the strict
// read (none answered), and so is a row that reads here but is not written
// back to the same bytes: what is answered is then the one record those
// bytes stand for, exactly as the strict read decodes it.
class WrittenRow {
public:
    // The same scheme as the compact reader: once `ok` is false, texts and literals consume
    // nothing more, so `written_row` can read all fields in a line and ask once at the end.
    explicit WrittenRow(std::string_view in) : in_(in) {}

    bool ok = true;

    void key(std::string_view name) {
        literal(first_ ? "{\"" : ",\"");
        first_ = false;
        literal(name);
        literal("\":");
    }
    std::string text() {
        std::string out;
        if (!literal("\"")) return out;
        for (;;) {
            const std::size_t stop = quote_or_backslash(in_, at_);
            // No closing quote before the row's end: the string is cut short.
            if (stop == in_.size()) {
                ok = false;
                return out;
            }
            out.append(in_.substr(at_, stop - at_));
            at_ = stop + 1;
            if (in_[stop] == '"') return out;
            if (!escape(out)) {
                ok = false;
                return out;
            }
        }
    }
    std::string text(std::string_view name) {
        key(name);
        return text();
    }
    std::int64_t number(std::string_view name) {
        key(name);
        std::int64_t value = 0;
        // `from_chars` takes leading zeros, so 007 reads as 7; the write-back in `written_row`
        // then gives other bytes and refuses it. For 1.5 it stops at the point, and the next key's
        // literal fails.
        const auto [end, error] = std::from_chars(in_.data() + at_, in_.data() + in_.size(), value);
        if (error != std::errc()) ok = false;
        at_ = static_cast<std::size_t>(end - in_.data());
        return value;
    }
    bool flag(std::string_view name) {
        key(name);
        if (literal_if("true")) return true;
        if (!literal_if("false")) ok = false;
        return false;
    }
    Timestamp date(std::string_view name) {
        key(name);
        return date_value();
    }
    // The key is consumed either way. When no null follows, the position stands at the value,
    // ready for `date_value`.
    std::optional<Timestamp> optional_date(std::string_view name) {
        if (null_at(name)) return std::nullopt;
        return date_value();
    }
    std::optional<quorvane_storage::domain::Uuid> id(std::string_view name) {
        key(name);
        return id_value();
    }
    std::optional<quorvane_storage::domain::Uuid> optional_id(std::string_view name) {
        if (null_at(name)) return std::nullopt;
        return id_value();
    }
    // The brace has to be consumed before the position is compared, so the order of the two tests
    // matters.
    bool ends() { return literal("}") && at_ == in_.size(); }

private:
    bool literal(std::string_view expected) {
        if (!literal_if(expected)) ok = false;
        return ok;
    }
    // Doesn't clear `ok`, so a caller can try one spelling and then another, as `flag` does. After
    // a failure it answers false without looking.
    bool literal_if(std::string_view expected) {
        if (!ok || in_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }
    bool null_at(std::string_view name) {
        key(name);
        return literal_if("null");
    }
    Timestamp date_value() {
        const std::string written = text();
        if (!ok) return {};
        auto at = read_date(written);
        if (!at) ok = false;
        return at ? *at : Timestamp{};
    }
    std::optional<quorvane_storage::domain::Uuid> id_value() {
        const std::string written = text();
        auto id = ok ? quorvane_storage::domain::Uuid::parse(written) : std::nullopt;
        if (!id) ok = false;
        return id;
    }
    // After a backslash: the escapes the dump writes.
    bool escape(std::string& out) {
        if (at_ >= in_.size()) return false;
        const char c = in_[at_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': {
                if (in_.substr(at_, 2) != "00" || at_ + 4 > in_.size()) return false;
                unsigned value = 0;
                const auto [end, error] = std::from_chars(in_.data() + at_ + 2, in_.data() + at_ + 4, value, 16);
                if (error != std::errc() || end != in_.data() + at_ + 4 || value >= 0x20) return false;
                out += static_cast<char>(value);
                at_ += 4;
                return true;
            }
            default: return false;
        }
    }

    std::string_view in_;
    // Must not pass the size of `in_`: `substr` throws from beyond it, while at the end itself it
    // gives an empty view.
    std::size_t at_ = 0;
    bool first_ = true;
};

// `again` false only for bytes that already read here once, written back
// to themselves: the same bytes then stand for the same record.
std::optional<SeedRecord> written_row(std::string_view bytes, bool again = true) {
    WrittenRow in(bytes);
    const std::string type = in.text("type");
    std::optional<SeedRecord> row;
    // "type" and "id" have to be the first two keys. Without an id no record can be built, so the
    // reading stops here.
    const auto id = in.ok ? in.id("id") : std::nullopt;
    if (!id) return std::nullopt;
    if (type == "note") {
        auto e = quorvane_storage::repository::Entry::make(*id, std::string(), Timestamp{});
        // A number that converts to another kind is caught by the write-back below, which writes
        // the converted one.
        e.kind = quorvane_storage::domain::entry_kind_from_stored(in.number("kind"));
        e.text = in.text("text");
        e.categoryID = in.optional_id("categoryId");
        e.dueDate = in.optional_date("dueDate");
        e.hasTime = in.flag("hasTime");
        e.done = in.flag("done");
        e.completedAt = in.optional_date("completedAt");
        e.alarmEnabled = in.flag("alarmEnabled");
        e.alarmDate = in.optional_date("alarmDate");
        e.isPinned = in.flag("isPinned");
        e.isLocked = in.flag("isLocked");
        e.createdAt = in.date("createdAt");
        e.updatedAt = in.date("updatedAt");
        e.sourceRecordingID = in.optional_id("sourceRecordingId");
        // Both record times are left empty here; they come last in either type of row and are
        // filled in below.
        row.emplace(SeedRecord{std::move(e), {}, {}});
    } else if (type == "category") {
        quorvane_sync::migrate::CategoryBody body{quorvane_storage::categories::Category{*id, {}, {}, {}, {}}, 0};
        body.category.name = in.text("name");
        body.category.shortcut = in.text("shortcut");
        body.category.colorHex = in.text("colorHex");
        body.category.about = in.text("about");
        body.sort_order = in.number("sortOrder");
        row.emplace(SeedRecord{std::move(body), {}, {}});
    } else {
        return std::nullopt;
    }
    row->record_created_at = in.date("recordCreatedAt");
    row->record_updated_at = in.date("recordUpdatedAt");
    if (!in.ok || !in.ends()) return std::nullopt;
    if (!again) return row;
    // The reader above is a little laxer than the writer. Comparing the whole row settles it, so
    // the caller can take equal bytes as proof.
    const auto written = row_bytes_of(*row);
    if (!written || *written != bytes) return std::nullopt;
    return row;
}

// A row's record, and whether its bytes are the very ones this build writes
// for that record.
struct ReadRow {
    SeedRecord record;
    bool as_written = false;
};

// The JSON counterpart of `compact::read_row`. The quick reader gives no reason when it declines,
// so an error always comes from the strict parse or from `decode_row`.
quorvane_support::Result<ReadRow, std::string> read_row(std::string_view text) {
    if (auto row = written_row(text)) return ReadRow{std::move(*row), true};
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed) return quorvane_support::fail(parsed.error().message);
    return ReadRow{QV_TRY(decode_row(*parsed)), false};
}

}  // namespace

// Empty for a setting, for which `append_row` adds nothing.
std::string row_text(const SeedRecord& record) {
    std::string out;
    compact::append_row(out, record);
    return out;
}

// The strict encoder steps in for a text that isn't UTF-8. Empty when it gives no row either.
std::string json_row_text(const SeedRecord& record) {
    if (auto bytes = row_bytes_of(record)) return std::move(*bytes);
    auto row = encode_row(record);
    return row ? marker::compact(*row) : std::string();
}

IoResult<StashWriter> StashWriter::open(const JoinStash& stash) {
    // A fault set at this point fails the open before the disk is touched.
    if (auto e = quorvane_support::faults::point_error("join_stash.write")) return quorvane_support::fail(e);
    std::error_code ec;
    // A folder already there is no error, which is why the permissions below are set in any case
    // and not just on creation. If they can't be set, nothing has been written yet.
    fs::create_directories(stash.folder(), ec);
    if (ec) return quorvane_support::fail(ec);
    // A plain copy of the notes: nobody else may list or read it.
    fs::permissions(stash.folder(), fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return quorvane_support::fail(ec);
    shell::backup_exclusion::keep_out(stash.folder(), "the join stash's folder");
    if (auto e = quorvane_support::faults::point_error("durable.replace_whole")) return quorvane_support::fail(e);
    auto file = QV_TRY(durable::WholeFile::create(stash.file()));
    const std::string head = compact::head();
    QV_TRY_VOID(file.append(head));
    StashWriter writer(std::move(file));
    // The digest in the tail covers the head too, so the sum has to begin with it, before the
    // first row.
    writer.sum_.feed(head);
    return writer;
}

// Prefix and row go into the sum in the order they go into the file. Sum and count move on before
// the appends, so after a failed append they are ahead of the file and the writer must not be
// committed. A row of 90 bytes adds 98 to the file.
IoResult<void> StashWriter::framed(std::string_view row) {
    std::string prefix;
    compact::put_u64(prefix, row.size());
    sum_.feed(prefix);
    sum_.feed(row);
    ++rows_;
    QV_TRY_VOID(file_.append(prefix));
    return file_.append(row);
}

IoResult<void> StashWriter::add(const SeedRecord& record) {
    // The buffer is kept from row to row so that its memory can be used again.
    row_.clear();
    // A setting succeeds without a byte written, and isn't counted, so the tail still agrees with
    // the rows.
    if (!compact::append_row(row_, record)) return {};
    return framed(row_);
}

// The bytes are not looked at: they must be a row as `append_row` writes it, without its prefix,
// such as `written_bytes` answers.
IoResult<void> StashWriter::add_written(std::string_view row) { return framed(row); }

IoResult<void> StashWriter::commit() {
    // Making the tail spends the sum, so a writer commits once and takes no rows afterwards.
    QV_TRY_VOID(file_.append(compact::tail(rows_, sum_)));
    return file_.commit();
}

namespace {

// A compact stash read forwards a chunk at a time up to `end` (where its
// checksum begins), every chunk summed as it is read.
class CompactScan {
public:
    CompactScan(int fd, std::uint64_t end) : fd_(fd), end_(end) {}
    bool failed = false;

    std::uint64_t offset() const noexcept { return start_ + at_; }
    // Holds whole chunks, including bytes not yet handed out, so it may be finished only once
    // `offset` has reached `end`. By then exactly the bytes before the checksum are in it.
    compact::Sum& sum() noexcept { return sum_; }
    // The next `n` bytes appended to `out`; false past the end or on a
    // failed read (noted).
    bool read(std::uint64_t n, std::string& out) {
        // Tested before the reserve, so a damaged length can't ask for more memory than the file
        // has bytes left.
        if (n > end_ - offset()) return false;
        out.reserve(out.size() + static_cast<std::size_t>(n));
        while (n > 0) {
            if (at_ == buffer_.size() && !fill()) return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size() - at_));
            out.append(buffer_, at_, take);
            at_ += take;
            n -= take;
        }
        return true;
    }

private:
    bool fill() {
        start_ += buffer_.size();
        at_ = 0;
        // The chunk stops at `end_`, which keeps the digest itself out of the sum.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, end_ - start_));
        buffer_.resize(want);
        std::size_t got = 0;
        // Unlike `Scan`, this goes on until the chunk is full, because the size is known
        // beforehand; falling short means the file ended early or a read failed.
        while (got < want) {
            const ssize_t n = ::pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(start_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        buffer_.resize(got);
        sum_.feed(buffer_);
        return got == want && got > 0;
    }
    int fd_;
    std::uint64_t end_;
    std::string buffer_;
    std::uint64_t start_ = 0;
    std::size_t at_ = 0;
    compact::Sum sum_;
};

}  // namespace

// Held through a shared pointer, so the descriptor is closed when the last `StashFile` that shares
// it is gone.
struct StashFile::Open {
    int fd = -1;
    ~Open() {
        if (fd >= 0) ::close(fd);
    }
};

// `each` gets the rows in order, but before the whole stash has been accepted. When the walk gives
// up partway, the fallback hands them over again from index 0, so what `each` gathers must bear a
// restart and counts only once a stash is returned.
StashResult<std::optional<StashFile>> StashFile::open(const fs::path& file, const EachRow& each) {
    auto opened = std::make_shared<Open>();
    opened->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened->fd < 0) {
        // No stash is an ordinary answer: an empty optional, not an error.
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<StashFile>();
        return quorvane_support::fail(StashError::from_io(rows_errno()));
    }
    StashFile stash;
    stash.open_ = opened;
    {
        struct stat st {};
        if (::fstat(opened->fd, &st) != 0) return quorvane_support::fail(StashError::from_io(rows_errno()));
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // A file shorter than the magic, even an empty one, goes the JSON way and gets its answer
        // from `decode`.
        if (size >= compact::kMagic.size()) {
            auto head = read_at(opened->fd, 0, compact::kMagic.size());
            if (!head) return quorvane_support::fail(StashError::from_io(head.error()));
            if (compact::is_compact(*head)) return open_compact(std::move(stash), size, each);
        }
    }
    Scan scan(opened->fd);
    if (auto layout = layout_of(scan)) {
        stash.places_.reserve(layout->rows.size());
        bool readable = true;
        for (std::size_t at = 0; at < layout->rows.size() && readable; ++at) {
            const auto [offset, length] = layout->rows[at];
            auto text = read_at(opened->fd, offset, length);
            // A failed read ends the open at once, while a row that doesn't decode only ends the
            // walk: the fallback then finds the reason for the refusal.
            if (!text) return quorvane_support::fail(StashError::from_io(text.error()));
            auto row = read_row(*text);
            readable = row.has_value();
            if (!readable) break;
            stash.places_.push_back(Place{offset, length, row->as_written});
            each(at, row->record);
        }
        if (readable) return std::optional<StashFile>(std::move(stash));
        stash.places_.clear();
    } else if (scan.failed) {
        return quorvane_support::fail(StashError::from_io(std::make_error_code(std::errc::io_error)));
    }
    // Whatever the scan did not take apart is read as a whole document: the
    // same rows, or the same refusal, as every other read of the stash.
    auto bytes = marker::read(file);
    if (!bytes) return quorvane_support::fail(StashError::from_io(bytes.error()));
    // The file is read by its path this time; if it is gone by now, the answer is the same as for
    // one that wasn't there.
    if (!*bytes) return std::optional<StashFile>();
    auto rows = decode(**bytes);
    if (!rows) return quorvane_support::fail(std::move(rows).error());
    for (std::size_t at = 0; at < rows->size(); ++at) each(at, (*rows)[at]);
    stash.whole_ = std::make_shared<const Rows>(std::move(*rows));
    return std::optional<StashFile>(std::move(stash));
}

StashResult<std::optional<StashFile>> StashFile::open_compact(StashFile stash, std::uint64_t size,
                                                              const EachRow& each) {
    const int fd = stash.open_->fd;
    // Moves `stash` away on success, so each use of it has to be a return.
    const auto read_whole = [&]() -> StashResult<std::optional<StashFile>> {
        // Refused, or not taken apart here: read whole, for the same rows or
        // the same refusal as every other read of the stash.
        stash.places_.clear();
        auto bytes = read_at(fd, 0, static_cast<std::size_t>(size));
        if (!bytes) return quorvane_support::fail(StashError::from_io(bytes.error()));
        auto rows = decode(*bytes);
        if (!rows) return quorvane_support::fail(std::move(rows).error());
        for (std::size_t at = 0; at < rows->size(); ++at) each(at, (*rows)[at]);
        stash.whole_ = std::make_shared<const Rows>(std::move(*rows));
        return std::optional<StashFile>(std::move(stash));
    };
    if (size < compact::kHeadSize + compact::kTailSize) return read_whole();
    const std::uint64_t end = size - compact::kDigestSize;
    CompactScan scan(fd, end);
    std::string bytes;
    if (!scan.read(compact::kHeadSize, bytes) || compact::head_refusal(bytes)) return read_whole();
    // Set ahead of the walk and taken back before the fallback.
    stash.compact_ = true;
    // One row of 90 bytes makes a file of 158, so `end` is 126. The row's place is offset 20,
    // length 90; the mark is read at 110 and the count at 118, which leaves the offset at 126,
    // equal to `end`.
    for (;;) {
        bytes.clear();
        if (!scan.read(8, bytes)) break;
        const std::uint64_t length = compact::get_u64(bytes, 0);
        if (length == compact::kTailMark) {
            bytes.clear();
            // The count must be the last thing before the digest, and it must agree with the
            // places gathered.
            if (!scan.read(8, bytes) || scan.offset() != end || compact::get_u64(bytes, 0) != stash.places_.size())
                break;
            auto digest = read_at(fd, end, compact::kDigestSize);
            if (!digest) return quorvane_support::fail(StashError::from_io(digest.error()));
            if (*digest != scan.sum().finish()) break;
            return std::optional<StashFile>(std::move(stash));
        }
        const std::uint64_t offset = scan.offset();
        bytes.clear();
        // `offset` is at most `end`, so the subtraction can't wrap. This and the other breaks all
        // lead to the same fallback.
        if (length > end - offset || !scan.read(length, bytes)) break;
        auto row = compact::read_row(bytes);
        if (!row) break;
        stash.places_.push_back(Place{offset, length, row->canonical});
        each(stash.places_.size() - 1, row->record);
    }
    // A failed read is told as such; without this test the fallback would run after a disk error
    // too.
    if (scan.failed) return quorvane_support::fail(StashError::from_io(std::make_error_code(std::errc::io_error)));
    stash.compact_ = false;
    return read_whole();
}

std::size_t StashFile::size() const noexcept { return whole_ ? whole_->size() : places_.size(); }

// None means that there are no compact bytes to give, as for a JSON stash or one held whole; the
// caller then has `row`. `at` must be below `size`, which isn't checked.
std::optional<StashResult<std::string>> StashFile::row_bytes(std::size_t at) const {
    if (whole_ || !compact_) return std::nullopt;
    auto text = read_at(open_->fd, places_[at].offset, places_[at].length);
    if (!text) return StashResult<std::string>(quorvane_support::fail(StashError::from_io(text.error())));
    return StashResult<std::string>(std::move(*text));
}

std::optional<StashResult<std::string>> StashFile::written_bytes(std::size_t at) const {
    // A row that isn't canonical is held back here: copied as it stands, it would keep bytes that
    // `append_row` doesn't write. It has to go through `row` and `add` instead.
    if (whole_ || !compact_ || !places_[at].as_written) return std::nullopt;
    return row_bytes(at);
}

StashResult<SeedRecord> StashFile::row(std::size_t at) const {
    // A copy, since the rows held whole are shared and const.
    if (whole_) return (*whole_)[at];
    auto text = read_at(open_->fd, places_[at].offset, places_[at].length);
    if (!text) return quorvane_support::fail(StashError::from_io(text.error()));
    if (compact_) {
        // The open read these very bytes (the file it holds is never written
        // again in place), the checksum of the whole with them.
        auto row = compact::read_row(*text);
        if (!row) return quorvane_support::fail(StashError::unreadable(row.error()));
        return std::move(row->record);
    }
    // The open read these very bytes (the file it holds is never written
    // again in place): a row it found as this build writes it is that record.
    if (places_[at].as_written) {
        // `false` skips the write-back, which the open has already done for this row. Should the
        // quick read decline after all, the full read below still answers.
        if (auto row = written_row(*text, false)) return std::move(*row);
    }
    auto row = read_row(*text);
    if (!row) return quorvane_support::fail(StashError::unreadable(row.error()));
    return std::move(row->record);
}

}  // namespace quorvane::sync::join_stash
