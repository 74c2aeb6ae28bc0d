#include "tokenizer_scan.hpp"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include <quorvane_support/utf8.hpp>

#include "tokenizer_window.hpp"

namespace quorvane_storage::tokenizer::detail {

namespace {

using quorvane_support::utf8::decode;
using quorvane_support::utf8::encode_into;

// The words of the text's tail, found by unicode61 and reported at their
// place in the whole text.
struct Shifted {
    RelayContext* relay;
    int base;
};

int relay_shifted(void* context, int flags, const char* token, int length, int start, int end) {
    auto* shifted = static_cast<Shifted*>(context);
    return relay_token(shifted->relay, flags, token, length, start + shifted->base, end + shifted->base);
}

// unicode61 reads a character's continuation bytes greedily, so one that a
// stray continuation byte follows is read as another character: such
// characters, like ill-formed ones, are left to unicode61.
bool read_alike(const unsigned char* bytes, std::size_t n, std::size_t at, const quorvane_support::utf8::Decoded& d) {
    return d.valid && (at + d.length >= n || (bytes[at + d.length] & 0xC0) != 0x80);
}

// The character (not ASCII) at `at` as unicode61 reads it; false when the
// scan cannot read it alike and unicode61 must read on from the word.
inline bool read_char(std::string_view all, const unsigned char* bytes, std::size_t at, char32_t& scalar,
                      std::size_t& length) {
    const auto d = decode(all, at);
    if (!read_alike(bytes, all.size(), at, d)) return false;
    scalar = d.scalar;
    length = d.length;
    return true;
}

// Whether a character's answer says it is a word character that is its own
// term: folded to itself, never cut or composed. Word characters begin or
// continue a word (kinds 2 and 3); setting the low bit makes both 3 and
// leaves a separator 1.
inline bool folds_to_itself(std::uint32_t bits, char32_t scalar) {
    return (bits | 1u) == ((static_cast<std::uint32_t>(scalar) << CharClass::kFoldShift) | CharClass::kPlain |
                           CharClass::kBoundary | CharClass::kContinues);
}

int through_unicode61(const Asker& asker, RelayContext& relay, const char* text, int length, std::size_t from) {
    Shifted shifted{&relay, static_cast<int>(from)};
    const int rc = asker.tokenize(asker.instance, &shifted, FTS5_TOKENIZE_DOCUMENT, text + from,
                                  length - static_cast<int>(from), relay_shifted);
    return rc != SQLITE_OK ? rc : relay.result;
}

// Each byte's part in a scan: an ASCII separator, an ASCII word character,
// and among those one that is its own folded form (lowercase letters and
// digits). Bytes from 0x80 have none of them: they begin a sequence the
// scan decodes.
enum : unsigned char { kByteSeparator = 1, kByteWord = 2, kByteSelf = 4 };

const unsigned char* byte_parts(const AsciiClass* ascii) {
    // `ascii` is the one table the process learned, so one answer serves.
    static const std::array<unsigned char, 256> parts = [ascii] {
        std::array<unsigned char, 256> out{};
        for (std::size_t b = 0; b < 0x80; ++b) {
            if (!ascii[b].word) {
                out[b] = kByteSeparator;
            } else {
                out[b] = kByteWord;
                if (static_cast<unsigned char>(ascii[b].folded) == b) out[b] |= kByteSelf;
            }
        }
        return out;
    }();
    return parts.data();
}

// What a step of the scan answers when the scan goes on; any other answer
// is the scan's own (SQLite's codes are never negative).
constexpr int kGoOn = -1;
// What the window scan answers for a word it leaves to the character scan.
constexpr int kByCharacter = -2;

// One pass over a text: the character scan, which reads every word the way
// unicode61 does, and the window scan in front of it, which takes the words
// of spaced scripts 64 bytes at a time and leaves it every word it cannot
// answer for.
class Scan {
public:
    Scan(const Asker& asker, const AsciiClass* ascii, RelayContext& relay, const char* text, int length)
        : asker_(asker), ascii_(ascii), relay_(relay), text_(text), length_(length),
          all_(text, static_cast<std::size_t>(length)), bytes_(reinterpret_cast<const unsigned char*>(text)),
          n_(all_.size()), parts_(byte_parts(ascii)) {}

