/*
 * Feeds a parakeet_model_loader from a byte span or a stdio file, and collects log lines through a
 * callback. The loaders and the log callback carry a plain pointer to the object that made them,
 * so that object must stay alive and in place while they are in use. The capture registers itself
 * on construction and unregisters on destruction; its queries scan the stored lines.
 */
#include "memory_loader.hpp"

#include <algorithm>
#include <cstring>

namespace parakeet_testing {

parakeet_model_loader MemoryLoader::loader(bool accept_no_tensors) {
    parakeet_model_loader result{};
    result.context = this;
    result.read = [](void* context, void* destination, size_t size) -> size_t {
        auto* self = static_cast<MemoryLoader*>(context);
        ++self->reads;
        const size_t n = std::min(size, self->bytes.size() - self->position);
        if (n > 0) std::memcpy(destination, self->bytes.data() + self->position, n);
        self->position += n;
        // Reading exactly to the end does not set this: with 10 bytes, reads of 6 and 4 leave it
        // false, and the next non-empty read returns 0 and sets it.
        if (n < size) self->at_end = true;
        return n;
    };
    result.eof = [](void* context) { return static_cast<MemoryLoader*>(context)->at_end; };
    result.close = [](void* context) { static_cast<MemoryLoader*>(context)->closed = true; };
    result.accept_no_tensors = accept_no_tensors;
    return result;
}

FileLoader::~FileLoader() {
    if (file != nullptr) std::fclose(file);
}

parakeet_model_loader FileLoader::loader() {
    parakeet_model_loader result{};
    result.context = this;
    result.read = [](void* context, void* destination, size_t size) -> size_t {
        return std::fread(destination, 1, size, static_cast<FileLoader*>(context)->file);
    };
    result.eof = [](void* context) {
        return std::feof(static_cast<FileLoader*>(context)->file) != 0;
    };
    result.close = [](void* context) {
        auto* self = static_cast<FileLoader*>(context);
        if (self->file != nullptr) std::fclose(self->file);
        // Clearing the pointer keeps the destructor from closing the file twice. Reads and end
        // checks must come before close.
        self->file = nullptr;
    };
    return result;
}

LogCapture::LogCapture() {
    parakeet_log_set(&LogCapture::on_log, this);
}

LogCapture::~LogCapture() {
    parakeet_log_set(nullptr, nullptr);
}

void LogCapture::on_log(ggml_log_level level, const char* text, void* self) {
    static_cast<LogCapture*>(self)->lines_.push_back({level, text});
}

std::vector<std::string> LogCapture::at_level(ggml_log_level level) const {
    std::vector<std::string> result;
    for (const LogLine& line : lines_) {
        if (line.level == level) result.push_back(line.text);
    }
    return result;
}

bool LogCapture::contains(const std::string& fragment) const {
    return count(fragment) > 0;
}

size_t LogCapture::count(const std::string& fragment) const {
    // Counts matching lines, not occurrences; a fragment split across two log calls is not found.
    return size_t(std::count_if(lines_.begin(), lines_.end(), [&](const LogLine& line) {
        return line.text.find(fragment) != std::string::npos;
    }));
}

std::string LogCapture::joined() const {
    std::string result;
    for (const LogLine& line : lines_) result += line.text;
    return result;
}

}  // namespace parakeet_testing
