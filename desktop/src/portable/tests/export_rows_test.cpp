// The export's rows are read on one thread and written on another: the
// document must come out as one writer on one thread writes it, and a write
// that fails part way must end the export with that failure while the read
// runs on to its end.
#include "portable/export_rows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <quorvane_storage/categories.hpp>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>

#include "dto/convert.hpp"
#include "portable/document_writer.hpp"

namespace quorvane::portable {
namespace {

namespace storage = quorvane_storage;

storage::domain::Uuid uuid_of(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d",
                  static_cast<unsigned>(n) * 2654435761u, n);
    return *storage::domain::Uuid::parse(text);
}

// A document writer whose bytes go to `text`.
DocumentWriter writer_into(std::string& text) {
    return DocumentWriter(
        "2026-01-01T00:00:00.000Z",
        [&text](std::string_view bytes) -> quorvane_support::Result<void, error::BridgeError> {
            text += bytes;
            return {};
        });
}

class ExportRows : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = storage::Connection::open_in_memory();
        ASSERT_TRUE(opened);
        conn_.emplace(std::move(*opened));
        ASSERT_TRUE(storage::setup::prepare(*conn_, storage::setup::Role::Writer));
        for (int c = 0; c < 3; ++c) {
            const storage::categories::Category category{uuid_of(100000 + c),
                                                         "Errands " + std::to_string(c),
                                                         "e" + std::to_string(c), "#336699", ""};
            ASSERT_TRUE(storage::categories::upsert(*conn_, category));
        }
        for (int n = 0; n < kNotes; ++n) {
            auto entry = storage::repository::Entry::make(
                uuid_of(n), "plums, \"figs\"\n и чай " + std::to_string(n),
                storage::domain::Timestamp(std::chrono::milliseconds(1735689600000LL + n)));
            if (n % 3 == 0) entry.categoryID = uuid_of(100000 + n % 3);
            ASSERT_TRUE(storage::repository::upsert(*conn_, entry));
        }
    }

    static constexpr int kNotes = 700;
    std::optional<storage::Connection> conn_;
};

// The same bytes as the records written one after another on this thread,
// whatever the size of the batches that cross.
TEST_F(ExportRows, write_the_document_one_writer_writes) {
    std::string expected;
    {
        DocumentWriter writer = writer_into(expected);
        auto categories = storage::categories::all(*conn_);
        ASSERT_TRUE(categories);
        for (const auto& c : *categories)
            ASSERT_TRUE(writer.category(dto::to_json(dto::from_core(c))));
        auto entries = storage::repository::all(*conn_);
        ASSERT_TRUE(entries);
        for (auto& e : *entries)
            ASSERT_TRUE(writer.entry(dto::to_json(dto::from_core(std::move(e)))));
        ASSERT_TRUE(writer.finish());
    }
    for (std::size_t batch : {1u, 7u, 256u, 5000u}) {
        std::string text;
        DocumentWriter writer = writer_into(text);
        auto counts = write_rows(*conn_, writer, batch);
        ASSERT_TRUE(counts) << counts.error().display();
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(counts->notes, static_cast<std::size_t>(kNotes));
        EXPECT_EQ(counts->categories, 3u);
        EXPECT_EQ(counts->skipped, 0u);
        EXPECT_EQ(text, expected) << batch;
    }
}

// A write refused after a few hundred records: that refusal is the answer,
// nothing more is written, and the read still ends (no thread left waiting).
TEST_F(ExportRows, a_failed_write_is_the_answer_and_ends_the_writing) {
    int writes = 0;
    int after_failure = 0;
    DocumentWriter writer(
        "2026-01-01T00:00:00.000Z",
        [&](std::string_view) -> quorvane_support::Result<void, error::BridgeError> {
            if (writes > 300) ++after_failure;
            if (++writes > 300)
                return quorvane_support::fail(error::BridgeError::storage("the disk is full"));
            return {};
        });
    auto counts = write_rows(*conn_, writer, 16);
    ASSERT_FALSE(counts);
    EXPECT_NE(counts.error().display().find("the disk is full"), std::string::npos)
        << counts.error().display();
    EXPECT_EQ(after_failure, 0);
}

}  // namespace
}  // namespace quorvane::portable
