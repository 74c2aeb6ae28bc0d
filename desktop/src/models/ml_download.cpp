// One download of a search-pack file: a plain GET into "NAME.partial",
// hashed as it is written, installed by rename only when the size and
// SHA-256 match the pin. Cancel is looked at before every piece of the body
// and while waiting for one; a cancelled or mismatching partial is deleted.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "durable/durable.hpp"
#include "models/digest.hpp"
#include "models/ml_models.hpp"
#include "net/exchange.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
// The longest wait for the request to go out or for the next body bytes.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// Least time between two "downloading" events, so that small pieces do not flood the windows.
constexpr auto kProgressEvery = std::chrono::milliseconds(120);

BridgeError path_error(const fs::path& path, int code) {
    return BridgeError::path(path.string() + ": " + std::generic_category().message(code));
}

// The "content-length" value as a total: printable ASCII (tab allowed),
// one optional leading "+", then only digits that fit in 64 bits.
std::optional<std::uint64_t> content_length(std::string_view value) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second. Either way they are refused.
    for (char c : value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Only one sign is dropped: " +1200 " gives 1200, while "++5" fails at the second "+" in the
    // digit loop.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the sum cannot wrap. With total 1844674407370955161, a
        // digit of 5 just reaches UINT64_MAX and passes; a digit of 6 lowers the bound to ...160
        // and is refused.
        if (total > (UINT64_MAX - digit) / 10) return std::nullopt;
        total = total * 10 + digit;
    }
    return total;
}

// Holds one attempt from request to rename. run() drives the exchange, which calls back into
// on_head and on_body; these record why they stopped in the fields below, and run() reads those
// fields afterwards to choose the result. An object serves one run, since the hash and the
// counters are never reset.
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
    bool on_head(const net::Head& head);
    bool on_body(std::string_view piece);

    bool open_partial();
    bool take(const char* data, std::size_t size);
    // May be called repeatedly: the descriptor becomes -1 after the first close, so the destructor
    // does not close a number that may since belong to another file.
    void close_partial() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool cancelled();
    quorvane_support::Result<bool, BridgeError> finish();

    dispatch::EventSink& events_;
    // Borrowed, so the caller's artifact must outlive the object.
    const MlArtifact& artifact_;
    fs::path final_;
    fs::path partial_;
    std::string url_;
    const std::atomic<bool>& cancel_;
    std::atomic<std::uint64_t>& received_;
    // Used only for progress events; the size that decides installation is artifact_.bytes.
    std::uint64_t total_;
    std::uint64_t count_ = 0;
    Sha256 sha_;
    int fd_ = -1;
    // Set once the partial is open. It also tells a failure before any body from one in the middle
    // of it.
    bool body_started_ = false;
    // Stays true once a cancel was noticed, whatever the shared flag does later.
    bool cancel_seen_ = false;
    // Set when opening or writing the partial fails; on_body can only return false, so the cause
    // travels through here.
    std::optional<BridgeError> write_error_;
    Clock::time_point last_event_ = Clock::now();
};

bool Download::cancelled() {
    if (cancel_.load()) cancel_seen_ = true;
    return cancel_seen_;
}

// The final reply's head: its length is the total progress counts to, and
// a refusal ends the transfer before its body.
bool Download::on_head(const net::Head& head) {
    const auto length = head.header("content-length");
    // A missing or malformed length falls back to the pinned size, so the progress total is still
    // usable.
    total_ = length ? content_length(*length).value_or(artifact_.bytes) : artifact_.bytes;
    // With a status of 400 or more the error page never reaches the partial; run() reports it as,
    // for example, "http status: 404".
    return head.status < 400;
}

bool Download::open_partial() {
    // O_TRUNC discards whatever an earlier attempt left, which the fresh hash and zero count rely
    // on.
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        write_error_ = path_error(partial_, errno);
        return false;
    }
    body_started_ = true;
    return true;
}

