/*
 * Selects the version string and calibration values by the same flag, so both belong to the same
 * pack.
 */
#include "ask/keyword_only.hpp"

namespace quorvane::ask {

std::string KeywordOnly::model_version() const {
    return multilingual_ ? kMultilingualVersion : kEnglishVersion;
}

std::array<float, 7> KeywordOnly::calibration() const {
    if (multilingual_) return {0.0f, 0.0f, 0.85f, 0.80f, 0.65f, 0.84f, 0.02f};
    return {0.0f, 0.0f, 0.45f, 0.30f, 0.30f, 0.45f, 0.08f};
}

}  // namespace quorvane::ask
