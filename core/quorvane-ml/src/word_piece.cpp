/*
 * Tokenizes text in the BERT manner: basic_tokens cuts it into words and single punctuation marks,
 * word_pieces spells each word with vocabulary entries, and encode frames the ids with "[CLS]" and
 * "[SEP]". from_vocab_text turns a line-per-token file into a map and passes it to create, which
 * refuses a vocabulary lacking any of the four special tokens. encode_padded then brings the
 * result to an exact length with a matching mask.
 */
#include "quorvane_ml/word_piece.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "grapheme.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ml {

namespace {

bool is_punctuation(UChar32 c) {
    // The ASCII ranges are listed because they include characters such as $, +, ^ and |, which
    // Unicode classes as symbols, so the category test below would miss them.
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) {
        return true;
    }
    switch (u_charType(c)) {
        case U_CONNECTOR_PUNCTUATION:
        case U_DASH_PUNCTUATION:
        case U_START_PUNCTUATION:
        case U_END_PUNCTUATION:
        case U_INITIAL_PUNCTUATION:
        case U_FINAL_PUNCTUATION:
        case U_OTHER_PUNCTUATION:
            return true;
        default:
            return false;
    }
}

icu::UnicodeString lower_and_strip(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(s, status);
        // If normalizing fails, the lowercased text is used undecomposed, so precomposed accented
        // letters keep their accents.
        if (U_SUCCESS(status)) s = std::move(decomposed);
    }
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        // Decomposition has split "é" into "e" and U+0301, and dropping the mark leaves "e".
        // Combining marks outside this block are kept.
        if (c >= 0x300 && c <= 0x36F) continue;
        out.append(c);
    }
    return out;
}

}  // namespace

std::string WordPieceError::display() const {
    return "vocabulary has no `" + token + "` entry \u2014 not a BERT uncased vocab";
}

std::vector<std::string> basic_tokens(bool lower_case, std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    auto end_word = [&] {
        if (!current.empty()) words.push_back(std::move(current));
        // A moved-from string has unspecified contents, so it must be cleared before the next
        // word.
        current.clear();
    };
    auto walk = [&](char32_t c) {
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
            end_word();
        } else if (is_punctuation(static_cast<UChar32>(c))) {
            // The pending word goes out before the mark to keep text order: "don't" gives "don",
            // "'", "t".
            end_word();
            words.push_back(quorvane_support::utf8::encode(c));
        } else {
            quorvane_support::utf8::append(current, c);
        }
    };
    if (lower_case) {
        icu::UnicodeString s = lower_and_strip(text);
        for (int32_t i = 0; i < s.length();) {
            UChar32 c = s.char32At(i);
            i += U16_LENGTH(c);
            walk(static_cast<char32_t>(c));
        }
    } else {
        for (std::size_t at = 0; at < text.size();) {
            auto d = quorvane_support::utf8::decode(text, at);
            at += d.length;
            walk(d.scalar);
        }
    }
    end_word();
    return words;
}

quorvane_support::Result<WordPiece, WordPieceError> WordPiece::from_vocab_text(std::string_view text,
                                                                               bool lower_case) {
    Vocab vocab;
    std::int64_t id = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, stop - start);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The id is the zero-based line number, so a blank line uses one up too. If a token is
        // repeated, its last line wins. A final newline adds no entry.
        vocab.insert_or_assign(std::string(line), id++);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return create(std::move(vocab), lower_case);
}

quorvane_support::Result<WordPiece, WordPieceError> WordPiece::create(Vocab vocab, bool lower_case) {
    std::int64_t ids[4];
    // The order must match the ids passed to the constructor below.
    const char* names[4] = {"[UNK]", "[CLS]", "[SEP]", "[PAD]"};
    for (int i = 0; i < 4; ++i) {
        auto it = vocab.find(names[i]);
        if (it == vocab.end()) return quorvane_support::fail(WordPieceError{names[i]});
        ids[i] = it->second;
    }
    return WordPiece(std::move(vocab), lower_case, ids[0], ids[1], ids[2], ids[3]);
}

std::vector<std::int64_t> WordPiece::word_pieces(std::string_view word) const {
    if (word.empty()) return {};
    const std::vector<std::size_t> bounds = detail::grapheme_boundaries(word);
    // The bounds enclose the clusters, so there is one more bound than clusters, and cluster k
    // spans bounds[k] to bounds[k + 1].
    const std::size_t clusters = bounds.size() - 1;
    if (clusters > max_word_clusters) return {unk_};

    std::vector<std::int64_t> ids;
    std::string candidate;
    std::size_t s = 0;
    while (s < clusters) {
        bool found = false;
        // Tries the longest remaining stretch first and shortens it by whole grapheme clusters.
        // With "play" and "##ing" in the vocabulary, "playing" gives those two ids.
        for (std::size_t e = clusters; e > s; --e) {
            candidate.assign(s > 0 ? "##" : "");
            candidate.append(word.substr(bounds[s], bounds[e] - bounds[s]));
            auto it = vocab_.find(candidate);
            if (it != vocab_.end()) {
                ids.push_back(it->second);
                s = e;
                found = true;
                break;
            }
        }
        // One stretch that cannot be spelled makes the whole word unknown; ids already found for
        // it are dropped.
        if (!found) return {unk_};
    }
    return ids;
}

Encoding WordPiece::encode(std::string_view text, std::size_t max_length) const {
    // Two places are set aside for the special tokens. A max_length of 8 gives room 6: "[CLS]" at
    // 0, pieces at 1 to 6, "[SEP]" at 7. Below 2 the result still holds both special tokens,
    // longer than asked.
    const std::size_t room = max_length < 2 ? 0 : max_length - 2;
    Encoding enc;
    enc.input_ids.push_back(cls_);
    for (const std::string& word : basic_tokens(lower_case_, text)) {
        if (enc.input_ids.size() > room) break;
        for (std::int64_t id : word_pieces(word)) {
            // The next id would sit at position size(); only positions up to
            // room (the last before "[SEP]") are filled.
            if (enc.input_ids.size() > room) break;
            enc.input_ids.push_back(id);
        }
    }
    enc.input_ids.push_back(sep_);
    enc.attention_mask.assign(enc.input_ids.size(), 1);
    return enc;
}

Encoding WordPiece::encode_padded(std::string_view text, std::size_t length) const {
    Encoding enc = encode(text, length);
    // Reached only for lengths 0 and 1, where encode returns two ids; length 1 keeps just "[CLS]".
    if (enc.input_ids.size() > length) {
        enc.input_ids.resize(length);
        enc.attention_mask.resize(length);
    }
    enc.input_ids.resize(length, pad_);
    enc.attention_mask.resize(length, 0);
    return enc;
}

}  // namespace quorvane_ml
