// Whole-notebook import and export: a generated export document of 100,000
// notes in 10,000 categories is imported into an empty notebook (merge),
// and the notebook is exported back to a file; with replace=1 the document
// is then imported again over the full notebook (replace: every note
// unchanged), and then a document of the same ids with every text changed
// (replace: every note reindexed). Each step is
// timed end to end as the commands run it (parse, convert and one
// transaction for an import; one read, serialisation and the durable write
// for an export).
//
// Targets: export under 2 s, import under 5 s.
//
//   bench_export_import [entries=100000] [categories=10000] [replace=0]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "corpus.hpp"
#include "dto/category.hpp"
#include "dto/entry.hpp"
#include "portable/commands.hpp"
#include "portable/document.hpp"
#include "portable/export_read.hpp"
#include "portable/files.hpp"
#include "state/notebook_state.hpp"

using Clock = std::chrono::steady_clock;
namespace portable = quorvane::portable;
namespace dto = quorvane::dto;

namespace {

template <class R>
auto must(R&& result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().display().c_str());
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

    auto start = Clock::now();
    const auto merged = must(portable::import_text(*notebook, text, false), "import (merge)");
    const double merge_s = seconds_since(start);

    start = Clock::now();
    auto exported = must(notebook->with_reader(portable::read_for_export), "read for export").document;
    exported.exported_at = "2026-01-02T00:00:00.000Z";
    const std::string bytes = must(portable::serialize(exported), "serialize export");
    must(portable::write_export(dir / "export.quorvane.json", bytes), "write export");
    const double export_s = seconds_since(start);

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

    std::printf("export/import: %zu entries, %zu categories, document %.1f MB\n", entries,
                categories, static_cast<double>(text.size()) / 1e6);
    std::printf("%-26s %8.3f s  (target < 5 s)  %s\n", "import, merge (empty)", merge_s,
                merged.json().c_str());
    std::printf("%-26s %8.3f s  (target < 2 s)  %zu notes, %zu categories\n", "export", export_s,
                exported.entries.size(), exported.categories.size());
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
