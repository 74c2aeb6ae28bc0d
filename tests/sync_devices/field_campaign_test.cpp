// The shared-notes campaign: three devices of one account, each the real
// program on its own data folder and keyring, edit the same notes at once
// through the commands the page sends: "entry_save_merging" for the
// editor's text saves (now and then over the row it read a while ago, as an
// editor that has not heard of another device's save yet) and
// "entry_update_if_exists" for kind, category, due date, pin and done. Sync
// runs on its own between the edits, the relay refusing a few calls now and
// then so that devices fall apart for a moment; the conflict copies sync
// makes join the notes being edited. Then every device syncs until all agree, and each is
// read back:
//   - lost: a text a device saved that nobody replaced knowingly (no later
//     save was made over a row showing it) is on no device;
//   - reverted fields: a field holds a value no latest change of it set (a
//     change is latest when no other change of that field of that note was
//     sent after it was answered);
//   - duplicates: two notes on one device hold the same text.
// Each must be 0.
//
// QUORVANE_FIELDS_CHURN_S sets the seconds of editing (20 unless set),
// QUORVANE_DEVICE_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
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

using FieldsClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kFieldDevices = 3;
constexpr int kSharedNotes = 6;
const char* const kFieldCategories[] = {"C1000000-0000-4000-8000-000000000001", "C1000000-0000-4000-8000-000000000002"};

// One answered text save: its text, the text of the row it was made over.
struct TextSave {
    std::string text, over;
    FieldsClock::time_point sent, answered;
};

// One answered field change: the field's value as the answer's row shows it.
struct FieldChange {
    std::string note, field;
    json value;
    FieldsClock::time_point sent, answered;
};

// What a field reads as in an entry record.
json field_of(const json& entry, const std::string& field) {
    if (field == "due") return json{entry.value("dueDate", json()), entry.value("hasTime", false)};
    return entry.value(field, json());
}

class FieldCampaign : public ::testing::Test {
protected:
    TempFolder dir;
    std::unique_ptr<FakeServiceProcess> service;
    std::array<std::unique_ptr<TestDevice>, kFieldDevices> devices;
    // Per device, per note: the row its editor last read.
    std::array<std::map<std::string, json>, kFieldDevices> views;
    std::vector<std::string> pool;  // the notes being edited, copies among them
    std::vector<TextSave> texts;
    std::vector<FieldChange> changes;
    std::uint64_t stale_saves = 0;
    std::mt19937_64 random{static_cast<std::uint64_t>(env_number("QUORVANE_DEVICE_SEED", 20261228))};

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Every note, page by page as the timeline reads them.
    std::vector<json> entries(TestDevice& device) {
        std::vector<json> out;
        json after = nullptr;
        for (;;) {
            auto rows = device.ok("entries_page", {{"filter", {{"type", "all"}}}, {"afterCursor", after},
                                                   {"limit", 1000}, {"sortBy", "created"}});
            if (!rows || !rows->is_array()) break;
            out.insert(out.end(), rows->begin(), rows->end());
            if (rows->size() < 1000) break;
            const json& last = rows->back();
            after = {{"createdAt", last["createdAt"]}, {"updatedAt", last["updatedAt"]}, {"id", last["id"]}};
        }
        return out;
    }

    void take_new_notes(TestDevice& device) {
        for (const auto& row : entries(device)) {
            const std::string id = row["id"];
            if (std::find(pool.begin(), pool.end(), id) == pool.end()) pool.push_back(id);
        }
    }

    std::optional<json> read(int d, const std::string& id) {
        auto row = devices[static_cast<std::size_t>(d)]->ok("entry_show", {{"id", id}});
        if (!row || row->is_null()) return std::nullopt;
        views[static_cast<std::size_t>(d)][id] = *row;
        return row;
    }

    void save_text(int d, const std::string& id, std::uint64_t n) {
        auto& view = views[static_cast<std::size_t>(d)];
        // Half the time the editor reads the row again first; else it saves
        // over what it read before, which another device may have replaced.
        if (!view.count(id) || pick(0, 1) == 0) {
            if (!read(d, id)) return;
        } else {
            ++stale_saves;
        }
        const json base = view[id];
        json modified = base;
        modified["text"] = devices[static_cast<std::size_t>(d)]->label() + " words " + std::to_string(n);
        modified["updatedAt"] = iso_of_ms(wall_ms());
        const auto sent = FieldsClock::now();
        auto answer = devices[static_cast<std::size_t>(d)]->ok("entry_save_merging", {{"modified", modified}, {"base", base}});
        if (!answer || answer->is_null()) return;
        texts.push_back(TextSave{modified["text"], base["text"], sent, FieldsClock::now()});
        view[id] = (*answer)["note"];
    }

