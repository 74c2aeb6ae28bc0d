/*
 * Turns seed records into stash bytes and back, and manages the stash file together with its
 * set-aside and unreadable copies. Saving runs from records through document() to a whole-file
 * replacement; loading runs from marker::read through decode(), which picks the compact or the
 * JSON reader. The locking methods take the one mutex from files() and then use the unlocked
 * write(), read(), moved_aside() and aside(). That mutex isn't recursive, so a method holding it
 * must not call another that takes it. I/O errors and unreadable content are kept apart because
 * the recovery methods act on unreadable content alone.
 */
#include "sync/join_stash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include <date/date.h>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_sync/sync.hpp>

#include "diag/log.hpp"
#include "dto/instant.hpp"
#include "durable/durable.hpp"
#include "quorvane_support/faults.hpp"
#include "quorvane_support/strict_json.hpp"
#include "shell/services/backup_exclusion.hpp"
#include "sync/join_stash_compact.hpp"
#include "sync/join_stash_rows.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync::join_stash {

namespace fs = std::filesystem;
using nlohmann::json;
using ojson = nlohmann::ordered_json;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_sync::migrate::CategoryBody;

namespace {

// Captures errno at the moment of the call, so nothing that may change errno can run between the
// failing system call and this.
std::error_code stash_errno() { return {errno, std::generic_category()}; }
std::error_code stash_point(std::string_view site) { return quorvane_support::faults::point_error(site); }

// Nesting limit for the strict JSON parser. The stash's JSON form goes three levels deep
// (document, rows array, row), so 8 leaves room.
constexpr std::size_t kStashDepth = 8;

// These names must match the keys encode_row writes for a note: a field added there but not here
// makes decode refuse the JSON form as having an unknown field. "type" is listed because the whole
// row is checked, and each optional key must also stand in this set, since keys_of looks for
// unknown keys here.
const std::set<std::string> kNoteKeys = {
    "type",      "id",          "kind",         "text",     "categoryId",        "dueDate",
    "hasTime",   "done",        "completedAt",  "alarmEnabled", "alarmDate",      "isPinned",
    "isLocked",  "createdAt",   "updatedAt",    "sourceRecordingId", "recordCreatedAt", "recordUpdatedAt"};
const std::set<std::string> kNoteOptional = {"categoryId", "dueDate", "completedAt", "alarmDate",
                                             "sourceRecordingId"};
const std::set<std::string> kCategoryKeys = {"type",     "id",        "name",           "shortcut",       "colorHex",
                                             "about",    "sortOrder", "recordCreatedAt", "recordUpdatedAt"};

ojson optional_date(const std::optional<Timestamp>& at) { return at ? ojson(write_date(*at)) : ojson(nullptr); }
ojson optional_id(const std::optional<Uuid>& id) { return id ? ojson(id->text()) : ojson(nullptr); }

using Reason = quorvane_support::Result<void, std::string>;

// Checks names only, not values: first that no key is unknown, then that each required key is
// there. The field readers below depend on it, because they fetch with row.at(), which throws when
// the key is absent.
Reason keys_of(const json& row, const std::set<std::string>& allowed, const std::set<std::string>& optional) {
    for (const auto& [key, value] : row.items()) {
        (void)value;
        if (!allowed.count(key)) return quorvane_support::fail("unknown field `" + key + "`");
    }
    for (const auto& key : allowed)
        if (!row.contains(key) && !optional.count(key)) return quorvane_support::fail("missing field `" + key + "`");
    return {};
}

std::string wrong_type(const char* key) { return std::string("invalid type for field `") + key + "`"; }

quorvane_support::Result<std::string, std::string> text(const json& row, const char* key) {
    const auto& v = row.at(key);
    if (!v.is_string()) return quorvane_support::fail(wrong_type(key));
    return v.get<std::string>();
}

quorvane_support::Result<bool, std::string> flag(const json& row, const char* key) {
    const auto& v = row.at(key);
    if (!v.is_boolean()) return quorvane_support::fail(wrong_type(key));
    return v.get<bool>();
}

quorvane_support::Result<std::int64_t, std::string> integer(const json& row, const char* key) {
    const auto& v = row.at(key);
    // The JSON library also calls an unsigned value an integer, so the unsigned case has to come
    // first to catch overflow. 9223372036854775807 passes, while 9223372036854775808 is refused
    // instead of wrapping to a negative number.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return quorvane_support::fail(wrong_type(key));
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (!v.is_number_integer()) return quorvane_support::fail(wrong_type(key));
    return v.get<std::int64_t>();
}

quorvane_support::Result<Uuid, std::string> id_of(const json& row, const char* key) {
    auto t = QV_TRY(text(row, key));
    auto id = Uuid::parse(t);
    if (!id) return quorvane_support::fail(std::string("an id that doesn't parse"));
    return *id;
}

quorvane_support::Result<std::optional<Uuid>, std::string> optional_id_of(const json& row, const char* key) {
    // An absent key and a null both mean "no value"; encode_row writes null. A value that is
    // present but malformed is still an error and isn't treated as missing.
    if (!row.contains(key) || row.at(key).is_null()) return std::optional<Uuid>();
    return std::optional<Uuid>(QV_TRY(id_of(row, key)));
}

quorvane_support::Result<Timestamp, std::string> date_of(const json& row, const char* key) {
    auto t = QV_TRY(text(row, key));
    return read_date(t);
}

quorvane_support::Result<std::optional<Timestamp>, std::string> optional_date_of(const json& row, const char* key) {
    if (!row.contains(key) || row.at(key).is_null()) return std::optional<Timestamp>();
    return std::optional<Timestamp>(QV_TRY(date_of(row, key)));
}

quorvane_support::Result<SeedRecord, std::string> note_row(const json& row) {
    QV_TRY_VOID(keys_of(row, kNoteKeys, kNoteOptional));
    // The empty text and zero time are placeholders that the lines below overwrite. The id is
    // parsed first because Entry::make needs it; the first field that fails ends the function with
    // its reason.
    Entry e = Entry::make(QV_TRY(id_of(row, "id")), std::string(), Timestamp{});
    e.kind = quorvane_storage::domain::entry_kind_from_stored(QV_TRY(integer(row, "kind")));
    e.text = QV_TRY(text(row, "text"));
    e.categoryID = QV_TRY(optional_id_of(row, "categoryId"));
    e.dueDate = QV_TRY(optional_date_of(row, "dueDate"));
    e.hasTime = QV_TRY(flag(row, "hasTime"));
    e.done = QV_TRY(flag(row, "done"));
    e.completedAt = QV_TRY(optional_date_of(row, "completedAt"));
    e.alarmEnabled = QV_TRY(flag(row, "alarmEnabled"));
    e.alarmDate = QV_TRY(optional_date_of(row, "alarmDate"));
    e.isPinned = QV_TRY(flag(row, "isPinned"));
    e.isLocked = QV_TRY(flag(row, "isLocked"));
    e.createdAt = QV_TRY(date_of(row, "createdAt"));
    e.updatedAt = QV_TRY(date_of(row, "updatedAt"));
    e.sourceRecordingID = QV_TRY(optional_id_of(row, "sourceRecordingId"));
    SeedRecord r{std::move(e), {}, {}};
    r.record_created_at = QV_TRY(date_of(row, "recordCreatedAt"));
    r.record_updated_at = QV_TRY(date_of(row, "recordUpdatedAt"));
    return r;
}

quorvane_support::Result<SeedRecord, std::string> category_row(const json& row) {
    QV_TRY_VOID(keys_of(row, kCategoryKeys, {}));
    CategoryBody body{quorvane_storage::categories::Category{QV_TRY(id_of(row, "id")), {}, {}, {}, {}}, 0};
    body.category.name = QV_TRY(text(row, "name"));
    body.category.shortcut = QV_TRY(text(row, "shortcut"));
    body.category.colorHex = QV_TRY(text(row, "colorHex"));
    body.category.about = QV_TRY(text(row, "about"));
    body.sort_order = QV_TRY(integer(row, "sortOrder"));
    SeedRecord r{std::move(body), {}, {}};
    r.record_created_at = QV_TRY(date_of(row, "recordCreatedAt"));
    r.record_updated_at = QV_TRY(date_of(row, "recordUpdatedAt"));
    return r;
}

// Gives no id when the record is of the other kind. An empty optional never equals a string, so
// drop() can compare the result directly, and a category that shares its id with a note isn't
// dropped in the note's place.
std::optional<std::string> record_id(const SeedRecord& r, bool note) {
    if (note) {
        if (const auto* e = std::get_if<Entry>(&r.body)) return e->id.text();
    } else if (const auto* c = std::get_if<CategoryBody>(&r.body)) {
        return c->category.id.text();
    }
    return std::nullopt;
}

// A folder that can't be opened, such as one that was never created, gives an empty list and no
// error, so callers see it as having no copies.
std::vector<fs::path> listing(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Keeps prefix and suffix from overlapping, and the subtraction below from wrapping.
        // "join-stash.aside.json" has 21 characters and would pass both comparisons by sharing one
        // dot, but prefix and suffix need 17 + 5 = 22, so it is skipped.
        if (name.size() < prefix.size() + suffix.size()) continue;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (!suffix.empty() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        found.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes results repeatable. The order is by bytes,
    // not by number: unreadable-10 comes before unreadable-2.
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return found;
}

IoResult<void> unlink_gone_ok(const fs::path& path) {
    if (auto e = stash_point("join_stash.unlink")) return quorvane_support::fail(e);
    // ENOENT counts as done, so a deletion can be repeated after an interrupted run. The parent
    // folder is flushed in either case, and that flush decides the result.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return quorvane_support::fail(stash_errno());
    return durable::flush_folder(path.parent_path());
}

IoResult<void> remove_all_of(const std::vector<fs::path>& paths) {
    // Stops at the first failure and leaves the remaining paths in place; a later call lists the
    // folder again and picks them up.
    for (const auto& p : paths) QV_TRY_VOID(unlink_gone_ok(p));
    return {};
}

// The refusal of a second set-aside stash: an already-exists error with a
// text of its own.
class StashCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "join stash"; }
    std::string message(int) const override { return "a join stash is already set aside"; }
    // Lets callers test the code against std::errc::file_exists without knowing this category.
    std::error_condition default_error_condition(int) const noexcept override {
        return std::errc::file_exists;
    }
};

