// Indexing cost of the notebook's multilingual tokenizer against FTS5's own
// unicode61 and trigram tokenizers over the same mixed corpus (60% Latin
// script, 10% Cyrillic, 30% Chinese, Japanese and Korean; about 200
// characters a note). Prints the time of each, its ratio to unicode61 and the
// size of each index (contentless tables, so only the index is stored).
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

    struct Tokenizer {
        const char* label;
        std::string tokenize;
        Figures best;
    } tokenizers[] = {
        {"quorvane_multilingual", "quorvane_multilingual", {}},
        {"unicode61", "unicode61", {}},
        {"trigram", "trigram", {}},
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
    const double ratio = tokenizers[0].best.seconds / base;
    std::printf("\ntarget: within 2x of unicode61: %s (%.2fx)\n", ratio <= 2.0 ? "met" : "MISSED", ratio);
    return 0;
}
