// The single-row upsert's conflict clause, shared by the many-row write so
// that both settle a clash on "id" alike.
#pragma once

#include <string_view>

namespace quorvane_storage::repository {

// "ON CONFLICT("id") DO UPDATE SET ..." of every column but "id", with its
// leading line break.
std::string_view upsert_on_conflict() noexcept;

}  // namespace quorvane_storage::repository
