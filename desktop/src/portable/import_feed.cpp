#include "portable/import_feed.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <exception>
#include <string>
#include <utility>

#include "dto/category.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "portable/document.hpp"

namespace quorvane::portable {

using error::BridgeError;

namespace {

// The text is most of what an import holds. The allocator gives a block that
// large a mapping of its own, which freeing unmaps, unless its heap already
// has room for it (left free by an earlier large read): then freeing keeps
// the pages resident, and the writer's later peak (the indexes sorted as
// they are made again) comes on top of them. Freed pages are handed back
// once the text is let go; a small text leaves nothing worth the walk over
// the heap.
constexpr std::size_t kLargeText = std::size_t{1} << 20;

void give_back_freed() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

std::unique_ptr<ImportFeed> ImportFeed::start(std::string text, std::size_t batch, std::size_t queued) {
    std::unique_ptr<ImportFeed> feed(new ImportFeed(std::move(text), batch, queued));
    feed->reader_ = std::thread([raw = feed.get()] { raw->read(); });
    return feed;
}

ImportFeed::ImportFeed(std::string text, std::size_t batch, std::size_t queued)
    : text_(std::move(text)), batch_size_(batch == 0 ? 1 : batch), queued_(queued == 0 ? 1 : queued) {}

ImportFeed::~ImportFeed() {
    cancel();
    if (reader_.joinable()) reader_.join();
}

void ImportFeed::read() {
    std::optional<BridgeError> fault;
    try {
        const RecordSink sink{
            [this](nlohmann::json&& value) { on_category(std::move(value)); },
            [this](nlohmann::json&& value) { on_entry(std::move(value)); },
        };
        auto header = read_records(text_, sink);
        if (!header) fault = std::move(header).error();
    } catch (const std::exception& e) {
        fault = BridgeError::storage(std::string("could not read the export: ") + e.what());
    }
    std::string read_text;
    {
        std::lock_guard lock(mutex_);
        fault_ = std::move(fault);
        if (!filling_.empty() && !cancelled_ && !late_ && !entry_refusal_) batches_.push_back(std::move(filling_));
        filling_ = {};
        // The text is let go as soon as it has been read, unless it is to be
        // read again whole.
        if (!late_) read_text.swap(text_);
        done_ = true;
        categories_known_ = true;
        changed_.notify_all();
    }
    // Outside the lock: the writer does not wait for the text to be freed.
    const bool large = read_text.capacity() >= kLargeText;
    std::string().swap(read_text);
    if (large) give_back_freed();
}

// Categories are converted only until one is refused: the import will answer
// that refusal. A category after an entry ends the feed's batches.
void ImportFeed::on_category(nlohmann::json&& value) {
    if (entries_seen_) {
        std::lock_guard lock(mutex_);
        if (!late_) {
            late_ = true;
            changed_.notify_all();
        }
        return;
    }
    if (category_refusal_) return;
    std::optional<BridgeError> refusal;
    if (auto dto = dto::read_category(value); !dto) {
        refusal = not_an_export(dto.error().message);
    } else if (auto converted = dto::to_core(*dto); !converted) {
        refusal = std::move(converted).error();
    } else {
        categories_.push_back(std::move(*converted));
        return;
    }
    categories_.clear();
    std::lock_guard lock(mutex_);
    category_refusal_ = std::move(refusal);
}

// Once a category or an entry is refused no later entry's fault can be the
// answer, so nothing more is converted; a cancelled feed converts on (its
// refusals still answer the import) but keeps nothing.
void ImportFeed::on_entry(nlohmann::json&& value) {
    if (!entries_seen_) {
        entries_seen_ = true;
        std::lock_guard lock(mutex_);
        categories_known_ = true;
        changed_.notify_all();
    }
    if (category_refusal_ || entry_refusal_ || late_) return;
    std::optional<BridgeError> refusal;
    if (auto dto = dto::read_entry(value); !dto) {
        refusal = not_an_export(dto.error().message);
    } else if (auto converted = dto::to_core(*dto); !converted) {
        refusal = std::move(converted).error();
    } else {
        filling_.push_back(std::move(*converted));
        if (filling_.size() < batch_size_) return;
        std::unique_lock lock(mutex_);
        push_batch(lock);
        return;
    }
    filling_.clear();
    std::lock_guard lock(mutex_);
    entry_refusal_ = std::move(refusal);
    changed_.notify_all();
}

void ImportFeed::push_batch(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return batches_.size() < queued_ || cancelled_; });
    if (cancelled_) {
        filling_.clear();
        return;
    }
    batches_.push_back(std::move(filling_));
    filling_ = {};
    filling_.reserve(batch_size_);
    changed_.notify_all();
}

bool ImportFeed::wait_for_categories() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return categories_known_; });
    if (category_refusal_ || late_) return false;
    return !(done_ && fault_);
}

std::vector<quorvane_storage::repository::Entry> ImportFeed::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return !batches_.empty() || done_ || late_ || entry_refusal_ || category_refusal_ || cancelled_;
    });
    if (late_ || entry_refusal_ || category_refusal_ || cancelled_ || batches_.empty()) return {};
    auto batch = std::move(batches_.front());
    batches_.pop_front();
    changed_.notify_all();
    return batch;
}

quorvane_support::Result<void, BridgeError> ImportFeed::outcome() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    if (fault_) return quorvane_support::fail(*fault_);
    if (category_refusal_) return quorvane_support::fail(*category_refusal_);
    if (entry_refusal_) return quorvane_support::fail(*entry_refusal_);
    return {};
}

bool ImportFeed::categories_late() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return late_;
}

std::string ImportFeed::take_text() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return std::move(text_);
}

void ImportFeed::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    batches_.clear();
    changed_.notify_all();
}

}  // namespace quorvane::portable
