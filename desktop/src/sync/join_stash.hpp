// The join stash: the notes and categories of this device, held as seed
// records while the notebook binds to an account, in "sync-join" beside the
// notebook (0700, its files 0600: the stash is a plain copy of the notes).
//
//   join-stash.json                  the stash
//   join-stash.tmp                   the temporary file of a write
//   join-stash.aside.KEY.json        a stash a move set aside under KEY
//   join-stash.unreadable-N.json     a byte-for-byte copy of a stash this
//                                    build could not read, N from 0
//
// The stash is written in the compact form (join_stash_compact.hpp: binary
// rows, a row count and a checksum of the whole), under the file names the
// JSON form had. A stash of the JSON form, written by an earlier build, is
// still read: {"version":1,"rows":[ROW,...]}, a row a note or a category,
// every key written in a fixed order, times in UTC with nine fractional
// digits and "Z". Reading is strict: an unknown or repeated key, a missing
// one (but a note's optional ones), another version, an id that is no UUID
// or a time that is not RFC 3339 makes the whole stash unreadable, and so
// does a compact stash whose checksum, row count or any row does not read;
// an unreadable stash is never thrown away.
//
// `files()` is held by every operation from its first file access to its
// last (but `is_pending`, which only asks whether the stash exists); no
// notebook lock is taken while it is held: callers take theirs first.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_support/result.hpp"
#include "quorvane_sync/sync.hpp"

namespace quorvane::sync::join_stash {

using quorvane_sync::migrate::SeedRecord;
using Rows = std::vector<SeedRecord>;
using quorvane_storage::domain::Timestamp;

inline constexpr const char* kFolder = "sync-join";
inline constexpr const char* kStash = "join-stash.json";
inline constexpr const char* kAsidePrefix = "join-stash.aside.";
inline constexpr const char* kUnreadablePrefix = "join-stash.unreadable-";

struct StashError {
    enum class Kind { Io, Unreadable };
    Kind kind = Kind::Io;
    std::error_code io;
    std::string reason;
    // "the join stash: CAUSE" or "the join stash can't be read: REASON".
    std::string text() const;
    static StashError from_io(std::error_code e) { return {Kind::Io, e, {}}; }
    static StashError unreadable(std::string why) { return {Kind::Unreadable, {}, std::move(why)}; }
};

// Why the stash could not be brought up to date: its own error, or the
// engine's failure to tell the rows held now.
struct HoldError {
    std::optional<StashError> stash;
    std::optional<quorvane_sync::SyncError> sync;
    std::string text() const;
};

template <class T>
using StashResult = quorvane_support::Result<T, StashError>;
template <class T>
using IoResult = quorvane_support::Result<T, std::error_code>;

std::mutex& files() noexcept;

// The codec. Settings records are left out of a stash. The JSON rows:
nlohmann::ordered_json encode(std::span<const SeedRecord> records);
// One row; none for a setting.
std::optional<nlohmann::ordered_json> encode_row(const SeedRecord& record);
// The stash's bytes for `records`, in the compact form.
std::string document(std::span<const SeedRecord> records);
// The JSON form earlier builds wrote, read still and written no more.
std::string json_document(std::span<const SeedRecord> records);
// Either form.
StashResult<Rows> decode(std::string_view bytes);
quorvane_support::Result<SeedRecord, std::string> decode_row(const nlohmann::json& row);
quorvane_support::Result<Timestamp, std::string> read_date(std::string_view text);
std::string write_date(Timestamp at);


// Where keep_if_unreadable left the stash: moved aside as unreadable-N, or
// where it was (it reads, or there is none).
enum class StashPlace { MovedAside, Stays };

// The notebook's rows as seed records, or the text of why they can't be had.
using RowsOf = std::function<quorvane_support::Result<Rows, std::string>()>;

class JoinStash {
public:
    explicit JoinStash(std::filesystem::path folder) : folder_(std::move(folder)) {}
    static JoinStash beside(const std::filesystem::path& notebook);

    const std::filesystem::path& folder() const noexcept { return folder_; }
    std::filesystem::path file() const { return folder_ / kStash; }

    // Unlocked primitives; callers hold files().
    IoResult<void> write(std::span<const SeedRecord> records) const;
    StashResult<std::optional<Rows>> read() const;
    std::vector<std::filesystem::path> moved_aside() const;  // set-aside stashes, by path bytes
    std::vector<std::filesystem::path> aside() const;        // unreadable copies, by path bytes

    bool is_pending() const;
    bool waits() const;
    StashResult<std::optional<Rows>> load() const;
    IoResult<void> save(std::span<const SeedRecord> records) const;
    IoResult<void> remove() const;
    IoResult<std::optional<std::filesystem::path>> set_aside(const std::string& key) const;
    IoResult<void> recover_aside(const std::optional<std::string>& key) const;
    IoResult<void> delete_asides() const;
    IoResult<void> delete_unreadable(const std::filesystem::path& copy) const;
    IoResult<void> delete_unreadables() const;
    std::optional<std::pair<std::filesystem::path, Rows>> readable_unreadable() const;
    StashResult<void> drop_entry(const std::string& id) const;
    StashResult<void> drop_category(const std::string& id) const;
    // Rows still waiting against the notebook on `conn`.
    StashResult<std::size_t> waiting(quorvane_storage::Connection& conn) const;
    // An unreadable stash is copied byte for byte to the first free
    // unreadable-N and the stash rewritten from `rows` (read under files()).
    StashResult<void> set_aside_and_rebuild(const RowsOf& rows) const;
    // A stash that does not read is moved to the first free unreadable-N,
    // kept for a build that can read it; a readable or missing one stays.
    StashResult<StashPlace> keep_if_unreadable() const;
    // The stash brought up to the rows held now (`join_stash_as_held`),
    // written when they differ; the held rows. No stash fails "no join stash".
    quorvane_support::Result<Rows, HoldError> holding(quorvane_storage::Connection& conn, Timestamp now) const;

private:
    StashResult<void> drop(bool note, const std::string& id) const;
    std::filesystem::path folder_;
};

// Deletes the stash, its unreadable copies and its set-aside stashes, each
// step run whatever the one before did; failures are logged and the files
// stay for a later attempt.
void forget_all(const std::filesystem::path& notebook);

// What the entry and category erase commands call while a stash waits.
std::filesystem::path folder_beside(const std::filesystem::path& notebook);
bool is_pending(const std::filesystem::path& folder);
quorvane_support::Result<void, std::string> drop_entry(const std::filesystem::path& folder, const std::string& id);
quorvane_support::Result<void, std::string> drop_category(const std::filesystem::path& folder, const std::string& id);

}  // namespace quorvane::sync::join_stash
