// The export document "quorvane.notebook": six keys in a fixed order, two-space
// indentation, no newline after the closing brace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

inline constexpr std::string_view kFormat = "quorvane.notebook";
inline constexpr std::uint32_t kVersion = 1;

// "quorvane-desktop" and the program's version.
std::string app_name();

// A document as written: the records already in their page form.
struct ExportDocument {
    std::string exported_at;  // RFC 3339 UTC with milliseconds
    std::vector<nlohmann::ordered_json> categories;
    std::vector<nlohmann::ordered_json> entries;
};

// The file's bytes. Fails (Storage "could not write the export: ...") only
// for a text that is not UTF-8.
quorvane_support::Result<std::string, error::BridgeError> serialize(const ExportDocument& document);
// The same bytes, taking the records instead of copying them: a large export
// is then held once as records and once as text, never twice as records.
quorvane_support::Result<std::string, error::BridgeError> serialize(ExportDocument&& document);

// "Quorvane 2026-03-05.quorvane.json"; "Quorvane export.quorvane.json" when
// the date is shorter than ten characters.
std::string suggested_name(std::string_view exported_at);

// A document's header as read.
struct DocumentHeader {
    std::uint32_t version = 0;
    std::string exported_at;
    std::string app;
};

// A document as read: the header checked, the records still JSON (each is
// read by its own record reader when the import converts it).
struct ReadDocument {
    std::uint32_t version = 0;
    std::string exported_at;
    std::string app;
    nlohmann::json categories;  // an array
    nlohmann::json entries;     // an array
};

// Reads the whole text strictly. Failures are InvalidArgument for "file":
// "this is not a Quorvane export: REASON" (syntax, a missing key, a wrong
// type, with line and column for syntax), "this is not a Quorvane export
// (format \"F\")", or "this export was written by a newer version of
// Quorvane (format V — this app reads 1)". Versions 0 and 1 are read.
quorvane_support::Result<ReadDocument, error::BridgeError> parse(std::string_view text);

// Where `read_records` hands the records, one at a time, in document order.
struct RecordSink {
    std::function<void(nlohmann::json&&)> category;
    std::function<void(nlohmann::json&&)> entry;
};

// Reads the text as strictly as `parse`, with the same failures, handing each
// record of "categories" and "entries" to `sink` as soon as it is read, so
// the records are never held as one tree. The sink sees records before the
// text is known to be a whole export: what it makes of them counts only once
// this answers the header.
quorvane_support::Result<DocumentHeader, error::BridgeError> read_records(std::string_view text,
                                                                          const RecordSink& sink);

// The header checks of both readers, over the parsed root (whose record
// arrays may be empty).
quorvane_support::Result<DocumentHeader, error::BridgeError> read_header(const nlohmann::json& root);

// The refusal of a record that does not read, in the same words.
error::BridgeError not_an_export(std::string_view reason);

}  // namespace quorvane::portable
