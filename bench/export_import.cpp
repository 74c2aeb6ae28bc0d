// Whole-notebook import and export: a generated export document of 100,000
// notes in 10,000 categories is imported into an empty notebook (merge),
// and the notebook is exported back to a file; with replace=1 the document
// is then imported again over the full notebook (replace: every note
// unchanged), and then a document of the same ids with every text changed
// (replace: every note reindexed). Each step is
// timed end to end as the commands run it (parse, convert and one
// transaction for an import; one read written record by record into the
// durable file for an export).
//
// Beside them, in the same run, the baselines: a plain SQLite insert of the
// same rows into a table without indexes or full-text index (one prepared
// statement, one transaction), and a plain read of those rows written to a
// file. The peak resident size is printed after each step (it only grows).
//
// Targets: export under 2 s, import under 5 s.
//
//   bench_export_import [entries=100000] [categories=10000] [replace=0]
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "corpus.hpp"
#include "dto/category.hpp"
#include "dto/entry.hpp"
#include "portable/commands.hpp"
#include "portable/document.hpp"
#include "portable/export_notebook.hpp"
#include "portable/files.hpp"
#include "state/notebook_state.hpp"
#include <quorvane_storage/sqlite.hpp>

using Clock = std::chrono::steady_clock;
namespace portable = quorvane::portable;
namespace dto = quorvane::dto;

namespace {

template <class R>
auto must(R&& result, const char* what) {
    if (!result) {
        if constexpr (requires { result.error().display(); }) {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().display().c_str());
        } else {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().to_string().c_str());
        }
        std::exit(1);
    }
    return std::move(result).value();
}

std::string id_of(std::size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", n * 2654435761u % 0xFFFFFFFFu,
                  n);
    return text;
}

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

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Baseline {
    double insert_s = 0;
    double read_s = 0;
};

// The same notes through plain SQLite: no indexes, no full-text index, no
// document; the floor the application's import and export stand on.
Baseline baseline(const std::filesystem::path& dir, std::size_t entries) {
    namespace storage = quorvane_storage;
    const auto notes = bench_corpus::notes(entries, 2026);
    auto conn = must(storage::Connection::open((dir / "baseline.db").string()), "open the baseline");
    must(conn.execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE plain (id TEXT, text TEXT, createdAt TEXT, "
                            "updatedAt TEXT, categoryID TEXT)"),
         "baseline table");
    Baseline out;
    auto start = Clock::now();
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
    must(conn.execute_batch("COMMIT"), "commit");
    out.insert_s = seconds_since(start);
    start = Clock::now();
    {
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
    }
    out.read_s = seconds_since(start);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const std::size_t categories = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    const bool replace = argc > 3 && std::atoi(argv[3]) != 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qv-bench-portable-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    const std::string text = document(entries, categories, 2026);
    auto notebook = must(quorvane::state::NotebookState::open(dir / "quorvane.db"), "open");

    const double document_mib = peak_mib();
    auto start = Clock::now();
    (void)must(portable::parse(text), "parse alone");
    const double parse_s = seconds_since(start);
    start = Clock::now();
    const auto merged = must(portable::import_text(*notebook, text, false), "import (merge)");
    const double merge_s = seconds_since(start);
    const double merge_mib = peak_mib();

    start = Clock::now();
    const auto counts = must(portable::export_notebook(*notebook, dir / "export.quorvane.json", "2026-01-02T00:00:00.000Z"),
                             "export");
    const std::size_t exported_notes = counts.notes, exported_categories = counts.categories;
    const double export_s = seconds_since(start);
    const double export_mib = peak_mib();

    double replace_s = 0;
    double rewrite_s = 0;
    portable::ImportSummary replaced;
    portable::ImportSummary rewritten;
    if (replace) {
        start = Clock::now();
        replaced = must(portable::import_text(*notebook, text, true), "import (replace)");
        replace_s = seconds_since(start);
        const std::string changed = document(entries, categories, 2027);
        start = Clock::now();
        rewritten =
            must(portable::import_text(*notebook, changed, true), "import (replace, changed)");
        rewrite_s = seconds_since(start);
    }

    const Baseline plain = baseline(dir, entries);
    std::printf("export/import: %zu entries, %zu categories, document %.1f MB\n", entries,
                categories, static_cast<double>(text.size()) / 1e6);
    std::printf("%-26s %8.3f s  (target < 5 s)  %s\n", "import, merge (empty)", merge_s,
                merged.json().c_str());
    std::printf("%-26s %8.3f s  (of the import; the same document parsed alone)\n", "  parse", parse_s);
    std::printf("%-26s %8.3f s  import / plain = %.1fx\n", "  plain SQLite insert", plain.insert_s,
                plain.insert_s > 0 ? merge_s / plain.insert_s : 0);
    std::printf("%-26s %8.3f s  (target < 2 s)  %zu notes, %zu categories\n", "export", export_s,
                exported_notes, exported_categories);
    std::printf("%-26s %8.3f s  export / plain = %.1fx\n", "  plain SQLite read", plain.read_s,
                plain.read_s > 0 ? export_s / plain.read_s : 0);
    std::printf("peak resident MiB: %.0f with the document, %.0f after the import, %.0f after the export\n",
                document_mib, merge_mib, export_mib);
    if (replace) {
        std::printf("%-26s %8.3f s  (target < 5 s)  %s\n", "import, replace (same)", replace_s,
                    replaced.json().c_str());
        std::printf("%-26s %8.3f s  (target < 5 s)  %s\n", "import, replace (changed)", rewrite_s,
                    rewritten.json().c_str());
    }

    notebook.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    const bool met = merge_s < 5 && replace_s < 5 && rewrite_s < 5 && export_s < 2;
    std::printf("targets %s\n", met ? "met" : "missed");
    return 0;
}
