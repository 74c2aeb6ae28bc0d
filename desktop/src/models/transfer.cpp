/*
 * Downloads one pinned model file into a partial file, hashing it as it arrives, and renames it to
 * its final name only once length and sha256 match the pin. fetch_and_prepare wraps
 * fetch_verified, which logs the result of fetch_with_retries; that loop makes one Attempt per
 * request and takes the resume point from the partial file's length each time. The exchange's
 * callbacks note why they stopped it, and Attempt::run turns that into an Outcome the loop acts
 * on. The caller's cancel flag and received count are shared throughout. A broken transfer keeps
 * its partial file for resuming, while a cancelled one deletes it.
 */
#include "models/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "models/digest.hpp"
#include "models/model_files.hpp"
#include "models/path_error.hpp"
#include "net/exchange.hpp"
#include "quorvane_support/ascii.hpp"

namespace quorvane::models {

namespace fs = std::filesystem;
using error::BridgeError;
using quorvane_support::fail;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Bounds how long a cancel can go unnoticed during a wait between attempts.
constexpr milliseconds kPollSlice{100};
// Keeps "downloading" reports to about eight a second, however small the pieces are.
constexpr milliseconds kReportEvery{120};

diag::Value key_value(const Pinned& model) {
    // Keys are the catalogue's and the clean-up model's fixed words.
    return diag::Value::word(diag::Word::trusted(model.key));
}

// Reads errno, so it must be called straight after the failing call, before a close or another
// call can change it.
BridgeError path_error_now(const fs::path& path) {
    return path_error(path, std::error_code(errno, std::system_category()));
}

// The error_code overload keeps a failed removal from throwing; a file that is not there is no
// error.
void remove_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// A file that is missing or cannot be examined counts as 0 bytes, which the retry loop takes as a
// start from the first byte.
std::uint64_t size_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool file_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::uint64_t millis_since(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Only picks the word written to the retry record; it does not affect whether or how long to wait.
enum class Why { Server, Stall, Connection, Short };

diag::Word why_word(Why why) {
    switch (why) {
        case Why::Server:
            return "server";
        case Why::Stall:
            return "stall";
        case Why::Connection:
            return "connection";
        case Why::Short:
            return "short";
    }
    return "connection";
}

// What one request led to. The error is set for Retry and Fail only, and the retry loop
// dereferences it in just those two cases. Restart means the partial file is gone and the next
// request asks for the whole file at once, while Retry waits first and resumes.
struct Outcome {
    enum class Kind { Installed, Cancelled, Restart, Retry, Fail };
    Kind kind;
    Why why = Why::Connection;
    std::optional<BridgeError> error;

    static Outcome installed() { return {Kind::Installed, Why::Connection, std::nullopt}; }
    static Outcome cancelled() { return {Kind::Cancelled, Why::Connection, std::nullopt}; }
    static Outcome restart() { return {Kind::Restart, Why::Connection, std::nullopt}; }
    static Outcome retry(Why why, BridgeError error) {
        return {Kind::Retry, why, std::move(error)};
    }
    static Outcome failed(BridgeError error) {
        return {Kind::Fail, Why::Connection, std::move(error)};
    }
};

// One request and its body.
class Attempt {
public:
    // partial_ is computed from final_, so final_ must stay declared before it. An offset of 0
    // means a plain request without a range.
    Attempt(const Transfer& transfer, fs::path final_path, std::uint64_t offset)
        : t_(transfer),
          final_(std::move(final_path)),
          partial_(partial_path(final_)),
          offset_(offset) {}
    ~Attempt() { close_file(); }

    Outcome run();

private:
    // Why decide() or take() ended the exchange; None means they did not, and the exchange's own
    // result counts.
    enum class Stop { None, Status, Restart, Cancelled, Failed, TooLong };

    bool on_body(std::string_view piece);
    bool decide(const net::Head& head);
    bool take(const char* data, std::size_t size);
    Outcome after_status();
    Outcome cancelled();
    Outcome end_of_body();
    // Resetting fd_ makes a second call harmless, so the destructor can follow an explicit close.
    void close_file() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    const Transfer& t_;
    fs::path final_;
    fs::path partial_;
    std::uint64_t offset_;

    long status_ = 0;
    // Lets run() see whether a complete reply still has to go through decide().
    bool decided_ = false;
    bool body_ = false;  // the body is being written to the partial file
    int fd_ = -1;
    // Covers the file from byte 0, including a prefix kept from an earlier attempt, so its result
    // can be compared with the pin directly.
    Sha256 sha_;
    // Length of the file so far, the resumed prefix included, not just what this request brought.
    std::uint64_t count_ = 0;
    Clock::time_point last_report_ = Clock::now();
    Stop stop_ = Stop::None;
    std::optional<BridgeError> failure_;
    std::exception_ptr thrown_;  // from the progress report, rethrown once the exchange returns
};

// An exception from the progress report is held back so that it does not unwind through
// net::exchange. Returning false ends the transfer, and run() then rethrows it to the caller.
bool Attempt::on_body(std::string_view piece) {
    try {
        return take(piece.data(), piece.size());
    } catch (...) {
        thrown_ = std::current_exception();
        stop_ = Stop::Failed;
        failure_ = BridgeError::network("the download stopped");
        return false;
    }
}

// The response is known: refuse it, restart, or open the partial file at
// the position the body starts from.
bool Attempt::decide(const net::Head& head) {
    decided_ = true;
    status_ = head.status;
    const std::string content_range(head.header("content-range").value_or(""));
    // The partial file is left as it is; after_status() settles its fate.
    if (status_ >= 400) {
        stop_ = Stop::Status;
        return false;
    }
    std::uint64_t from = 0;
    // With an offset of 1000, "bytes 1000-4999/5000" is accepted and writing goes on at 1000.
    // Another start, or no content-range at all, would put bytes in the wrong place, so the
    // partial file is dropped and the fetch restarts.
    if (offset_ > 0 && status_ != 200) {
        if (!content_range_starts_at(content_range, offset_)) {
            remove_file(partial_);
            stop_ = Stop::Restart;
            return false;
        }
        from = offset_;
    }
    // A server that ignores "Range" sends the whole file, which replaces
    // the partial one.
    if (from > 0) {
        // The digest must run from byte 0, so the bytes already on disk are hashed before new ones
        // are added.
        const int in = ::open(partial_.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            failure_ = path_error_now(partial_);
            stop_ = Stop::Failed;
            return false;
        }
        std::vector<char> buffer(kReadPiece);
        std::uint64_t read_so_far = 0;
        while (read_so_far < from) {
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), from - read_so_far));
            const ssize_t got = ::read(in, buffer.data(), want);
            // A signal interrupted the read before it moved any bytes, so it is simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure_ = path_error_now(partial_);
                break;
            }
            // The file became shorter after its length was taken. Without this exit the loop would
            // never end, since read keeps returning 0.
            if (got == 0) {
                failure_ = BridgeError::path(partial_.string() + ": ended after " +
                                             std::to_string(read_so_far) + " of " +
                                             std::to_string(from) + " bytes");
                break;
            }
            sha_.update(buffer.data(), static_cast<std::size_t>(got));
            read_so_far += static_cast<std::uint64_t>(got);
        }
        ::close(in);
        if (failure_) {
            stop_ = Stop::Failed;
            return false;
        }
        // Opened without O_TRUNC to keep the prefix and without O_CREAT, so a file that has
        // vanished is an error and not a file with a hole at its start.
        fd_ = ::open(partial_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0 || ::lseek(fd_, static_cast<off_t>(from), SEEK_SET) < 0) {
            failure_ = path_error_now(partial_);
            stop_ = Stop::Failed;
            return false;
        }
    } else {
        // Truncating keeps old bytes from surviving behind a new body that ends early.
        fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            failure_ = path_error_now(partial_);
            stop_ = Stop::Failed;
            return false;
        }
    }
    // Starts the count at the prefix, so a resumed download shows its earlier bytes at once.
    count_ = from;
    t_.received->store(count_);
    body_ = true;
    last_report_ = Clock::now();
    return true;
}

