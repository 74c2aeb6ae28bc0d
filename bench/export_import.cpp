// Whole-notebook import and export: a generated export document of 100,000
// notes in 10,000 categories is imported into an empty notebook (merge),
// and the notebook is exported back to a file; with replace=1 the document
// is then imported again over the full notebook (replace: every note
// unchanged), and then a document of the same ids with every text changed
// (replace: every note reindexed). Each step is
// timed end to end as the commands run it (the file read, parsed and
// converted record by record, then one transaction for an import; one read
// whose records are converted and written into the durable file on a second
// thread for an export), on the clock and in processor time (user and
// system), which a busy machine disturbs less.
//
// Beside them, in the same run, the baselines: a plain SQLite insert of the
// same rows into a table without indexes or full-text index (one prepared
// statement, one transaction); the same insert followed by one fill of a
// full-text index with our tokenizer over those rows (the floor the index
// itself sets); and a plain read of those rows written to a file.
//
// Each step's own peak resident size is printed beside its time: the peak is
// reset before the step (/proc/self/clear_refs) and read after it (VmHWM).
// The document is generated and written to a file first and let go, so an
// import's peak includes its text read from the file, as the command reads it.
//
// The import reads and converts the document on a thread of its own while
// the writer writes (the bench needs two cores for it). With sync installed
// every record is an op, its metadata, held text version and queued op; that
// import is set against the merge without sync in rounds of their own, after
// everything above is done and its files removed: one untimed round of each
// first, then the two alternately (plain, synced, plain, synced, ...), so
// that a machine speeding up or slowing down over the run moves both sides
// alike. Each round is printed, and the fastest and median of each side are
// compared.
//
// Every round imports into a notebook of its own in a folder of its own,
// which is removed (the notebook, its log and its shared-memory file) as
// soon as the round is timed, and each round reads the document inside its
// timing, as the command does: no round runs beside another's files, and all
// are timed alike.
// The imported notebook's full-text index is checked against the floor's in
// the same run: the same rowids for every one of a set of queries, and
// FTS5's own integrity check.
//
// The merge and the floor are each timed five times, alternately and close
// together (merge, floor, merge, floor, ..., every one into new files), and
// each side's fastest round is the one compared; the rounds are printed. The
// first merge's notebook is kept for the index check, the export and the
// replace, and closed and removed before the synced rounds begin.
// The replace with every text changed is timed twice as well, each round's
// peak printed.
//
// Targets: the merge import within 1.15x of the floor (the plain insert that
// fills our full-text index) and under 200 MiB; with sync installed within
// 1.3x of the merges it alternated with, median against median (the fastest
// rounds' ratio printed beside); the replace with every text changed
// within 1.6x of the merge, and every replace under 200 MiB; the export
// under 2 s and 200 MiB.
//
// With only=1 just the import with sync installed runs, `rounds` times, with
// only=2 just the merge without sync, and with only=3 just the floor: to
// profile each apart. With only=4 the merge and the floor alternate, `rounds`
// of each, each pair printed and then the fastest and median of each side:
// the import's ratio alone, in a shorter run, to set two builds side by side.
//
//   bench_export_import [entries=100000] [categories=10000] [replace=0] [only=0] [rounds=3]
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "dto/category.hpp"
#include "dto/entry.hpp"
#include "portable/commands.hpp"
#include "portable/document.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "portable/import_records.hpp"
#include "state/identity_installer.hpp"
#include "state/notebook_state.hpp"
#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/tokenizer.hpp>

#include "bench_checks.hpp"

using Clock = std::chrono::steady_clock;
namespace portable = quorvane::portable;
namespace dto = quorvane::dto;

