/*
 * Puts a recovery code on the clipboard for a short time and sees that it comes off again.
 * `copy_command` takes the code out of the call and hands it to `Copies::copy`, which puts it on
 * the board, writes a salted digest beside the notebook and starts the timer that ends in
 * `settle`. `settle` and `clear_at_exit` go by the board's change count under `owed_mutex_`, while
 * `clear_at_launch` has only the marker and so compares digests.
 */
#include "sync_client/recovery/clipboard.hpp"

#include <thread>

#include "diag/log.hpp"
#include "durable/durable.hpp"
#include "offload/off_thread.hpp"
#include "quorvane_sync/crypto.hpp"
#include "state/notebook_state.hpp"
#include "sync/marker_io.hpp"

namespace quorvane::sync_client::code_clipboard {

namespace fs = std::filesystem;

namespace {

using quorvane_sync::crypto::wipe;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bytes are overwritten before `clear`, which by itself only resets the length and leaves the
// characters in the buffer.
void wipe_text(std::string& text) {
    wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    text.clear();
}

template <std::size_t N>
void put_hex(const std::array<std::uint8_t, N>& bytes, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t b : bytes) {
        // High half first: 0x2f gives '2' and then 'f'.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
}

int digit_of(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits are refused too, since `put_hex` writes lower case only.
    return -1;
}

template <std::size_t N>
bool read_hex(std::string_view text, std::array<std::uint8_t, N>& out) {
    // Checked first so that the indexing below stays inside `text`. A bad digit later on can leave
    // `out` partly filled, and `parse_mark` then drops the whole mark.
    if (text.size() != 2 * N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = digit_of(text[2 * i]), low = digit_of(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The digits "2f" give 2 and 15, so 2 << 4 | 15 = 47, which is 0x2f.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

dispatch::Answer copy_command(dispatch::Invocation& call) {
    auto code = QV_TRY(call.take_secret_text("code"));
    auto copies = call.state<Copies>("codeClipboard");
    auto notebook = call.state<state::NotebookState>("notebook");
    // The code has already been taken out of the call here, so this early return has to wipe it as
    // well.
    if (!copies || !notebook) {
        wipe_text(code);
        return !copies ? std::move(copies).error() : std::move(notebook).error();
    }
    const fs::path marker = sync::marker::beside((*notebook)->path(), kMarker);
    auto copied = offload::off_thread([&] { return (*copies)->copy(code, marker); });
    wipe_text(code);
    if (!copied) return std::move(copied).error();
    return nullptr;
}

}  // namespace

Mark mark_of(const std::array<std::uint8_t, 16>& salt, std::string_view code) {
    Mark mark;
    mark.salt = salt;
    // Salt first, then code: `marks` must hash in the same order or no marker would match.
    mark.digest = quorvane_sync::primitives::sha256_of({std::span<const std::uint8_t>(salt), bytes_of(code)});
    return mark;
}

std::string mark_text(const Mark& mark) {
    std::string out;
    // 32 salt digits, one space and 64 digest digits make 97 characters.
    out.reserve(97);
    put_hex(mark.salt, out);
    out.push_back(' ');
    put_hex(mark.digest, out);
    return out;
}

std::optional<Mark> parse_mark(std::string_view text) {
    Mark mark;
    // The size test comes first, so `text[32]` is read only when the text is long enough to have
    // it.
    if (text.size() != 97 || text[32] != ' ') return std::nullopt;
    if (!read_hex(text.substr(0, 32), mark.salt) || !read_hex(text.substr(33), mark.digest)) return std::nullopt;
    return mark;
}

bool marks(const Mark& mark, std::string_view text) {
    auto digest = quorvane_sync::primitives::sha256_of({std::span<const std::uint8_t>(mark.salt), bytes_of(text)});
    const bool same = quorvane_sync::crypto::equal_in_constant_time(digest, mark.digest);
    wipe(digest);
    return same;
}

StartTimer sleeping_timer() {
    return [](std::chrono::seconds after, std::function<void()> fire) {
        try {
            // The constructor throws `std::system_error` when no thread can be started. Nobody
            // joins the detached thread, so `fire` must own or weakly hold whatever it uses.
            std::thread([after, fire = std::move(fire)] {
                std::this_thread::sleep_for(after);
                fire();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
}

Copies::Copies(shell::Board& board, StartTimer start_timer) : board_(board), start_timer_(std::move(start_timer)) {}

quorvane_support::Result<void, error::BridgeError> Copies::copy(std::string_view code, const fs::path& marker) {
    std::uint64_t count = 0;
    {
        // Under the owed copy's lock, so a firing timer cannot clear it
        // between the put and the record.
        std::lock_guard lock(owed_mutex_);
        auto put = board_.put_transient(code);
        // Leaving here keeps `armed_` and `count_` as an earlier copy set them, so that copy is
        // still owed its clearing.
        if (!put) return quorvane_support::fail(error::BridgeError::sync(kRefused));
        armed_ = true;
        count_ = count = *put;
    }
    std::array<std::uint8_t, 16> salt{};
    // A failed salt or write costs only the repair after a crash: the code is already on the
    // board, and the timer and the exit clear it by its count.
    if (!quorvane_sync::primitives::random_bytes(salt)) {
        diag::warn("sync", "copied_codes_mark_didnt_write",
                   {{"error", diag::Value::error("the system's random source failed")}});
    } else if (auto wrote = sync::marker::write(marker, mark_text(mark_of(salt, code))); !wrote) {
        diag::warn("sync", "copied_codes_mark_didnt_write", {{"error", diag::Value::error(wrote.error().message())}});
    }
    {
        std::lock_guard lock(marker_mutex_);
        marker_ = marker;
    }
    // Without a timer the copy stays armed: quitting or the next launch
    // clears it.
    std::weak_ptr<Copies> self = weak_from_this();
    // The callback has its own copies of `count` and `marker` and only a weak pointer, so a
    // waiting timer does not keep `Copies` alive and does nothing once it is gone.
    start_timer_(kClearAfter, [self, count, marker] {
        if (auto copies = self.lock()) copies->settle(count, marker);
    });
    return {};
}

void Copies::settle(std::uint64_t count, const fs::path& marker) {
    bool owns_marker = false;
    {
        std::lock_guard lock(owed_mutex_);
        // With a first copy at count 5 and a second at 8, the first timer calls `settle(5)` while
        // `count_` is 8: `armed_` stays true and the marker is left for the second timer.
        if (armed_ && count_ == count) {
            armed_ = false;
            owns_marker = true;
        }
        board_.clear_if(count);
    }
    // A later copy keeps its own marker for its own timer.
    if (owns_marker) (void)sync::marker::remove(marker);
}

void Copies::clear_at_exit() {
    std::uint64_t count = 0;
    {
        std::lock_guard lock(owed_mutex_);
        // Nothing is armed when no copy was made or its timer has settled it. Lowering `armed_`
        // under the lock also keeps a timer that fires later from removing the marker again.
        if (!armed_) return;
        armed_ = false;
        count = count_;
        board_.clear_if(count);
    }
    std::optional<fs::path> marker;
    {
        std::lock_guard lock(marker_mutex_);
        // The path is moved out under the lock so that the file can be removed without holding it.
        marker.swap(marker_);
    }
    if (marker) (void)sync::marker::remove(*marker);
}

void clear_at_launch(shell::Board& board, const fs::path& marker) {
    // A crash inside the marker's write leaves its temporary sibling.
    if (auto dropped = sync::marker::remove(durable::sibling_of(marker)); !dropped)
        diag::warn("sync", "copied_codes_mark_stays", {{"error", diag::Value::error(dropped.error().message())}});
    auto text = sync::marker::read(marker);
    // A failed read and a read that yields no text both end here, with the clipboard untouched.
    if (!text || !*text) return;
    // Text that does not parse skips the clipboard but still reaches the removal below.
    if (auto mark = parse_mark(**text)) {
        // The count first: emptying then is refused when anything was
        // copied after the text was read.
        const std::uint64_t count = board.change_count();
        if (auto served = board.served_text()) {
            if (!served->empty() && marks(*mark, *served)) board.clear_if(count);
            // Wiped on a mismatch as well, since the served text may be any private text of the
            // person's.
            wipe_text(*served);
        }
    }
    if (auto removed = sync::marker::remove(marker); !removed)
        diag::warn("sync", "copied_codes_mark_stays", {{"error", diag::Value::error(removed.error().message())}});
}

quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    return dispatcher.register_command("sync_copy_recovery_code", copy_command);
}

}  // namespace quorvane::sync_client::code_clipboard
