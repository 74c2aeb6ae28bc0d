// What both engines do with a model path before the shim sees it, and the
// limits of one shim run.
#pragma once

#include <climits>
#include <cstddef>
#include <filesystem>
#include <string>

#include "quorvane_stt/stt_error.hpp"
#include "quorvane_support/result.hpp"

namespace quorvane_stt::engine_detail {

// The path as the C string the shim opens: ModelNotPresent unless it names
// an existing regular file; an Engine error when it holds a NUL.
quorvane_support::Result<std::string, SttError> model_c_path(const std::filesystem::path& model);

// The path as messages show it, invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& model);

// The last component of the path, invalid UTF-8 replaced; empty when there
// is none.
std::string model_file_name(const std::filesystem::path& model);

// The shims count samples in an int.
inline constexpr std::size_t largest_run = INT_MAX;
std::string too_many_samples(std::size_t count);

}  // namespace quorvane_stt::engine_detail
