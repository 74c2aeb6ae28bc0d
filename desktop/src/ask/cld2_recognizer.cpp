// clang-format off
#include "ask/language_recognizer.hpp"

#include <algorithm>
#include <cstdio>  // CLD2's header names FILE without declaring it

#include <cld2/public/compact_lang_det.h>
// clang-format on

namespace quorvane::ask {

// Asks CLD2 for its top three languages and keeps those whose code is in `languages`, stopping at
// `limit`. A reliable 87 percent becomes 0.87. An unreliable reading is still listed, at 0.0, so
// callers must judge by probability and not by presence.
std::vector<LanguageHypothesis> Cld2Recognizer::hypotheses(std::string_view text,
                                                           std::span<const std::string> languages,
                                                           std::size_t limit) const {
    CLD2::Language found[3];
    int percent[3] = {0, 0, 0};
    int text_bytes = 0;
    bool reliable = false;
    CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()),
                                   /*is_plain_text=*/true, found, percent, &text_bytes, &reliable);
    std::vector<LanguageHypothesis> out;
    for (int i = 0; i < 3 && out.size() < limit; ++i) {
        const std::string code = CLD2::LanguageCode(found[i]);
        // Slots that name no requested language are dropped here, so the result can be empty.
        if (std::find(languages.begin(), languages.end(), code) == languages.end()) continue;
        out.push_back({code, reliable ? percent[i] / 100.0 : 0.0});
    }
    return out;
}

}  // namespace quorvane::ask
