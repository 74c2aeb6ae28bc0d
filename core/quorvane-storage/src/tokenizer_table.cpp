/*
 * Learns how unicode61 treats a character by running it on tiny probe texts and reading back the
 * words it reports. A character is tried alone, then between two letters, and the result is packed
 * into a nonzero 32-bit answer, so zero can mean not asked yet. Answers for the Basic Multilingual
 * Plane go into a process-wide atomic table, from which the two-byte fold table and the run table
 * are derived; higher characters are cached per thread. ASCII has its own table, filled once and
 * withheld altogether if one answer does not fit.
 */
#include "tokenizer_table.hpp"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <quorvane_support/utf8.hpp>

#include "quorvane_storage/tokenizer.hpp"

namespace quorvane_storage::tokenizer::detail {

namespace {

using quorvane_support::utf8::decode;
using quorvane_support::utf8::encode_into;

struct Word {
    std::string text;
    int start;
    int end;
};

// The token is copied because its pointer is only good during the callback. The offsets are byte
// positions in the probe text, not in the folded token.
int collect_word(void* words, int, const char* token, int length, int start, int end) {
    static_cast<std::vector<Word>*>(words)->push_back({std::string(token, static_cast<std::size_t>(length)), start, end});
    return SQLITE_OK;
}

// Returns an empty list when the text holds no word. A failed call must not look like that, or it
// would be learned as a separator, so it yields one word starting at -1, which no caller accepts.
std::vector<Word> words_of(const Asker& asker, std::string_view text) {
    std::vector<Word> words;
    if (asker.tokenize(asker.instance, &words, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()),
                       collect_word) != SQLITE_OK) {
        words.clear();
        words.push_back({"", -1, -1});  // read as irregular below
    }
    return words;
}

// Null if ICU cannot supply its NFC data. ICU owns the instance, so it is never deleted here.
const icu::Normalizer2* nfc() noexcept {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

// The folded text of one character as unicode61 wrote it: nothing, or
// exactly one well-formed character.
bool one_character(std::string_view folded, char32_t& out) {
    if (folded.empty()) {
        out = 0;
        return true;
    }
    const auto d = decode(folded, 0);
    // Zero already stands for nothing in `out`, so a folded U+0000 is refused, as is text with
    // bytes left over after the first character.
    if (!d.valid || d.length != folded.size() || d.scalar == 0) return false;
    out = d.scalar;
    return true;
}

// A dropped character carries only its kind and the dropped bit. Otherwise the folded character
// sits above the flags: a starting character folded to "e" (0x65), plain and with a boundary,
// packs as 2 + 8 + 16 = 0x1A, giving 0x651A.
std::uint32_t packed(std::uint32_t kind, bool folded_any, char32_t folded) {
    std::uint32_t bits = kind;
    if (!folded_any) return bits | CharClass::kDropped;
    const icu::Normalizer2* n = nfc();
    if (n == nullptr) return CharClass::kIrregular;
    UErrorCode status = U_ZERO_ERROR;
    const bool alone = n->isNormalized(icu::UnicodeString(static_cast<UChar32>(folded)), status) && U_SUCCESS(status);
    if (alone && folded != 0xDF && !is_cjk(folded)) bits |= CharClass::kPlain;
    if (n->hasBoundaryBefore(static_cast<UChar32>(folded))) bits |= CharClass::kBoundary;
    return bits | (static_cast<std::uint32_t>(folded) << CharClass::kFoldShift);
}

// Asks unicode61 about one non-ASCII character: alone (a word that begins
// at it begins with it), then between two letters (a word that runs through
// it continues through it; two words mean it separates them).
std::uint32_t ask(char32_t scalar, const Asker& asker) {
    char encoded[4];
    const std::size_t n = encode_into(scalar, encoded);
    const std::string_view c(encoded, n);
    char32_t folded = 0;
    const auto alone = words_of(asker, c);
    if (alone.size() == 1 && alone[0].start == 0) {
        if (alone[0].end != static_cast<int>(n) || !one_character(alone[0].text, folded)) return CharClass::kIrregular;
        return packed(CharClass::kStarts, folded != 0, folded);
    }
    // What is left here is several words, one not starting at byte 0, or a failed call. Only an
    // empty answer goes on to the second probe.
    if (!alone.empty()) return CharClass::kIrregular;
    const std::string between = "a" + std::string(c) + "a";
    const auto around = words_of(asker, between);
    // For a two-byte character the probe is four bytes long, so a separator leaves words at 0 to 1
    // and 3 to 4.
    if (around.size() == 2 && around[0].text == "a" && around[1].text == "a" && around[0].end == 1 &&
        around[1].start == static_cast<int>(n) + 1) {
        return CharClass::kSeparator;
    }
    if (around.size() == 1 && around[0].start == 0 && around[0].end == static_cast<int>(between.size())) {
        const std::string& text = around[0].text;
        // The size check keeps a lone "a" from passing as both front and back, which would make
        // the length below wrap around. A dropped character leaves "aa", whose middle is empty.
        if (text.size() < 2 || text.front() != 'a' || text.back() != 'a') return CharClass::kIrregular;
        if (!one_character(std::string_view(text).substr(1, text.size() - 2), folded)) return CharClass::kIrregular;
        return packed(CharClass::kContinues, folded != 0, folded);
    }
    return CharClass::kIrregular;
}

// The two-byte table's entry for a character's answer.
std::uint32_t two_byte_fold(CharClass c) {
    const bool word = c.kind() == CharClass::kStarts || c.kind() == CharClass::kContinues;
    // Zero is always a valid entry: it sends the scan to the full answer instead.
    if (c.irregular() || !word || c.dropped() || !c.plain() || !c.boundary()) return 0;
    const char32_t folded = c.fold();
    if (folded == 0 || folded >= 0x800) return 0;
    char encoded[4];
    const std::size_t size = encode_into(folded, encoded);
    // A starting character folded to U+0434 (bytes D0 B4) gives 0x20000 for the size, 0x40000 for
    // the start bit and 0xB4D0 for the bytes, in all 0x6B4D0.
    std::uint32_t bits = static_cast<std::uint32_t>(size) << TwoByteFold::kSizeShift;
    if (c.kind() == CharClass::kStarts) bits |= TwoByteFold::kStarts;
    bits |= static_cast<unsigned char>(encoded[0]);
    if (size == 2) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(encoded[1])) << 8;
    return bits;
}

}  // namespace

