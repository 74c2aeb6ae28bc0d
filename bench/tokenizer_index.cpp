// Indexing cost of the notebook's multilingual tokenizer against FTS5's own
// unicode61 and trigram tokenizers over the same mixed corpus (60% Latin
// script, 10% Cyrillic, 30% Chinese, Japanese and Korean; about 200
// characters a note). Prints the time of each, its ratio to unicode61 and the
// size of each index (contentless tables, so only the index is stored).
//
// Beside ours, in the same run, our terms replayed from memory to FTS5 with
// no tokenizing at all: FTS5's cost of storing exactly those terms, the floor
// under ours, whose ratio to unicode61 is printed for the whole corpus and for
// each script alone. The tokenizer's own work is timed by itself: every note
// handed to the tokenizer as FTS5 hands it (a fresh copy of the text, the
// copying timed alone and taken off), each term going to a callback that
// only counts it, beside unicode61's own scan of the same notes timed the
// same way, and a bare scan that only finds word bytes by a table and hands
// them on unfolded (the least a scan of spaced scripts reading a byte at a
// time costs). Its share of ours is the target's figure; the gap between
// ours and the floor, two timings of a whole index each, is printed beside
// it, but on a split of a tenth of a second it moves by more than the work
// it measures. Shares are taken on processor time (this thread's),
// which other work on a busy machine disturbs less than the clock; the clock
// is printed beside it. Every figure is the best of the rounds.
//
// Before timing, every note's terms (text and byte range) through the
// tokenizer are compared with those of unicode61 handing each word to the
// tokenizer's own cutting, the way the tokenizer worked before it scanned
// texts itself.
//
// Targets: the tokenizer's own work at most 10% of indexing on every script.
//
//   bench_tokenizer_index [notes=50000] [rounds=3]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <quorvane_storage/sqlite.hpp>
#include <quorvane_storage/tokenizer.hpp>

#include "corpus.hpp"
#include "tokenizer_relay.hpp"

using namespace quorvane_storage;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench_tokenizer_index: %s failed\n", what);
        std::exit(1);
    }
}

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The terms of one note with their byte ranges, as a tokenizer emits them.
struct Term {
    std::string text;
    int start, end;
    friend bool operator==(const Term&, const Term&) = default;
};
using NoteTerms = std::vector<std::vector<Term>>;

int collect_term(void* terms, int /*flags*/, const char* token, int length, int start, int end) {
    static_cast<std::vector<Term>*>(terms)->push_back({std::string(token, static_cast<std::size_t>(length)), start, end});
    return SQLITE_OK;
}

struct Found {
    void* user = nullptr;
    fts5_tokenizer record{};
    Fts5Tokenizer* instance = nullptr;
};

Found find(fts5_api* api, const char* name) {
    Found f;
    check(api->xFindTokenizer(api, name, &f.user, &f.record) == SQLITE_OK, "find tokenizer");
    check(f.record.xCreate(f.user, nullptr, 0, &f.instance) == SQLITE_OK, "create tokenizer");
    return f;
}

// Every note's terms through our tokenizer, and through unicode61 with each
// word handed to the tokenizer's cutting; the notes whose two streams differ
// are counted.
struct Terms {
    NoteTerms ours;
    std::size_t differing = 0;
};

Terms our_terms(const std::vector<std::string>& notes) {
    auto conn = Connection::open_in_memory();
    check(static_cast<bool>(conn), "open");
    check(static_cast<bool>(tokenizer::register_tokenizer(*conn)), "register");
    auto api = tokenizer::fts5_api_from_db(conn->handle());
    check(static_cast<bool>(api), "fts5 api");
    Found ours = find(*api, tokenizer::NAME.data());
    Found words = find(*api, "unicode61");
    Terms out;
    out.ours.resize(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const int length = static_cast<int>(notes[i].size());
        check(ours.record.xTokenize(ours.instance, &out.ours[i], FTS5_TOKENIZE_DOCUMENT, notes[i].data(), length,
                                    collect_term) == SQLITE_OK,
              "tokenize");
        std::vector<Term> before;
        tokenizer::RelayContext relay{&before, collect_term, SQLITE_OK};
        check(words.record.xTokenize(words.instance, &relay, FTS5_TOKENIZE_DOCUMENT, notes[i].data(), length,
                                     tokenizer::relay_token) == SQLITE_OK,
              "tokenize through unicode61");
        if (before != out.ours[i]) ++out.differing;
    }
    ours.record.xDelete(ours.instance);
    words.record.xDelete(words.instance);
    return out;
}

// The terms of a set of notes laid out one after another in one buffer, so
// that handing them back costs FTS5 as little memory traffic as possible.
struct PackedTerms {
    struct Ref {
        std::uint32_t at;
        std::uint32_t length;
        int start, end;
    };
    std::string bytes;
    std::vector<Ref> refs;
    std::vector<std::size_t> first;  // the first ref of each note, and one past the last

