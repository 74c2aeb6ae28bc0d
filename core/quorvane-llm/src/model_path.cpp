/*
 * Two tests run in order, file kind first, and the error-code overload turns a failed status query
 * into the missing-model answer instead of an exception.
 */
#include "model_path.hpp"

#include <system_error>

namespace quorvane_llm {

CleanupResult<void> check_model_path(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return quorvane_support::fail(CleanupError::model_missing());
    }
    if (path.native().find('\0') != std::string::npos) {
        return quorvane_support::fail(
            CleanupError::load_failed("the model path contains a NUL byte"));
    }
    return {};
}

}  // namespace quorvane_llm
