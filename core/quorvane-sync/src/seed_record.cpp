/*
 * Describes existing entries, categories and settings as seed records with a created and an
 * updated time, and derives the record key from the kind of body held. Times can be reduced to
 * milliseconds in a bounded range.
 */
#include "quorvane_sync/seed_record.hpp"

#include <chrono>

namespace quorvane_sync::migrate {

namespace {

// The largest value 48 bits hold, 281474976710655.
constexpr std::int64_t kSeedLargestMs = (std::int64_t{1} << 48) - 1;

// Joins several lambdas into one overload set, so std::visit picks the one matching the body's
// type.
template <class... F>
struct SeedVisitor : F... {
    using F::operator()...;
};
template <class... F>
SeedVisitor(F...) -> SeedVisitor<F...>;

}  // namespace

// Times before the epoch become 0 and times past the cap become the cap, so the cast to unsigned
// never sees a negative number.
std::uint64_t seed_ms(Timestamp at) noexcept {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
    if (ms < 0) return 0;
    return static_cast<std::uint64_t>(ms > kSeedLargestMs ? kSeedLargestMs : ms);
}

SeedRecord SeedRecord::entry(quorvane_storage::repository::Entry entry) {
    // Both times are copied before the entry is moved into the record, which would otherwise be
    // read after the move.
    const auto created = entry.createdAt;
    const auto updated = entry.updatedAt;
    return SeedRecord{std::move(entry), created, updated};
}

std::optional<RecordKey> SeedRecord::key() const {
    return std::visit(SeedVisitor{
                          [](const quorvane_storage::repository::Entry& entry) {
                              return std::optional<RecordKey>(RecordKey{RecordId(entry.id), DocType::note()});
                          },
                          [](const CategoryBody& body) {
                              return std::optional<RecordKey>(
                                  RecordKey{RecordId(body.category.id), DocType::category()});
                          },
                          [](const SettingBody& setting) {
                              // A setting that fails its check has no key. Valid settings all
                              // share the one singleton key, whatever their name.
                              if (!check_setting(setting.name, setting.value)) return std::optional<RecordKey>{};
                              return std::optional<RecordKey>(
                                  RecordKey{RecordId::settings_singleton(), DocType::settings()});
                          },
                      },
                      body);
}

// A setting has a single time, used as both created and updated.
SeedRecord SettingSeed::record() const { return SeedRecord{SettingBody{name, value}, at, at}; }

}  // namespace quorvane_sync::migrate
