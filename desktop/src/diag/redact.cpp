/*
 * Scrubs text in a fixed chain: bound the input and shorten the home folder, blank control
 * characters, drop quoted content, collapse paths, judge each word, then cut the result. The order
 * matters, because later stages rely on the marks of earlier ones: a path ends at the ellipsis
 * left by a dropped quote, and a word holding a path marker is not examined again. The chain works
 * on UTF-32, so one index is one character. The smaller exported helpers each serve callers that
 * need a single step, and the cached home folder is the only state kept between calls.
 */
#include "diag/redact.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "quorvane_support/utf8.hpp"

namespace quorvane::diag::redact {

namespace utf8 = quorvane_support::utf8;

namespace {

constexpr char32_t kEllipsis = U'\u2026';
constexpr std::u32string_view kPath = U"<path>";

#ifndef QUORVANE_DOWNLOAD_HOST
#define QUORVANE_DOWNLOAD_HOST "downloads.quorvane.app"
#endif

// Last labels that mark a file name, so "main.rs" stays while "example.com" is taken for a host.
// Entries must be lower case, because is_host_name lowers the label before looking it up.
constexpr std::array<std::string_view, 37> kExtensions = {
    "bin", "gguf", "json", "log", "ips", "txt", "onnx", "sqlite", "partial", "rs",
    "ts", "js", "md", "so", "dylib", "dll", "exe", "app", "zip", "tmp",
    "lock", "db", "wal", "shm", "plist", "toml", "svelte", "html", "css", "png",
    "wav", "ogg", "opus", "pcm", "mp3", "m4a", "spool"};

bool is_alnum(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool ends_with(const std::u32string& s, std::u32string_view tail) {
    return s.size() >= tail.size() && std::u32string_view(s).substr(s.size() - tail.size()) == tail;
}

void trim_trailing_space(std::u32string& s) {
    while (!s.empty() && is_space(s.back())) s.pop_back();
}

// Compares one character with one byte, so b must be ASCII; only A to Z are folded.
bool equals_ascii_ci(std::u32string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Stage 2: quoted content becomes "…"; an unclosed quote drops the rest.
std::u32string drop_quoted(const std::u32string& s) {
    std::u32string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = s[i];
        // An apostrophe after a letter or digit belongs to the word, so "can't" passes through,
        // while the one in "open 'a'" starts a quote.
        const bool opening = c == '"' || c == '`' || c == 0xAB || c == 0x2018 || c == 0x201C ||
                             (c == '\'' && (i == 0 || !is_alnum(s[i - 1])));
        if (!opening) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(c);
        out.push_back(kEllipsis);
        // A backtick quote introduced by "of" ends the output at once, even if a closing backtick
        // follows: "index 3 of `ab` x" gives "index 3 of `…". Quoted text that holds backticks of
        // its own therefore cannot end the quote early. The copy t is stripped of the two
        // characters just added so that the word before them can be tested.
        if (c == '`') {
            std::u32string t = out;
            while (!t.empty() && (t.back() == kEllipsis || t.back() == '`')) t.pop_back();
            trim_trailing_space(t);
            if (t == U"of" || ends_with(t, U" of")) return out;
        }
        const char32_t close = c == 0xAB ? 0xBB : c == 0x2018 ? 0x2019 : c == 0x201C ? 0x201D : c;
        std::size_t found = n;
        for (std::size_t j = i + 1; j < n;) {
            // A backslash hides the next character, so an escaped quote does not close. One at the
            // very end moves j past n, which simply ends the search.
            if (s[j] == '\\') {
                j += 2;
                continue;
            }
            if (s[j] == close) {
                // An apostrophe with a letter or digit after it does not close the quote: 'don't
                // go' ends at the last mark, not inside the word.
                if (close != '\'' || j + 1 == n || !is_alnum(s[j + 1])) {
                    found = j;
                    break;
                }
            }
            ++j;
        }
        if (found == n) return out;
        out.push_back(close);
        i = found + 1;
    }
    return out;
}

// Characters after which a path may begin. The slash in "and/or" follows a letter, so it starts no
// path.
bool path_boundary(char32_t c) {
    switch (c) {
        case ' ': case '"': case '\'': case '(': case ',': case ':':
        case '<': case '=': case '[': case '{': case '`':
            return true;
        default:
            return false;
    }
}

bool starts_file_scheme(const std::u32string& s, std::size_t i) {
    static constexpr std::string_view scheme = "file://";
    if (s.size() - i < scheme.size()) return false;
    return equals_ascii_ci(std::u32string_view(s).substr(i, scheme.size()), scheme);
}

bool path_starts(const std::u32string& s, std::size_t i) {
    // Tested before the boundary rule, so a file URL is taken even in the middle of a word.
    if (starts_file_scheme(s, i)) return true;
    const bool blocked = i != 0 && (!path_boundary(s[i - 1]) || (s[i - 1] == ':' && s[i] == '/'));
    if (blocked) return false;
    const char32_t c = s[i];
    const char32_t next = i + 1 < s.size() ? s[i + 1] : 0;
    const char32_t after = i + 2 < s.size() ? s[i + 2] : 0;
    if (c == '/') return true;
    if (c == '~' && (next == '/' || next == '\\')) return true;
    if (ascii_letter(c) && next == ':' && (after == '/' || after == '\\')) return true;
    if (c == '\\' && next == '\\') return true;
    return false;
}

// Whether the separator at j still belongs to the path: the text after it
// looks like more of a path (a slash, or a short file extension).
bool separator_continues_path(const std::u32string& s, std::size_t j) {
    // Collects the text after the separator up to a closing mark or a colon with a space, then
    // judges it as a whole. After "/a/b" the text ", c.txt" continues the path, while ", not
    // found" does not.
    std::u32string collected;
    int depth = 0;
    for (std::size_t k = j + 1; k < s.size(); ++k) {
        const char32_t c = s[k];
        if (c == ')') {
            if (depth == 0) break;
            --depth;
        } else if (c == '(') {
            ++depth;
        } else if (c == '"' || c == '>' || c == ']' || c == '`' || c == kEllipsis || c == '}') {
            break;
        } else if (c == ':' && k + 1 < s.size() && s[k + 1] == ' ') {
            break;
        }
        collected.push_back(c);
    }
    trim_trailing_space(collected);
    if (collected.find_first_of(U"/\\") != std::u32string::npos) return true;
    const auto dot = collected.rfind('.');
    if (dot == std::u32string::npos) return false;
    // An extension has 1 to 5 ASCII letters or digits; a longer ending, or a dot at the end of a
    // sentence, does not count.
    const std::size_t ext_len = collected.size() - dot - 1;
    if (ext_len < 1 || ext_len > 5) return false;
    for (std::size_t k = dot + 1; k < collected.size(); ++k) {
        if (!ascii_letter(collected[k]) && !ascii_digit(collected[k])) return false;
    }
    return true;
}

// Returns the index just past the path. A plain space does not end it, since folder names may hold
// spaces, so "/a/b failed" is swallowed whole; dropping too much is preferred to leaving part of a
// path.
std::size_t path_end(const std::u32string& s, std::size_t i) {
    int depth = 0;
    const std::size_t n = s.size();
    std::size_t j = i;
    while (j < n) {
        const char32_t c = s[j];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A bracket opened before the path closes it: "(/a/b)" keeps its last bracket, while
            // "/a/b(1)" is taken whole.
            if (depth == 0) return j;
            --depth;
        } else if (c == '"' || c == '>' || c == ']' || c == '`' || c == '}' || c == kEllipsis) {
            return j;
        } else if (c == '\'') {
            // Lets a name such as "/srv/o'x/y" run on, while an apostrophe beside a space or at
            // the end of the text stops the path.
            const bool inside_word = j > 0 && j + 1 < n && is_alnum(s[j - 1]) && is_alnum(s[j + 1]);
            if (!inside_word) return j;
        } else if (c == ' ') {
            // In "/tmp/x (os error 2)" the bracketed text holds no slash or extension, so the path
            // ends here and the error number stays readable.
            if (j + 1 < n && s[j + 1] == '(' && !separator_continues_path(s, j)) return j;
        } else if (c == ',' || c == ':' || c == ';') {
            // Punctuation at the very end is left outside the path: "/a/b:" becomes "<path>:".
            if (j + 1 == n) return j;
            if (s[j + 1] == ' ' && !separator_continues_path(s, j)) return j;
        }
        ++j;
    }
    return n;
}

// Stage 3: every path becomes one "<path>".
std::u32string drop_paths(const std::u32string& s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!path_starts(s, i)) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        // None of the characters that can start a path is one path_end stops at, so j is always
        // beyond i and the loop advances.
        const std::size_t j = path_end(s, i);
        if (!ends_with(out, kPath)) out.append(kPath);
        i = j;
    }
    return out;
}

