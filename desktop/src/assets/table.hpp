// The embedded front end: every file of the page build, compiled into the
// executable by the asset-table generator (tools/asset-table).
#pragma once

#include <span>
#include <string_view>

namespace quorvane::assets {

struct Asset {
    std::string_view path;          // with a leading "/", e.g. "/assets/index-3f2a.js"
    std::string_view content_type;  // from the file's extension
    std::string_view bytes;
};

// Every embedded file, sorted by path (byte order), paths unique. Defined by
// the generated source.
std::span<const Asset> table() noexcept;

// The entry whose path equals `path` exactly, or null.
const Asset* find(std::string_view path) noexcept;

}  // namespace quorvane::assets
