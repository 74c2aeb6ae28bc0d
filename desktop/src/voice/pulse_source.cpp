/*
 * Finds the server's default source and records from it. default_input asks the server through the
 * asynchronous API, on a connection that is closed again before it returns, and copies the answer
 * into a device object. That device later opens a blocking stream on the source by name, and the
 * stream's reader thread passes each block to the data callback until the stream is destroyed or a
 * read fails. Both callbacks run on that thread.
 */
#include "voice/pulse_source.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include "diag/log.hpp"
#include "panics/panics.hpp"
#include "voice/pulse_library.hpp"

namespace quorvane::voice {

namespace {

using quorvane_support::fail;

constexpr const char* kClientName = "Quorvane";

std::string pa_text(const PulseLibrary& lib, int error) {
    const char* text = lib.strerror(error);
    return text ? text : "unknown PulseAudio error";
}

// Both byte orders give the same name, as native_of asks for the machine's own order. The 24-bit
// formats are named although native_of has no match for them, so build_stream can refuse by that
// name; a format with no name at all, such as A-law, fails in default_config.
std::optional<SampleFormat> format_of(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_U8: return SampleFormat::U8;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: return SampleFormat::I16;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE: return SampleFormat::I32;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: return SampleFormat::I24;
        default: return std::nullopt;
    }
}

// The server converts byte order, so a stream is always read native-endian.
std::optional<pa_sample_format_t> native_of(SampleFormat f) {
    switch (f) {
        case SampleFormat::U8: return PA_SAMPLE_U8;
        case SampleFormat::I16: return PA_SAMPLE_S16NE;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        default: return std::nullopt;
    }
}

// What the server says of its default source, asked once over a short-lived
// connection of the asynchronous API (the simple API cannot ask).
struct SourceFacts {
    std::string name;
    std::string description;
    pa_sample_spec spec{};
};

// Lives for one question. The constructor drives the connection itself and blocks until it is
// ready or has failed; after a failure the object still exists, but default_source answers
// nothing.
class Introspection {
public:
    Introspection(const PulseLibrary& lib, const std::optional<std::string>& server) : lib_(lib) {
        loop_ = lib_.mainloop_new();
        if (!loop_) return;
        context_ = lib_.context_new(lib_.mainloop_get_api(loop_), kClientName);
        if (!context_) return;
        // Without autospawn, looking for a microphone does not start a sound server that is not
        // running.
        if (lib_.context_connect(context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        for (;;) {
            const pa_context_state_t state = lib_.context_get_state(context_);
            if (state == PA_CONTEXT_READY) {
                ready_ = true;
                return;
            }
            // A failed or terminated context does not become ready later, so there is nothing left
            // to wait for.
            if (!PA_CONTEXT_IS_GOOD(state)) return;
            if (lib_.mainloop_iterate(loop_, 1, nullptr) < 0) return;
        }
    }
    ~Introspection() {
        // The context runs on the loop's API, so it goes first and the loop last. Either may be
        // null when the constructor stopped early.
        if (context_) {
            lib_.context_disconnect(context_);
            lib_.context_unref(context_);
        }
        if (loop_) lib_.mainloop_free(loop_);
    }
    Introspection(const Introspection&) = delete;
    Introspection& operator=(const Introspection&) = delete;

    std::optional<SourceFacts> default_source() {
        if (!ready_) return std::nullopt;
        struct Query {
            bool done = false;
            std::string default_name;
            std::optional<SourceFacts> facts;
        } q;
        // The callbacks run inside wait(), on this thread, so `q` can stay on the stack without a
        // lock.
        wait(lib_.context_get_server_info(
                 context_,
                 [](pa_context*, const pa_server_info* info, void* user) {
                     auto& q = *static_cast<Query*>(user);
                     if (info && info->default_source_name) q.default_name = info->default_source_name;
                     q.done = true;
                 },
                 &q),
             q.done);
        if (q.default_name.empty()) return std::nullopt;
        // Both questions share the flag; left true, it would end the second wait before its answer
        // came.
        q.done = false;
        wait(lib_.context_get_source_info_by_name(
                 context_, q.default_name.c_str(),
                 [](pa_context*, const pa_source_info* info, int eol, void* user) {
                     auto& q = *static_cast<Query*>(user);
                     if (eol != 0) {
                         q.done = true;  // the end of the list, or "No such entity"
                         return;
                     }
                     if (info && !q.facts)
                         q.facts = SourceFacts{info->name ? info->name : "",
                                               info->description ? info->description : "", info->sample_spec};
                 },
                 &q),
             q.done);
        return q.facts;
    }

private:
    // Runs the loop until the callback sets `done`, the operation ends or the connection drops, so
    // a lost connection does not leave it waiting. `done` is a reference so that the callback's
    // write is seen here. A null `op`, a request that could not be made, leaves the answer empty.
    void wait(pa_operation* op, const bool& done) {
        if (!op) return;
        while (!done && lib_.operation_get_state(op) == PA_OPERATION_RUNNING &&
               lib_.context_get_state(context_) == PA_CONTEXT_READY) {
            if (lib_.mainloop_iterate(loop_, 1, nullptr) < 0) break;
        }
        lib_.operation_unref(op);
    }

    const PulseLibrary& lib_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
};

class PulseStream final : public InputStream {
public:
    PulseStream(const PulseLibrary& lib, pa_simple* simple, std::size_t block, DataCallback on_data,
                ErrorCallback on_error)
        : lib_(lib), simple_(simple), block_(block), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}
    // The order matters: the reader uses `simple_` until it is joined, so freeing comes last. A
    // read in progress is not interrupted, so this waits for the current block. It must not run on
    // the reader's own thread, that is from a callback, as a thread cannot join itself.
    ~PulseStream() override {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        lib_.simple_free(simple_);
    }

    quorvane_support::Result<void, std::string> start() override {
        int error = 0;
        // What the server buffered before the start is not part of the take.
        if (lib_.simple_flush(simple_, &error) < 0) return fail(pa_text(lib_, error));
        try {
            reader_ = std::thread([this] { read_loop(); });
        } catch (const std::system_error& e) {
            return fail(std::string("could not start the audio reader: ") + e.what());
        }
        return {};
    }

private:
    void read_loop() {
        panics::set_thread_name("quorvane-audio-reader");
        std::vector<std::byte> buffer(block_);
        while (!stop_.load()) {
            int error = 0;
            if (lib_.simple_read(simple_, buffer.data(), buffer.size(), &error) < 0) {
                // A connection that ended or a source that is gone counts as the device being
                // lost; other errors are reported as `Other`. The reader stops after either, so
                // there is at most one error callback.
                const bool gone = error == PA_ERR_CONNECTIONTERMINATED || error == PA_ERR_KILLED ||
                                  error == PA_ERR_NOENTITY;
                on_error_({gone ? StreamError::Kind::DeviceNotAvailable : StreamError::Kind::Other, pa_text(lib_, error)});
                return;
            }
            on_data_(buffer);
        }
    }

    const PulseLibrary& lib_;
    pa_simple* simple_;
    std::size_t block_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

class PulseDevice final : public InputDevice {
public:
    PulseDevice(const PulseLibrary& lib, std::optional<std::string> server, SourceFacts facts)
        : lib_(lib), server_(std::move(server)), facts_(std::move(facts)) {}

    quorvane_support::Result<std::string, std::string> name() override {
        if (facts_.description.empty()) return fail(std::string("the source has no description"));
        return facts_.description;
    }

    quorvane_support::Result<InputConfig, std::string> default_config() override {
        const auto format = format_of(facts_.spec.format);
        if (!format) return fail(std::string("the source's sample format has no name here"));
        return InputConfig{facts_.spec.rate, facts_.spec.channels, *format};
    }

    quorvane_support::Result<std::unique_ptr<InputStream>, std::string> build_stream(
        const InputConfig& config, DataCallback on_data, ErrorCallback on_error) override {
        const auto format = native_of(config.format);
        if (!format) return fail("the server cannot deliver " + std::string(format_name(config.format)));
        pa_sample_spec spec{};
        spec.format = *format;
        spec.rate = config.rate;
        spec.channels = static_cast<std::uint8_t>(config.channels);
        const std::size_t frame = bytes_per_sample(config.format) * config.channels;
        // About 20 ms of whole frames: 48000 Hz stereo I16 has 4-byte frames, and 960 of them make
        // 3840 bytes. Below 50 Hz the division gives 0, and the maximum keeps the block at one
        // frame.
        const std::size_t block = std::max<std::size_t>(frame, frame * (config.rate / 50));
        pa_buffer_attr attr{};
        // A value of -1 leaves the choice to the server. For recording the fragment size is the
        // one that matters: set to the block, it lets a read finish about every 20 ms instead of
        // waiting for larger fragments.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(block);
        int error = 0;
        // Opening by the stored name keeps to the source that was looked up, even if the server's
        // default has changed since.
        pa_simple* simple = lib_.simple_new(server_ ? server_->c_str() : nullptr, kClientName, PA_STREAM_RECORD,
                                          facts_.name.c_str(), "voice capture", &spec, nullptr, &attr, &error);
        if (!simple) return fail(pa_text(lib_, error));
        return std::unique_ptr<InputStream>(
            std::make_unique<PulseStream>(lib_, simple, block, std::move(on_data), std::move(on_error)));
    }

private:
    const PulseLibrary& lib_;
    std::optional<std::string> server_;
    SourceFacts facts_;
};

class PulseSource final : public AudioSource {
public:
    explicit PulseSource(std::optional<std::string> server) : server_(std::move(server)) {}

    std::unique_ptr<InputDevice> default_input() override {
        std::string why;
        const PulseLibrary* lib = pulse_library(&why);
        if (!lib) {
            // No sound server can be reached without its library: no input.
            diag::warn("voice", "audio_library_missing", {{"error", diag::Value::error(why)}});
            return nullptr;
        }
        // Asked anew on each call, so a change of default source is noticed. The connection closes
        // on return; the device keeps its own copies of the facts.
        Introspection server(*lib, server_);
        auto facts = server.default_source();
        if (!facts) return nullptr;
        return std::make_unique<PulseDevice>(*lib, server_, std::move(*facts));
    }

private:
    std::optional<std::string> server_;
};

}  // namespace

std::shared_ptr<AudioSource> pulse_audio_source(std::optional<std::string> server) {
    return std::make_shared<PulseSource>(std::move(server));
}

}  // namespace quorvane::voice