bool is_ipv4_u32(std::u32string_view t) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = t.find('.', start);
        const std::u32string_view part =
            t.substr(start, dot == std::u32string_view::npos ? std::u32string_view::npos : dot - start);
        if (part.empty() || part.size() > 3) return false;
        for (char32_t c : part) {
            if (!ascii_digit(c)) return false;
        }
        ++parts;
        if (dot == std::u32string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_host_name(std::u32string_view h) {
    std::size_t labels = 0;
    std::size_t start = 0;
    std::u32string_view last;
    while (true) {
        const std::size_t dot = h.find('.', start);
        const std::u32string_view label =
            h.substr(start, dot == std::u32string_view::npos ? std::u32string_view::npos : dot - start);
        if (label.empty()) return false;
        for (char32_t c : label) {
            if (!ascii_letter(c) && !ascii_digit(c) && c != '-') return false;
        }
        ++labels;
        last = label;
        if (dot == std::u32string_view::npos) break;
        start = dot + 1;
    }
    // A host needs two labels and a last one of 2 to 24 letters, so "localhost" and "v1.2" are not
    // hosts here.
    if (labels < 2 || last.size() < 2 || last.size() > 24) return false;
    std::string lower;
    for (char32_t c : last) {
        if (!ascii_letter(c)) return false;
        lower.push_back(static_cast<char>(ascii_lower(c)));
    }
    return std::find(kExtensions.begin(), kExtensions.end(), lower) == kExtensions.end();
}

bool is_edge_punct(char32_t c) {
    switch (c) {
        case '!': case '(': case ')': case ',': case '.': case ':': case ';':
        case '<': case '>': case '?': case '[': case ']': case '{': case '}':
            return true;
        default:
            return false;
    }
}

// Judges one word without its edge punctuation and returns it unchanged, as "<url>" or as
// "<token>". The first matching rule decides, so a URL that also looks like a token is reported as
// a URL.
std::u32string redact_core(std::u32string_view core) {
    static const std::u32string url = U"<url>";
    if (const auto scheme = core.find(U"://"); scheme != std::u32string_view::npos) {
        const auto rest = core.substr(scheme + 3);
        const auto end = rest.find_first_of(U"/?:#");
        const auto host = rest.substr(0, end);
        if (equals_ascii_ci(host, download_host())) return std::u32string(core);
        return url;
    }
    if (core.size() >= 4 && equals_ascii_ci(core.substr(0, 4), "www.")) return url;
    if (const auto p = core.find(':'); p != std::u32string_view::npos) {
        if (p != 0) {
            std::size_t digits = 0;
            while (p + 1 + digits < core.size() && ascii_digit(core[p + 1 + digits])) ++digits;
            const std::size_t after = p + 1 + digits;
            if (digits >= 1 && digits <= 5 && (after == core.size() || core[after] == '/')) {
                const auto host = core.substr(0, p);
                if (is_ipv4_u32(host) || host == U"localhost" || is_host_name(host)) return url;
            }
        }
    } else if (is_ipv4_u32(core) || is_host_name(core)) {
        return url;
    }
    if (const auto at = core.find('@'); at != std::u32string_view::npos && at > 0 &&
                                        core.find('.', at + 1) != std::u32string_view::npos) {
        return url;
    }
    // A token has at least 20 characters, all from the allowed set, with both a letter and a
    // digit; a long plain word without digits therefore stays.
    if (core.size() >= 20) {
        bool letter = false, digit = false, allowed = true;
        for (char32_t c : core) {
            if (ascii_letter(c)) {
                letter = true;
            } else if (ascii_digit(c)) {
                digit = true;
            } else if (!(c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_')) {
                allowed = false;
                break;
            }
        }
        if (allowed && letter && digit) return U"<token>";
    }
    return std::u32string(core);
}

// Stages 4 and 5: each space-separated word loses URLs, hosts, addresses and
// tokens; the spaces stay where they were.
std::u32string redact_words(const std::u32string& s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t space = s.find(' ', start);
        const std::u32string_view word = std::u32string_view(s).substr(
            start, space == std::u32string::npos ? std::u32string::npos : space - start);
        if (word.find(kPath) != std::u32string_view::npos) {
            out.append(word);
        } else {
            // Edge punctuation is set aside and put back, so "(example.com)," becomes "(<url>),".
            // Empty words between two spaces and words made of punctuation alone never reach
            // redact_core.
            std::size_t lead = 0;
            while (lead < word.size() && is_edge_punct(word[lead])) ++lead;
            std::size_t tail = word.size();
            while (tail > lead && is_edge_punct(word[tail - 1])) --tail;
            out.append(word.substr(0, lead));
            if (tail > lead) out.append(redact_core(word.substr(lead, tail - lead)));
            out.append(word.substr(tail));
        }
        if (space == std::u32string::npos) break;
        out.push_back(' ');
        start = space + 1;
    }
    return out;
}

}  // namespace

