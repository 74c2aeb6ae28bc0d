/*
 * Checks how typed text becomes a full-text MATCH expression, first from the text alone and then
 * with terms drawn from a notebook's own index. Most answers are compared as whole strings, so the
 * order of the terms, the brackets and the asterisks all count. The vocabulary tests use a
 * notebook in a temporary file, which lets further connections read and write the same data. Two
 * of them plant a false vocabulary in a reader, so that the answer itself tells whether the
 * grouping was rebuilt or kept. The last tests run expressions through the real search and on a
 * connection without a notebook.
 */
#include "quorvane_storage/query.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "quorvane_storage/repository.hpp"
#include "quorvane_storage/tokenizer.hpp"
#include "quorvane_storage/write.hpp"
#include "test_db.hpp"

namespace quorvane_storage::query {
namespace {

using testing::exec;

// ⟨x⟩ of the expressions, written as in the notebook's MATCH texts.
std::string q(const std::string& x) { return "\"" + x + "\""; }
// The asterisk must stand outside the quotes: there FTS5 reads it as a prefix mark, inside it
// would be part of the term's text.
std::string p(const std::string& x) { return q(x) + "*"; }

std::string shown(const std::optional<std::string>& e) { return e ? *e : "none"; }

// The id is one character that completes the UUID, and search() below reports notes by it. Called
// outside write(), the insert commits on its own, which the rebuild test relies on.
void add_note(Connection& conn, const std::string& id, const std::string& text) {
    auto r = conn.execute(
        "INSERT INTO entry(id, kind, text, done, createdAt, updatedAt, embeddingModelVersion, embeddingDim) "
        "VALUES(?1, 0, ?2, 0, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '', 0)",
        {"00000000-0000-4000-8000-00000000000" + id, text});
    ASSERT_TRUE(r) << r.error().to_string();
}

// The ids the notebook's full-text search finds for `expression`, best first.
std::string search(Connection& conn, const std::string& expression) {
    auto found = repository::search(conn, expression, 100);
    EXPECT_TRUE(found) << found.error().to_string();
    std::string out;
    // A failed search has been recorded above and then counts as no hits, so an empty result is
    // never dereferenced.
    for (const auto& e : found ? *found : std::vector<repository::Entry>{}) {
        if (!out.empty()) out += ',';
        out += e.id.text().back();
    }
    return out;
}

// A word with a stem becomes a bracketed pair, the word first: "meetings" gives meetings* OR
// meetin*. Any-word mode leaves "tomorrow" out as a stop word. A single Latin letter goes when a
// longer word stands beside it, so "a cat" searches only cat, while "x y" keeps both letters in
// all-words mode and gives nothing in any-word mode.
TEST(MatchExpression, worked_examples_give_exactly_their_expressions) {
    struct Case {
        const char* text;
        // False joins the words with AND and keeps stop words; true joins with OR and drops them.
        bool any;
        std::string expected;  // "none" for no expression
    } cases[] = {
        {"Buy milk", false, p("buy") + " AND " + p("milk")},
        {"Buy milk", true, p("buy") + " OR " + p("milk")},
        {"meetings tomorrow", false, "(" + p("meetings") + " OR " + p("meetin") + ") AND (" + p("tomorrow") + " OR " +
                                         p("tomorr") + ")"},
        {"meetings tomorrow", true, "(" + p("meetings") + " OR " + p("meetin") + ")"},
        {"the plan for Q3", false, p("the") + " AND " + p("plan") + " AND " + p("for") + " AND " + p("q3")},
        {"the plan for Q3", true, p("plan") + " OR " + p("q3")},
        {"Zahnarzt Termin", false, "(" + p("zahnarzt") + " OR " + p("zahnar") + ") AND (" + p("termin") + " OR " +
                                       p("term") + ")"},
        {"встреча завтра", false, "(" + p("встреча") + " OR " + p("встре") + ") AND (" + p("завтра") + " OR " +
                                      p("завт") + ")"},
        {"встреча завтра", true, "(" + p("встреча") + " OR " + p("встре") + ")"},
        {"Straße", false, "(" + p("straße") + " OR " + p("stra") + ")"},
        {"aujourd'hui", false, "(" + p("aujourd") + " OR " + p("aujou") + ") AND " + p("hui")},
        {"aujourd'hui", true, "none"},
        {"what is it", false, p("what") + " AND " + p("is") + " AND " + p("it")},
        {"what is it", true, "none"},
        {"a cat", false, p("cat")},
        {"a cat", true, p("cat")},
        {"x y", false, p("x") + " AND " + p("y")},
        {"x y", true, "none"},
        {"?!", false, "none"},
        {"?!", true, "none"},
        {"", false, "none"},
        {"北京会议", false, q("北京会议")},
        {"北京会议", true, q("北京会议")},
        {"東京、大阪", false, q("東京") + " AND " + q("大阪")},
        {"東京tower", false, q("東京tower")},
        {"tower東", false, p("tower東")},
        {"2025年", false, p("2025年")},
        {"東tower", false, q("東tower")},
        {"東tower東", false, p("東tower東")},
        {"猫", false, p("猫")},
        // A lone CJK character is held inside bigrams too, so any-word mode
        // searches it as a prefix like all-words mode does.
        {"猫", true, p("猫")},
        // Multi-character CJK words never get an asterisk in any-word mode.
        {"tower東", true, q("tower東")},
        // Emoji and apostrophes split words; a double quote inside a term is doubled.
        {"café🙂bar", false, p("café") + " AND " + p("bar")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(match_expression(c.text, c.any)), c.expected) << c.text << (c.any ? " (any)" : " (all)");
    }
}

TEST(MatchExpression, case_and_composition_do_not_matter) {
    // Each accent here is a separate scalar after its E. The expected form is a plain prefix
    // because the word has only three clusters, too few for a stem.
    const auto decomposed = match_expression("E\u0301TE\u0301", false);
    EXPECT_EQ(shown(decomposed), p("été"));
    EXPECT_EQ(match_expression("ÉTÉ", false), decomposed);
    EXPECT_EQ(match_expression("été", false), decomposed);
}

// Latin words get a stem from six clusters on and lose two: abcdef gives abcd. Cyrillic words
// start at four, which loses one, and lose two from five on: both абвг and абвгд give абв. The
// accented word has ten scalars but five clusters, so counting scalars would wrongly give it a
// stem.
TEST(MatchExpression, stems_follow_the_cluster_thresholds) {
    struct Case {
        const char* word;
        const char* stem;  // nullptr: plain prefix
    } cases[] = {
        {"abcde", nullptr},      {"abcdef", "abcd"},   {"abcdefghi", "abcdefg"},
        {"абв", nullptr},        {"абвг", "абв"},      {"абвгд", "абв"},
        {"абвгде", "абвг"},
        // Clusters, not scalars: each e + U+0301 is one cluster.
        {"e\u0301e\u0301e\u0301e\u0301e\u0301", nullptr},
    };
    for (const Case& c : cases) {
        const std::string word = c.word;
        const auto e = match_expression(word, false);
        const std::string folded = shown(match_expression(word, false));
        if (c.stem) {
            EXPECT_EQ(folded, "(" + p(word) + " OR " + p(c.stem) + ")") << word;
        } else {
            // Only the shape is checked, a closing asterisk and no alternative, so the test holds
            // whichever spelling of the combining accents comes back.
            EXPECT_EQ(folded.back(), '*') << word;
            EXPECT_EQ(folded.find(" OR "), std::string::npos) << word;
        }
    }
}

TEST(MatchExpression, stop_words_go_only_as_whole_words_in_any_word_mode) {
    // "theme" begins with a stop word but is not one, so it stays.
    EXPECT_EQ(shown(match_expression("the theme", true)), p("theme"));
    EXPECT_EQ(shown(match_expression("the theme", false)), p("the") + " AND " + p("theme"));
    EXPECT_EQ(shown(match_expression("What's due", true)), p("due"));
    EXPECT_EQ(shown(match_expression("завтра утром", true)), "(" + p("утром") + " OR " + p("утр") + ")");
}

TEST(MatchExpression, a_double_quote_in_a_term_is_doubled) {
    // Only the inner quotes are doubled; the enclosing pair is not added here, as the expected
    // text shows.
    EXPECT_EQ(fts5_string("say \"hi\""), "say \"\"hi\"\"");
    // A quote never reaches a word through chunks_of, but the expansion may
    // hand back any term, and it is written through fts5_string.
    const Expansion quoting = [](std::string_view) -> StorageResult<std::vector<std::string>> {
        // The same term comes back whatever character is asked for. It must appear after the typed
        // character, as a whole term without an asterisk.
        return std::vector<std::string>{"a\"猫"};
    };
    EXPECT_EQ(shown(*build("猫", false, quoting)), "(" + p("猫") + " OR " + q("a\"\"猫") + ")");
}

TEST(MatchExpression, the_stop_word_list_holds_180_distinct_words) {
    // The count is exact, so any word added to or taken from the list has to change this number
    // too.
    EXPECT_EQ(stopwords().size(), 180u);
    EXPECT_TRUE(stopwords().contains("amanhã"));
    EXPECT_TRUE(stopwords().contains("где"));
}

// The notes are chosen for their bigrams: 東 ends 関東 in A and 広東 in B, 猫 ends 子猫 in C and 黒猫 in D.
// Adding a note with either character changes the expected expressions below.
class VocabularyTest : public ::testing::Test {
protected:
    void SetUp() override {
        conn_ = testing::open_prepared(dir_.file("quorvane.db"));
        add_note(conn_, "A", "関東の旅");
        add_note(conn_, "B", "広東料理");
        add_note(conn_, "C", "子猫がかわいい");
        add_note(conn_, "D", "黒猫");
    }
    std::string in(const char* text, bool any) {
        auto e = match_expression_in(conn_, text, any);
        EXPECT_TRUE(e) << e.error().to_string();
        return e ? shown(*e) : "error";
    }
    testing::TempDir dir_;
    // Holds an in-memory connection only until SetUp assigns the one on the file. Declared after
    // dir_, it is destroyed first, so the file is closed before the directory object goes.
    Connection conn_ = Connection::open_in_memory().value();
};

TEST_F(VocabularyTest, lone_characters_expand_to_the_bigrams_ending_in_them) {
    EXPECT_EQ(in("猫", false), "(" + p("猫") + " OR " + q("子猫") + " OR " + q("黒猫") + ")");
    // Each bigram takes the place of the leading 東 and the rest of the word stays. These are whole
    // terms, while the next word ends in a lone 東 that may begin a longer bigram, so all its forms
    // keep the asterisk.
    EXPECT_EQ(in("東tower", false), "(" + q("東tower") + " OR " + q("広東tower") + " OR " + q("関東tower") + ")");
    EXPECT_EQ(in("東tower東", false),
              "(" + p("東tower東") + " OR " + p("広東tower東") + " OR " + p("関東tower東") + ")");
    // Any-word mode and words without a lone lead character never expand.
    EXPECT_EQ(in("猫", true), p("猫"));
    EXPECT_EQ(in("tower東", false), p("tower東"));
    // No bigram ends in 旅's neighbour here: the expression is the plain one.
    EXPECT_EQ(in("犬", false), p("犬"));
    auto direct = bigrams_ending_in(conn_, "猫");
    ASSERT_TRUE(direct) << direct.error().to_string();
    // The lookup gives the bigrams alone, in the order the expression uses; the typed character is
    // added by the caller.
    EXPECT_EQ(*direct, (std::vector<std::string>{"子猫", "黒猫"}));
}

TEST_F(VocabularyTest, the_expansion_follows_writes_of_any_connection) {
    EXPECT_EQ(in("猫", false), "(" + p("猫") + " OR " + q("子猫") + " OR " + q("黒猫") + ")");
    add_note(conn_, "E", "三毛猫");
    // 三毛猫 is indexed as 三毛 and 毛猫, and only the second ends in 猫.
    EXPECT_EQ(in("猫", false), "(" + p("猫") + " OR " + q("子猫") + " OR " + q("毛猫") + " OR " + q("黒猫") + ")");
    {
        Connection other = testing::open_prepared(dir_.file("quorvane.db"));
        // This removes the only notes holding 子猫 and 毛猫, so both terms must leave the expansion
        // and 黒猫 from D remains.
        exec(other, "DELETE FROM entry WHERE id LIKE '%C' OR id LIKE '%E'");
    }
    EXPECT_EQ(in("猫", false), "(" + p("猫") + " OR " + q("黒猫") + ")");
}

// The reader's vocabulary table swapped for a plain one holding only 標猫:
// a lookup that rebuilds its grouping from then on shows 標猫, one answered
// from the grouping kept current by the writes does not.
void plant_rebuild_marker(Connection& reader) {
    // Temporary tables belong to one connection, so the swap leaves the writer's vocabulary alone.
    // The reader must have looked 猫 up before this call: a first lookup made afterwards would have
    // to build from the planted table and show 標猫 without any change having caused it.
    exec(reader, "DROP TABLE IF EXISTS temp.\"quorvane_entry_ft_terms\"");
    exec(reader, "CREATE TEMP TABLE \"quorvane_entry_ft_terms\"(\"term\" TEXT)");
    exec(reader, "INSERT INTO temp.\"quorvane_entry_ft_terms\" VALUES ('標猫')");
}

// Always all-words mode, the one that expands. A failure and a missing expression both read as
// "error", so neither can pass for an expected expression.
std::string expanded(Connection& conn, const char* text) {
    auto e = match_expression_in(conn, text, false);
    return e && *e ? shown(**e) : "error";
}

TEST_F(VocabularyTest, a_save_keeps_the_grouping_of_every_connection_current_without_a_rebuild) {
    Connection reader = testing::open_prepared(dir_.file("quorvane.db"), setup::Role::Reader);
    EXPECT_EQ(expanded(reader, "猫"), "(" + p("猫") + " OR " + q("子猫") + " OR " + q("黒猫") + ")");
    plant_rebuild_marker(reader);

    // Both notes go through one write(), whose commit feeds the grouping; the same inserts made
    // outside a transaction would cause a rebuild.
    auto saved = write(conn_, [](Connection& c) -> StorageResult<void> {
        add_note(c, "E", "三毛猫");
        add_note(c, "F", "白猫");
        return {};
    });
    ASSERT_TRUE(saved);
    const std::string current =
        "(" + p("猫") + " OR " + q("子猫") + " OR " + q("毛猫") + " OR " + q("白猫") + " OR " + q("黒猫") + ")";
    // The reader shows 毛猫 and 白猫 but not 標猫, so it took the new terms from the commit and not from
    // its own table.
    EXPECT_EQ(expanded(reader, "猫"), current);
    EXPECT_EQ(expanded(conn_, "猫"), current);

    // Every connection of this program to the file feeds the same grouping.
    {
        Connection another = testing::open_prepared(dir_.file("quorvane.db"));
        ASSERT_TRUE(write(another, [](Connection& c) -> StorageResult<void> {
            add_note(c, "H", "山猫");
            return {};
        }));
    }
    const std::string fed = "(" + p("猫") + " OR " + q("子猫") + " OR " + q("山猫") + " OR " + q("毛猫") + " OR " +
                            q("白猫") + " OR " + q("黒猫") + ")";
    EXPECT_EQ(expanded(reader, "猫"), fed);

    // A write that rolls back changes neither the index nor the grouping.
    auto failed = write(conn_, [](Connection& c) -> StorageResult<void> {
        // The note goes in before the error is returned, so there is something to roll back. Had
        // it been fed, 良猫 would show up in the answer below.
        add_note(c, "G", "野良猫");
        return quorvane_support::fail(StorageError(NoRows{}));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(expanded(reader, "猫"), fed);
}

TEST_F(VocabularyTest, a_change_the_writes_did_not_feed_rebuilds_the_grouping) {
    struct Case {
        const char* what;
        std::function<void(Connection& writer, const std::string& path)> change;
    };
    const Case cases[] = {
        // As a write of another program would: the index changes and no
        // transaction of this one saw what it wrote.
        {"a statement outside a transaction", [](Connection& w, const std::string&) { add_note(w, "E", "三毛猫"); }},
        {"a transaction too large to read back",
         [](Connection& w, const std::string&) {
             ASSERT_TRUE(write(w, [](Connection& c) -> StorageResult<void> {
                 // The row count has to stay above what is read back after a commit, or the rows
                 // would be fed and 標猫 would not appear. Their text adds no bigram, so the rebuild
                 // is the only visible effect.
                 for (int i = 0; i < 2001; ++i) {
                     QV_TRY(c.execute("INSERT INTO entry(id, kind, text, done, createdAt, updatedAt, "
                                      "embeddingModelVersion, embeddingDim) VALUES(?1, 0, 'x', 0, "
                                      "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '', 0)",
                                      {"bulk-" + std::to_string(i)}));
                 }
                 return {};
             }));
         }},
    };
    // A fresh notebook for each case keeps the notes and the grouping of one from reaching the
    // next.
    for (const auto& c : cases) {
        testing::TempDir dir;
        Connection writer = testing::open_prepared(dir.file("quorvane.db"));
        add_note(writer, "C", "子猫がかわいい");
        Connection reader = testing::open_prepared(dir.file("quorvane.db"), setup::Role::Reader);
        EXPECT_EQ(expanded(reader, "猫"), "(" + p("猫") + " OR " + q("子猫") + ")") << c.what;
        plant_rebuild_marker(reader);
        c.change(writer, dir.file("quorvane.db"));
        // 子猫 is still in the index but missing here, because the rebuild read the reader's planted
        // table, which holds only 標猫.
        EXPECT_EQ(expanded(reader, "猫"), "(" + p("猫") + " OR " + q("標猫") + ")") << c.what;
    }
}

TEST_F(VocabularyTest, round_trips_through_search_find_cjk_substrings) {
    add_note(conn_, "F", "明天去北京开会");
    for (bool any : {false, true}) {
        // Any-word mode searches only 猫*, which meets 猫が in C. In D the character stands last and
        // is held only in 黒猫, so it takes the expansion of all-words mode to find it.
        EXPECT_EQ(search(conn_, in("猫", any)), any ? "C" : "C,D") << any;
        EXPECT_EQ(search(conn_, in("北京", any)), "F") << any;
        // C holds both parts in the other order, and the run is searched as one phrase, so nothing
        // matches.
        EXPECT_EQ(search(conn_, in("かわいい子猫", any)), "") << any;
        // Both modes agree here since 東 is followed by another character in both notes, giving 東の
        // and 東料 for the prefix to meet.
        EXPECT_EQ(search(conn_, in("東", any)), "A,B") << any;
    }
}

TEST(MatchExpressionIn, only_cjk_expansion_touches_the_connection) {
    auto bare = Connection::open_in_memory().value();  // no tokenizer, no notebook
    auto latin = match_expression_in(bare, "buy milk", false);
    ASSERT_TRUE(latin);
    EXPECT_EQ(shown(*latin), p("buy") + " AND " + p("milk"));
    auto any = match_expression_in(bare, "猫", true);
    ASSERT_TRUE(any);
    // A lone character in all-words mode needs the vocabulary, so the failure must come back as an
    // error and not as the unexpanded 猫*, which would silently miss notes.
    auto cjk = match_expression_in(bare, "猫", false);
    ASSERT_FALSE(cjk);
    EXPECT_EQ(cjk.error().get_if<SqliteFailure>()->message, "quorvane_multilingual is not registered");
}

}  // namespace
}  // namespace quorvane_storage::query
