/*
 * Builds the chat messages for a read-all and measures them in estimated tokens. The measure picks
 * one of two paths: it either maps to a record kind, and the notes are split into batches with one
 * extraction request each, or it maps to none, and a single answer request is filled with the
 * best-ranked notes that fit the limit. Both paths share the same user message layout and end in
 * the same token sum, from which the number of calls is derived.
 */
#include "readall/request.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "composer/budget.hpp"
#include "readall/counts.hpp"

namespace quorvane_ask::readall::request {

namespace {

// The head shared by all record kinds. It ends in a line break because the field block of the kind
// is appended straight after it, and each block does the same for the closing line.
constexpr std::string_view common_extraction =
    "You read a person's notes about one topic and extract records for their question. Reply with "
    "JSON only: {\"r\":[...]}, one record per matching item. Give a note no record if it is not "
    "about "
    "the topic or does not answer the question. Each line is \"[n] YYYY-MM-DD · text\", where n is "
    "the note's number and the date is the day it was written; a to-do also says open or done, and "
    "a "
    "dated one its due day. Fields:\n"
    "n: the note's number.\n"
    "d: the day it happened, YYYY-MM-DD: a date in the note's text or its (= YYYY-MM-DD) tag, "
    "otherwise the note's own date.\n";

constexpr std::string_view events_block =
    "h: true if it already happened, false if it is only planned, due or was cancelled.\n"
    "One record per time it happened; a note can give several.\n";

constexpr std::string_view amounts_block =
    "h: true if it already happened (a payment made, a quote received, a run done), false if it is "
    "still planned, due or owed, or was cancelled.\n"
    "a: the amount copied exactly as the note writes it, digits and separators unchanged, keeping "
    "any "
    "scale word written beside it (\"5 mil\", \"1,5 millones\", \"2 Mio.\").\n"
    "c: the currency as an ISO code (GBP, USD, EUR) or the unit as written (km, kg); \"\" if "
    "none.\n"
    "k: paid, quoted, budget or refund. Use paid for any amount that is not money.\n"
    "One record per amount; a note can give several.\n";

constexpr std::string_view items_block =
    "w: the item in the note's own words, at most eight words.\n"
    "One record per item; a note can hold several.\n";

constexpr std::string_view closing_line =
    "Never write a number or a date the note does not contain.";

constexpr std::string_view common_answer =
    "You answer a person's question from their notes about one topic. The notes are below, one per "
    "line: \"[n] YYYY-MM-DD · text\", where n is the note's number and the date is the day it was "
    "written. The notes are in the order they were written, oldest first: a later line was written "
    "later, even on the same day. Use only these notes, and cite every note you use as [n]. Answer "
    "in "
    "the language of the question. If the notes do not say, say so plainly.\n"
    "Keep it short and easy to read: lead with the answer in one or two sentences, then at most "
    "five "
    "short bullets. Aim for about 200 words and never more than 450. No preamble, no closing "
    "summary.";

constexpr std::string_view state_line =
    "Say where things stand now — the latest decision or state — and what changed on the way "
    "there, "
    "with dates.";
constexpr std::string_view recap_line =
    "Give a short recap of what happened, in date order, with the dates that matter.";

// The history goes between the system prompt and the user message, so the question with its notes
// is the last thing the model reads.
std::vector<ChatMessage> answer_request(ReadAllMeasure measure, std::string_view question,
                                        std::string_view topic, const std::vector<LeanNote>& notes,
                                        const std::vector<ChatMessage>& history) {
    std::vector<ChatMessage> out;
    out.push_back({answer_prompt(measure), Role::System});
    out.insert(out.end(), history.begin(), history.end());
    out.push_back({user_message(question, topic, notes), Role::User});
    return out;
}

}  // namespace

// An empty result is what sends `preview` down the direct-answer path, so a new measure must be
// placed here on purpose: falling through to the end also means no records.
std::optional<RecordKind> record_kind(ReadAllMeasure measure) {
    switch (measure) {
        case ReadAllMeasure::List:
            return RecordKind::Items;
        case ReadAllMeasure::Total:
        case ReadAllMeasure::Max:
        case ReadAllMeasure::Min:
            return RecordKind::Amounts;
        case ReadAllMeasure::Count:
        case ReadAllMeasure::Earliest:
        case ReadAllMeasure::Latest:
            return RecordKind::Events;
        case ReadAllMeasure::Summary:
        case ReadAllMeasure::State:
            return std::nullopt;
    }
    return std::nullopt;
}

std::string extraction_prompt(RecordKind kind) {
    std::string out(common_extraction);
    switch (kind) {
        case RecordKind::Events:
            out += events_block;
            break;
        case RecordKind::Amounts:
            out += amounts_block;
            break;
        case RecordKind::Items:
            out += items_block;
            break;
    }
    out += closing_line;
    return out;
}

std::string answer_prompt(ReadAllMeasure measure) {
    std::string out(common_answer);
    out += '\n';
    // Every measure but State gets the recap line. Through `preview` only Summary and State arrive
    // here, since the others have a record kind.
    out += measure == ReadAllMeasure::State ? state_line : recap_line;
    return out;
}

std::string user_message(std::string_view question, std::string_view topic,
                         const std::vector<LeanNote>& notes) {
    std::string out = "Question: ";
    out += question;
    out += "\nTopic: ";
    out += topic;
    out += "\n\nNotes:\n";
    out += lines::serialise(notes);
    return out;
}

std::vector<ChatMessage> extract_messages(RecordKind kind, std::string_view question,
                                          std::string_view topic,
                                          const std::vector<LeanNote>& notes) {
    return {{extraction_prompt(kind), Role::System},
            {user_message(question, topic, notes), Role::User}};
}

// Counts message contents only, not roles. The sum stops at the top of its type instead of
// wrapping, so a huge request cannot look small.
std::uint64_t measured(const std::vector<ChatMessage>& messages) {
    std::uint64_t sum = 0;
    for (const auto& m : messages) {
        const auto t = composer::budget::estimated_tokens(m.content);
        sum = counts::saturating_add(sum, t);
    }
    return sum;
}

// Works in three steps: rank the notes, take a prefix of the ranking by adding up estimates, then
// build the real request and shrink it until its own measure fits. The returned positions index
// into `notes` and follow the order of the lines, so the first position belongs to the note
// numbered 1.
std::pair<std::vector<ChatMessage>, std::vector<std::size_t>> answer_messages(
    ReadAllMeasure measure, std::string_view question, std::string_view topic,
    const std::vector<LeanNote>& notes, const std::vector<ChatMessage>& history) {
    std::vector<std::size_t> ranked(notes.size());
    std::iota(ranked.begin(), ranked.end(), std::size_t{0});
    // Pinned notes come first, then newer before older, then input order. With note 0 from
    // January, note 1 from March and note 2 pinned from February, the ranking is 2, 1, 0.
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) {
        if (notes[a].pinned != notes[b].pinned) return notes[a].pinned;
        if (notes[a].created != notes[b].created) return notes[a].created > notes[b].created;
        return a < b;
    });

    // Measured with no notes, so the prompt, history, question and topic are paid for before the
    // first note is considered.
    const std::uint64_t base = measured(answer_request(measure, question, topic, {}, history));
    // A note's final number is unknown until the cut is made, so each estimate uses the count of
    // all notes, which no kept note's number can exceed.
    const std::uint64_t width = std::max<std::size_t>(notes.size(), 1);
    std::uint64_t running = base;
    std::size_t k = 0;
    for (; k < ranked.size(); ++k) {
        const auto cost = composer::budget::estimated_tokens(notes[ranked[k]].numbered(width)) + 1;
        running = counts::saturating_add(running, cost);
        // Stops at the first note that does not fit and leaves `k` at the number before it;
        // smaller notes further down are not tried. From a base of 15000 with costs 600, 500 and
        // 100, the sums are 15600 and 16100, so `k` is 1.
        if (running > answer_limit) break;
    }

    auto build = [&](std::size_t kept) {
        std::vector<std::size_t> chosen(ranked.begin(),
                                        ranked.begin() + static_cast<std::ptrdiff_t>(kept));
        // The ranking chose which notes stay, but the prompt promises them oldest first, so they
        // are put back in the order they were written, with input order for ties.
        std::stable_sort(chosen.begin(), chosen.end(), [&](std::size_t a, std::size_t b) {
            if (notes[a].created != notes[b].created) return notes[a].created < notes[b].created;
            return a < b;
        });
        std::vector<LeanNote> chosen_notes;
        chosen_notes.reserve(chosen.size());
        for (auto i : chosen) chosen_notes.push_back(notes[i]);
        return std::make_pair(answer_request(measure, question, topic, chosen_notes, history),
                              chosen);
    };
    // The sum of single estimates need not equal the estimate of the whole text, so the built
    // request is measured again and loses its lowest-ranked note until it fits. At zero notes the
    // loop ends, even if the prompt and history alone pass the limit.
    auto built = build(k);
    while (k > 0 && measured(built.first) > answer_limit) built = build(--k);
    return built;
}

