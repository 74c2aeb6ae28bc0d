// Indexing cost of the notebook's multilingual tokenizer against FTS5's own
// unicode61 and trigram tokenizers over the same mixed corpus (60% Latin
// script, 10% Cyrillic, 30% Chinese, Japanese and Korean; about 200
// characters a note). Prints the time of each, its ratio to unicode61 and the
// size of each index (contentless tables, so only the index is stored).
//
// A last row replays our terms from memory to FTS5, with no tokenizing at
// all: FTS5's cost of storing exactly those terms, the floor under ours. The
// gap between the two rows is the tokenizer's own work.
//
//   bench_tokenizer_index [notes=50000] [rounds=3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/tokenizer.hpp>

#include "corpus.hpp"

using namespace quorvane_storage;

namespace {

struct Figures {
    double seconds = 0;
    std::int64_t bytes = 0;
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench_tokenizer_index: %s failed\n", what);
        std::exit(1);
    }
}

// The terms of every note, as our tokenizer emits them for a document.
struct Term {
    std::string text;
    int start, end;
};
using NoteTerms = std::vector<std::vector<Term>>;

int collect_term(void* terms, int /*flags*/, const char* token, int length, int start, int end) {
    static_cast<std::vector<Term>*>(terms)->push_back({std::string(token, static_cast<std::size_t>(length)), start, end});
    return SQLITE_OK;
}

NoteTerms our_terms(const std::vector<std::string>& notes) {
    auto conn = Connection::open_in_memory();
    check(static_cast<bool>(conn), "open");
    check(static_cast<bool>(tokenizer::register_tokenizer(*conn)), "register");
    auto api = tokenizer::fts5_api_from_db(conn->handle());
    check(static_cast<bool>(api), "fts5 api");
    void* user = nullptr;
    fts5_tokenizer record{};
    check((*api)->xFindTokenizer(*api, tokenizer::NAME.data(), &user, &record) == SQLITE_OK, "find tokenizer");
    Fts5Tokenizer* instance = nullptr;
    check(record.xCreate(user, nullptr, 0, &instance) == SQLITE_OK, "create tokenizer");
    NoteTerms out(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        check(record.xTokenize(instance, &out[i], FTS5_TOKENIZE_DOCUMENT, notes[i].data(),
                               static_cast<int>(notes[i].size()), collect_term) == SQLITE_OK,
              "tokenize");
    }
    record.xDelete(instance);
    return out;
}

// A tokenizer "replay" that hands FTS5 the stored terms of the notes in the
// order they are inserted, checking each text's length against its note.
struct Replay {
    const std::vector<std::string>* notes = nullptr;
    const NoteTerms* terms = nullptr;
    std::size_t next = 0;
};
Replay replay_state;

int replay_create(void*, const char**, int, Fts5Tokenizer** out) {
    replay_state.next = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&replay_state);
    return SQLITE_OK;
}
void replay_delete(Fts5Tokenizer*) {}
int replay_tokenize(Fts5Tokenizer* instance, void* context, int flags, const char* /*text*/, int length,
                    int (*callback)(void*, int, const char*, int, int, int)) {
    auto* replay = reinterpret_cast<Replay*>(instance);
    if (flags != FTS5_TOKENIZE_DOCUMENT || replay->next >= replay->notes->size() ||
        static_cast<std::size_t>(length) != (*replay->notes)[replay->next].size()) {
        return SQLITE_ERROR;
    }
    for (const Term& t : (*replay->terms)[replay->next++]) {
        if (int rc = callback(context, 0, t.text.data(), static_cast<int>(t.text.size()), t.start, t.end)) return rc;
    }
    return SQLITE_OK;
}

void register_replay(Connection& conn) {
    auto api = tokenizer::fts5_api_from_db(conn.handle());
    check(static_cast<bool>(api), "fts5 api");
    fts5_tokenizer record{replay_create, replay_delete, replay_tokenize};
    check((*api)->xCreateTokenizer(*api, "replay", nullptr, &record, nullptr) == SQLITE_OK, "register replay");
}

std::int64_t scalar(Connection& conn, const char* sql) {
    auto stmt = Statement::prepare(conn, sql);
    check(static_cast<bool>(stmt), sql);
    check(stmt->step().value_or(false), sql);
    return stmt->row().integer(0).value_or(0);
}

