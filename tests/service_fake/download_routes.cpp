/*
 * Serves registered files over HTTP and can spoil single answers on request. The download handler
 * records the request, looks up the file, takes one scripted answer from the queue, sets status
 * and headers from it, and leaves the body to a provider that the library calls piece by piece
 * after the handler has returned. The control routes drive the same public methods over HTTP. One
 * mutex guards the files, the queue and the recorded requests; a shared atomic flag tells running
 * bodies to end.
 */
#include "download_routes.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace quorvane::testing {

namespace {

// The most bytes one provider call reads and sends, so a large file is never held in memory whole
// when it comes from disk.
constexpr std::size_t kPiece = 64 * 1024;

// "bytes=N-" gives N; anything else is no range at all.
std::optional<std::uint64_t> range_start(const std::string& header) {
    const std::string_view prefix = "bytes=";
    // The prefix test comes first, so back() is never called on an empty header.
    if (header.rfind(prefix, 0) != 0 || header.back() != '-') return std::nullopt;
    std::uint64_t start = 0;
    const char* first = header.data() + prefix.size();
    const char* last = header.data() + header.size() - 1;
    const auto parsed = std::from_chars(first, last, start);
    // The digits must reach exactly to the closing "-": "bytes=100-" gives 100, while "bytes=-"
    // has no digits and "bytes=5-10-" stops too early.
    if (parsed.ec != std::errc() || parsed.ptr != last) return std::nullopt;
    return start;
}

}  // namespace

// The bytes of one served file, from memory or read from disk as asked.
struct DownloadRoutes::Source {
    std::string bytes;
    std::filesystem::path path;
    // Set once when the file is registered; the handler derives ranges and lengths from it, not
    // from the disk.
    std::uint64_t size = 0;

    // An empty path selects the bytes in memory, where substr throws if offset lies past the end,
    // so callers must keep offset within size. A disk read comes back short at the end of the file
    // or on an error, and empty if the file can't be opened.
    std::string read(std::uint64_t offset, std::size_t length) const {
        if (path.empty()) return bytes.substr(offset, length);
        std::string out(length, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return {};
        std::size_t got = 0;
        while (got < length) {
            // pread takes its own position and each call opens its own descriptor, so parallel
            // downloads of one file don't disturb each other.
            const ssize_t n =
                ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        out.resize(got);
        return out;
    }
};

DownloadRoutes::DownloadRoutes() = default;
DownloadRoutes::~DownloadRoutes() {
    stop();
}

void DownloadRoutes::serve(const std::string& file, std::string bytes) {
    auto source = std::make_shared<Source>();
    // The size must be taken before the move below empties bytes.
    source->size = bytes.size();
    source->bytes = std::move(bytes);
    std::lock_guard lock(mutex_);
    // Serving a name again replaces its entry, while a download under way keeps the old Source
    // through its own shared_ptr.
    files_[file] = std::move(source);
}

void DownloadRoutes::serve_file(const std::string& file, const std::filesystem::path& path) {
    auto source = std::make_shared<Source>();
    source->path = path;
    // Throws if the file doesn't exist, so it must be there before it is registered.
    source->size = std::filesystem::file_size(path);
    std::lock_guard lock(mutex_);
    files_[file] = std::move(source);
}

void DownloadRoutes::script(DownloadAnswer answer) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(answer);
}

std::vector<DownloadRequest> DownloadRoutes::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void DownloadRoutes::stop() {
    // Nothing sets the flag back, so after this call bodies from the ordinary provider fail as
    // well. The providers hold the flag by shared_ptr and can still read it once this object is
    // gone.
    stopping_->store(true);
}

DownloadAnswer DownloadRoutes::next_answer() {
    std::lock_guard lock(mutex_);
    // With nothing queued the default answer applies, which is Honest.
    if (scripted_.empty()) return {};
    DownloadAnswer next = scripted_.front();
    scripted_.pop_front();
    return next;
}

void DownloadRoutes::attach(httplib::Server& server) {
    // Only the file name is captured, so the three prefixes share one set of names. The handler
    // keeps this, so the object must outlive the server's use of the route.
    server.Get(R"(/(?:ggml/v1|multilingual/v1|linux/packages)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        // The library would cut the body to the asked range itself; this
        // host decides what each answer sends. The request object is the
        // server's own, only handed over as const.
        const_cast<httplib::Request&>(req).ranges.clear();
        const std::string range = req.get_header_value("Range");
        std::shared_ptr<const Source> source;
        {
            // This scope must end before next_answer, which locks the same non-recursive mutex.
            std::lock_guard lock(mutex_);
            requests_.push_back({req.path, range});
            auto found = files_.find(req.matches[1].str());
            if (found != files_.end()) source = found->second;
        }
        // Each matching request uses up one scripted answer, even if it then ends in 404. A
        // scripted Status is handled before the file check, so it works for names that were never
        // served.
        const DownloadAnswer answer = next_answer();
        using Kind = DownloadAnswer::Kind;
        if (answer.kind == Kind::Status) {
            res.status = answer.status;
            res.set_content("", "text/plain");
            return;
        }
        if (!source) {
            res.status = 404;
            res.set_content("", "text/plain");
            return;
        }
        const std::uint64_t size = source->size;
        std::uint64_t start = 0;
        const auto asked = range_start(range);
        if (answer.kind == Kind::WrongStart) {
            res.status = 206;
            res.set_header("Content-Range",
                           "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size));
        } else if (asked && answer.kind != Kind::IgnoreRange) {
            if (*asked >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", "text/plain");
                return;
            }
            start = *asked;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                std::to_string(size - 1) + "/" +
                                                std::to_string(size));
        } else {
            res.status = 200;
        }
        // With 1000 bytes and start 400 the body is 600 long, 601 for ExtraByte and 599 for
        // MissingByte; the Content-Range above still tells the honest range.
        std::uint64_t length = size - start;
        if (answer.kind == Kind::ExtraByte) length += 1;
        if (answer.kind == Kind::MissingByte && length > 0) length -= 1;

        auto stopping = stopping_;
        // `offset` counts from the start of this body.
        auto piece = [source, start, size, answer](std::uint64_t offset, std::size_t want) {
            std::string out;
            const std::uint64_t at = start + offset;
            if (at < size)
                out = source->read(
                    at, static_cast<std::size_t>(std::min<std::uint64_t>(want, size - at)));
            while (out.size() < want) out.push_back('\x5a');  // the byte too many
            // Here answer.at is a position in the file, not in the body: with start 400 and at 450
            // the body's byte 50 is flipped, and a range that starts after 450 goes out unchanged.
            // XOR with 0xff always yields a different byte.
            if (answer.kind == Kind::CorruptByte && answer.at >= at && answer.at < at + out.size())
                out[answer.at - at] = static_cast<char>(out[answer.at - at] ^ 0xff);
            return out;
        };
        auto provide = [piece, answer, length, stopping](std::size_t offset, std::size_t,
                                                         httplib::DataSink& sink) {
            const bool cuts = answer.kind == Kind::DropAfter || answer.kind == Kind::Stall;
            // For the two cutting kinds answer.at counts bytes of this body: with start 400 and at
            // 100, the file's bytes 400 to 499 are sent.
            std::uint64_t limit = cuts ? std::min<std::uint64_t>(answer.at, length) : length;
            if (offset >= limit) {
                if (answer.kind == Kind::Stall) {
                    const auto until = std::chrono::steady_clock::now() + answer.stall;
                    // Sleeps in short steps so that stop() ends the stall within about 10 ms.
                    while (!stopping->load() && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return false;  // the connection closes mid-body
            }
            if (answer.pace.count() > 0) std::this_thread::sleep_for(answer.pace);
            // Tested after the pause, so a stop during it keeps the next piece from being sent.
            if (stopping->load()) return false;
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, limit - offset));
            const std::string out = piece(offset, want);
            return sink.write(out.data(), out.size());
        };
        if (answer.kind == Kind::NoLength) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [piece, length](std::size_t offset, httplib::DataSink& sink) {
                    // Without a declared length the client learns the end only from done(), which
                    // writes the closing chunk.
                    if (offset >= length) {
                        sink.done();
                        return true;
                    }
                    const auto want =
                        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, length - offset));
                    const std::string out = piece(offset, want);
                    return sink.write(out.data(), out.size());
                });
            return;
        }
        res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                 provide);
    });
}

