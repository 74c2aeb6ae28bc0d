// One download of a search-pack file: a plain GET into "NAME.partial",
// hashed as it is written, installed by rename only when the size and
// SHA-256 match the pin. Cancel is looked at before every piece of the body
// and while waiting for one; a cancelled or mismatching partial is deleted.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "durable/durable.hpp"
#include "models/digest.hpp"
#include "models/ml_models.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
// The longest wait for the request to go out or for the next body bytes.
constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr auto kProgressEvery = std::chrono::milliseconds(120);

BridgeError path_error(const fs::path& path, int code) {
    return BridgeError::path(path.string() + ": " + std::generic_category().message(code));
}

// The "content-length" value as a total: printable ASCII (tab allowed),
// one optional leading "+", then only digits that fit in 64 bits.
std::optional<std::uint64_t> content_length(std::string_view value) {
    for (char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (total > (UINT64_MAX - digit) / 10) return std::nullopt;
        total = total * 10 + digit;
    }
    return total;
}

class Download {
public:
    Download(dispatch::EventSink& events, const fs::path& dir, const MlArtifact& artifact,
             const std::atomic<bool>& cancel, std::atomic<std::uint64_t>& received)
        : events_(events),
          artifact_(artifact),
          final_(dir / std::string(artifact.name)),
          partial_(dir / (std::string(artifact.name) + ".partial")),
          url_(ml_url_for(artifact.name)),
          cancel_(cancel),
          received_(received),
          total_(artifact.bytes) {}
    ~Download() { close_partial(); }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    quorvane_support::Result<bool, BridgeError> run();

private:
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static int on_progress(void* self, curl_off_t, curl_off_t got, curl_off_t, curl_off_t sent);

    bool open_partial();
    bool take(const char* data, std::size_t size);
    void close_partial() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool cancelled();
    quorvane_support::Result<bool, BridgeError> finish();

    dispatch::EventSink& events_;
    const MlArtifact& artifact_;
    fs::path final_;
    fs::path partial_;
    std::string url_;
    const std::atomic<bool>& cancel_;
    std::atomic<std::uint64_t>& received_;
    std::uint64_t total_;
    std::uint64_t count_ = 0;
    Sha256 sha_;
    int fd_ = -1;
    bool body_started_ = false;
    bool cancel_seen_ = false;
    bool idle_too_long_ = false;
    std::optional<BridgeError> write_error_;
    Clock::time_point last_event_ = Clock::now();
    Clock::time_point last_moved_ = Clock::now();
    curl_off_t moved_ = 0;
};

bool Download::cancelled() {
    if (cancel_.load()) cancel_seen_ = true;
    return cancel_seen_;
}

std::size_t Download::on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& d = *static_cast<Download*>(self);
    const std::string_view line(data, size * count);
    constexpr std::string_view kName = "content-length:";
    if (line.size() > kName.size()) {
        std::string head(line.substr(0, kName.size()));
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == kName) {
            std::string_view value = line.substr(kName.size());
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.remove_suffix(1);
            d.total_ = content_length(value).value_or(d.artifact_.bytes);
        }
    }
    // A redirect's head is followed by another; only the last one counts.
    if (line.rfind("HTTP/", 0) == 0) d.total_ = d.artifact_.bytes;
    return size * count;
}

bool Download::open_partial() {
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        write_error_ = path_error(partial_, errno);
        return false;
    }
    body_started_ = true;
    return true;
}

bool Download::take(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd_, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            write_error_ = path_error(partial_, errno);
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

std::size_t Download::on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& d = *static_cast<Download*>(self);
    const std::size_t bytes = size * count;
    if (d.cancelled()) return 0;
    if (!d.body_started_ && !d.open_partial()) return 0;
    if (!d.take(data, bytes)) return 0;
    d.sha_.update(data, bytes);
    d.count_ += bytes;
    d.received_.store(d.count_);
    const auto now = Clock::now();
    if (now - d.last_event_ >= kProgressEvery) {
        d.last_event_ = now;
        emit(d.events_, d.artifact_.name, "downloading", d.count_, d.total_);
    }
    return bytes;
}

// libcurl's own low-speed check averages over a window; this limit counts
// from the last byte moved either way, and also sees cancel while waiting.
int Download::on_progress(void* self, curl_off_t, curl_off_t got, curl_off_t, curl_off_t sent) {
    auto& d = *static_cast<Download*>(self);
    if (d.cancelled()) return 1;
    const auto now = Clock::now();
    if (got + sent != d.moved_) {
        d.moved_ = got + sent;
        d.last_moved_ = now;
    } else if (now - d.last_moved_ >= kIdleLimit) {
        d.idle_too_long_ = true;
        return 1;
    }
    return 0;
}

quorvane_support::Result<bool, BridgeError> Download::run() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return fail(BridgeError::network(url_ + ": the HTTP client could not be made"));
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadPiece));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Download::on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Download::on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Download::on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    last_moved_ = Clock::now();
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    if (cancel_seen_) {
        close_partial();
        std::error_code ignored;
        fs::remove(partial_, ignored);
        received_.store(0);
        return false;
    }
    if (write_error_) return fail(*write_error_);
    if (code != CURLE_OK) {
        std::string why = idle_too_long_ ? "no data arrived for 30 seconds"
                          : error_text[0] ? std::string(error_text)
                                          : std::string(curl_easy_strerror(code));
        if (body_started_)
            return fail(BridgeError::network("while downloading " + std::string(artifact_.name) +
                                             ": " + why));
        return fail(BridgeError::network(url_ + ": " + why));
    }
    if (!body_started_ && !open_partial()) return fail(*write_error_);
    return finish();
}

quorvane_support::Result<bool, BridgeError> Download::finish() {
    if (auto flushed = durable::flush(fd_); !flushed) {
        const int code = flushed.error().value();
        close_partial();
        return fail(path_error(partial_, code));
    }
    close_partial();
    emit(events_, artifact_.name, "verifying", count_, total_);
    const std::string digest = sha_.hex_final();
    if (count_ != artifact_.bytes || digest != artifact_.sha256) {
        std::error_code ignored;
        fs::remove(partial_, ignored);
        return fail(BridgeError::network(
            std::string(artifact_.name) + " does not match the pin — " + std::to_string(count_) +
            " bytes / sha256 " + digest + ", expected " + std::to_string(artifact_.bytes) +
            " bytes / sha256 " + std::string(artifact_.sha256) +
            ". The file was discarded rather than installed."));
    }
    std::error_code ec;
    fs::rename(partial_, final_, ec);
    if (ec) return fail(path_error(final_, ec.value()));
    (void)durable::flush_folder(final_.parent_path());
    return true;
}

}  // namespace

quorvane_support::Result<bool, BridgeError> download(dispatch::EventSink& events, const fs::path& dir,
                                                     const MlArtifact& artifact,
                                                     const std::atomic<bool>& cancel,
                                                     std::atomic<std::uint64_t>& received) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(BridgeError::path(dir.string() + ": " + ec.message()));
    Download one(events, dir, artifact, cancel, received);
    return one.run();
}

}  // namespace quorvane::models
