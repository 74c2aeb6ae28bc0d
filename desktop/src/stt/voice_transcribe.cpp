/*
 * Turns one stored voice take into text, with a model on this device or through an upload, and
 * answers with the transcript or an error. voice_transcribe checks the arguments, claims the take,
 * handles empty and already transcribed takes itself, and packs the rest into a Note. Note::routed
 * asks send_plan for the next step, which leads to a decode, an upload or an error that says why
 * the take is waiting. Decodes and uploads run through off_thread, and their outcomes pass through
 * after_decode or after_upload. The claim has to be held until the result is complete.
 */
#include "stt/voice_transcribe.hpp"

#include <chrono>

#include "error/debug_text.hpp"
#include "auth/auth_state.hpp"
#include "models/model_state.hpp"
#include "models/stt_models.hpp"
#include "offload/off_thread.hpp"
#include "state/notebook_state.hpp"
#include "stt/arguments.hpp"
#include "stt/note_steps.hpp"
#include "stt/resolve.hpp"
#include "stt/stt_state.hpp"
#include "stt_cloud/client.hpp"
#include "telemetry/telemetry.hpp"
#include "telemetry/voice_cells.hpp"
#include "voice_spool/row.hpp"
#include "voice_spool/table.hpp"
#include "voice_spool/take_id.hpp"

namespace quorvane::stt {

namespace {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_support::fail;
using voice_spool::Row;
using voice_spool::VoiceSpool;
using Clock = std::chrono::steady_clock;
namespace table = voice_spool::table;

// The claim of a take for one call, given back on every way out.
class SendClaim {
public:
    // Ends the send that begin_send started, so an object of this class may exist only after
    // begin_send has returned true. Copying is deleted because a second destructor would end the
    // same send twice.
    SendClaim(VoiceSpool& spool, std::string id) : spool_(spool), id_(std::move(id)) {}
    ~SendClaim() { spool_.end_send(id_); }
    SendClaim(const SendClaim&) = delete;
    SendClaim& operator=(const SendClaim&) = delete;

private:
    VoiceSpool& spool_;
    std::string id_;
};

std::vector<std::string> device_languages(dispatch::StateRegistry& states) {
    auto languages = states.get<stt_models::DeviceLanguages>();
    return languages && languages->read ? languages->read() : std::vector<std::string>{};
}

// Which notebook was open: a different one at the end means the take may
// have gone with the old one.
std::optional<std::uint64_t> notebook_mark(dispatch::StateRegistry& states) {
    if (auto notebook = states.get<state::NotebookState>()) return notebook->generation().load();
    return std::nullopt;
}

// What every transcription of one take needs.
struct Note {
    dispatch::StateRegistry& states;
    std::shared_ptr<VoiceSpool> spool;
    std::shared_ptr<SttState> speech;
    std::shared_ptr<models::ModelState> catalogue;
    std::shared_ptr<auth::AuthState> account;
    Row row;
    std::optional<std::string> model;
    std::optional<std::string> consent;
    std::optional<std::string> consent_account;
    bool engine_cloud = false;
    double seconds = 0;
    std::int64_t started_ms = 0;

    // Usage is counted for takes of a known source only, on the usage
    // counters the set-up registered.
    void count(Clock::time_point began, const BridgeError* failure) const {
        if (row.source != "shortcut" && row.source != "phone") return;
        auto usage = states.get<telemetry::TelemetryRecorder>();
        if (!usage) return;
        for (const auto& cell :
             telemetry::transcription_cells(Clock::now() - began, failure, seconds))
            usage->record(cell);
    }

