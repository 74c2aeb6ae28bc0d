/*
 * Decides what a category row stores as its shortcut when registers merged from several devices
 * claim the same one. Materialising a category asks who else holds the claimed text, writes either
 * the claim or a parked marker, and keeps the conflict row in step. Settling walks the conflict
 * rows and writes those categories again, from their registers where a record is stored and
 * otherwise from the parked text itself. The upgrade turns older markers, which carry no claim,
 * into values that do.
 */
#include "engine/shortcuts.hpp"

#include "quorvane_storage/categories.hpp"
#include "quorvane_storage/sync/shortcut_rows.hpp"
#include "quorvane_storage/sync/tables.hpp"
#include "quorvane_support/utf8.hpp"
#include "quorvane_sync/engine/materialise.hpp"
#include "quorvane_sync/store/meta.hpp"

namespace quorvane_sync::engine {

namespace {

namespace categories = quorvane_storage::categories;
namespace shortcut_rows = quorvane_storage::sync_shortcut_rows;
using quorvane_storage::Bytes;
using quorvane_storage::Value;
using quorvane_storage::domain::Uuid;

constexpr std::uint8_t kShortcutTag = 1;
// U+FFFD, the 36-character id, U+FFFD: where the claimed shortcut begins.
constexpr std::size_t kClaimOffset = 42;

// A missing register gives 24 zero bytes, the length of a real stamp, so the conflict row still
// gets a stamp of the usual width.
Bytes shortcut_stamp(const RecordMeta& record) {
    if (record.slots.size() > kShortcutTag && record.slots[kShortcutTag]) {
        const auto bytes = record.slots[kShortcutTag]->stamp.bytes();
        return Bytes(bytes.begin(), bytes.end());
    }
    return Bytes(24, 0);
}

// The text a shortcut register holds, "" when missing or of another kind.
std::string_view shortcut_register(const RecordMeta& record) {
    if (record.slots.size() <= kShortcutTag || !record.slots[kShortcutTag]) return {};
    const auto* text = std::get_if<std::string>(&record.slots[kShortcutTag]->value.value);
    return text ? std::string_view(*text) : std::string_view();
}

// Null for a value that is not text and for text that is not valid UTF-8. The pointer leads into
// `value` and must not outlive it.
const std::string* readable_text(const Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text && quorvane_support::utf8::is_valid(*text) ? text : nullptr;
}

}  // namespace

std::string park_shortcut(std::string_view owner, std::string_view shortcut) {
    return categories::parked_marker(owner, shortcut);
}

// A marker whose id part is not a UUID counts as not parked. `claimed` is absent only for the
// older form; a newer marker with no word claims the empty shortcut, and callers rely on that
// difference.
std::optional<ParkedShortcut> parse_parked_shortcut(std::string_view text) {
    auto parked = categories::parse_parked_shortcut(text);
    if (!parked) return std::nullopt;
    auto owner = Uuid::parse(parked->id);
    if (!owner) return std::nullopt;
    std::optional<std::string> claimed;
    if (!parked->old_form) claimed = parked->word.value_or(std::string());
    return ParkedShortcut{std::move(*owner), std::move(claimed)};
}

std::string_view stands_for(std::string_view text) {
    // Each pass strips one marker of 42 bytes (3 + 36 + 3, as U+FFFD takes three bytes in UTF-8),
    // so the loop ends. Two nested markers around "w" shrink from 85 bytes to 43 to 1.
    while (auto parked = categories::parse_parked_shortcut(text)) {
        // An empty view at the end of the text, so the result still points into the caller's
        // buffer.
        if (parked->old_form) return text.substr(text.size());
        text.remove_prefix(kClaimOffset);
    }
    return text;
}

std::string unparked_shortcut(std::string_view text) { return std::string(stands_for(text)); }

RegisterValue unparked_value(const RegisterValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) {
        return RegisterValue::text(std::string(stands_for(*text)));
    }
    return value;
}

SyncResult<void> record_shortcut_conflict(quorvane_storage::Connection& conn, const RecordMeta& parked,
                                          const Uuid& holder) {
    QV_TRY_VOID(shortcut_rows::record_conflict(conn, parked.id.text(), holder.text(), shortcut_stamp(parked)));
    return {};
}

SyncResult<void> clear_shortcut_conflict(quorvane_storage::Connection& conn, const Uuid& id) {
    QV_TRY_VOID(shortcut_rows::clear_conflict(conn, id.text()));
    return {};
}

SyncResult<void> materialise_category(quorvane_storage::Connection& conn, const RecordMeta& record) {
    const Uuid& id = record.id.uuid();
    if (!record.is_live()) {
        QV_TRY_VOID(categories::remove(conn, id));
        return clear_shortcut_conflict(conn, id);
    }
    auto written = category_from_registers(record);
    // Registers that do not form a category leave the row and its conflict as they were, and this
    // is not an error.
    if (!written) return {};
    auto& [category, sort_order] = *written;
    const std::string claimed = category.shortcut;
    // The category's own id goes along so that its present row is not taken for the holder. If A
    // holds "w" and B claims it, B's row gets a marker with B's id and "w", and the conflict row
    // names A.
    const auto holder = QV_TRY(categories::shortcut_holder(conn, claimed, id));
    if (holder) {
        QV_TRY_VOID(record_shortcut_conflict(conn, record, *holder));
        category.shortcut = park_shortcut(id.text(), claimed);
    } else {
        QV_TRY_VOID(clear_shortcut_conflict(conn, id));
    }
    QV_TRY_VOID(categories::upsert_with_order(conn, category, sort_order));
    return {};
}