    int run() {
        std::size_t at = 0;
#if QUORVANE_WINDOW_SCAN
        const bool windowed = letters_and_digits(ascii_);
        if (windowed) {
            keep_tail();
            runs_ = two_byte_runs(asker_);
        }
#endif
        for (;;) {
#if QUORVANE_WINDOW_SCAN
            if (windowed) {
                if (const int rc = windows(at); rc != kGoOn) return rc;
            }
#endif
            if (const int rc = separators(at); rc != kGoOn) return rc;
            if (const int rc = word_at(at); rc != kGoOn) return rc;
        }
    }

private:
    int hand_on(const char* term, std::size_t size, std::size_t start, std::size_t end) {
        const int rc = relay_.token_callback(relay_.fts5_context, 0, term, static_cast<int>(size),
                                             static_cast<int>(start), static_cast<int>(end));
        if (rc == SQLITE_OK) return kGoOn;
        relay_.result = rc;
        return rc;
    }

    int rest_through_unicode61(std::size_t from) {
        return through_unicode61(asker_, relay_, text_, length_, from);
    }

    // Moves `at` over separators to the first character that begins a word;
    // at the end of the text, the scan's answer.
    int separators(std::size_t& at) {
        for (;;) {
            while (at < n_ && (parts_[bytes_[at]] & kByteSeparator) != 0) ++at;
            if (at >= n_) return relay_.result;
            if (bytes_[at] < 0x80) return kGoOn;
            char32_t scalar;
            std::size_t size;
            if (!read_char(all_, bytes_, at, scalar, size)) return rest_through_unicode61(at);
            const CharClass c = char_class(scalar, asker_);
            if (c.irregular()) return rest_through_unicode61(at);
            if (c.kind() == CharClass::kStarts) return kGoOn;
            at += size;
        }
    }

