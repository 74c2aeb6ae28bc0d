/*
 * Answers a typed notebook search with two lists: notes matched by word, and related notes found
 * by vector alone. `search` bounds and trims the query and embeds it before taking the lease, then
 * `notebook_part` does the database work on the leased connection. Back outside, the entries are
 * sorted into the lists and given snippets. A generation pin taken at the start is checked after
 * embedding and again at the end, and a stale one turns the search into a cancellation.
 */
#include "quorvane_ask/browse/search.hpp"

#include <unicode/uchar.h>

#include <limits>
#include <quorvane_ml/embedder.hpp>
#include <quorvane_storage/filter.hpp>
#include <quorvane_storage/markdown.hpp>
#include <quorvane_storage/query.hpp>
#include <set>

#include "search/spelling_memo.hpp"
#include "cancelled.hpp"
#include "planner/graphemes.hpp"
#include "quorvane_ask/bounds.hpp"
#include "quorvane_ask/search/engine.hpp"
#include "quorvane_ask/search/highlight.hpp"
#include "quorvane_support/utf8.hpp"
#include "search/script.hpp"

namespace quorvane_ask::browse {

namespace {

namespace utf8 = quorvane_support::utf8;
using quorvane_storage::domain::Uuid;
using quorvane_storage::repository::Entry;
using quorvane_support::fail;
using search::engine::FullTextQuery;
using search::engine::RetrievalDetail;
using search::engine::RetrievalOptions;
using search::engine::SearchEngine;
using search::script::Script;

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // U+00AA is the first alphabetic character beyond ASCII, so lower ones skip the ICU lookup.
    return c >= 0xAA && u_isUAlphabetic(static_cast<UChar32>(c));
}

bool cjk_script(char32_t c) {
    const Script script = Script::dominant(utf8::encode(c));
    return script == Script::Han || script == Script::Kana || script == Script::Hangul;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What the notebook step hands out of the lease.
struct NotebookPart {
    RetrievalDetail detail;
    std::uint64_t total = 0;
    std::optional<std::string> suggestion;  // only when nothing matched by word
};

AskResult<NotebookPart> notebook_part(quorvane_storage::Connection& conn, std::string_view q,
                                      std::span<const float> vector,
                                      const std::string& model_version) {
    // May hold no expression; full text is then switched off and `total` stays 0, while the vector
    // can still bring in entries.
    const auto expression = QV_TRY(quorvane_storage::query::match_expression_in(conn, q, false));

    FullTextQuery full_text;
    if (expression)
        full_text.how = FullTextQuery::Expression{*expression};
    else
        full_text.how = FullTextQuery::Off{};
    SearchEngine engine{model_version, std::move(full_text), conn, kListLimit, nullptr};
    RetrievalOptions options;
    options.fts_weight = 1.0;
    options.rrf_k = 60.0;
    options.relative_cut = false;
    options.cut = 0.0f;
    options.keep_other_script = false;
    options.any_word = false;

    NotebookPart part;
    part.detail = QV_TRY(
        engine.retrieve_detailed(q, vector, std::numeric_limits<std::size_t>::max(), options));
    if (expression) {
        const quorvane_storage::filter::EntryFilter matching{
            quorvane_storage::filter::EntryFilter::Matching{*expression}};
        // Counted by a query of its own, because the list of matches is capped and its length
        // can't serve as the total.
        const auto counted = QV_TRY(quorvane_storage::filter::count(conn, matching, false, {}));
        part.total = static_cast<std::uint64_t>(counted);
    }
    // Looked up here because the speller needs the connection, which is gone once the lease step
    // returns.
    if (part.detail.full_text_ids.empty()) part.suggestion = QV_TRY(spelling_suggestion(conn, q));
    return part;
}

Hit hit_of(Entry entry, std::string_view q, HitArm arm) {
    // The snippet reads the entry's text, so it is made before the entry is moved into the hit.
    Snippet snippet = search::highlight::snippet(quorvane_storage::markdown::plain_text(entry.text),
                                                 q, kSnippetWindow);
    return Hit{std::move(entry), std::move(snippet), arm};
}

}  // namespace

std::string_view arm_word(HitArm arm) {
    switch (arm) {
        case HitArm::Bm25:
            return "bm25";
        case HitArm::Semantic:
            return "semantic";
        case HitArm::Both:
            return "both";
    }
    return "bm25";
}

AskError cancelled() { return quorvane_ask::cancelled(); }

bool is_cancelled(const AskError& error) {
    // Only an LLM error holding Cancelled counts; storage and model failures give false.
    const auto* llm = std::get_if<LlmError>(&error.cause);
    return llm && llm->is<LlmError::Cancelled>();
}

bool searchable(std::string_view text) {
    // Two clusters, or one Han, kana or Hangul character alone.
    const std::string_view t = trimmed(text);
    // `bounds` lists the edges of the clusters, so two clusters have three: "ab" gives 0, 1 and 2.
    return planner::graphemes::bounds(t).size() >= 3 || search::highlight::is_cjk_grapheme(t);
}

bool embedder_reads(const quorvane_ml::Embedder* embedder, std::string_view text) {
    // Without an embedder, or with one that reads CJK, there is nothing to rule out.
    if (!embedder || embedder->reads_cjk()) return true;
    std::size_t cjk = 0, other = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode(text, at);
        at += d.length;
        if (!is_letter(d.scalar)) continue;
        ++(cjk_script(d.scalar) ? cjk : other);
    }
    // A tie passes: two Han and two Latin letters give true, three Han and two Latin give false.
    // Text without letters compares 0 with 0 and passes too.
    return cjk <= other;
}

