/*
 * Recognises an installed copy by the shape of its executable's path and derives the version and
 * the program to start from that. bundle_of is the gate: package_version and program_to_start use
 * the install layout only when it finds a root.
 */
#include "install_layout/install_layout.hpp"

#include <fstream>
#include <system_error>

namespace quorvane::install_layout {

namespace fs = std::filesystem;

std::optional<fs::path> bundle_of(const fs::path& executable) {
    if (executable.filename() != "quorvane") return std::nullopt;
    const fs::path bin = executable.parent_path();
    const fs::path version = bin.parent_path();
    const fs::path versions = version.parent_path();
    if (bin.filename() != "bin" || version.filename().empty() || versions.filename() != "versions")
        return std::nullopt;
    const fs::path root = versions.parent_path();
    // A relative "versions/1/bin/quorvane" leaves no root to name and is refused.
    if (root.empty()) return std::nullopt;
    std::error_code ec;
    // symlink_status does not follow the link, so a dangling "current" still counts.
    if (!fs::exists(fs::symlink_status(root / "current", ec))) return std::nullopt;
    return root;
}

std::optional<std::string> package_version(const fs::path& executable) {
    if (!bundle_of(executable)) return std::nullopt;
    std::ifstream in(executable.parent_path().parent_path() / "VERSION", std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<fs::path> running_executable() {
    std::error_code ec;
    // The kernel gives the resolved path, so a start through "current" still shows the versions
    // folder bundle_of looks for.
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

fs::path current_executable(const fs::path& root) {
    return root / "current" / "bin" / "quorvane";
}

fs::path program_to_start(const fs::path& running) {
    if (auto root = bundle_of(running)) return current_executable(*root);
    return running;
}

}  // namespace quorvane::install_layout
