/*
 * Turns the record of owed destructive work into one line of JSON and back. Writing assigns keys
 * to an ordered object, so their order in the text is the order of the assignments. Reading goes
 * through small typed readers that throw Bad at the first fault; parse_owed catches it and answers
 * a failed result. Both directions share the key names and the two name tables, so a key renamed
 * on one side has to be renamed on the other, and records already written under the old name would
 * lose that value or be refused.
 */
#include "auth/owed_parts.hpp"

#include <nlohmann/json.hpp>

#include "quorvane_support/strict_json.hpp"

namespace quorvane::auth {

using quorvane_support::fail;
using Json = nlohmann::ordered_json;

namespace {

// Indexed by the numeric value of EmptyKind when writing and cast back from the index when
// reading, so the order must match the enumerators: Wipe is 1 and stands as "wipe".
constexpr std::string_view kEmptyKinds[] = {"remove", "wipe"};
// Paired with DeleteState in the same way. A new enumerator needs its name at the same index, or
// writing it would index past the end of the table.
constexpr std::string_view kDeleteStates[] = {"asking", "unknown", "confirmed", "recordingsGone",
                                              "said"};

// An absent value is written as null instead of leaving the key out, which keeps the set of keys
// the same in every record.
template <class T>
Json optional_text(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Null stands for "none" here too, and retired_of turns it back into an empty optional.
Json retired_json(const std::optional<Retired>& r) {
    if (!r) return nullptr;
    Json out = Json::object();
    out["account"] = r->account;
    out["device"] = r->device;
    out["leftRow"] = optional_text(r->left_row);
    return out;
}

// A reading failure, carried out of the nested readers.
struct Bad {
    std::string why;
};

// Tells a missing key (null pointer) from a key whose value is JSON null (pointer to that value).
// The pointer leads into the parsed tree and is good only while that tree lives.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing key reads as false, but a JSON null is present and not a boolean, so it is refused.
bool flag(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) throw Bad{std::string(key) + " is not true or false"};
    return v->get<bool>();
}

bool required_flag(const Json& object, const char* key) {
    if (member(object, key) == nullptr) throw Bad{std::string(key) + " is missing"};
    return flag(object, key);
}

// Missing and null mean the same here; an empty string is still a value.
std::optional<std::string> text_or_null(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw Bad{std::string(key) + " is not a text"};
    return v->get<std::string>();
}

std::string required_text(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v == nullptr || !v->is_string()) throw Bad{std::string(key) + " is not a text"};
    return v->get<std::string>();
}

// A missing key gives an empty list, while null is refused. One element that is not a string, as
// in ["a", 1], fails the whole record.
std::vector<std::string> text_list(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v == nullptr) return {};
    if (!v->is_array()) throw Bad{std::string(key) + " is not a list"};
    std::vector<std::string> out;
    for (const auto& e : *v) {
        if (!e.is_string()) throw Bad{std::string(key) + " holds a non-text"};
        out.push_back(e.get<std::string>());
    }
    return out;
}

// The position of the exact, case-sensitive match becomes the enumerator: "remove" is found at 0
// and gives EmptyKind::Remove. N comes from the table, so the search covers a grown table without
// a change here.
template <class E, std::size_t N>
E enum_of(const Json& object, const char* key, const std::string_view (&names)[N]) {
    const std::string text = required_text(object, key);
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    throw Bad{std::string(key) + " is not a known value"};
}

const Json* object_or_null(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (v == nullptr || v->is_null()) return nullptr;
    if (!v->is_object()) throw Bad{std::string(key) + " is not an object"};
    return v;
}

std::optional<Retired> retired_of(const Json& object, const char* key) {
    const Json* v = object_or_null(object, key);
    if (v == nullptr) return std::nullopt;
    return Retired{required_text(*v, "account"), required_text(*v, "device"),
                   text_or_null(*v, "leftRow")};
}

}  // namespace

std::string to_file_text(const OwedParts& p) {
    Json out = Json::object();
    if (p.emptying) {
        Json e = Json::object();
        e["kind"] = kEmptyKinds[static_cast<std::size_t>(p.emptying->kind)];
        e["committed"] = p.emptying->committed;
        e["sessionId"] = optional_text(p.emptying->session_id);
        e["retiring"] = retired_json(p.emptying->retiring);
        out["emptying"] = std::move(e);
    } else {
        out["emptying"] = nullptr;
    }
    out["page"] = p.page;
    out["pageReplaced"] = p.page_replaced;
    out["pageWiped"] = p.page_wiped;
    out["leavingSession"] = optional_text(p.leaving_session);
    out["session"] = p.session;
    out["keys"] = p.keys;
    out["retired"] = retired_json(p.retired);
    if (p.deleted_account) {
        Json d = Json::object();
        d["id"] = p.deleted_account->id;
        d["state"] = kDeleteStates[static_cast<std::size_t>(p.deleted_account->state)];
        out["deletedAccount"] = std::move(d);
    } else {
        out["deletedAccount"] = nullptr;
    }
    out["recordingsAtPress"] = p.recordings_at_press;
    out["cutOffNotice"] = optional_text(p.cut_off_notice);
    out["cutOffForgets"] = p.cut_off_forgets;
    // Without an indent argument the dump is a single compact line. The library throws on strings
    // that are not UTF-8, so the held texts must be UTF-8.
    return out.dump();
}

quorvane_support::Result<OwedParts, std::string> parse_owed(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict_ordered(text);
    if (!parsed) return fail(std::string("not JSON: ") + parsed.error().message);
    const Json& root = *parsed;
    if (!root.is_object()) return fail(std::string("not an object"));
    // The first bad field ends the reading and the half-filled record is dropped with the scope,
    // so a caller gets a complete record or a reason.
    try {
        OwedParts p;
        if (const Json* e = object_or_null(root, "emptying")) {
            // Braced initialisers run left to right, so with several faults the reason names the
            // earliest: a bad "kind" is reported before a missing "committed".
            p.emptying = Emptying{enum_of<EmptyKind>(*e, "kind", kEmptyKinds),
                                  required_flag(*e, "committed"), text_or_null(*e, "sessionId"),
                                  retired_of(*e, "retiring")};
        }
        p.page = flag(root, "page");
        p.page_replaced = flag(root, "pageReplaced");
        p.page_wiped = flag(root, "pageWiped");
        p.leaving_session = text_or_null(root, "leavingSession");
        p.session = flag(root, "session");
        p.keys = flag(root, "keys");
        p.retired = retired_of(root, "retired");
        if (const Json* d = object_or_null(root, "deletedAccount"))
            p.deleted_account = DeletedAccount{required_text(*d, "id"),
                                               enum_of<DeleteState>(*d, "state", kDeleteStates)};
        p.recordings_at_press = text_list(root, "recordingsAtPress");
        p.cut_off_notice = text_or_null(root, "cutOffNotice");
        p.cut_off_forgets = text_list(root, "cutOffForgets");
        return p;
    } catch (const Bad& bad) {
        return fail(bad.why);
    }
}

}  // namespace quorvane::auth
