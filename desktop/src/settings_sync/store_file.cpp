/*
 * Turns the state of the settings store into JSON text and back. Writing collects the present
 * records by storage key and dumps them in a stable order. Reading parses the text under a
 * callback that counts depth and repeated keys, then checks the type of each known member before
 * it enters a new Inner. A fault among the top-level members gives up the whole text, while a
 * fault inside a record costs that record. Both directions work on what they are handed and touch
 * neither the disk nor a lock.
 */
#include "settings_sync/store_file.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace quorvane::settings_sync::store_file {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Deeper than any settings file nests; a deeper text is not one.
constexpr std::size_t kFileDepth = 16;

// The match is exact, so "User" gives none and read_record then refuses the record.
std::optional<Origin> origin_of_word(std::string_view word) {
    if (word == "user") return Origin::User;
    if (word == "synced") return Origin::Synced;
    if (word == "default") return Origin::Default;
    return std::nullopt;
}

// A word, or an object whose one member is named by the word and is null.
std::optional<Origin> read_origin(const json& j) {
    // "user" and {"user": null} both read as Origin::User; {"user": 1} is refused.
    if (j.is_string()) return origin_of_word(j.get_ref<const std::string&>());
    if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return origin_of_word(j.begin().key());
    return std::nullopt;
}

// "value" and "origin" are required, the other three members may be missing. A wrong type in any
// of the five refuses the record; members with other names are ignored.
std::optional<Record> read_record(const SyncedSetting& setting, const json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto value = j.find("value");
    const auto origin_member = j.find("origin");
    // Must come before the two reads below, which dereference both iterators.
    if (value == j.end() || origin_member == j.end()) return std::nullopt;
    auto read_value = store::readable(setting, *value);
    auto origin = read_origin(*origin_member);
    if (!read_value || !origin) return std::nullopt;
    Record record{std::move(*read_value), *origin, false, std::nullopt, std::nullopt};
    if (auto pending = j.find("pending"); pending != j.end()) {
        if (!pending->is_boolean()) return std::nullopt;
        record.pending = pending->get<bool>();
    }
    // Missing and null both mean no base, the latter being what render writes for none.
    if (auto base = j.find("base"); base != j.end()) {
        if (base->is_string()) record.base = base->get<std::string>();
        else if (!base->is_null()) return std::nullopt;
    }
    if (auto since = j.find("since"); since != j.end()) {
        // The parser keeps non-negative integers as unsigned, so 9223372036854775808 passes
        // is_number_integer although it does not fit an int64. The range check sends it to the
        // refusal instead of letting it wrap to a negative time.
        if (since->is_number_integer() &&
            !(since->is_number_unsigned() &&
              since->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            record.since = since->get<std::int64_t>();
        else if (!since->is_null()) return std::nullopt;
    }
    // Base and since belong to a pending write, so a settled record drops them. They are still
    // type-checked first: a base of 5 refuses the record even when pending is false.
    if (!record.pending) {
        record.base.reset();
        record.since.reset();
    }
    return record;
}

// Watches the parse: a key repeated at the top level or in "settings"
// refuses the whole text; one repeated deeper drops the innermost object
// holding it, so only the record it sits in is lost.
struct DuplicateWatch {
    // One open object or array. Arrays get a frame too, so that each end event pops what its start
    // pushed and frames.size() is the depth.
    struct Frame {
        std::set<std::string> keys;
        bool repeated = false;
        std::string key_in_parent;
    };
    std::vector<Frame> frames;
    // At a start event this is the key the new container stands under. Inside an array it is left
    // over from earlier, which does no harm because it is compared only for direct children of the
    // root.
    std::string last_key;
    bool whole_refused = false;

    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // The seventeenth open container sets the flag. Parsing goes on, and read refuses
                // the result afterwards.
                if (frames.size() >= kFileDepth) whole_refused = true;
                frames.push_back(Frame{{}, false, last_key});
                return true;
            case json::parse_event_t::key: {
                last_key = parsed.get<std::string>();
                // The parsed object holds a key once, so a repetition can be noticed only here,
                // while the keys go by.
                if (!frames.empty() && !frames.back().keys.insert(last_key).second) frames.back().repeated = true;
                return true;
            }
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end: {
                if (frames.empty()) return true;
                const Frame frame = std::move(frames.back());
                frames.pop_back();
                if (!frame.repeated) return true;
                // After the pop, frames.size() counts the enclosing containers: 0 for the root, 1
                // for its direct children. When a record such as settings.theme closes with
                // "value" twice, two frames remain, so false is returned and the parser leaves out
                // that record alone.
                const bool is_settings = frames.size() == 1 && frame.key_in_parent == "settings";
                if (frames.empty() || is_settings) {
                    whole_refused = true;
                    return true;
                }
                return false;
            }
            case json::parse_event_t::value:
                return true;
        }
        return true;
    }
};

}  // namespace

