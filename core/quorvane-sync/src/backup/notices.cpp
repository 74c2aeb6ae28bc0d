/*
 * Converts notice state between its stored rows and the in-memory Watch and Row values, and
 * derives the 16-byte keys that identify notices. A missing table reads as no watch or no rows, so
 * reading works before create_per_account has run. put_watch writes a watch whole, so callers load
 * it, change it in memory and store it again. A malformed key or unknown kind in a notice row ends
 * the read with a corrupt-data error, while the key lists packed inside a watch are read
 * leniently.
 */
#include <algorithm>

#include "quorvane_storage/sync/backup_notice_rows.hpp"
#include "quorvane_support/ascii.hpp"
#include "quorvane_sync/backup/notices.hpp"
#include "quorvane_sync/crypto_primitives.hpp"
#include "quorvane_sync/store/schema.hpp"
#include "backup/notice_keys.hpp"

namespace quorvane_sync::backup::notices {

namespace notice_sql = quorvane_storage::backup_notice_rows;
using quorvane_support::fail;

namespace {

constexpr const char* kStateShowing = "showing";
constexpr const char* kStatePending = "pending";

SyncError notice_key_not_16() { return SyncError::corrupt("an account notice key is not 16 bytes"); }

// Packs the keys end to end with no count or separator, so the blob is 16 bytes times the number
// of keys. The order is kept, and the recovery list depends on that because its front is its
// oldest end.
std::vector<std::uint8_t> joined_keys(auto&& keys) {
    std::vector<std::uint8_t> out;
    for (const NoticeKey& key : keys) out.insert(out.end(), key.begin(), key.end());
    return out;
}

// 16-byte pieces; a shorter tail is ignored.
std::vector<NoticeKey> split_keys(const std::vector<std::uint8_t>& blob) {
    std::vector<NoticeKey> out;
    // A 40-byte blob gives pieces at 0 and 16; at 32 the test 48 <= 40 fails and the last 8 bytes
    // are left out.
    for (std::size_t at = 0; at + 16 <= blob.size(); at += 16) {
        NoticeKey key{};
        std::copy_n(blob.begin() + static_cast<std::ptrdiff_t>(at), 16, key.begin());
        out.push_back(key);
    }
    return out;
}

// Removes digests from the front, the oldest end, until kSeenRecoveryKept remain, passing over
// `spare`. If nothing but `spare` is left the loop returns, even above the limit.
void trim_seen_recovery(std::vector<NoticeKey>& seen, const NoticeKey& spare) {
    while (seen.size() > kSeenRecoveryKept) {
        const auto oldest = std::find_if(seen.begin(), seen.end(), [&](const NoticeKey& d) { return d != spare; });
        if (oldest == seen.end()) return;
        seen.erase(oldest);
    }
}

}  // namespace

SyncResult<NoticeKey> detail::notice_key_of(const quorvane_storage::Value& stored) {
    const auto* blob = std::get_if<quorvane_storage::Bytes>(&stored);
    if (!blob || blob->size() != 16) return fail(notice_key_not_16());
    NoticeKey key{};
    std::copy(blob->begin(), blob->end(), key.begin());
    return key;
}

// The digest just seen is also the spared one, so the trim cannot drop it.
void Watch::see_recovery(const NoticeKey& digest) { see_recovery_sparing(digest, digest); }

// An earlier copy is removed before the digest goes to the back, so it is held once and its age
// counts from this sighting. `spare` survives the trim however old it is.
void Watch::see_recovery_sparing(const NoticeKey& digest, const NoticeKey& spare) {
    seen_recovery.erase(std::remove(seen_recovery.begin(), seen_recovery.end(), digest), seen_recovery.end());
    seen_recovery.push_back(digest);
    trim_seen_recovery(seen_recovery, spare);
}

// Keeps the first 16 bytes of the 32-byte SHA-256, so a recovery wrap with the same bytes gets the
// same key at each check.
NoticeKey recovery_digest(std::span<const std::uint8_t> recovery_wrap) {
    const auto digest = primitives::sha256(recovery_wrap);
    NoticeKey key{};
    std::copy_n(digest.begin(), key.size(), key.begin());
    return key;
}

std::string key_hex(const NoticeKey& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (std::uint8_t b : key) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::optional<NoticeKey> key_from_hex(std::string_view text) {
    // This length test keeps both indexes in the loop inside the text.
    if (text.size() != 32) return std::nullopt;
    NoticeKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = quorvane_support::ascii::hex_value(text[2 * i]);
        const int low = quorvane_support::ascii::hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "3a" gives 3 and 10, and 3 << 4 | 10 is 58, or 0x3A.
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

SyncResult<void> create_per_account(quorvane_storage::Connection& conn) {
    QV_TRY_VOID(notice_sql::create_per_account(conn));
    return {};
}

// An empty result means the account has no watch yet, and account_notices then stores a baseline
// instead of comparing.
SyncResult<std::optional<Watch>> watch(quorvane_storage::Connection& conn, std::string_view account) {
    if (!QV_TRY(store::schema::table_exists(conn, "backup_watch"))) return std::optional<Watch>{};
    auto stored = QV_TRY(notice_sql::watch(conn, account));
    if (!stored) return std::optional<Watch>{};
    Watch out;
    out.since_ms = stored->since_ms;
    out.seen_recovery = split_keys(stored->seen_recovery);
    for (const NoticeKey& key : split_keys(stored->seen_wraps)) out.seen_wraps.insert(key);
    return std::optional<Watch>{std::move(out)};
}

SyncResult<void> put_watch(quorvane_storage::Connection& conn, std::string_view account, const Watch& watch) {
    QV_TRY_VOID(notice_sql::put_watch(
        conn, account, {watch.since_ms, joined_keys(watch.seen_wraps), joined_keys(watch.seen_recovery)}));
    return {};
}

// Counts all that the keyset holds now as already seen, so the first check raises no notice and
// later ones report changes from here. since_ms also becomes the lower limit that fill puts on
// event times.
Watch baseline(const crypto::keyset::Keyset& keyset, std::int64_t now_ms) {
    Watch out;
    out.since_ms = now_ms;
    for (const auto& wrap : keyset.device_wraps) out.seen_wraps.insert(wrap.id.bytes);
    out.seen_recovery.push_back(recovery_digest(keyset.recovery_wrap));
    return out;
}

SyncResult<std::vector<Row>> rows(quorvane_storage::Connection& conn, std::string_view account) {
    std::vector<Row> out;
    if (!QV_TRY(store::schema::table_exists(conn, "backup_notice"))) return out;
    for (auto& stored : QV_TRY(notice_sql::notices(conn, account))) {
        Row row;
        row.key = QV_TRY(detail::notice_key_of(stored.key));
        // put_row stores the enum's own value, so these numbers must match NoticeKind. A further
        // kind needs a branch here, or one such row makes the whole read fail.
        if (stored.kind == 1) {
            row.kind = NoticeKind::DeviceJoined;
        } else if (stored.kind == 3) {
            row.kind = NoticeKind::RecoveryReplaced;
        } else {
            return fail(SyncError::corrupt("an account notice kind is not recognised"));
        }
        row.first_seen_ms = stored.first_seen_ms;
        // Any state text other than "showing" reads as pending.
        row.showing = stored.state == kStateShowing;
        row.label = std::move(stored.label);
        row.at_ms = stored.at_ms;
        row.release_group = stored.release_group;
        out.push_back(std::move(row));
    }
    return out;
}

SyncResult<void> put_row(quorvane_storage::Connection& conn, std::string_view account, const Row& row) {
    notice_sql::NoticeColumns columns;
    columns.kind = static_cast<std::int64_t>(row.kind);
    columns.first_seen_ms = row.first_seen_ms;
    columns.state = row.showing ? kStateShowing : kStatePending;
    columns.label = row.label;
    columns.at_ms = row.at_ms;
    columns.release_group = row.release_group;
    QV_TRY_VOID(notice_sql::put_notice(conn, account, quorvane_storage::Bytes(row.key.begin(), row.key.end()), columns));
    return {};
}

SyncResult<void> forget_notices(quorvane_storage::Connection& conn, const AccountId& account) {
    QV_TRY_VOID(notice_sql::forget_account(conn, account.text()));
    return {};
}

}  // namespace quorvane_sync::backup::notices
