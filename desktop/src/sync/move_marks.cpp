/*
 * Keeps the progress of account moves and the limits on automatic merge-backs in one JSON file
 * beside the notebook. Each change is a whole cycle under `files()`: `load` reads and parses, a
 * copy of the marks is edited, and `store` writes the file whole unless `load` found it must not
 * be replaced. `Ledger` runs its edits through `change`, one entry per digest, and `allows`
 * decides from that entry whether another automatic run may begin.
 */
#include "sync/move_marks.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "quorvane_support/strict_json.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync::move_marks {

namespace fs = std::filesystem;
using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// Compared with `<=`, so a run is refused up to 86,399,999 ms after a success and allowed from
// 86,400,000 on.
constexpr std::int64_t kADayLessOneMs = 86'399'999;

fs::path marks_file(const fs::path& notebook) { return marker::beside(notebook, kMarker); }

// The parser holds non-negative integers as unsigned, so those are checked against the signed
// maximum; a larger one would come out negative from `get<std::int64_t>`.
bool is_int64(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return true;
    return v.is_number_unsigned() &&
           v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Absent or null: none; a string: it; anything else: damaged.
bool optional_text(const json& obj, const char* key, std::optional<std::string>& out) {
    const auto found = obj.find(key);
    if (found == obj.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

// An absent key leaves the set empty, but null is damage here, unlike in `optional_text`;
// `serialise` writes an empty set as an array.
bool text_set(const json& obj, const char* key, std::set<std::string>& out) {
    const auto found = obj.find(key);
    if (found == obj.end()) return true;
    if (!found->is_array()) return false;
    for (const auto& item : *found) {
        if (!item.is_string()) return false;
        out.insert(item.get<std::string>());
    }
    return true;
}

// An absent key leaves `out` as it was, which for a fresh entry is its default.
bool flag(const json& obj, const char* key, bool& out) {
    const auto found = obj.find(key);
    if (found == obj.end()) return true;
    if (!found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

// Absent fields keep their defaults, while one field of the wrong type refuses the entry, and with
// it the whole document in `parse`.
std::optional<LedgerEntry> entry_of(const json& v) {
    if (!v.is_object()) return std::nullopt;
    LedgerEntry e;
    if (const auto tries = v.find("failedTries"); tries != v.end()) {
        if (!tries->is_number_unsigned() && !(tries->is_number_integer() && tries->get<std::int64_t>() >= 0))
            return std::nullopt;
        const auto n = tries->get<std::uint64_t>();
        // Refused rather than narrowed: 4294967296 would become 0 failed tries and lift the limit.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        e.failed_tries = static_cast<std::uint32_t>(n);
    }
    if (!flag(v, "started", e.started) || !flag(v, "passedKeyStep", e.passed_key_step) ||
        !flag(v, "endedThisPause", e.ended_this_pause))
        return std::nullopt;
    if (const auto at = v.find("lastAutoSuccessAtMs"); at != v.end() && !at->is_null()) {
        if (!is_int64(*at)) return std::nullopt;
        e.last_auto_success_at_ms = at->get<std::int64_t>();
    }
    return e;
}

// The marks and whether a damaged file stands in the way of writing.
struct Loaded {
    Marks marks;
    // Set when the file could be neither read nor moved aside; `store` then refuses, so the bytes
    // on disk survive.
    bool blocked = false;
};

Loaded load(const fs::path& file) {
    auto bytes = marker::read(file);
    // A file that exists but cannot be read reads as empty marks, and is
    // never replaced: it may hold a half-done move.
    if (!bytes) {
        diag::warn("sync", "move_marks_unreadable", {{"error", diag::Value::error(bytes.error().message())}});
        return {Marks{}, true};
    }
    // No file yet: empty marks, not blocked, so the first `store` creates it.
    if (!*bytes) return {};
    if (auto marks = parse(**bytes)) return {std::move(*marks), false};
    // Once the damaged file has its new name, the old one is free and later writes may go ahead
    // from empty marks.
    auto kept = marker::keep_damaged(file);
    if (!kept) {
        diag::warn("sync", "move_marks_damaged_kept", {{"error", diag::Value::error(kept.error().message())}});
        return {Marks{}, true};
    }
    diag::warn("sync", "move_marks_damaged_kept",
               {{"error", diag::Value::error("the move marks do not parse")}});
    return {};
}

// `loaded` must come from the `load` that `marks` was edited from, under the same hold of
// `files()`; otherwise a change made in between is lost.
Result<void> store(const fs::path& file, const Loaded& loaded, const Marks& marks) {
    if (loaded.blocked)
        return quorvane_support::fail(marker::failed(marker::kWriting, "the marks on disk could not be read or kept aside"));
    return write(file, marks);
}

}  // namespace

// Not recursive: code holding it may call `load`, `store`, `read` and `write`, which do not lock,
// but not the functions below that take it themselves.
std::mutex& files() noexcept {
    static std::mutex mutex;
    return mutex;
}

// All or nothing: a wrong type in a key looked up here refuses the whole text, so `load` sets the
// file aside rather than using half of it. Keys not looked up are passed over, and the next write
// drops them.
std::optional<Marks> parse(std::string_view text) {
    auto doc = quorvane_support::json::parse_strict(text, 8);
    if (!doc || !doc->is_object()) return std::nullopt;
    Marks m;
    if (!text_set(*doc, "answered", m.answered) || !text_set(*doc, "mergeBackMinted", m.merge_back_minted) ||
        !optional_text(*doc, "lastSignedIn", m.last_signed_in))
        return std::nullopt;
    if (const auto moving = doc->find("moving"); moving != doc->end() && !moving->is_null()) {
        if (!moving->is_object()) return std::nullopt;
        const auto before = moving->find("before");
        const auto replaces = moving->find("replaces");
        // Both are required: a move without them could not be told apart from a different one, so
        // neither gets a default.
        if (before == moving->end() || !before->is_string() || replaces == moving->end() ||
            !replaces->is_boolean())
            return std::nullopt;
        Moving mv{before->get<std::string>(), replaces->get<bool>(), std::nullopt, std::nullopt};
        if (!optional_text(*moving, "leftAccount", mv.left_account) ||
            !optional_text(*moving, "leftRow", mv.left_row))
            return std::nullopt;
        m.moving = std::move(mv);
    }
    if (const auto ledger = doc->find("ledger"); ledger != doc->end()) {
        if (!ledger->is_object()) return std::nullopt;
        for (const auto& [digest, v] : ledger->items()) {
            auto e = entry_of(v);
            if (!e) return std::nullopt;
            // An entry at its defaults means the same as none, the rule `change` keeps when it
            // writes.
            if (!e->is_default()) m.ledger[digest] = *e;
        }
    }
    return m;
}

// The inverse of `parse`: an absent optional or move is written as null, which `parse` reads back
// as none. The ordered JSON type keeps the keys in the order they are set here.
std::string serialise(const Marks& m) {
    auto opt = [](const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); };
    ojson doc = ojson::object();
    doc["answered"] = ojson(m.answered);
    doc["lastSignedIn"] = opt(m.last_signed_in);
    if (m.moving) {
        ojson mv = ojson::object();
        mv["before"] = m.moving->before;
        mv["replaces"] = m.moving->replaces;
        mv["leftAccount"] = opt(m.moving->left_account);
        mv["leftRow"] = opt(m.moving->left_row);
        doc["moving"] = std::move(mv);
    } else {
        doc["moving"] = nullptr;
    }
    doc["mergeBackMinted"] = ojson(m.merge_back_minted);
    ojson ledger = ojson::object();
    for (const auto& [digest, e] : m.ledger) {
        ojson v = ojson::object();
        v["failedTries"] = e.failed_tries;
        v["started"] = e.started;
        v["passedKeyStep"] = e.passed_key_step;
        v["endedThisPause"] = e.ended_this_pause;
        v["lastAutoSuccessAtMs"] = e.last_auto_success_at_ms ? ojson(*e.last_auto_success_at_ms) : ojson(nullptr);
        ledger[digest] = std::move(v);
    }
    doc["ledger"] = std::move(ledger);
    return marker::compact(doc);
}

// Takes no lock, and can rename a damaged file through `load`, so even a reader should hold
// `files()`.
Marks read(const fs::path& file) { return load(file).marks; }

Result<void> write(const fs::path& file, const Marks& marks) {
    auto written = marker::write(file, serialise(marks));
    if (!written) return quorvane_support::fail(marker::failed(marker::kWriting, written.error()));
    return {};
}

// Replaces any move already marked and leaves the other marks alone. The error is returned, so the
// caller can know the move is not on record before taking it further.
Result<void> start_moving(const fs::path& notebook, const Moving& mv) {
    std::lock_guard lock(files());
    const auto file = marks_file(notebook);
    Loaded loaded = load(file);
    Marks marks = loaded.marks;
    marks.moving = mv;
    return store(file, loaded, marks);
}

void stop_moving(const fs::path& notebook) {
    // Declared outside the block so that the warning is logged after `files()` is released.
    Result<void> stored;
    {
        std::lock_guard lock(files());
        const auto file = marks_file(notebook);
        Loaded loaded = load(file);
        Marks marks = loaded.marks;
        marks.moving.reset();
        stored = store(file, loaded, marks);
    }
    if (!stored)
        diag::warn("sync", "finished_move_mark_stays", {{"error", diag::Value::error(stored.error().display())}});
}

// None also when the marks could not be read, since `load` then answers empty ones.
std::optional<Moving> moving(const fs::path& notebook) {
    std::lock_guard lock(files());
    return load(marks_file(notebook)).marks.moving;
}

bool merge_back_minted(const fs::path& notebook, const std::string& digest) {
    std::lock_guard lock(files());
    return load(marks_file(notebook)).marks.merge_back_minted.count(digest) > 0;
}

Result<void> mark_merge_back_minted(const fs::path& notebook, const std::string& digest) {
    std::lock_guard lock(files());
    const auto file = marks_file(notebook);
    Loaded loaded = load(file);
    Marks marks = loaded.marks;
    marks.merge_back_minted.insert(digest);
    return store(file, loaded, marks);
}

void clear_merge_back_minted(const fs::path& notebook, const std::string& digest) {
    std::lock_guard lock(files());
    const auto file = marks_file(notebook);
    Loaded loaded = load(file);
    Marks marks = loaded.marks;
    // Nothing was marked, so the file is not rewritten.
    if (marks.merge_back_minted.erase(digest) == 0) return;
    if (auto stored = store(file, loaded, marks); !stored)
        diag::warn("sync", "merge_backs_mark_stays", {{"error", diag::Value::error(stored.error().display())}});
}

// The checks are independent, and one refusal is enough: a run that needs a person, a third failed
// try, or a success less than a day old.
bool allows(const std::optional<LedgerEntry>& entry, std::int64_t now_ms) {
    if (!entry) return true;
    if (entry->ended_this_pause) return false;
    if (entry->failed_tries > 2) return false;
    if (entry->last_auto_success_at_ms) {
        const std::int64_t t = *entry->last_auto_success_at_ms;
        // A success later than now (the clock moved back) never refuses.
        if (now_ms >= t) {
            // Subtracted as unsigned because the signed difference could overflow for a far
            // negative `t`. With `t` 1,000, a `now_ms` of 86,400,999 gives 86,399,999 and is
            // refused; 86,401,000 is allowed.
            const std::uint64_t since = static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(t);
            if (since <= static_cast<std::uint64_t>(kADayLessOneMs)) return false;
        }
    }
    return true;
}

Ledger::Ledger(fs::path notebook, std::string digest) : notebook_(std::move(notebook)), digest_(std::move(digest)) {}

bool Ledger::allows(std::int64_t now_ms) const {
    std::lock_guard lock(files());
    const Marks marks = load(marks_file(notebook_)).marks;
    const auto found = marks.ledger.find(digest_);
    // A digest with no entry has no history and is allowed.
    return move_marks::allows(found == marks.ledger.end() ? std::nullopt : std::optional(found->second), now_ms);
}

// `rule` edits the entry (a missing one as all defaults) and answers
// whether anything changed; an entry left at its defaults is removed.
template <class Change>
void Ledger::change(Change&& rule) {
    std::lock_guard lock(files());
    const auto file = marks_file(notebook_);
    Loaded loaded = load(file);
    Marks marks = loaded.marks;
    const auto found = marks.ledger.find(digest_);
    const bool present = found != marks.ledger.end();
    LedgerEntry e = present ? found->second : LedgerEntry{};
    // Rules that change nothing answer false, which spares a whole-file write on repeated calls.
    if (!rule(e, present)) return;
    if (e.is_default()) {
        // Default and never stored: there is nothing to remove.
        if (!present) return;
        marks.ledger.erase(digest_);
    } else {
        marks.ledger[digest_] = e;
    }
    // The callers return nothing, so a failed write is only logged and the entry on disk stays as
    // it was.
    if (auto stored = store(file, loaded, marks); !stored)
        diag::warn("sync", "automatic_merge_backs_ledger_wasnt_kept",
                   {{"error", diag::Value::error(stored.error().display())}});
}

void Ledger::started() {
    change([](LedgerEntry& e, bool) {
        // A repeated start before the key step changes nothing; after it, the flag is reset,
        // because the new run has not passed that step yet.
        if (e.started && !e.passed_key_step) return false;
        e.started = true;
        e.passed_key_step = false;
        return true;
    });
}

void Ledger::key_step_passed() {
    change([](LedgerEntry& e, bool) {
        if (e.passed_key_step) return false;
        e.passed_key_step = true;
        return true;
    });
}

// Clears both run flags, so `settle_stale` later finds no open run to count as failed. Tries,
// pause and last success stay.
void Ledger::run_ended() {
    change([](LedgerEntry& e, bool present) {
        if (!present || (!e.started && !e.passed_key_step)) return false;
        e.started = false;
        e.passed_key_step = false;
        return true;
    });
}

void Ledger::succeeded(std::int64_t now_ms) {
    change([now_ms](LedgerEntry& e, bool) {
        // An entry with no success yet holds an empty optional, which never equals `now_ms`, so a
        // first success is always recorded.
        if (e.failed_tries == 0 && !e.ended_this_pause && e.last_auto_success_at_ms == now_ms) return false;
        e.last_auto_success_at_ms = now_ms;
        e.failed_tries = 0;
        e.ended_this_pause = false;
        return true;
    });
}

void Ledger::failed() {
    change([](LedgerEntry& e, bool) {
        // Stops at the maximum instead of wrapping to 0, which would make `allows` forget the
        // failures.
        if (e.failed_tries < std::numeric_limits<std::uint32_t>::max()) ++e.failed_tries;
        return true;
    });
}

// Refuses automatic runs whatever the other fields say, until `pause_ended` or `succeeded` clears
// the flag.
void Ledger::needs_person() {
    change([](LedgerEntry& e, bool) {
        if (e.ended_this_pause) return false;
        e.ended_this_pause = true;
        return true;
    });
}

// A run still marked started, with no `run_ended` after it, counts as one failed try. Clearing
// `started` keeps a second call from counting it again. Call it before `started` marks a new run,
// or that run is the one counted.
void Ledger::settle_stale() {
    change([](LedgerEntry& e, bool present) {
        if (!present || !e.started) return false;
        if (e.failed_tries < std::numeric_limits<std::uint32_t>::max()) ++e.failed_tries;
        e.started = false;
        e.passed_key_step = false;
        return true;
    });
}

// Gives back the tries and lifts the stop, but keeps the last success, so the day's wait after it
// still holds.
void Ledger::pause_ended() {
    change([](LedgerEntry& e, bool) {
        if (e.failed_tries == 0 && !e.ended_this_pause) return false;
        e.failed_tries = 0;
        e.ended_this_pause = false;
        return true;
    });
}

}  // namespace quorvane::sync::move_marks
