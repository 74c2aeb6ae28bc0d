/*
 * Decides which text a take delivers and records why the model's text was turned down. The rules'
 * text is the starting value, and the model's replaces it only when the run succeeded and the
 * guard raised no reason.
 */
#include "cleanup/outcome.hpp"

#include "cleanup/guard/check.hpp"
#include "diag/log.hpp"
#include "diag/page.hpp"

namespace quorvane::cleanup {

// A provider run brings its own name; otherwise the choice decides, and every kind but `Byok`
// counts as the local cleaner.
std::string Ran::cleaner_for(const std::optional<std::string>& cleaner,
                             const CleanupChoice& choice) {
    if (cleaner) return *cleaner;
    return choice.kind == CleanupChoice::Kind::Byok ? "byok" : kLocalCleaner;
}

Outcome Outcome::rules(std::string text) {
    return Outcome{std::move(text), "rules", std::nullopt, std::nullopt};
}

Outcome settle(const std::string& rules_text, const std::string& cleaner, const RunResult& result,
               const std::optional<std::string>& language) {
    Outcome out{rules_text, cleaner, std::nullopt, std::nullopt};
    if (!result) {
        // A prompt too long for the model is a refusal, not a failure.
        if (result.error().code == CleanupError::Code::TooLong)
            out.guard = "too_long";
        else
            out.error = std::string(result.error().code_word());
    } else {
        std::optional<std::string_view> lang;
        if (language) lang = *language;
        // A reason means refusal: an empty answer to "hello there" sets `guard` to "empty" and
        // leaves "hello there" as the text.
        if (auto reason = guard::check(rules_text, *result, lang))
            out.guard = std::string(guard::word(*reason));
        else
            out.text = *result;
    }
    if (out.guard || out.error) {
        // The record holds the cleaner's name and the two words, but neither of the texts.
        diag::info(
            "cleanup", "fallback",
            {{"cleaner", diag::Value::redacted(diag::page_token(cleaner))},
             {"guard", diag::Value::redacted(diag::page_token(out.guard.value_or("none")))},
             {"error", diag::Value::redacted(diag::page_token(out.error.value_or("none")))}});
    }
    return out;
}

}  // namespace quorvane::cleanup
