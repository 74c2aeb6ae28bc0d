/*
 * Turns the normalizer part of a tokenizer's JSON into a list of text rewrites. read_normalizer
 * picks a class by the node's type, checks its settings and appends an instance, so a bad setting
 * is reported while the file is read. A Sequence recurses into the same list, which keeps file
 * order. The apply methods have no way to report an error, so a rewrite that cannot go on hands
 * back the text it has.
 */
#include "normalizers.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

// The header needs the code unit width before it is included; 8 makes the plain pcre2 names work
// on bytes, as UTF-8 strings need.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "json_fields.hpp"
#include "precompiled.hpp"
#include "white_space.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ml::detail {

using quorvane_support::fail;
using quorvane_support::Result;
using nlohmann::json;

namespace {

// Base64 as the file carries the charsmap (standard alphabet, padded).
Result<std::string, std::string> base64_decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(in.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t i = 0;
    // Each character adds 6 bits, and a byte leaves as soon as 8 are held. For "TWFu", T (19) and
    // W (22) make 12 bits worth 1238; shifted right by 4 that is 77, "M", and the 4 bits left over
    // begin the next byte. Bits already written stay in acc, so the mask cuts them off.
    for (; i < in.size() && in[i] != '='; ++i) {
        const int v = value(in[i]);
        if (v < 0) return fail(std::string("precompiled charsmap is not base64"));
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Once padding starts only more padding may follow; without this check, data after a "=" would
    // be dropped unnoticed.
    for (; i < in.size(); ++i) {
        if (in[i] != '=') return fail(std::string("precompiled charsmap is not base64"));
    }
    return out;
}

// ICU replaces ill-formed UTF-8 with U+FFFD here, so a round trip through to_icu and from_icu can
// change such text.
icu::UnicodeString to_icu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string from_icu(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

class PrecompiledNormalizer final : public Normalizer {
public:
    explicit PrecompiledNormalizer(PrecompiledMap map) : map_(std::move(map)) {}
    std::string apply(std::string text) const override { return map_.normalize(text); }

private:
    PrecompiledMap map_;
};

class LiteralReplace final : public Normalizer {
public:
    LiteralReplace(std::string pattern, std::string content) : pattern_(std::move(pattern)), content_(std::move(content)) {}
    std::string apply(std::string text) const override {
        // An empty pattern is found at every position and would not move the search on, so the
        // loop would not end.
        if (pattern_.empty()) return text;
        std::string out;
        std::size_t at = 0;
        // The search resumes after the match in the source text, so inserted content is not
        // scanned again: replacing "aa" with "a" turns "aaaa" into "aa", not "a".
        for (std::size_t hit; (hit = text.find(pattern_, at)) != std::string::npos; at = hit + pattern_.size()) {
            out.append(text, at, hit - at);
            out.append(content_);
        }
        out.append(text, at);
        return out;
    }

private:
    std::string pattern_, content_;
};

// Owns the compiled pattern and frees it in the destructor, which is why copying is deleted: two
// owners would free it twice. Matching leaves the compiled pattern unchanged, so each apply call
// makes its own match data for the changing state. The content is inserted literally, with no
// group references expanded.
class RegexReplace final : public Normalizer {
public:
    static Result<std::unique_ptr<Normalizer>, std::string> create(const std::string& pattern, std::string content) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
        if (re == nullptr) {
            PCRE2_UCHAR buffer[256];
            pcre2_get_error_message(code, buffer, sizeof buffer);
            return fail("Replace pattern " + named(pattern) + ": " + reinterpret_cast<const char*>(buffer));
        }
        // The constructor is private, so make_unique cannot reach it; create is the way in, and it
        // passes on only a pattern that compiled.
        return std::unique_ptr<Normalizer>(new RegexReplace(re, std::move(content)));
    }
    ~RegexReplace() override { pcre2_code_free(re_); }
    RegexReplace(const RegexReplace&) = delete;
    RegexReplace& operator=(const RegexReplace&) = delete;

    std::string apply(std::string text) const override {
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(re_, nullptr);
        if (md == nullptr) return text;
        std::string out;
        PCRE2_SIZE at = 0;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        // The bound includes text.size(), so a pattern can also match the empty end. Replacing
        // "x*" with "-" in "ab" gives "-a-b-": an empty match before each letter and one at the
        // end.
        while (at <= text.size()) {
            const int rc = pcre2_match(re_, subject, text.size(), at, PCRE2_NO_UTF_CHECK, md, nullptr);
            // A negative result means no match or a matching error; both end the loop, and the
            // rest of the text is copied as it stands.
            if (rc < 0) break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            out.append(text, at, ov[0] - at);
            out.append(content_);
            if (ov[1] == ov[0]) {
                // An empty match: copy one character and go on past it.
                if (ov[1] >= text.size()) {
                    at = text.size() + 1;
                    break;
                }
                // Without this step the next match would start at the same place and be empty
                // again. Going on by a whole character keeps the start offset on a UTF-8 boundary.
                const auto d = quorvane_support::utf8::decode(text, ov[1]);
                out.append(text, ov[1], d.length);
                at = ov[1] + d.length;
            } else {
                at = ov[1];
            }
        }
        if (at < text.size()) out.append(text, at);
        pcre2_match_data_free(md);
        return out;
    }

private:
    RegexReplace(pcre2_code* re, std::string content) : re_(re), content_(std::move(content)) {}
    pcre2_code* re_;
    std::string content_;
};

class StripNormalizer final : public Normalizer {
public:
    StripNormalizer(bool left, bool right) : left_(left), right_(right) {}
    std::string apply(std::string text) const override {
        std::size_t begin = 0, end = text.size();
        if (left_) {
            while (begin < end) {
                const auto d = quorvane_support::utf8::decode(text, begin);
                if (!is_space(d.scalar)) break;
                begin += d.length;
            }
        }
        // If the left pass consumed everything, begin equals end and this loop is skipped, leaving
        // an empty result.
        if (right_) {
            while (end > begin) {
                // The last byte may belong to a longer character, so the start of that character
                // is found before decoding.
                std::size_t start = quorvane_support::utf8::floor_boundary(text, end - 1);
                const auto d = quorvane_support::utf8::decode(text, start);
                if (!is_space(d.scalar)) break;
                end = start;
            }
        }
        return text.substr(begin, end - begin);
    }

private:
    bool left_, right_;
};

class LowercaseNormalizer final : public Normalizer {
public:
    std::string apply(std::string text) const override {
        icu::UnicodeString s = to_icu(text);
        // The root locale keeps the result independent of the machine's settings; a Turkish
        // locale, for one, would turn "I" into a dotless "ı".
        s.toLower(icu::Locale::getRoot());
        return from_icu(s);
    }
};

// Holds one of ICU's shared normalizer instances, which ICU owns, so the pointer is not deleted
// here.
class UnicodeFormNormalizer final : public Normalizer {
public:
    explicit UnicodeFormNormalizer(const icu::Normalizer2* form) : form_(form) {}
    std::string apply(std::string text) const override {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString s = form_->normalize(to_icu(text), status);
        // to_icu made a copy, so the original text is still whole and can be returned when ICU
        // fails.
        return U_SUCCESS(status) ? from_icu(s) : text;
    }

private:
    const icu::Normalizer2* form_;
};
}  // namespace

// Entries are appended as they are read, so after an error `out` may still hold those that came
// before the bad node.
Result<void, std::string> read_normalizer(const json& node, NormalizerList& out, int depth) {
    if (node.is_null()) return {};
    if (!node.is_object()) return fail(std::string("normalizer is not an object"));
    auto type = string_field(node, "type", "normalizer");
    if (!type) return fail(type.error());
    const std::string& t = *type;
    // A Sequence is accepted at depths 0 to 3. At depth 4 it fails this test and falls through to
    // the unsupported error at the end, which bounds the recursion on a deeply nested file.
    if (t == "Sequence" && depth < 4) {
        auto list = field(node, "normalizers", "Sequence normalizer");
        if (!list) return fail(list.error());
        if (!(*list)->is_array()) return fail(std::string("Sequence normalizer `normalizers` is not a list"));
        for (const json& inner : **list) {
            auto r = read_normalizer(inner, out, depth + 1);
            if (!r) return r;
        }
        return {};
    }
    if (t == "Precompiled") {
        auto it = node.find("precompiled_charsmap");
        std::string blob;
        if (it != node.end() && !it->is_null()) {
            if (!it->is_string()) return fail(std::string("Precompiled `precompiled_charsmap` is not a string"));
            auto bytes = base64_decode(it->get_ref<const std::string&>());
            if (!bytes) return fail(bytes.error());
            blob = std::move(*bytes);
        }
        // With a missing or null charsmap the blob is still empty here, and from_bytes decides
        // whether that is acceptable.
        auto map = PrecompiledMap::from_bytes(blob);
        if (!map) return fail(map.error());
        out.push_back(std::make_unique<PrecompiledNormalizer>(std::move(*map)));
        return {};
    }
    if (t == "Replace") {
        auto content = string_field(node, "content", "Replace normalizer");
        if (!content) return fail(content.error());
        auto pattern = field(node, "pattern", "Replace normalizer");
        if (!pattern) return fail(pattern.error());
        const json& p = **pattern;
        // Requiring exactly one key refuses a pattern that names both a String and a Regex,
        // instead of quietly preferring one.
        if (p.is_object() && p.size() == 1 && p.contains("String") && p["String"].is_string()) {
            out.push_back(std::make_unique<LiteralReplace>(p["String"].get<std::string>(), *content));
            return {};
        }
        if (p.is_object() && p.size() == 1 && p.contains("Regex") && p["Regex"].is_string()) {
            auto re = RegexReplace::create(p["Regex"].get<std::string>(), *content);
            if (!re) return fail(re.error());
            out.push_back(std::move(*re));
            return {};
        }
        return fail(std::string("Replace normalizer `pattern` is neither a String nor a Regex"));
    }
    if (t == "Strip") {
        // A Strip node that gives neither setting trims both ends.
        auto left = bool_field(node, "strip_left", "Strip normalizer", true);
        if (!left) return fail(left.error());
        auto right = bool_field(node, "strip_right", "Strip normalizer", true);
        if (!right) return fail(right.error());
        out.push_back(std::make_unique<StripNormalizer>(*left, *right));
        return {};
    }
    if (t == "Lowercase") {
        out.push_back(std::make_unique<LowercaseNormalizer>());
        return {};
    }
    if (t == "NFC" || t == "NFD" || t == "NFKC" || t == "NFKD") {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* form = t == "NFC"   ? icu::Normalizer2::getNFCInstance(status)
                                       : t == "NFD" ? icu::Normalizer2::getNFDInstance(status)
                                       : t == "NFKC" ? icu::Normalizer2::getNFKCInstance(status)
                                                     : icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status)) return fail("normalizer " + named(t) + " is not available");
        out.push_back(std::make_unique<UnicodeFormNormalizer>(form));
        return {};
    }
    return fail("unsupported normalizer " + named(t));
}

}  // namespace quorvane_ml::detail
