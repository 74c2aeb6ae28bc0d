// The checks a model path passes before llama.cpp sees it.
#pragma once

#include <filesystem>

#include "quorvane_llm/cleanup_error.hpp"

namespace quorvane_llm {

// ModelMissing unless `path` names an existing regular file; LoadFailed when
// it holds a NUL byte (the C string llama.cpp gets would name another file).
CleanupResult<void> check_model_path(const std::filesystem::path& path);

}  // namespace quorvane_llm
