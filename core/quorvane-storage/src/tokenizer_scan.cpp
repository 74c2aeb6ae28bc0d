#include "tokenizer_scan.hpp"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include <quorvane_support/utf8.hpp>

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

}  // namespace

int scan_text(const Asker& asker, const AsciiClass* ascii, RelayContext& relay, const char* text, int length) {
    const std::string_view all(text, static_cast<std::size_t>(length));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t n = all.size();
    const unsigned char* parts = byte_parts(ascii);
    // The folded word is written through a plain pointer into storage kept
    // per thread, grown only for a longer word than any before.
    thread_local std::string storage(64, '\0');
    char* word = storage.data();
    std::size_t room = storage.size();
    const auto grow = [&](std::size_t needed) {
        while (room < needed) room *= 2;
        storage.resize(room);
        word = storage.data();
    };
    std::size_t at = 0;
    for (;;) {
        // Separators, up to the first character that begins a word.
        for (;;) {
            while (at < n && (parts[bytes[at]] & kByteSeparator) != 0) ++at;
            if (at >= n) return relay.result;
            if (bytes[at] < 0x80) break;
            const auto d = decode(all, at);
            if (!read_alike(bytes, n, at, d)) return through_unicode61(asker, relay, text, length, at);
            const CharClass c = char_class(d.scalar, asker);
            if (c.irregular()) return through_unicode61(asker, relay, text, length, at);
            if (c.kind() == CharClass::kStarts) break;
            at += d.length;
        }
        const std::size_t start = at;
        const int s = static_cast<int>(start);

        // Most words are lowercase ASCII up to an ASCII separator: their text
        // is their term, handed on where it lies.
        std::size_t run = at;
        while (run < n && (parts[bytes[run]] & kByteSelf) != 0) ++run;
        if (run > at && (run == n || (parts[bytes[run]] & kByteSeparator) != 0)) {
            at = run;
            const int rc = relay.token_callback(relay.fts5_context, 0, text + start, static_cast<int>(run - start), s,
                                                static_cast<int>(run));
            if (rc != SQLITE_OK) {
                relay.result = rc;
                return rc;
            }
            continue;
        }

        // The word, folded. It is its own single piece when it is ASCII, or
        // when no character of it is cut, changed by composition or "ß",
        // or composes with the one before it.
        if (run - at + 4 > room) grow(run - at + 4);
        std::memcpy(word, text + at, run - at);
        std::size_t size = run - at;
        at = run;
        bool ascii_only = true;
        bool single = true;
        std::size_t end = at;
        while (at < n) {
            // A folded character is at most four bytes.
            if (size + 4 > room) [[unlikely]] grow(size + 4);
            const unsigned char b = bytes[at];
            if (b < 0x80) {
                if (!ascii[b].word) break;
                word[size++] = ascii[b].folded;
                end = ++at;
                continue;
            }
            const auto d = decode(all, at);
            if (!read_alike(bytes, n, at, d)) return through_unicode61(asker, relay, text, length, start);
            const CharClass c = char_class(d.scalar, asker);
            if (c.irregular()) return through_unicode61(asker, relay, text, length, start);
            at += d.length;
            if (c.kind() == CharClass::kSeparator) break;
            end = at;
            if (c.dropped()) continue;
            if (!c.plain() || (size != 0 && !c.boundary())) single = false;
            ascii_only = false;
            size += encode_into(c.fold(), word + size);
        }

        if (size == 0) continue;
        const int e = static_cast<int>(end);
        int rc;
        if (ascii_only || single) {
            rc = relay.token_callback(relay.fts5_context, 0, word, static_cast<int>(size), s, e);
            if (rc != SQLITE_OK) relay.result = rc;
        } else {
            rc = relay_token(&relay, 0, word, static_cast<int>(size), s, e);
        }
        if (rc != SQLITE_OK) return rc;
    }
}

}  // namespace quorvane_storage::tokenizer::detail
