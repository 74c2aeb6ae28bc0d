// The download host of the service fake: GET /ggml/v1/FILE (speech and
// clean-up models), GET /multilingual/v1/FILE (the search pack) and GET
// /linux/packages/FILE (update packages) serve the files it was given,
// honouring "Range: bytes=N-" with 206 and a "content-range", unless the
// next request was scripted to misbehave.
//
//   service.downloads().serve("ggml-base-q5_1.bin", bytes);
//   service.downloads().script({DownloadAnswer::Kind::DropAfter, 0, 1000});
//   client(service.base() + "/ggml/v1");
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace quorvane::testing {

struct DownloadAnswer {
    enum class Kind {
        Honest,       // 200, or 206 from the asked start, or 416 past the end
        IgnoreRange,  // 200 with the whole file whatever was asked
        WrongStart,   // 206 whose content-range starts at 0, with the whole file
        Status,       // `status` with an empty body
        DropAfter,    // the honest head, then `at` bytes of the body, then the connection closes
        Stall,  // the honest head, `at` bytes, then silence for `stall`, then the connection closes
        NoLength,     // the honest answer without a content-length (chunked)
        ExtraByte,    // the honest answer with one byte more than the file
        MissingByte,  // the honest answer without the file's last byte
        CorruptByte,  // the honest answer with the file's byte at position `at` changed
    };
    Kind kind = Kind::Honest;
    int status = 0;
    std::uint64_t at = 0;
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds pace{0};  // a pause before each 64 KiB piece of the body
};

struct DownloadRequest {
    std::string path;
    std::string range;  // the "Range" header as sent; empty when none
};

class DownloadRoutes {
public:
    DownloadRoutes();
    ~DownloadRoutes();

    // Serves `bytes` (or the file at `source`, read as asked) as FILE.
    void serve(const std::string& file, std::string bytes);
    void serve_file(const std::string& file, const std::filesystem::path& source);
    // Queues how the next download request, of any file, is answered.
    void script(DownloadAnswer answer);
    std::vector<DownloadRequest> requests() const;

    void attach(httplib::Server& server);
    // The program form's control routes:
    //   POST /__fake/downloads/file?name=FILE   serves the body as FILE
    //   POST /__fake/downloads/script           queues {"kind", "status", "at", "stallMs",
    //   "paceMs"}
    //                                           ("honest", "ignoreRange", "wrongStart", "status",
    //                                           "dropAfter", "stall", "noLength", "extraByte",
    //                                           "missingByte", "corruptByte")
    //   GET  /__fake/downloads/requests         [{"path", "range"}, ...]
    void attach_control(httplib::Server& server);
    // Ends every stall at once (the fake is stopping).
    void stop();

private:
    struct Source;
    DownloadAnswer next_answer();

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Source>> files_;
    std::deque<DownloadAnswer> scripted_;
    std::vector<DownloadRequest> requests_;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorvane::testing
