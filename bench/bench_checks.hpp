// What the notebook benches share: a step that must succeed (the bench stops
// with the step's error otherwise), the ids their generated notebooks use and
// the folder a run keeps its files in.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>

#include <unistd.h>

namespace quorvane::bench {

// The value of a result that must hold; prints what failed and exits if not.
template <class R>
auto must(R&& result, const char* what) {
    if (!result) {
        if constexpr (requires { result.error().display(); }) {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().display().c_str());
        } else if constexpr (requires { result.error().to_string(); }) {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().to_string().c_str());
        } else if constexpr (requires { result.error().debug(); }) {
            std::fprintf(stderr, "%s failed: %s\n", what, result.error().debug().c_str());
        } else {
            std::fprintf(stderr, "%s failed: %s\n", what, std::string(result.error()).c_str());
        }
        std::exit(1);
    }
    if constexpr (!std::is_void_v<typename std::decay_t<R>::value_type>) return std::move(result).value();
}

// A well-formed id that is the same for the same n in every run.
inline std::string id_of(std::size_t n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08zX-0000-4000-8000-%012zX", n * 2654435761u % 0xFFFFFFFFu, n);
    return text;
}

// A folder of this run's own under the temporary folder, removed with all it
// holds when the run ends.
class RunFolder {
public:
    explicit RunFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quorvane::bench
