// The join stash written and read a row at a time, for a notebook whose rows
// are too many to hold at once. The bytes are the ones `document` gives for
// the same rows ({"version":1,"rows":[ROW,...]}, every key in its fixed
// order), and a file reads here exactly when `decode` reads it, to the same
// rows or the same refusal.
//
//   auto writer = QV_TRY(StashWriter::open(stash));
//   for (...) QV_TRY_VOID(writer.add(row));
//   QV_TRY_VOID(writer.commit());              // under files()
//
//   auto file = QV_TRY(StashFile::open(stash.file(), each));  // none: no stash
//   auto row = QV_TRY(file->row(3));
//
// A StashFile keeps the file it indexed open, so its rows stay readable
// after the stash is replaced or removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "durable/durable.hpp"
#include "sync/join_stash.hpp"

namespace quorvane::sync::join_stash {

// One row as the document holds it; empty for a setting (left out).
std::string row_text(const SeedRecord& record);

class StashWriter {
public:
    // The folder made (0700, kept out of backups) and the temporary file
    // opened, through the crash points of a whole write.
    static IoResult<StashWriter> open(const JoinStash& stash);

    IoResult<void> add(const SeedRecord& record);
    // A row's bytes as `StashFile::written_bytes` gives them.
    IoResult<void> add_written(std::string_view row);
    // Closes the document and renames it over the stash; the caller holds
    // files(). A writer dropped without it leaves the stash as it was.
    IoResult<void> commit();

private:
    explicit StashWriter(durable::WholeFile file) : file_(std::move(file)) {}
    durable::WholeFile file_;
    bool first_ = true;
};

class StashFile {
public:
    // Every row decoded once, in order, and handed to `each` (its position
    // and the row); none when there is no stash.
    using EachRow = std::function<void(std::size_t, const SeedRecord&)>;
    static StashResult<std::optional<StashFile>> open(const std::filesystem::path& file, const EachRow& each);

    std::size_t size() const noexcept;
    StashResult<SeedRecord> row(std::size_t at) const;
    // The row's bytes as the file holds them; none for a stash read as a
    // whole document.
    std::optional<StashResult<std::string>> row_bytes(std::size_t at) const;
    // The row's bytes when they are exactly what this build writes for its
    // record (`row_text` of `row(at)`); none for any other row.
    std::optional<StashResult<std::string>> written_bytes(std::size_t at) const;

private:
    struct Place {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        bool as_written = false;  // the bytes this build writes for the row's record
    };
    struct Open;
    std::shared_ptr<const Open> open_;
    std::vector<Place> places_;
    // Rows held whole: a document the row scan did not take apart, read by
    // `decode` instead.
    std::shared_ptr<const Rows> whole_;
};

}  // namespace quorvane::sync::join_stash