bool Attempt::take(const char* data, std::size_t size) {
    // Looked at before each piece is written, so nothing more reaches the disk after a cancel is
    // seen.
    if (t_.cancel->load()) {
        stop_ = Stop::Cancelled;
        return false;
    }
    if (!durable::write_all(fd_, std::string_view(data, size))) {
        failure_ = path_error_now(partial_);
        stop_ = Stop::Failed;
        return false;
    }
    // Hash and count move on only after a successful write, which keeps both in step with the
    // file.
    sha_.update(data, size);
    count_ += size;
    t_.received->store(count_);
    // A body that runs past the pin is never the pinned file: stop at once
    // rather than fill the disk with it.
    if (count_ > t_.model.bytes) {
        stop_ = Stop::TooLong;
        return false;
    }
    // The clock starts when the head is accepted, so a body that arrives within 120 ms gives no
    // "downloading" report at all.
    if (Clock::now() - last_report_ >= kReportEvery) {
        last_report_ = Clock::now();
        t_.progress("downloading", count_, t_.model.bytes);
    }
    return true;
}

Outcome Attempt::run() {
    net::Request request;
    request.url = t_.url;
    // An offset of 1000 gives "range: bytes=1000-", that is, everything from there to the end.
    if (offset_ > 0) request.headers.push_back("range: bytes=" + std::to_string(offset_) + "-");
    request.follow_redirects = true;
    request.limits.connect = t_.limits.connect_timeout;
    request.limits.idle = t_.limits.stall;
    request.read_piece = kReadPiece;
    request.cancel = t_.cancel.get();
    request.on_head = [this](const net::Head& head) { return decide(head); };
    request.sink = [this](const net::Head&, std::string_view piece) { return on_body(piece); };
    const net::Response got = net::exchange(request);
    // Comes before the switch so that the caller gets its own exception and not a network error
    // made from it.
    if (thrown_) std::rethrow_exception(thrown_);

    const bool cancel_seen = got.stopped == net::Stopped::Cancelled;
    const bool stalled = got.stopped == net::Stopped::Idle;
    // A reply with no body, a redirect not followed included, is decided at its end.
    if (got.complete && !decided_) decide(got.head);

    // The reasons noted by the callbacks go first: an exchange they ended is incomplete too, and
    // would otherwise look like a lost connection and be retried.
    switch (stop_) {
        case Stop::Failed:
            return Outcome::failed(std::move(*failure_));
        case Stop::TooLong:
            // An overlong file is no prefix of the pinned one, so there is nothing to resume, and
            // the fetch fails without a retry.
            close_file();
            remove_file(partial_);
            return Outcome::failed(BridgeError::network(
                t_.model.file + " is longer than the pin — " + std::to_string(count_) +
                " bytes against " + std::to_string(t_.model.bytes) +
                ". The file was discarded rather than installed."));
        case Stop::Status:
            return after_status();
        case Stop::Restart:
            return Outcome::restart();
        case Stop::Cancelled:
            return cancelled();
        case Stop::None:
            break;
    }
    if (cancel_seen) return cancelled();
    if (!got.complete) {
        // A cancel raised just as the connection broke wins over a retry.
        if (t_.cancel->load()) return cancelled();
        // The partial file is closed but kept, so the next attempt can go on from its length.
        close_file();
        const bool timed_out = stalled || got.stopped == net::Stopped::TimeLimit;
        const std::string text = stalled ? "operation timed out: no data for " +
                                               std::to_string(t_.limits.stall.count()) + " ms"
                                         : got.detail;
        const Why why = timed_out ? Why::Stall : Why::Connection;
        // Only the wording differs: a break within the body names the file, an earlier one the
        // address.
        if (body_)
            return Outcome::retry(
                why, BridgeError::network("while downloading " + t_.model.file + ": " + text));
        return Outcome::retry(why, BridgeError::network(t_.url + ": " + text));
    }
    return end_of_body();
}

