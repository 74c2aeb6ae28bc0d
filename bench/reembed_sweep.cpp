// The re-embedding sweep over 10,000 notes with an embedder that costs 5 ms a
// text, and what it does to note saves: the p95 of one entry upsert (the wait
// for the writer included) while the sweep runs, beside the same saves with
// no sweep running, in one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <quorvane_storage/repository.hpp>
#include <thread>
#include <vector>

#include "ask/ask_state.hpp"
#include "ask/keyword_only.hpp"
#include "ask/reembed.hpp"
#include "state/notebook_state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using quorvane::ask::AskState;
using quorvane_storage::Connection;
using quorvane_storage::repository::Entry;

constexpr int kNotes = 10'000;
// With the 10 ms pause after each save, one round of saves lasts at least 2 seconds.
constexpr int kSaves = 200;

// Sleeps instead of computing, so a text has a known minimum cost and the embedder itself takes
// almost no processor time from the saves being measured.
class SlowEmbedder final : public quorvane_ml::Embedder {
public:
    std::string model_version() const override { return quorvane::ask::kEnglishVersion; }
    std::size_t dimension() const override { return quorvane_ml::embedding_dimension; }
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view, bool) const override {
        std::this_thread::sleep_for(milliseconds(5));
        // The length must agree with dimension(). Every text gets the same vector, since only the
        // time matters here.
        return std::vector<float>(quorvane_ml::embedding_dimension, 0.05f);
    }
    std::array<float, 7> calibration() const override { return {}; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return false; }
};

// Builds a note whose id and timestamp both follow from n: 42 gives an id ending in 000000000042
// and a time 42 microseconds after the base. Reusing an n would reuse the id, and the upsert would
// then meet an existing note.
Entry entry(int n, const std::string& text) {
    // The id has 36 characters, and the last place is for the terminating null.
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return Entry::make(
        *quorvane_storage::domain::Uuid::parse(id), text,
        quorvane_storage::domain::Timestamp(microseconds(1'700'000'000'000'000LL + n)));
}

// Saves kSaves notes 10 ms apart; the p95 of one save, in ms.
double save_p95(quorvane::state::NotebookState& notebook, int first) {
    std::vector<double> ms;
    for (int i = 0; i < kSaves; ++i) {
        // The clock starts before with_conn, so waiting for the connection counts as part of the
        // save.
        const auto start = steady_clock::now();
        (void)notebook.with_conn([&](Connection& c) {
            return quorvane_storage::repository::upsert(c, entry(first + i, "saved note"));
        });
        ms.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
        // The pause comes after the time is recorded, so it spaces the saves without adding to
        // them.
        std::this_thread::sleep_for(milliseconds(10));
    }
    std::sort(ms.begin(), ms.end());
    // For 200 sorted values the index is 200 * 95 / 100 = 190, which leaves nine slower saves
    // above it.
    return ms[ms.size() * 95 / 100];
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "quorvane-bench-reembed";
    // Clears what an interrupted run may have left, so the fill starts from an empty directory and
    // its ids meet no old notes.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto opened = quorvane::state::NotebookState::open(dir / "quorvane.db");
    if (!opened) {
        std::fprintf(stderr, "cannot open the notebook: %s\n", opened.error().display().c_str());
        return 1;
    }
    auto& notebook = **opened;
    // Fills the notebook within one with_conn call. The first upsert that fails ends the loop, and
    // its error comes out through filled.
    auto filled = notebook.with_conn([](Connection& c) -> quorvane_storage::StorageResult<void> {
        for (int n = 1; n <= kNotes; ++n)
            if (auto w = quorvane_storage::repository::upsert(
                    c, entry(n, "note number " + std::to_string(n)));
                !w)
                return w;
        return {};
    });
    if (!filled) {
        std::fprintf(stderr, "cannot fill the notebook: %s\n", filled.error().to_string().c_str());
        return 1;
    }

    // Shared with ask, because main later reads running and done from the same object to follow
    // the sweep.
    auto packs = std::make_shared<quorvane::models::PackStore>(
        dir, quorvane::models::EnglishPackLocation{}, false);
    auto embedder = std::make_shared<SlowEmbedder>();
    // The loader ignores the pack and the path it is given and returns the slow embedder, so it
    // reads no model files. Its captured shared_ptr keeps the embedder alive.
    AskState ask(dir / "models", packs,
                 [embedder](quorvane::models::SearchPack, const fs::path&,
                            quorvane::models::PackStore&) -> quorvane::ask::ModelsResult {
                     auto built = std::make_shared<quorvane::ask::LoadedModels>();
                     built->embedder = embedder;
                     return std::shared_ptr<const quorvane::ask::LoadedModels>(built);
                 });

    // Measured before the sweep thread exists. These saves take ids 10,001 to 10,200 and the later
    // round starts at 10,201, so both rounds insert new notes.
    const double idle_p95 = save_p95(notebook, kNotes + 1);

    const auto start = steady_clock::now();
    // The thread holds references to ask and notebook, so it must be joined before either goes
    // away. The loop below holds back the second round until running is set; otherwise its first
    // saves could be timed before the sweep had begun.
    std::thread sweep([&] { quorvane::ask::run_sweep(ask, notebook, false, [](bool) {}); });
    while (!packs->running.load()) std::this_thread::sleep_for(milliseconds(1));
    const double sweep_p95 = save_p95(notebook, kNotes + kSaves + 1);
    // Joining first makes done final before it is printed and divided by the elapsed time.
    sweep.join();
    const double seconds = duration<double>(steady_clock::now() - start).count();

    std::printf("reembed_sweep: %u notes in %.1f s, %.0f notes/s\n", packs->done.load(), seconds,
                packs->done.load() / seconds);
    std::printf("entry_upsert p95: %.3f ms during the sweep, %.3f ms with no sweep\n", sweep_p95,
                idle_p95);
    fs::remove_all(dir);
    return 0;
}
