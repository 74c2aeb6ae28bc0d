// The one form in which the guard compares text: lower case, Latin accents
// gone, composition normalised. Case and accents therefore never decide a
// refusal.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::cleanup::guard {

// Full lower-casing, then canonical decomposition, then every combining
// mark dropped whose preceding output character is at most U+024F (the end
// of Latin Extended-B), then recomposition. Marks after any later script
// stay, so Cyrillic 'ё' and 'й' and voiced kana keep theirs. Compatibility
// forms (full-width letters, ligatures) are kept as they are, and so is "ß".
// Ill-formed UTF-8 reads as U+FFFD. Never fails.
std::string fold(std::string_view text);

}  // namespace quorvane::cleanup::guard
