/*
 * Encodes one text or a pair of texts for an XLM-R model at a fixed length. from_file reads the
 * document and from_json parses it into a shared model, with the path or name serving only to
 * label errors. Encoding takes the bare ids from inner_ids, adds the begin and end ids, cuts what
 * is too long while keeping an end id last, and finally pads.
 */
#include "quorvane_ml/xlmr_tokenizer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tokenizer_json.hpp"

namespace quorvane_ml {

using quorvane_support::fail;

namespace {

// The padding of both XLM-R encodings: mask 1 for what is there, then 1s
// (the pad id) with mask 0 up to the length.
Encoding pad_to(std::vector<std::int64_t> ids, std::size_t length) {
    Encoding enc;
    enc.attention_mask.assign(ids.size(), 1);
    enc.input_ids = std::move(ids);
    // Ids must already be cut to length: on a longer list this resize would drop the tail, end id
    // included.
    enc.input_ids.resize(length, XlmrTokenizer::pad_id);
    enc.attention_mask.resize(length, 0);
    return enc;
}

// Keeps the first length − 1 ids and then `last`, when there are more.
void cut_keeping_last(std::vector<std::int64_t>& ids, std::size_t length, std::int64_t last) {
    if (ids.size() <= length) return;
    // Handled apart because length - 1 would wrap around at zero.
    if (length == 0) {
        ids.clear();
        return;
    }
    ids.resize(length - 1);
    ids.push_back(last);
}

}  // namespace

MlResult<XlmrTokenizer> XlmrTokenizer::from_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(MlError::tokenizer(path + ": cannot open the file: " + std::strerror(errno)));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail(MlError::tokenizer(path + ": cannot read the file"));
    return from_json(text.str(), path);
}

MlResult<XlmrTokenizer> XlmrTokenizer::from_json(std::string_view text, const std::string& name) {
    auto model = detail::TokenizerModel::parse(text);
    if (!model) return fail(MlError::tokenizer(name + ": " + model.error()));
    return XlmrTokenizer(std::move(*model));
}

MlResult<std::vector<std::int64_t>> XlmrTokenizer::inner_ids(std::string_view text) const {
    return model_->encode(text);
}

MlResult<std::vector<std::int64_t>> XlmrTokenizer::encode(std::string_view text) const {
    std::vector<std::int64_t> ids{bos_id};
    auto inner = inner_ids(text);
    if (!inner) return fail(std::move(inner).error());
    ids.insert(ids.end(), inner->begin(), inner->end());
    ids.push_back(eos_id);
    return ids;
}

MlResult<Encoding> XlmrTokenizer::encode_padded(std::string_view text, std::size_t length) const {
    auto ids = encode(text);
    if (!ids) return fail(std::move(ids).error());
    // The last id is the end id that encode appended, and it is passed by value, so it survives
    // the cut. At length 4, begin, a, b, c, end becomes begin, a, b, end.
    cut_keeping_last(*ids, length, ids->back());
    return pad_to(std::move(*ids), length);
}

MlResult<Encoding> XlmrTokenizer::encode_pair_padded(std::string_view first, std::string_view second,
                                                     std::size_t length) const {
    auto a = inner_ids(first);
    if (!a) return fail(std::move(a).error());
    auto b = inner_ids(second);
    if (!b) return fail(std::move(b).error());
    // The 4 counts the begin id and three end ids added below. Signed arithmetic lets an overlong
    // first text give a negative room instead of a huge one. With length 10 and 3 ids in the first
    // text, 3 ids of the second fit.
    const long room = static_cast<long>(length) - static_cast<long>(a->size()) - 4;
    const std::size_t k = room <= 0 ? 0 : std::min(b->size(), static_cast<std::size_t>(room));
    std::vector<std::int64_t> ids;
    ids.reserve(a->size() + k + 4);
    ids.push_back(bos_id);
    ids.insert(ids.end(), a->begin(), a->end());
    ids.push_back(eos_id);
    ids.push_back(eos_id);
    ids.insert(ids.end(), b->begin(), b->begin() + static_cast<std::ptrdiff_t>(k));
    ids.push_back(eos_id);
    // Only the second text is shortened above, so this cut acts when the first text and the four
    // markers alone exceed the length. With length 10 and 8 first ids, the 12 ids become begin,
    // those 8 and one end id.
    cut_keeping_last(ids, length, eos_id);
    return pad_to(std::move(ids), length);
}

}  // namespace quorvane_ml
