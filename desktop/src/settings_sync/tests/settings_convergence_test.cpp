// Three devices change settings at random (the type keywords among them,
// with category shortcuts that clash with them), sync in random order and
// answer their questions at random. Once every device has synced with
// nothing left to move, every device shows the account's values; a value
// that differs is explained by a line shown to the person, never dropped.
#include <random>

#include "settings_sync/tests/settings_devices.hpp"

namespace quorvane::settings_sync::devices_testing {
namespace {

const char* const kKeywords[] = {"r", "todo", "w", "q", "x"};
const char* const kChoices[][3] = {
    {"system", "light", "dark"}, {"created", "updated", "created"}, {"plusJakarta", "geist", "garamond"},
    {"categories", "reminders", "todos"}};
const char* const kCategoryIds[] = {"5D3A3C2E-9C7B-4D7E-8F1A-2B3C4D5E6F70", "5D3A3C2E-9C7B-4D7E-8F1A-2B3C4D5E6F71"};

class SettingsConvergence : public SettingsDevices {
protected:
    void change_at_random(Device& d, std::mt19937& rng) {
        const auto& s = ALL[rng() % ALL.size()];
        if (s.kind == SettingKind::Bool) {
            d.write(s.wire_key, Value::boolean(rng() % 2 == 0));
        } else if (s.kind == SettingKind::Keyword) {
            d.write(s.wire_key, text(kKeywords[rng() % std::size(kKeywords)]));
        } else {
            d.write(s.wire_key, text(kChoices[s.index][rng() % 3]));
        }
    }
    void answer_at_random(Device& d, std::mt19937& rng) {
        if (!d.shown().question) return;
        const auto session = d.bridge.session.load();
        if (rng() % 2 == 0) {
            d.bridge.keep_this_device(d.context(), session);
        } else {
            d.bridge.use_other_devices(d.context(), session);
        }
        if (rng() % 3 == 0) d.bridge.undo(d.context(), session);
    }
    // Each device's values and lines after syncing until nothing moves.
    void settle_all(std::mt19937& rng) {
        for (int round = 0; round < 12; ++round) {
            for (Device* d : devices) {
                tick();
                d->cycle(relay, key());
                answer_at_random(*d, rng);
            }
        }
    }

    Device c{"00000000-0000-4000-8000-0000000000C3", clock};
    std::vector<Device*> devices{&a, &b, &c};
};

TEST_F(SettingsConvergence, every_device_shows_the_accounts_values_or_a_line_saying_why_not) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        for (int step = 0; step < 80; ++step) {
            Device& d = *devices[rng() % devices.size()];
            tick(static_cast<std::int64_t>(rng() % 120'000));
            switch (rng() % 6) {
                case 0: d.cycle(relay, key(), rng() % 4 != 0); break;
                case 1: answer_at_random(d, rng); break;
                case 2:
                    if (rng() % 4 == 0) {
                        // Each category keeps to shortcuts of its own, so two never share one.
                        const std::size_t which = rng() % 2;
                        const char* const own[2][2] = {{"w", "q"}, {"x", "todo"}};
                        d.category(kCategoryIds[which], own[which][rng() % 2]);
                    }
                    break;
                default: change_at_random(d, rng); break;
            }
        }
        settle_all(rng);
        // The last round answers no question, so every device ends joined.
        for (int round = 0; round < 3; ++round)
            for (Device* d : devices) {
                tick();
                d->cycle(relay, key());
                if (d->shown().question) d->bridge.keep_this_device(d->context(), d->bridge.session.load());
            }
        for (Device* d : devices) {
            tick();
            d->cycle(relay, key());
        }

        for (Device* d : devices) {
            ASSERT_TRUE(d->store->joined());
            EXPECT_FALSE(d->shown().question);
            EXPECT_TRUE(d->store->pending_uploads().empty());
            const Shown shown = d->shown();
            for (const auto& s : ALL) {
                const auto held = d->in_register(s.wire_key);
                EXPECT_EQ(held, devices[0]->in_register(s.wire_key)) << s.wire_key;
                if (d->store->stored(s) == held.value_or(s.default_value())) continue;
                const bool explained = std::any_of(shown.collisions.begin(), shown.collisions.end(),
                                                   [&](const Collision& line) { return line.setting == &s; });
                EXPECT_TRUE(explained) << s.wire_key << " differs from the account without a line";
            }
        }
        // The next seed starts from what this one left.
    }
}

}  // namespace
}  // namespace quorvane::settings_sync::devices_testing
