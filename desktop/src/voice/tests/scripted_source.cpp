/*
 * Plays a prepared Sound as if a microphone were delivering it, and loads such sounds from files
 * or makes them. default_input() hands out a device, the device builds a stream, and start() runs
 * a thread that sends blocks to the data callback at the scripted pace, then acts the scripted
 * ending. Devices and streams keep a reference to the ScriptedSource, so it must outlive them. The
 * thread reports its end through mark_played(), which releases wait_played().
 */
#include "voice/tests/scripted_source.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace quorvane::voice::testing {

Sound tone(int samples) {
    Sound sound;
    sound.config = {16'000, 1, SampleFormat::I16};
    for (int i = 0; i < samples; ++i) {
        // A step of 0.2 radians per sample gives about 509 Hz at 16,000 samples a second, and
        // 12,000 stays well inside the 16-bit range.
        const auto sample = static_cast<std::int16_t>(12'000 * std::sin(i * 0.2));
        char bytes[2];
        std::memcpy(bytes, &sample, 2);
        sound.bytes.append(bytes, 2);
    }
    return sound;
}

namespace {

using quorvane_support::fail;

std::optional<std::string> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads four bytes, lowest first: 80 3E 00 00 becomes 0x3E80, which is 16000. The caller must make
// sure that at + 3 is inside the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

class ScriptedStream final : public InputStream {
public:
    ScriptedStream(ScriptedSource& host, DataCallback on_data, ErrorCallback on_error)
        : host_(host), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}
    // Stops and joins the player before the members it uses are destroyed, so no callback runs
    // after this returns. It must not run on the player thread, which would then be joining
    // itself.
    ~ScriptedStream() override {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the player's
            // check of stop_ and its wait.
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (player_.joinable()) player_.join();
    }
    quorvane_support::Result<void, std::string> start() override {
        // A scripted failure returns before any thread exists; the destructor's joinable() check
        // covers that case.
        if (host_.script().start_error) return fail(*host_.script().start_error);
        player_ = std::thread([this] { play(); });
        return {};
    }

private:
    // Sleeps for `d` of script time; false once the stream is dropped.
    bool pause(std::chrono::duration<double> d) {
        std::unique_lock lock(mutex_);
        // At speed 8, a 20 ms block is waited for during 2.5 ms of wall time.
        const auto wall = std::chrono::duration_cast<std::chrono::steady_clock::duration>(d / host_.script().speed);
        return !cv_.wait_for(lock, wall, [&] { return stop_; });
    }
    void play() {
        const Script& s = host_.script();
        const std::size_t frame = bytes_per_sample(s.sound.config.format) * s.sound.config.channels;
        // 16,000 Hz and 20 ms give 320 frames, or 640 bytes in 16-bit mono. The minimum of one
        // frame keeps the loop advancing when the block is shorter than a frame.
        const std::size_t frames_per_block =
            std::max<std::size_t>(1, s.sound.config.rate * static_cast<std::size_t>(s.block.count()) / 1000);
        const std::size_t block = frame * frames_per_block;
        // Rounds down to whole frames, so a trailing partial frame is never delivered.
        std::span<const std::byte> all(reinterpret_cast<const std::byte*>(s.sound.bytes.data()),
                                       s.sound.bytes.size() / frame * frame);
        for (std::size_t at = 0; at < all.size(); at += block) {
            const auto n = std::min(block, all.size() - at);
            // The wait comes before the delivery, as a device has a block only once its time has
            // passed. A stream dropped meanwhile leaves here, without the ending and without
            // mark_played().
            if (!pause(std::chrono::duration<double>(static_cast<double>(n / frame) / s.sound.config.rate))) return;
            on_data_(all.subspan(at, n));
        }
        if (s.then == Script::Then::StreamError) on_error_({StreamError::Kind::Other, s.error_text});
        if (s.then == Script::Then::DeviceLoss)
            on_error_({StreamError::Kind::DeviceNotAvailable, "the device is no longer available"});
        // Marked after the ending's callback has returned, so a waiter released by it can count on
        // the error having been handed over.
        host_.mark_played();
    }

    ScriptedSource& host_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread player_;
};

class ScriptedDevice final : public InputDevice {
public:
    explicit ScriptedDevice(ScriptedSource& host) : host_(host) {}
    // A script without a name makes only this call fail; the device can still be opened.
    quorvane_support::Result<std::string, std::string> name() override {
        if (!host_.script().name) return fail(std::string("no description"));
        return *host_.script().name;
    }
    quorvane_support::Result<InputConfig, std::string> default_config() override {
        if (host_.script().config_error) return fail(*host_.script().config_error);
        return host_.script().sound.config;
    }
    quorvane_support::Result<std::unique_ptr<InputStream>, std::string> build_stream(
        const InputConfig&, DataCallback on_data, ErrorCallback on_error) override {
        return std::unique_ptr<InputStream>(
            std::make_unique<ScriptedStream>(host_, std::move(on_data), std::move(on_error)));
    }

private:
    ScriptedSource& host_;
};

}  // namespace

std::optional<Sound> load_raw(const std::filesystem::path& path, InputConfig config) {
    auto bytes = read_all(path);
    if (!bytes) return std::nullopt;
    return Sound{config, std::move(*bytes)};
}

// Walks the chunks after the 12-byte header until it has a format and then data. A data chunk that
// comes before the format is passed over, and an unsupported format gives nothing.
std::optional<Sound> load_wav(const std::filesystem::path& path) {
    const auto file = read_all(path);
    if (!file || file->size() < 12 || file->compare(0, 4, "RIFF") != 0 || file->compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    std::optional<InputConfig> config;
    for (std::size_t at = 12; at + 8 <= file->size();) {
        const std::string id = file->substr(at, 4);
        const std::size_t size = le32(*file, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + size <= file->size()) {
            std::uint16_t tag = le16(*file, body);
            // The extensible form keeps the real format tag in the first two bytes of its
            // subformat, at offset 24, hence the minimum size of 26.
            if (tag == 0xFFFE && size >= 26) tag = le16(*file, body + 24);
            const std::uint16_t bits = le16(*file, body + 14);
            InputConfig c;
            c.channels = le16(*file, body + 2);
            c.rate = le32(*file, body + 4);
            if (tag == 1 && bits == 8) c.format = SampleFormat::U8;
            else if (tag == 1 && bits == 16) c.format = SampleFormat::I16;
            else if (tag == 1 && bits == 24) c.format = SampleFormat::I24;
            else if (tag == 1 && bits == 32) c.format = SampleFormat::I32;
            else if (tag == 3 && bits == 32) c.format = SampleFormat::F32;
            else if (tag == 3 && bits == 64) c.format = SampleFormat::F64;
            else return std::nullopt;
            config = c;
        } else if (id == "data" && config) {
            // A data chunk that claims more than the file holds is cut to the bytes present.
            const std::size_t n = std::min(size, file->size() - body);
            return Sound{*config, file->substr(body, n)};
        }
        // Chunks are padded to an even length: one of 5 bytes is followed by the next at body + 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::unique_ptr<InputDevice> ScriptedSource::default_input() {
    if (!script_.has_device) return nullptr;
    return std::make_unique<ScriptedDevice>(*this);
}

// False when the limit passes first. played_ is never reset, so after one full play this returns
// true at once.
bool ScriptedSource::wait_played(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return played_cv_.wait_for(lock, limit, [&] { return played_; });
}

void ScriptedSource::mark_played() {
    {
        std::lock_guard guard(mutex_);
        played_ = true;
    }
    played_cv_.notify_all();
}

}  // namespace quorvane::voice::testing
