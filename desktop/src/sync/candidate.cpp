/*
 * Keeps the turn-on candidates and the list of unsaved recovery codes in small JSON marker files
 * beside the notebook. Each change takes the files() lock, reads and parses the whole file, edits
 * it in memory and writes it back, or removes the file when nothing is left. The helpers in the
 * unnamed namespace, apart from change_map, expect the lock to be held already; the functions
 * outside it take it themselves or through change_map. The two areas meet when a damaged candidate
 * file is found: the account at hand is then added to the unsaved list.
 */
#include "sync/candidate.hpp"

#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "quorvane_support/strict_json.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync::candidate {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kCandidateDepth = 8;

fs::path candidate_file(const fs::path& notebook) { return marker::beside(notebook, kCandidateMarker); }
fs::path unsaved_file(const fs::path& notebook) { return marker::beside(notebook, kUnsavedMarker); }

// All or nothing: a single item that is not a string refuses the whole list, so no caller works
// with part of it.
std::optional<std::vector<std::string>> parse_list(std::string_view text) {
    auto doc = quorvane_support::json::parse_strict(text, kCandidateDepth);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *doc) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

// The caller holds files(). Forgetting the last account therefore ends in a removal, not in a file
// holding "{}".
Result<void> store_map(const fs::path& notebook, const Map& map) {
    if (map.empty()) {
        auto removed = marker::remove(candidate_file(notebook));
        if (!removed) return quorvane_support::fail(marker::failed(marker::kRemoving, removed.error()));
        return {};
    }
    auto written = marker::write(candidate_file(notebook), serialise(map));
    if (!written) return quorvane_support::fail(marker::failed(marker::kWriting, written.error()));
    return {};
}

// A missing file is an empty list, but one that does not parse is an error here. Nothing is
// repaired, so code_unsaved can take the error as a yes.
Result<std::vector<std::string>> load_list(const fs::path& notebook) {
    auto bytes = marker::read(unsaved_file(notebook));
    if (!bytes) return quorvane_support::fail(marker::failed(marker::kReading, bytes.error()));
    if (!*bytes) return std::vector<std::string>{};
    auto list = parse_list(**bytes);
    if (!list) return quorvane_support::fail(marker::failed(marker::kReading, "not a list of account ids"));
    return std::move(*list);
}

Result<void> store_list(const fs::path& notebook, const std::vector<std::string>& list) {
    if (list.empty()) {
        auto removed = marker::remove(unsaved_file(notebook));
        if (!removed) return quorvane_support::fail(marker::failed(marker::kRemoving, removed.error()));
        return {};
    }
    auto written = marker::write(unsaved_file(notebook), marker::compact(json(list)));
    if (!written) return quorvane_support::fail(marker::failed(marker::kWriting, written.error()));
    return {};
}

// Under files(): appends the account unless listed.
Result<void> mark_unsaved_locked(const fs::path& notebook, const std::string& account) {
    auto bytes = marker::read(unsaved_file(notebook));
    if (!bytes) return quorvane_support::fail(marker::failed(marker::kReading, bytes.error()));
    std::vector<std::string> list;
    if (*bytes) {
        // A list that does not parse is replaced: it can only say that
        // codes are unsaved, and this account's is.
        if (auto read = parse_list(**bytes)) list = std::move(*read);
    }
    // An account already listed keeps its place and the file is not rewritten, so repeated marks
    // neither add duplicates nor change the order.
    for (const auto& listed : list)
        if (listed == account) return {};
    list.push_back(account);
    return store_list(notebook, list);
}

