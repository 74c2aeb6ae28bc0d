// What unicode61 does with each character, learned from unicode61 itself.
//
// unicode61 (with its default arguments) decides character by character:
// an ASCII or other character is a separator, a character that can begin a
// word, or one that only continues a word (a combining mark); every word
// character is folded to at most one character, or dropped. The table holds
// that answer for every character the notebook's texts have shown it,
// found by asking a unicode61 instance about the character alone and between
// two letters, so that a scan using it finds exactly unicode61's words with
// exactly its folding, whatever SQLite build is linked.
#pragma once

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace quorvane_storage::tokenizer::detail {

// A unicode61 instance to ask: its tokenize call and the instance (created
// with no arguments).
struct Asker {
    int (*tokenize)(Fts5Tokenizer* instance, void* context, int flags, const char* text, int length,
                    int (*callback)(void*, int, const char*, int, int, int));
    Fts5Tokenizer* instance;
};

// One character's answer, packed in 32 bits.
struct CharClass {
    std::uint32_t bits = 0;

    enum : std::uint32_t {
        kSeparator = 1,
        kStarts = 2,     // begins a word (and continues one)
        kContinues = 3,  // only continues a word
        kKindMask = 3,
        kDropped = 1u << 2,     // folded to nothing
        kPlain = 1u << 3,       // the folded character never splits or changes a piece:
                                // not "ß", not one the pieces cut, in normalization form C alone
        kBoundary = 1u << 4,    // the folded character composes with nothing before it
        kIrregular = 1u << 5,   // unicode61 answered in a way this table cannot hold
        kFoldShift = 8,
    };

    std::uint32_t kind() const noexcept { return bits & kKindMask; }
    bool known() const noexcept { return bits != 0; }
    bool irregular() const noexcept { return (bits & kIrregular) != 0; }
    bool dropped() const noexcept { return (bits & kDropped) != 0; }
    bool plain() const noexcept { return (bits & kPlain) != 0; }
    bool boundary() const noexcept { return (bits & kBoundary) != 0; }
    char32_t fold() const noexcept { return static_cast<char32_t>(bits >> kFoldShift); }
};

// The answers kept for the Basic Multilingual Plane, one slot a character,
// zero until the character is first met.
extern std::array<std::atomic<std::uint32_t>, 0x10000> g_bmp_classes;

// For each two-byte character (U+0080 to U+07FF) whose answer is kept: its
// folded form in one or two bytes, when it is a word character that is
// never dropped, cut or composed and folds to a character below U+0800;
// zero otherwise. The window scan folds most words of spaced scripts with
// it alone.
struct TwoByteFold {
    // The folded bytes in the low sixteen bits (the second zero for one
    // byte), as they lie in memory on a little-endian machine; then the size.
    std::uint32_t bits = 0;

    enum : std::uint32_t { kSizeShift = 16, kSizeMask = 3u << kSizeShift, kStarts = 1u << 18 };

    bool known() const noexcept { return bits != 0; }
    bool starts() const noexcept { return (bits & kStarts) != 0; }
    std::size_t size() const noexcept { return (bits & kSizeMask) >> kSizeShift; }
    std::uint16_t folded() const noexcept { return static_cast<std::uint16_t>(bits); }
};
extern std::array<std::atomic<std::uint32_t>, 0x800> g_two_byte_folds;

// For each two-byte character that begins a word and is its own term
// (folded to itself, never dropped, cut or composed): the first and last
// characters of the unbroken run of such characters it stands in, the
// first in the low sixteen bits; zero for every other character. A word of
// characters from one run is handed on as it lies. Learned for every
// two-byte character at once, the first time it is asked for.
const std::uint32_t* two_byte_runs(const Asker& asker);

// The answer for `scalar` (a Unicode scalar value, never a surrogate) asked
// of `asker` and kept: what `char_class` does when no answer is kept yet.
CharClass char_class_asked(char32_t scalar, const Asker& asker);

// The answer for `scalar` (a Unicode scalar value, never a surrogate),
// asking `asker` the first time the process meets it. Safe from any thread:
// every asker gives the same answers. Inline: the scan asks for every
// character that is not ASCII.
inline CharClass char_class(char32_t scalar, const Asker& asker) {
    if (scalar < 0x10000) {
        const std::uint32_t bits = g_bmp_classes[scalar].load(std::memory_order_relaxed);
        if (bits != 0) return {bits};
    }
    return char_class_asked(scalar, asker);
}

// The same for the 128 ASCII characters, answered once per process; null
// when unicode61 answered for one of them in a way a table cannot hold (the
// table is then not used at all).
struct AsciiClass {
    bool word;    // a word character
    char folded;  // its folded form
};
const AsciiClass* ascii_classes(const Asker& asker);

}  // namespace quorvane_storage::tokenizer::detail
