// Reading an embedded document into its record for a getter.
#pragma once

#include <string>
#include <string_view>

#include "document/embedded.hpp"
#include "document/record.hpp"
#include "panic.hpp"

namespace quorvane_ask::document {

// The record read from the document `name`, or Panic with the document's
// fixed sentence, ": " and the reader's fault.
template <class R>
R parse_or_panic(std::string_view name, std::string_view sentence) {
    auto read = read_document<R>(text_of(name));
    if (!read) throw Panic(std::string(sentence) + ": " + read.error().text());
    return std::move(*read);
}

}  // namespace quorvane_ask::document
