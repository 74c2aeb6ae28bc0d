/*
 * These handlers check a request's arguments and fetch shared state from the registry, then drive
 * the one voice note that VoiceState holds. voice_start closes what was running, picks the cloud
 * or device route, opens a spool file and a capture over it, and stores the session; voice_stop
 * takes that session out again, waits for its result and turns the outcome into an answer or a
 * specific error. Cancel and close end a recording without returning its audio details. The
 * remaining handlers report microphone access and languages or open the desktop's sound settings,
 * and register_commands binds them all to their names.
 */
#include "voice/commands.hpp"

#include <cstdlib>
#include <filesystem>

#include "auth/auth_state.hpp"
#include "error/debug_text.hpp"
#include "dispatch/invocation.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "stt/arguments.hpp"
#include "stt/resolve.hpp"
#include "stt/stt_state.hpp"
#include "voice/mic_access.hpp"
#include "voice/spool_commands.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/row.hpp"

namespace quorvane::voice {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using Json = nlohmann::ordered_json;

// Thirty-six hundred seconds of 16 kHz 16-bit audio: the service's limit.
constexpr std::uint64_t kCloudCapBytes = 3600ULL * 32'000ULL;

// Keeps the dictation check's opening mark for the whole of one start.
class NoteOpening {
public:
    // Holds a plain reference, so the VoiceState must outlive it; voice_start fetches the state
    // before creating the guard, which is therefore destroyed first.
    explicit NoteOpening(VoiceState& voice) : voice_(voice) {}
    ~NoteOpening() { voice_.end_note_opening(); }
    NoteOpening(const NoteOpening&) = delete;
    NoteOpening& operator=(const NoteOpening&) = delete;

private:
    VoiceState& voice_;
};

// The list is empty both when no reader is registered and when the registered one has no function
// to call.
std::vector<std::string> device_languages(dispatch::StateRegistry& states) {
    if (auto languages = states.get<stt_models::DeviceLanguages>(); languages && languages->read)
        return languages->read();
    return {};
}

// All arguments are read before anything changes, so a malformed request leaves a running
// recording alone. Once the old take has been closed, later refusals do not bring it back.
Answer voice_start(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    // Before anything happens, the running take's close and its event
    // included: no event carries an id that is not one.
    if (!is_uuid(id)) return BridgeError::invalid_argument("id", error::debug_quoted(id) + " is not a UUID");
    auto source = QV_TRY(call.optional_arg<std::string>("source"));
    auto language_arg = QV_TRY(call.optional_arg<std::string>("language"));
    auto vocabulary = QV_TRY(call.optional_arg<std::string>("vocabulary"));
    auto engine = QV_TRY(call.optional_arg<std::string>("engine"));
    auto consent = QV_TRY(call.optional_arg<std::string>("consent"));
    auto consent_account = QV_TRY(call.optional_arg<std::string>("consentAccount"));
    auto model = QV_TRY(call.optional_arg<std::string>("model"));
    auto voice = QV_TRY(call.state<VoiceState>("voice"));
    auto spool = QV_TRY(call.state<voice_spool::VoiceSpool>("voice spool"));
    auto app = QV_TRY(call.state<shell::AppHandle>("app"));

    // A refusal returns before the guard exists, so this call never ends an opening mark it did
    // not obtain.
    if (auto free = voice->begin_note(); !free) return free.error();
    NoteOpening opening(*voice);
    const auto take = voice->next_take();
    // An answer of 2 emits nothing. Otherwise the event names the new recording's id and take
    // number, and `kept` is true only for 1.
    if (const int closed = voice->close(); closed != 2) {
        Json taken;
        taken["id"] = id;
        taken["take"] = take;
        taken["kept"] = closed == 1;
        call.events().emit("voice:taken", dispatch::EventTarget::all(), taken);
    }
    if (mic_access::current() == mic_access::MicAccess::Off) return BridgeError::voice_mic_off();
    auto language = stt::requested_language(language_arg);
    if (!language) return language.error();
    if (auto known = stt::known_model(model); !known) return known.error();
    const auto started_at = voice_spool::now_ms();

    // Both values must be present and equal to "cloud"; an absent optional compares unequal. If
    // the consent belongs to another account or nobody is signed in, the note falls back to the
    // device route without an error.
    bool cloud = engine == "cloud" && consent == "cloud";
    if (cloud) {
        auto account = call.states().get<auth::AuthState>();
        cloud = account && account->consent_belongs(consent_account) && account->is_signed_in();
    }
    // Only the device route needs a local transcriber, so a cloud note starts without one. Missing
    // processor features are checked first, to be named as such and not reported as a missing
    // model.
    if (!cloud) {
        auto speech = call.states().get<stt::SttState>();
        auto catalogue = call.states().get<models::ModelState>();
        if (speech)
            if (auto missing = speech->missing_cpu_features())
                return BridgeError::cpu_unsupported({*missing});
        // Without either the speech or the model state the answer is NotInstalled, which refuses
        // the recording before any file is created.
        const auto state = speech && catalogue
                               ? stt::model_state(*catalogue, *speech, *language, model,
                                                  device_languages(call.states()))
                               : speech::OnDevice::NotInstalled;
        if (state == speech::OnDevice::NotInstalled) return BridgeError::voice_no_transcriber();
    }

    voice_spool::Row row;
    row.id = id;
    row.started_at_ms = started_at;
    row.language = *language;
    row.vocabulary = vocabulary.value_or("");
    row.route = cloud ? voice_spool::Route::Cloud : voice_spool::Route::Device;
    // Another source value is not recorded in the row, though it still counts as given in the
    // `begin` call below.
    if (source == "shortcut" || source == "phone") row.source = source;
    auto file = spool->begin(row, !source.has_value());
    if (!file) {
        // An id already in the spool is the caller's mistake, so it is told apart from a storage
        // failure.
        if (file.error().code == std::errc::file_exists)
            return BridgeError::invalid_argument("id", "that recording already exists");
        return BridgeError::voice_no_storage("could not open a file for the recording: " +
                                             file.error().text());
    }
    // The cap is 3600 x 32,000 = 115,200,000 bytes for the cloud and 0, meaning none, for the
    // device. It is a shared atomic because the capture thread reads it while recording.
    auto cap = std::make_shared<std::atomic<std::uint64_t>>(cloud ? kCloudCapBytes : 0);
    // The take number is passed as 0 because a voice note's events never carry it; the real number
    // goes back in the answer below.
    auto opened = open_capture(*app, call.states().get<AudioSource>(), std::move(*file),
                               Take{id, *spool, cap}, false, 0);
    // No cleanup is needed here: on failure open_capture has already ended the take in the spool.
    if (!opened) return opened.error();
    // Only the session is moved out; the device name, rate and channels stay readable for the
    // answer.
    voice->store_note(std::move(opened->session));
    voice->arm(telemetry::parse_stt_source(source ? std::optional<std::string_view>(*source)
                                                  : std::nullopt));

    Json out;
    out["device"] = opened->device_name;
    out["sampleRate"] = opened->rate;
    out["channels"] = opened->channels;
    out["route"] = cloud ? "cloud" : "device";
    out["take"] = take;
    return Answer::value(out);
}

// Taking the note out of the state comes first, so this call alone owns the session while it waits
// for the capture to finish. The order of the checks after that decides which of several possible
// causes is reported.
Answer voice_stop(Invocation& call) {
    auto voice = QV_TRY(call.state<VoiceState>("voice"));
    auto note = voice->take_note();
    if (!note) return BridgeError::audio("nothing is recording");
    // Copied before the session is moved into end_session.
    const std::string id = note->id;
    auto finished = end_session(std::move(*note), Cmd::Stop);
    if (!finished)
        return BridgeError::audio("the capture thread stopped without handing back audio");
    const auto armed = voice->disarm();
    if (finished->outcome != TakeOutcome::KeptAudio) {
        // Nothing was kept because nothing could be written: said as such,
        // as the capture's own event said it.
        if (finished->write_failure)
            return BridgeError::voice_no_storage("the recording could not be written: " + *finished->write_failure);
        // A microphone that is switched off can look like a silent or short take, so the access
        // state is checked before either is reported.
        if (mic_access::current() == mic_access::MicAccess::Off)
            return BridgeError::voice_mic_off();
        return finished->outcome == TakeOutcome::Silent ? BridgeError::voice_dropped("silent")
                                                        : BridgeError::voice_dropped("tooShort");
    }
    // Telemetry is sent before the failure check, so a kept take whose capture broke off is
    // counted too.
    if (armed && finished->samples > 0)
        voice->emit(telemetry::capture_cells(armed, true, finished->seconds));
    // The audio was kept although the capture ended on its own, so the caller gets an error saying
    // so in place of the usual details.
    if (finished->failed) return BridgeError::voice_kept("micStopped");
    Json out;
    out["id"] = id;
    out["seconds"] = finished->seconds;
    out["samples"] = finished->samples;
    out["capped"] = finished->capped;
    return Answer::value(out);
}

Answer voice_cancel(Invocation& call) {
    auto voice = QV_TRY(call.state<VoiceState>("voice"));
    auto spool = QV_TRY(call.state<voice_spool::VoiceSpool>("voice spool"));
    voice->discard(*spool);
    return nullptr;
}

// The result of the close is dropped, so unlike voice_start this sends no "voice:taken" event.
Answer voice_close(Invocation& call) {
    auto voice = QV_TRY(call.state<VoiceState>("voice"));
    (void)voice->close();
    return nullptr;
}

// The registry's pointer is a temporary that lives to the end of this expression, so the raw
// pointer must not be kept beyond it.
std::string mic_word(Invocation& call) {
    return std::string(mic_access::word(mic_access::with_input(call.states().get<AudioSource>().get())));
}

Answer voice_mic_access(Invocation& call) { return Answer::value(mic_word(call)); }

// Nothing here ever prompts: the word is read again and answered, and no event follows.
Answer voice_mic_request(Invocation& call) { return Answer::value(mic_word(call)); }

// The sound settings of the desktops whose settings program is known.
Answer voice_open_mic_settings(Invocation&) {
    // Within one folder the order of this table decides, but an earlier PATH folder wins over a
    // later one whichever program it holds.
    struct Program {
        const char* binary;
        const char* command;
    } programs[] = {
        {"gnome-control-center", "gnome-control-center sound"},
        {"pavucontrol", "pavucontrol --tab=4"},
    };
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Without a colon substr takes the whole remainder and the loop ends below. For
        // "/opt/bin:/usr/bin" the first folder is the 8 characters before the colon, and 9 are
        // then removed.
        const std::filesystem::path folder(std::string(rest.substr(0, colon)));
        for (const auto& program : programs) {
            std::error_code ec;
            // Empty PATH entries are skipped, and the error code overload makes an unreadable
            // folder count as no match instead of throwing.
            if (!folder.empty() && std::filesystem::is_regular_file(folder / program.binary, ec)) {
                // The trailing & puts the program in the background, so the handler does not wait
                // until the settings window is closed. Only the fixed strings of the table reach
                // the shell.
                const std::string line = std::string(program.command) + " >/dev/null 2>&1 &";
                if (std::system(line.c_str()) == 0) return nullptr;
                return BridgeError::invalid_argument("microphone",
                                                     "could not open settings: it did not start");
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return BridgeError::invalid_argument("microphone",
                                         "could not open settings: not available on this system");
}

Answer host_languages(Invocation& call) {
    return Answer::value(device_languages(call.states()));
}

}  // namespace

// Accepts 36 characters in groups of 8-4-4-4-12 hex digits, in either case. Version and variant
// bits are not checked, and braces or a missing hyphen are refused.
bool is_uuid(std::string_view id) noexcept {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The first registration that fails ends the sequence and its error is returned; commands
// registered before it are not undone here.
quorvane_support::Result<void, std::string> register_commands(dispatch::Dispatcher& dispatcher) {
    QV_TRY_VOID(dispatcher.register_command("voice_start", voice_start));
    QV_TRY_VOID(dispatcher.register_command("voice_stop", voice_stop));
    QV_TRY_VOID(dispatcher.register_command("voice_cancel", voice_cancel));
    QV_TRY_VOID(dispatcher.register_command("voice_close", voice_close));
    QV_TRY_VOID(dispatcher.register_command("voice_mic_access", voice_mic_access));
    QV_TRY_VOID(dispatcher.register_command("voice_mic_request", voice_mic_request));
    QV_TRY_VOID(dispatcher.register_command("voice_open_mic_settings", voice_open_mic_settings));
    QV_TRY_VOID(register_spool_commands(dispatcher));
    return dispatcher.register_command("host_languages", host_languages);
}

}  // namespace quorvane::voice