// Under files(): the map, a damaged file kept aside and replaced by an
// empty map, `account` then owing its code.
Result<Map> load_map(const fs::path& notebook, const std::string* account) {
    // Three outcomes follow: the read failed, the file is absent (an empty optional inside a
    // successful result), or there are bytes to parse.
    auto bytes = marker::read(candidate_file(notebook));
    if (!bytes) return quorvane_support::fail(marker::failed(marker::kReading, bytes.error()));
    if (!*bytes) return Map{};
    if (auto map = parse(**bytes)) return std::move(*map);
    // Setting the damaged file aside comes before the empty map is returned. If that fails the
    // operation ends with an error, since a later store_map would write over the only copy.
    auto kept = marker::keep_damaged(candidate_file(notebook));
    if (!kept) return quorvane_support::fail(marker::failed(marker::kReading, kept.error()));
    diag::warn("sync", "candidate_damaged_kept",
               {{"error", diag::Value::error("the turn-on candidate does not parse")}});
    // Failing to mark the account is only logged, because the caller can still go on with the
    // empty map.
    if (account) {
        if (auto marked = mark_unsaved_locked(notebook, *account); !marked)
            diag::warn("sync", "unsaved_code_mark_stays",
                       {{"error", diag::Value::error(marked.error().display())}});
    }
    return Map{};
}

// Runs one edit under the lock. `change` edits the map in place and returns whether it changed
// anything; on false nothing is written and the call still succeeds. A failed load returns before
// `change` runs.
template <class Change>
Result<void> change_map(const fs::path& notebook, const std::string& account, Change&& change) {
    // Held from the read until the write is done; otherwise two changes could start from the same
    // map and the later write would drop the earlier one.
    std::lock_guard lock(files());
    Map map = QV_TRY(load_map(notebook, &account));
    if (!change(map)) return {};
    return store_map(notebook, map);
}

}  // namespace

// One mutex serves every notebook in the process. It is not recursive, so code that holds it must
// not call the functions here that lock it, such as entry or forget.
std::mutex& files() noexcept {
    static std::mutex mutex;
    return mutex;
}

// One malformed entry refuses the whole map, which load_map then treats as a damaged file.
std::optional<Map> parse(std::string_view text) {
    auto doc = quorvane_support::json::parse_strict(text, kCandidateDepth);
    if (!doc || !doc->is_object()) return std::nullopt;
    Map map;
    for (const auto& [account, value] : doc->items()) {
        if (!value.is_object()) return std::nullopt;
        const auto device = value.find("device");
        if (device == value.end() || !device->is_string()) return std::nullopt;
        Candidate c{device->get<std::string>(), false};
        // Absent means false, but a value that is present must be a boolean: "codeOwed": null
        // refuses the map.
        if (const auto owed = value.find("codeOwed"); owed != value.end()) {
            if (!owed->is_boolean()) return std::nullopt;
            c.code_owed = owed->get<bool>();
        }
        map.emplace(account, std::move(c));
    }
    return map;
}

std::string serialise(const Map& map) {
    // Keeps keys in the order they are inserted, so "device" comes before "codeOwed"; the plain
    // json type would sort them the other way round.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [account, c] : map) {  // std::map: byte order
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["device"] = c.device;
        item["codeOwed"] = c.code_owed;
        doc[account] = std::move(item);
    }
    return marker::compact(doc);
}

// Returns a copy made under the lock. An empty optional means the account has no entry, which is
// separate from an error. Although it looks like a plain read, it can set a damaged file aside and
// mark the account as unsaved.
Result<std::optional<Candidate>> entry(const fs::path& notebook, const std::string& account) {
    std::lock_guard lock(files());
    Map map = QV_TRY(load_map(notebook, &account));
    const auto found = map.find(account);
    if (found == map.end()) return std::optional<Candidate>();
    return std::optional<Candidate>(found->second);
}

// The same device leaves the entry alone, including a code still owed. Another device replaces it
// and clears the debt: with {D1, true} stored, remembering D1 changes nothing, while D2 gives {D2,
// false}.
Result<void> remember(const fs::path& notebook, const std::string& account, const std::string& device) {
    return change_map(notebook, account, [&](Map& map) {
        const auto found = map.find(account);
        if (found != map.end() && found->second.device == device) return false;
        map[account] = Candidate{device, false};
        return true;
    });
}