std::string render(const SettingsStore::Inner& inner) {
    std::vector<std::pair<std::string_view, const Record*>> present;
    for (const auto& setting : ALL)
        if (const auto& r = inner.records[setting.index]) present.emplace_back(setting.storage_key, &*r);
    // ordered_json keeps the order of insertion, so the sorting has to happen before the members
    // are added.
    std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    ordered_json settings = ordered_json::object();
    for (const auto& [key, record] : present) {
        ordered_json member = ordered_json::object();
        member["base"] = record->base ? ordered_json(*record->base) : ordered_json(nullptr);
        member["origin"] = std::string(origin_word(record->origin));
        member["pending"] = record->pending;
        member["since"] = record->since ? ordered_json(*record->since) : ordered_json(nullptr);
        member["value"] = ordered_json(record->value.to_json());
        settings[std::string(key)] = std::move(member);
    }
    ordered_json root = ordered_json::object();
    root["revision"] = inner.revision;
    root["include"] = inner.include;
    root["acknowledged"] = inner.acknowledged;
    root["joined"] = inner.joined;
    root["last_account"] = inner.last_account ? ordered_json(*inner.last_account) : ordered_json(nullptr);
    root["settings"] = std::move(settings);
    // With the replace handler, text that is not valid UTF-8 comes out with replacement
    // characters; the default handler would throw.
    return root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

SettingsStore::Inner read(std::string_view text) {
    const SettingsStore::Inner fresh;
    DuplicateWatch watch;
    // The parser takes its callback by value. Without std::ref it would fill a copy, and
    // whole_refused would still be false here.
    json root = json::parse(text.begin(), text.end(), std::ref(watch), /*allow_exceptions=*/false);
    if (root.is_discarded() || watch.whole_refused || !root.is_object()) return fresh;

    SettingsStore::Inner inner;
    // A missing flag keeps Inner's default and counts as success; false means a member of the
    // wrong type.
    auto flag = [&](const char* name, bool& into) {
        auto found = root.find(name);
        if (found == root.end()) return true;
        if (!found->is_boolean()) return false;
        into = found->get<bool>();
        return true;
    };
    if (auto revision = root.find("revision"); revision != root.end()) {
        // Refuses -1 and 1.0 alike, so the conversion to uint64 cannot change the number.
        if (!revision->is_number_unsigned()) return fresh;
        inner.revision = revision->get<std::uint64_t>();
    }
    if (!flag("include", inner.include) || !flag("acknowledged", inner.acknowledged) ||
        !flag("joined", inner.joined))
        return fresh;
    if (auto account = root.find("last_account"); account != root.end()) {
        if (account->is_string()) inner.last_account = account->get<std::string>();
        else if (!account->is_null()) return fresh;
    }
    if (auto settings = root.find("settings"); settings != root.end()) {
        if (!settings->is_object()) return fresh;
        // Walks the known settings, not the file's members: a key that belongs to no setting is
        // passed over, and a later render of this state does not write it.
        for (const auto& setting : ALL) {
            auto member = settings->find(std::string(setting.storage_key));
            if (member != settings->end()) inner.records[setting.index] = read_record(setting, *member);
        }
    }
    return inner;
}

}  // namespace quorvane::settings_sync::store_file
