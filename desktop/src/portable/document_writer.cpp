#include "portable/document_writer.hpp"

#include "portable/document.hpp"
#include "quorvane_support/dumped_json.hpp"

namespace quorvane::portable {
namespace {

using quorvane_support::json::append_dumped_string;

using error::BridgeError;
using Written = quorvane_support::Result<void, BridgeError>;

// The indentation of a record inside one of the document's two arrays.
constexpr std::string_view kElementIndent = "    ";

BridgeError not_written(const nlohmann::json::exception& e) {
    return BridgeError::storage(std::string("could not write the export: ") + e.what());
}

// An object's members or an array's elements as `dump(2)` writes them, one
// to a line `indent + 2` in, between `open` and `close`; `item` writes one.
template <typename Items, typename Item>
bool append_dumped_items(std::string& out, const Items& items, std::size_t indent, char open, char close, Item item) {
    out += open;
    if (items.empty()) {
        out += close;
        return true;
    }
    out += '\n';
    bool first = true;
    for (const auto& element : items) {
        if (!first) out += ",\n";
        first = false;
        out.append(indent + 2, ' ');
        if (!item(element)) return false;
    }
    out += '\n';
    out.append(indent, ' ');
    out += close;
    return true;
}

// `value` as `dump(2)` writes it, each of its lines after the first `indent`
// spaces further in. False for what it leaves to the library's dump (a text
// that is not UTF-8, binary data).
bool append_dumped_value(std::string& out, const nlohmann::ordered_json& value, std::size_t indent) {
    using Kind = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Kind::object:
            return append_dumped_items(out, value.get_ref<const nlohmann::ordered_json::object_t&>(), indent, '{', '}',
                                       [&](const auto& member) {
                                           if (!append_dumped_string(out, member.first)) return false;
                                           out += ": ";
                                           return append_dumped_value(out, member.second, indent + 2);
                                       });
        case Kind::array:
            return append_dumped_items(out, value.get_ref<const nlohmann::ordered_json::array_t&>(), indent, '[', ']',
                                       [&](const nlohmann::ordered_json& element) {
                                           return append_dumped_value(out, element, indent + 2);
                                       });
        case Kind::string: return append_dumped_string(out, value.get_ref<const std::string&>());
        case Kind::boolean: out += value.get<bool>() ? "true" : "false"; return true;
        case Kind::null: out += "null"; return true;
        case Kind::number_integer:
        case Kind::number_unsigned:
        case Kind::number_float: out += value.dump(); return true;
        case Kind::binary:
        case Kind::discarded: return false;
    }
    return false;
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
    text_.assign(section_empty_ ? "\n" : ",\n");
    text_ += kElementIndent;
    const std::size_t lead = text_.size();
    if (!append_dumped_value(text_, record, kElementIndent.size())) {
        // Only the library's dump can word why the record cannot be written.
        std::string dumped;
        try {
            dumped = record.dump(2);
        } catch (const nlohmann::json::exception& e) {
            return quorvane_support::fail(not_written(e));
        }
        // A dump escapes every line break inside a string, so each raw one
        // is the record's own layout and takes the array's indentation.
        text_.resize(lead);
        for (char c : dumped) {
            text_ += c;
            if (c == '\n') text_ += kElementIndent;
        }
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
