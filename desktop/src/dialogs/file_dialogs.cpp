/*
 * Plays file dialogs from a script: `answer` queues paths at the back, while `save` and `open`
 * record the question and take the path at the front, both from the same queue in call order. One
 * mutex guards the queue and the record.
 */
#include "dialogs/file_dialogs.hpp"

namespace quorvane::dialogs {

void ScriptedDialogs::answer(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(path));
}

std::vector<ScriptedDialogs::Asked> ScriptedDialogs::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

// Takes no lock itself: `save` and `open` call it while holding the mutex, which is not recursive.
std::optional<std::filesystem::path> ScriptedDialogs::next() {
    if (answers_.empty()) return std::nullopt;
    auto path = std::move(answers_.front());
    answers_.pop_front();
    return path;
}

std::optional<std::filesystem::path> ScriptedDialogs::save(const std::string& title, const FileFilter& filter,
                                                           const std::string& suggested_name) {
    std::lock_guard lock(mutex_);
    asked_.push_back({"save", title, filter, suggested_name});
    return next();
}

std::optional<std::filesystem::path> ScriptedDialogs::open(const std::string& title, const FileFilter& filter) {
    std::lock_guard lock(mutex_);
    asked_.push_back({"open", title, filter, {}});
    return next();
}

}  // namespace quorvane::dialogs