void DownloadRoutes::attach_control(httplib::Server& server) {
    server.Post("/__fake/downloads/file",
                [this](const httplib::Request& req, httplib::Response& res) {
                    const std::string name = req.get_param_value("name");
                    // A name with a slash could never match the download route, which captures a
                    // single path segment.
                    if (name.empty() || name.find('/') != std::string::npos) {
                        res.status = 400;
                        return;
                    }
                    serve(name, req.body);
                    res.status = 204;
                });
    server.Post("/__fake/downloads/script",
                [this](const httplib::Request& req, httplib::Response& res) {
                    static const std::map<std::string, DownloadAnswer::Kind> kinds = {
                        {"honest", DownloadAnswer::Kind::Honest},
                        {"ignoreRange", DownloadAnswer::Kind::IgnoreRange},
                        {"wrongStart", DownloadAnswer::Kind::WrongStart},
                        {"status", DownloadAnswer::Kind::Status},
                        {"dropAfter", DownloadAnswer::Kind::DropAfter},
                        {"stall", DownloadAnswer::Kind::Stall},
                        {"noLength", DownloadAnswer::Kind::NoLength},
                        {"extraByte", DownloadAnswer::Kind::ExtraByte},
                        {"missingByte", DownloadAnswer::Kind::MissingByte},
                        {"corruptByte", DownloadAnswer::Kind::CorruptByte},
                    };
                    const auto doc = nlohmann::json::parse(req.body, nullptr, false);
                    // Parsing without exceptions turns bad JSON into a discarded value, which is
                    // no object. The order matters: indexing a const object needs the key to
                    // exist.
                    if (!doc.is_object() || !doc.contains("kind") || !doc["kind"].is_string() ||
                        !kinds.contains(doc["kind"].get<std::string>())) {
                        res.status = 400;
                        return;
                    }
                    DownloadAnswer answer;
                    answer.kind = kinds.at(doc["kind"].get<std::string>());
                    answer.status = doc.value("status", 0);
                    answer.at = doc.value("at", std::uint64_t{0});
                    answer.stall = std::chrono::milliseconds(doc.value("stallMs", 0));
                    answer.pace = std::chrono::milliseconds(doc.value("paceMs", 0));
                    script(answer);
                    res.status = 204;
                });
    server.Get("/__fake/downloads/requests",
               [this](const httplib::Request&, httplib::Response& res) {
                   nlohmann::json out = nlohmann::json::array();
                   // requests() returns a copy, so the list is built without holding the mutex.
                   for (const auto& r : requests())
                       out.push_back({{"path", r.path}, {"range", r.range}});
                   res.set_content(out.dump(), "application/json");
               });
}

}  // namespace quorvane::testing
