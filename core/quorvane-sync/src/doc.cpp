/*
 * Gives document types readable debug names and wraps parsed UUIDs as record ids, one of them a
 * fixed id for the settings.
 */
#include "quorvane_sync/doc.hpp"

#include <cstdlib>

namespace quorvane_sync {

std::string DocType::debug() const {
    switch (code_) {
        case 1: return "Note";
        case 2: return "Category";
        case 3: return "Settings";
        // Other codes keep their number, so 7 prints as Unknown(7).
        default: return "Unknown(" + std::to_string(code_) + ")";
    }
}

std::optional<RecordId> RecordId::parse(std::string_view text) {
    auto id = Uuid::parse(text);
    if (!id) return std::nullopt;
    return RecordId(std::move(*id));
}

RecordId RecordId::settings_singleton() {
    auto id = Uuid::parse("00000000-0000-0000-0000-000000000001");
    if (!id) std::abort();  // a fixed literal in the canonical form
    return RecordId(std::move(*id));
}

}  // namespace quorvane_sync
