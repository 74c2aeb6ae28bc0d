/*
 * Builds a text-to-ids pipeline from a tokenizer.json document and runs it. parse checks the text,
 * reads the normalizers and pre-tokenizers in file order, then the Unigram model, and stops at the
 * first error, so no half-built model gets out. encode sends text through the same stages:
 * normalizers rewrite one string, pre-tokenizers split it into pieces, and the model appends the
 * ids of each piece to one list. The finished model is shared as const.
 */
#include "tokenizer_json.hpp"

#include <cmath>

#include "json_fields.hpp"
#include "normalizers.hpp"
#include "pre_tokenizers.hpp"
#include "quorvane_support/strict_json.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ml::detail {

using quorvane_support::fail;
using quorvane_support::Result;
using nlohmann::json;

namespace {

Result<Unigram, std::string> read_model(const json& root) {
    auto node = field(root, "model", "tokenizer");
    if (!node) return fail(node.error());
    const json& m = **node;
    if (!m.is_object()) return fail(std::string("model is not an object"));
    auto type = string_field(m, "type", "model");
    if (!type) return fail(type.error());
    if (*type != "Unigram") return fail("unsupported model " + named(*type));
    auto fallback = bool_field(m, "byte_fallback", "Unigram model", false);
    if (!fallback) return fail(fallback.error());
    // Refused because segment has no byte-level path: a character it cannot spell becomes the
    // unknown id.
    if (*fallback) return fail(std::string("unsupported Unigram byte_fallback"));
    auto vocab = field(m, "vocab", "Unigram model");
    if (!vocab) return fail(vocab.error());
    if (!(*vocab)->is_array() || (*vocab)->empty()) return fail(std::string("Unigram `vocab` is not a non-empty list"));
    std::vector<Unigram::Piece> pieces;
    pieces.reserve((*vocab)->size());
    for (const json& entry : **vocab) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number()) {
            // Every earlier entry was pushed, so pieces.size() is the index of the entry at fault.
            return fail("Unigram vocab entry " + std::to_string(pieces.size()) + " is not a [piece, score] pair");
        }
        const double score = entry[1].get<double>();
        // segment marks unreached positions with minus infinity and compares sums of scores, so an
        // infinite or NaN score would upset its choice of path.
        if (!std::isfinite(score)) {
            return fail("Unigram vocab entry " + std::to_string(pieces.size()) + " has a non-finite score");
        }
        // The position in the list becomes the id, so no entry may be skipped or reordered.
        pieces.push_back({entry[0].get<std::string>(), score});
    }
    std::int64_t unk = -1;
    // A null `unk_id` counts as absent, and both are refused, since segment needs an id for
    // characters outside the vocabulary. With 100 pieces, ids 0 to 99 pass and 100 fails.
    if (auto it = m.find("unk_id"); it != m.end() && !it->is_null()) {
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
            it->get<std::int64_t>() >= static_cast<std::int64_t>(pieces.size())) {
            return fail(std::string("Unigram `unk_id` is not an id of the vocabulary"));
        }
        unk = it->get<std::int64_t>();
    } else {
        return fail(std::string("Unigram model has no `unk_id`"));
    }
    // Special tokens are never spelled from text: a note that holds "<s>"
    // tokenizes as the characters it shows.
    std::vector<std::int64_t> special;
    if (auto it = root.find("added_tokens"); it != root.end() && it->is_array()) {
        for (const json& t : *it) {
            if (t.is_object() && t.value("special", false) && t.contains("id") && t["id"].is_number_integer()) {
                special.push_back(t["id"].get<std::int64_t>());
            }
        }
    }
    // Special ids are not range-checked here; the Unigram constructor ignores those outside the
    // vocabulary.
    return Unigram(std::move(pieces), unk, special);
}

}  // namespace


TokenizerModel::TokenizerModel(NormalizerList normalizers, PreTokenizerList pre_tokenizers, Unigram model)
    : normalizers_(std::move(normalizers)), pre_tokenizers_(std::move(pre_tokenizers)), model_(std::move(model)) {}
// Defined here, where the normalizer and pre-tokenizer headers are included: the class header only
// declares those types, and unique_ptr needs them complete to delete them.
TokenizerModel::~TokenizerModel() = default;

Result<std::shared_ptr<const TokenizerModel>, std::string> TokenizerModel::parse(std::string_view text) {
    if (!quorvane_support::utf8::is_valid(text)) return fail(std::string("the file is not UTF-8 text"));
    auto doc = quorvane_support::json::parse_strict(text, 64);
    if (!doc) {
        return fail("not a JSON document: " + doc.error().message + " at line " + std::to_string(doc.error().line) +
                    ", column " + std::to_string(doc.error().column));
    }
    const json& root = *doc;
    if (!root.is_object()) return fail(std::string("the document is not a JSON object"));
    NormalizerList normalizers;
    // A missing normalizer or pre-tokenizer leaves its list empty, and encode then skips that
    // stage. The model has no such default: read_model fails without one.
    if (auto it = root.find("normalizer"); it != root.end()) {
        auto r = read_normalizer(*it, normalizers, 0);
        if (!r) return fail(r.error());
    }
    PreTokenizerList pre_tokenizers;
    if (auto it = root.find("pre_tokenizer"); it != root.end()) {
        auto r = read_pre_tokenizer(*it, pre_tokenizers, 0);
        if (!r) return fail(r.error());
    }
    auto model = read_model(root);
    if (!model) return fail(model.error());
    return std::shared_ptr<const TokenizerModel>(
        std::make_shared<TokenizerModel>(std::move(normalizers), std::move(pre_tokenizers), std::move(*model)));
}

std::vector<std::int64_t> TokenizerModel::encode(std::string_view text) const {
    // Ill-formed input is repaired before the first normalizer sees it.
    std::string s = quorvane_support::utf8::sanitize(text);
    for (const auto& n : normalizers_) s = n->apply(std::move(s));
    // A charsmap may map to anything: the pieces stay well-formed.
    if (!quorvane_support::utf8::is_valid(s)) s = quorvane_support::utf8::sanitize(s);
    std::vector<std::string> pieces;
    // Text that is empty after normalizing yields no piece and so no ids.
    if (!s.empty()) pieces.push_back(std::move(s));
    for (const auto& p : pre_tokenizers_) pieces = p->apply(std::move(pieces));
    std::vector<std::int64_t> ids;
    // Each piece is segmented by itself, so no vocabulary entry spans two pieces, and unknown ids
    // fuse within a piece but not across a boundary.
    for (const std::string& piece : pieces) model_.segment(piece, ids);
    return ids;
}

}  // namespace quorvane_ml::detail
