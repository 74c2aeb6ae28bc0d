// quorvane-retrieval-eval: measures retrieval on a labelled notebook.
//
//   quorvane-retrieval-eval --notebook EXPORT.json --queries QUERIES.json
//                           [--models DIR] [--check-no-vector]
//
// The notebook is an export document; the queries file is described in the
// README beside this file. Without --models the deterministic doubles stand
// in for the embedder and the cross-encoder.
#include <quorvane_ml/sentence_embedders.hpp>
#include <quorvane_ml/cross_encoder.hpp>
#include <quorvane_storage/setup.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <quorvane_storage/query.hpp>
#include <span>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "dto/category.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "metrics.hpp"
#include "portable/apply.hpp"
#include "portable/document.hpp"
#include "quorvane_ask/localization/detect.hpp"
#include "quorvane_ask/rerank/context.hpp"
#include "quorvane_ask/rerank/pool.hpp"
#include "quorvane_ask/rerank/widening.hpp"
#include "quorvane_ask/search/engine.hpp"
#include "ranking_doubles.hpp"

namespace {

using quorvane_storage::repository::Entry;
namespace engine = quorvane_ask::search::engine;

// Exactly one of `grades` and `no_answer` carries the judgement, which read_queries enforces. The
// grades are keyed by id text in the form ids_of produces, so ranked ids can be looked up
// directly.
struct Query {
    std::string text;
    retrieval_eval::Grades grades;
    bool no_answer = false;
};

// Ends the process with code 2, apart from the 1 that report returns for a failed check. It never
// returns, so code after a failed test may dereference its result without another branch.
[[noreturn]] void die(const std::string& message) {
    std::cerr << "quorvane-retrieval-eval: " << message << "\n";
    std::exit(2);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<Query> read_queries(const std::string& path) {
    // The last argument turns parse exceptions off: malformed JSON yields a discarded value, which
    // is not an object and so gets the same message as a wrong shape.
    const auto doc = nlohmann::json::parse(read_file(path), nullptr, false);
    if (!doc.is_object() || !doc.contains("queries") || !doc["queries"].is_array())
        die(path + ": expected an object with a \"queries\" array");
    std::vector<Query> out;
    for (const auto& q : doc["queries"]) {
        if (!q.is_object() || !q.contains("query") || !q["query"].is_string()) die(path + ": a query without text");
        Query query{q["query"].get<std::string>(), {}, q.value("noAnswer", false)};
        if (q.contains("relevant")) {
            if (!q["relevant"].is_object()) die(path + ": \"relevant\" must map ids to grades");
            for (const auto& [id, grade] : q["relevant"].items()) {
                if (!grade.is_number_integer()) die(path + ": grade of " + id + " is not an integer");
                auto parsed = quorvane_storage::domain::Uuid::parse(id);
                if (!parsed) die(path + ": " + id + " is not an entry id");
                // Stores the parsed id's own text rather than the file's spelling, because the
                // measures compare it as a plain string with Entry ids.
                query.grades[parsed->text()] = grade.get<int>();
            }
        }
        // Rejects both contradictory cases in one comparison. With noAnswer false and no grades it
        // is false == false, with noAnswer true and two grades true == true; either way the run
        // ends. Grades that are all zero still pass, and count as an answered query.
        if (query.no_answer == !query.grades.empty()) die(path + ": \"" + query.text + "\" needs graded ids or noAnswer");
        out.push_back(std::move(query));
    }
    return out;
}

// Builds the notebook in memory by the import path: each document value is read into a DTO,
// converted to a core record, then applied in one call. The database exists only as long as the
// returned connection, so the caller must keep that open for the whole run.
quorvane_storage::Connection load_notebook(const std::string& path, std::vector<quorvane_storage::categories::Category>& categories) {
    auto doc = quorvane::portable::parse(read_file(path));
    if (!doc) die(path + ": " + doc.error().display());
    quorvane::portable::ImportRecords records;
    for (const auto& value : doc->categories) {
        auto read = quorvane::dto::read_category(value);
        if (!read) die(path + ": " + read.error().message);
        auto core = quorvane::dto::to_core(*read);
        if (!core) die(path + ": " + core.error().display());
        records.categories.push_back(std::move(*core));
    }
    for (const auto& value : doc->entries) {
        auto read = quorvane::dto::read_entry(value);
        if (!read) die(path + ": " + read.error().message);
        auto core = quorvane::dto::to_core(*read);
        if (!core) die(path + ": " + core.error().display());
        records.entries.push_back(std::move(*core));
    }
    auto conn = quorvane_storage::setup::open(":memory:", quorvane_storage::setup::Role::Writer);
    if (!conn) die("cannot open a notebook in memory: " + conn.error().to_string());
    auto applied = quorvane::portable::apply(*conn, records, false, 0);
    if (!applied) die(path + ": " + applied.error().display());
    // Handed back from the import records, not read from the database; the Evaluation builds its
    // name and about lookups from them.
    categories = records.categories;
    return std::move(*conn);
}

// Every entry's passage vector from the embedder in use, computed once.
class PassageRows final : public engine::EmbeddingRows {
public:
    // Runs the embedder over the entire notebook, so construction is the slow part of a run, and
    // one failed entry ends it.
    PassageRows(quorvane_storage::Connection& conn, const quorvane_ml::Embedder& embedder) {
        auto all = quorvane_storage::repository::all_without_vectors(conn);
        if (!all) die("cannot read the notebook: " + all.error().to_string());
        std::vector<quorvane_ask::search::vector::Row> rows;
        for (const auto& e : *all) {
            // `true` embeds the text as a passage; Evaluation::score passes `false` for the
            // question. The two must stay distinct for an embedder that treats the sides
            // differently.
            auto v = embedder.embed(e.text, true);
            if (!v) die("the embedder failed: " + v.error().display());
            // An entry with an empty vector gets no row, so only the full-text side can bring it
            // up.
            if (!v->empty()) rows.emplace_back(e.id, std::move(*v));
        }
        table_ = std::make_shared<const quorvane_ask::search::vector::Table>(rows);
    }
    // The argument is ignored because a run has a single embedder: every request shares the one
    // table built in the constructor.
    quorvane_ask::AskResult<std::shared_ptr<const quorvane_ask::search::vector::Table>> rows(std::string_view) override {
        return table_;
    }

private:
    std::shared_ptr<const quorvane_ask::search::vector::Table> table_;
};

// Keeps the order of the entries, since the measures read rank from position.
std::vector<std::string> ids_of(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id.text());
    return out;
}

// Holds running sums, not averages; print divides them. Answered and unanswerable queries are
// counted apart, so a noAnswer query never lowers recall, MRR or nDCG.
struct Totals {
    double recall5 = 0, recall20 = 0, mrr10 = 0, ndcg10 = 0;
    std::size_t answered = 0, unanswerable = 0, confident = 0;

