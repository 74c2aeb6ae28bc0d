// The remaining records the page or an imported file hands in: the topic
// scope of the browse view, the import mode and the export document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dto/category.hpp"
#include "dto/entry.hpp"
#include "dto/read.hpp"

namespace quorvane::dto {

struct TopicScopeDto {
    std::string terms;
    std::string language;
    std::optional<std::string> rail_query;
    std::string model_version;
    std::optional<std::string> category_id;

    bool operator==(const TopicScopeDto&) const = default;
};
Read<TopicScopeDto> read_topic_scope(const nlohmann::json& value);

enum class ImportMode : std::uint8_t { Merge = 0, Replace = 1 };
Read<ImportMode> read_import_mode(const nlohmann::json& value);

// The export document as the import reads it: all six keys required; the
// format name and version are judged by the import, not here.
struct NotebookDocument {
    std::string format;
    std::uint32_t version = 0;
    std::string exported_at;
    std::string app;
    std::vector<CategoryDto> categories;
    std::vector<EntryDto> entries;
};
Read<NotebookDocument> read_document(const nlohmann::json& value);
// The whole file text; read whole or refused, errors carry line and column.
Read<NotebookDocument> read_document_text(std::string_view text);

}  // namespace quorvane::dto