std::optional<std::string> offered_suggestion(std::string_view query,
                                              std::optional<std::string> suggestion) {
    // Texts of different byte length can't differ by ASCII case alone, and the check also keeps
    // the loop below within both strings.
    if (!suggestion || suggestion->size() != query.size()) return suggestion;
    for (std::size_t i = 0; i < query.size(); ++i)
        if (ascii_lower((*suggestion)[i]) != ascii_lower(query[i])) return suggestion;
    // Only the case of ASCII letters differs, as in "Garage" for "garage", so there is no
    // respelling to offer.
    return std::nullopt;
}

AskResult<SearchOutcome> search(NotebookLease& lease, const quorvane_ml::Embedder* embedder,
                                std::string_view query) {
    const std::string q(trimmed(bounded_question(query)));
    if (!searchable(q)) return SearchOutcome{NotSearchable{}};

    // Taken before the embedding, so that a change of generation while the model runs is noticed.
    const GenerationPin pin = GenerationPin::of(lease);
    std::vector<float> vector;
    std::string model_version;
    if (embedder) {
        // A failed embedding is not an error: the vector stays empty, the search goes on and
        // `used_embedder` ends up false.
        if (auto embedded = embedder->embed(q, false)) vector = std::move(*embedded);
        model_version = embedder->model_version();
    }
    if (pin.stale()) return fail(cancelled());

    auto ran = lease.with_conn([&](quorvane_storage::Connection& conn) {
        return notebook_part(conn, q, vector, model_version);
    });
    // An empty outer result is reported as a cancellation; an error from `notebook_part` inside it
    // is passed on unchanged by the next line.
    if (!ran) return fail(cancelled());
    NotebookPart part = QV_TRY(std::move(*ran));

    const bool query_read = embedder_reads(embedder, q);
    const std::set<Uuid> by_word(part.detail.full_text_ids.begin(),
                                 part.detail.full_text_ids.end());
    const std::set<Uuid> by_vector(part.detail.vector_ids.begin(), part.detail.vector_ids.end());
    Found found;
    for (Entry& entry : part.detail.entries) {
        const bool in_vector = by_vector.contains(entry.id);
        // A note matched by word stays in this branch even when `matches` is full. It is then
        // dropped and does not slip into the related list.
        if (by_word.contains(entry.id)) {
            if (found.matches.size() < kMatchLimit)
                found.matches.push_back(
                    hit_of(std::move(entry), q, in_vector ? HitArm::Both : HitArm::Bm25));
        } else if (in_vector && found.related.size() < kRelatedLimit && query_read &&
                   embedder_reads(embedder, entry.text)) {
            // Related notes need both sides readable: with an embedder that can't read CJK, a
            // mostly Han query yields none, and a mostly Han note is left out.
            found.related.push_back(hit_of(std::move(entry), q, HitArm::Semantic));
        }
    }
    if (found.matches.empty()) found.did_you_mean = offered_suggestion(q, std::move(part.suggestion));
    // Checked once more so that hits from an outdated generation are not handed out.
    if (pin.stale()) return fail(cancelled());

    found.total = part.total;
    found.used_embedder = !vector.empty();
    return SearchOutcome{std::move(found)};
}

}  // namespace quorvane_ask::browse
