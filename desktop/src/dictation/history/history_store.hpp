// The dictation history: every finished take, kept in "dictation.sqlite"
// beside the notebook, listed and searched newest first, starred, deleted,
// forgotten after the retention the user chose, and wiped with the rest of
// the user's local data.
//
// One connection, opened on first need and kept open, behind the store
// lock; it is dropped when SQLite calls the file damaged (the next operation
// reopens, and the file is repaired) and by a wipe. Reading operations never
// create the file: with no file they answer empty. `generation` grows by one
// per wipe; a take that began under an older one is refused, and because
// insert_since compares it and wipe raises it under the store lock, a take is
// either stored before a wipe (and removed by it) or refused after it.
// Retention passes and copy sweeps run after the lock is released. The save
// lock is taken only by saving a take as a note, and never while the store
// lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dictation/history/history_file.hpp"
#include "dictation/history/take.hpp"

namespace quorvane::dictation {

class HistoryStore {
public:
    // The store of "dictation.sqlite" in `data`; a wipe left owed is finished
    // now (its failure is only logged). Opens nothing.
    static HistoryStore beside(const std::filesystem::path& data);

    HistoryStore(HistoryStore&&) noexcept;
    HistoryStore& operator=(HistoryStore&&) noexcept;
    ~HistoryStore();

    const std::filesystem::path& path() const noexcept { return path_; }

    // Read without the lock when a take begins; it travels with the take.
    std::uint64_t generation() const noexcept;
    std::mutex& save_lock() noexcept;

    // The stored row, or none when a wipe came since `generation`.
    history::BridgeResult<std::optional<history::Take>> insert_since(std::uint64_t generation,
                                                                     const history::NewTake& take);
    history::BridgeResult<std::optional<history::Take>> get(const std::string& id);
    // `trigrams`, the same query for the trigram index, speeds up a
    // pattern that matches few rows; the page is the same without it.
    history::BridgeResult<std::vector<history::Take>> page(const std::optional<std::string>& pattern,
                                                           const std::optional<history::Cursor>& cursor,
                                                           std::uint32_t limit,
                                                           const std::optional<std::string>& trigrams = std::nullopt);
    history::BridgeResult<std::vector<history::Take>> search(std::string_view query,
                                                             const std::optional<history::Cursor>& cursor,
                                                             std::uint32_t limit);
    history::BridgeResult<bool> set_starred(const std::string& id, bool starred);
    history::BridgeResult<bool> set_saved_note(const std::string& id, const std::optional<std::string>& note_id);
    history::BridgeResult<std::optional<history::Take>> rerun_cleanup(const std::string& id,
                                                                      const history::Rerun& rerun);
    history::BridgeResult<bool> delete_take(const std::string& id);
    history::BridgeResult<std::uint64_t> delete_all();
    history::BridgeResult<std::uint64_t> purge_older_than(std::uint32_t days, history::Timestamp now);
    history::BridgeResult<std::optional<std::uint32_t>> retention();
    // Days outside 1..3650 are refused; the answer is how many takes the
    // immediate pass removed.
    history::BridgeResult<std::uint64_t> set_retention(std::optional<std::uint32_t> days, history::Timestamp now);
    history::BridgeResult<std::string> mint_id();
    history::BridgeResult<void> wipe();

    static constexpr std::uint32_t kMostDays = 3650;
    static constexpr std::uint32_t kMostPerPage = 500;

private:
    struct Inner;
    explicit HistoryStore(std::filesystem::path path);
    std::filesystem::path path_;
    std::unique_ptr<Inner> inner_;
};

namespace history {

// One retention pass at `now`: the setting read, old unstarred takes removed.
BridgeResult<std::uint64_t> retention_pass(HistoryStore& store, Timestamp now);

}  // namespace history

}  // namespace quorvane::dictation