    explicit PackedTerms(const NoteTerms& terms) {
        first.push_back(0);
        for (const auto& note : terms) {
            for (const Term& t : note) {
                refs.push_back({static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(t.text.size()),
                                t.start, t.end});
                bytes += t.text;
            }
            first.push_back(refs.size());
        }
    }
};

// A tokenizer "replay" that hands FTS5 the stored terms of the notes in the
// order they are inserted, checking each text's length against its note.
struct Replay {
    const std::vector<std::string>* notes = nullptr;
    const PackedTerms* terms = nullptr;
    std::size_t next = 0;
};
Replay replay_state;

int replay_create(void*, const char**, int, Fts5Tokenizer** out) {
    replay_state.next = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&replay_state);
    return SQLITE_OK;
}
void replay_delete(Fts5Tokenizer*) {}
int replay_tokenize(Fts5Tokenizer* instance, void* context, int flags, const char* /*text*/, int length,
                    int (*callback)(void*, int, const char*, int, int, int)) {
    auto* replay = reinterpret_cast<Replay*>(instance);
    if (flags != FTS5_TOKENIZE_DOCUMENT || replay->next >= replay->notes->size() ||
        static_cast<std::size_t>(length) != (*replay->notes)[replay->next].size()) {
        return SQLITE_ERROR;
    }
    const PackedTerms& packed = *replay->terms;
    const std::size_t note = replay->next++;
    for (std::size_t i = packed.first[note]; i < packed.first[note + 1]; ++i) {
        const PackedTerms::Ref& t = packed.refs[i];
        if (int rc = callback(context, 0, packed.bytes.data() + t.at, static_cast<int>(t.length), t.start, t.end)) {
            return rc;
        }
    }
    return SQLITE_OK;
}

void register_replay(Connection& conn) {
    auto api = tokenizer::fts5_api_from_db(conn.handle());
    check(static_cast<bool>(api), "fts5 api");
    fts5_tokenizer record{replay_create, replay_delete, replay_tokenize};
    check((*api)->xCreateTokenizer(*api, "replay", nullptr, &record, nullptr) == SQLITE_OK, "register replay");
}

std::int64_t scalar(Connection& conn, const char* sql) {
    auto stmt = Statement::prepare(conn, sql);
    check(static_cast<bool>(stmt), sql);
    check(stmt->step().value_or(false), sql);
    return stmt->row().integer(0).value_or(0);
}

struct Figures {
    double seconds = 0;  // on the clock
    double cpu = 0;      // this thread's processor time
    std::int64_t bytes = 0;
};

Figures index_once(const std::string& path, const std::string& tokenize, const std::vector<std::string>& notes) {
    std::filesystem::remove(path);
    auto conn = Connection::open(path);
    check(static_cast<bool>(conn), "open");
    check(static_cast<bool>(tokenizer::register_tokenizer(*conn)), "register");
    register_replay(*conn);
    check(static_cast<bool>(conn->execute_batch("CREATE VIRTUAL TABLE ft USING fts5(text, tokenize='" + tokenize +
                                                "', content='')")),
          "create");
    auto insert = Statement::prepare(*conn, "INSERT INTO ft(rowid, text) VALUES (?1, ?2)");
    check(static_cast<bool>(insert), "prepare insert");

    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    check(static_cast<bool>(conn->execute_batch("BEGIN")), "begin");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        check(static_cast<bool>(insert->bind(1, static_cast<std::int64_t>(i + 1))), "bind");
        check(static_cast<bool>(insert->bind(2, notes[i])), "bind");
        check(static_cast<bool>(insert->execute()), "insert");
        insert->reset();
    }
    check(static_cast<bool>(conn->execute_batch("COMMIT")), "commit");
    Figures out;
    out.cpu = thread_cpu_seconds() - cpu_start;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.bytes = scalar(*conn, "PRAGMA page_count") * scalar(*conn, "PRAGMA page_size");
    return out;
}

// The tokenizer alone over `notes`, as FTS5 calls it while indexing, each
// term handed to a callback that only counts it.
int count_term(void* count, int, const char*, int, int, int) {
    ++*static_cast<std::size_t*>(count);
    return SQLITE_OK;
}

// FTS5 tokenizes the copy SQLite made of the bound text a moment before (the
// insert binds it transient), so the tokenizer reads a text already in the
// cache. The scans timed alone are handed their notes the same way: each
// copied into one buffer first, the copying timed by itself over the same
// notes (copy_once) and taken off. Read straight from the bench's own notes,
// which lie scattered through memory among their terms, a scan would pay for
// cache misses that indexing never has.
const std::string& hand(const std::string& note, std::string& handed) {
    handed.assign(note);
    return handed;
}

