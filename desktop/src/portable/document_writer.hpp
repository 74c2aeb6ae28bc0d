// The export document written a record at a time, in exactly the bytes an
// indented dump of the whole document gives: a notebook of any size is then
// never held in memory as records or as text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/bridge_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane::portable {

class DocumentWriter {
public:
    // Where the bytes go, in order; a failure ends the document.
    using Out = std::function<quorvane_support::Result<void, error::BridgeError>(std::string_view)>;

    DocumentWriter(std::string exported_at, Out out);

    // Categories first, then entries. Storage "could not write the export:
    // ..." for a record whose text is not UTF-8.
    quorvane_support::Result<void, error::BridgeError> category(const nlohmann::ordered_json& record);
    quorvane_support::Result<void, error::BridgeError> entry(const nlohmann::ordered_json& record);
    // Closes the document; nothing may be written after it.
    quorvane_support::Result<void, error::BridgeError> finish();

private:
    enum class Section { None, Categories, Entries, Done };
    quorvane_support::Result<void, error::BridgeError> open(Section section);
    quorvane_support::Result<void, error::BridgeError> element(const nlohmann::ordered_json& record);

    std::string exported_at_;
    Out out_;
    Section section_ = Section::None;
    bool section_empty_ = true;
    std::string text_;
};

}  // namespace quorvane::portable