    void add(const Query& q, const std::vector<std::string>& ranked, bool confident_band) {
        if (q.no_answer) {
            ++unanswerable;
            // Adds 1 when the system claimed confidence although nothing answers the question, so
            // a lower count is better. For answered queries the flag is not used.
            confident += confident_band;
            return;
        }
        ++answered;
        recall5 += retrieval_eval::recall_at(ranked, q.grades, 5);
        recall20 += retrieval_eval::recall_at(ranked, q.grades, 20);
        mrr10 += retrieval_eval::reciprocal_rank_at(ranked, q.grades, 10);
        ndcg10 += retrieval_eval::ndcg_at(ranked, q.grades, 10);
    }
    void print(const char* name) const {
        // With no answered query the divisor is 1, so the averages print as 0.000 instead of
        // dividing zero by zero.
        const double n = answered ? static_cast<double>(answered) : 1.0;
        std::printf("%-10s %8.3f  %9.3f  %6.3f  %7.3f  ", name, recall5 / n, recall20 / n, mrr10 / n, ndcg10 / n);
        if (unanswerable)
            std::printf("%zu/%zu\n", confident, unanswerable);
        else
            std::printf("-\n");
    }
};

// What the command line asked for.
struct Arguments {
    std::string notebook_path, queries_path, models;
    bool check_no_vector = false;
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument by advancing the loop's own `i`, so the loop does not
        // then read that value as an option. An option in last place has no value and ends the
        // run.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--notebook") args.notebook_path = value();
        else if (arg == "--queries") args.queries_path = value();
        else if (arg == "--models") args.models = value();
        else if (arg == "--check-no-vector") args.check_no_vector = true;
        else die("unknown argument " + arg);
    }
    if (args.notebook_path.empty() || args.queries_path.empty()) die("--notebook and --queries are required");
    return args;
}

// Owns both models. Evaluation keeps only references to them, so this must outlive it.
struct Models {
    std::unique_ptr<quorvane_ml::Embedder> embedder;
    std::unique_ptr<quorvane_ml::Reranker> reranker;
};

