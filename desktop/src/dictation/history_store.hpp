// The dictation history's shared state. Until dictation is built it only
// knows where "dictation.sqlite" lives and opens nothing.
#pragma once

#include <filesystem>

namespace quorvane::dictation {

class HistoryStore {
public:
    static HistoryStore beside(const std::filesystem::path& data) { return HistoryStore(data / "dictation.sqlite"); }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    explicit HistoryStore(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The dictation state: no take, no trigger.
struct DictationState {
    std::filesystem::path data;
};

}  // namespace quorvane::dictation
