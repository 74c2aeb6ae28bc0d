// The campaign's record of the edits it sent: one JSON line per edit, an
// "attempt" before the command goes out and a "committed" once the device
// answered it, each committed line flushed to the disk (fsync) before the
// next edit is sent, so that a crash of the harness itself keeps what it
// knew. Read back whole for the checks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

struct JournaledEdit {
    bool committed = false;
    std::string device;
    std::string id;
    std::optional<std::string> text;  // none: a deletion
    std::uint64_t n = 0;             // the edit's number, across devices
};

class EditJournal {
public:
    explicit EditJournal(std::filesystem::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ~EditJournal() {
        if (fd_ >= 0) ::close(fd_);
    }
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    bool open() const { return fd_ >= 0; }

    bool attempt(const JournaledEdit& edit) { return append(edit, false); }
    bool committed(const JournaledEdit& edit) { return append(edit, true); }

    std::vector<JournaledEdit> read() const {
        std::vector<JournaledEdit> out;
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line)) {
            auto doc = nlohmann::json::parse(line, nullptr, false);
            if (!doc.is_object()) continue;
            JournaledEdit e;
            e.committed = doc.value("committed", false);
            e.device = doc.value("device", std::string());
            e.id = doc.value("id", std::string());
            if (doc.contains("text") && doc["text"].is_string()) e.text = doc["text"].get<std::string>();
            e.n = doc.value("n", std::uint64_t{0});
            out.push_back(std::move(e));
        }
        return out;
    }

private:
    bool append(const JournaledEdit& edit, bool committed) {
        nlohmann::json doc{{"committed", committed}, {"device", edit.device}, {"id", edit.id}, {"n", edit.n}};
        doc["text"] = edit.text ? nlohmann::json(*edit.text) : nlohmann::json(nullptr);
        const std::string line = doc.dump() + "\n";
        if (fd_ < 0 || ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
        return !committed || ::fsync(fd_) == 0;
    }

    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace quorvane::testing