std::uint32_t calls(std::uint64_t token_sum, std::uint32_t call_tokens) {
    const std::uint64_t d = std::max<std::uint32_t>(call_tokens, 1);
    // Rounds up through the remainder, because adding `d - 1` before dividing could overflow near
    // the top of the type. For 16001 tokens at 8000 a call this is 2 plus 1, so 3; a sum of 0
    // gives 0, which the next line lifts to 1.
    const std::uint64_t n = token_sum / d + (token_sum % d != 0 ? 1 : 0);
    return std::max<std::uint32_t>(counts::capped_u32(n), 1);
}

Preview preview(const plan::ReadAllPlan& plan, std::string_view question,
                const std::vector<LeanNote>& notes, const std::vector<ChatMessage>& history,
                std::uint32_t call_tokens) {
    Preview out;
    if (const auto kind = record_kind(plan.measure)) {
        // The ranges index into the reordered notes, not into `notes`; `order` leads back. With
        // order 2, 0, 1, a range from 0 to 2 holds notes 2 and 0, the end being exclusive.
        out.order = batch::batch_order(notes);
        std::vector<LeanNote> ordered;
        ordered.reserve(notes.size());
        for (auto i : out.order) ordered.push_back(notes[i]);
        out.ranges = batch::batches(ordered, *kind);
        for (const auto& r : out.ranges) {
            const std::vector<LeanNote> slice(
                ordered.begin() + static_cast<std::ptrdiff_t>(r.start),
                ordered.begin() + static_cast<std::ptrdiff_t>(r.end));
            // Numbering starts again at 1 in each request, so a record's number n in this batch
            // means `order[r.start + n - 1]`.
            out.requests.push_back(extract_messages(*kind, question, plan.topic, slice));
        }
    } else {
        auto [messages, positions] =
            answer_messages(plan.measure, question, plan.topic, notes, history);
        out.requests.push_back(std::move(messages));
        out.answer_notes = std::move(positions);
        // The identity order covers all notes, including those the limit cut; `answer_notes` tells
        // which were kept.
        out.order.resize(notes.size());
        std::iota(out.order.begin(), out.order.end(), std::size_t{0});
    }
    std::uint64_t sum = 0;
    for (const auto& r : out.requests) {
        out.tokens.push_back(measured(r));
        sum = counts::saturating_add(sum, out.tokens.back());
    }
    // Derived from the token sum, not from the number of requests: three requests of 1000 tokens
    // at 4000 a call count as one.
    out.calls = calls(sum, call_tokens);
    return out;
}

}  // namespace quorvane_ask::readall::request