    // The word that begins at `at`, handed on, and `at` moved past it.
    int word_at(std::size_t& at) {
        const std::size_t start = at;

        // Most words are their own term, lowercase letters of spaced scripts
        // up to an ASCII separator: handed on where they lie.
        std::size_t run = at;
        bool run_ascii = true;
        while (run < n_) {
            const unsigned char b = bytes_[run];
            if (b < 0x80) {
                if ((parts_[b] & kByteSelf) == 0) break;
                ++run;
                continue;
            }
            char32_t scalar;
            std::size_t size;
            if (!read_char(all_, bytes_, run, scalar, size) ||
                !folds_to_itself(char_class(scalar, asker_).bits, scalar)) {
                break;
            }
            run += size;
            run_ascii = false;
        }
        if (run > at && (run == n_ || (parts_[bytes_[run]] & kByteSeparator) != 0)) {
            at = run;
            return hand_on(text_ + start, run - start, start, run);
        }

        // The word, folded. It is its own single piece when it is ASCII, or
        // when no character of it is cut, changed by composition or "ß",
        // or composes with the one before it. It is written through a plain
        // pointer into storage kept per thread, grown only for a longer word
        // than any before.
        thread_local std::string storage(64, '\0');
        char* word = storage.data();
        std::size_t room = storage.size();
        const auto grow = [&](std::size_t needed) {
            while (room < needed) room *= 2;
            storage.resize(room);
            word = storage.data();
        };
        if (run - at + 4 > room) grow(run - at + 4);
        std::memcpy(word, text_ + at, run - at);
        std::size_t size = run - at;
        at = run;
        bool ascii_only = run_ascii;
        bool single = true;
        std::size_t end = at;
        while (at < n_) {
            // A folded character is at most four bytes.
            if (size + 4 > room) [[unlikely]] grow(size + 4);
            const unsigned char b = bytes_[at];
            if (b < 0x80) {
                if (!ascii_[b].word) break;
                word[size++] = ascii_[b].folded;
                end = ++at;
                continue;
            }
            char32_t scalar;
            std::size_t read;
            if (!read_char(all_, bytes_, at, scalar, read)) return rest_through_unicode61(start);
            const CharClass c = char_class(scalar, asker_);
            if (c.irregular()) return rest_through_unicode61(start);
            at += read;
            if (c.kind() == CharClass::kSeparator) break;
            end = at;
            if (c.dropped()) continue;
            if (!c.plain() || (size != 0 && !c.boundary())) single = false;
            ascii_only = false;
            size += encode_into(c.fold(), word + size);
        }

        if (size == 0) return kGoOn;
        if (ascii_only || single) return hand_on(word, size, start, end);
        const int rc = relay_token(&relay_, 0, word, static_cast<int>(size), static_cast<int>(start),
                                   static_cast<int>(end));
        return rc == SQLITE_OK ? kGoOn : rc;
    }

#if QUORVANE_WINDOW_SCAN
    // Hands on the words of the text from `at`, a window of 64 bytes at a
    // time, until one needs the character scan (`at` then at it or at the
    // separators before it) or the text ends (the scan's answer).
    int windows(std::size_t& at) {
        for (;;) {
            if (at >= n_) return relay_.result;
            const std::size_t left = n_ - at;
            // The window's bytes and the sixteen after them, which copies of
            // sixteen bytes may read: the text's own, or near its end the
            // padded copy.
            const unsigned char* view = left >= kWindow + 16 ? bytes_ + at : tail_ + (at - tail_from_);
            Window w;
            w.load(view);
            std::uint64_t words = ~w.separators;
            for (;;) {
                if (words == 0) {
                    at += left < kWindow ? left : kWindow;
                    break;
                }
                const unsigned s = static_cast<unsigned>(__builtin_ctzll(words));
                const std::uint64_t ends = w.separators & (~std::uint64_t{0} << s);
                if (ends == 0) {
                    // The word runs on past the window: read it from its
                    // start, in the next window if it fits in one.
                    if (s == 0) return kGoOn;
                    at += s;
                    break;
                }
                const unsigned e = static_cast<unsigned>(__builtin_ctzll(ends));
                const std::size_t start = at + s;
                const std::size_t end = at + e;
                int rc;
                if (((w.high | w.upper) & span_of(s, e)) == 0) {
                    rc = hand_on(text_ + start, e - s, start, end);
                } else {
                    rc = two_byte_word(w, view, s, e, at);
                    if (rc == kByCharacter) {
                        at = start;
                        return kGoOn;
                    }
                }
                if (rc != kGoOn) return rc;
                words = ~w.separators & (~std::uint64_t{0} << e);
            }
        }
    }

    // Copies the text's last bytes, followed by separators, for the windows
    // that reach its end. Copied before the scan starts, so that reading
    // them back never waits on the copy's own stores.
    void keep_tail() {
        constexpr std::size_t kKept = kWindow + 16;
        if (n_ >= kKept) {
            // Sixteen bytes at a time: a copy of a length known only here
            // would start slowly, once for every text.
            tail_from_ = n_ - kKept;
            const __m128i space = _mm_set1_epi8(' ');
            for (std::size_t k = 0; k < kKept; k += 16) {
                _mm_store_si128(reinterpret_cast<__m128i*>(tail_ + k),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + tail_from_ + k)));
                _mm_store_si128(reinterpret_cast<__m128i*>(tail_ + kKept + k), space);
            }
            return;
        }
        tail_from_ = 0;
        std::memset(tail_ + n_, ' ', sizeof tail_ - n_);
        if (n_ != 0) std::memcpy(tail_, bytes_, n_);
    }

