/*
 * Checks the tokenizer at several depths: whole texts through index_terms and the registered FTS5
 * record, single tokens through relay_token with a handmade callback, one token's cutting through
 * segment, and finally searches over the entry_ft index. A text is split into tokens, and each
 * token into pieces: runs of CJK characters become overlapping pairs, and other runs stay whole.
 * The fixture registers the tokenizer on a new in-memory connection for each test, because
 * registration belongs to one connection.
 */
#include "quorvane_storage/tokenizer.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "segment.hpp"
#include "test_db.hpp"
#include "tokenizer_relay.hpp"

namespace quorvane_storage::tokenizer {
namespace {

using testing::exec;
using testing::scalar;
using Terms = std::vector<std::string>;

class TokenizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn_ = Connection::open_in_memory().value();
        auto registered = register_tokenizer(conn_);
        ASSERT_TRUE(registered) << registered.error();
    }

    Terms terms(std::string_view text) {
        auto out = index_terms(conn_, text);
        // A failure is recorded here and an empty list returned, so the caller's comparison still
        // runs.
        EXPECT_TRUE(out) << out.error().to_string();
        return out ? *out : Terms{};
    }

    // Each piece with the byte range FTS5 is told, through the registered record.
    std::vector<std::pair<std::string, std::pair<int, int>>> ranges(std::string_view text) {
        fts5_api* api = fts5_api_from_db(conn_.handle()).value();
        // xFindTokenizer fills this in, and xCreate must be given the same pointer.
        void* user = nullptr;
        fts5_tokenizer record{};
        EXPECT_EQ(api->xFindTokenizer(api, "quorvane_multilingual", &user, &record), SQLITE_OK);
        Fts5Tokenizer* instance = nullptr;
        EXPECT_EQ(record.xCreate(user, nullptr, 0, &instance), SQLITE_OK);
        std::vector<std::pair<std::string, std::pair<int, int>>> out;
        // FTS5 takes a plain function pointer, so the lambda captures nothing and gets the vector
        // through ctx; decltype(out) uses only its type.
        auto collect = [](void* ctx, int flags, const char* token, int n, int start, int end) {
            // A zero flag means no piece is marked as sharing the position of the one before it,
            // so consecutive pieces take consecutive positions, which phrase queries depend on.
            EXPECT_EQ(flags, 0);
            static_cast<decltype(out)*>(ctx)->push_back({std::string(token, n), {start, end}});
            return SQLITE_OK;
        };
        EXPECT_EQ(record.xTokenize(instance, &out, FTS5_TOKENIZE_DOCUMENT, text.data(), int(text.size()), collect),
                  SQLITE_OK);
        // The EXPECT checks above do not return early, so the instance is always released through
        // the record that made it.
        record.xDelete(instance);
        return out;
    }

    Connection conn_ = Connection::open_in_memory().value();
};

// A run of n CJK characters gives n - 1 pairs, so the seven of the first Chinese text give six,
// while a lone character stands for itself. Pairs do not cross a space, punctuation or a change to
// other letters: "2025年" gives "2025" and "年". The repetition mark in "人々" does not pair with the
// character before it either.
TEST_F(TokenizerTest, worked_examples_give_exactly_their_terms) {
    struct Case {
        const char* text;
        Terms expected;
    } cases[] = {
        {"Call Mom about the Straße-Café!", {"call", "mom", "about", "the", "strasse", "cafe"}},
        {"明天去北京开会", {"明天", "天去", "去北", "北京", "京开", "开会"}},
        {"東京タワーに行く", {"東京", "京タ", "タワ", "ワー", "ーに", "に行", "行く"}},
        {"Meet at 北京 2025年", {"meet", "at", "北京", "2025", "年"}},
        {"회의실 예약", {"회의", "의실", "예약"}},
        {"猫", {"猫"}},
        {"東京tower", {"東京", "tower"}},
        {"tower東京", {"tower", "東京"}},
        {"東京、大阪", {"東京", "大阪"}},
        {"東京。大阪 京都", {"東京", "大阪", "京都"}},
        {"人々", {"人", "々"}},
        {"Straße", {"strasse"}},
        {"STRASSE", {"strasse"}},
        {"strasse", {"strasse"}},
        {"Ёлка встреча", {"ёлка", "встреча"}},
        {"", {}},
        {" ,.!? — 。、", {}},
        // Halfwidth katakana pair; U+FF9E (voiced mark) is outside the set and
        // belongs to the cluster before it.
        {"ｶﾀｶﾅ", {"ｶﾀ", "ﾀｶ", "ｶﾅ"}},
        // Extension B ideographs are four bytes each.
        {"𠀀𠀁", {"𠀀𠀁"}},
    };
    for (const Case& c : cases) EXPECT_EQ(terms(c.text), c.expected) << c.text;
}

