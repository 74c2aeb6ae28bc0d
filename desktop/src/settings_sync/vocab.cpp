/*
 * Implements the value type, the table lookups and the two acceptance rule sets. Both receive and
 * check_local switch on the setting's kind and share normalize_keyword, so a type keyword is
 * stored in the same form whichever way it came in. They differ in the key their messages name and
 * in open choices, where receive keeps an unlisted text that check_local refuses. The functions
 * change no shared state; lookups return pointers into the constant table ALL.
 */
#include "settings_sync/vocab.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "quorvane_support/debug_quoted.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_support/white_space.hpp"

namespace quorvane::settings_sync {

namespace {

using quorvane_support::fail;

// Walks by decoded character, since white space such as U+3000 takes several bytes. Invalid bytes
// do not count as white space, and a step of at least one byte guarantees that the loop ends.
bool holds_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto d = quorvane_support::utf8::decode(text, at);
        if (d.valid && quorvane_support::white_space::is_white_space(d.scalar)) return true;
        at += d.length ? d.length : 1;
    }
    return false;
}

// Uses ICU's root locale so that the result does not depend on the user's language; under Turkish
// rules "I" would become a dotless i. The full mapping can lengthen the text: U+0130 becomes "i"
// plus U+0307.
std::string lower_fully(std::string_view text) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    units.toLower(icu::Locale::getRoot());
    std::string out;
    units.toUTF8String(out);
    return out;
}

// "has a space inside" when something is left after trimming, "is blank"
// when nothing is.
std::string keyword_fault(std::string_view text) {
    return quorvane_support::white_space::trim(text).empty() ? "is blank" : "has a space inside";
}

std::string joined(std::string_view a, std::string_view b) {
    std::string out(a);
    out += ' ';
    out += b;
    return out;
}

}  // namespace

std::string Value::debug() const {
    if (const auto* t = as_text()) return "Text(" + quorvane_support::debug_quoted(*t) + ")";
    // The variant holds either a text or a bool, so the bool pointer cannot be null once the text
    // test has failed.
    return *as_bool() ? "Bool(true)" : "Bool(false)";
}

nlohmann::json Value::to_json() const {
    if (const auto* t = as_text()) return *t;
    return *as_bool();
}

std::optional<Value> Value::of_json(const nlohmann::json& j) {
    if (j.is_string()) return Value::text(j.get<std::string>());
    if (j.is_boolean()) return Value::boolean(j.get<bool>());
    return std::nullopt;
}

bool SyncedSetting::lists(std::string_view text) const {
    return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

// A refusal is an ordinary result with a reason, not an error. Choices are compared exactly, so
// "Dark" is refused although "dark" is listed.
Received SyncedSetting::receive(const Value& value) const {
    const auto* text = value.as_text();
    switch (kind) {
        case SettingKind::Choice:
            if (!text) return Received::refuse(joined(wire_key, "is text"));
            if (lists(*text)) return Received::keep(value);
            return Received::refuse(quorvane_support::debug_quoted(*text) + " is not a " + std::string(wire_key) +
                                    " token");
        case SettingKind::OpenChoice:
            if (!text || quorvane_support::white_space::trim(*text).empty())
                return Received::refuse(joined(wire_key, "is text"));
            // The text is kept as it came, spaces included, and flagged when not listed: " comic "
            // stays " comic ". Trimming above serves only to detect a blank.
            return Received::keep(value, !lists(*text));
        case SettingKind::Keyword:
            if (!text) return Received::refuse(joined(wire_key, "is text"));
            if (auto keyword = normalize_keyword(*text)) return Received::keep(Value::text(std::move(*keyword)));
            // The true flag separates text that broke the keyword rules from a value of the wrong
            // type, refused above without it.
            return Received::refuse(joined(wire_key, keyword_fault(*text)), true);
        case SettingKind::Bool:
            if (text) return Received::refuse(joined(wire_key, "is a bool"));
            return Received::keep(value);
    }
    return Received::refuse(joined(wire_key, "is text"));
}

quorvane_support::Result<Value, std::string> SyncedSetting::check_local(const Value& value) const {
    const auto* text = value.as_text();
    auto value_error = [&] { return value.debug() + " is not a " + std::string(storage_key) + " value"; };
    switch (kind) {
        case SettingKind::Keyword:
            if (!text) return fail(value_error());
            if (auto keyword = normalize_keyword(*text)) return Value::text(std::move(*keyword));
            return fail(joined(storage_key, keyword_fault(*text)));
        case SettingKind::Bool:
            if (text) return fail(value_error());
            return value;
        case SettingKind::Choice:
        case SettingKind::OpenChoice:
            if (text && lists(*text)) return value;
            return fail(value_error());
    }
    return fail(value_error());
}

const SyncedSetting* of_wire(std::string_view name) {
    for (const auto& s : ALL)
        if (s.wire_key == name) return &s;
    return nullptr;
}

const SyncedSetting* of_storage(std::string_view key) {
    for (const auto& s : ALL)
        if (s.storage_key == key) return &s;
    return nullptr;
}

// Prints before aborting so that the reason reaches stderr. Names from outside belong in of_wire,
// which answers null instead.
std::uint8_t position(std::string_view wire_key) {
    if (const auto* s = of_wire(wire_key)) return s->index;
    std::fputs("a SyncedSetting is one of ALL\n", stderr);
    std::abort();
}

std::optional<std::string> normalize_keyword(std::string_view text) {
    const auto trimmed = quorvane_support::white_space::trim(text);
    if (trimmed.empty()) return std::nullopt;
    std::string lowered = lower_fully(trimmed);
    if (lowered.empty() || holds_white_space(lowered)) return std::nullopt;
    return lowered;
}

}  // namespace quorvane::settings_sync
