/*
 * Decides whether a note says that something changed, by testing it against cue lists read from a
 * JSON document. The lists of all language codes are flattened into one per kind, so a note is
 * tested without knowing its language. has_change_cue lower-cases the note and then tries three
 * tests in turn: spaced cues against its tokens joined by spaces, unspaced cues against the
 * lowered text itself, and tails inside single tokens.
 */
#include "rerank/change_cues.hpp"

#include <algorithm>
#include <map>

#include "document/lazy.hpp"
#include "document/load.hpp"
#include "document/record.hpp"
#include "localization/text.hpp"
#include "quorvane_support/utf8.hpp"

namespace quorvane_ask::rerank::cue_document {

using Lists = std::map<std::string, std::vector<std::string>>;

// The document as read: per language code, the cues of one kind.
struct File {
    Lists spaced;
    Lists unspaced;
    Lists compound_tails;
};

}  // namespace quorvane_ask::rerank::cue_document

QV_RECORD_SHAPE(rerank::cue_document::File, "File", Lenient, required("spaced", &R::spaced),
                required("unspaced", &R::unspaced), required("compoundTails", &R::compound_tails))

namespace quorvane_ask::rerank::select {
namespace {

namespace utf8 = quorvane_support::utf8;
namespace text = localization::text;

constexpr std::string_view kDocument = "data/change-cues.json";

// A stem matches at a word's start; any other cue only as whole words.
std::string search_form(const std::string& cue) {
    // Without its "-" the cue has a space in front only, so its end stays open: "cancel-" becomes
    // " cancel" and is found in " it was cancelled ".
    if (!cue.empty() && cue.back() == '-') return " " + cue.substr(0, cue.size() - 1);
    return " " + cue + " ";
}

std::vector<std::string> merged(const cue_document::Lists& lists) {
    std::vector<std::string> out;
    for (const auto& [code_unused, cues] : lists) out.insert(out.end(), cues.begin(), cues.end());
    return out;
}

bool holds_tail(const std::string& token, const std::string& tail) {
    // find() succeeds on an empty tail, which would make every token a match.
    if (tail.empty() || token.empty()) return false;
    // The length is in bytes, so a first letter such as "ü" is skipped whole. The tail may lie
    // anywhere after it: "end" is found in "weekend" but not in "ending".
    const std::size_t second = utf8::decode(token, 0).length;
    return token.find(tail, second) != std::string::npos;
}

}  // namespace

const ChangeCues& change_cues() {
    static document::Lazy<ChangeCues> cell("change-cues", kDocument, [] {
        const auto file =
            document::parse_or_panic<cue_document::File>(kDocument, "data/change-cues.json parses");
        ChangeCues cues;
        // Cues are taken as written while notes are lower-cased before the test, so the document
        // has to hold its cues in lower case for them to match.
        for (const auto& cue : merged(file.spaced)) cues.spaced.push_back(search_form(cue));
        cues.unspaced = merged(file.unspaced);
        cues.compound_tails = merged(file.compound_tails);
        return cues;
    });
    return cell.get();
}

std::vector<std::string> note_tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode(text, at);
        at += d.length;
        if (text::is_alphanumeric(d.scalar)) {
            utf8::append(piece, d.scalar);
        } else if (!piece.empty()) {
            out.push_back(std::move(piece));
            piece.clear();
        }
    }
    // The last piece has no separator behind it, so the loop has not stored it yet.
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

bool has_change_cue(std::string_view note) {
    const ChangeCues& cues = change_cues();
    const std::string lowered = text::lower(note);
    const std::vector<std::string> tokens = note_tokens(lowered);
    // The outer spaces let a whole-word cue match the first and last token too. Punctuation is
    // gone by now, so "no, longer" becomes " no longer " and matches a cue of two words.
    std::string joined = " ";
    for (const auto& token : tokens) joined += token + " ";
    if (tokens.empty()) joined += " ";
    const auto in = [](const std::string& haystack) {
        return
            [&haystack](const std::string& cue) { return haystack.find(cue) != std::string::npos; };
    };
    if (std::any_of(cues.spaced.begin(), cues.spaced.end(), in(joined))) return true;
    if (std::any_of(cues.unspaced.begin(), cues.unspaced.end(), in(lowered))) return true;
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
        return std::any_of(cues.compound_tails.begin(), cues.compound_tails.end(),
                           [&](const std::string& tail) { return holds_tail(token, tail); });
    });
}

}  // namespace quorvane_ask::rerank::select