TEST_F(TokenizerTest, conjoining_jamo_compose_before_pairing) {
    // 회의실 spelled with conjoining jamo (U+1100 block).
    const std::string jamo = "\u1112\u116C\u110B\u1174\u1109\u1175\u11AF";
    // The seven jamo compose to three syllables, taking two, two and three of them, and three
    // syllables give two pairs. Text typed either way therefore finds the other.
    EXPECT_EQ(terms(jamo), terms("회의실"));
    EXPECT_EQ(terms(jamo), (Terms{"회의", "의실"}));
}

TEST_F(TokenizerTest, every_piece_reports_the_whole_tokens_byte_range) {
    auto cjk = ranges("明天去北京开会");
    ASSERT_EQ(cjk.size(), 6u);
    // Seven characters of three bytes each make 21, and each pair reports all of them, not its own
    // six bytes.
    for (const auto& [piece, range] : cjk) EXPECT_EQ(range, std::make_pair(0, 21)) << piece;

    auto mixed = ranges("Meet at 北京 2025年");
    ASSERT_EQ(mixed.size(), 5u);
    // "Meet at " takes 8 bytes and "北京" 6, hence 8 to 14. After the space, "2025年" is 4 + 3 bytes,
    // so both of its pieces report 15 to 22.
    EXPECT_EQ(mixed[2], (std::pair<std::string, std::pair<int, int>>{"北京", {8, 14}}));
    EXPECT_EQ(mixed[3], (std::pair<std::string, std::pair<int, int>>{"2025", {15, 22}}));
    EXPECT_EQ(mixed[4], (std::pair<std::string, std::pair<int, int>>{"年", {15, 22}}));
}

TEST_F(TokenizerTest, a_token_of_invalid_utf8_is_dropped) {
    std::vector<std::string> seen;
    auto collect = [](void* ctx, int, const char* token, int n, int, int) {
        static_cast<std::vector<std::string>*>(ctx)->emplace_back(token, n);
        return SQLITE_OK;
    };
    RelayContext relay{&seen, collect, SQLITE_OK};
    // Dropping the token still returns SQLITE_OK, since any other code would make FTS5 abandon the
    // rest of the text.
    EXPECT_EQ(relay_token(&relay, 0, "\xFF\xFE", 2, 0, 2), SQLITE_OK);
    EXPECT_TRUE(seen.empty());
    // The same relay goes on working after a dropped token.
    EXPECT_EQ(relay_token(&relay, 0, "北京", 6, 0, 6), SQLITE_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"北京"}));
}

