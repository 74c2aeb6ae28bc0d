#include "rank_pass.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <unordered_map>

#include "quorvane_storage/tokenizer.hpp"

namespace quorvane_storage::ranking {

using quorvane_support::fail;

namespace {

constexpr const char* kPassPointer = "quorvane_rank_pass";

// bm25's constants, as FTS5's bm25() has them.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// A single phrase's scores are its term parts times one document frequency
// factor known only after the walk. Multiplying by it keeps the order of two
// term parts but may round two close ones to one score, so a row is dropped
// only when it falls short of the cut by more than any rounding could close.
constexpr double kRoundingRoom = 1e-9;

// One phrase's part of a row's score before its idf, in the operations and
// order of FTS5's bm25(), so that the results agree to the last bit.
double term_part(double frequency, double tokens, double average) {
    return (frequency * (kK1 + 1.0)) / (frequency + kK1 * (1 - kB + kB * tokens / average));
}

double idf_of(std::int64_t rows, std::int64_t hits) {
    const double idf = std::log((static_cast<double>(rows) - static_cast<double>(hits) + 0.5) /
                                (static_cast<double>(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

struct Kept {
    double value;  // the term part of a lone phrase, otherwise the score with its sign turned
    std::int64_t rowid;
};

constexpr std::size_t kMostPhrasesCounted = 4096;

// What the walks learn that holds for as long as the notebook file is
// unchanged, kept with the connection across searches (a query typed word by
// word asks its first words again and walks the same rows): how many rows
// hold each phrase, and each row's length in tokens. It is used only inside a
// read transaction and only for the version of the file it was learned in; a
// write transaction's own figures are never kept, since it may yet roll back.
struct KeptFigures {
    bool counted = false;
    unsigned version = 0;
    std::unordered_map<std::string, std::int64_t> hits;
    // Tokens per rowid, 0 while not known (a matched row holds one at least).
    std::vector<std::int32_t> tokens;
};

// A row's length is kept only for rowids up to a bound set by the number of
// rows, so a notebook with a few very large rowids cannot make the table huge.
std::size_t most_rowids_kept(std::int64_t rows) {
    return static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(rows, 0), 1 << 24)) * 2 + 65536;
}

struct RankPass {
    std::int64_t limit = -1;
    sqlite3* db = nullptr;
    KeptFigures* figures = nullptr;  // the connection's, when they may be used for this walk
    std::optional<std::vector<std::string>> texts;  // the phrases as written, when known
    bool lone = false;

    bool started = false;
    int phrases = 0;
    double average_tokens = 0;
    std::int64_t rows_in_index = 0;
    std::vector<double> idf;        // per phrase, when not a lone phrase
    std::vector<double> frequency;  // per phrase, the current row's
    std::int64_t walked = 0;
    std::size_t rowids_kept = 0;  // lengths are kept for rowids below this

    // The `limit` best values so far; the least of them is the cut.
    std::priority_queue<double, std::vector<double>, std::greater<>> best;
    std::vector<Kept> kept;

    double cut() const {
        if (limit < 0 || best.size() < static_cast<std::size_t>(limit)) return -std::numeric_limits<double>::infinity();
        return best.top() * (1 - kRoundingRoom);
    }

    double value_at(double tokens) const {
        if (lone) return term_part(frequency[0], tokens, average_tokens);
        double score = 0.0;
        for (int i = 0; i < phrases; ++i) score += idf[i] * term_part(frequency[i], tokens, average_tokens);
        return score;
    }

    void keep(double value, std::int64_t rowid) {
        kept.push_back({value, rowid});
        if (limit <= 0) return;
        best.push(value);
        if (best.size() > static_cast<std::size_t>(limit)) best.pop();
    }
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
    ++*static_cast<std::int64_t*>(hits);
    return SQLITE_OK;
}

// The connection's kept figures, made current for the file as this read
// transaction sees it; nothing when they may not be used.
KeptFigures* current_figures(sqlite3* db, KeptFigures* figures) {
    unsigned version = 0;
    if (figures == nullptr || sqlite3_txn_state(db, "main") != SQLITE_TXN_READ ||
        sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
        return nullptr;
    }
    if (!figures->counted || figures->version != version) {
        figures->hits.clear();
        figures->tokens.clear();
        figures->version = version;
        figures->counted = true;
    }
    return figures;
}

int start_pass(RankPass& pass, const Fts5ExtensionApi* api, Fts5Context* fts) {
    pass.phrases = api->xPhraseCount(fts);
    if (pass.phrases <= 0) return SQLITE_ERROR;
    pass.lone = pass.lone && pass.phrases == 1;
    sqlite3_int64 rows = 0, tokens = 0;
    if (const int rc = api->xRowCount(fts, &rows); rc != SQLITE_OK) return rc;
    if (const int rc = api->xColumnTotalSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
    pass.rows_in_index = rows;
    pass.average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
    pass.frequency.assign(static_cast<std::size_t>(pass.phrases), 0.0);
    KeptFigures* figures = current_figures(pass.db, pass.figures);
    pass.figures = figures;
    if (figures != nullptr) pass.rowids_kept = most_rowids_kept(rows);
    if (!pass.lone) {
        const bool named = pass.texts && pass.texts->size() == static_cast<std::size_t>(pass.phrases);
        for (int i = 0; i < pass.phrases; ++i) {
            std::int64_t hits = 0;
            const std::string* text = figures && named ? &(*pass.texts)[static_cast<std::size_t>(i)] : nullptr;
            const auto known = text ? figures->hits.find(*text) : decltype(figures->hits.end()){};
            if (text && known != figures->hits.end()) {
                hits = known->second;
            } else {
                if (const int rc = api->xQueryPhrase(fts, i, &hits, count_row); rc != SQLITE_OK) return rc;
                if (text) {
                    if (figures->hits.size() >= kMostPhrasesCounted) figures->hits.clear();
                    figures->hits.emplace(*text, hits);
                }
            }
            pass.idf.push_back(idf_of(rows, hits));
        }
    }
    pass.started = true;
    return SQLITE_OK;
}

// The row's length in tokens, from the kept figures when they hold it.
int row_tokens(RankPass& pass, const Fts5ExtensionApi* api, Fts5Context* fts, int& tokens) {
    const sqlite3_int64 rowid = api->xRowid(fts);
    const bool keepable = pass.figures != nullptr && rowid >= 0 && static_cast<std::uint64_t>(rowid) < pass.rowids_kept;
    const auto at = static_cast<std::size_t>(rowid);
    if (keepable && at < pass.figures->tokens.size() && pass.figures->tokens[at] > 0) {
        tokens = pass.figures->tokens[at];
        return SQLITE_OK;
    }
    if (const int rc = api->xColumnSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
    if (keepable && tokens > 0) {
        auto& kept = pass.figures->tokens;
        if (at >= kept.size()) kept.resize(std::min(pass.rowids_kept, std::max(at + 1, kept.size() * 2)), 0);
        kept[at] = tokens;
    }
    return SQLITE_OK;
}

int rank_row(RankPass& pass, const Fts5ExtensionApi* api, Fts5Context* fts) {
    if (!pass.started) {
        if (const int rc = start_pass(pass, api, fts); rc != SQLITE_OK) return rc;
    }
    ++pass.walked;
    // Every token has a position of its own, so a row holds more tokens than
    // the offset of any instance in it, and a shorter row only scores higher.
    // Each phrase's instances are walked in its own position list, which
    // answers what the row's merged instance list would (the same instances
    // and offsets) without building that list.
    double fewest_tokens = 0;
    for (int i = 0; i < pass.phrases; ++i) {
        Fts5PhraseIter iter;
        int column = 0, offset = 0, count = 0, last = -1;
        if (const int rc = api->xPhraseFirst(fts, i, &iter, &column, &offset); rc != SQLITE_OK) return rc;
        while (column >= 0) {
            ++count;
            last = std::max(last, offset);
            api->xPhraseNext(fts, &iter, &column, &offset);
        }
        pass.frequency[static_cast<std::size_t>(i)] = static_cast<double>(count);
        fewest_tokens = std::max(fewest_tokens, static_cast<double>(last) + 1.0);
    }
    const double cut = pass.cut();
    if (pass.value_at(fewest_tokens) < cut) return SQLITE_OK;
    int tokens = 0;
    if (const int rc = row_tokens(pass, api, fts, tokens); rc != SQLITE_OK) return rc;
    const double value = pass.value_at(static_cast<double>(tokens));
    if (value < cut) return SQLITE_OK;
    pass.keep(value, api->xRowid(fts));
    return SQLITE_OK;
}

void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                   sqlite3_value** values) {
    RankPass* pass = count == 1 ? static_cast<RankPass*>(sqlite3_value_pointer(values[0], kPassPointer)) : nullptr;
    if (pass == nullptr) {
        sqlite3_result_error(context, "quorvane_rank answers only inside the search", -1);
        return;
    }
    if (const int rc = rank_row(*pass, api, fts); rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    sqlite3_result_null(context);
}

bool is_bareword_byte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

std::optional<std::vector<std::string>> phrases_of(std::string_view match) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::string> phrases;
    std::size_t at = 0;
    while (at < match.size()) {
        const char c = match[at];
        if (is_space(c) || c == '(' || c == ')') {
            ++at;
            continue;
        }
        const std::size_t begin = at;
        if (c == '"') {
            for (++at;; ++at) {
                if (at >= match.size()) return std::nullopt;
                if (match[at] != '"') continue;
                if (at + 1 < match.size() && match[at + 1] == '"') {
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
        } else {
            while (at < match.size() && is_bareword_byte(static_cast<unsigned char>(match[at]))) ++at;
            const std::string_view word = match.substr(begin, at - begin);
            if (word.empty() || word == "NEAR") return std::nullopt;
            if (word == "AND" || word == "OR" || word == "NOT") continue;
        }
        if (at < match.size() && match[at] == '*') ++at;
        phrases.emplace_back(match.substr(begin, at - begin));
    }
    return phrases;
}

StorageResult<void> register_function(Connection& conn) {
    auto api = tokenizer::fts5_api_from_db(conn.handle());
    if (!api) return fail(StorageError::sqlite(SQLITE_ERROR, std::move(api).error()));
    if ((*api)->xCreateFunction == nullptr) {
        return fail(StorageError::sqlite(SQLITE_ERROR, "fts5_api has no xCreateFunction"));
    }
    const int rc = (*api)->xCreateFunction(*api, FUNCTION.data(), nullptr, rank_function, nullptr);
    if (rc != SQLITE_OK) return fail(StorageError::sqlite(rc, "registering " + std::string(FUNCTION) + " failed"));
    return {};
}

void forget_kept(Connection& conn) {
    KeptFigures& figures = conn.memo<KeptFigures>();
    figures.counted = false;
    figures.hits.clear();
    figures.tokens.clear();
}

StorageResult<std::vector<Ranked>> best_matches(Connection& conn, std::string_view match, std::int64_t limit) {
    RankPass pass;
    pass.limit = limit;
    pass.db = conn.handle();
    pass.figures = &conn.memo<KeptFigures>();
    pass.texts = phrases_of(match);
    pass.lone = pass.texts && pass.texts->size() == 1;
    {
        // The function answers NULL, so no row passes the filter: the whole
        // walk runs inside a single step, with no row handed back per match.
        auto stmt = QV_TRY(conn.prepare_cached("SELECT 1 FROM \"entry_ft\" WHERE \"entry_ft\" MATCH ?1 AND"
                                               " quorvane_rank(\"entry_ft\", ?2)"));
        QV_TRY_VOID(stmt->bind(1, match));
        if (const int rc = sqlite3_bind_pointer(stmt->handle(), 2, &pass, kPassPointer, nullptr); rc != SQLITE_OK) {
            return fail(conn.error(rc));
        }
        auto walked = [&]() -> StorageResult<void> {
            QV_TRY(stmt->step());
            return {};
        }();
        // The statement goes back to the cache: it must not keep the pass.
        stmt->reset();
        (void)sqlite3_bind_null(stmt->handle(), 2);
        QV_TRY_VOID(walked);
    }
    std::vector<Ranked> out;
    if (pass.kept.empty()) return out;
    const double cut = pass.cut();
    const double idf = pass.lone ? idf_of(pass.rows_in_index, pass.walked) : 0;
    out.reserve(pass.kept.size());
    for (const Kept& k : pass.kept) {
        if (k.value < cut) continue;
        double score = 0.0;
        if (pass.lone) {
            score += idf * k.value;
        } else {
            score = k.value;
        }
        out.push_back({-1.0 * score, k.rowid});
    }
    return out;
}

}  // namespace quorvane_storage::ranking
