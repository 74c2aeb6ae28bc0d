// Writes core/quorvane-ask/data/cldr-display.json: the display forms of the
// nine ask languages (month and weekday names in two widths and two
// contexts, day periods, the words for the days around today and four date
// and time patterns), from the unpacked npm package cldr-dates-full.
//
//   quorvane-cldr-tables --ask-display CLDR_DIR VERSION > core/quorvane-ask/data/cldr-display.json
//
// The capitalization flags are not in cldr-dates-full; they are kept by hand
// below, one row per language.
#include "ask_display.hpp"

#include <array>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// caseless, dayFormat, dayStandAlone, monthFormat, monthStandAlone, relative
struct Caps {
    // Serves as the package's folder name, the key under "main" and the key in the output, so it
    // must be spelled as CLDR spells it.
    const char* lang;
    // Read by position in locale, so a change of order must be made in both places. In the "en"
    // row only index 5 is true, which gives "relative": true.
    std::array<bool, 6> flags;
};
// Each row produces one locale in the document. Row order does not show there, because
// nlohmann::json sorts object keys.
constexpr Caps kCaps[] = {
    {"de", {false, false, false, false, false, false}}, {"en", {false, false, false, false, false, true}},
    {"es", {false, true, true, true, true, false}},     {"fr", {false, true, true, true, true, false}},
    {"ja", {true, false, false, false, false, false}},  {"ko", {true, false, false, false, false, false}},
    {"pt", {false, true, true, false, false, true}},    {"ru", {false, true, true, true, true, true}},
    {"zh", {true, false, false, false, false, false}},
};

// A file that cannot be opened ends the program with status 1; malformed JSON makes parse throw.
json read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(1);
    }
    return json::parse(in);
}

// Turns CLDR's keyed names into arrays where position replaces the key: month "1" lands at index
// 0. `count` must not exceed the keys filled in, because the remaining slots are null pointers.
json names(const json& contexts, const std::array<const char*, 12>& keys, std::size_t count) {
    auto list = [&](const char* context, const char* width) {
        json out = json::array();
        for (std::size_t i = 0; i < count; ++i) out.push_back(contexts.at(context).at(width).at(keys[i]));
        return out;
    };
    return {{"format", list("format", "abbreviated")},
            {"standAlone", list("stand-alone", "abbreviated")},
            {"wideFormat", list("format", "wide")},
            {"wideStandAlone", list("stand-alone", "wide")}};
}

json locale(const std::string& root, const Caps& caps) {
    const std::string lang = caps.lang;
    // The chain of at() calls ends in a reference into a temporary document, so the result is
    // copied; binding a reference here would dangle. at() throws on a missing key, so a package
    // laid out differently stops the run instead of leaving gaps.
    const json greg = read_json(root + "/cldr-dates-full/main/" + lang + "/ca-gregorian.json")
                          .at("main").at(lang).at("dates").at("calendars").at("gregorian");
    const json day = read_json(root + "/cldr-dates-full/main/" + lang + "/dateFields.json")
                         .at("main").at(lang).at("dates").at("fields").at("day");
    json relative = json::object();
    // The offset carries its own minus sign, so -1 looks up "relative-type--1". An offset the
    // language has no word for is left out of the object, not written as null.
    for (const char* offset : {"-2", "-1", "0", "1", "2"}) {
        const std::string key = std::string("relative-type-") + offset;
        if (day.contains(key)) relative[offset] = day.at(key);
    }
    const json& periods = greg.at("dayPeriods").at("format");
    auto am_pm = [&](const char* width) {
        return json{{"am", periods.at(width).at("am")}, {"pm", periods.at(width).at("pm")}};
    };
    const json& formats = greg.at("dateTimeFormats").at("availableFormats");
    const std::array<const char*, 12> month_keys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    // Seven keys in a twelve-slot array, so that names can take months and weekdays alike; the
    // call below passes 7 to stay clear of the empty slots.
    const std::array<const char*, 12> day_keys = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    // nlohmann::json makes an object of a braced list only if each element is a pair starting with
    // a string. One element of another shape would turn the whole list into an array.
    return {{"capitalization",
             {{"caseless", caps.flags[0]},
              {"dayFormat", caps.flags[1]},
              {"dayStandAlone", caps.flags[2]},
              {"monthFormat", caps.flags[3]},
              {"monthStandAlone", caps.flags[4]},
              {"relative", caps.flags[5]}}},
            {"dayPeriods", {{"abbreviated", am_pm("abbreviated")}, {"wide", am_pm("wide")}}},
            {"months", names(greg.at("months"), month_keys, 12)},
            {"patterns",
             {{"MMMd", formats.at("MMMd")},
              {"yMMMd", formats.at("yMMMd")},
              {"timeShort", greg.at("timeFormats").at("short")},
              {"dateFull", greg.at("dateFormats").at("full")}}},
            {"relativeDays", relative},
            {"weekdays", names(greg.at("days"), day_keys, 7)}};
}

}  // namespace

int write_ask_display(const std::string& root, const std::string& version) {
    // Checked before any locale is read. The comparison is of exact text, so "1.0" does not match
    // "1.0.0".
    const std::string packaged = read_json(root + "/cldr-dates-full/package.json").at("version").get<std::string>();
    if (packaged != version) {
        std::cerr << "cldr-dates-full is " << packaged << ", not " << version << "\n";
        return 1;
    }
    json locales = json::object();
    for (const Caps& caps : kCaps) locales[caps.lang] = locale(root, caps);
    const json doc = {
        {"schema", 2},
        {"cldr", version},
        {"note", "Display forms of the nine ask languages: names keep their case; widths and contexts stay apart."},
        {"generatedBy", "tools/cldr-tables --ask-display, from npm cldr-dates-full " + version},
        {"monthOrder", "index 0 = January"},
        {"weekdayOrder", "index 0 = Monday"},
        {"locales", locales},
    };
    // Printed only once the whole document is built, so a missing file or key leaves standard
    // output empty, though a shell redirection has by then already truncated its target.
    std::cout << doc.dump(2) << "\n";
    return 0;
}