TEST(TokenizerPieces, each_kind_of_token_is_cut_into_its_pieces) {
    // One token as unicode61 hands it over: ASCII, CJK that never combines,
    // Latin and Cyrillic letters (composed or not, with "ß"), and mixtures.
    struct Case {
        const char* token;
        Terms expected;
    } cases[] = {
        {"abc", {"abc"}},
        {"年", {"年"}},
        {"北京大学", {"北京", "京大", "大学"}},
        {"2025年", {"2025", "年"}},
        {"a北b京c", {"a", "北", "b", "京", "c"}},
        {"ab北京cd", {"ab", "北京", "cd"}},
        {"\U00020000\U00020001\u4E00", {"\U00020000\U00020001", "\U00020001\u4E00"}},
        {"\u304B\u3099\u304D", {"\u304C\u304D"}},  // the voicing mark composes first
        {"\u1112\u116C\uC758", {"\uD68C\uC758"}},  // so do conjoining jamo
        {"\uF900", {"\u8C48"}},  // a compatibility ideograph becomes its unified one
        {"a\uF901\u5317", {"a", "\u66F4\u5317"}},
        {"caf\u00E9", {"caf\u00E9"}},
        {"cafe\u0301", {"caf\u00E9"}},
        {"stra\u00DFe", {"strasse"}},
        {"\u0451\u043B\u043A\u0430", {"\u0451\u043B\u043A\u0430"}},
        {"\u0435\u0308\u043B\u043A\u0430", {"\u0451\u043B\u043A\u0430"}},
        {"\u00E9\u5317\u4EAC", {"\u00E9", "\u5317\u4EAC"}},
        {"\u5317\u00DF", {"\u5317", "ss"}},
    };
    // segment composes characters before it cuts, and turns "ß" into "ss", but it keeps accents:
    // "café" stays as it is here, while the whole tokenizer gives "cafe". It counts characters and
    // not bytes, so the two four-byte ideographs followed by a three-byte one still make two
    // pairs. Single CJK characters between letters, as in "a北b京c", have no neighbour to pair with.
    for (const Case& c : cases) EXPECT_EQ(segment(c.token), c.expected) << c.token;
}

TEST(TokenizerPieces, ill_formed_tokens_that_look_like_cjk_or_latin_are_dropped) {
    // The first literal is split before "bn" because a hex escape takes as many hex digits as
    // follow, and b is one.
    const char* tokens[] = {
        "\xF0\x8B\xBF\xBF" "bn",  // a four-byte overlong form of a Hangul syllable
        "\xE4\xB8\xAD\xE4\xB8",  // a CJK character cut short
        "\xE4\xB8\xAD\xED\xA0\x80",  // a surrogate after one
        "\xE4\xB8\xAD\xAD",  // a stray continuation byte
        "\xC3\xA9\xC3",  // a Latin letter cut short
        "\xC0\xAF",  // an overlong "/"
    };
    for (const char* token : tokens) {
        std::vector<std::string> seen;
        auto collect = [](void* ctx, int, const char* piece, int n, int, int) {
            static_cast<std::vector<std::string>*>(ctx)->emplace_back(piece, n);
            return SQLITE_OK;
        };
        RelayContext relay{&seen, collect, SQLITE_OK};
        // strlen gives the full length, as no token here contains a zero byte. The byte range is
        // arbitrary, since nothing should be handed on.
        EXPECT_EQ(relay_token(&relay, 0, token, static_cast<int>(std::strlen(token)), 0, 1), SQLITE_OK);
        EXPECT_TRUE(seen.empty()) << ::testing::PrintToString(std::string(token));
    }
}

TEST_F(TokenizerTest, a_refusing_callback_stops_the_pieces_and_its_code_is_kept) {
    int calls = 0;
    auto refuse = [](void* ctx, int, const char*, int, int, int) {
        ++*static_cast<int*>(ctx);
        return SQLITE_NOMEM;
    };
    RelayContext relay{&calls, refuse, SQLITE_OK};
    // Five characters in 15 bytes would give four pieces, so a single call shows that the relay
    // stops at the first refusal.
    EXPECT_EQ(relay_token(&relay, 0, "明天去北京", 15, 0, 15), SQLITE_NOMEM);
    EXPECT_EQ(calls, 1);
    // The code is also kept in the relay, so that whoever started the tokenizing can read it
    // afterwards.
    EXPECT_EQ(relay.result, SQLITE_NOMEM);
}