    NoteResult decode() const {
        // The model is resolved first, so a note without a usable model returns before decode_row
        // is called for the take.
        auto resolution = QV_TRY(
            resolve_model(*catalogue, *speech, row.language, model, device_languages(states)));
        const DecodeStart start = decode_row(*spool, row);
        if (!start.go) return fail(BridgeError::voice_kept("setAside"));
        auto samples = spool->read_samples(row.id);
        if (!samples) return fail(BridgeError::audio("the recording could not be read"));
        // The clock starts after the samples are read, so the counted time leaves that read out
        // but includes whatever transcribe_blocking waits for.
        const auto began = Clock::now();
        auto ran =
            offload::off_thread([&]() -> quorvane_support::Result<DecodeResult, BridgeError> {
                return transcribe_blocking(
                    *speech, DecodeRequest{std::move(*samples), row.vocabulary, resolution.heard_in,
                                           resolution.model});
            });
        // A run that brings back no decode result is given the shape of a failure after the load,
        // so counting and after_decode treat both kinds alike.
        DecodeResult decoded =
            ran ? std::move(*ran) : DecodeResult(fail(DecodeFailure{std::move(ran).error(), true}));
        count(began, decoded ? nullptr : &decoded.error().error);
        auto after = after_decode(*spool, row.id, start.before, std::move(decoded));
        if (after) {
            after->model = std::string(resolution.model->key);
            after->substitution = resolution.substitution;
        }
        return after;
    }

    NoteResult device(table::Step step) const {
        // The processor check comes before the model steps, so a device that cannot run the engine
        // hears that rather than news of a download.
        if (auto missing = speech->missing_cpu_features())
            return fail(BridgeError::cpu_unsupported({*missing}));
        if (step == table::Step::ModelDownloading)
            return fail(BridgeError::voice_kept("modelDownloading"));
        // This step never decodes. The model is resolved again to learn the reason: an Stt error
        // becomes voice_needs_model with the same text, other errors pass unchanged, and if the
        // model resolves after all the answer is modelDownloading.
        if (step == table::Step::ResolveModel) {
            auto resolved =
                resolve_model(*catalogue, *speech, row.language, model, device_languages(states));
            if (resolved) return fail(BridgeError::voice_kept("modelDownloading"));
            if (resolved.error().is(BridgeError::Variant::Stt))
                return fail(BridgeError::voice_needs_model(resolved.error().text()));
            return fail(std::move(resolved).error());
        }
        return decode();
    }

    NoteResult upload_result() const {
        // A missing consent, or a text other than the two known ones, counts as Unknown and is
        // stopped by the precheck.
        auto allowed = consent == "cloud"      ? stt_cloud::Consent::Allowed
                       : consent == "declined" ? stt_cloud::Consent::Declined
                                               : stt_cloud::Consent::Unknown;
        std::optional<std::string> bearer;
        std::uint64_t epoch = 0;
        if (allowed == stt_cloud::Consent::Allowed && account) {
            // The epoch comes with the bearer and is used for the consent check and the upload
            // task, so all of them refer to one reading of the account.
            auto [at, renewal] = account->current_bearer_with_margin(0);
            epoch = at;
            if (auto* failed = std::get_if<auth::NotRenewed>(&renewal))
                return fail(auth::to_bridge(*failed));
            if (auto* token = std::get_if<std::string>(&renewal)) bearer = *token;
            if (!account->consent_belongs_at(epoch, consent_account))
                allowed = stt_cloud::Consent::Unknown;
        }
        // A bearer is set only when there is an account, so past this line both can be
        // dereferenced. Failing here also spares reading the samples.
        QV_TRY_VOID(stt_cloud::precheck(allowed, bearer));
        auto samples = spool->read_samples(row.id);
        if (!samples) return fail(BridgeError::audio("the recording could not be read"));
        UploadTask task{account,
                        account->api().base(),
                        row.id,
                        std::move(*samples),
                        row.vocabulary,
                        row.language,
                        *bearer,
                        epoch,
                        spool->send_stop(row.id)};
        const auto began = Clock::now();
        auto ran = offload::off_thread([&]() -> quorvane_support::Result<NoteResult, BridgeError> {
            return upload_row(task);
        });
        NoteResult result =
            ran ? std::move(*ran)
                : NoteResult(fail(BridgeError::stt("the cloud transcription task did not finish: " +
                                                   ran.error().display())));
        count(began, result ? nullptr : &result.error());
        return result;
    }

