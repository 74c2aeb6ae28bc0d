// AskAnswer: the answer to one question, every refusal and service failure
// included, with its named constructors. Each constructor starts from the
// empty answer of `make` and sets only what it names.
#pragma once

#include <memory>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_ask/ask_language.hpp"
#include "quorvane_ask/composer/reply_parts.hpp"
#include "quorvane_ask/orchestrator/coverage_record.hpp"
#include "quorvane_ask/stats.hpp"

namespace quorvane_ask::readall {
// The offer to read every matching note, defined with the read-all offer;
// an answer only carries it.
struct ReadAllOffer;
}  // namespace quorvane_ask::readall

namespace quorvane_ask {

using Entry = quorvane_storage::repository::Entry;

enum class RefusalKind { NotFound, NotAboutNotes };
std::string_view refusal_wire_name(RefusalKind kind);  // "notFound", "notAboutNotes"

enum class Notice { ModelUnavailable };

// The AskPlan variant that produced an answer, in the plan's variant order.
enum class RouteName {
    Semantic,
    OpenItems,
    Summary,
    Due,
    Completed,
    Category,
    Briefing,
    Reminders,
    DateToday,
    RecentNotes,
    TypedCommand,
    Aggregate,
    Notebook,
    TopicDone
};
std::string_view route_wire_name(RouteName route);

struct UnhonouredScope {
    enum class Kind { Tag, Container, Window };
    Kind kind = Kind::Tag;
    std::string text;  // as the user wrote it
    friend bool operator==(const UnhonouredScope&, const UnhonouredScope&) = default;
};

struct SaveOffer {
    std::string text;
    std::string kind;
    friend bool operator==(const SaveOffer&, const SaveOffer&) = default;
};

struct AskAnswer {
    std::string text;
    std::vector<composer::Citation> citations;
    std::vector<Entry> sources;
    std::vector<std::string> follow_ups;
    std::vector<Entry> closest;
    std::vector<Entry> possibly_related;
    std::vector<composer::EvidenceLine> evidence;
    std::vector<composer::ClaimSpan> unverified_spans;
    std::optional<std::vector<Entry>> list;
    std::optional<std::string> list_lead;
    std::optional<std::string> corrected_query;
    std::optional<std::string> clarify;
    std::vector<std::string> clarify_options;
    std::optional<SaveOffer> save_offer;
    std::optional<UnhonouredScope> unhonoured_scope;
    std::optional<orchestrator::Coverage> coverage;
    std::optional<orchestrator::AskStats> stats;
    // Absent unless a caller that passes read-all settings was offered one.
    std::shared_ptr<const readall::ReadAllOffer> read_all_offer;
    bool from_conversation = false;
    // The service's model wrote the text; every other answer is this
    // device's own reading of the notebook.
    bool written_by_service = false;
    bool needs_auth = false;
    std::optional<RefusalKind> refusal;
    std::optional<Notice> notice;
    std::optional<RouteName> route_name;
    // The unsupported claims the spans mark, each once, as written.
    std::vector<std::string> unverified_terms;

    static AskAnswer make(std::string text, std::vector<composer::Citation> citations = {},
                          std::vector<Entry> sources = {});
    static AskAnswer refusing(RefusalKind kind, AskLanguage language);
    static AskAnswer nothing_found_in(AskLanguage language);
    static AskAnswer signed_out(AskLanguage language);
    static AskAnswer model_unavailable_in(AskLanguage language, std::vector<Entry> closest);
    static AskAnswer typed_command_decline(SaveOffer offer, AskLanguage language);
    static AskAnswer with_closest(AskAnswer answer, std::vector<Entry> notes);
    static AskAnswer disclosing_scope(AskAnswer answer, UnhonouredScope scope,
                                      AskLanguage language);
    static AskAnswer appending_footnote(AskAnswer answer, std::string_view footnote);
    static AskAnswer answering_from_conversation(AskAnswer answer, AskLanguage language);

    bool is_refusal() const;
    std::optional<RefusalKind> refusal_kind() const;
};

// The refusal sentence of `kind` in `language`, and the kind whose sentence
// (in any language) is exactly `text`.
const std::string& refusal_text(RefusalKind kind, AskLanguage language);
std::optional<RefusalKind> refusal_kind_of(std::string_view text);

}  // namespace quorvane_ask