// A cancel gives up what was downloaded: the partial file goes and the shown count returns to 0,
// so a later fetch starts afresh.
Outcome Attempt::cancelled() {
    close_file();
    remove_file(partial_);
    t_.received->store(0);
    return Outcome::cancelled();
}

// Handles the statuses from 400 up: 416 may mean the file is complete, others below 500 fail at
// once because asking again would not help, and from 500 on the request is retried.
Outcome Attempt::after_status() {
    const std::uint64_t bytes = t_.model.bytes;
    // A partial file that already has all of, say, 614400 bytes asks for "bytes=614400-", which
    // starts past the end and is answered with 416.
    if (status_ == 416) {
        // The whole file may already be here: check it without a body.
        if (file_exists(partial_) && size_of(partial_) == bytes) {
            t_.progress("verifying", bytes, bytes);
            // decide() returned before hashing anything, so the digest has to come from the file
            // itself.
            auto digest = sha256_of(partial_);
            if (digest && *digest == t_.model.sha256) {
                t_.received->store(bytes);
                if (auto installed = install_if_verified(partial_, final_); !installed)
                    return Outcome::failed(std::move(installed).error());
                return Outcome::installed();
            }
        }
        // A wrong length or digest means these bytes cannot be completed. If the restarted request
        // is refused the same way, the retry loop gives up.
        remove_file(partial_);
        return Outcome::restart();
    }
    if (status_ < 500) {
        diag::warn("download", "refused",
                   {{"key", key_value(t_.model)},
                    {"status", diag::Value::count(static_cast<std::uint64_t>(status_))}});
        return Outcome::failed(
            BridgeError::network(t_.url + ": http status: " + std::to_string(status_)));
    }
    if (t_.cancel->load()) return cancelled();
    return Outcome::retry(
        Why::Server, BridgeError::network(t_.url + ": http status: " + std::to_string(status_)));
}

