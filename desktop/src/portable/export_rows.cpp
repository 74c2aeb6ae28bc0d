/*
 * Splits an export between two threads joined by a bounded pipe. The calling thread gathers rows
 * into batches and pushes them, while the writing thread pops each batch, converts its records and
 * passes them to the document writer. The writing thread's counts and first failure sit in a
 * WriterLeft without a lock, so the caller may look at them only after joining. A failed read is
 * reported ahead of a failed write.
 */
#include "portable/export_rows.hpp"

#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <quorvane_storage/export_read.hpp>

#include "diag/log.hpp"
#include "dto/convert.hpp"
#include "error/conversions.hpp"
#include "portable/record_pipe.hpp"

namespace quorvane::portable {

namespace storage = quorvane_storage;
using error::BridgeError;

namespace {

using Record = std::variant<storage::categories::Category, storage::repository::Entry>;

// Batches that may wait for the writing thread: enough to ride out a slow
// write, few enough that an export holds about a thousand records at most.
constexpr std::size_t kDepth = 4;

// What the writing thread leaves: the records written of each table, and
// the first failed write, after which it takes nothing more.
struct WriterLeft {
    ExportCounts counts;
    std::optional<BridgeError> failed;
};

// Conversion happens here, on the writing thread, and a count rises only after its write
// succeeded. An entry is moved out of the record, so the record is spent afterwards.
quorvane_support::Result<void, BridgeError> write_record(DocumentWriter& writer, Record& record,
                                                         ExportCounts& counts) {
    if (auto* category = std::get_if<storage::categories::Category>(&record)) {
        QV_TRY_VOID(writer.category(dto::to_json(dto::from_core(*category))));
        ++counts.categories;
        return {};
    }
    QV_TRY_VOID(writer.entry(
        dto::to_json(dto::from_core(std::move(std::get<storage::repository::Entry>(record))))));
    ++counts.notes;
    return {};
}

// An empty batch means the end of the stream, so the pushing side must not send one itself. After
// a failed write the rest of the batch is dropped and the pipe is left before returning, as nobody
// will pop from it again.
void write_from(RecordPipe<Record>& pipe, DocumentWriter& writer, WriterLeft& written) {
    for (;;) {
        std::vector<Record> records = pipe.pop();
        if (records.empty()) return;
        for (Record& record : records) {
            auto done = write_record(writer, record, written.counts);
            if (!done) {
                written.failed = std::move(done).error();
                pipe.leave();
                return;
            }
        }
    }
}

// The pipe closed and the writing thread joined on every way out of the read.
class WritingThread {
public:
    // The thread works on the caller's own pipe, writer and result, so all three must outlive this
    // object.
    WritingThread(RecordPipe<Record>& pipe, DocumentWriter& writer, WriterLeft& written)
        : pipe_(pipe), thread_([&pipe, &writer, &written] { write_from(pipe, writer, written); }) {}
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;
    ~WritingThread() { join(); }

    // Closing comes before joining because the thread returns only on an empty pop or a failed
    // write. It runs twice in a normal export, once by hand and once from the destructor, where
    // the joinable test skips the second join.
    void join() {
        pipe_.close();
        if (thread_.joinable()) thread_.join();
    }

private:
    RecordPipe<Record>& pipe_;
    std::thread thread_;
};

}  // namespace

quorvane_support::Result<ExportCounts, BridgeError> write_rows(storage::Connection& conn,
                                                               DocumentWriter& writer,
                                                               std::size_t batch) {
    if (batch == 0) batch = 1;
    RecordPipe<Record> pipe(kDepth);
    WriterLeft written;
    // Declared after the pipe and the result so that it is destroyed first: even if the read
    // throws, the thread has ended before either of them goes away.
    WritingThread writing(pipe, writer, written);

    std::vector<Record> pending;
    pending.reserve(batch);
    bool taken = true;  // whether the writing thread still takes records
    auto hand = [&](Record record) {
        if (!taken) return;
        pending.push_back(std::move(record));
        if (pending.size() < batch) return;
        // Waiting for a full batch keeps the threads from meeting at the pipe for every record.
        // Once a push is refused, later records are dropped at the top of this lambda.
        taken = pipe.push(std::move(pending));
        pending = {};
        pending.reserve(batch);
    };
    auto skipped = storage::export_read::read(
        conn, {[&](storage::categories::Category c) { hand(std::move(c)); },
               [&](storage::repository::Entry e) { hand(std::move(e)); }});
    // The last, partly filled batch: with 600 records and a batch of 256, two full batches have
    // gone and 88 records remain. An empty remainder is held back, since it would read as the end.
    if (taken && !pending.empty()) pipe.push(std::move(pending));
    writing.join();

    if (!skipped) return quorvane_support::fail(error::from_storage(skipped.error()));
    if (written.failed) return quorvane_support::fail(std::move(*written.failed));
    ExportCounts counts = written.counts;
    // Reached only when both halves succeeded, so a failed export logs no skipped rows here.
    for (const auto& row : *skipped) {
        const bool category = row.table == storage::export_read::Table::Category;
        diag::warn(
            "export", "row_skipped",
            {{"table", diag::Value::word(category ? diag::Word("category") : diag::Word("entry"))},
             {"row", diag::Value::signed_(row.rowid.value_or(-1))}});
    }
    counts.skipped = skipped->size();
    if (counts.skipped > 0)
        diag::warn("export", "rows_skipped", {{"count", diag::Value::count(counts.skipped)}});
    return counts;
}

}  // namespace quorvane::portable
