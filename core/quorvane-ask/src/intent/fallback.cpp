/*
 * Turns a question into classifier messages, calls the model and reads its reply into an
 * IntentReading. understand runs the whole path, and understand_reply starts from a reply already
 * in hand. The plan comes from parse, while the rewritten query and the exclusions are read here
 * from the same JSON slice. A plan other than a category plan is then dropped unless the rewritten
 * query's words are structural or excluded ones. A missing or wrongly typed member leaves its
 * field empty and does not fail the reading.
 */
#include "intent/fallback.hpp"

#include <algorithm>

#include "composer/utf8.hpp"
#include "intent/balanced.hpp"
#include "intent/prompts.hpp"
#include "localization/text.hpp"
#include "planner/graphemes.hpp"
#include "planner/words.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane_ask::intent::fallback {

namespace {

// The words a rewritten query may hold for a structural intent to stand.
const std::vector<std::string_view>& structural_words() {
    // Built and sorted once, on the first call; is_structural searches by halves and would miss
    // words in an unsorted list. The views point at string literals, so they stay valid for the
    // whole run.
    static const std::vector<std::string_view> words = [] {
        // Entries are lower case because tokens lower-cases before the lookup. The lone "s" is
        // here because an apostrophe ends a run: "what's" arrives as "what" and "s".
        std::vector<std::string_view> w{
            "overdue",  "due",        "late",       "upcoming",   "deadline",  "deadlines",
            "open",     "items",      "item",       "task",       "tasks",     "todo",
            "todos",    "unfinished", "pending",    "remaining",  "left",      "completed",
            "complete", "done",       "finished",   "finish",     "got",       "summary",
            "recap",    "summarize",  "highlights", "briefing",   "agenda",    "plate",
            "plan",     "day",        "focus",      "reminders",  "reminder",  "today",
            "tonight",  "tomorrow",   "yesterday",  "week",       "month",     "weekend",
            "this",     "last",       "next",       "coming",     "past",      "recent",
            "recently", "what",       "which",      "show",       "list",      "my",
            "me",       "i",          "s",          "is",         "are",       "do",
            "did",      "was",        "were",       "get",        "to",        "need",
            "needs",    "have",       "has",        "on",         "for",       "of",
            "in",       "up",         "anything",   "everything", "something", "things",
            "stuff",    "all",        "other",      "else",       "not",       "except",
            "but",      "non",        "no",         "without",    "besides",   "related",
            "work",     "notes",      "note"};
        std::sort(w.begin(), w.end());
        return w;
    }();
    return words;
}

bool is_structural(std::string_view word) {
    const auto& words = structural_words();
    return std::binary_search(words.begin(), words.end(), word);
}

// Keeps a category's name or description from breaking the prompt's line: each newline becomes one
// space, so the length in bytes stays the same.
std::string one_line(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Joins the named categories for the prompt: "Work" described as "office" and "Home" without a
// description give "Work — office, Home". Unnamed ones are left out, since the model answers with
// a name.
std::string category_list(const std::vector<AskCategoryRef>& categories) {
    std::string out;
    for (const auto& category : categories) {
        if (category.name.empty()) continue;
        if (!out.empty()) out += ", ";
        out += one_line(category.name);
        const std::string about = one_line(category.about);
        if (!about.empty()) {
            out += " \xE2\x80\x94 ";
            // A long description is cut after its first 80 graphemes, so one category cannot crowd
            // the prompt.
            out += std::string_view(about).substr(0, planner::graphemes::after_first(about, 80));
        }
    }
    return out;
}

// The search goes on behind the inserted value, so a value that itself contains the slot is not
// expanded again and the loop ends. The slot must not be empty, as an empty one matches at every
// position.
void replace_all(std::string& text, std::string_view slot, std::string_view value) {
    for (std::size_t at = text.find(slot); at != std::string::npos;
         at = text.find(slot, at + value.size())) {
        text.replace(at, slot.size(), value);
    }
}

// A value that is not a string and one of white space alone both give none, so callers never store
// an empty term.
std::optional<std::string> trimmed(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    std::string_view kept = composer::utf8::trim(text, localization::text::is_white_space);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

// Prose around the object is tolerated because the slice is taken first. The slice itself must be
// strict JSON: a brace inside a string can end it early, and the parse then gives none.
std::optional<nlohmann::json> reply_object(std::string_view reply) {
    const auto slice = extract_json_object(reply);
    if (!slice) return std::nullopt;
    auto parsed = quorvane_support::json::parse_strict(*slice);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

}  // namespace

std::vector<ChatMessage> messages(std::string_view question,
                                  const std::vector<AskCategoryRef>& categories) {
    // With no named category the three slots become empty text, so the prompt offers neither the
    // category intent nor its field.
    const bool named = std::any_of(categories.begin(), categories.end(),
                                   [](const AskCategoryRef& c) { return !c.name.empty(); });
    std::string system(prompts::classifier);
    replace_all(system, "{category_intent}", named ? prompts::category_intent : "");
    replace_all(system, "{category_field}", named ? prompts::category_field : "");
    std::string rule;
    if (named) {
        rule = prompts::category_rule;
        replace_all(rule, "{categories}", category_list(categories));
    }
    // Filled last, with the user's category text already inside. No replacement runs over that
    // text afterwards, so a category named like a slot stays as written.
    replace_all(system, "{category_rule}", rule);
    return {ChatMessage{std::move(system), Role::System},
            ChatMessage{std::string(question), Role::User}};
}

IntentReading understand(std::string_view question, LlmClient& model, const LlmRequestMeta& meta,
                         const calendar::ZonedDateTime& now, date::weekday first_weekday,
                         const std::vector<AskCategoryRef>& categories) {
    auto reply = model.complete(messages(question, categories), LlmMode::Intent, meta);
    if (!reply) return {};
    return understand_reply(*reply, now, first_weekday, categories);
}

IntentReading understand_reply(std::string_view reply, const calendar::ZonedDateTime& now,
                               date::weekday first_weekday,
                               const std::vector<AskCategoryRef>& categories) {
    IntentReading reading;
    reading.plan = parse(reply, now, first_weekday, categories);
    const auto object = reply_object(reply);
    // parse makes the same checks on the same slice, so the reading returned here has no plan
    // either.
    if (!object) return reading;
    if (const auto it = object->find("rewritten_query"); it != object->end())
        reading.rewritten_query = trimmed(*it);
    if (const auto it = object->find("exclude_terms"); it != object->end() && it->is_array()) {
        for (const auto& element : *it) {
            if (auto term = trimmed(element)) reading.excludes.push_back(std::move(*term));
        }
    }
    // A category plan skips the gate: it already matched a saved category, and its rewritten query
    // would naturally hold topic words. The other plans need a rewritten query to stand at all.
    if (reading.plan && !std::holds_alternative<planner::plan::Category>(*reading.plan)) {
        bool passes = reading.rewritten_query.has_value();
        if (passes) {
            std::vector<std::string> excluded;
            for (const auto& term : reading.excludes) {
                // Exclusions are split just as the query is, so each word of a phrase counts. With
                // "acme" excluded, "open tasks not acme" passes; "open tasks garage" fails at
                // "garage".
                for (auto& word : tokens(term)) excluded.push_back(std::move(word));
            }
            for (const auto& word : tokens(*reading.rewritten_query)) {
                if (!is_structural(word) &&
                    std::find(excluded.begin(), excluded.end(), word) == excluded.end()) {
                    passes = false;
                    break;
                }
            }
        }
        // Only the plan goes; the rewritten query and the exclusions stay in the reading for the
        // caller.
        if (!passes) reading.plan.reset();
    }
    return reading;
}

std::optional<std::string_view> extract_json_object(std::string_view text) {
    return first_balanced(text, '{', '}');
}

std::vector<std::string> tokens(std::string_view text) {
    const std::string lowered = localization::text::lower(text);
    std::vector<std::string> out;
    // The runs are views into the local lowered string, so each is copied before it goes out of
    // scope.
    for (std::string_view run : planner::words::alphanumeric_runs(lowered)) {
        out.emplace_back(run);
    }
    return out;
}

}  // namespace quorvane_ask::intent::fallback