Figures index_once(const std::string& path, const std::string& tokenize, const std::vector<std::string>& notes) {
    std::filesystem::remove(path);
    auto conn = Connection::open(path);
    check(static_cast<bool>(conn), "open");
    check(static_cast<bool>(tokenizer::register_tokenizer(*conn)), "register");
    register_replay(*conn);
    check(static_cast<bool>(conn->execute_batch("CREATE VIRTUAL TABLE ft USING fts5(text, tokenize='" + tokenize +
                                                "', content='')")),
          "create");
    auto insert = Statement::prepare(*conn, "INSERT INTO ft(rowid, text) VALUES (?1, ?2)");
    check(static_cast<bool>(insert), "prepare insert");

    const auto start = std::chrono::steady_clock::now();
    check(static_cast<bool>(conn->execute_batch("BEGIN")), "begin");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        check(static_cast<bool>(insert->bind(1, static_cast<std::int64_t>(i + 1))), "bind");
        check(static_cast<bool>(insert->bind(2, notes[i])), "bind");
        check(static_cast<bool>(insert->execute()), "insert");
        insert->reset();
    }
    check(static_cast<bool>(conn->execute_batch("COMMIT")), "commit");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t bytes = scalar(*conn, "PRAGMA page_count") * scalar(*conn, "PRAGMA page_size");
    return {seconds, bytes};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto notes = bench_corpus::notes(count);
    std::size_t text_bytes = 0;
    for (const auto& n : notes) text_bytes += n.size();

    const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-tok-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    const NoteTerms terms = our_terms(notes);
    replay_state.notes = &notes;
    replay_state.terms = &terms;

    struct Tokenizer {
        const char* label;
        std::string tokenize;
        Figures best;
    } tokenizers[] = {
        {"quorvane_multilingual", "quorvane_multilingual", {}},
        {"unicode61", "unicode61", {}},
        {"trigram", "trigram", {}},
        {"our terms, replayed", "replay", {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (auto& t : tokenizers) {
            const Figures f = index_once((dir / (std::string(t.label) + ".db")).string(), t.tokenize, notes);
            if (round == 0 || f.seconds < t.best.seconds) t.best = f;
        }
    }
    // The same split by script: spaced scripts show the cost of the wrapper
    // itself; CJK notes yield several times unicode61's terms (one per pair
    // of characters instead of one per run), and indexing cost follows terms.
    std::vector<std::string> spaced, cjk;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto script = bench_corpus::script_of(i);
        (script == bench_corpus::Script::Latin || script == bench_corpus::Script::Cyrillic ? spaced : cjk)
            .push_back(notes[i]);
    }
    struct Split {
        const char* label;
        const std::vector<std::string>* notes;
        double ours = 0, base = 0;
    } splits[] = {{"Latin and Cyrillic", &spaced}, {"Chinese, Japanese, Korean", &cjk}};
    for (auto& split : splits) {
        for (int round = 0; round < rounds; ++round) {
            const double ours = index_once((dir / "split-ours.db").string(), "quorvane_multilingual", *split.notes).seconds;
            const double base = index_once((dir / "split-base.db").string(), "unicode61", *split.notes).seconds;
            if (round == 0 || ours < split.ours) split.ours = ours;
            if (round == 0 || base < split.base) split.base = base;
        }
    }
    std::filesystem::remove_all(dir);

    std::printf("%zu notes, %.1f MiB of text, best of %d rounds\n\n", count, text_bytes / 1048576.0, rounds);
    std::printf("%-24s %10s %12s %12s %12s\n", "tokenizer", "seconds", "vs unicode61", "index MiB", "notes/s");
    const double base = tokenizers[1].best.seconds;
    for (const auto& t : tokenizers) {
        std::printf("%-24s %10.3f %11.2fx %12.2f %12.0f\n", t.label, t.best.seconds, t.best.seconds / base,
                    t.best.bytes / 1048576.0, count / t.best.seconds);
    }
    std::printf("\n%-26s %10s %10s %12s\n", "by script", "ours s", "unicode61 s", "ratio");
    for (const auto& split : splits) {
        std::printf("%-26s %10.3f %10.3f %11.2fx\n", split.label, split.ours, split.base, split.ours / split.base);
    }
    std::printf("\ntokenizer's own work: %.3f s of ours (%.0f%%); FTS5 storing our terms: %.2fx unicode61\n",
                tokenizers[0].best.seconds - tokenizers[3].best.seconds,
                100.0 * (tokenizers[0].best.seconds - tokenizers[3].best.seconds) / tokenizers[0].best.seconds,
                tokenizers[3].best.seconds / base);
    const double ratio = tokenizers[0].best.seconds / base;
    std::printf("\ntarget: within 2x of unicode61: %s (%.2fx)\n", ratio <= 2.0 ? "met" : "MISSED", ratio);
    return 0;
}
