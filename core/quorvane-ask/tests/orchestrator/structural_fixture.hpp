// A notebook built through the storage layer at a fixed moment, with the
// settings of one question over it, for the structural execution, answer
// and coverage tests.
#pragma once

#include <date/date.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <quorvane_storage/repository.hpp>
#include <quorvane_storage/setup.hpp>
#include <string>
#include <vector>

#include "intent/scripted_replies.hpp"
#include "notebook_doubles.hpp"
#include "orchestrator/retrieval_fixture.hpp"
#include "quorvane_ask/lease.hpp"
#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::testing {

using quorvane_storage::domain::EntryKind;
using quorvane_storage::domain::Timestamp;
using namespace std::chrono_literals;

// Fixed ids in the text form that add parses and that plans and filters take directly.
inline const std::string kGarden = "00000000-0000-0000-0000-0000000000A1";
inline const std::string kMusic = "00000000-0000-0000-0000-0000000000A2";

// Wednesday 11 March 2026, 15:00 UTC.
inline Timestamp asked_at() {
    // At 15:00, entries up to 15 hours old fall on the question's own day.
    return Timestamp{date::sys_days{date::year{2026} / 3 / 11}} + 15h;
}

class Structural : public ::testing::Test {
protected:
    // Declared before settings, which keeps a pointer to it: members are destroyed in reverse
    // order, so the lease outlives its user.
    MemoryLease book{notebook({})};
    AskSettings settings;
    int next_id = 1;

    Structural() {
        settings.now = {
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(asked_at()), "UTC"};
        // Tests assert these numbers directly. They differ where a test must tell which limit
        // applied, as with 60 against 90 for a summary.
        settings.pool_size = 40;
        settings.list_cap = 40;
        settings.page_size = 60;
        settings.recap_limit = 90;
        settings.short_page = 12;
        settings.lease = &book;
        settings.categories = {{kGarden, "Garden", ""}, {kMusic, "Music", ""}};
        // Yields the locale, a space and the UTC date, for example "en 2026-03-11" for the locale
        // "en".
        settings.date_label = [](const ZonedNow& at, std::string_view locale) {
            return std::string(locale) + " " +
                   date::format("%F", date::floor<date::days>(at.instant));
        };
    }

    // An entry created `created` before the question's moment.
    Entry add(EntryKind kind, std::string text, std::chrono::microseconds created,
              std::optional<Timestamp> due = std::nullopt, bool done = false,
              std::optional<std::string> category = std::nullopt) {
        // The age is subtracted, so a larger value means an older entry. Ids count up and stay
        // unique within a test.
        Entry e = Entry::make(id_of(next_id++), std::move(text), asked_at() - created);
        e.kind = kind;
        e.dueDate = due;
        e.done = done;
        if (category) e.categoryID = quorvane_storage::domain::Uuid::parse(*category);
        put(e);
        return e;
    }
    // Separate from add because a fatal assertion needs a function returning void. It ends put
    // alone; add still returns its entry.
    void put(const Entry& e) {
        auto done = quorvane_storage::repository::upsert(book.conn, e);
        ASSERT_TRUE(done) << done.error().to_string();
    }
};

}  // namespace quorvane_ask::testing
