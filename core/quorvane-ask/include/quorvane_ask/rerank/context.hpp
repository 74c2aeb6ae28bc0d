// The text the cross-encoder reads for one entry: its category and due day,
// when it has them, before its own text.
#pragma once

#include <map>
#include <quorvane_storage/repository.hpp>
#include <string>

#include "quorvane_ask/settings.hpp"

namespace quorvane_ask::rerank::context {

// "(Home: Flat and bills; due tomorrow) Pay rent"; the bare text without a
// category name or a due date. The maps are keyed by category id text.
std::string document(const quorvane_storage::repository::Entry& entry,
                     const std::map<std::string, std::string>& category_names,
                     const std::map<std::string, std::string>& category_descriptions, const ZonedNow& now);

}  // namespace quorvane_ask::rerank::context