    NoteResult routed() {
        const bool cloud_wanted = engine_cloud;
        const bool declined = consent == "declined";
        const bool route_cloud = row.route == voice_spool::Route::Cloud;
        // The tests run left to right, so the stored sign-in is looked up only for a cloud take
        // that was not declined. With engine "cloud", consent "declined" and a cloud route,
        // send_plan gets true, true, false, false before the model state.
        const bool signed_in =
            cloud_wanted && route_cloud && !declined && account && account->stored().has_value();
        const auto plan = table::send_plan(
            route_cloud, !cloud_wanted || declined, signed_in, consent == "cloud",
            model_state(*catalogue, *speech, row.language, model, device_languages(states)));
        // The move is written to the spool and the row read back, because the steps below work
        // from the copy in this note. If there is no row to read, the earlier copy stays in use.
        if (plan.to_device) {
            (void)spool->update(row.id, [](Row& r) { r.move_to_device(); });
            if (auto again = spool->row(row.id)) row = std::move(*again);
        }
        switch (plan.step) {
            case table::Step::SignInOrModel:
                return fail(BridgeError::voice_kept("signInOrModel"));
            case table::Step::Upload:
            case table::Step::UploadUnasked:
                // Both upload steps share this path; one without consent ends at the precheck in
                // upload_result, and after_upload receives that error like any other.
                return after_upload(*spool, row, upload_result(), started_ms);
            default:
                return device(plan.step);
        }
    }
};

}  // namespace

Answer voice_transcribe(Invocation& call) {
    auto id = QV_TRY(call.arg<std::string>("id"));
    auto engine = QV_TRY(call.optional_arg<std::string>("engine"));
    auto consent = QV_TRY(call.optional_arg<std::string>("consent"));
    auto model = QV_TRY(call.optional_arg<std::string>("model"));
    auto consent_account = QV_TRY(call.optional_arg<std::string>("consentAccount"));
    auto spool = QV_TRY(call.state<VoiceSpool>("voice spool"));
    auto speech = QV_TRY(call.state<SttState>("speech"));
    auto catalogue = QV_TRY(call.state<models::ModelState>("models"));

    // An empty engine passes and works like "device", since only "cloud" sets engine_cloud.
    if (engine && !engine->empty() && *engine != "cloud" && *engine != "device")
        return BridgeError::invalid_argument("engine", error::debug_quoted(*engine) + " is not one of device, cloud");
    if (auto known = known_model(model); !known) return known.error();
    if (!voice_spool::is_uuid_shaped(id))
        return BridgeError::invalid_argument("id", error::debug_quoted(id) + " is not a UUID");
    if (!spool->begin_send(id))
        return BridgeError::busy("that recording is already being transcribed");
    // Declared after the spool pointer, so it is destroyed first and its reference is still good
    // when it ends the send.
    SendClaim claim(*spool, id);

    auto row = spool->row(id);
    if (!row) return BridgeError::audio("there is no recording to transcribe");
    const double seconds = spool->seconds(id);
    if (seconds <= 0) {
        (void)spool->remove(id);
        return BridgeError::audio("the recording was empty — the microphone produced no audio");
    }
    if (row->transcript) {
        speech::TranscriptDto done;
        done.text = *row->transcript;
        done.language = row->transcript_language;
        done.model = row->transcript_model.value_or("");
        return Answer::value(done.json());
    }

    const auto notebook_before = notebook_mark(call.states());
    const bool question = spool->is_question(id);
    auto account = call.states().get<auth::AuthState>();
    // Consent given under another account is dropped, which makes it unknown rather than declined.
    // upload_result checks again with the epoch of its bearer.
    if (consent == "cloud" && account && !account->consent_belongs(consent_account))
        consent.reset();
    Note note{
        call.states(), spool,   speech,          catalogue,         account, *row,
        model,         consent, consent_account, engine == "cloud", seconds, voice_spool::now_ms()};
    NoteResult result = note.routed();

    const bool reset = notebook_mark(call.states()) != notebook_before;
    if (result) result = heard(*spool, id, std::move(*result), question, reset, seconds);
    // A question take is removed after success and failure alike, but not before heard has had it.
    if (question) (void)spool->remove(id);
    if (!result) return std::move(result).error();
    // Set last because heard replaces the result.
    result->notebook_reset = reset;
    return Answer::value(result->json());
}

}  // namespace quorvane::stt