Figures copy_once(const std::vector<std::string>& notes) {
    std::string handed;
    const double cpu_start = thread_cpu_seconds();
    for (const auto& note : notes) {
        const std::string& text = hand(note, handed);
        asm volatile("" : : "r"(text.data()) : "memory");
    }
    Figures out;
    out.cpu = thread_cpu_seconds() - cpu_start;
    return out;
}

Figures tokenize_once(const std::vector<std::string>& notes, const char* name = tokenizer::NAME.data()) {
    auto conn = Connection::open_in_memory();
    check(static_cast<bool>(conn), "open");
    check(static_cast<bool>(tokenizer::register_tokenizer(*conn)), "register");
    auto api = tokenizer::fts5_api_from_db(conn->handle());
    check(static_cast<bool>(api), "fts5 api");
    Found ours = find(*api, name);
    std::size_t terms = 0;
    std::string handed;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (const auto& note : notes) {
        const std::string& text = hand(note, handed);
        check(ours.record.xTokenize(ours.instance, &terms, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                    static_cast<int>(text.size()), count_term) == SQLITE_OK,
              "tokenize");
    }
    Figures out;
    out.cpu = thread_cpu_seconds() - cpu_start;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.bytes = static_cast<std::int64_t>(terms);
    ours.record.xDelete(ours.instance);
    return out;
}

