/*
 * Turns notebook records into the export document's text and reads such text back. Writing feeds a
 * DocumentWriter whose output gathers in one string, leaving the caller's records alone or
 * emptying them on the way. Both readers parse strictly and then share one header check, so they
 * refuse a bad document in the same words; one keeps the records as JSON arrays, the other hands
 * them on during the parse.
 */
#include "portable/document.hpp"

#include <type_traits>

#include "error/debug_text.hpp"
#include "portable/document_writer.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::portable {
namespace {

using error::BridgeError;

// Signed and unsigned numbers share one word, so a version of -1 is refused as "an integer,
// expected a u32", while 1.0 is "a floating point number, expected a u32".
std::string type_word(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "an integer";
        case nlohmann::json::value_t::number_float: return "a floating point number";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::array: return "a sequence";
        case nlohmann::json::value_t::object: return "a map";
        default: return "a value";
    }
}

}  // namespace

std::string app_name() { return std::string("quorvane-desktop ") + QUORVANE_VERSION; }

BridgeError not_an_export(std::string_view reason) {
    return BridgeError::invalid("file", "this is not a Quorvane export: " + std::string(reason));
}

namespace {

// The taking form lets each record go once it is written, so that a large
// document is never held as records and as text at once; the copying form
// leaves the records as they are.
template <class Document>
quorvane_support::Result<std::string, BridgeError> write_whole(Document& document) {
    // The constness of the deduced type picks the form: records of a const document cannot be
    // cleared, so `if constexpr` drops that step for it.
    constexpr bool taking = !std::is_const_v<Document>;
    std::string text;
    DocumentWriter writer(document.exported_at, [&text](std::string_view bytes) {
        text += bytes;
        return quorvane_support::Result<void, BridgeError>{};
    });
    for (auto& record : document.categories) {
        QV_TRY_VOID(writer.category(record));
        // Assigning null frees the record's tree but keeps its slot, so the loop stays valid and
        // the caller is left with vectors of nulls.
        if constexpr (taking) record = nullptr;
    }
    for (auto& record : document.entries) {
        QV_TRY_VOID(writer.entry(record));
        if constexpr (taking) record = nullptr;
    }
    // Closing also opens any section not yet reached, so a document without records still gets its
    // header and two empty arrays.
    QV_TRY_VOID(writer.finish());
    return text;
}

}  // namespace

quorvane_support::Result<std::string, BridgeError> serialize(const ExportDocument& document) {
    return write_whole(document);
}

quorvane_support::Result<std::string, BridgeError> serialize(ExportDocument&& document) {
    // A named rvalue reference is an lvalue, so this deduces a non-const ExportDocument and takes
    // the clearing path.
    return write_whole(document);
}

std::string suggested_name(std::string_view exported_at) {
    std::string date = exported_at.size() >= 10 ? std::string(exported_at.substr(0, 10)) : "export";
    return "Quorvane " + date + ".quorvane.json";
}

namespace {

BridgeError syntax_fault(const quorvane_support::json::ParseError& e) {
    return not_an_export(e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column));
}

}  // namespace

quorvane_support::Result<DocumentHeader, BridgeError> read_header(const nlohmann::json& doc) {
    if (!doc.is_object())
        return quorvane_support::fail(not_an_export("invalid type: " + type_word(doc) + ", expected a map"));

    // Every key is required; the first fault in declared order is reported.
    struct Key {
        const char* name;
        bool (*ok)(const nlohmann::json&);
        const char* expected;
    };
    const Key keys[] = {
        {"format", [](const nlohmann::json& v) { return v.is_string(); }, "a string"},
        {"version",
         [](const nlohmann::json& v) { return v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX; },
         "a u32"},
        {"exportedAt", [](const nlohmann::json& v) { return v.is_string(); }, "a string"},
        {"app", [](const nlohmann::json& v) { return v.is_string(); }, "a string"},
        {"categories", [](const nlohmann::json& v) { return v.is_array(); }, "a sequence"},
        {"entries", [](const nlohmann::json& v) { return v.is_array(); }, "a sequence"},
    };
    // Types are checked over the whole table before presence: with "format" absent and "version"
    // given as the string "1", the fault reported is the version's type, not the missing key.
    for (const Key& key : keys) {
        auto found = doc.find(key.name);
        if (found == doc.end()) continue;
        if (!key.ok(*found))
            return quorvane_support::fail(not_an_export("invalid type for `" + std::string(key.name) + "`: " +
                                                        type_word(*found) + ", expected " + key.expected));
    }
    for (const Key& key : keys) {
        if (!doc.contains(key.name))
            return quorvane_support::fail(not_an_export("missing field `" + std::string(key.name) + "`"));
    }

    // Indexing a const JSON object by an absent key is undefined behaviour and get_ref throws on
    // another type, so both loops above must pass first.
    const std::string& format = doc["format"].get_ref<const std::string&>();
    if (format != kFormat) {
        return quorvane_support::fail(BridgeError::invalid(
            "file", "this is not a Quorvane export (format " + error::debug_quoted(format) + ")"));
    }
    // The table has already held the value to UINT32_MAX, so the narrowing loses nothing.
    const auto version = static_cast<std::uint32_t>(doc["version"].get<std::uint64_t>());
    if (version > kVersion) {
        return quorvane_support::fail(BridgeError::invalid(
            "file", "this export was written by a newer version of Quorvane (format " + std::to_string(version) +
                        " \u2014 this app reads 1)"));
    }
    DocumentHeader out;
    out.version = version;
    out.exported_at = doc["exportedAt"].get<std::string>();
    out.app = doc["app"].get<std::string>();
    return out;
}

quorvane_support::Result<ReadDocument, BridgeError> parse(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed) return quorvane_support::fail(syntax_fault(parsed.error()));
    const nlohmann::json& doc = *parsed;
    DocumentHeader header = QV_TRY(read_header(doc));
    ReadDocument out;
    out.version = header.version;
    out.exported_at = std::move(header.exported_at);
    out.app = std::move(header.app);
    // `doc` is const, so both arrays are copied while the parsed tree is still held.
    out.categories = doc["categories"];
    out.entries = doc["entries"];
    return out;
}

quorvane_support::Result<DocumentHeader, BridgeError> read_records(std::string_view text, const RecordSink& sink) {
    auto parsed = quorvane_support::json::parse_strict_members(
        text, [&sink](const std::string& key, nlohmann::json&& record) {
            if (key == "categories") {
                sink.category(std::move(record));
            } else if (key == "entries") {
                sink.entry(std::move(record));
            }
        });
    if (!parsed) return quorvane_support::fail(syntax_fault(parsed.error()));
    // The header is judged last, on the parsed root: a version 2 document with three entries has
    // handed over all three before it is refused.
    return read_header(*parsed);
}

}  // namespace quorvane::portable