std::string home_only(std::string_view text, std::string_view home) {
    while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
    // Also stops an empty home, or one that was only "/", from being searched for: an empty text
    // matches at every position and the loop would not end.
    if (home.size() < 2) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (true) {
        const std::size_t hit = text.find(home, i);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(i, hit - i));
        out.push_back('~');
        i = hit + home.size();
    }
    out.append(text.substr(i));
    return out;
}

// Other characters are dropped, not replaced, and do not count towards n: "a/b" gives "ab". Spaces
// count before the trim, so the result can be shorter than n.
std::string plain(std::string_view text, std::size_t n) {
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < n;) {
        const auto d = utf8::decode(text, i);
        i += d.length;
        const char32_t c = d.scalar;
        const bool keep = ascii_letter(c) || ascii_digit(c) || c == ' ' || c == '(' || c == ')' ||
                          c == '+' || c == ',' || c == '-' || c == '.' || c == ':' || c == '_';
        if (keep) {
            kept.push_back(static_cast<char>(c));
            ++count;
        }
    }
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = kept.find_last_not_of(' ');
    return kept.substr(first, last - first + 1);
}

std::string cut(std::string_view text, std::size_t n) {
    if (utf8::scalar_count(text) <= n) return std::string(text);
    std::string out;
    std::size_t i = 0;
    // Adding to kept avoids n - 1, which would wrap at zero. With n = 3, "abcd" keeps "ab" and
    // gains the ellipsis; with n = 0 the result is empty.
    for (std::size_t kept = 0; kept + 1 < n && i < text.size(); ++kept) {
        i += utf8::decode(text, i).length;
    }
    out.append(utf8::sanitize(text.substr(0, i)));
    if (n > 0) utf8::append(out, kEllipsis);
    return out;
}

