// A notebook row to be sent to sync as a record: a whole entry, a category
// with its sort order, or one synced setting, with the times the record was
// created and last changed. Seeding, the join and its stash work on lists of
// these; the desktop compares stored and computed lists with their equality.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/domain.hpp"
#include "quorvane_storage/repository.hpp"
#include "quorvane_sync/doc.hpp"
#include "quorvane_sync/registers.hpp"

namespace quorvane_sync::migrate {

using quorvane_storage::domain::Timestamp;

struct CategoryBody {
    quorvane_storage::categories::Category category;
    std::int64_t sort_order = 0;
    friend bool operator==(const CategoryBody&, const CategoryBody&) = default;
};

struct SettingBody {
    std::string name;
    RegisterValue value;
    friend bool operator==(const SettingBody&, const SettingBody&) = default;
};

using SeedBody = std::variant<quorvane_storage::repository::Entry, CategoryBody, SettingBody>;

// The milliseconds since the epoch of a time, within the physical range of a
// clock value: before 1970 is 0, past 2^48 - 1 is 2^48 - 1.
std::uint64_t seed_ms(Timestamp at) noexcept;

struct SeedRecord {
    SeedBody body;
    Timestamp record_created_at{};
    Timestamp record_updated_at{};

    // An entry as read: created and changed when its row says.
    static SeedRecord entry(quorvane_storage::repository::Entry entry);

    // The record it stands for; none for a setting that is not synced or has
    // a value of the wrong kind.
    std::optional<RecordKey> key() const;
    // Every register of the record, in tag order; none for a setting without
    // a key. Built with the engine's register forms, it is defined beside
    // them (src/engine/seed_registers.cpp).
    std::vector<std::pair<std::uint8_t, RegisterValue>> registers() const;

    // Field by field, embeddings compared as floats.
    friend bool operator==(const SeedRecord&, const SeedRecord&) = default;
};

// One synced setting handed in for seeding: the register's name, its value
// as the settings layer writes it (a text or a flag), and the time to stamp.
struct SettingSeed {
    std::string name;
    RegisterValue value;
    Timestamp at{};

    SeedRecord record() const;

    friend bool operator==(const SettingSeed&, const SettingSeed&) = default;
};

}  // namespace quorvane_sync::migrate
