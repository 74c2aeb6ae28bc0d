/*
 * Measures the instructions that would take effect, by exact token count if the local cleaner can
 * give one and by byte length otherwise.
 */
#include "cleanup/instructions_size.hpp"

#include "cleanup/local/local_cleanup.hpp"
#include "quorvane_llm/prompt.hpp"

namespace quorvane::cleanup {

nlohmann::ordered_json InstructionsSize::json() const {
    return {{"used", used}, {"limit", limit}, {"exact", exact}};
}

InstructionsSize instructions_size(std::string_view text, const local::LocalCleanup* local) {
    const std::string_view effective = quorvane_llm::system_or_default(text);
    if (local) {
        if (auto tokens = local->count_tokens(effective))
            return InstructionsSize{*tokens, InstructionsSize::kLimit, true};
    }
    // The limit stays 600 although the unit is now bytes; `exact` tells the two readings apart.
    return InstructionsSize{effective.size(), InstructionsSize::kLimit, false};
}

}  // namespace quorvane::cleanup