    // The word from window byte `s` up to the ASCII separator at `e`, made
    // of ASCII and two-byte characters, folded through the two-byte table;
    // kByCharacter when a character of it is not in the table, or the first
    // cannot begin a word. `src` holds the window's bytes. ASCII runs are
    // copied and lowered sixteen at a time, two-byte characters folded four
    // at a time where eight bytes in a row are theirs.
    int two_byte_word(const Window& w, const unsigned char* src, unsigned s, unsigned e, std::size_t base) {
        alignas(16) char folded[kWindow + 16];
        if (const int rc = short_two_byte_word(w, src, s, e, base, folded); rc != kByCharacter) return rc;
        std::uint64_t high = w.high & span_of(s, e);
        std::size_t size = 0;
        unsigned j = s;
        while (j < e) {
            const unsigned h = high != 0 ? static_cast<unsigned>(__builtin_ctzll(high)) : e;
            if (h > j) {
                for (unsigned k = j; k < h; k += 16) copy16_lowered(folded + size + (k - j), src + k);
                size += h - j;
                j = h;
                if (j == e) break;
            }
            std::uint64_t eight;
            std::memcpy(&eight, src + j, sizeof eight);
            if (j + 8 <= e && ((high >> j) & 0xFF) == 0xFF &&
                (eight & 0xC0E0C0E0C0E0C0E0ull) == 0x80C080C080C080C0ull) {
                bool known = true;
                for (unsigned c = 0; c < 4; ++c) {
                    const TwoByteFold f{fold_of(static_cast<unsigned>(eight >> (16 * c)),
                                                static_cast<unsigned>(eight >> (16 * c + 8)))};
                    known = known && f.known();
                    put2(folded + size, f);
                    size += f.size();
                    if (c == 0 && j == s) known = known && f.starts();
                }
                if (!known) return kByCharacter;
                j += 8;
            } else {
                const auto b0 = static_cast<unsigned char>(src[j]);
                const auto b1 = static_cast<unsigned char>(src[j + 1]);
                // A continuation byte after the character would be read with it.
                if (j + 1 >= e || (b0 & 0xE0) != 0xC0 || (b1 & 0xC0) != 0x80) return kByCharacter;
                const TwoByteFold f{fold_of(b0, b1)};
                if (!f.known() || (j == s && !f.starts())) return kByCharacter;
                put2(folded + size, f);
                size += f.size();
                j += 2;
            }
            high &= ~std::uint64_t{0} << j;
        }
        return hand_on(folded, size, base + s, base + e);
    }

