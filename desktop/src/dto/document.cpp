/*
 * Reads the topic scope, the import mode and the export document from JSON. The two records use a
 * field table over a local value that is returned only if read::record reports no fault. The
 * document's lists go through each, which applies the category or entry reader to one element
 * after another.
 */
#include "dto/document.hpp"

namespace quorvane::dto {

namespace {

using read::Field;

// Collects into a local vector and replaces out only after the last element, so a bad element
// returns its error with out untouched. An empty array is valid and gives an empty vector.
template <class T, class F>
std::optional<ReadError> each(const nlohmann::json& v, std::vector<T>& out, F reader) {
    if (!v.is_array()) return read::type_error(v, "a sequence");
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& element : v) {
        auto item = reader(element);
        if (!item) return item.error();
        items.push_back(std::move(item).value());
    }
    out = std::move(items);
    return std::nullopt;
}

}  // namespace

Read<TopicScopeDto> read_topic_scope(const nlohmann::json& value) {
    TopicScopeDto t;
    const std::vector<Field> fields = {
        {"terms", true, [&](const auto& v) { return read::text(v, t.terms); }},
        {"language", true, [&](const auto& v) { return read::text(v, t.language); }},
        {"railQuery", false, [&](const auto& v) { return read::optional_text(v, t.rail_query); }},
        {"modelVersion", true, [&](const auto& v) { return read::text(v, t.model_version); }},
        {"categoryId", false, [&](const auto& v) { return read::optional_text(v, t.category_id); }},
    };
    if (auto fault = read::record(value, "struct TopicScopeDto", fields)) return quorvane_support::fail(*fault);
    return t;
}

Read<ImportMode> read_import_mode(const nlohmann::json& value) {
    std::size_t index = 0;
    // The position in this list is cast to ImportMode, so it must follow the enum's order:
    // "replace" at position 1 becomes Replace.
    if (auto fault = read::word(value, {"merge", "replace"}, index)) return quorvane_support::fail(*fault);
    return static_cast<ImportMode>(index);
}

Read<NotebookDocument> read_document(const nlohmann::json& value) {
    NotebookDocument d;
    const std::vector<Field> fields = {
        {"format", true, [&](const auto& v) { return read::text(v, d.format); }},
        {"version", true, [&](const auto& v) { return read::whole_u32(v, d.version); }},
        {"exportedAt", true, [&](const auto& v) { return read::text(v, d.exported_at); }},
        {"app", true, [&](const auto& v) { return read::text(v, d.app); }},
        {"categories", true, [&](const auto& v) { return each(v, d.categories, read_category); }},
        {"entries", true, [&](const auto& v) { return each(v, d.entries, read_entry); }},
    };
    if (auto fault = read::record(value, "struct NotebookDocument", fields)) return quorvane_support::fail(*fault);
    return d;
}

// Parsed text ends in read_document, so a file and a JSON value meet the same field rules.
Read<NotebookDocument> read_document_text(std::string_view text) {
    return read::from_text<NotebookDocument>(text, [](const nlohmann::json& v) { return read_document(v); });
}

}  // namespace quorvane::dto
