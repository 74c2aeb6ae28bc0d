#include "tokenizer_scan.hpp"

#include <sqlite3.h>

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

}  // namespace

int scan_text(const Asker& asker, const AsciiClass* ascii, RelayContext& relay, const char* text, int length) {
    const std::string_view all(text, static_cast<std::size_t>(length));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t n = all.size();
    thread_local std::string word;
    std::size_t at = 0;
    for (;;) {
        // Separators, up to the first character that begins a word.
        std::size_t start = 0;
        for (;;) {
            if (at >= n) return relay.result;
            const unsigned char b = bytes[at];
            if (b < 0x80) {
                if (ascii[b].word) break;
                ++at;
                continue;
            }
            const auto d = decode(all, at);
            if (!read_alike(bytes, n, at, d)) return through_unicode61(asker, relay, text, length, at);
            const CharClass c = char_class(d.scalar, asker);
            if (c.irregular()) return through_unicode61(asker, relay, text, length, at);
            if (c.kind() == CharClass::kStarts) break;
            at += d.length;
        }
        start = at;

        // The word, folded. It is its own single piece when it is ASCII, or
        // when no character of it is cut, changed by composition or "ß",
        // or composes with the one before it.
        word.clear();
        bool ascii_only = true;
        bool single = true;
        std::size_t end = at;
        while (at < n) {
            const unsigned char b = bytes[at];
            if (b < 0x80) {
                if (!ascii[b].word) break;
                word.push_back(ascii[b].folded);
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
            if (!c.plain() || (!word.empty() && !c.boundary())) single = false;
            ascii_only = false;
            char encoded[4];
            word.append(encoded, encode_into(c.fold(), encoded));
        }

        if (word.empty()) continue;
        const int s = static_cast<int>(start), e = static_cast<int>(end);
        int rc;
        if (ascii_only || single) {
            rc = relay.token_callback(relay.fts5_context, 0, word.data(), static_cast<int>(word.size()), s, e);
            if (rc != SQLITE_OK) relay.result = rc;
        } else {
            rc = relay_token(&relay, 0, word.data(), static_cast<int>(word.size()), s, e);
        }
        if (rc != SQLITE_OK) return rc;
    }
}

}  // namespace quorvane_storage::tokenizer::detail
