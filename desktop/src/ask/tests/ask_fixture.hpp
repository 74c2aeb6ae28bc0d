// An open notebook in a temporary folder with an ask state whose models are
// a scripted embedder: it counts its calls, can be made unavailable, and can
// run a step in the middle of an embedding (to play a concurrent edit).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <quorvane_storage/repository.hpp>
#include <string>
#include <vector>

#include "ask/ask_state.hpp"
#include "ask/keyword_only.hpp"
#include "state/notebook_state.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::ask::testing {

namespace repository = quorvane_storage::repository;
using quorvane_storage::domain::Uuid;

// Pads n to the twelve digits of the last UUID group, so id(5) ends in 000000000005 and ids sort
// in the order of n. The buffer holds 36 characters and the terminator. The parse result is
// dereferenced unchecked, so n must not be negative: a minus sign would land among the digits.
inline Uuid id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

class ScriptedEmbedder final : public quorvane_ml::Embedder {
public:
    // The version is what sets the two embedders of the fixture apart, since their vectors are
    // computed alike.
    explicit ScriptedEmbedder(std::string version) : version_(std::move(version)) {}

    std::string model_version() const override { return version_; }
    std::size_t dimension() const override { return 2; }
    // Returns {1, length of the text}, so "milk" gives {1, 4} and texts of equal length share a
    // vector. The members it changes are mutable because the interface makes embedding const.
    quorvane_ml::MlResult<std::vector<float>> embed(std::string_view text, bool) const override {
        calls.fetch_add(1);
        {
            // The lock ends before the hook runs. The mutex is not recursive, so a hook that
            // embeds again or takes the lock to read the texts would otherwise deadlock.
            std::lock_guard lock(mutex);
            texts.emplace_back(text);
        }
        if (during) during(std::string(text));
        return std::vector<float>{1.0f, static_cast<float>(text.size())};
    }
    std::array<float, 7> calibration() const override { return {}; }
    bool supports_category_scope() const override { return true; }
    bool reads_cjk() const override { return true; }

    mutable std::atomic<int> calls{0};
    mutable std::mutex mutex;
    mutable std::vector<std::string> texts;
    // Runs inside every embedding, after it was counted.
    std::function<void(const std::string&)> during;

private:
    std::string version_;
};

// The order of the members matters: the folder comes first because the pack store and the ask
// state take paths from it, and the notebook comes last so that it is destroyed before the folder.
// The opener captures this fixture, so the ask state must not load models after the fixture is
// gone.
class AskFixture : public ::testing::Test {
protected:
    quorvane::testing::TempFolder temp;
    std::shared_ptr<models::PackStore> packs =
        std::make_shared<models::PackStore>(temp.path(), models::EnglishPackLocation{}, false);
    std::shared_ptr<ScriptedEmbedder> english = std::make_shared<ScriptedEmbedder>(kEnglishVersion);
    std::shared_ptr<ScriptedEmbedder> multilingual =
        std::make_shared<ScriptedEmbedder>(kMultilingualVersion);
    std::atomic<bool> available{true};
    std::atomic<int> opens{0};
    std::shared_ptr<AskState> ask = std::make_shared<AskState>(
        temp.path() / "models", packs,
        [this](models::SearchPack pack, const std::filesystem::path&,
               models::PackStore&) -> ModelsResult {
            // Checked on each open, so clearing the flag has no effect on models already cached
            // until they are invalidated. A refused open does not add to the count.
            if (!available.load())
                return quorvane_support::fail(error::BridgeError::ask("no models"));
            opens.fetch_add(1);
            auto built = std::make_shared<LoadedModels>();
            built->multilingual = pack == models::SearchPack::Multilingual;
            built->embedder = built->multilingual ? multilingual : english;
            return std::shared_ptr<const LoadedModels>(built);
        });
    std::unique_ptr<state::NotebookState> notebook;

    void SetUp() override {
        auto opened = state::NotebookState::open(temp.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::move(*opened);
    }

    // created_ms shifts the fixed base time by milliseconds, converted to microseconds: 5 gives a
    // note 5000 microseconds later. Notes made with the default share one creation time.
    repository::Entry note(int n, std::string text, std::int64_t created_ms = 0) {
        using namespace std::chrono;
        return repository::Entry::make(id(n), std::move(text),
                                       quorvane_storage::domain::Timestamp(microseconds(
                                           1'783'762'205'000'000LL + created_ms * 1000)));
    }

    template <class Work>
    auto on_writer(Work&& work) {
        return notebook->with_conn(std::forward<Work>(work));
    }

    // Upserts, so storing the same n again replaces the note. A failed assertion leaves only this
    // helper, and the calling test goes on.
    void put(const repository::Entry& entry) {
        auto written = on_writer(
            [&](quorvane_storage::Connection& c) { return repository::upsert(c, entry); });
        ASSERT_TRUE(written) << written.error().to_string();
    }

    // Gives nullopt both for a missing note and for a failed read; the expectation marks the test
    // as failed in the second case.
    std::optional<repository::Entry> stored(int n) {
        auto fetched =
            on_writer([&](quorvane_storage::Connection& c) { return repository::fetch(c, id(n)); });
        EXPECT_TRUE(fetched);
        return fetched ? *fetched : std::nullopt;
    }
};

}  // namespace quorvane::ask::testing
