// An import's document read and converted on a thread of its own while the
// notebook's writer writes what has been read: the categories first, then the
// entries in batches, in document order.
//
// The answer is the one reading the whole document first would give
// (`read_import_records`): a syntax or header fault, then the first category
// that does not convert, then the first entry; the writer learns it from
// `outcome` once the batches have run out, and writes nothing that counts
// unless it is a success. A document whose categories come after its
// entries cannot be written while it is read (an entry's category may be
// remapped by a later category): the feed then says so, and the caller reads
// the document whole from `take_text`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

class ImportFeed {
public:
    // Starts reading `text` on a new thread. Batches hold up to `batch`
    // entries; at most `queued` batches wait for the writer before the reader
    // waits in turn.
    static std::unique_ptr<ImportFeed> start(std::string text, std::size_t batch = 1024, std::size_t queued = 8);
    ~ImportFeed();
    ImportFeed(const ImportFeed&) = delete;
    ImportFeed& operator=(const ImportFeed&) = delete;

    // Waits until the categories are known: true with `categories` filled
    // when every category was read before any entry (or the document ended
    // without entries) and none was refused; false when the document failed
    // before its first entry, refused a category, or put a category after an
    // entry (`outcome` and `categories_late` say which).
    bool wait_for_categories();
    std::vector<quorvane_storage::categories::Category>& categories() { return categories_; }

    // The next batch in document order, waiting for it; empty once the
    // document has ended, failed, refused an entry or put a category after
    // an entry. The batch is the caller's.
    std::vector<quorvane_storage::repository::Entry> next();

    // Waits for the whole document to be read: its answer. A success only
    // when every record converted and categories came first.
    quorvane_support::Result<void, error::BridgeError> outcome();
    bool categories_late();
    // The document's text once it has been read, kept only when categories
    // came late.
    std::string take_text();

    // The writer will take nothing more: the reader reads on to the end (to
    // find the document's answer) without keeping what it reads.
    void cancel();

private:
    ImportFeed(std::string text, std::size_t batch, std::size_t queued);
    void read();

    // What the reader thread makes of one record.
    void on_category(nlohmann::json&& value);
    void on_entry(nlohmann::json&& value);
    void push_batch(std::unique_lock<std::mutex>& lock);

    std::string text_;
    const std::size_t batch_size_;
    const std::size_t queued_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Written by the reader before `categories_known_` is set, read by the
    // writer after it is.
    std::vector<quorvane_storage::categories::Category> categories_;
    bool categories_known_ = false;
    bool entries_seen_ = false;
    bool late_ = false;
    bool cancelled_ = false;
    bool done_ = false;
    std::optional<error::BridgeError> fault_;             // syntax or header
    std::optional<error::BridgeError> category_refusal_;  // the first category that did not convert
    std::optional<error::BridgeError> entry_refusal_;     // the first entry that did not convert
    std::vector<quorvane_storage::repository::Entry> filling_;  // the reader's batch
    std::deque<std::vector<quorvane_storage::repository::Entry>> batches_;

    std::thread reader_;
};

}  // namespace quorvane::portable