namespace {

using quorvane::bench::id_of;
using quorvane::bench::must;

std::string instant(std::size_t minute) {
    const auto at =
        std::chrono::sys_days{std::chrono::year{2025} / 1 / 1} + std::chrono::minutes{minute};
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{at - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:00.000Z",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long>(hms.hours().count()),
                  static_cast<long>(hms.minutes().count()));
    return text;
}

std::string document(std::size_t entries, std::size_t categories, std::uint64_t seed) {
    portable::ExportDocument doc;
    doc.exported_at = "2026-01-01T00:00:00.000Z";
    for (std::size_t c = 0; c < categories; ++c) {
        dto::CategoryDto category;
        category.id = id_of(1000000 + c);
        category.name = "Category " + std::to_string(c);
        category.shortcut = "c" + std::to_string(c);
        category.color_hex = "#336699";
        doc.categories.push_back(dto::to_json(category));
    }
    const auto notes = bench_corpus::notes(entries, seed);
    bench_corpus::Rng rng{7};
    for (std::size_t i = 0; i < entries; ++i) {
        dto::EntryDto entry;
        entry.id = id_of(i);
        entry.text = notes[i];
        entry.created_at = instant(i / 3);
        entry.updated_at = instant(i / 3 + rng.below(5000));
        if (categories != 0 && rng.below(4) != 0)
            entry.category_id = id_of(1000000 + rng.below(categories));
        entry.is_pinned = rng.below(50) == 0;
        doc.entries.push_back(dto::to_json(entry));
    }
    return must(portable::serialize(doc), "serialize");
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A figure of /proc/self/status in MiB ("VmHWM", "VmRSS"), 0 when unread.
double status_mib(std::string_view key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
    return 0;
}

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

struct Step {
    double seconds = 0;
    double cpu = 0;
    double peak_mib = 0;  // the step's own peak resident size
    double before_mib = 0;  // resident when it began
};

// Runs `work` as one step: its time and its own peak. Freed memory goes back
// to the system first, so one step's leftovers do not count as the next's.
template <class Work>
Step step(Work&& work) {
    ::malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    Step out;
    out.before_mib = status_mib("VmRSS");
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    work();
    out.seconds = seconds_since(start);
    out.cpu = cpu_seconds() - cpu_start;
    out.peak_mib = status_mib("VmHWM");
    return out;
}

struct Baseline {
    Step insert;
    Step insert_indexed;
    Step read;
    std::vector<std::string> found;  // the floor index's answers to `kQueries`
};

// How many times the merge and the floor are each timed; how many pairs of
// a merge without sync and one with it follow their untimed first pair; how
// many rounds a lone import (only=1 or 2) runs.
constexpr int kImportRounds = 5;
constexpr int kSyncedPairs = 5;
constexpr int kAloneRounds = 3;

// Words of the corpus's scripts, a prefix and a phrase: the imported index
// must answer each with exactly the rowids the floor's index answers.
constexpr const char* kQueries[] = {"milk", "meeting", "straße", "café", "\"明天\"", "\"東京\"", "\"회의\"",
                                    "встреча", "proj*", "2025", "\"call mom\"", "ёлка"};

std::string rowids_of(quorvane_storage::Connection& conn, const char* table, const char* match) {
    auto stmt = must(quorvane_storage::Statement::prepare(
                         conn, std::string("SELECT rowid FROM ") + table + " WHERE " + table + " MATCH ?1 ORDER BY rowid"),
                     "prepare a query");
    must(stmt.bind(1, std::string(match)), "bind");
    std::string out;
    while (must(stmt.step(), "query")) out += std::to_string(sqlite3_column_int64(stmt.handle(), 0)) + ",";
    return out;
}

// The same notes through plain SQLite: no indexes, no document; the floor the
// application's import and export stand on. The indexed form adds the
// full-text index with our tokenizer, filled once from the rows.
Baseline baseline(const std::filesystem::path& dir, std::size_t entries) {
    namespace storage = quorvane_storage;
    const auto notes = bench_corpus::notes(entries, 2026);
    const auto insert = [&](storage::Connection& conn) {
        must(conn.execute_batch("BEGIN"), "begin");
        {
            auto stmt = must(storage::Statement::prepare(conn, "INSERT INTO plain VALUES (?1, ?2, ?3, ?4, ?5)"), "prepare");
            for (std::size_t i = 0; i < entries; ++i) {
                stmt.reset();
                must(stmt.bind(1, id_of(i)), "bind");
                must(stmt.bind(2, notes[i]), "bind");
                must(stmt.bind(3, instant(i / 3)), "bind");
                must(stmt.bind(4, instant(i / 3)), "bind");
                must(stmt.bind(5, id_of(1000000 + i % 97)), "bind");
                must(stmt.execute(), "insert");
            }
        }
    };
    const char* table = "PRAGMA journal_mode = WAL; CREATE TABLE plain (id TEXT, text TEXT, createdAt TEXT, "
                        "updatedAt TEXT, categoryID TEXT)";
    Baseline out;
    std::filesystem::create_directories(dir);
    auto conn = must(storage::Connection::open((dir / "baseline.db").string()), "open the baseline");
    must(conn.execute_batch(table), "baseline table");
    out.insert = step([&] {
        insert(conn);
        must(conn.execute_batch("COMMIT"), "commit");
    });
    {
        auto indexed = must(storage::Connection::open((dir / "baseline-indexed.db").string()), "open the baseline");
        must(storage::tokenizer::register_tokenizer(indexed), "register the tokenizer");
        must(indexed.execute_batch(std::string(table) + "; CREATE VIRTUAL TABLE ft USING fts5(text, tokenize='" +
                                   std::string(storage::tokenizer::NAME) + "', content='plain')"),
             "baseline index");
        out.insert_indexed = step([&] {
            insert(indexed);
            must(indexed.execute_batch("INSERT INTO ft(rowid, text) SELECT rowid, text FROM plain; COMMIT"),
                 "fill the index");
        });
        for (const char* query : kQueries) out.found.push_back(rowids_of(indexed, "ft", query));
    }
    out.read = step([&] {
        std::ofstream file(dir / "baseline.txt", std::ios::binary);
        auto stmt = must(storage::Statement::prepare(conn, "SELECT id, text, createdAt, updatedAt, categoryID FROM plain"),
                         "prepare");
        while (must(stmt.step(), "read")) {
            for (int c = 0; c < 5; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), c));
                if (text) file << text;
                file << '\t';
            }
            file << '\n';
        }
        file.flush();
    });
    return out;
}