// Every character of the Basic Multilingual Plane has its slot; the others,
// rare in notes, are kept per thread.
std::array<std::atomic<std::uint32_t>, 0x10000> g_bmp_classes{};
std::array<std::atomic<std::uint32_t>, 0x800> g_two_byte_folds{};

CharClass char_class_asked(char32_t scalar, const Asker& asker) {
    if (scalar < 0x10000) {
        std::atomic<std::uint32_t>& slot = g_bmp_classes[scalar];
        std::uint32_t bits = slot.load(std::memory_order_relaxed);
        if (bits == 0) {
            bits = ask(scalar, asker);
            // Every thread that asks stores the same values, so an entry of
            // either table, once seen, is final; a zero one only sends the
            // scan the long way.
            if (scalar >= 0x80 && scalar < 0x800) {
                g_two_byte_folds[scalar].store(two_byte_fold({bits}), std::memory_order_relaxed);
            }
            slot.store(bits, std::memory_order_relaxed);
        }
        return {bits};
    }
    // Being per thread, this map needs no lock, at the cost of each thread asking again.
    thread_local std::unordered_map<char32_t, std::uint32_t> astral;
    auto [at, inserted] = astral.try_emplace(scalar, 0);
    if (inserted) at->second = ask(scalar, asker);
    return {at->second};
}

const std::uint32_t* two_byte_runs(const Asker& asker) {
    // Every asker gives the same answers, so the first one's serve.
    static const std::array<std::uint32_t, 0x800> runs = [&asker] {
        std::array<std::uint32_t, 0x800> out{};
        const auto its_own_term = [&asker](char32_t c) {
            const CharClass k = char_class(c, asker);
            return k.kind() == CharClass::kStarts && two_byte_fold(k) != 0 && k.fold() == c;
        };
        char32_t first = 0;
        // The loop goes one past the last two-byte character so that a run reaching U+07FF is
        // still closed and written out.
        for (char32_t c = 0x80; c <= 0x800; ++c) {
            if (c < 0x800 && its_own_term(c)) {
                if (first == 0) first = c;
                continue;
            }
            for (char32_t in = first; first != 0 && in < c; ++in) {
                // Were U+0430 to U+044F one unbroken run, each of its entries would be 0x044F0430.
                out[in] = static_cast<std::uint32_t>(first) | (static_cast<std::uint32_t>(c - 1) << 16);
            }
            first = 0;
        }
        return out;
    }();
    return runs.data();
}

const AsciiClass* ascii_classes(const Asker& asker) {
    static std::array<AsciiClass, 128> classes{};
    static bool regular = true;
    static std::once_flag once;
    std::call_once(once, [&] {
        for (int c = 0; c < 128; ++c) {
            const char one = static_cast<char>(c);
            const auto words = words_of(asker, std::string_view(&one, 1));
            if (words.empty()) {
                classes[static_cast<std::size_t>(c)] = {false, '\0'};
                continue;
            }
            const bool word = words.size() == 1 && words[0].start == 0 && words[0].end == 1 &&
                              words[0].text.size() == 1 && static_cast<unsigned char>(words[0].text[0]) < 0x80;
            // One misfit, a failed call included, makes every later call return null for the life
            // of the process.
            if (!word) regular = false;
            classes[static_cast<std::size_t>(c)] = {true, word ? words[0].text[0] : '\0'};
        }
    });
    return regular ? classes.data() : nullptr;
}

}  // namespace quorvane_storage::tokenizer::detail