SyncResult<void> settle_without_meta(quorvane_storage::Connection& conn, const Uuid& id) {
    const auto stored = QV_TRY(shortcut_rows::shortcut_of(conn, id.text()));
    const std::string* text = stored ? readable_text(*stored) : nullptr;
    const auto parked = text ? parse_parked_shortcut(*text) : std::nullopt;
    // With no registers, the claim survives only in the parked text. A row that is not parked, or
    // is parked in the older form, has no claim to restore, so only its conflict goes.
    if (!parked || !parked->claimed) return clear_shortcut_conflict(conn, id);
    const std::string claimed(stands_for(*parked->claimed));
    const auto holder = QV_TRY(categories::shortcut_holder(conn, claimed, id));
    if (holder) {
        QV_TRY_VOID(shortcut_rows::repoint_conflict(conn, id.text(), holder->text()));
        return {};
    }
    QV_TRY_VOID(shortcut_rows::set_shortcut(conn, id.text(), claimed));
    return clear_shortcut_conflict(conn, id);
}

SyncResult<void> settle_shortcuts(quorvane_storage::Connection& conn) {
    // The ids are gathered and checked before the first write: the second loop itself adds and
    // clears conflict rows, and a bad id fails the call before anything has changed.
    std::vector<Uuid> parked;
    for (const auto& value : QV_TRY(shortcut_rows::conflict_ids(conn))) {
        const auto* text = readable_text(value);
        auto id = text ? Uuid::parse(*text) : std::nullopt;
        if (!id) return quorvane_support::fail(SyncError::corrupt("sync_conflict.copyID is not a UUID"));
        parked.push_back(std::move(*id));
    }
    // Each write is seen by the next. If A gives up "w" while B and C are parked on it, the one
    // listed first takes it, and the other stays parked with its conflict naming the new holder.
    for (const auto& id : parked) {
        auto record = QV_TRY(store::meta::load(conn, DocType::category(), RecordId(id)));
        if (record) {
            QV_TRY_VOID(materialise_category(conn, *record));
        } else {
            QV_TRY_VOID(settle_without_meta(conn, id));
        }
    }
    return {};
}

SyncError unreadable_category(const Value& id_column) {
    const auto* text = readable_text(id_column);
    auto id = text ? Uuid::parse(*text) : std::nullopt;
    return SyncError(SyncError::MalformedRow{NotebookRow::Category, std::move(id)});
}

SyncResult<void> upgrade_parked_shortcuts(quorvane_storage::Connection& conn) {
    if (!QV_TRY(quorvane_storage::sync_tables::table_exists(conn, "sync_record_meta"))) return {};
    const auto rows = QV_TRY(shortcut_rows::all_shortcuts(conn));
    // All rows are checked before any is rewritten. The std::get calls in the next loop depend on
    // this, as they throw on a value that is not text.
    for (const auto& row : rows) {
        if (!readable_text(row.id) || !readable_text(row.shortcut)) return quorvane_support::fail(unreadable_category(row.id));
    }
    for (const auto& row : rows) {
        const std::string& old_value = std::get<std::string>(row.shortcut);
        const auto parked = parse_parked_shortcut(old_value);
        if (!parked || parked->claimed) continue;
        const std::string& id_text = std::get<std::string>(row.id);
        auto id = Uuid::parse(id_text);
        if (!id) return quorvane_support::fail(SyncError(SyncError::MalformedRow{NotebookRow::Category, std::nullopt}));
        auto record = QV_TRY(store::meta::load(conn, DocType::category(), RecordId(*id)));
        // Without a record there is no register to recover the claim from, so the old value stays.
        if (!record) continue;
        const std::string claimed(stands_for(shortcut_register(*record)));
        const auto holder = QV_TRY(categories::shortcut_holder(conn, claimed, *id));
        std::string new_value = claimed;
        if (holder) {
            QV_TRY_VOID(record_shortcut_conflict(conn, *record, *holder));
            new_value = park_shortcut(id->text(), claimed);
        }
        // The row is addressed by its id as stored, the conflict by the id's canonical text. The
        // conflict is cleared only when nobody held the claim and the row was in fact changed.
        const auto changed = QV_TRY(shortcut_rows::replace_shortcut_if_free(conn, id_text, old_value, new_value));
        if (!holder && changed > 0) QV_TRY_VOID(shortcut_rows::clear_conflict_if_holding(conn, id->text(), new_value));
    }
    return {};
}

}  // namespace quorvane_sync::engine
