#include "portable/document_writer.hpp"

#include "portable/document.hpp"

namespace quorvane::portable {
namespace {

using error::BridgeError;
using Written = quorvane_support::Result<void, BridgeError>;

// The indentation of a record inside one of the document's two arrays.
constexpr std::string_view kElementIndent = "    ";

BridgeError not_written(const nlohmann::json::exception& e) {
    return BridgeError::storage(std::string("could not write the export: ") + e.what());
}

}  // namespace

DocumentWriter::DocumentWriter(std::string exported_at, Out out)
    : exported_at_(std::move(exported_at)), out_(std::move(out)) {}

Written DocumentWriter::open(Section section) {
    if (section_ == Section::Done || section < section_) {
        return quorvane_support::fail(BridgeError::storage("could not write the export: its records came out of order"));
    }
    while (section_ < section) {
        std::string text;
        switch (section_) {
            case Section::None:
                try {
                    text = "{\n  \"format\": " + nlohmann::ordered_json(kFormat).dump() +
                           ",\n  \"version\": " + std::to_string(kVersion) +
                           ",\n  \"exportedAt\": " + nlohmann::ordered_json(exported_at_).dump() +
                           ",\n  \"app\": " + nlohmann::ordered_json(app_name()).dump() + ",\n  \"categories\": [";
                } catch (const nlohmann::json::exception& e) {
                    return quorvane_support::fail(not_written(e));
                }
                break;
            case Section::Categories: text = section_empty_ ? "],\n  \"entries\": [" : "\n  ],\n  \"entries\": ["; break;
            case Section::Entries: text = section_empty_ ? "]\n}" : "\n  ]\n}"; break;
            case Section::Done: break;
        }
        QV_TRY_VOID(out_(text));
        section_ = static_cast<Section>(static_cast<int>(section_) + 1);
        section_empty_ = true;
    }
    return {};
}

Written DocumentWriter::element(const nlohmann::ordered_json& record) {
    std::string dumped;
    try {
        dumped = record.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return quorvane_support::fail(not_written(e));
    }
    // A dump escapes every line break inside a string, so each raw one is
    // the record's own layout and takes the array's indentation.
    text_.assign(section_empty_ ? "\n" : ",\n");
    text_ += kElementIndent;
    for (char c : dumped) {
        text_ += c;
        if (c == '\n') text_ += kElementIndent;
    }
    section_empty_ = false;
    return out_(text_);
}

Written DocumentWriter::category(const nlohmann::ordered_json& record) {
    QV_TRY_VOID(open(Section::Categories));
    return element(record);
}

Written DocumentWriter::entry(const nlohmann::ordered_json& record) {
    QV_TRY_VOID(open(Section::Entries));
    return element(record);
}

Written DocumentWriter::finish() { return open(Section::Done); }

}  // namespace quorvane::portable