std::error_code already_set_aside() {
    // An error_code keeps only a pointer to its category, and categories compare by address, so
    // there must be one object that outlives the codes handed out. The value 1 matters too: an
    // error_code of 0 tests as no error.
    static const StashCategory category;
    return {1, category};
}

// lstat doesn't follow links, so a dangling symlink still counts as a name in use.
bool stash_file_exists(const fs::path& p) {
    struct stat info {};
    return ::lstat(p.c_str(), &info) == 0;
}

}  // namespace

std::string StashError::text() const {
    // A reason, when set, replaces the system message even for an I/O error. holding() uses this,
    // and its missing stash reads "the join stash: no join stash".
    if (kind == Kind::Io) return "the join stash: " + (reason.empty() ? io.message() : reason);
    return "the join stash can't be read: " + reason;
}

std::string HoldError::text() const {
    if (stash) return stash->text();
    return sync ? sync->message() : std::string("the join stash");
}

std::mutex& files() noexcept {
    // One mutex serves every JoinStash, whatever its folder, since these objects are built on the
    // spot and hold nothing but a path. As a function-local static it is initialised on first use,
    // in a thread-safe way.
    static std::mutex mutex;
    return mutex;
}

std::string write_date(Timestamp at) {
    // Floor, not truncation toward zero, keeps the time of day from going negative before 1970.
    // One second before the epoch falls on day -1 with 23:59:59 left over, giving
    // 1969-12-31T23:59:59.000000000Z.
    const auto day = std::chrono::floor<date::days>(at);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::microseconds> tod{at - day};
    char buffer[64];
    // Six digits come from the microseconds and three are literal zeros: half a second is written
    // as ".500000000Z".
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%06lld000Z", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                  static_cast<int>(tod.seconds().count()), static_cast<long long>(tod.subseconds().count()));
    return buffer;
}

