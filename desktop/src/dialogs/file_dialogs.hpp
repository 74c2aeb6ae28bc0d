// dialogs/: the file dialogs a command opens (the export, the import, the
// diagnostics archive). The shell's platform provides the real ones and the
// set-up registers them as shared state; tests script them. Both calls block
// until the user has chosen; a cancelled dialog yields no path.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::dialogs {

struct FileFilter {
    std::string name;                     // "Quorvane export"
    std::vector<std::string> extensions;  // without dots: "quorvane.json", "json"
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::filesystem::path> save(const std::string& title, const FileFilter& filter,
                                                      const std::string& suggested_name) = 0;
    virtual std::optional<std::filesystem::path> open(const std::string& title, const FileFilter& filter) = 0;
};

// Answers each dialog with the next scripted path (none: cancelled) and
// remembers what was asked.
class ScriptedDialogs : public FileDialogs {
public:
    struct Asked {
        std::string kind;  // "save" or "open"
        std::string title;
        FileFilter filter;
        std::string suggested_name;
    };

    void answer(std::optional<std::filesystem::path> path);
    std::vector<Asked> asked() const;

    std::optional<std::filesystem::path> save(const std::string& title, const FileFilter& filter,
                                              const std::string& suggested_name) override;
    std::optional<std::filesystem::path> open(const std::string& title, const FileFilter& filter) override;

private:
    std::optional<std::filesystem::path> next();

    mutable std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<Asked> asked_;
};

}  // namespace quorvane::dialogs