    // The common word of a script written in two-byte characters: eight
    // characters at most, none of them ASCII, each folded to two bytes.
    // Folded without a branch on its length, which a scan of short words
    // would mispredict once a word: all eight slots are folded, those past
    // the word as two bytes that are not kept. kByCharacter for any other
    // word, which the loop above takes.
    int short_two_byte_word(const Window& w, const unsigned char* src, unsigned s, unsigned e, std::size_t base,
                            char* folded) {
        const unsigned bytes = e - s;
        const std::uint64_t span = span_of(s, e);
        if (bytes > 16 || (bytes & 1) != 0 || (w.high & span) != span) return kByCharacter;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + s));
        // Lead and continuation bytes in turn over the word's bytes.
        const __m128i shape = _mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xC0E0)));
        const auto pairs = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(shape, _mm_set1_epi16(static_cast<short>(0x80C0)))));
        const unsigned word_bytes = (1u << bytes) - 1;
        if ((pairs & word_bytes) != word_bytes) return kByCharacter;
        // Each character's slot in the two-byte table, from the lead's low
        // five bits and the continuation's low six.
        const __m128i lead = _mm_and_si128(x, _mm_set1_epi16(0x001F));
        const __m128i tail = _mm_and_si128(_mm_srli_epi16(x, 8), _mm_set1_epi16(0x003F));
        __m128i slot = _mm_or_si128(_mm_slli_epi16(lead, 6), tail);
        // Every character in the first one's run: the word is its own term.
        // (A lead of C0 or C1 gives a slot below 0x80, which is in no run.)
        if (const std::uint32_t run = runs_[static_cast<unsigned>(_mm_cvtsi128_si32(slot)) & 0x7FFu]; run != 0) {
            // The words of a text mostly share one run: its bounds are kept.
            if (run != last_run_) {
                last_run_ = run;
                below_run_ = _mm_set1_epi16(static_cast<short>((run & 0xFFFFu) - 1));
                above_run_ = _mm_set1_epi16(static_cast<short>((run >> 16) + 1));
            }
            const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(slot, below_run_), _mm_cmplt_epi16(slot, above_run_));
            const auto in_run = static_cast<unsigned>(_mm_movemask_epi8(inside));
            if ((in_run & word_bytes) == word_bytes) return hand_on(text_ + base + s, bytes, base + s, base + e);
        }
        // Slots past the word take the first character's, which is looked up
        // anyway: every slot then counts alike, with no branch on the length.
        const unsigned chars = bytes / 2;
        const __m128i lane = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
        const __m128i past = _mm_cmpgt_epi16(lane, _mm_set1_epi16(static_cast<short>(chars - 1)));
        const __m128i low_first = _mm_shufflelo_epi16(slot, 0);
        const __m128i first_everywhere = _mm_unpacklo_epi64(low_first, low_first);
        slot = _mm_or_si128(_mm_andnot_si128(past, slot), _mm_and_si128(past, first_everywhere));
        alignas(16) std::uint16_t slots[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(slots), slot);
        // The entries ANDed: known and two bytes each, or some one is not.
        const TwoByteFold first{g_two_byte_folds[slots[0]].load(std::memory_order_relaxed)};
        std::uint32_t all = first.bits;
        put2(folded, first);
#pragma GCC unroll 7
        for (unsigned c = 1; c < 8; ++c) {
            const std::uint32_t f = g_two_byte_folds[slots[c]].load(std::memory_order_relaxed);
            all &= f;
            put2(folded + 2 * c, TwoByteFold{f});
        }
        if ((all & TwoByteFold::kSizeMask) != (2u << TwoByteFold::kSizeShift) || !first.starts()) return kByCharacter;
        return hand_on(folded, bytes, base + s, base + e);
    }

    // The two-byte table's entry for the character of `lead` and `tail`; a
    // lead of C0 or C1 (an overlong form) finds no entry there.
    static std::uint32_t fold_of(unsigned lead, unsigned tail) {
        return g_two_byte_folds[((lead & 0x1Fu) << 6) | (tail & 0x3Fu)].load(std::memory_order_relaxed);
    }
    static void put2(char* out, TwoByteFold f) {
        const std::uint16_t two = f.folded();
        std::memcpy(out, &two, sizeof two);
    }
#endif

    const Asker& asker_;
    const AsciiClass* ascii_;
    RelayContext& relay_;
    const char* text_;
    int length_;
    std::string_view all_;
    const unsigned char* bytes_;
    std::size_t n_;
    const unsigned char* parts_;
#if QUORVANE_WINDOW_SCAN
    alignas(16) unsigned char tail_[2 * (kWindow + 16)];
    std::size_t tail_from_ = 0;
    const std::uint32_t* runs_ = nullptr;
    // The run of the last word checked against one, and the slots just
    // outside it in every lane.
    std::uint32_t last_run_ = 0;
    __m128i below_run_ = _mm_setzero_si128();
    __m128i above_run_ = _mm_setzero_si128();
#endif
};

}  // namespace

int scan_text(const Asker& asker, const AsciiClass* ascii, RelayContext& relay, const char* text, int length) {
    return Scan(asker, ascii, relay, text, length).run();
}

}  // namespace quorvane_storage::tokenizer::detail
