// The account notices the page shows: the cards last read for the signed-in
// account, when they are due again, and the dismissals a read must not
// undo. Reads are numbered as they start; a read that lands after a forget
// (sign-out, an idle settle) is dropped, and a dismissed card stays hidden
// from every read that started before the dismissal was written to the
// notebook. All of it lives in memory under one mutex, held only briefly.
//
//   auto n = board.start_read();                // under the drive gate
//   ... backup::notices::account_notices(...) ...
//   board.landed(account, n, notices);          // the page is told if it changed
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <quorvane_sync/backup.hpp>

namespace quorvane::sync_client::notices {

// One card: {"key", "kind", "label", "atMs"}.
struct Card {
    std::string key;   // 32 lower-case hexadecimal digits
    std::string kind;  // "replaced" or "joined"
    std::optional<std::string> label;
    std::optional<std::int64_t> at_ms;
    friend bool operator==(const Card&, const Card&) = default;
};
Card card_of(const quorvane_sync::backup::notices::AccountNotice& notice);
nlohmann::ordered_json card_json(const Card& card);

class Board {
public:
    // Whether the account's notices are to be read at `now_ms`; a board that
    // shows another account's cards forgets them first and is due.
    bool due(const std::string& account, std::int64_t now_ms);
    void arm();
    // Whether a trigger asked for a read, whatever the check time says.
    bool armed() const;
    // Nothing due until a trigger, no cards, no dismissals; reads under way
    // will be dropped.
    void forget();

    // The number of a read that starts now.
    std::uint64_t start_read();
    // A read that came back; false when it was dropped. Answers through
    // `changed` whether the cards shown differ from before.
    bool landed(const std::string& account, std::uint64_t read,
                const quorvane_sync::backup::notices::AccountNotices& notices, bool& changed);
    // A read that failed other than by transport: not due until the next
    // trigger or check time (unless it was dropped).
    void failed(std::uint64_t read);

    // A dismissal: the card goes at once and no read can bring it back
    // until `dismissed` says the notebook holds the dismissal.
    void dismissing(const std::string& account, const std::string& key);
    void dismissed(const std::string& account, const std::string& key);

    // The cards shown for `account` (none for another).
    std::vector<Card> shown(const std::string& account) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> next_check_ms_;
    std::optional<std::pair<std::string, std::vector<Card>>> shown_;
    std::map<std::string, std::map<std::string, std::uint64_t>> pending_;
    std::uint64_t started_ = 0;
    std::uint64_t forgotten_at_ = 0;
    bool due_ = true;
};

// Whether a dismissal's key text is a notice key (32 hexadecimal digits).
bool is_notice_key(const std::string& text);

}  // namespace quorvane::sync_client::notices
