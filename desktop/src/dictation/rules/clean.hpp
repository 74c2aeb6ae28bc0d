// Rule-based cleaning of a dictated transcript: fillers and stutters out,
// small English numbers as digits, spoken punctuation and layout as marks and
// line breaks, capitals where a sentence now starts. Pure and total: the
// same text and language always give the same result, and nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "speech/lang.hpp"

namespace quorvane::dictation::rules {

struct Cleaned {
    std::string text;
};

// `language` is a code as Lang::of reads it; an unknown or absent one runs
// only the rules that need no language (fillers shared by every language,
// stutters), never numbers or spoken commands.
Cleaned clean(std::string_view raw, std::optional<std::string_view> language);

}  // namespace quorvane::dictation::rules
