/*
 * Builds the updater's phase values, writes phases, preferences and the whole status as JSON, and
 * reads preferences back from their text. The factories start from a default phase made by `with`
 * and fill in just the fields their kind uses, so the other fields keep their defaults and two
 * phases of the same state compare equal. `UpdateStatus::to_json` nests the phase's own object.
 * `prefs_text` and `prefs_from_text` are a pair: a key or value type changed in one must be
 * changed in the other.
 */
#include "updates/phase.hpp"

#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_support/white_space.hpp"

namespace quorvane::updates {

Phase Phase::downloading(std::string version, std::uint64_t received,
                         std::optional<std::uint64_t> total) {
    Phase p = with(Kind::Downloading);
    p.version = std::move(version);
    p.received = received;
    p.total = total;
    return p;
}

Phase Phase::ready(std::string version, std::optional<std::string> notes) {
    Phase p = with(Kind::Ready);
    p.version = std::move(version);
    p.notes = std::move(notes);
    return p;
}

Phase Phase::installing(std::string version) {
    Phase p = with(Kind::Installing);
    p.version = std::move(version);
    return p;
}

Phase Phase::failed(std::string reason) {
    Phase p = with(Kind::Failed);
    p.reason = std::move(reason);
    return p;
}

// `ordered_json` keeps keys in the order they are assigned, so the order of the statements below
// is the order in the output.
nlohmann::ordered_json Phase::to_json() const {
    nlohmann::ordered_json out;
    // There is no default case: a kind added to the enum without a case here would give a bare
    // null instead of an object.
    switch (kind) {
        case Kind::Idle:
            out["kind"] = "idle";
            break;
        case Kind::Checking:
            out["kind"] = "checking";
            break;
        case Kind::UpToDate:
            out["kind"] = "upToDate";
            break;
        case Kind::Downloading:
            out["kind"] = "downloading";
            out["version"] = version;
            out["received"] = received;
            // An unknown size is written as null, not left out, so a downloading phase has the
            // same keys whether or not the total is known.
            out["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
            break;
        case Kind::Ready:
            out["kind"] = "ready";
            out["version"] = version;
            out["notes"] = notes ? nlohmann::ordered_json(*notes) : nlohmann::ordered_json(nullptr);
            break;
        case Kind::Installing:
            out["kind"] = "installing";
            out["version"] = version;
            break;
        case Kind::Failed:
            out["kind"] = "failed";
            out["reason"] = reason;
            break;
    }
    return out;
}

std::string prefs_text(const Prefs& prefs) {
    nlohmann::ordered_json out;
    out["autoCheck"] = prefs.auto_check;
    out["popups"] = prefs.popups;
    out["lastChecked"] = prefs.last_checked ? nlohmann::ordered_json(*prefs.last_checked)
                                            : nlohmann::ordered_json(nullptr);
    out["toldAbout"] = prefs.told_about ? nlohmann::ordered_json(*prefs.told_about)
                                        : nlohmann::ordered_json(nullptr);
    // With its default settings `dump` throws on a string that is not UTF-8, so `told_about` must
    // hold valid UTF-8.
    return out.dump();
}

Prefs prefs_from_text(std::string_view text) {
    if (!quorvane_support::utf8::is_valid(text)) return {};
    auto doc = quorvane_support::json::parse_strict(text, 8);
    if (!doc || !doc->is_object()) return {};
    // Keys absent from the text keep these defaults. A fault found in the loop drops what was
    // already read too: {"autoCheck":false,"popups":1} gives true for both.
    Prefs prefs;
    for (const auto& [key, value] : doc->items()) {
        if (key == "autoCheck" || key == "popups") {
            if (!value.is_boolean()) return {};
            (key == "autoCheck" ? prefs.auto_check : prefs.popups) = value.get<bool>();
        } else if (key == "lastChecked") {
            if (value.is_null()) continue;
            // The library counts unsigned numbers as integers as well and parses non-negative ones
            // as unsigned, so this branch takes the negative ones. The next takes 0 up to
            // 9223372036854775807; one more than that, or a fraction such as 1.5, falls through to
            // the defaults.
            if (value.is_number_integer() && !value.is_number_unsigned()) {
                prefs.last_checked = value.get<std::int64_t>();
            } else if (value.is_number_unsigned() &&
                       value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
                prefs.last_checked = static_cast<std::int64_t>(value.get<std::uint64_t>());
            } else {
                return {};
            }
        } else if (key == "toldAbout") {
            if (value.is_null()) continue;
            if (!value.is_string()) return {};
            prefs.told_about = value.get<std::string>();
        }
    }
    return prefs;
}

nlohmann::ordered_json UpdateStatus::to_json() const {
    nlohmann::ordered_json out;
    out["version"] = version;
    out["phase"] = phase.to_json();
    out["lastChecked"] =
        last_checked ? nlohmann::ordered_json(*last_checked) : nlohmann::ordered_json(nullptr);
    out["autoCheck"] = auto_check;
    out["popups"] = popups;
    out["updatesItself"] = updates_itself;
    return out;
}

std::optional<std::string> trimmed_notes(const std::optional<std::string>& notes) {
    if (!notes) return std::nullopt;
    // `kept` views the caller's string and is copied on return. Notes of blanks and line ends
    // alone trim to nothing and count as none.
    const std::string_view kept = quorvane_support::white_space::trim(*notes);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

}  // namespace quorvane::updates
