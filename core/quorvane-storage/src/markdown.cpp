#include "quorvane_storage/markdown.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "quorvane_support/utf8.hpp"

namespace quorvane_storage::markdown {

namespace {

namespace utf8 = quorvane_support::utf8;

bool is_numeric(char32_t c) {
    if (c >= U'0' && c <= U'9') return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_word(char32_t c) {
    if (c < 0x80) {
        return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') ||
               (c >= U'A' && c <= U'Z');
    }
    return u_isUAlphabetic(static_cast<UChar32>(c)) ||
           (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

enum Mark : unsigned { underline = 1, bold = 2, strike = 4, emphasis = 8 };

// The characters of a line that holds only ASCII: the bytes themselves.
class AsciiChars {
public:
    explicit AsciiChars(std::string_view text) : text_(text) {}
    std::size_t size() const { return text_.size(); }
    char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(text_[i]); }
    void copy(std::size_t i, std::string& out) const { out.push_back(text_[i]); }

private:
    std::string_view text_;
};

// The characters of any other line, decoded once, with the byte offset of
// each so that the output copies the original bytes (ill-formed ones too).
template <class Index>
class DecodedChars {
public:
    explicit DecodedChars(std::string_view text) : text_(text) {
        chars_.reserve(text.size());
        offsets_.reserve(text.size() + 1);
        for (std::size_t at = 0; at < text.size();) {
            const auto d = utf8::decode(text, at);
            chars_.push_back(d.scalar);
            offsets_.push_back(static_cast<Index>(at));
            at += d.length;
        }
        offsets_.push_back(static_cast<Index>(text.size()));
    }
    std::size_t size() const { return chars_.size(); }
    char32_t operator[](std::size_t i) const { return chars_[i]; }
    void copy(std::size_t i, std::string& out) const {
        out.append(text_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]);
    }

private:
    std::string_view text_;
    std::vector<char32_t> chars_;
    std::vector<Index> offsets_;
};

// The inline pass. Read literally, the rules search forward for a closer
// from every opener, which is quadratic on a line of unclosed openers. Two
// facts make it linear:
// - whether position k can close a mark does not depend on the range being
//   scanned (but for one case of underscore emphasis, see emphasis_closer);
// - the scan visits positions strictly left to right, nested ranges
//   included, so the closer searches of one kind start at increasing
//   positions.
// So each kind keeps the answer of its last search: a later search that
// starts at or before that answer has the same answer, and any other one
// starts past every position searched before. Each kind's searches together
// read the line once.
template <class Chars>
class Stripper {
public:
    explicit Stripper(const Chars& chars, std::size_t bytes) : c_(chars), n_(chars.size()) {
        out_.reserve(bytes);
    }

    std::string run() && {
        strip(0, n_, 0);
        return std::move(out_);
    }

private:
    struct Search {
        std::size_t from = 0;
        std::size_t found = 0;
        bool done = false;
    };

    // The first k >= from at which `closes(k)` holds, or n_ when none does.
    template <class Test>
    std::size_t first(Search& last, std::size_t from, Test closes) const {
        if (last.done && from >= last.from && last.found >= from) return last.found;
        std::size_t k = from;
        while (k < n_ && !closes(k)) ++k;
        last = {from, k, true};
        return k;
    }

    bool at(std::size_t i, char32_t c) const { return i < n_ && c_[i] == c; }

    bool closes_underline(std::size_t k) const {
        return at(k, U'<') && at(k + 1, U'/') && at(k + 2, U'u') && at(k + 3, U'>');
    }

    // "**" or "~~" at k after a character that is not white space.
    bool closes_pair(std::size_t k, char32_t d) const {
        return at(k, d) && at(k + 1, d) && !is_white_space(c_[k - 1]);
    }

    // "_" at k after a non-space, not followed by a word character on the line.
    bool closes_emphasis(std::size_t k) const {
        return at(k, U'_') && !is_white_space(c_[k - 1]) && (k + 1 == n_ || !is_word(c_[k + 1]));
    }

    // The first closer of underscore emphasis in [from, to - 1]. The last
    // position of a range also closes when the character after it (outside
    // the range) is a word character, so it is tested on its own.
    std::size_t emphasis_closer(std::size_t from, std::size_t to) {
        const std::size_t k = first(emphasis_, from, [this](std::size_t i) { return closes_emphasis(i); });
        if (k < to) return k;
        const std::size_t last = to - 1;
        if (last >= from && c_[last] == U'_' && !is_white_space(c_[last - 1])) return last;
        return n_;
    }

    // Marks do not nest inside themselves, so the recursion is at most four
    // levels deep.
    void strip(std::size_t from, std::size_t to, unsigned open) {
        while (from < to) {
            const char32_t c = c_[from];
            if (c == U'<' && !(open & underline) && to - from >= 7 && c_[from + 1] == U'u' &&
                c_[from + 2] == U'>') {
                const std::size_t k =
                    first(underline_, from + 3, [this](std::size_t i) { return closes_underline(i); });
                if (k + 4 <= to) {
                    strip(from + 3, k, open | underline);
                    from = k + 4;
                    continue;
                }
            }
            if ((c == U'*' || c == U'~') && to - from > 2 && c_[from + 1] == c &&
                !is_white_space(c_[from + 2])) {
                const unsigned mark = c == U'*' ? bold : strike;
                if (!(open & mark)) {
                    const std::size_t k = first(c == U'*' ? bold_ : strike_, from + 3,
                                                [this, c](std::size_t i) { return closes_pair(i, c); });
                    if (k + 2 <= to) {
                        strip(from + 2, k, open | mark);
                        from = k + 2;
                        continue;
                    }
                }
            }
            if (c == U'_' && !(open & emphasis) && to - from > 2 &&
                (from == 0 || !is_word(c_[from - 1])) && !is_white_space(c_[from + 1])) {
                const std::size_t k = emphasis_closer(from + 2, to);
                if (k < to) {
                    strip(from + 1, k, open | emphasis);
                    from = k + 1;
                    continue;
                }
            }
            c_.copy(from, out_);
            ++from;
        }
    }

    const Chars& c_;
    std::size_t n_;
    Search underline_, bold_, strike_, emphasis_;
    std::string out_;
};

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string_view block_content(std::string_view line) {
    bool indented = false;
    for (;;) {
        if (line.starts_with('\t')) {
            line.remove_prefix(1);
        } else if (line.starts_with("    ")) {
            line.remove_prefix(4);
        } else {
            break;
        }
        indented = true;
    }
    // An indented heading or quote is not one.
    if (!indented) {
        if (line.starts_with("## ")) return line.substr(3);
        if (line.starts_with("# ") || line.starts_with("> ")) return line.substr(2);
    }
    if (line.starts_with("* ") || line.starts_with("- ") || line.starts_with("+ ")) {
        std::string_view rest = line.substr(2);
        if (rest.starts_with("[ ]") || rest.starts_with("[x]") || rest.starts_with("[X]")) {
            rest.remove_prefix(3);
            if (rest.starts_with(' ')) rest.remove_prefix(1);
        }
        return rest;
    }
    std::size_t digits_end = 0;
    while (digits_end < line.size()) {
        const auto d = utf8::decode(line, digits_end);
        if (!d.valid || !is_numeric(d.scalar)) break;
        digits_end += d.length;
    }
    if (digits_end > 0 && line.substr(digits_end).starts_with(". ")) {
        return line.substr(digits_end + 2);
    }
    return line;
}

std::string strip_inline(std::string_view text) {
    if (text.find_first_of("<*~_") == std::string_view::npos) return std::string(text);
    if (is_ascii(text)) {
        const AsciiChars chars(text);
        return Stripper<AsciiChars>(chars, text.size()).run();
    }
    if (text.size() < std::numeric_limits<std::uint32_t>::max()) {
        const DecodedChars<std::uint32_t> chars(text);
        return Stripper<DecodedChars<std::uint32_t>>(chars, text.size()).run();
    }
    const DecodedChars<std::size_t> chars(text);
    return Stripper<DecodedChars<std::size_t>>(chars, text.size()).run();
}

std::string plain_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out += strip_inline(block_content(line));
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

}  // namespace quorvane_storage::markdown
