/*
 * Samples travel from the device's callback thread, which converts them and mixes them to mono,
 * through a locked buffer to a capture thread that feeds the take's writer and emits level events.
 * open_capture starts that thread and blocks until it reports an opened device or an error text;
 * from then on the two sides talk over the command and finished channels. A running capture ends
 * the same way whether by command or by failure: drop the stream, drain the buffer, let
 * finish_take judge and settle the take, send the result. A failure is announced only after that.
 */
#include "voice/capture.hpp"

#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <variant>

#include "dto/entry.hpp"
#include "panics/panics.hpp"
#include "resample/sample_formats.hpp"
#include "voice/dictation_hooks.hpp"

namespace quorvane::voice {

namespace {

using Clock = std::chrono::steady_clock;
using error::BridgeError;
using quorvane_support::fail;

constexpr auto kSyncEvery = std::chrono::seconds(5);

struct LevelAccum {
    double sum_of_squares = 0.0;
    std::uint64_t count = 0;
    float peak = 0.0f;
};

// Between the audio thread's callbacks and the capture thread. Each member
// has its own lock and no two are ever held together: the callback takes
// `level` then `pending`, the capture thread each in turn.
struct Shared {
    std::mutex pending_lock;
    std::vector<float> pending;
    std::mutex level_lock;
    LevelAccum level;
    std::mutex failure_lock;
    std::optional<std::string> failure;  // the first stream error only
    std::atomic<bool> device_lost{false};
};

struct DeviceOpened {
    std::string name;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
};
using OpenedMessage = std::variant<DeviceOpened, std::string>;

// The bytes are copied into a typed vector because the span need not be aligned for T. A trailing
// partial sample is dropped: 7 bytes of 16-bit audio give 7 / 2 = 3 samples.
template <class T>
std::vector<float> convert_as(std::span<const std::byte> bytes, std::vector<float> (*rule)(std::span<const T>)) {
    std::vector<T> typed(bytes.size() / sizeof(T));
    if (!typed.empty()) std::memcpy(typed.data(), bytes.data(), typed.size() * sizeof(T));
    return rule(typed);
}

// build_stream refuses an inconvertible format before a callback exists, so the empty default is a
// fallback and not a way to report an error.
std::vector<float> to_f32(SampleFormat format, std::span<const std::byte> bytes) {
    switch (format) {
        case SampleFormat::I8: return convert_as<std::int8_t>(bytes, resample::from_i8);
        case SampleFormat::I16: return convert_as<std::int16_t>(bytes, resample::from_i16);
        case SampleFormat::I32: return convert_as<std::int32_t>(bytes, resample::from_i32);
        case SampleFormat::U8: return convert_as<std::uint8_t>(bytes, resample::from_u8);
        case SampleFormat::U16: return convert_as<std::uint16_t>(bytes, resample::from_u16);
        case SampleFormat::F32: return convert_as<float>(bytes, resample::from_f32);
        case SampleFormat::F64: return convert_as<double>(bytes, resample::from_f64);
        default: return {};
    }
}

quorvane_support::Result<std::unique_ptr<InputStream>, std::string> build_stream(
    InputDevice& device, const InputConfig& config, const std::shared_ptr<Shared>& shared) {
    if (!convertible(config.format))
        return fail("the device speaks " + std::string(format_name(config.format)) +
                    ", which this build cannot convert");
    const SampleFormat format = config.format;
    const std::uint16_t channels = config.channels;
    // The callback owns a reference to the shared state and copies of the format and channel
    // count, so it depends on nothing in the frame that built it.
    auto on_data = [shared, format, channels](std::span<const std::byte> bytes) {
        // Converting before either lock is taken keeps the capture thread waiting only for the
        // sums and the append.
        const std::vector<float> mono = resample::downmix_to_mono(to_f32(format, bytes), channels);
        {
            std::lock_guard guard(shared->level_lock);
            for (const float x : mono) {
                shared->level.sum_of_squares += static_cast<double>(x) * static_cast<double>(x);
                shared->level.peak = std::max(shared->level.peak, std::abs(x));
            }
            shared->level.count += mono.size();
        }
        std::lock_guard guard(shared->pending_lock);
        shared->pending.insert(shared->pending.end(), mono.begin(), mono.end());
    };
    // The flag is raised before the text is stored, so once the capture thread finds this error's
    // text the flag is already visible. Unlike the text, the flag is not limited to the first
    // error.
    auto note_failure = [shared](const StreamError& e) {
        if (e.kind == StreamError::Kind::DeviceNotAvailable)
            shared->device_lost.store(true, std::memory_order_release);
        std::lock_guard guard(shared->failure_lock);
        if (!shared->failure) shared->failure = e.text;
    };
    return device.build_stream(config, std::move(on_data), std::move(note_failure));
}

// Swapping instead of copying keeps the lock short however much has piled up, so the audio
// callback is hardly held back.
std::vector<float> take_pending(Shared& shared) {
    std::vector<float> out;
    std::lock_guard guard(shared.pending_lock);
    out.swap(shared.pending);
    return out;
}

// Reading also resets, so one level event covers just the samples since the previous one. Samples
// 0.5 and -0.5 sum to 0.5 in squares over 2, giving an rms of 0.5 and a peak of 0.5. With no
// samples the rms is 0, where the division would give NaN.
std::pair<float, float> read_level(Shared& shared) {
    std::lock_guard guard(shared.level_lock);
    auto& l = shared.level;
    const float rms = l.count == 0 ? 0.0f : static_cast<float>(std::sqrt(l.sum_of_squares / static_cast<double>(l.count)));
    const float peak = l.peak;
    l = LevelAccum{};
    return {rms, peak};
}

// Everything the thread needs, moved into it and owned by it except `app`. When run_capture
// returns, the channel ends and a file not yet given to the writer go with it.
struct ThreadArgs {
    shell::AppHandle& app;
    std::shared_ptr<AudioSource> source;
    offload::Channel<Cmd>::Receiver commands;
    offload::Channel<Finished>::Sender finished;
    offload::Channel<OpenedMessage>::Sender opened;
    voice_spool::TakeFile file;
    Take take;
    bool dictation;
    std::uint64_t take_number;
};

// A dictation reports through its hooks, and stays quiet if there are none or dictation_failed
// answers false; a voice note emits one error event instead. Call it after finish_take, since it
// reads the outcome.
void after_failure(ThreadArgs& a, const Finished& finished, const std::string& text) {
    if (a.dictation) {
        auto hooks = a.app.states().get<DictationHooks>();
        if (!hooks || !hooks->dictation_failed(a.take_number)) return;
        HeardResult result = finished.device_lost ? hooks->dictation_heard(finished)
                                                  : HeardResult(fail(BridgeError::audio(text)));
        // The take stays in the spool only when the result is a lost microphone; an error result
        // or another kind of result removes it, even if finish_take had kept the audio.
        if (!(result && result->kind == Heard::Kind::MicLost)) (void)a.take.spool.remove(a.take.id);
        hooks->listening_ended(a.take_number, a.take.id, std::move(result));
        return;
    }
    const ErrorEvent event{text, finished.outcome == TakeOutcome::KeptAudio};
    a.app.events().emit("voice:error", dispatch::EventTarget::all(), event.to_json());
}

void run_capture(ThreadArgs a) {
    panics::set_thread_name("quorvane-capture");

    // Opening: every failure answers its text and ends the thread, closing
    // the take file; the opener removes the take.
    const auto device = a.source->default_input();
    if (!device) {
        a.opened.send(std::string(kNoInputDevice));
        return;
    }
    auto described = device->name();
    // A device that cannot give its name is still used; the fallback also prefixes the error texts
    // below.
    const std::string name = described ? *described : "the default input";
    auto config = device->default_config();
    if (!config) {
        a.opened.send(name + ": " + config.error());
        return;
    }
    auto shared = std::make_shared<Shared>();
    shared->pending.reserve(config->rate / 4);
    auto stream = build_stream(*device, *config, shared);
    if (!stream) {
        a.opened.send(name + ": " + stream.error());
        return;
    }
    if (auto started = (*stream)->start(); !started) {
        a.opened.send(name + ": " + started.error());
        return;
    }
    // Sent only once the stream has started, because the opener treats this message as success and
    // hands out the session.
    a.opened.send(DeviceOpened{name, config->rate, config->channels});
    a.opened.reset();

    const auto start = Clock::now();
    // The writer needs the device's rate: the pending samples are mono already but not yet
    // resampled.
    voice_spool::TakeWriter writer(std::move(a.file), config->rate, a.take.cap, start);
    const char* level_event = a.dictation ? "dictation://level" : "voice:level";
    bool release = false;
    bool failed = false;
    bool write_failed = false;
    std::string failure_text;
    for (;;) {
        std::optional<Cmd> cmd;
        // Waiting for a command also paces the loop: without one it times out after 66 ms, about
        // 15 rounds a second, while a command ends the wait early.
        const auto status = a.commands.recv_until(Clock::now() + kCycle, cmd);
        // The disconnected test must come first, since `cmd` holds no value then. Leaving here
        // before the failure check means a command that has arrived wins over a stream error, and
        // the take does not count as failed.
        if (status != offload::Channel<Cmd>::Status::TimedOut) {
            // A disconnected channel counts as a close.
            release = status == offload::Channel<Cmd>::Status::Disconnected || *cmd == Cmd::Close;
            break;
        }
        {
            std::lock_guard guard(shared->failure_lock);
            if (shared->failure) {
                failure_text = *std::exchange(shared->failure, std::nullopt);
                failed = true;
            }
        }
        // Samples still buffered at this point are not lost; the final drain after the loop picks
        // them up.
        if (failed) break;
        const std::vector<float> samples = take_pending(*shared);
        const auto now = Clock::now();
        writer.push(samples);
        if (auto written = writer.write_out(); !written) {
            failed = true;
            write_failed = true;
            failure_text = written.error().text();
            break;
        }
        // Syncing is spaced out because doing it every 66 ms round would be costly; the price is
        // that up to about five seconds of audio may not be synced yet.
        if (now - writer.last_sync() >= kSyncEvery) {
            if (auto synced = writer.sync(); !synced) {
                failed = true;
                write_failed = true;
                failure_text = synced.error().message();
                break;
            }
            writer.synced_at(now);
        }
        const auto [rms, peak] = read_level(*shared);
        // 16,000 samples of 2 bytes make 32,000 bytes a second, so a total of 48,000 bytes shows
        // as 1.5 seconds.
        const LevelEvent event{rms, peak, static_cast<double>(writer.total()) / 32000.0, writer.capped(),
                               a.dictation ? std::optional(a.take_number) : std::nullopt};
        a.app.events().emit(level_event, dispatch::EventTarget::all(), event.to_json());
    }
    if (failed) release = true;

    // This must precede the last drain and the read of `device_lost`: a callback still running
    // could add samples or raise the flag after they were read.
    stream->reset();  // waits for the callbacks to end
    const auto elapsed = Clock::now() - start;
    const std::vector<float> rest = take_pending(*shared);
    Finished finished = finish_take(std::move(writer), rest, a.take, release, failed, elapsed);
    finished.device_lost = failed && shared->device_lost.load(std::memory_order_acquire);
    if (write_failed) finished.write_failure = failure_text;
    a.finished.send(finished);
    if (failed) after_failure(a, finished, failure_text);
}

}  // namespace

nlohmann::ordered_json LevelEvent::to_json() const {
    nlohmann::ordered_json j;
    j["rms"] = dto::f32_value(rms);
    j["peak"] = dto::f32_value(peak);
    j["seconds"] = seconds;
    j["capped"] = capped;
    // For a voice note the key is left out altogether, not set to null.
    if (take) j["take"] = *take;
    return j;
}

nlohmann::ordered_json ErrorEvent::to_json() const {
    nlohmann::ordered_json j;
    j["message"] = message;
    j["kept"] = kept;
    return j;
}

// Takes the writer by value because finishing consumes it. `elapsed` is the wall time of the
// capture, which tells a silent device from a capture that was simply short.
Finished finish_take(voice_spool::TakeWriter writer, std::span<const float> pending, const Take& take,
                     bool release, bool failed, Clock::duration elapsed) {
    const auto now = Clock::now();
    writer.push(pending);
    if (writer.write_out() && now - writer.last_sync() >= kSyncEvery) (void)writer.sync();
    // Read now, since the next line moves the writer away.
    const bool capped = writer.capped();
    const voice_spool::WriterEnd end = std::move(writer).finish();

    const double seconds = static_cast<double>(end.total) / 32000.0;
    const double wall = std::chrono::duration<double>(elapsed).count();
    // In bytes the minimum is 9,600 for dictation and 32,000 for a voice note.
    const double minimum = take.spool.dictation() ? 0.3 : 1.0;
    TakeOutcome outcome = TakeOutcome::KeptAudio;
    // No audio at all for longer than a take's minimum is silence, not a
    // take cut short.
    if (seconds <= 0.0 && wall >= minimum) outcome = TakeOutcome::Silent;
    else if (seconds < minimum) outcome = TakeOutcome::TooShort;
    else if (end.voiced_ms < 200) outcome = TakeOutcome::Silent;

    Take owner = take;
    // A length of 0 tells the spool that the take is not kept.
    owner.spool.end_take(take.id, outcome == TakeOutcome::KeptAudio ? end.total : 0, release);
    return {seconds, end.total / 2, outcome, capped, failed, false, std::nullopt};
}

// Blocks the caller until the device is open or refused. Id, spool and cap are copied first
// because `take` is moved into the thread, yet the failure paths and the session still need them.
quorvane_support::Result<OpenedCapture, BridgeError> open_capture(
    shell::AppHandle& app, std::shared_ptr<AudioSource> source, voice_spool::TakeFile file, Take take,
    bool dictation, std::uint64_t take_number) {
    auto commands = offload::Channel<Cmd>::make();
    auto finished = offload::Channel<Finished>::make();
    auto opened = offload::Channel<OpenedMessage>::make();
    voice_spool::VoiceSpool spool = take.spool;
    const std::string id = take.id;
    const voice_spool::ByteCap cap = take.cap;
    auto give_up = [&] { spool.end_take(id, 0, true); };

    std::thread thread;
    try {
        thread = std::thread(run_capture, ThreadArgs{app, std::move(source), std::move(commands.receiver),
                                                     std::move(finished.sender), std::move(opened.sender),
                                                     std::move(file), std::move(take), dictation,
                                                     take_number});
    } catch (const std::system_error& e) {
        give_up();
        return fail(BridgeError::audio(std::string("could not start the capture thread: ") + e.what()));
    }
    auto message = opened.receiver.recv();
    // An empty message means the thread let go of its sender without reporting anything.
    if (!message) {
        thread.join();
        give_up();
        return fail(BridgeError::audio("the capture thread stopped before it opened a device"));
    }
    if (auto* text = std::get_if<std::string>(&*message)) {
        // Joining first makes sure the thread has closed the take file before the take is ended in
        // the spool.
        thread.join();
        give_up();
        return fail(BridgeError::audio(*text));
    }
    auto& device = std::get<DeviceOpened>(*message);
    OpenedCapture out;
    // The session shares the cap with the running take, so its owner can change the limit while
    // the writer is recording.
    out.session = Session{std::move(commands.sender), std::move(finished.receiver), id,
                                 std::move(thread), cap};
    out.device_name = std::move(device.name);
    out.rate = device.rate;
    out.channels = device.channels;
    return out;
}

}  // namespace quorvane::voice