quorvane_support::Result<Timestamp, std::string> read_date(std::string_view text) {
    auto at = dto::parse_rfc3339(text);
    // Text that parses can still be refused: a valid date outside the notebook's range would
    // otherwise enter the rows and reach the notebook.
    if (!at) return quorvane_support::fail(std::move(at).error());
    if (!dto::in_notebook_range(*at)) return quorvane_support::fail(std::string(dto::out_of_notebook_range));
    return *at;
}

std::optional<ojson> encode_row(const SeedRecord& r) {
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of keys in the output. Optional fields without a value are written as null, not left out.
    ojson row = ojson::object();
    if (const auto* e = std::get_if<Entry>(&r.body)) {
        row["type"] = "note";
        row["id"] = e->id.text();
        row["kind"] = static_cast<std::int64_t>(e->kind);
        row["text"] = e->text;
        row["categoryId"] = optional_id(e->categoryID);
        row["dueDate"] = optional_date(e->dueDate);
        row["hasTime"] = e->hasTime;
        row["done"] = e->done;
        row["completedAt"] = optional_date(e->completedAt);
        row["alarmEnabled"] = e->alarmEnabled;
        row["alarmDate"] = optional_date(e->alarmDate);
        row["isPinned"] = e->isPinned;
        row["isLocked"] = e->isLocked;
        row["createdAt"] = write_date(e->createdAt);
        row["updatedAt"] = write_date(e->updatedAt);
        row["sourceRecordingId"] = optional_id(e->sourceRecordingID);
    } else if (const auto* c = std::get_if<CategoryBody>(&r.body)) {
        row["type"] = "category";
        row["id"] = c->category.id.text();
        row["name"] = c->category.name;
        row["shortcut"] = c->category.shortcut;
        row["colorHex"] = c->category.colorHex;
        row["about"] = c->category.about;
        row["sortOrder"] = c->sort_order;
    } else {
        return std::nullopt;  // a synced setting travels on its own
    }
    row["recordCreatedAt"] = write_date(r.record_created_at);
    row["recordUpdatedAt"] = write_date(r.record_updated_at);
    return row;
}