Result<void> remember_minting(const fs::path& notebook, const std::string& account,
                              const std::string& device) {
    return change_map(notebook, account, [&](Map& map) {
        const auto found = map.find(account);
        // Compares the whole entry, unlike remember: {D1, false} with the same device D1 must
        // still become {D1, true}, so that the newly minted code counts as owed.
        if (found != map.end() && found->second == Candidate{device, true}) return false;
        map[account] = Candidate{device, true};
        return true;
    });
}

// An account without an entry, or with no code owed, is a success without a write, so calling this
// twice does no harm. The device id stays.
Result<void> code_handed_back(const fs::path& notebook, const std::string& account) {
    return change_map(notebook, account, [&](Map& map) {
        const auto found = map.find(account);
        if (found == map.end() || !found->second.code_owed) return false;
        found->second.code_owed = false;
        return true;
    });
}

Result<void> forget(const fs::path& notebook, const std::string& account) {
    return change_map(notebook, account, [&](Map& map) { return map.erase(account) > 0; });
}

// Does not read the old file, so a damaged one is removed without being kept aside and no account
// is marked as unsaved.
Result<void> forget_all(const fs::path& notebook) {
    std::lock_guard lock(files());
    return store_map(notebook, Map{});
}

bool code_unsaved(const fs::path& notebook, const std::string& account) {
    std::lock_guard lock(files());
    auto list = load_list(notebook);
    // An unreadable list counts as unsaved: a needless question to the person costs less than a
    // recovery code nobody saved.
    if (!list) return true;
    for (const auto& listed : *list)
        if (listed == account) return true;
    return false;
}

Result<void> mark_code_unsaved(const fs::path& notebook, const std::string& account) {
    std::lock_guard lock(files());
    return mark_unsaved_locked(notebook, account);
}

Result<void> clear_code_unsaved(const fs::path& notebook, const std::string& account) {
    std::lock_guard lock(files());
    auto bytes = marker::read(unsaved_file(notebook));
    if (!bytes) return quorvane_support::fail(marker::failed(marker::kReading, bytes.error()));
    if (!*bytes) return {};
    auto list = parse_list(**bytes);
    // Storing an empty list removes the file. Marks of other accounts in it go too, as they could
    // not be read.
    if (!list) return store_list(notebook, {});
    const auto before = list->size();
    std::erase(*list, account);
    // The account was not listed, so the file is left as it is.
    if (list->size() == before) return {};
    return store_list(notebook, *list);
}

Result<void> forget_for_wipe(const fs::path& notebook) {
    std::lock_guard lock(files());
    // Works by file name without parsing, so damaged contents cannot hold up the wipe. After a
    // failure the files later in the list are still there, and the caller learns of it from the
    // error.
    for (const char* name : {kCandidateMarker, kUnsavedMarker, kRemindersMarker}) {
        if (auto removed = marker::remove(marker::beside(notebook, name)); !removed)
            return quorvane_support::fail(marker::failed(marker::kRemoving, removed.error()));
    }
    return {};
}

// Takes the lock through code_handed_back, so it must not be called while files() is held. After a
// failure the entry may go on saying that a code is owed.
void no_code_owed(const fs::path& notebook, const std::string& account) {
    if (auto handed = code_handed_back(notebook, account); !handed)
        diag::warn("sync", "code_still_reads_as_owed", {{"error", diag::Value::error(handed.error().display())}});
}

void forget_this_sessions_turn_on(const fs::path& notebook, const std::optional<std::string>& signed_in) {
    // With nobody signed in there is no account whose entry could be picked, so every entry stays.
    if (!signed_in) return;
    if (auto gone = forget(notebook, *signed_in); !gone)
        diag::warn("sync", "finished_turn_ons_marker_stays", {{"error", diag::Value::error(gone.error().display())}});
}

}  // namespace quorvane::sync::candidate