double median_seconds(std::vector<Step> rounds) {
    if (rounds.empty()) return 0;
    std::sort(rounds.begin(), rounds.end(), [](const Step& a, const Step& b) { return a.seconds < b.seconds; });
    const std::size_t mid = rounds.size() / 2;
    return rounds.size() % 2 ? rounds[mid].seconds : (rounds[mid - 1].seconds + rounds[mid].seconds) / 2;
}

const Step& fastest(const std::vector<Step>& rounds) {
    return *std::min_element(rounds.begin(), rounds.end(),
                             [](const Step& a, const Step& b) { return a.seconds < b.seconds; });
}

// A folder of a round's own: emptied before the round, removed after it.
struct RoundFolder {
    std::filesystem::path dir;
    explicit RoundFolder(std::filesystem::path at) : dir(std::move(at)) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::create_directories(dir);
    }
    RoundFolder(const RoundFolder&) = delete;
    RoundFolder& operator=(const RoundFolder&) = delete;
    ~RoundFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The merge into a new empty notebook in `dir`, without sync; the document
// read inside the timing, as the synced round reads it.
Step plain_import(const std::filesystem::path& dir, const std::filesystem::path& document_path) {
    RoundFolder folder(dir);
    auto fresh = must(quorvane::state::NotebookState::open(dir / "quorvane.db"), "open");
    return step([&] {
        std::string text = must(portable::read_import(document_path), "read the document");
        (void)must(portable::import_taken_text(*fresh, std::move(text), false), "import");
    });
}

// The merge into a new empty notebook in `dir` with sync installed: every
// record becomes an op, its sync rows and its row, in one transaction.
Step synced_import(const std::filesystem::path& dir, const std::filesystem::path& document_path,
                   portable::ImportSummary& summary) {
    RoundFolder folder(dir);
    Step out;
    {
        auto synced = must(quorvane::state::NotebookState::open(dir / "quorvane.db"), "open the synced notebook");
        quorvane::state::IdentityInstaller installer("0B7C1D2E-3F40-4A51-8B62-9C7D8E9FA0B1");
        auto installed = synced->with_engine_slot([&](quorvane::sync::EngineSlot& slot, quorvane_storage::Connection& writer) {
            return synced->install_on_slot(slot, writer, installer);
        });
        if (!installed) {
            std::fprintf(stderr, "install sync failed: %s\n", installed.error().display().c_str());
            std::exit(1);
        }
        out = step([&] {
            std::string text = must(portable::read_import(document_path), "read the document");
            summary = must(portable::import_taken_text(*synced, std::move(text), false), "import with sync");
        });
    }
    return out;
}

void write_document(const std::filesystem::path& path, std::size_t entries, std::size_t categories,
                    std::uint64_t seed) {
    std::ofstream(path, std::ios::binary) << document(entries, categories, seed);
}

// The merges with and without sync, each round into a notebook of its own.
struct SyncedComparison {
    std::vector<Step> plain;
    std::vector<Step> synced;
    portable::ImportSummary summary;
};

