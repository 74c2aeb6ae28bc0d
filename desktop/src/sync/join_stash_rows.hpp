// The join stash written and read a row at a time, for a notebook whose rows
// are too many to hold at once. The bytes are the ones `document` gives for
// the same rows (the compact form), and a file of either form reads here
// exactly when `decode` reads it, to the same rows or the same refusal.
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
#include "sync/join_stash_compact.hpp"

namespace quorvane::sync::join_stash {

// One row's bytes as the compact form holds it, without its length; empty
// for a setting (left out).
std::string row_text(const SeedRecord& record);
// One row as the JSON form held it.
std::string json_row_text(const SeedRecord& record);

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
    IoResult<void> framed(std::string_view row);
    durable::WholeFile file_;
    compact::Sum sum_;
    std::uint64_t rows_ = 0;
    std::string row_;
};

class StashFile {
public:
    // Every row decoded once, in order, and handed to `each` (its position
    // and the row); none when there is no stash. A compact stash's checksum
    // is known only once its last row was handed: on a refusal, whatever
    // `each` was handed is to be let go.
    using EachRow = std::function<void(std::size_t, const SeedRecord&)>;
    static StashResult<std::optional<StashFile>> open(const std::filesystem::path& file, const EachRow& each);

    std::size_t size() const noexcept;
    StashResult<SeedRecord> row(std::size_t at) const;
    // The row's bytes as a compact stash holds them (`row_text` of a record
    // it equals); none for a stash of the JSON form.
    std::optional<StashResult<std::string>> row_bytes(std::size_t at) const;
    // The row's bytes when they are exactly what this build writes for its
    // record (`row_text` of `row(at)`); none for any other row.
    std::optional<StashResult<std::string>> written_bytes(std::size_t at) const;

private:
    struct Place {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        // Compact: the bytes this build writes for the row's record. JSON:
        // the row read by the quick reader, which reads it again.
        bool as_written = false;
    };
    static StashResult<std::optional<StashFile>> open_compact(StashFile stash, std::uint64_t size,
                                                              const EachRow& each);
    struct Open;
    std::shared_ptr<const Open> open_;
    std::vector<Place> places_;
    bool compact_ = false;
    // Rows held whole: a document the row scan did not take apart, read by
    // `decode` instead.
    std::shared_ptr<const Rows> whole_;
};

}  // namespace quorvane::sync::join_stash
