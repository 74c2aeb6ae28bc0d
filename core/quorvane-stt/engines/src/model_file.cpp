/*
 * Prepares a model path for both engines before a shim opens it, and words the messages that go
 * with it. model_c_path decides whether a path may be opened at all, while the other helpers only
 * produce text that is valid UTF-8 for display.
 */
#include "model_file.hpp"

#include <system_error>

#include "quorvane_support/utf8.hpp"

namespace quorvane_stt::engine_detail {

quorvane_support::Result<std::string, SttError> model_c_path(const std::filesystem::path& model) {
    std::error_code ec;
    // The error_code form does not throw, so a path that cannot be examined counts as not present,
    // just like a directory.
    if (!std::filesystem::is_regular_file(model, ec))
        return quorvane_support::fail(SttError{SttError::ModelNotPresent{}});
    std::string native = model.native();
    // A C string ends at its first NUL, so the shim would open a shorter path than the one named.
    if (native.find('\0') != std::string::npos)
        return quorvane_support::fail(
            SttError::engine(display_path(model) + ": path contains a NUL"));
    return native;
}

std::string display_path(const std::filesystem::path& model) {
    return quorvane_support::utf8::sanitize(model.native());
}

std::string model_file_name(const std::filesystem::path& model) {
    return quorvane_support::utf8::sanitize(model.filename().native());
}

std::string too_many_samples(std::size_t count) {
    return std::to_string(count) + " samples is more than one decode can take";
}

}  // namespace quorvane_stt::engine_detail