// One untimed round of each, then plain and synced rounds in turn.
SyncedComparison synced_pairs(const std::filesystem::path& dir, const std::filesystem::path& document_path) {
    SyncedComparison out;
    (void)plain_import(dir / "warm-plain", document_path);
    (void)synced_import(dir / "warm-synced", document_path, out.summary);
    for (int pair = 1; pair <= kSyncedPairs; ++pair) {
        out.plain.push_back(plain_import(dir / ("plain-" + std::to_string(pair)), document_path));
        out.synced.push_back(synced_import(dir / ("synced-" + std::to_string(pair)), document_path, out.summary));
    }
    return out;
}

double median_cpu(std::vector<Step> rounds) {
    for (Step& round : rounds) round.seconds = round.cpu;
    return median_seconds(std::move(rounds));
}

void print_pairs(const SyncedComparison& pairs) {
    std::printf("import, merge, sync installed, beside the merge without sync (rounds in turn, plain first; one "
                "untimed round of each before)\n");
    for (std::size_t i = 0; i < pairs.synced.size(); ++i) {
        const Step& p = pairs.plain[i];
        const Step& s = pairs.synced[i];
        std::printf("  pair %zu: plain %7.3f s (cpu %7.3f s) %4.0f MiB, synced %7.3f s (cpu %7.3f s) %4.0f MiB, %.2fx\n",
                    i + 1, p.seconds, p.cpu, p.peak_mib, s.seconds, s.cpu, s.peak_mib,
                    p.seconds > 0 ? s.seconds / p.seconds : 0);
    }
    const Step& fast_synced = fastest(pairs.synced);
    const Step& fast_plain = fastest(pairs.plain);
    const double synced_median = median_seconds(pairs.synced);
    const double plain_median = median_seconds(pairs.plain);
    std::printf("  fastest: synced %.3f s beside plain %.3f s, %.2fx\n", fast_synced.seconds, fast_plain.seconds,
                fast_synced.seconds / fast_plain.seconds);
    std::printf("  median:  synced %.3f s beside plain %.3f s, %.2fx (cpu %.3f s beside %.3f s, %.2fx)\n",
                synced_median, plain_median, synced_median / plain_median, median_cpu(pairs.synced),
                median_cpu(pairs.plain), median_cpu(pairs.synced) / median_cpu(pairs.plain));
    std::printf("  %s\n", pairs.summary.json().c_str());
}

