/*
 * Reads and writes the four reminder state files. Reads go through a size limit and then a parser
 * for the file's form, and a failure at either step yields none. Writes go through one helper that
 * replaces the file or removes it when there is nothing to keep, except for the seen mark, which
 * is written unconditionally. Fired keys older than the caller's horizon are dropped both on load
 * and on save, which keeps that file from growing without end.
 */
#include "notifications/fired_store.hpp"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "durable/durable.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::notifications {

namespace fs = std::filesystem;

namespace {

// Bounds what a damaged or planted file can make the scheduler read.
constexpr std::uintmax_t kLargestFile = 64u << 20;

std::optional<std::string> read_small(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kLargestFile) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

// Removing a file that does not exist is no error, so saving an empty set repeatedly does no harm.
void replace_or_remove(const fs::path& path, bool empty, const std::string& text) {
    if (empty) {
        std::error_code ec;
        fs::remove(path, ec);
        return;
    }
    (void)durable::replace_whole(path, text);
}

std::optional<std::int64_t> exact_i64(const nlohmann::json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return v.get<std::int64_t>();
}

}  // namespace

// The set's order carries over into the text, so equal sets give equal text: the key ("a", 5)
// alone is written as [["a",5]].
std::string keys_text(const KeySet& keys) {
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& [id, ms] : keys) doc.push_back(nlohmann::json::array({id, ms}));
    return doc.dump();
}

// A single malformed pair refuses the whole list instead of yielding part of it; a repeated pair
// collapses in the set.
std::optional<KeySet> read_keys_text(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text, 3);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    KeySet keys;
    for (const auto& key : *parsed) {
        if (!key.is_array() || key.size() != 2 || !key[0].is_string()) return std::nullopt;
        auto ms = exact_i64(key[1]);
        if (!ms) return std::nullopt;
        keys.emplace(key[0].get<std::string>(), *ms);
    }
    return keys;
}

std::optional<Instant> read_seen_text(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text, 1);
    if (!parsed) return std::nullopt;
    auto ms = exact_i64(*parsed);
    if (!ms) return std::nullopt;
    return from_millis(*ms);
}

FiredStore FiredStore::in(const fs::path& folder) {
    return FiredStore{folder / kFiredFile, folder / kSeenFile, folder / kDateOnlyFile,
                      folder / kArmedFile};
}

std::optional<Instant> FiredStore::read_seen() const {
    auto text = read_small(seen);
    return text ? read_seen_text(*text) : std::nullopt;
}

// The files are read independently, so a damaged one does not cost the others. Loaded fired keys
// are added to those already in fired_set, while rows and armed_set are cleared first and hold
// only what the files gave.
void FiredStore::load(Millis horizon, KeySet& fired_set, date_only::Rows& rows,
                      KeySet& armed_set) const {
    if (auto text = read_small(fired)) {
        if (auto keys = read_keys_text(*text)) {
            for (auto& key : *keys)
                if (key.second >= horizon) fired_set.insert(key);
        }
    }
    rows.clear();
    if (auto text = read_small(date_only)) {
        if (auto read = date_only::read_rows_text(*text)) rows = std::move(*read);
    }
    armed_set.clear();
    if (auto text = read_small(armed)) {
        if (auto keys = read_keys_text(*text)) armed_set = std::move(*keys);
    }
}

// The horizon itself is kept: with horizon 1000, a key at 999 is dropped and one at 1000 stays.
// The caller's set is not trimmed, and if nothing is left the file is removed.
void FiredStore::save(const KeySet& fired_set, Millis horizon) const {
    KeySet kept;
    for (const auto& key : fired_set)
        if (key.second >= horizon) kept.insert(key);
    replace_or_remove(fired, kept.empty(), kept.empty() ? std::string() : keys_text(kept));
}

void FiredStore::save_armed(const KeySet& armed_set) const {
    replace_or_remove(armed, armed_set.empty(),
                      armed_set.empty() ? std::string() : keys_text(armed_set));
}

void FiredStore::save_seen(Instant seen_mark) const {
    (void)durable::replace_whole(seen, std::to_string(millis_of(seen_mark)));
}

// Static, taking the path directly, so the rows can be written without a whole store at hand.
void FiredStore::save_date_only(const fs::path& path, const date_only::Rows& rows) {
    replace_or_remove(path, rows.empty(),
                      rows.empty() ? std::string() : date_only::rows_text(rows));
}

}  // namespace quorvane::notifications