ojson encode(std::span<const SeedRecord> records) {
    ojson rows = ojson::array();
    for (const auto& r : records) {
        if (auto row = encode_row(r)) rows.push_back(std::move(*row));
    }
    return rows;
}

std::string json_document(std::span<const SeedRecord> records) {
    ojson doc = ojson::object();
    doc["version"] = 1;
    doc["rows"] = encode(records);
    return marker::compact(doc);
}

std::string document(std::span<const SeedRecord> records) {
    std::string out = compact::head();
    // Builds the head, then each row behind its length as a 64-bit number, then the tail. The row
    // is encoded into its own buffer first because its length has to precede it.
    compact::Sum sum;
    std::uint64_t count = 0;
    std::string row;
    for (const auto& r : records) {
        row.clear();
        // A record that append_row declines gets neither a length nor a place in the count: three
        // records with one declined give two framed rows and a count of 2. The buffer is cleared
        // before each row because append_row adds to what is there.
        if (!compact::append_row(row, r)) continue;
        compact::put_u64(out, row.size());
        out += row;
        ++count;
    }
    // Fed once, after the last row and before the tail, so the checksum covers the head, the
    // lengths and the rows but not itself. Bytes added to the body after this line would not be
    // covered.
    sum.feed(out);
    out += compact::tail(count, sum);
    return out;
}

quorvane_support::Result<SeedRecord, std::string> decode_row(const json& row) {
    if (!row.is_object()) return quorvane_support::fail(std::string("a row that is not an object"));
    const auto type = row.find("type");
    if (type == row.end()) return quorvane_support::fail(std::string("missing field `type`"));
    // Comparing a JSON value with a string is simply false when the value has another type, so a
    // numeric "type" ends as an unknown variant instead of throwing.
    if (*type == "note") return note_row(row);
    if (*type == "category") return category_row(row);
    return quorvane_support::fail(std::string("unknown variant of field `type`"));
}