// The ONNX models in `folder`, or the deterministic doubles without one.
Models open_models(const std::string& folder) {
    if (folder.empty())
        return {std::make_unique<quorvane_ask::testing::TrigramEmbedder>(),
                std::make_unique<quorvane_ask::testing::OverlapReranker>()};
    auto e5 = quorvane_ml::E5Embedder::open(folder + "/embedder.onnx", folder + "/embedder.tokenizer");
    // Once a folder is named, a model that does not open ends the run; falling back to the doubles
    // would print scores that say nothing about the named models.
    if (!e5) die("cannot open the embedder: " + e5.error().display());
    auto ce = quorvane_ml::MmarcoReranker::open(folder + "/reranker.onnx", folder + "/reranker.tokenizer");
    if (!ce) die("cannot open the reranker: " + ce.error().display());
    return {std::make_unique<quorvane_ml::E5Embedder>(std::move(*e5)),
            std::make_unique<quorvane_ml::MmarcoReranker>(std::move(*ce))};
}

// Recency is measured from the newest note, so a run never reads the clock.
quorvane_ask::AskSettings settings_of(quorvane_storage::Connection& conn) {
    auto all = quorvane_storage::repository::all_without_vectors(conn);
    if (!all) die("cannot read the notebook: " + all.error().to_string());
    quorvane_ask::AskSettings settings;
    // Takes the latest creation time, starting from the settings' default instant, which therefore
    // stands when the notebook has no entries.
    for (const auto& e : *all) settings.now.instant = std::max(settings.now.instant, std::chrono::system_clock::time_point(e.createdAt));
    // No argument changes these values, so editing one shifts the ranked row and makes its figures
    // incomparable with earlier runs.
    settings.confident_cap = 8;
    settings.band_margin = 4.0f;
    settings.script_bonus = 0.002f;
    settings.recency_weight = 0.3f;
    settings.recency_sigma_days = 90.0f;
    return settings;
}

using ByCategory = std::map<std::string, std::string>;

ByCategory names_of(const std::vector<quorvane_storage::categories::Category>& categories) {
    ByCategory out;
    for (const auto& c : categories) out[c.id.text()] = c.name;
    return out;
}

ByCategory abouts_of(const std::vector<quorvane_storage::categories::Category>& categories) {
    ByCategory out;
    // Categories without an about text are left out, so a failed lookup means there is none.
    for (const auto& c : categories)
        if (!c.about.empty()) out[c.id.text()] = c.about;
    return out;
}

engine::RetrievalOptions pool_options_of(const std::array<float, 7>& calibration) {
    return {.fts_weight = 0.5, .rrf_k = 60.0, .relative_cut = true, .relative_margin = 0.1f,
            .cut_floor = calibration[4], .cut = calibration[3], .keep_other_script = true, .any_word = true};
}

// The strict options decide whether hybrid retrieval is confident.
engine::RetrievalOptions strict_options_of(const engine::RetrievalOptions& pool_options,
                                           const std::array<float, 7>& calibration) {
    // Starts from a copy, so a change to the pool options carries over here, and the two differ
    // only in the three fields set below.
    engine::RetrievalOptions strict = pool_options;
    strict.relative_cut = false;
    strict.keep_other_script = false;
    strict.cut = calibration[2];
    return strict;
}

// The three systems' totals, and whether full text and hybrid retrieval
// without a vector agreed on every query.
struct Scores {
    // `no_vector_equal` starts true and can only fall, so it has meaning only when the check was
    // asked for.
    Totals fulltext, hybrid, ranked;
    bool no_vector_equal = true;
};

// The queries run through full text alone, hybrid fusion and the whole pool
// ranking over one notebook.
class Evaluation {
public:
    // Embeds every entry before the first query is scored. The connection and models are held by
    // reference and must outlive this object.
    Evaluation(quorvane_storage::Connection& conn,
               const std::vector<quorvane_storage::categories::Category>& categories, const Models& models)
        : conn_(conn),
          embedder_(*models.embedder),
          reranker_(*models.reranker),
          calibration_(embedder_.calibration()),
          rows_(conn, embedder_),
          settings_(settings_of(conn)),
          names_(names_of(categories)),
          abouts_(abouts_of(categories)),
          search_{embedder_.model_version(), {}, conn, 200, &rows_},
          pool_options_(pool_options_of(calibration_)),
          strict_(strict_options_of(pool_options_, calibration_)) {}

    void score(const Query& q, bool check_no_vector, Scores& scores) {
        auto vector = embedder_.embed(q.text, false);
        if (!vector) die("the embedder failed: " + vector.error().display());

        // An empty vector leaves only the text side of the engine. Twenty results suffice, as 20
        // is the deepest cutoff measured.
        const auto text_only = retrieved(q, {}, 20, pool_options_);
        // Full text has no confidence test of its own, so returning anything at all counts as
        // confident.
        scores.fulltext.add(q, ids_of(text_only.entries), !text_only.entries.empty());
        // Compares ids in order, so the same entries ranked differently also fail. One mismatch
        // keeps the flag false for the rest of the run.
        if (check_no_vector) scores.no_vector_equal &= ids_of(text_only.entries) == ids_of(index_order(q));

        const auto fused = retrieved(q, *vector, 20, pool_options_);
        // The strict retrieval serves only as the confidence signal: one surviving entry is
        // enough. The measures use the fused list, so a query may score well here and still not be
        // confident.
        scores.hybrid.add(q, ids_of(fused.entries), !retrieved(q, *vector, 6, strict_).entries.empty());
        rank(q, *vector, fused, scores.ranked);
    }

private:
    engine::RetrievalDetail retrieved(const Query& q, std::span<const float> vector, std::size_t limit,
                                      const engine::RetrievalOptions& options) {
        auto got = search_.retrieve_detailed(q.text, vector, limit, options);
        if (!got) die("retrieval failed for \"" + q.text + "\": " + got.error().to_string());
        return std::move(*got);
    }

