/*
 * Turns a POSIX locale name and the desktop's clock format into one BCP 47 tag. compute takes the
 * name from the environment and passes it with the hour cycle to tag_for, which has language_tag
 * parse and normalise the name and then appends the cycle. current keeps the result in a function
 * static, so a later change of the environment or the desktop setting goes unseen until the
 * process restarts. warm_up only runs current early; a caller that arrives meanwhile waits for
 * that same computation.
 */
#include "clock_locale/clock_locale.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "panics/panics.hpp"
#include "shell/services/desktop_clock.hpp"

namespace quorvane::clock_locale {

namespace {

// An empty string gives false, so the empty subtag in "en__US" fits no class and language_tag
// refuses the name. The cast matters because the cctype functions are undefined for negative char
// values.
bool all_of(std::string_view s, int (*pred)(int)) {
    for (char c : s)
        if (!pred(static_cast<unsigned char>(c))) return false;
    return !s.empty();
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

HourCycle desktop_hour_cycle() {
    switch (shell::desktop_clock_format()) {
        case shell::ClockFormat::H24: return HourCycle::H23;
        case shell::ClockFormat::H12: return HourCycle::H12;
        case shell::ClockFormat::Unstated: break;
    }
    return HourCycle::None;
}

std::optional<std::string> compute() {
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset and the search goes on. The first one with
        // text decides alone: LC_ALL=C gives no tag even when LANG is "de_DE".
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale) return std::nullopt;
    return tag_for(locale, desktop_hour_cycle());
}

}  // namespace

std::optional<std::string> language_tag(std::string_view posix_locale) {
    // language[_territory][.codeset][@modifier]: the codeset says nothing of
    // the tag; a modifier is a variant only when it reads as one.
    std::string_view id = posix_locale.substr(0, posix_locale.find_first_of(".@"));
    std::string_view modifier;
    if (auto at = posix_locale.find('@'); at != std::string_view::npos) modifier = posix_locale.substr(at + 1);

    std::vector<std::string_view> subtags;
    while (!id.empty()) {
        auto cut = id.find_first_of("_-");
        subtags.push_back(id.substr(0, cut));
        if (cut == std::string_view::npos) break;
        // A separator at the end adds no empty subtag, so "en_" reads as "en".
        id.remove_prefix(cut + 1);
    }
    if (subtags.empty()) return std::nullopt;
    const std::string_view language = subtags[0];
    if ((language.size() != 2 && language.size() != 3) || !all_of(language, std::isalpha)) return std::nullopt;

    std::string tag = lower(language);
    std::optional<std::string> script, region;
    std::vector<std::string> variants;
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        const std::string_view s = subtags[i];
        const bool letters = all_of(s, std::isalpha), digits = all_of(s, std::isdigit);
        // Each subtag must fit a slot not yet passed, in the order script, region, variants. In
        // "en_US_GB" the region is taken when "GB" comes, and two letters are too short for a
        // variant, so the whole name is refused.
        if (!script && !region && variants.empty() && s.size() == 4 && letters) {
            script = upper(s.substr(0, 1)) + lower(s.substr(1));
        } else if (!region && variants.empty() && ((s.size() == 2 && letters) || (s.size() == 3 && digits))) {
            region = upper(s);
        } else if (all_of(s, std::isalnum) &&
                   ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && std::isdigit(static_cast<unsigned char>(s[0]))))) {
            std::string v = lower(s);
            for (const auto& seen : variants)
                if (seen == v) return std::nullopt;
            variants.push_back(std::move(v));
        } else {
            return std::nullopt;
        }
    }
    // An unfit modifier is dropped without refusing the name: "euro" has four characters, "latin"
    // has five.
    if (!modifier.empty() && all_of(modifier, std::isalnum) && modifier.size() >= 5 && modifier.size() <= 8)
        variants.push_back(lower(modifier));

    if (script) tag += "-" + *script;
    if (region) tag += "-" + *region;
    for (const auto& v : variants) tag += "-" + v;
    return tag;
}

std::optional<std::string> tag_for(std::string_view posix_locale, HourCycle cycle) {
    auto tag = language_tag(posix_locale);
    if (!tag) return std::nullopt;
    if (cycle == HourCycle::H23) *tag += "-u-hc-h23";
    if (cycle == HourCycle::H12) *tag += "-u-hc-h12";
    return tag;
}

const std::optional<std::string>& current() {
    static const std::optional<std::string> value = compute();
    return value;
}

void warm_up() {
    // Counted from here, on the starting thread, so an exit that comes
    // before the new thread runs still waits for it.
    auto reading = std::make_shared<const shell::SettingsReading>();
    // The closure owns the reading, so it is held until current has returned.
    auto read = [reading = std::move(reading)] { (void)current(); };
    panics::spawn_named("quorvane-clock-locale", std::move(read)).detach();
}

}  // namespace quorvane::clock_locale
