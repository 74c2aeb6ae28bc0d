#include "search/spelling_memo.hpp"

#include <quorvane_storage/entry_texts.hpp>
#include <quorvane_storage/text_journal.hpp>

#include "quorvane_ask/browse/search.hpp"
#include "quorvane_ask/search/spell.hpp"

namespace quorvane_ask::browse {

namespace {

namespace text_journal = quorvane_storage::text_journal;
using quorvane_support::fail;

// A notebook's texts are counted on a few threads when the memo is made,
// which the first search that finds nothing waits for.
constexpr unsigned kCountingThreads = 4;

struct SpellingMemo {
    bool built = false;
    std::string label;  // what the connection saw when `index` was last current
    search::spell::Index index{kVocabularyWordLength};
};

AskResult<void> read_every_text(quorvane_storage::Connection& conn, SpellingMemo& memo,
                                std::string label) {
    const auto texts = QV_TRY(quorvane_storage::entry_texts::every_text(conn));
    search::spell::Index index(kVocabularyWordLength);
    index.add_all(texts, kCountingThreads);
    memo.index = std::move(index);
    memo.label = std::move(label);
    memo.built = true;
    return {};
}

}  // namespace

AskResult<std::optional<std::string>> spelling_suggestion(quorvane_storage::Connection& conn,
                                                          std::string_view query) {
    auto& memo = conn.memo<SpellingMemo>();
    // Watching starts before the label is read: a write that began earlier
    // and is not kept leaves a gap, never a change the memo misses.
    text_journal::watch(conn);
    auto now = QV_TRY(text_journal::label(conn));
    if (!memo.built) {
        QV_TRY_VOID(read_every_text(conn, memo, std::move(now)));
    } else if (memo.label != now) {
        auto changes = text_journal::between(conn, memo.label, now);
        if (changes) {
            for (const auto& change : *changes) {
                if (change.before) memo.index.remove(*change.before);
                if (change.after) memo.index.add(*change.after);
            }
            memo.label = std::move(now);
        } else {
            QV_TRY_VOID(read_every_text(conn, memo, std::move(now)));
        }
    }
    return memo.index.suggest(query);
}

}  // namespace quorvane_ask::browse
