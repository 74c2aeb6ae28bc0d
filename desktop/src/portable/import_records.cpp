#include "portable/import_records.hpp"

#include <optional>
#include <utility>

#include "dto/category.hpp"
#include "dto/convert.hpp"
#include "dto/entry.hpp"
#include "portable/document.hpp"

namespace quorvane::portable {
namespace {

using error::BridgeError;

// Converts one kind of record in document order and keeps the first
// refusal. After a refusal nothing more of the kind is kept: the import will
// answer that refusal, so the records made so far are let go at once.
template <class Records>
struct Converting {
    Records records;
    std::optional<BridgeError> refusal;

    template <class ReadFn>
    void take(const nlohmann::json& value, ReadFn read) {
        if (refusal) return;
        auto dto = read(value);
        if (!dto) return refuse(not_an_export(dto.error().message));
        auto converted = dto::to_core(*dto);
        if (!converted) return refuse(std::move(converted).error());
        records.push_back(std::move(*converted));
    }

    void refuse(BridgeError error) {
        refusal = std::move(error);
        records = {};
    }
};

}  // namespace

quorvane_support::Result<ImportRecords, BridgeError> read_import_records(std::string_view text) {
    Converting<std::vector<quorvane_storage::categories::Category>> categories;
    Converting<std::deque<quorvane_storage::repository::Entry>> entries;
    const RecordSink sink{
        [&](nlohmann::json&& value) {
            categories.take(value, dto::read_category);
            if (categories.refusal) entries.records = {};
        },
        // Once a category is refused no entry's fault can be the answer.
        [&](nlohmann::json&& value) {
            if (!categories.refusal) entries.take(value, dto::read_entry);
        },
    };
    QV_TRY(read_records(text, sink));
    if (categories.refusal) return quorvane_support::fail(std::move(*categories.refusal));
    if (entries.refusal) return quorvane_support::fail(std::move(*entries.refusal));
    return ImportRecords{std::move(categories.records), std::move(entries.records)};
}

}  // namespace quorvane::portable