StashResult<Rows> decode(std::string_view bytes) {
    // Both forms are stored under the same file name, so only the bytes can tell them apart.
    if (compact::is_compact(bytes)) return compact::decode(bytes);
    auto doc = quorvane_support::json::parse_strict(bytes, kStashDepth);
    if (!doc) return quorvane_support::fail(StashError::unreadable(doc.error().message));
    if (!doc->is_object()) return quorvane_support::fail(StashError::unreadable("the stash is not an object"));
    for (const auto& [key, value] : doc->items()) {
        (void)value;
        if (key != "version" && key != "rows")
            return quorvane_support::fail(StashError::unreadable("unknown field `" + key + "`"));
    }
    const auto version = doc->find("version");
    const auto rows = doc->find("rows");
    if (version == doc->end()) return quorvane_support::fail(StashError::unreadable("missing field `version`"));
    if (rows == doc->end()) return quorvane_support::fail(StashError::unreadable("missing field `rows`"));
    // Checks type and range only. Here -1 and 1.0 are wrong types, while 2 passes and is refused
    // further down as "version 2".
    if (!version->is_number_unsigned() || version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return quorvane_support::fail(StashError::unreadable(wrong_type("version")));
    if (!rows->is_array()) return quorvane_support::fail(StashError::unreadable(wrong_type("rows")));
    // The whole document is checked before its version: a row of another
    // build's shape reads as that, not as the version.
    for (const auto& row : *rows) {
        if (!row.is_object()) return quorvane_support::fail(StashError::unreadable("a row that is not an object"));
        const auto type = row.find("type");
        const bool note = type != row.end() && *type == "note";
        const bool category = type != row.end() && *type == "category";
        if (!note && !category)
            return quorvane_support::fail(StashError::unreadable(
                type == row.end() ? "missing field `type`" : "unknown variant of field `type`"));
        if (auto keys = keys_of(row, note ? kNoteKeys : kCategoryKeys, note ? kNoteOptional : std::set<std::string>{});
            !keys)
            return quorvane_support::fail(StashError::unreadable(keys.error()));
    }
    if (version->get<std::uint64_t>() != 1)
        return quorvane_support::fail(StashError::unreadable("version " + std::to_string(version->get<std::uint64_t>())));
    Rows out;
    out.reserve(rows->size());
    for (const auto& row : *rows) {
        // decode_row checks the keys again because it can also be called by itself. At this point
        // the keys of all rows have passed, so what can still fail is a value, such as an id or a
        // date; one such failure refuses the whole stash and returns no partial rows.
        auto r = decode_row(row);
        if (!r) return quorvane_support::fail(StashError::unreadable(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

JoinStash JoinStash::beside(const fs::path& notebook) { return JoinStash(folder_beside(notebook)); }

IoResult<void> JoinStash::write(std::span<const SeedRecord> records) const {
    if (auto e = stash_point("join_stash.write")) return quorvane_support::fail(e);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return quorvane_support::fail(ec);
    // A plain copy of the notes: nobody else may list or read it.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return quorvane_support::fail(ec);
    // Done before any data is written, so the folder has been handled by the time the file appears
    // in it. The write goes on whatever comes of this step.
    shell::backup_exclusion::keep_out(folder_, "the join stash's folder");
    // Replaces the file as a whole with the encoding of exactly these records; nothing is merged
    // with what the stash held before.
    return durable::replace_whole(file(), document(records));
}

// Has three outcomes: rows, an empty optional when there is no stash, and an error that says
// whether the file couldn't be read or its content couldn't be decoded.
StashResult<std::optional<Rows>> JoinStash::read() const {
    auto bytes = marker::read(file());
    if (!bytes) {
        // A path component that is a plain file means no stash can exist below it, so this is
        // reported as none and not as a failure.
        if (bytes.error() == std::errc::not_a_directory) return std::optional<Rows>();
        return quorvane_support::fail(StashError::from_io(bytes.error()));
    }
    if (!*bytes) return std::optional<Rows>();
    auto rows = decode(**bytes);
    if (!rows) return quorvane_support::fail(std::move(rows).error());
    return std::optional<Rows>(std::move(*rows));
}

std::vector<fs::path> JoinStash::moved_aside() const { return listing(folder_, kAsidePrefix, ".json"); }
std::vector<fs::path> JoinStash::aside() const { return listing(folder_, kUnreadablePrefix, ""); }

bool JoinStash::is_pending() const { return stash_file_exists(file()); }

// True for a stash or for unreadable copies. Stashes set aside under a key don't count. The mutex
// is taken only once the unlocked check finds no stash.
bool JoinStash::waits() const {
    if (is_pending()) return true;
    std::lock_guard lock(files());
    return !aside().empty();
}

StashResult<std::optional<Rows>> JoinStash::load() const {
    std::lock_guard lock(files());
    return read();
}

IoResult<void> JoinStash::save(std::span<const SeedRecord> records) const {
    std::lock_guard lock(files());
    return write(records);
}

IoResult<void> JoinStash::remove() const {
    std::lock_guard lock(files());
    return unlink_gone_ok(file());
}

IoResult<std::optional<fs::path>> JoinStash::set_aside(const std::string& key) const {
    std::lock_guard lock(files());
    // Checked before the stash itself, so a leftover set-aside stash causes a refusal even when
    // there is nothing to move now. This keeps at most one set aside by this method;
    // recover_aside() or delete_asides() clears the way.
    if (!moved_aside().empty())
        return quorvane_support::fail(already_set_aside());
    if (!stash_file_exists(file())) return std::optional<fs::path>();
    const fs::path to = folder_ / (std::string(kAsidePrefix) + key + ".json");
    QV_TRY_VOID(durable::rename(file(), to));
    return std::optional<fs::path>(to);
}

IoResult<void> JoinStash::recover_aside(const std::optional<std::string>& key) const {
    // Without a key nothing is touched, not even stale set-aside stashes.
    if (!key) return {};
    std::lock_guard lock(files());
    const std::string kept = std::string(kAsidePrefix) + *key + ".json";
    for (const auto& p : moved_aside()) {
        if (p.filename() == kept) {
            // The set-aside stash returns only if its place is free; otherwise both files stay,
            // because a rename would overwrite the current stash. With stashes under keys a and b,
            // no current stash and key b, a's file is deleted and b's becomes the stash again.
            if (!stash_file_exists(file())) QV_TRY_VOID(durable::rename(p, file()));
        } else {
            QV_TRY_VOID(unlink_gone_ok(p));
        }
    }
    return {};
}

IoResult<void> JoinStash::delete_asides() const {
    std::lock_guard lock(files());
    return remove_all_of(moved_aside());
}

IoResult<void> JoinStash::delete_unreadable(const fs::path& copy) const {
    std::lock_guard lock(files());
    return unlink_gone_ok(copy);
}

IoResult<void> JoinStash::delete_unreadables() const {
    std::lock_guard lock(files());
    return remove_all_of(aside());
}

std::optional<std::pair<fs::path, Rows>> JoinStash::readable_unreadable() const {
    std::lock_guard lock(files());
    // Tries the copies in byte order and returns the first that decodes now, with its path so the
    // caller can pass it to delete_unreadable(). Copies that are gone or still don't decode are
    // skipped, and no file is changed.
    for (const auto& p : aside()) {
        auto bytes = marker::read(p);
        if (!bytes || !*bytes) continue;
        auto rows = decode(**bytes);
        if (rows) return std::make_pair(p, std::move(*rows));
    }
    return std::nullopt;
}

StashResult<void> JoinStash::drop(bool note, const std::string& id) const {
    std::lock_guard lock(files());
    // Read and written again a row at a time: a large stash is never held.
    std::vector<std::size_t> going;
    // The first pass only notes the positions of matching rows, duplicates of the id included. A
    // stash that fails to open or decode here returns its error before a writer exists.
    auto stash = QV_TRY(StashFile::open(file(), [&](std::size_t at, const SeedRecord& r) {
        if (record_id(r, note) == id) going.push_back(at);
    }));
    // With no stash or no match the file is left as it is, without a rewrite.
    if (!stash || going.empty()) return {};
    auto writer = StashWriter::open(*this);
    if (!writer) return quorvane_support::fail(StashError::from_io(writer.error()));
    // Walks rows and positions together, which relies on `going` being in ascending order. For
    // four rows with going = {1, 3}, rows 0 and 2 are written again and `next` ends at 2.
    for (std::size_t at = 0, next = 0; at < stash->size(); ++at) {
        if (next < going.size() && going[next] == at) {
            ++next;
            continue;
        }
        auto row = QV_TRY(stash->row(at));
        if (auto added = writer->add(row); !added) return quorvane_support::fail(StashError::from_io(added.error()));
    }
    if (auto written = writer->commit(); !written) return quorvane_support::fail(StashError::from_io(written.error()));
    return {};
}

StashResult<void> JoinStash::drop_entry(const std::string& id) const { return drop(true, id); }
StashResult<void> JoinStash::drop_category(const std::string& id) const { return drop(false, id); }

StashResult<std::size_t> JoinStash::waiting(quorvane_storage::Connection& conn) const {
    // load() takes and releases the mutex itself, so the notebook is read below without it. That
    // keeps to the rule that no notebook lock is taken while files() is held.
    auto stash = QV_TRY(load());
    if (!stash) return std::size_t{0};
    auto entries = quorvane_storage::repository::all_without_vectors(conn);
    auto categories = quorvane_storage::categories::all(conn);
    // If the notebook can't be read, nothing can be shown to have arrived, so every row counts as
    // waiting.
    if (!entries || !categories) return stash->size();
    std::unordered_map<std::string, std::int64_t> updated;
    for (const auto& e : *entries)
        updated.emplace(e.id.text(),
                        std::chrono::floor<std::chrono::milliseconds>(e.updatedAt).time_since_epoch().count());
    // Holds pointers into `categories`, which must stay alive and unchanged while the map is in
    // use.
    std::unordered_map<std::string, const quorvane_storage::categories::Category*> by_id;
    for (const auto& c : *categories) by_id.emplace(c.id.text(), &c);
    std::size_t count = 0;
    for (const auto& r : *stash) {
        if (const auto* e = std::get_if<Entry>(&r.body)) {
            const auto found = updated.find(e->id.text());
            // Both sides are cut to whole milliseconds, so finer differences don't count: a row at
            // .123900 against a note at .123000 compares 123 with 123 and isn't waiting.
            const auto row_ms =
                std::chrono::floor<std::chrono::milliseconds>(r.record_updated_at).time_since_epoch().count();
            // A note waits when it is absent from the notebook or strictly older there. Equal
            // times count as arrived, whatever the text says.
            if (found == updated.end() || found->second < row_ms) ++count;
        } else if (const auto* c = std::get_if<CategoryBody>(&r.body)) {
            const auto found = by_id.find(c->category.id.text());
            if (found == by_id.end()) {
                ++count;
                continue;
            }
            const auto& here = *found->second;
            // Categories are compared by content, not by time. Sort order is left out, so a
            // category that was merely reordered doesn't count as waiting.
            if (here.name != c->category.name || here.shortcut != c->category.shortcut ||
                here.colorHex != c->category.colorHex || here.about != c->category.about)
                ++count;
        }
    }
    return count;
}

StashResult<void> JoinStash::set_aside_and_rebuild(const RowsOf& rows_of) const {
    std::lock_guard lock(files());
    auto stash = read();
    // Covers a missing stash as well as a readable one: neither needs rebuilding.
    if (stash) return {};
    // An I/O error says nothing about the content, so the stash isn't replaced on the strength of
    // it.
    if (stash.error().kind == StashError::Kind::Io) return quorvane_support::fail(std::move(stash).error());
    // Fetched before any file changes, so a failure here leaves the stash as it was. The callback
    // runs with files() held and must not call a method that locks it.
    auto rows = rows_of();
    if (!rows) return quorvane_support::fail(StashError::unreadable(rows.error()));
    auto bytes = marker::read(file());
    if (!bytes) return quorvane_support::fail(StashError::from_io(bytes.error()));
    if (!*bytes) return quorvane_support::fail(StashError::from_io(std::make_error_code(std::errc::no_such_file_or_directory)));
    // A copy of these very bytes may be there already, made by a run that
    // stopped before the rewrite: it is kept, and no second one is made.
    std::optional<fs::path> already;
    for (const auto& p : aside()) {
        auto held = marker::read(p);
        if (held && *held && **held == **bytes) already = p;
    }
    fs::path copy;
    // Looks for the first free number, and is skipped when an identical copy was found. With
    // unreadable-0 and unreadable-1 taken, the copy becomes unreadable-2.
    for (unsigned n = 0; !already; ++n) {
        copy = folder_ / (std::string(kUnreadablePrefix) + std::to_string(n) + ".json");
        if (!stash_file_exists(copy)) break;
    }
    IoResult<void> done;
    if (!already) {
        // The copy has to be complete before write() replaces the stash; in the other order, a
        // stop in between would lose the unreadable bytes.
        done = durable::replace_whole(copy, **bytes);
    }
    if (done) done = write(*rows);
    if (!done && !already) {
        // The copy goes only while the unreadable stash itself still stands.
        auto again = read();
        if (!again && again.error().kind == StashError::Kind::Unreadable) (void)::unlink(copy.c_str());
    }
    if (!done) return quorvane_support::fail(StashError::from_io(done.error()));
    return {};
}

StashResult<StashPlace> JoinStash::keep_if_unreadable() const {
    std::lock_guard lock(files());
    auto stash = read();
    if (stash) return StashPlace::Stays;
    if (stash.error().kind == StashError::Kind::Io) return quorvane_support::fail(std::move(stash).error());
    for (unsigned n = 0;; ++n) {
        const fs::path copy = folder_ / (std::string(kUnreadablePrefix) + std::to_string(n) + ".json");
        if (stash_file_exists(copy)) continue;
        // Moves the file where set_aside_and_rebuild() copies it, so afterwards is_pending() is
        // false while waits() stays true because of the copy.
        if (auto moved = durable::rename(file(), copy); !moved)
            return quorvane_support::fail(StashError::from_io(moved.error()));
        return StashPlace::MovedAside;
    }
}

quorvane_support::Result<Rows, HoldError> JoinStash::holding(quorvane_storage::Connection& conn,
                                                            Timestamp now) const {
    std::lock_guard lock(files());
    auto stash = read();
    if (!stash) return quorvane_support::fail(HoldError{std::move(stash).error(), std::nullopt});
    if (!*stash) {
        // Here a missing stash is an error, unlike in load(): there are no rows to bring up to
        // date. The code stays "no such file" for callers that test it, and the reason supplies
        // the text.
        auto none = StashError::from_io(std::make_error_code(std::errc::no_such_file_or_directory));
        none.reason = "no join stash";
        return quorvane_support::fail(HoldError{std::move(none), std::nullopt});
    }
    // Runs on the caller's connection with files() held, so the notebook lock must already have
    // been taken before this method is called.
    auto held = quorvane_sync::migrate::join_stash_as_held(conn, **stash, now);
    if (!held) return quorvane_support::fail(HoldError{std::nullopt, std::move(held).error()});
    // Compared as the stash keeps them: embeddings are never stashed.
    if (document(*held) != document(**stash)) {
        if (auto written = write(*held); !written)
            return quorvane_support::fail(HoldError{StashError::from_io(written.error()), std::nullopt});
    }
    return std::move(*held);
}

void forget_all(const fs::path& notebook) {
    const JoinStash stash = JoinStash::beside(notebook);
    auto warn = [](diag::Word event, const std::error_code& e) {
        diag::warn("sync", event, {{"error", diag::Value::error(e.message())}});
    };
    // Each call locks files() for itself, so forget_all must be entered without it. The results
    // are looked at one by one, and a stash that can't be deleted doesn't keep the copies from
    // going.
    if (auto gone = stash.remove(); !gone) warn("join_stash_stays_for_now", gone.error());
    if (auto gone = stash.delete_unreadables(); !gone) warn("set_aside_join_stash_stays_for_now", gone.error());
    if (auto gone = stash.delete_asides(); !gone) warn("join_stash_move_set_aside_stays_for_now", gone.error());
}

fs::path folder_beside(const fs::path& notebook) { return notebook.parent_path() / kFolder; }

bool is_pending(const fs::path& folder) { return JoinStash(folder).is_pending(); }

quorvane_support::Result<void, std::string> drop_entry(const fs::path& folder, const std::string& id) {
    // Flattens the error to its text, so callers of these free functions can no longer tell an I/O
    // failure from an unreadable stash except by the wording.
    return JoinStash(folder).drop_entry(id).map_error([](StashError e) { return e.text(); });
}

quorvane_support::Result<void, std::string> drop_category(const fs::path& folder, const std::string& id) {
    return JoinStash(folder).drop_category(id).map_error([](StashError e) { return e.text(); });
}

}  // namespace quorvane::sync::join_stash
