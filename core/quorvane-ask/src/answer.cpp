/*
 * Builds the answer values a question can end in and reads back whether one is a refusal. The
 * factories go through `make`, which leaves the fields it isn't given at their defaults, then set
 * the one or two fields that mark their case. The other steps take a finished answer by value, add
 * a line before or after its text and return it, so they can be chained. Fixed wording comes from
 * the localization pack in the language passed in.
 */
#include "quorvane_ask/answer.hpp"

#include <array>

#include "quorvane_ask/localization/lines.hpp"
#include "quorvane_ask/localization/pack.hpp"

namespace quorvane_ask {

namespace {

const localization::Templates& templates() {
    return localization::pack().templates;
}

// A blank line separates the two parts only when both have text, so an empty side leaves no stray
// newlines at either end.
std::string joined(std::string_view first, std::string_view second) {
    if (second.empty()) return std::string(first);
    if (first.empty()) return std::string(second);
    std::string out(first);
    out += "\n\n";
    out += second;
    return out;
}

// Fills the one "{scope}" slot of a disclosure template.
std::string with_scope(std::string text, std::string_view scope) {
    constexpr std::string_view slot = "{scope}";
    // The search resumes behind the inserted text. A scope that itself contains "{scope}" is
    // therefore left as written, and the loop still ends.
    for (std::size_t at = text.find(slot); at != std::string::npos;
         at = text.find(slot, at + scope.size()))
        text.replace(at, slot.size(), scope);
    return text;
}

}  // namespace

std::string_view refusal_wire_name(RefusalKind kind) {
    return kind == RefusalKind::NotFound ? "notFound" : "notAboutNotes";
}

std::string_view route_wire_name(RouteName route) {
    // The route's numeric value is the index, so the names must stand in the order of the enum: 0
    // gives "semantic", 13 gives "topicDone". A route added to the enum needs its name at the same
    // position here.
    constexpr std::array<std::string_view, 14> names = {
        "semantic",     "openItems", "summary",   "due",       "completed",
        "category",     "briefing",  "reminders", "dateToday", "recentNotes",
        "typedCommand", "aggregate", "notebook",  "topicDone"};
    return names[static_cast<std::size_t>(route)];
}

const std::string& refusal_text(RefusalKind kind, AskLanguage language) {
    const auto& sentinel = localization::pack().refusal_sentinel;
    return kind == RefusalKind::NotFound ? sentinel.not_found.get(language)
                                         : sentinel.not_about_notes.get(language);
}

std::optional<RefusalKind> refusal_kind_of(std::string_view text) {
    // Maps the pack's own enum onto this library's; None leaves the switch and becomes an empty
    // optional.
    switch (localization::refusal_kind_of(text)) {
        case localization::RefusalKind::NotFound: return RefusalKind::NotFound;
        case localization::RefusalKind::NotAboutNotes: return RefusalKind::NotAboutNotes;
        case localization::RefusalKind::None: break;
    }
    return std::nullopt;
}

AskAnswer AskAnswer::make(std::string text, std::vector<composer::Citation> citations,
                          std::vector<Entry> sources) {
    AskAnswer out;
    out.text = std::move(text);
    out.citations = std::move(citations);
    out.sources = std::move(sources);
    return out;
}

AskAnswer AskAnswer::refusing(RefusalKind kind, AskLanguage language) {
    AskAnswer out = make(refusal_text(kind, language));
    out.refusal = kind;
    return out;
}

AskAnswer AskAnswer::nothing_found_in(AskLanguage language) {
    return refusing(RefusalKind::NotFound, language);
}

AskAnswer AskAnswer::signed_out(AskLanguage language) {
    AskAnswer out = make(templates().signed_out.get(language));
    out.needs_auth = true;
    return out;
}

AskAnswer AskAnswer::model_unavailable_in(AskLanguage language, std::vector<Entry> closest) {
    const auto& t = templates();
    // `closest` picks the wording here, so it has to be read before it is moved into the answer
    // below.
    AskAnswer out = make(closest.empty() ? t.model_unavailable.get(language)
                                         : t.model_unavailable_with_notes.get(language));
    out.closest = std::move(closest);
    out.notice = Notice::ModelUnavailable;
    return out;
}

AskAnswer AskAnswer::typed_command_decline(SaveOffer offer, AskLanguage language) {
    AskAnswer out = make(templates().typed_command_decline.get(language));
    out.save_offer = std::move(offer);
    return out;
}

AskAnswer AskAnswer::with_closest(AskAnswer answer, std::vector<Entry> notes) {
    answer.closest = std::move(notes);
    return answer;
}

AskAnswer AskAnswer::disclosing_scope(AskAnswer answer, UnhonouredScope scope,
                                      AskLanguage language) {
    const auto& t = templates();
    const std::string& pattern = scope.kind == UnhonouredScope::Kind::Window
                                     ? t.unhonoured_window.get(language)
                                     : t.unhonoured_scope.get(language);
    // The disclosure goes in front of the answer, and it is composed before `scope` is moved,
    // since it reads `scope.text`.
    answer.text = joined(with_scope(pattern, scope.text), answer.text);
    answer.unhonoured_scope = std::move(scope);
    return answer;
}

AskAnswer AskAnswer::appending_footnote(AskAnswer answer, std::string_view footnote) {
    answer.text = joined(answer.text, footnote);
    return answer;
}

AskAnswer AskAnswer::answering_from_conversation(AskAnswer answer, AskLanguage language) {
    // Each prefix lands above what is already there: applied after `disclosing_scope`, this line
    // comes first, then the disclosure, then the answer.
    answer.text = joined(templates().answered_from_conversation.get(language), answer.text);
    answer.from_conversation = true;
    return answer;
}

bool AskAnswer::is_refusal() const {
    return refusal_kind().has_value();
}

std::optional<RefusalKind> AskAnswer::refusal_kind() const {
    // An explicit mark wins, even over citations. It also survives the steps that add lines to the
    // text, as they leave `refusal` alone.
    if (refusal) return refusal;
    // A cited answer is never judged by its wording; only unmarked text without citations is
    // compared with the refusal sentences.
    if (!citations.empty()) return std::nullopt;
    return refusal_kind_of(text);
}

}  // namespace quorvane_ask