int run_alone(int only, int rounds, std::size_t entries, const std::filesystem::path& dir,
              const std::filesystem::path& document_path) {
    portable::ImportSummary summary;
    std::vector<Step> merges, floors;
    for (int round = 1; round <= rounds; ++round) {
        const auto at = dir / ("alone-" + std::to_string(round));
        if (only == 4) {
            merges.push_back(plain_import(at, document_path));
            RoundFolder floor(dir / ("floor-" + std::to_string(round)));
            floors.push_back(baseline(floor.dir, entries).insert_indexed);
            std::printf("round %d: merge %.3f s (cpu %.3f s) %.0f MiB, floor %.3f s (cpu %.3f s), %.3fx\n", round,
                        merges.back().seconds, merges.back().cpu, merges.back().peak_mib, floors.back().seconds,
                        floors.back().cpu, merges.back().seconds / floors.back().seconds);
            continue;
        }
        if (only == 3) {
            RoundFolder floor(at);
            const Step alone = baseline(floor.dir, entries).insert_indexed;
            std::printf("the floor, round %d: %.3f s (cpu %.3f s) %.0f MiB peak\n", round, alone.seconds, alone.cpu,
                        alone.peak_mib);
            continue;
        }
        const Step alone = only == 1 ? synced_import(at, document_path, summary) : plain_import(at, document_path);
        std::printf("import, merge%s, round %d: %.3f s (cpu %.3f s) %.0f MiB peak\n",
                    only == 1 ? ", sync installed" : "", round, alone.seconds, alone.cpu, alone.peak_mib);
    }
    if (only == 4 && !merges.empty()) {
        std::printf("fastest: merge %.3f s beside the floor %.3f s, %.3fx; median: %.3f s beside %.3f s, %.3fx\n",
                    fastest(merges).seconds, fastest(floors).seconds, fastest(merges).seconds / fastest(floors).seconds,
                    median_seconds(merges), median_seconds(floors), median_seconds(merges) / median_seconds(floors));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::size_t categories = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    const bool replace = argc > 3 && std::atoi(argv[3]) != 0;
    const int only = argc > 4 ? std::atoi(argv[4]) : 0;
    const int alone_rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : kAloneRounds;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qv-bench-portable-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    const auto document_path = dir / "document.quorvane.json";
    write_document(document_path, entries, categories, 2026);
    const auto document_bytes = std::filesystem::file_size(document_path);
    if (only != 0) return run_alone(only, alone_rounds, entries, dir, document_path);

    const auto kept_dir = dir / "kept";
    std::filesystem::create_directories(kept_dir);
    auto notebook = must(quorvane::state::NotebookState::open(kept_dir / "quorvane.db"), "open");

    const auto import_file = [&](const std::filesystem::path& path, bool replacing) {
        std::string text = must(portable::read_import(path), "read the document");
        return must(portable::import_taken_text(*notebook, std::move(text), replacing), "import");
    };

    const Step reading = step([&] {
        const std::string text = must(portable::read_import(document_path), "read the document");
        (void)must(portable::read_import_records(text), "read the records");
    });
    portable::ImportSummary merged;
    Step merge = step([&] { merged = import_file(document_path, false); });
    // The floor is timed right after the merge, and both again into fresh
    // files, each side's fastest round counting: the speed of a shared
    // machine drifts over a minute by more than the gap the target allows.
    Baseline plain;
    {
        RoundFolder floor(dir / "floor-1");
        plain = baseline(floor.dir, entries);
    }
    std::vector<Step> merge_rounds{merge};
    std::vector<Step> floor_rounds{plain.insert_indexed};
    for (int round = 2; round <= kImportRounds; ++round) {
        merge_rounds.push_back(plain_import(dir / ("merge-" + std::to_string(round)), document_path));
        RoundFolder floor(dir / ("floor-" + std::to_string(round)));
        floor_rounds.push_back(baseline(floor.dir, entries).insert_indexed);
    }
    double merge_peak = 0;
    for (const Step& round : merge_rounds) {
        merge_peak = std::max(merge_peak, round.peak_mib);
        if (round.seconds < merge.seconds) merge = round;
    }
    for (const Step& round : floor_rounds) {
        if (round.seconds < plain.insert_indexed.seconds) plain.insert_indexed = round;
    }
    // The merged notebook's index, asked what the floor's will be asked.
    std::vector<std::string> imported_found;
    bool imported_sound = false;
    {
        notebook->with_conn([&](quorvane_storage::Connection& conn) {
            for (const char* query : kQueries) imported_found.push_back(rowids_of(conn, "entry_ft", query));
            imported_sound = static_cast<bool>(
                conn.execute_batch("INSERT INTO entry_ft(entry_ft, rank) VALUES('integrity-check', 1)"));
        });
    }

    portable::ExportCounts counts;
    const Step exporting = step([&] {
        counts = must(portable::export_notebook(*notebook, dir / "export.quorvane.json", "2026-01-02T00:00:00.000Z"),
                      "export");
    });

    Step replaced_step, rewritten_step;
    double replace_peak = 0;  // the highest of every replace round
    portable::ImportSummary replaced;
    portable::ImportSummary rewritten;
    if (replace) {
        replaced_step = step([&] { replaced = import_file(document_path, true); });
        const auto changed_path = dir / "changed.quorvane.json";
        write_document(changed_path, entries, categories, 2027);
        rewritten_step = step([&] { rewritten = import_file(changed_path, true); });
        // Like the merge, timed twice (every text changed again), the faster
        // round counting.
        write_document(changed_path, entries, categories, 2028);
        const Step again = step([&] { (void)import_file(changed_path, true); });
        std::printf("%-34s %7.3f s %4.0f MiB peak, then %7.3f s %4.0f MiB peak\n", "import, replace (changed), rounds",
                    rewritten_step.seconds, rewritten_step.peak_mib, again.seconds, again.peak_mib);
        replace_peak = std::max({replaced_step.peak_mib, rewritten_step.peak_mib, again.peak_mib});
        if (again.seconds < rewritten_step.seconds) rewritten_step = again;
    }
    // Nothing of the rounds above is left open or on disk while the synced
    // rounds run.
    notebook.reset();
    for (const char* leftover : {"kept", "export.quorvane.json", "changed.quorvane.json"}) {
        std::error_code ec;
        std::filesystem::remove_all(dir / leftover, ec);
    }
    const SyncedComparison pairs = synced_pairs(dir, document_path);

    const auto line = [](const char* what, const Step& s, const char* note) {
        std::printf("%-34s %7.3f s (cpu %7.3f s) %4.0f MiB peak (%3.0f before)  %s\n", what, s.seconds, s.cpu,
                    s.peak_mib, s.before_mib, note);
    };
    const auto ratio = [](const Step& ours, const Step& base) {
        char text[64];
        std::snprintf(text, sizeof text, "ours / this = %.1fx (cpu %.1fx)", base.seconds > 0 ? ours.seconds / base.seconds : 0,
                      base.cpu > 0 ? ours.cpu / base.cpu : 0);
        return std::string(text);
    };
    std::printf("export/import: %zu entries, %zu categories, document %.1f MB\n", entries, categories,
                static_cast<double>(document_bytes) / 1e6);
    line("import, merge (empty)", merge, merged.json().c_str());
    const auto round_line = [&](const char* indent, std::size_t i, const Step& s) {
        char name[48];
        std::snprintf(name, sizeof name, "%sround %zu", indent, i + 1);
        line(name, s, "");
    };
    for (std::size_t i = 0; i < merge_rounds.size(); ++i) round_line("  ", i, merge_rounds[i]);
    line("  read the file into records", reading, "(of the import: the file read, parsed and converted)");
    line("  plain SQLite insert", plain.insert, ratio(merge, plain.insert).c_str());
    line("  plain insert + our FTS index", plain.insert_indexed, ratio(merge, plain.insert_indexed).c_str());
    for (std::size_t i = 0; i < floor_rounds.size(); ++i) round_line("    ", i, floor_rounds[i]);
    print_pairs(pairs);
    char exported[96];
    std::snprintf(exported, sizeof exported, "%zu notes, %zu categories", counts.notes, counts.categories);
    line("export", exporting, exported);
    line("  plain SQLite read", plain.read, ratio(exporting, plain.read).c_str());
    if (replace) {
        line("import, replace (same)", replaced_step, replaced.json().c_str());
        line("import, replace (changed)", rewritten_step, (ratio(rewritten_step, merge) + " of the merge  " + rewritten.json()).c_str());
    }

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    const auto target = [](bool met, const std::string& what) {
        std::printf("target: %s: %s\n", what.c_str(), met ? "met" : "MISSED");
    };
    char text[160];
    const double floor_ratio = merge.seconds / plain.insert_indexed.seconds;
    std::snprintf(text, sizeof text, "import within 1.15x of the floor (%.3f s beside %.3f s, %.2fx)", merge.seconds,
                  plain.insert_indexed.seconds, floor_ratio);
    target(floor_ratio <= 1.15, text);
    std::snprintf(text, sizeof text, "import under 200 MiB (%.0f MiB)", merge_peak);
    target(merge_peak < 200, text);
    if (replace) {
        const double rewrite_ratio = rewritten_step.seconds / merge.seconds;
        std::snprintf(text, sizeof text, "replace with every text changed within 1.6x of the merge (%.3f s, %.2fx)",
                      rewritten_step.seconds, rewrite_ratio);
        target(rewrite_ratio <= 1.6, text);
        std::snprintf(text, sizeof text, "replace under 200 MiB (%.0f MiB, the highest of its three rounds)",
                      replace_peak);
        target(replace_peak < 200, text);
    }
    {
        const double fast_ratio = fastest(pairs.synced).seconds / fastest(pairs.plain).seconds;
        const double median_ratio = median_seconds(pairs.synced) / median_seconds(pairs.plain);
        std::snprintf(text, sizeof text,
                      "import with sync within 1.3x of the merge beside it (median %.2fx; fastest %.2fx)", median_ratio,
                      fast_ratio);
        target(median_ratio <= 1.3, text);
    }
    std::snprintf(text, sizeof text, "export under 2 s and 200 MiB (%.3f s, %.0f MiB)", exporting.seconds,
                  exporting.peak_mib);
    target(exporting.seconds < 2 && exporting.peak_mib < 200, text);
    {
        std::size_t same = 0;
        for (std::size_t i = 0; i < plain.found.size(); ++i) same += imported_found[i] == plain.found[i];
        std::snprintf(text, sizeof text, "the imported index answers as the floor's (%zu of %zu queries; integrity %s)",
                      same, plain.found.size(), imported_sound ? "ok" : "FAILED");
        target(same == plain.found.size() && imported_sound, text);
    }
    return 0;
}