bool is_ipv4(std::string_view text) { return is_ipv4_u32(utf8::to_utf32(text)); }

// Matching is case-sensitive and the first hit wins, so moving a test can change the kind of a
// message that fits several. The results are literals and stay valid after the message is gone.
std::string_view panic_kind(std::string_view m) {
    const auto has = [m](std::string_view s) { return m.find(s) != std::string_view::npos; };
    const auto begins = [m](std::string_view s) { return m.substr(0, s.size()) == s; };
    if (has("is not a char boundary")) return "char_boundary";
    if (has("byte index") && has("out of bounds")) return "str_out_of_bounds";
    if (has("slice index starts at") || has("range end index") || has("range start index") ||
        has("begin <= end")) {
        return "slice_index";
    }
    if (has("index out of bounds") || has("_M_range_check")) return "index_out_of_bounds";
    // The messages of the C++ runtime for an empty optional and a held error.
    if (begins("bad optional access")) return "unwrap_none";
    if (begins("bad variant access") || begins("bad expected access")) return "unwrap_err";
    if (begins("assertion") || has("Assertion")) return "assertion";
    if (has("attempt to") && has("overflow")) return "overflow";
    if (has("divide by zero") || has("divisor of zero")) return "div_zero";
    if (has("already borrowed") || has("already mutably borrowed")) return "refcell";
    if (has("PoisonError") || has("poisoned")) return "poisoned";
    return "other";
}

std::string redact(std::string_view text, std::string_view home) {
    // Stage 1: bound, home folder, control characters.
    std::string bounded;
    {
        std::size_t i = 0;
        // Bounding the input here also bounds the work of the path stage, which may rescan the
        // rest of the text at each separator.
        for (std::size_t count = 0; count < 2000 && i < text.size(); ++count) {
            i += utf8::decode(text, i).length;
        }
        // The home folder goes first; a "~/x" that results is still recognised as a path later.
        bounded = home_only(utf8::sanitize(text.substr(0, i)), home);
    }
    std::u32string s = utf8::to_utf32(bounded);
    for (char32_t& c : s) {
        // Words are split at plain spaces only, so tabs and line breaks must become spaces for the
        // words around them to be judged separately.
        if (c < 32 || (c >= 127 && c <= 159)) c = ' ';
    }
    s = drop_quoted(s);
    s = drop_paths(s);
    s = redact_words(s);
    return cut(utf8::from_utf32(s), 200);
}

// Initialised once, even with several threads, so later changes to the environment are not seen. A
// value that is not valid UTF-8 is passed over as if unset.
const std::string& home() {
    static const std::string cached = [] {
        for (const char* name : {"HOME", "USERPROFILE"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && utf8::is_valid(value)) return std::string(value);
        }
        return std::string();
    }();
    return cached;
}

std::string_view download_host() { return QUORVANE_DOWNLOAD_HOST; }

}  // namespace quorvane::diag::redact