    // A change of one field to a value other than the row's: a change the
    // engine must send, so the last one made is the one that stands.
    void change_field(int d, const std::string& id, std::uint64_t n) {
        static const char* const kFields[] = {"isPinned", "done", "categoryId", "due", "kind"};
        const std::string field = kFields[pick(0, 4)];
        auto row = read(d, id);
        if (!row) return;
        json patch = {{"updatedAt", iso_of_ms(wall_ms())}};
        if (field == "isPinned") {
            patch = {{"isPinned", !(*row)["isPinned"].get<bool>()}};  // metadata: no updatedAt, as the page flips it
        } else if (field == "done") {
            const bool done = !(*row)["done"].get<bool>();
            patch["done"] = done;
            patch["completedAt"] = done && (*row)["kind"] == "todo" ? json(iso_of_ms(wall_ms())) : json();
        } else if (field == "categoryId") {
            std::vector<json> others;
            for (const json& c : {json(kFieldCategories[0]), json(kFieldCategories[1]), json()})
                if (c != (*row)["categoryId"]) others.push_back(c);
            patch["categoryId"] = others[static_cast<std::size_t>(pick(0, static_cast<int>(others.size()) - 1))];
        } else if (field == "due") {
            patch["dueDate"] = iso_of_ms(wall_ms() + 86'400'000 + static_cast<std::int64_t>(n) * 60'000);
            patch["hasTime"] = pick(0, 1) == 1;
        } else {
            patch["kind"] = (*row)["kind"] == "todo" ? "note" : "todo";
        }
        const auto sent = FieldsClock::now();
        auto answer = devices[static_cast<std::size_t>(d)]->ok("entry_update_if_exists", {{"id", id}, {"patch", patch}});
        if (!answer || answer->is_null()) return;
        changes.push_back(FieldChange{id, field, field_of(*answer, field), sent, FieldsClock::now()});
    }
};

TEST_F(FieldCampaign, devices_editing_the_same_notes_lose_no_text_and_revert_no_field) {
    const auto churn = std::chrono::seconds(env_number("QUORVANE_FIELDS_CHURN_S", 20));
    service = std::make_unique<FakeServiceProcess>(service_fake_program(), dir.path());
    ASSERT_TRUE(service->ready());
    std::array<std::uint8_t, 32> key{};
    for (auto& b : key) b = static_cast<std::uint8_t>(pick(0, 255));
    for (int d = 0; d < kFieldDevices; ++d) {
        const std::string label = std::string("Desk ") + static_cast<char>('A' + d);
        auto& device = devices[static_cast<std::size_t>(d)];
        device = std::make_unique<TestDevice>(dir.path() / label.substr(5), service->base(), label);
        ASSERT_TRUE(device->keyring_ready()) << label;
        char device_id[37];
        std::snprintf(device_id, sizeof device_id, "E0000000-0000-4000-8000-%012d", d + 1);
        ASSERT_EQ(install_sync(*device, service->base(), {kFakeAccount, device_id, key}), "") << label;
    }
    for (auto& device : devices) {
        ASSERT_TRUE(device->start()) << device->label();
        ASSERT_EQ(sign_in(*device, *service), "") << device->label();
    }
    {
        auto nudged = devices[0]->invoke("sync_nudge");
        if (!nudged || !nudged->contains("ok")) GTEST_SKIP() << "this build has no sync client to drive";
    }

    // The shared notes, made on A, reach every device.
    for (int i = 0; i < kSharedNotes; ++i) {
        const std::string now = iso_of_ms(wall_ms());
        char id[37];
        std::snprintf(id, sizeof id, "A1000000-0000-4000-8000-%012d", i + 1);
        ASSERT_TRUE(devices[0]->ok("entry_upsert", {{"entry", {{"id", id}, {"text", "shared note " + std::to_string(i)},
                                                               {"createdAt", now}, {"updatedAt", now}}}}));
        pool.push_back(id);
    }
    auto settle = [&](std::chrono::seconds patience) {
        const auto give_up = FieldsClock::now() + patience;
        std::vector<NotebookView> seen;
        for (;;) {
            for (auto& device : devices) (void)device->invoke("sync_now");
            auto account = service->get_json(std::string("/__fake/relay/account?account=") + kFakeAccount);
            const std::uint64_t head = account ? (*account)["head"].get<std::uint64_t>() : 0;
            seen.clear();
            for (auto& device : devices) seen.push_back(read_notebook(device->notebook().string()));
            bool agreed = true;
            for (const auto& view : seen) {
                agreed = agreed && view.error.empty() && view.outbox == 0 && view.position == head &&
                         view.shared.entries == seen.front().shared.entries;
            }
            if (agreed) return true;
            if (FieldsClock::now() > give_up) {
                for (std::size_t d = 0; d < seen.size(); ++d) {
                    ADD_FAILURE() << devices[d]->label() << ": " << seen[d].outbox << " to push, at " << seen[d].position
                                  << " of " << head << " " << seen[d].error << "\n" << devices[d]->log_tail(1500);
                }
                return false;
            }
        }
    };
    ASSERT_TRUE(settle(60s));

    // The editing: devices in turn, each edit nudging its drive loop as the
    // page does; now and then a device takes in the notes it holds (the
    // copies sync made among them).
    const auto started = FieldsClock::now();
    const auto end = started + churn;
    std::uint64_t n = 0;
    auto next_look = started;
    auto next_lag = started;
    while (FieldsClock::now() < end && !HasFailure()) {
        const int d = pick(0, kFieldDevices - 1);
        const std::string id = pool[static_cast<std::size_t>(pick(0, static_cast<int>(pool.size()) - 1))];
        ++n;
        if (pick(0, 99) < 40) {
            save_text(d, id, n);
        } else {
            change_field(d, id, n);
        }
        (void)devices[static_cast<std::size_t>(d)]->invoke("data_changed");
        if (FieldsClock::now() >= next_lag) {
            // A few refused pulls: the devices fall apart for a second or
            // a few, and their edits meet as concurrent ones.
            (void)service->post("/__fake/relay/fault?route=pull",
                                {{"kind", "status"}, {"status", 503}, {"retryAfter", "1"}, {"times", pick(3, 9)}});
            next_lag = FieldsClock::now() + std::chrono::milliseconds(pick(2000, 4000));
        }
        if (FieldsClock::now() >= next_look) {
            take_new_notes(*devices[static_cast<std::size_t>(pick(0, kFieldDevices - 1))]);
            next_look = FieldsClock::now() + 2s;
        }
    }
    const auto churned = std::chrono::duration_cast<std::chrono::seconds>(FieldsClock::now() - started).count();
    ASSERT_TRUE(service->post("/__fake/relay/clear-faults"));
    ASSERT_TRUE(settle(120s));

    // Lost texts, reverted fields and duplicates, device by device.
    // Texts are unique, so a save made over a row showing a text came after
    // the save of that text was answered.
    std::set<std::string> replaced;
    for (const auto& later : texts) replaced.insert(later.over);
    std::map<std::pair<std::string, std::string>, std::vector<const FieldChange*>> by_field;
    for (const auto& change : changes) by_field[{change.note, change.field}].push_back(&change);
    std::uint64_t lost = 0, reverted = 0, duplicates = 0;
    for (auto& device : devices) {
        const auto rows = entries(*device);
        std::map<std::string, const json*> by_id;
        std::map<std::string, int> text_count;
        for (const auto& row : rows) {
            by_id[row["id"]] = &row;
            ++text_count[row["text"]];
        }
        for (const auto& [text, count] : text_count) {
            if (count < 2) continue;
            duplicates += static_cast<std::uint64_t>(count - 1);
            ADD_FAILURE() << device->label() << " holds \"" << text << "\" " << count << " times";
        }
        for (const auto& save : texts) {
            if (replaced.count(save.text) || text_count.count(save.text)) continue;
            ++lost;
            ADD_FAILURE() << device->label() << " lost \"" << save.text << "\" (saved over \"" << save.over << "\")";
        }
        for (const auto& [key, edits] : by_field) {
            const auto row = by_id.find(key.first);
            if (row == by_id.end()) continue;  // the campaign deletes nothing: caught by the text checks
            const json now = field_of(*row->second, key.second);
            bool allowed = false;
            for (const FieldChange* e : edits) {
                const bool latest = std::none_of(edits.begin(), edits.end(),
                                                 [&](const FieldChange* g) { return g->sent > e->answered; });
                allowed = allowed || (latest && e->value == now);
            }
            if (allowed) continue;
            ++reverted;
            ADD_FAILURE() << device->label() << ": " << key.second << " of " << key.first << " holds " << now.dump()
                          << ", which no latest change of it set";
        }
    }
    std::printf("fields campaign: %d devices, %lld s, %zu text saves (%llu over an older read), %zu field changes, "
                "%zu notes at the end; lost %llu, reverted fields %llu, duplicates %llu\n",
                kFieldDevices, static_cast<long long>(churned), texts.size(), static_cast<unsigned long long>(stale_saves),
                changes.size(), entries(*devices[0]).size(), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(reverted), static_cast<unsigned long long>(duplicates));
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(reverted, 0u);
    EXPECT_EQ(duplicates, 0u);
    EXPECT_GT(texts.size(), 10u);
    EXPECT_GT(changes.size(), 10u);
    for (auto& device : devices) device->kill();
}

}  // namespace
}  // namespace quorvane::testing
