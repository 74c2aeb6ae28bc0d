// The tokenizer's own scan against the way it worked before: unicode61
// finding the words and handing each to the relay. Both must give the same
// terms with the same byte ranges for every text, and stop alike when FTS5
// refuses a term.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "corpus.hpp"
#include "quorvane_storage/tokenizer.hpp"
#include "tokenizer_relay.hpp"

namespace quorvane_storage::tokenizer {
namespace {

struct Term {
    std::string text;
    int start, end;
    friend bool operator==(const Term&, const Term&) = default;
    friend void PrintTo(const Term& t, std::ostream* os) { *os << '"' << t.text << "\"@" << t.start << '-' << t.end; }
};

// Collects terms, refusing the one numbered `refuse_at` (from 1) when set.
struct Sink {
    std::vector<Term> terms;
    int refuse_at = 0;
    int calls = 0;
};

int take(void* context, int flags, const char* token, int length, int start, int end) {
    auto* sink = static_cast<Sink*>(context);
    EXPECT_EQ(flags, 0);
    ++sink->calls;
    if (sink->refuse_at == sink->calls) return SQLITE_NOMEM;
    sink->terms.push_back({std::string(token, static_cast<std::size_t>(length)), start, end});
    return SQLITE_OK;
}

struct Instance {
    fts5_tokenizer record{};
    Fts5Tokenizer* made = nullptr;
};

class TokenizerScan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(register_tokenizer(conn_));
        fts5_api* api = fts5_api_from_db(conn_.handle()).value();
        for (auto [name, instance] : {std::pair{NAME.data(), &ours_}, std::pair{"unicode61", &words_}}) {
            void* user = nullptr;
            ASSERT_EQ(api->xFindTokenizer(api, name, &user, &instance->record), SQLITE_OK);
            ASSERT_EQ(instance->record.xCreate(user, nullptr, 0, &instance->made), SQLITE_OK);
        }
    }
    void TearDown() override {
        ours_.record.xDelete(ours_.made);
        words_.record.xDelete(words_.made);
    }

    int scanned(std::string_view text, Sink& sink) {
        return ours_.record.xTokenize(ours_.made, &sink, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                      static_cast<int>(text.size()), take);
    }
    // The earlier way: unicode61's words, each cut by the relay.
    int word_by_word(std::string_view text, Sink& sink) {
        RelayContext relay{&sink, take, SQLITE_OK};
        const int rc = words_.record.xTokenize(words_.made, &relay, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                               static_cast<int>(text.size()), relay_token);
        return rc != SQLITE_OK ? rc : relay.result;
    }

    void expect_same(std::string_view text) {
        Sink now, before;
        ASSERT_EQ(scanned(text, now), word_by_word(text, before)) << ::testing::PrintToString(std::string(text));
        ASSERT_EQ(now.terms, before.terms) << ::testing::PrintToString(std::string(text));
    }

    Connection conn_ = Connection::open_in_memory().value();
    Instance ours_, words_;
};

TEST_F(TokenizerScan, the_bench_corpus_gives_the_same_terms) {
    for (const std::string& note : bench_corpus::notes(2000, 7)) expect_same(note);
}

TEST_F(TokenizerScan, texts_of_every_kind_give_the_same_terms) {
    const char* texts[] = {
        "",
        "Call Mom about the Straße-Café!",
        "STRASSE straße Größe ẞ",
        "cafe\u0301 e\u0301t\u00E9 \u0301start \u0300\u0301 a\u0308\u0304b",  // marks continue words, never begin one
        "\u0435\u0308\u043B\u043A\u0430 Ёлка ЁЛКА",
        "\u212B\u2126 \u0344\u0340 \u0958 \u1E0A\u0323",  // singletons and forms composition changes
        "明天去北京开会 東京タワーに行く 회의실 예약 2025年",
        "\u304B\u3099\u304D \u1112\u116C\u110B\u1174\u1109\u1175\u11AF \uF900\uF901\u5317",
        "ｶﾀｶﾅﾞ ＡＢＣ１２３ ａｂｃ 々〆〇",
        "\U00020000\U00020001\u4E00 🎂 birthday 👍🏽 \U0001D400\U0001D41A",
        "a\xEF\xBF\xBE" "b \xEF\xBF\xBF c\xEF\xBF\xBD" "d",  // noncharacters read as U+FFFD
        "one\xFFtwo three",  // ill-formed in the middle of a word
        "four five \xC3\xA9\xC3 six",  // a letter cut short
        "seven \xED\xA0\x80 eight \xF0\x8B\xBF\xBF nine \xC0\xAF ten",
        "tab\tnew\nline\r\x01\x7F nul",
        "ǅungla ǈ ǋ ΣΊΣΥΦΟΣ σίσυφος ς İstanbul ıi",
        "ﬁne ﬀ ﬃ ŉ ǰ ΐ",  // ligatures and letters whose folding is several characters elsewhere
        "x\u200Dy \u200Cz \u00ADsoft\u00ADhyphen \u2060w",
        "٣٤ ١٢٣ ٠ आर्य हिन्दी ไทย ພາສາ ខ្មែរ",
        "שָׁלוֹם مَرْحَبًا",
    };
    for (const char* text : texts) expect_same(text);
    expect_same(std::string_view("before\0after", 12));
    // Words longer than any before them: a plain one handed on in place, and
    // folded ones that outgrow the word's storage at its start and midway.
    const std::string plain(300, 'q');
    expect_same(plain + " " + plain + "Q");
    expect_same(plain + "\u00C9" + plain + "\u00DF");
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += i % 3 == 0 ? "\u00C9" : "e\u0301";
    expect_same("x " + accents + " " + accents + "Z");
}