// The least a tokenizer of spaced scripts reading a byte at a time does: ASCII letters and digits
// and every byte from 0x80 taken as word bytes, every other byte as a
// separator, each word handed to the counting callback as it lies, nothing
// folded, decoded or checked. Not a tokenizer of ours: the yardstick for what
// a scan costs beside FTS5 storing its terms.
int bare_scan(const std::string& text, std::size_t& terms) {
    static const auto word = [] {
        std::array<bool, 256> out{};
        for (int b = 0; b < 256; ++b) {
            out[static_cast<std::size_t>(b)] =
                b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        }
        return out;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t at = 0;
    while (at < n) {
        while (at < n && !word[p[at]]) ++at;
        if (at >= n) break;
        const std::size_t start = at;
        while (at < n && word[p[at]]) ++at;
        if (const int rc = count_term(&terms, 0, text.data() + start, static_cast<int>(at - start),
                                      static_cast<int>(start), static_cast<int>(at))) {
            return rc;
        }
    }
    return SQLITE_OK;
}

Figures bare_scan_once(const std::vector<std::string>& notes) {
    std::size_t terms = 0;
    std::string handed;
    const double cpu_start = thread_cpu_seconds();
    for (const auto& note : notes) check(bare_scan(hand(note, handed), terms) == SQLITE_OK, "bare scan");
    Figures out;
    out.cpu = thread_cpu_seconds() - cpu_start;
    out.bytes = static_cast<std::int64_t>(terms);
    return out;
}

void keep_best(Figures& best, const Figures& f, int round) {
    if (round == 0 || f.cpu < best.cpu) best.cpu = f.cpu;
    if (round == 0 || f.seconds < best.seconds) best.seconds = f.seconds;
    best.bytes = f.bytes;
}

// One set of notes indexed by ours, unicode61 and the replay of our terms.
struct Split {
    const char* label = "";
    std::vector<std::string> notes;
    NoteTerms terms;
    Figures ours, base, floor, own, base_own, bare, copy;
    std::unique_ptr<PackedTerms> packed;

    // A scan's own time: handing its notes over taken off.
    double net(const Figures& scan) const { return std::max(0.0, scan.cpu - copy.cpu); }
    double share() const { return ours.cpu > 0 ? net(own) / ours.cpu : 0; }
    double gap() const { return ours.cpu > 0 ? (ours.cpu - floor.cpu) / ours.cpu : 0; }
};

void measure(Split& split, const std::filesystem::path& dir, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        keep_best(split.ours, index_once((dir / "split-ours.db").string(), "quorvane_multilingual", split.notes), round);
        keep_best(split.base, index_once((dir / "split-base.db").string(), "unicode61", split.notes), round);
        if (!split.packed) split.packed = std::make_unique<PackedTerms>(split.terms);
        replay_state.notes = &split.notes;
        replay_state.terms = split.packed.get();
        keep_best(split.floor, index_once((dir / "split-floor.db").string(), "replay", split.notes), round);
        keep_best(split.own, tokenize_once(split.notes), round);
        keep_best(split.base_own, tokenize_once(split.notes, "unicode61"), round);
        keep_best(split.bare, bare_scan_once(split.notes), round);
        keep_best(split.copy, copy_once(split.notes), round);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto notes = bench_corpus::notes(count);
    std::size_t text_bytes = 0;
    for (const auto& n : notes) text_bytes += n.size();

    const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-tok-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    const Terms terms = our_terms(notes);
    const PackedTerms packed(terms.ours);
    replay_state.notes = &notes;
    replay_state.terms = &packed;

    struct Tokenizer {
        const char* label;
        std::string tokenize;
        Figures best;
    } tokenizers[] = {
        {"quorvane_multilingual", "quorvane_multilingual", {}},
        {"unicode61", "unicode61", {}},
        {"trigram", "trigram", {}},
        {"our terms, replayed", "replay", {}},
    };
    Figures own, copy;
    for (int round = 0; round < rounds; ++round) {
        for (auto& t : tokenizers) {
            keep_best(t.best, index_once((dir / (std::string(t.label) + ".db")).string(), t.tokenize, notes), round);
        }
        keep_best(own, tokenize_once(notes), round);
        keep_best(copy, copy_once(notes), round);
    }
    own.cpu = std::max(0.0, own.cpu - copy.cpu);
    // The same by script: spaced scripts show the cost of the scan itself;
    // CJK notes yield several times unicode61's terms (one per pair of
    // characters instead of one per run), and indexing cost follows terms.
    Split splits[5];
    const char* const labels[] = {"Latin", "Cyrillic", "Chinese", "Japanese", "Korean"};
    for (std::size_t i = 0; i < 5; ++i) splits[i].label = labels[i];
    for (std::size_t i = 0; i < notes.size(); ++i) {
        Split& split = splits[static_cast<std::size_t>(bench_corpus::script_of(i))];
        split.notes.push_back(notes[i]);
        split.terms.push_back(terms.ours[i]);
    }
    for (auto& split : splits) measure(split, dir, rounds);
    std::filesystem::remove_all(dir);

    std::printf("%zu notes, %.1f MiB of text, best of %d rounds\n", count, text_bytes / 1048576.0, rounds);
    std::printf("terms through the scan and through unicode61 word by word: the same for %zu of %zu notes\n\n",
                notes.size() - terms.differing, notes.size());
    std::printf("%-24s %10s %10s %12s %12s %12s\n", "tokenizer", "seconds", "cpu s", "vs unicode61", "index MiB",
                "notes/s");
    const Figures& base = tokenizers[1].best;
    for (const auto& t : tokenizers) {
        std::printf("%-24s %10.3f %10.3f %11.2fx %12.2f %12.0f\n", t.label, t.best.seconds, t.best.cpu,
                    t.best.cpu / base.cpu, t.best.bytes / 1048576.0, count / t.best.cpu);
    }
    const Figures& ours = tokenizers[0].best;
    const Figures& floor = tokenizers[3].best;
    std::printf("\nwhole corpus: tokenizer's own work %.3f s of %.3f s cpu (%.1f%%; ours minus the floor %.1f%%); "
                "FTS5 storing our terms %.2fx unicode61\n",
                own.cpu, ours.cpu, 100.0 * own.cpu / ours.cpu, 100.0 * (ours.cpu - floor.cpu) / ours.cpu,
                floor.cpu / base.cpu);

    std::printf("\n%-10s %8s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %12s %10s\n", "by script", "notes",
                "ours cpu", "floor cpu", "u61 cpu", "own cpu", "u61 own", "bare scan", "handing", "own work",
                "bare share", "ours-floor", "floor/u61", "ours/u61");
    for (const auto& s : splits) {
        std::printf(
            "%-10s %8zu %10.3f %10.3f %10.3f %10.4f %10.4f %10.4f %10.4f %9.1f%% %9.1f%% %9.1f%% %11.2fx %9.2fx\n",
            s.label, s.notes.size(), s.ours.cpu, s.floor.cpu, s.base.cpu, s.net(s.own), s.net(s.base_own),
            s.net(s.bare), s.copy.cpu, 100.0 * s.share(), s.ours.cpu > 0 ? 100.0 * s.net(s.bare) / s.ours.cpu : 0,
            100.0 * s.gap(), s.floor.cpu / s.base.cpu, s.ours.cpu / s.base.cpu);
    }
    std::printf("(u61 own: unicode61's own scan of the same notes, each word to a callback that only counts it;\n"
                " bare scan: word bytes found by a table and handed on as they lie, nothing folded or decoded,\n"
                " the least a scan a byte at a time costs; bare share: its cpu beside our indexing's;\n"
                " handing: copying each note into the buffer the scans read, as SQLite copies a bound text,\n"
                " taken off every scan's figure)\n");
    std::printf("\n");
    const bool same = terms.differing == 0;
    std::printf("target: the same terms for every note: %s (%zu differ)\n", same ? "met" : "MISSED", terms.differing);
    for (const auto& s : splits) {
        std::printf("target: tokenizer's own work at most 10%% of indexing, %s: %s (%.1f%%; the floor %.2fx unicode61)\n",
                    s.label, s.share() <= 0.10 ? "met" : "MISSED", 100.0 * s.share(), s.floor.cpu / s.base.cpu);
    }
    return 0;
}
