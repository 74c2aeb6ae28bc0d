/*
 * Finds daypart phrases in a question, blanks them out, notes which day each belongs to, and
 * separately turns the day flags into a time window. A recap phrase or a list of language codes
 * first picks the columns. Their phrases then run in one longest-first pass over a working copy of
 * the text, so each phrase sees only what the earlier ones left.
 */
#include "planner/dayparts.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

#include "planner/normalize.hpp"
#include "planner/period_reader.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::planner::v2 {

namespace {

namespace utf8 = quorvane_support::utf8;

enum class Side { Today, Yesterday, Bare };

// Both pointers borrow: `phrase` from the phrase tables and `column` from the caller's vector, so
// a candidate must not outlive the `dayparts_in` call that made it.
struct Candidate {
    const std::string* phrase;
    Side side;
    const Column* column;
};

// The code must match exactly. Korean counts although it is written with spaces, so its phrases
// also match with a particle attached.
bool unspaced_column(const std::string& code) {
    return code == "zh" || code == "ja" || code == "ko";
}

bool ends_with_any(std::string_view text, const Rows& tails) {
    return std::any_of(tails.begin(), tails.end(), [text](const std::string& tail) {
        // The size test comes before the subtraction, which would wrap for a tail longer than the
        // text. An empty tail would end every text and block every match, so it is skipped.
        return !tail.empty() && text.size() >= tail.size() &&
               text.substr(text.size() - tail.size()) == tail;
    });
}

// In a spaced column "tonight" fails inside "tonights", because the next character is a word
// character. The `not_after` test covers every column and compares raw bytes up to `start`, so a
// tail has to include any space that stands before the phrase.
bool passes(const std::string& text, std::size_t start, std::size_t end, const Column& column) {
    if (!unspaced_column(column.first)) {
        if (start > 0 && normalize::is_spaced_word_char(
                             utf8::decode(text, utf8::floor_boundary(text, start - 1)).scalar)) {
            return false;
        }
        if (end < text.size() && normalize::is_spaced_word_char(utf8::decode(text, end).scalar))
            return false;
    }
    return !ends_with_any(std::string_view(text).substr(0, start),
                          column.second->dayparts.not_after);
}

std::vector<Column> columns_where(
    const std::function<bool(const std::string&, const RecapScaffolding&)>& keep) {
    std::vector<Column> out;
    for (const auto& [code, column] : v2_phrases().recap_scaffolding.languages) {
        if (keep(code, column)) out.emplace_back(code, &column);
    }
    return out;
}

// A phrase listed in several columns unlocks all of them. One listed in none gives no columns, and
// the question then comes back unchanged with no flag set.
std::vector<Column> unlocked_by(std::string_view phrase) {
    return columns_where([phrase](const std::string&, const RecapScaffolding& column) {
        const Rows& after = column.after_recap_phrases;
        return std::find(after.begin(), after.end(), phrase) != after.end();
    });
}

}  // namespace

DaypartsReading dayparts_in(const std::vector<Column>& columns, std::string_view question) {
    std::vector<Candidate> candidates;
    for (const Column& column : columns) {
        const RecapDayparts& d = column.second->dayparts;
        for (const std::string& p : d.today) candidates.push_back({&p, Side::Today, &column});
        for (const std::string& p : d.yesterday)
            candidates.push_back({&p, Side::Yesterday, &column});
        for (const std::string& p : d.bare) candidates.push_back({&p, Side::Bare, &column});
    }
    // Length order keeps "morning" from taking part of "this morning" and setting `bare` instead
    // of `today`. Equal lengths keep column order, then today, yesterday, bare.
    normalize::sort_longest_first(
        candidates, [](const Candidate& c) -> const std::string& { return *c.phrase; });

    DaypartsReading out;
    out.text = std::string(question);
    for (const Candidate& c : candidates) {
        const std::string& phrase = *c.phrase;
        if (phrase.empty()) continue;
        std::vector<std::size_t> passing;
        // All matches are collected before any is replaced, so each is judged with its original
        // neighbours and the offsets refer to one unchanged text.
        for (std::size_t at = out.text.find(phrase); at != std::string::npos;
             at = out.text.find(phrase, at + phrase.size())) {
            if (passes(out.text, at, at + phrase.size(), *c.column)) passing.push_back(at);
        }
        if (passing.empty()) continue;
        // Replacing from the back keeps the earlier offsets valid. With a 12-byte phrase at 3 and
        // 20, blanking the first one first would move the second to 9.
        for (auto at = passing.rbegin(); at != passing.rend(); ++at)
            out.text.replace(*at, phrase.size(), 1, ' ');
        (c.side == Side::Today       ? out.today
         : c.side == Side::Yesterday ? out.yesterday
                                     : out.bare) = true;
    }
    // The since words are looked up in the blanked text, so one that was part of a daypart phrase
    // no longer counts. They are only detected and stay in the text.
    for (const Column& column : columns) {
        for (const std::string& word : column.second->since) {
            out.since =
                out.since || (!word.empty() && normalize::contains_whole_phrase(word, out.text));
        }
    }
    return out;
}

DaypartsReading recap_dayparts(std::string_view recap_phrase, std::string_view question) {
    return dayparts_in(unlocked_by(recap_phrase), question);
}

DaypartsReading completed_dayparts(const std::optional<std::string>& recap_phrase,
                                   const std::vector<std::string>& languages,
                                   std::string_view question) {
    if (recap_phrase) return recap_dayparts(*recap_phrase, question);
    return dayparts_in(columns_where([&](const std::string& code, const RecapScaffolding&) {
                           return std::find(languages.begin(), languages.end(), code) !=
                                  languages.end();
                       }),
                       question);
}

}  // namespace quorvane_ask::planner::v2

namespace quorvane_ask::planner::periods {

std::optional<Period> daypart_window(bool today, bool yesterday,
                                     const calendar::ZonedDateTime& now) {
    if (!today && !yesterday) return std::nullopt;
    const auto day_before = calendar::adding_days(now, -1);
    if (!day_before) return std::nullopt;
    // Midnight is resolved from the local date in the zone, not by subtracting hours, so a day of
    // 23 or 25 hours still starts at its own midnight.
    const auto start_of_yesterday =
        calendar::resolve_local(now.zone, calendar::LocalDateTime{day_before->local_day()});
    constexpr auto kNightEnds = std::chrono::hours{4};
    // The flags no longer matter here: at 01:30 on Tuesday both "tonight" and "last night" give
    // Monday 00:00 to Tuesday 01:30, labelled "yesterday".
    if (now.local_time_of_day() < kNightEnds)
        return Period{"yesterday", start_of_yesterday.utc, now.utc};
    const auto four =
        calendar::resolve_local(now.zone, calendar::LocalDateTime{now.local_day()} + kNightEnds);
    // At 10:00 on Tuesday this runs from Monday 00:00 to Tuesday 04:00, so work done after
    // midnight still counts as last night's.
    const Period last_night{"yesterday", start_of_yesterday.utc, four.utc};
    const auto this_day = day_period("today", now);
    if (!this_day) return std::nullopt;
    if (!yesterday) return this_day;
    if (!today) return last_night;
    return union_of(last_night, *this_day, now.zone);
}

}  // namespace quorvane_ask::planner::periods
