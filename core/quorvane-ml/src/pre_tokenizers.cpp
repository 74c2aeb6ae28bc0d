/*
 * Cuts normalised text into pieces as a tokenizer's JSON directs. read_pre_tokenizer checks a node
 * and appends the matching splitter, entering a Sequence in file order. Each splitter takes a list
 * of pieces and returns a new one, so one splitter's output can be the next one's input. Empty
 * pieces are left out of the results.
 */
#include "pre_tokenizers.hpp"

#include <unicode/uchar.h>

#include "json_fields.hpp"
#include "white_space.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ml::detail {

using quorvane_support::fail;
using quorvane_support::Result;
using nlohmann::json;

namespace {

class Metaspace final : public PreTokenizer {
public:
    Metaspace(std::string replacement, bool prepend, bool split)
        : replacement_(std::move(replacement)), prepend_(prepend), split_(split) {}
    std::vector<std::string> apply(std::vector<std::string> pieces) const override {
        std::vector<std::string> out;
        for (std::string& piece : pieces) {
            std::string s;
            // Going byte by byte is enough, because the space byte does not occur inside a
            // multi-byte UTF-8 character.
            for (char c : piece) {
                if (c == ' ') {
                    s.append(replacement_);
                } else {
                    s.push_back(c);
                }
            }
            // Text that already opens with the replacement, such as text with a leading space,
            // does not get a second one. An empty piece becomes the replacement alone.
            if (prepend_ && s.compare(0, replacement_.size(), replacement_) != 0) s.insert(0, replacement_);
            // An empty replacement also ends here, because searching for an empty string below
            // would not advance.
            if (!split_ || replacement_.empty()) {
                if (!s.empty()) out.push_back(std::move(s));
                continue;
            }
            // Each replacement character opens a new piece.
            std::size_t start = 0;
            // Starting at 1 passes over a replacement that opens the text. With prepending, "a  b"
            // becomes "▁a▁▁b" and splits into "▁a", "▁" and "▁b": the second of two spaces opens a
            // piece of its own.
            for (std::size_t hit = s.find(replacement_, 1); hit != std::string::npos;
                 hit = s.find(replacement_, hit + replacement_.size())) {
                if (hit > start) out.push_back(s.substr(start, hit - start));
                start = hit;
            }
            if (start < s.size()) out.push_back(s.substr(start));
        }
        return out;
    }

private:
    std::string replacement_;
    bool prepend_, split_;
};

class WhitespaceSplit final : public PreTokenizer {
public:
    std::vector<std::string> apply(std::vector<std::string> pieces) const override {
        std::vector<std::string> out;
        for (const std::string& piece : pieces) {
            std::string word;
            // Runs of white space yield nothing, so " a  b " gives just "a" and "b".
            for (std::size_t at = 0; at < piece.size();) {
                const auto d = quorvane_support::utf8::decode(piece, at);
                if (is_space(d.scalar)) {
                    if (!word.empty()) out.push_back(std::move(word));
                    // A moved-from string has unspecified contents, so it is cleared before the
                    // next word is gathered.
                    word.clear();
                } else {
                    word.append(piece, at, d.length);
                }
                at += d.length;
            }
            // The last word has no white space after it to push it out.
            if (!word.empty()) out.push_back(std::move(word));
        }
        return out;
    }
};
}  // namespace

Result<void, std::string> read_pre_tokenizer(const json& node, PreTokenizerList& out, int depth) {
    if (node.is_null()) return {};
    if (!node.is_object()) return fail(std::string("pre_tokenizer is not an object"));
    auto type = string_field(node, "type", "pre_tokenizer");
    if (!type) return fail(type.error());
    const std::string& t = *type;
    // Four nested levels of Sequence are read; a fifth reaches the unsupported error at the end,
    // which bounds the recursion.
    if (t == "Sequence" && depth < 4) {
        auto list = field(node, "pretokenizers", "Sequence pre_tokenizer");
        if (!list) return fail(list.error());
        if (!(*list)->is_array()) return fail(std::string("Sequence pre_tokenizer `pretokenizers` is not a list"));
        for (const json& inner : **list) {
            auto r = read_pre_tokenizer(inner, out, depth + 1);
            if (!r) return r;
        }
        return {};
    }
    if (t == "Metaspace") {
        auto replacement = string_field(node, "replacement", "Metaspace pre_tokenizer");
        if (!replacement) return fail(replacement.error());
        // The count is in characters, not bytes: "▁" takes three bytes in UTF-8 and still passes.
        if (quorvane_support::utf8::scalar_count(*replacement) != 1) {
            return fail(std::string("Metaspace `replacement` is not one character"));
        }
        // Older files say add_prefix_space; newer ones a prepend scheme.
        bool prepend = true;
        // A prepend_scheme that is present and not null decides alone, and add_prefix_space is
        // then not read. With neither field, the prefix is added.
        if (auto it = node.find("prepend_scheme"); it != node.end() && !it->is_null()) {
            if (!it->is_string()) return fail(std::string("Metaspace `prepend_scheme` is not a string"));
            const std::string scheme = it->get<std::string>();
            if (scheme == "never") {
                prepend = false;
            } else if (scheme != "always" && scheme != "first") {
                return fail("unsupported Metaspace prepend_scheme " + named(scheme));
            }
        } else {
            auto add = bool_field(node, "add_prefix_space", "Metaspace pre_tokenizer", true);
            if (!add) return fail(add.error());
            prepend = *add;
        }
        auto split = bool_field(node, "split", "Metaspace pre_tokenizer", true);
        if (!split) return fail(split.error());
        out.push_back(std::make_unique<Metaspace>(*replacement, prepend, *split));
        return {};
    }
    if (t == "WhitespaceSplit") {
        out.push_back(std::make_unique<WhitespaceSplit>());
        return {};
    }
    return fail("unsupported pre_tokenizer " + named(t));
}

}  // namespace quorvane_ml::detail