// The scan reads a text 64 bytes at a time: words of every kind it folds
// there, or leaves to the character scan, at every place across a window's
// edge and the text's end. Ill-formed bytes send the rest of a text to
// unicode61, so they come last, in a text of their own.
TEST_F(TokenizerScan, words_across_every_window_edge_give_the_same_terms) {
    const std::string words =
        "дαм αдм а\u045F а\u0460 а\u042F "  // two scripts; the last of a script's small letters, and each side
        "ёлка Ёлка ПЯТНИЦА-отчёт café CAFÉ Straße dom1 дом2 о\u0301зеро \u0301x «цитата» "
        "забронировать-напомнить-отправить ÉÉÉÉÉÉÉÉ éa ΣΊΣΥΦΟΣ 明天 e\u0301 "
        "\u07A6ab \u07A6\u0780 \u0780\u07A6";  // Thaana vowel signs, which continue words
    const std::string ill_formed = " ae\xCC x\xD0\xB0\x80y";
    for (std::size_t shift = 0; shift < 90; ++shift) {
        const std::string lead(shift, shift % 2 == 0 ? ' ' : 'a');
        expect_same(lead + " " + words);
        expect_same(lead + " " + words.substr(0, words.size() - 3 - shift % 7));
        expect_same(lead + " " + words + ill_formed);
    }
}

// Random texts over characters of many kinds, separators and marks among
// them, with now and then a stray byte.
TEST_F(TokenizerScan, random_texts_give_the_same_terms) {
    const char32_t pool[] = {
        'a', 'Z', '0', '9', ' ', '-', '_', '\'', '.', 0xE9, 0xC9, 0xDF, 0x1E9E, 0x0301, 0x0308, 0x0327, 0x0345,
        0x0435, 0x0401, 0x0419, 0x0306, 0x03A3, 0x03C2, 0x0390, 0x0130, 0x0131, 0x01C5, 0xFB01, 0x0149,
        0x4E00, 0x5317, 0x3042, 0x304B, 0x3099, 0x309A, 0x30FC, 0x3005, 0x3001, 0x3002, 0xAC00, 0xD7A3,
        0x1100, 0x1161, 0x11A8, 0xF900, 0xFF21, 0xFF41, 0xFF66, 0xFF9E, 0x00A0, 0x2003, 0x3000, 0x200D,
        0x00AD, 0x0663, 0x0915, 0x094D, 0x0E01, 0x0E31, 0x05D0, 0x05B8, 0x20000, 0x1F382, 0x1F3FD,
        0x1D400, 0xFFFD, 0xFFFE, 0x10FFFF,
    };
    std::uint64_t state = 20261217;
    auto next = [&state](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Now and then texts of several windows of 64 bytes.
        const std::size_t length = 1 + next(round % 4 == 0 ? 160 : 24);
        for (std::size_t i = 0; i < length; ++i) {
            if (next(40) == 0) {
                text += static_cast<char>(0x80 + next(0x80));
                continue;
            }
            bench_corpus::append_utf8(text, pool[next(std::size(pool))]);
        }
        expect_same(text);
    }
}

TEST_F(TokenizerScan, a_refused_term_stops_both_ways_alike) {
    const std::string text = "Call Mom 明天去北京开会 Ёлка cafe\u0301 one\xFFtwo three";
    Sink all;
    ASSERT_EQ(scanned(text, all), SQLITE_OK);
    for (int k = 1; k <= static_cast<int>(all.terms.size()); ++k) {
        Sink now, before;
        now.refuse_at = before.refuse_at = k;
        EXPECT_EQ(scanned(text, now), SQLITE_NOMEM) << k;
        EXPECT_EQ(word_by_word(text, before), SQLITE_NOMEM) << k;
        EXPECT_EQ(now.calls, k);
        EXPECT_EQ(now.terms, before.terms) << k;
    }
}

}  // namespace
}  // namespace quorvane_storage::tokenizer