// Runs when the exchange completed with nothing noted against it. The order is flush, close,
// length, digest, rename, so the final name does not appear before its contents have been flushed
// and checked.
Outcome Attempt::end_of_body() {
    const std::uint64_t bytes = t_.model.bytes;
    if (auto flushed = durable::flush(fd_); !flushed) {
        close_file();
        return Outcome::failed(path_error(partial_, flushed.error()));
    }
    // fd_ is cleared before the close so that the destructor cannot close the same number again,
    // which by then might belong to another file. The result matters because close can report a
    // late write error.
    const int closing = fd_;
    fd_ = -1;
    if (::close(closing) != 0) return Outcome::failed(path_error_now(partial_));
    // A longer body was already stopped in take(), so past this point the count equals the pin.
    if (count_ < bytes)
        return Outcome::retry(
            Why::Short,
            BridgeError::network(t_.model.file + " stopped short — " + std::to_string(count_) +
                                 " of " + std::to_string(bytes) +
                                 " bytes. The partial was kept, so the next attempt "
                                 "resumes rather than starting over."));
    const std::string digest = sha_.hex_final();
    t_.progress("verifying", bytes, bytes);
    if (digest != t_.model.sha256) {
        // A file of full length with the wrong digest cannot be mended by resuming, so it is
        // removed and the fetch fails without a retry.
        remove_file(partial_);
        diag::warn("download", "sha_mismatch",
                   {{"key", key_value(t_.model)}, {"bytes", diag::Value::count(bytes)}});
        return Outcome::failed(BridgeError::network(
            t_.model.file + " does not match the pin — sha256 " + digest + ", expected " +
            t_.model.sha256 + ". The file was discarded rather than installed."));
    }
    if (auto installed = install_if_verified(partial_, final_); !installed)
        return Outcome::failed(std::move(installed).error());
    return Outcome::installed();
}

// Waits `wait` in slices, looking at cancel before each; true when it was
// raised.
bool cancelled_while_waiting(const std::atomic<bool>& cancel, milliseconds wait) {
    const auto until = Clock::now() + wait;
    for (;;) {
        if (cancel.load()) return true;
        const auto now = Clock::now();
        if (now >= until) return false;
        // The minimum keeps the last sleep from running past the end: 250 ms is slept as about
        // 100, 100 and 50.
        std::this_thread::sleep_for(std::min<Clock::duration>(kPollSlice, until - now));
    }
}

}  // namespace

// Only the start of the range is compared with the offset; the end and the total are not looked
// at. "bytes 1000-4999/5000" with offset 1000 gives true.
bool content_range_starts_at(std::string_view value, std::uint64_t offset) {
    // A value with control or non-ASCII characters, tab excepted, is refused as a whole.
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u < 0x7f))) return false;
    }
    auto text = quorvane_support::ascii::trim(value);
    if (!text.starts_with("bytes")) return false;
    text.remove_prefix(5);
    const auto end = text.find_first_of("-/");
    auto number = quorvane_support::ascii::trim(text.substr(0, end));
    // One plus sign is let through; a plus alone leaves nothing and is refused below.
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::uint64_t first = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), first);
    // A number too large for 64 bits is refused here rather than wrapped into one that might
    // match.
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) return false;
    return first == offset;
}

// Does no check of its own: both callers compare the digest with the pin before they call it.
quorvane_support::Result<void, BridgeError> install_if_verified(const fs::path& partial,
                                                                const fs::path& final_path) {
    // An error counts only while the partial file is still there. If it is gone, the move is taken
    // to have happened and the result is success.
    if (auto renamed = durable::rename(partial, final_path); !renamed && file_exists(partial))
        return fail(path_error(final_path, renamed.error()));
    return {};
}

