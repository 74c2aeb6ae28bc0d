// Two devices of one account whose clocks are three hours apart: A's host
// clock runs three hours ahead or behind (the test host's clock offset),
// B's is right. One writes a note; the other, having seen it, changes its
// kind and then its text. The later edits win on both devices, nothing goes
// to a conflict copy, and the device whose clock is behind says the clocks
// are far apart, as does the one whose clock is ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "campaign_knobs.hpp"
#include "device_install.hpp"
#include "fake_service_process.hpp"
#include "notebook_view.hpp"
#include "sign_in.hpp"
#include "test_device.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::testing {
namespace {

using ApartClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::int64_t kAheadMs = 3 * 3'600'000;
constexpr const char* kApartNote = "A2000000-0000-4000-8000-000000000001";

struct ApartCase;

class ClocksApart : public ::testing::Test {
protected:
    void later_edits_win(const ApartCase& c);

    TempFolder dir;
    std::unique_ptr<FakeServiceProcess> service;
    std::vector<std::unique_ptr<TestDevice>> devices;

    // Every device syncs until each has pushed everything, read the relay to
    // its head and holds the same rows; false (with what each holds) when
    // that does not happen within `patience`.
    bool settle(std::chrono::seconds patience) {
        const auto give_up = ApartClock::now() + patience;
        for (;;) {
            for (auto& device : devices) (void)device->invoke("sync_now");
            auto account = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
            const std::uint64_t head = account ? (*account)["head"].get<std::uint64_t>() : 0;
            std::vector<NotebookView> seen;
            for (auto& device : devices) seen.push_back(read_notebook(device->notebook().string()));
            bool agreed = true;
            for (const auto& view : seen)
                agreed = agreed && view.error.empty() && view.outbox == 0 && view.position == head &&
                         view.shared.entries == seen.front().shared.entries;
            if (agreed) return true;
            if (ApartClock::now() > give_up) {
                for (std::size_t d = 0; d < seen.size(); ++d)
                    ADD_FAILURE() << devices[d]->label() << ": " << seen[d].outbox << " to push, at "
                                  << seen[d].position << " of " << head << " " << seen[d].error << "\n"
                                  << devices[d]->log_tail(1500);
                return false;
            }
        }
    }

    // Syncs until `device` shows the note; none when it never does.
    std::optional<json> arrived(TestDevice& device, std::chrono::seconds patience) {
        const auto give_up = ApartClock::now() + patience;
        while (ApartClock::now() < give_up) {
            for (auto& each : devices) (void)each->invoke("sync_now");
            auto row = device.ok("entry_show", {{"id", kApartNote}});
            if (row && !row->is_null()) return row;
        }
        return std::nullopt;
    }

    std::vector<json> notes(TestDevice& device) {
        auto rows = device.ok("entries_page", {{"filter", {{"type", "all"}}}, {"afterCursor", nullptr},
                                               {"limit", 100}, {"sortBy", "created"}});
        return rows && rows->is_array() ? rows->get<std::vector<json>>() : std::vector<json>{};
    }
};

// A's host clock runs `offset_ms` off; `writer` makes the note and the
// other device edits it after seeing it.
struct ApartCase {
    std::int64_t offset_ms;
    int writer;
};

void ClocksApart::later_edits_win(const ApartCase& c) {
    service = std::make_unique<FakeServiceProcess>(service_fake_program(), dir.path());
    ASSERT_TRUE(service->ready());
    const std::array<std::uint8_t, 32> key{7, 1, 3};
    const char* const ids[] = {"E2000000-0000-4000-8000-000000000001", "E2000000-0000-4000-8000-000000000002"};
    for (int d = 0; d < 2; ++d) {
        const std::string label = std::string("Desk ") + static_cast<char>('A' + d);
        devices.push_back(std::make_unique<TestDevice>(dir.path() / label.substr(5), service->base(), label));
        ASSERT_TRUE(devices.back()->keyring_ready()) << label;
        ASSERT_EQ(install_sync(*devices.back(), service->base(), {kFakeAccount, ids[d], key}), "") << label;
    }
    ASSERT_TRUE(devices[0]->start({"--test-clock-offset", std::to_string(c.offset_ms)}));
    ASSERT_TRUE(devices[1]->start());
    for (auto& device : devices) ASSERT_EQ(sign_in(*device, *service), "") << device->label();
    {
        auto nudged = devices[0]->invoke("sync_nudge");
        if (!nudged || !nudged->contains("ok")) GTEST_SKIP() << "this build has no sync client to drive";
    }
    TestDevice& writer = *devices[static_cast<std::size_t>(c.writer)];
    TestDevice& editor = *devices[static_cast<std::size_t>(1 - c.writer)];
    // Each page reads its own device's clock.
    const auto clock_of = [&](const TestDevice& device) { return wall_ms() + (&device == devices[0].get() ? c.offset_ms : 0); };

    const std::string made = iso_of_ms(clock_of(writer));
    ASSERT_TRUE(writer.ok("entry_upsert", {{"entry", {{"id", kApartNote}, {"text", "the first words"}, {"createdAt", made},
                                                      {"updatedAt", made}}}}));
    auto seen = arrived(editor, 60s);
    ASSERT_TRUE(seen) << editor.log_tail(1500);
    ASSERT_EQ((*seen)["text"], "the first words");

    // The editor changes the kind, then writes over the text it was shown.
    auto kind = editor.ok("entry_update_if_exists",
                          {{"id", kApartNote}, {"patch", {{"kind", "todo"}, {"updatedAt", iso_of_ms(clock_of(editor))}}}});
    ASSERT_TRUE(kind && !kind->is_null());
    auto shown = editor.ok("entry_show", {{"id", kApartNote}});
    ASSERT_TRUE(shown && !shown->is_null());
    json modified = *shown;
    modified["text"] = "the later words";
    modified["updatedAt"] = iso_of_ms(clock_of(editor));
    auto saved = editor.ok("entry_save_merging", {{"modified", modified}, {"base", *shown}});
    ASSERT_TRUE(saved && !saved->is_null());

    ASSERT_TRUE(settle(90s));
    for (auto& device : devices) {
        SCOPED_TRACE(device->label());
        const auto rows = notes(*device);
        ASSERT_EQ(rows.size(), 1u) << "a conflict copy or a lost note: " << json(rows).dump();
        EXPECT_EQ(rows[0]["id"], kApartNote);
        EXPECT_EQ(rows[0]["kind"], "todo");
        EXPECT_EQ(rows[0]["text"], "the later words");
    }
    // The device whose clock is behind read ops stamped hours ahead of it:
    // it says so.
    TestDevice& behind = c.offset_ms > 0 ? *devices[1] : *devices[0];
    auto status = behind.ok("sync_status");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["health"], "clockSkew") << behind.label() << " " << status->dump();
    // The device whose own clock is ahead reads the relay's clock hours
    // behind its own: it says so as well.
    if (c.offset_ms > 0) {
        auto own = devices[0]->ok("sync_status");
        ASSERT_TRUE(own);
        EXPECT_EQ((*own)["health"], "clockSkew") << devices[0]->label() << " " << own->dump();
    }
    for (auto& device : devices) device->kill();
}

TEST_F(ClocksApart, an_edit_over_a_note_from_a_clock_three_hours_ahead_wins) {
    later_edits_win(ApartCase{kAheadMs, 0});
}

TEST_F(ClocksApart, an_edit_from_a_clock_three_hours_behind_wins_over_the_note_it_saw) {
    later_edits_win(ApartCase{-kAheadMs, 1});
}

}  // namespace
}  // namespace quorvane::testing