// write() may accept fewer bytes than asked, so the loop advances until the piece is used up. For
// 100 bytes with 60 accepted, the next call offers the remaining 40.
bool Download::take(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd_, data, size);
        if (wrote < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are
            // offered again.
            if (errno == EINTR) continue;
            write_error_ = path_error(partial_, errno);
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool Download::on_body(std::string_view piece) {
    if (cancelled()) return false;
    // The file is opened at the first piece rather than at the start, so a refused or failed
    // connection leaves an earlier partial untouched.
    if (!body_started_ && !open_partial()) return false;
    if (!take(piece.data(), piece.size())) return false;
    // Hash and count move only after the whole piece is written, so both describe the bytes in the
    // file.
    sha_.update(piece.data(), piece.size());
    count_ += piece.size();
    received_.store(count_);
    const auto now = Clock::now();
    // The clock starts at construction. Pieces at 50, 130, 200 and 260 ms emit at 130 and 260
    // only; a transfer shorter than 120 ms emits no "downloading" event at all.
    if (now - last_event_ >= kProgressEvery) {
        last_event_ = now;
        emit(events_, artifact_.name, "downloading", count_, total_);
    }
    return true;
}

quorvane_support::Result<bool, BridgeError> Download::run() {
    net::Request request;
    request.url = url_;
    request.follow_redirects = true;
    request.limits.connect = kConnectTimeout;
    // Counted from the last byte moved either way, so a slow but steady
    // download goes on.
    request.limits.idle = kIdleLimit;
    request.read_piece = kReadPiece;
    // The exchange watches the flag too, so a cancel takes effect even while no bytes arrive and
    // on_body is not being called.
    request.cancel = &cancel_;
    request.on_head = [this](const net::Head& head) { return on_head(head); };
    request.sink = [this](const net::Head&, std::string_view piece) { return on_body(piece); };
    const net::Response got = net::exchange(request);
    if (got.stopped == net::Stopped::Cancelled) cancel_seen_ = true;

    // Checked before the other outcomes, because a cancel also leaves the exchange incomplete and
    // would otherwise read as a network error. The shared flag is not read again: a cancel raised
    // after the exchange has ended does not stop the verification.
    if (cancel_seen_) {
        close_partial();
        std::error_code ignored;
        fs::remove(partial_, ignored);
        received_.store(0);
        return false;
    }
    // A failed write also stops the exchange, so this comes before the completeness check, and a
    // full disk is reported as a path error rather than a lost connection.
    if (write_error_) return fail(*write_error_);
    if (!got.complete) {
        // A refusal reads as the speech-model transfer words it, so the page
        // tells a server that will not serve the file from a lost connection.
        std::string why = got.stopped == net::Stopped::Idle ? "no data arrived for 30 seconds"
                          : got.stopped == net::Stopped::ByHead
                              ? "http status: " + std::to_string(got.head.status)
                              : got.detail;
        if (body_started_)
            return fail(BridgeError::network("while downloading " + std::string(artifact_.name) +
                                             ": " + why));
        return fail(BridgeError::network(url_ + ": " + why));
    }
    // A complete reply with an empty body never opened the file. Opening it here gives finish() a
    // descriptor to flush, and the 0 bytes are then judged against the pin like any other result.
    if (!body_started_ && !open_partial()) return fail(*write_error_);
    return finish();
}

// Flush, close, verify, then rename. The bytes are flushed before the final name exists, so a
// crash should not leave that name on unwritten data, and a reader of the final path never sees a
// half-written file.
quorvane_support::Result<bool, BridgeError> Download::finish() {
    if (auto flushed = durable::flush(fd_); !flushed) {
        const int code = flushed.error().value();
        close_partial();
        return fail(path_error(partial_, code));
    }
    close_partial();
    emit(events_, artifact_.name, "verifying", count_, total_);
    const std::string digest = sha_.hex_final();
    // Both size and digest must match; a mismatch deletes the partial and leaves an already
    // installed file as it was.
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
    // Both paths share a folder, so the rename replaces any older file in one step instead of
    // copying.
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
    // A folder that already exists is no error here.
    fs::create_directories(dir, ec);
    if (ec) return fail(BridgeError::path(dir.string() + ": " + ec.message()));
    Download one(events, dir, artifact, cancel, received);
    return one.run();
}

}  // namespace quorvane::models