    // Against the index read directly: the same expression, bm25 order.
    std::vector<Entry> index_order(const Query& q) {
        // The `true` and the limit of 20 have to match the text-only call in score; otherwise the
        // comparison would report a difference that lies in the settings.
        auto expression = quorvane_storage::query::match_expression_in(conn_, q.text, true);
        if (!expression) die("cannot build the match expression: " + expression.error().to_string());
        std::vector<Entry> plain;
        // No expression means the question gave nothing to search for. The list stays empty, and
        // the engine must then return nothing too for the check to hold.
        if (*expression) {
            auto hits = quorvane_storage::repository::search(conn_, **expression, 20);
            if (!hits) die("the full-text search failed: " + hits.error().to_string());
            plain = std::move(*hits);
        }
        return plain;
    }

    // The whole pool ranking; the fused order stands when it ranks nothing.
    void rank(const Query& q, std::span<const float> vector, const engine::RetrievalDetail& fused, Totals& ranked) {
        // Fetches 40 rather than 20 so that the reranker can lift an entry from places 21 to 40
        // into the measured range.
        const auto pool = retrieved(q, vector, 40, pool_options_).entries;
        const auto document = [&](const Entry& e) {
            return quorvane_ask::rerank::context::document(e, names_, abouts_, settings_.now);
        };
        const auto language_of = [](std::string_view text) {
            return quorvane_ask::localization::detect_question_with(text, std::nullopt);
        };
        const auto outcome = quorvane_ask::pipeline::rank_pool(pool, q.text, calibration_, reranker_, settings_,
                                                               std::nullopt, document, nullptr, false, language_of);
        // The ordered result is extended from the pool up to 20 ids, so recall@20 is not held down
        // by a short confident list. A band above 0 counts as confident; the fallback to the fused
        // order never does.
        if (outcome)
            ranked.add(q, ids_of(quorvane_ask::widening::extend(outcome->ordered, outcome->pool, outcome->scores, 20)),
                       outcome->band > 0);
        else
            ranked.add(q, ids_of(fused.entries), false);
    }

    // Members initialise in this order, and later ones read earlier ones: `rows_` needs
    // `embedder_`, `pool_options_` needs `calibration_`, and `strict_` needs both. `search_` holds
    // the address of `rows_`, so a copy of this object would still point into the original.
    quorvane_storage::Connection& conn_;
    const quorvane_ml::Embedder& embedder_;
    const quorvane_ml::Reranker& reranker_;
    const std::array<float, 7> calibration_;
    PassageRows rows_;
    const quorvane_ask::AskSettings settings_;
    const ByCategory names_;
    const ByCategory abouts_;
    engine::SearchEngine search_;
    const engine::RetrievalOptions pool_options_;
    const engine::RetrievalOptions strict_;
};

// The table of the three systems; with the check, its line and exit code.
int report(const Scores& scores, bool check_no_vector) {
    // The column widths repeat those in Totals::print; change both together.
    std::printf("%-10s %8s  %9s  %6s  %7s  %s\n", "system", "recall@5", "recall@20", "mrr@10", "ndcg@10",
                "confident_no_answer");
    scores.fulltext.print("fulltext");
    scores.hybrid.print("hybrid");
    scores.ranked.print("ranked");
    if (check_no_vector) {
        std::printf("no-vector hybrid equals full text: %s\n", scores.no_vector_equal ? "yes" : "no");
        // A mismatch exits with 1, so a script can tell it from the 2 of a run that could not
        // finish.
        return scores.no_vector_equal ? 0 : 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    std::vector<quorvane_storage::categories::Category> categories;
    auto conn = load_notebook(args.notebook_path, categories);
    const auto queries = read_queries(args.queries_path);
    const Models models = open_models(args.models);

    // Declared after the connection and models, so it is destroyed before them.
    Evaluation evaluation(conn, categories, models);
    Scores scores;
    for (const auto& q : queries) evaluation.score(q, args.check_no_vector, scores);
    return report(scores, args.check_no_vector);
}