// Adds to retries for each wait over the whole fetch, while retry_index counts only those since
// the partial file last grew.
FetchResult fetch_with_retries(const Transfer& t, std::uint32_t& retries) {
    const fs::path final_path = t.dir / t.model.file;
    const fs::path partial = partial_path(final_path);
    if (auto made = create_dir(t.dir); !made) return fail(path_error(t.dir, made.error()));

    std::size_t retry_index = 0;
    bool restarted = false;
    for (;;) {
        const std::uint64_t start_len = size_of(partial);
        std::uint64_t offset = start_len;
        // Longer than the pin cannot be a prefix of it. An equal length is kept and asked for,
        // which leads to the 416 check.
        if (offset > t.model.bytes) {
            remove_file(partial);
            offset = 0;
        }
        // The Attempt is a temporary, so its destructor has closed the file before the length is
        // read again below.
        Outcome outcome = Attempt(t, final_path, offset).run();
        switch (outcome.kind) {
            case Outcome::Kind::Installed:
                return Fetched::Installed;
            case Outcome::Kind::Cancelled:
                return Fetched::Cancelled;
            case Outcome::Kind::Fail:
                return fail(std::move(*outcome.error));
            case Outcome::Kind::Restart:
                diag::info("download", "restart",
                           {{"key", key_value(t.model)},
                            {"count", diag::Value::count(restarted ? 2 : 1)}});
                // One restart is allowed per call, and progress in between does not renew it.
                // Without the limit a server that keeps refusing the range could hold the loop
                // forever, since a restart does not wait.
                if (restarted)
                    return fail(
                        BridgeError::network(t.url + ": the server would not serve a resumable "
                                                     "range and the retry did not help"));
                restarted = true;
                continue;
            case Outcome::Kind::Retry:
                break;
        }
        const std::uint64_t now_len = size_of(partial);
        // Growth renews the whole set of waits: with three of them, a transfer that gains bytes
        // each time can go on, while four fruitless attempts in a row end it with the last error.
        if (now_len > start_len) retry_index = 0;
        if (retry_index >= t.limits.backoffs.size()) return fail(std::move(*outcome.error));
        const milliseconds wait = t.limits.backoffs[retry_index];
        ++retries;
        // Raised before the record is written, so the first retry is logged as attempt 1.
        ++retry_index;
        diag::info("download", "retry",
                   {{"key", key_value(t.model)},
                    {"attempt", diag::Value::count(retry_index)},
                    {"wait_ms", diag::Value::millis(static_cast<std::uint64_t>(wait.count()))},
                    {"why", diag::Value::word(why_word(outcome.why))},
                    {"at_bytes", diag::Value::count(now_len)},
                    {"error", diag::Value::error(outcome.error->display())}});
        // No Attempt exists during the wait, so the clean-up of Attempt::cancelled() is repeated
        // here.
        if (cancelled_while_waiting(*t.cancel, wait)) {
            remove_file(partial);
            t.received->store(0);
            return Fetched::Cancelled;
        }
    }
}

FetchResult fetch_verified(const Transfer& t) {
    const auto start = Clock::now();
    // Read before the fetch starts, because the transfer changes the partial file and then renames
    // it.
    const std::uint64_t resumed_from = partial_len(t.dir / t.model.file);
    std::uint32_t retries = 0;
    auto result = fetch_with_retries(t, retries);
    const std::uint64_t ms = millis_since(start);
    if (!result) {
        diag::warn("download", "failed",
                   {{"key", key_value(t.model)},
                    {"kind", diag::Value::word(diag::Word::trusted(result.error().kind()))},
                    {"retries", diag::Value::count(retries)},
                    {"ms", diag::Value::millis(ms)},
                    {"error", diag::Value::error(result.error().display())}});
    } else if (*result == Fetched::Installed) {
        // A partial file longer than the pin would make the unsigned difference wrap, so it counts
        // as 0.
        const std::uint64_t fetched =
            t.model.bytes > resumed_from ? t.model.bytes - resumed_from : 0;
        diag::info("download", "done",
                   {{"key", key_value(t.model)},
                    {"ms", diag::Value::millis(ms)},
                    {"bytes", diag::Value::count(t.model.bytes)},
                    {"resumed_from", diag::Value::count(resumed_from)},
                    {"retries", diag::Value::count(retries)},
                    {"kb_per_s", diag::Value::count(fetched / std::max<std::uint64_t>(ms, 1))}});
    } else {
        diag::info("download", "cancelled",
                   {{"key", key_value(t.model)}, {"ms", diag::Value::millis(ms)}});
    }
    return result;
}

// prepare runs on the calling thread, after the file has its final name, and is skipped when the
// fetch failed or was cancelled. It returns nothing, so the result stays that of the fetch.
FetchResult fetch_and_prepare(const Transfer& t, const std::function<void()>& prepare) {
    auto result = fetch_verified(t);
    if (result && *result == Fetched::Installed) {
        t.progress("preparing", t.model.bytes, t.model.bytes);
        prepare();
    }
    return result;
}

}  // namespace quorvane::models
