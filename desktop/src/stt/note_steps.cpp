/*
 * Carries a spooled recording through its decode or upload and records the outcome in its row. On
 * the device, decode_row counts a start before the work and after_decode settles that count; for
 * the cloud, upload_row sends the samples and after_upload decides between a later retry, another
 * attempt and setting the row aside. A transcript that arrives goes through heard, which saves it,
 * keeps a long blank once, or removes the row.
 */
#include "stt/note_steps.hpp"

#include "quorvane_stt/transcript_text.hpp"
#include "stt_cloud/client.hpp"
#include "stt_cloud/renew.hpp"

namespace quorvane::stt {

namespace {

using error::BridgeError;
using quorvane_support::fail;
using voice_spool::Row;

constexpr std::int64_t kBackOffMs[] = {900'000,    1'800'000,  3'600'000,  7'200'000,
                                       14'400'000, 28'800'000, 57'600'000, 86'400'000};

// Bad audio is excluded even under status 400, 415 or 422, because after_upload counts it as an
// attempt instead of delaying it.
bool answers_later(const BridgeError& e) {
    if (e.is(BridgeError::Variant::VoiceTooLong)) return true;
    if (!e.is(BridgeError::Variant::VoiceRefused) || e.bad_audio()) return false;
    return e.number() == 400 || e.number() == 415 || e.number() == 422;
}

}  // namespace

std::int64_t refusal_back_off_ms(std::uint32_t refusals) {
    // Counts past the table stay on its last entry: 0 refusals wait 15 minutes, 1 waits 30, and 7
    // or more wait 24 hours.
    return kBackOffMs[std::min<std::size_t>(refusals, std::size(kBackOffMs) - 1)];
}

DecodeStart decode_row(voice_spool::VoiceSpool& spool, const Row& row) {
    DecodeStart start{row.decode_starts <= 2, row.decode_starts};
    (void)spool.update(row.id, [&](Row& r) {
        // The stored row overrides the caller's copy, which may be older. A stored count of 2
        // still goes and becomes 3; the next call finds 3 and sets the row aside.
        start = {r.decode_starts <= 2, r.decode_starts};
        if (start.go)
            ++r.decode_starts;
        else
            r.set_aside = true;
    });
    return start;
}

NoteResult after_decode(voice_spool::VoiceSpool& spool, const std::string& id, std::uint32_t before,
                        DecodeResult decoded) {
    if (decoded) return std::move(*decoded);
    DecodeFailure failure = std::move(decoded).error();
    // A failure before the model was loaded says nothing about the recording, so the start is
    // taken back.
    if (!failure.after_load) {
        (void)spool.update(id, [&](Row& r) { r.decode_starts = before; });
        return fail(std::move(failure.error));
    }
    // A count of 2 before this start makes it the third and last, so the row is set aside now.
    if (before >= 2) {
        (void)spool.update(id, [](Row& r) { r.set_aside = true; });
        return fail(BridgeError::voice_kept("setAside"));
    }
    return fail(std::move(failure.error));
}

NoteResult upload_row(const UploadTask& task) {
    stt_cloud::HttpCloudTransport transport(task.stop);
    stt_cloud::CloudUpload upload;
    upload.recording_id = task.id;
    upload.base = task.base;
    upload.samples = task.samples;
    upload.vocabulary = task.vocabulary;
    upload.language = task.language;
    upload.bearer = task.bearer;
    upload.proof = stt_cloud::proof_by(task.account->binding());
    upload.renew = [account = task.account, epoch = task.epoch](const std::string& stale) {
        return stt_cloud::renew_through(*account, epoch, stale);
    };
    upload.cloud_limit_seconds = 3600;
    upload.consent = stt_cloud::Consent::Allowed;
    return stt_cloud::transcribe_cloud(transport, upload);
}

NoteResult after_upload(voice_spool::VoiceSpool& spool, const Row& before, NoteResult result,
                        std::int64_t started_ms) {
    // The row is read again because its route can change during the upload. This comes before the
    // success check, so even a finished transcript is dropped once the row has moved to the
    // device.
    if (before.route == voice_spool::Route::Cloud)
        if (auto now = spool.row(before.id); now && now->route == voice_spool::Route::Device)
            return fail(BridgeError::voice_kept("movedToDevice"));
    if (result) return result;
    const BridgeError& error = result.error();
    const bool later = answers_later(error);
    if (later && spool.seconds(before.id) > 0) {
        (void)spool.update(before.id, [&](Row& r) {
            // The wait runs from the start of the upload and uses the count before it is raised,
            // so a first refusal waits 15 minutes.
            r.not_before_ms = started_ms + refusal_back_off_ms(r.refusals);
            ++r.refusals;
        });
        return result;
    }
    // Other errors leave the row untouched. Bad audio goes on to the attempt count, as does a
    // refusal for a row with no length.
    if (!later && !(error.is(BridgeError::Variant::VoiceRefused) && error.bad_audio()))
        return result;
    std::uint32_t attempt = before.attempt + 1;
    (void)spool.update(before.id, [&](Row& r) {
        attempt = r.attempt + 1;
        r.attempt = attempt;
        // Attempts 1 and 2 return the error itself; the third sets the row aside.
        r.set_aside = attempt > 2;
    });
    if (attempt > 2) return fail(BridgeError::voice_kept("setAside"));
    return result;
}

NoteResult heard(voice_spool::VoiceSpool& spool, const std::string& id,
                 speech::TranscriptDto transcript, bool question, bool notebook_reset,
                 double seconds) {
    const auto row = spool.row(id);
    if (!row && !notebook_reset)
        return fail(BridgeError::audio("there is no recording to transcribe"));
    // Stripping comes before the emptiness test, so a transcript made only of markers counts as
    // blank.
    transcript.text = quorvane_stt::strip_non_speech_markers(transcript.text);
    if (question || !row) return transcript;
    if (!transcript.text.empty()) {
        (void)spool.update(id, [&](Row& r) {
            r.transcript = transcript.text;
            r.transcript_language = transcript.language;
            r.transcript_model = transcript.model;
        });
        return transcript;
    }
    // The first blank from a recording over 60 seconds keeps the row. A second blank, or one from
    // exactly 60 seconds or less, removes it and returns the empty transcript.
    if (seconds > 60 && row->blanks == 0) {
        (void)spool.update(id, [](Row& r) {
            r.blanks = 1;
            r.blank_waits = true;
        });
        return fail(BridgeError::voice_kept("blankKept"));
    }
    (void)spool.remove(id);
    return transcript;
}

}  // namespace quorvane::stt