TEST(TokenizerRegistration, index_terms_needs_the_registration) {
    // This connection is opened without the fixture, so nothing has registered the tokenizer on
    // it.
    auto conn = Connection::open_in_memory().value();
    auto out = index_terms(conn, "hello");
    ASSERT_FALSE(out);
    const auto* failure = out.error().get_if<SqliteFailure>();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "quorvane_multilingual is not registered");
    // The failure must carry a real error code, or a caller that looks only at the code would take
    // it for success.
    EXPECT_NE(failure->extended_code, SQLITE_OK);
}

TEST_F(TokenizerTest, a_text_of_two_gibibytes_is_refused_before_reading) {
    // Reserved address space only: the refusal must not touch the bytes.
    const std::size_t size = std::size_t{1} << 31;
    // Pages of an anonymous mapping get memory only when touched, so this costs address space and
    // little else.
    void* block = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto out = index_terms(conn_, std::string_view(static_cast<const char*>(block), size));
    // Unmapped before the assertions, because a failing ASSERT would leave the test without doing
    // it.
    munmap(block, size);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().sqlite_code(), SQLITE_TOOBIG);
    EXPECT_EQ(out.error().get_if<SqliteFailure>()->message, "text too long to tokenize");
}

TEST(TokenizerIndex, cjk_notes_are_found_and_the_index_stays_sound) {
    Connection conn = testing::memory_notebook();
    auto add = [&](const char* id, const char* text) {
        // Only the entry table is written, so a match shows that the full-text index follows it by
        // itself.
        auto r = conn.execute(
            "INSERT INTO entry(id, kind, text, done, createdAt, updatedAt, embeddingModelVersion, embeddingDim) "
            "VALUES(?1, 0, ?2, 0, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '', 0)",
            {std::string(id), std::string(text)});
        ASSERT_TRUE(r) << r.error().to_string();
    };
    add("A", "明天去北京开会");
    add("B", "東京タワーに行く");
    add("C", "Call Mom about the Straße-Café!");
    auto match = [&](const char* query) {
        // The aggregate gives one row even when nothing matches, and ifnull turns its NULL into an
        // empty text, so step can be expected to find a row.
        auto stmt = Statement::prepare(conn,
                                       "SELECT ifnull(group_concat(e.id, ','), '') FROM entry e JOIN entry_ft f ON "
                                       "f.rowid = e.rowid WHERE entry_ft MATCH ?1");
        EXPECT_TRUE(stmt);
        EXPECT_TRUE(stmt->bind(1, query));
        EXPECT_TRUE(*stmt->step());
        return stmt->row().text(0).value();
    };
    EXPECT_EQ(match("北京"), "A");
    // The inner quotes make this an FTS5 string; the pair lies in the middle of "東京タワーに行く" and is
    // found without any word boundary there.
    EXPECT_EQ(match("\"タワ\""), "B");
    // The query passes through the same tokenizer as the note, so "STRASSE" and "Straße" both
    // become "strasse".
    EXPECT_EQ(match("STRASSE"), "C");
    EXPECT_EQ(match("café"), "C");
    exec(conn, "UPDATE entry SET text = '大阪で会議' WHERE id = 'A'");
    exec(conn, "DELETE FROM entry WHERE id = 'B'");
    // The update must take the old text's terms out of the index, and the delete those of B, or
    // one of them would still be found here.
    EXPECT_EQ(match("北京"), "");
    EXPECT_EQ(match("会議"), "A");
    // This special insert stores no row; it makes FTS5 check the index and fail the statement if
    // it finds it damaged, which exec reports.
    exec(conn, "INSERT INTO entry_ft(entry_ft) VALUES('integrity-check')");
}

TEST(TokenizerVersion, names_the_linked_library) {
    // sqlite3_libversion is answered by the library in use at run time, while the SQLITE_VERSION
    // macro comes from the header at build time.
    EXPECT_EQ(sqlite_version_string(), sqlite3_libversion());
}

}  // namespace
}  // namespace quorvane_storage::tokenizer
