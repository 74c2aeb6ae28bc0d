/*
 * Shares one microphone between a voice note and a dictation, with `mutex_` guarding who holds it.
 * A dictation moves from Idle to Claimed to Open, and its take number lets a late caller see
 * whether the slot is still its own. A voice note raises `opening_` while its device opens, and
 * then its session sits in `note_`. Whoever ends a capture first moves the session out under the
 * lock, then waits for the thread and touches the spool with the lock released.
 */
#include "voice/voice_state.hpp"

#include "voice/mic_access.hpp"

namespace quorvane::voice {

namespace {

using error::BridgeError;
using quorvane_support::fail;

}  // namespace

// Takes the session by value, so the caller must have moved it out of VoiceState and nobody else
// can end it. The send result is ignored because the thread may already be gone; recv() then tells
// whether it left a result. Blocks until the thread has ended, so it must not run on the capture
// thread itself.
std::optional<Finished> end_session(Session session, Cmd command) {
    (void)session.commands.send(command);
    auto finished = session.finished.recv();
    if (session.thread.joinable()) session.thread.join();
    return finished;
}

quorvane_support::Result<void, BridgeError> VoiceState::begin_note() {
    std::lock_guard lock(mutex_);
    if (!std::holds_alternative<Idle>(dictation_))
        return fail(BridgeError::mic_in_use("dictation"));
    // From here claim_dictation() refuses, although `note_` is still empty while the device opens.
    // It is a count, so two overlapping openings need two calls of end_note_opening().
    ++opening_;
    return {};
}

void VoiceState::end_note_opening() {
    std::lock_guard lock(mutex_);
    if (opening_ > 0) --opening_;
}

void VoiceState::store_note(Session session) {
    std::optional<Session> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::move(note_);
        note_ = std::move(session);
    }
    // A session left there ends with its command channel disconnected.
    if (previous) {
        previous->commands.reset();
        if (previous->thread.joinable()) previous->thread.detach();
    }
}

std::optional<Session> VoiceState::take_note() {
    std::lock_guard lock(mutex_);
    auto note = std::move(note_);
    // A moved-from optional still counts as filled. Without the reset claim_dictation() would go
    // on reporting a voice note.
    note_.reset();
    return note;
}

void VoiceState::lift_note_cap() {
    std::lock_guard lock(mutex_);
    // Zero stands for no cap. The value is shared with the running capture, so the change reaches
    // it without a command.
    if (note_ && note_->cap) note_->cap->store(0);
}

int VoiceState::close() {
    std::optional<Session> note;
    {
        std::lock_guard lock(mutex_);
        armed_.reset();
        note = std::move(note_);
        note_.reset();
    }
    if (!note) return 2;
    auto finished = end_session(std::move(*note), Cmd::Close);
    // Reads as (no result or kept audio) ? 1 : 0. A thread that ended without a result gives 1, so
    // the caller treats the audio as possibly there.
    return !finished || finished->outcome == TakeOutcome::KeptAudio ? 1 : 0;
}

void VoiceState::discard(voice_spool::VoiceSpool& spool) {
    std::optional<Session> note;
    {
        std::lock_guard lock(mutex_);
        armed_.reset();
        note = std::move(note_);
        note_.reset();
    }
    if (!note) return;
    const std::string id = note->id;
    const bool question = spool.is_question(id);
    auto finished = end_session(std::move(*note), Cmd::Close);
    // A failed capture leaves its take in the spool unless it is a question. With no result at all
    // the take is removed.
    if (finished && finished->failed && !question) return;
    (void)spool.remove(id);
}

void VoiceState::arm(std::optional<telemetry::SttSource> source) {
    {
        std::lock_guard lock(mutex_);
        armed_ = source;
    }
    // Recorded after the lock is released, and only when arming; passing an empty source just
    // clears the mark.
    if (source && usage_) usage_->record_first_use(telemetry::Feature::Voice);
}

std::optional<telemetry::SttSource> VoiceState::disarm() {
    std::lock_guard lock(mutex_);
    auto armed = armed_;
    armed_.reset();
    return armed;
}

void VoiceState::emit(const std::vector<telemetry::Cell>& cells) {
    if (!usage_) return;
    for (const auto& cell : cells) usage_->record(cell);
}

quorvane_support::Result<void, BridgeError> VoiceState::claim_dictation(std::uint64_t take) {
    std::lock_guard lock(mutex_);
    // Counterpart of the check in begin_note(): both run under the same lock, so a note and a
    // dictation that start together cannot both get through.
    if (note_ || opening_ > 0) return fail(BridgeError::mic_in_use("voiceNote"));
    if (!std::holds_alternative<Idle>(dictation_))
        return fail(BridgeError::mic_in_use("dictation"));
    dictation_ = Claimed{take};
    return {};
}

bool VoiceState::holds_dictation(std::uint64_t take) {
    std::lock_guard lock(mutex_);
    if (const auto* claimed = std::get_if<Claimed>(&dictation_)) return claimed->take == take;
    if (const auto* open = std::get_if<Open>(&dictation_)) return open->take == take;
    return false;
}

bool VoiceState::release_dictation(std::uint64_t take) {
    std::lock_guard lock(mutex_);
    const auto* claimed = std::get_if<Claimed>(&dictation_);
    if (!claimed || claimed->take != take) return false;
    // Only a matching claim is dropped. An Open slot holds a running session, which has to go
    // through stop, cancel or dictation_failed().
    dictation_ = Idle{};
    return true;
}

quorvane_support::Result<bool, BridgeError> VoiceState::open_dictation(
    shell::AppHandle& app, std::shared_ptr<AudioSource> source, voice_spool::VoiceSpool spool,
    voice_spool::TakeFile file, std::string spool_id, std::uint64_t take) {
    auto cap = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto opened = open_capture(app, std::move(source), std::move(file), Take{spool_id, spool, cap},
                               true, take);
    // Call with the lock held. The device opens without it, so the slot may have changed: if take
    // 7 is cancelled and take 8 claims meanwhile, 7 finds a different number, leaves the slot
    // alone and closes its own capture.
    const auto still_claimed = [&] {
        const auto* claimed = std::get_if<Claimed>(&dictation_);
        return claimed && claimed->take == take;
    };
    if (!opened) {
        std::lock_guard lock(mutex_);
        if (still_claimed()) dictation_ = Idle{};
        return fail(opened.error());
    }
    {
        std::lock_guard lock(mutex_);
        if (still_claimed()) {
            dictation_ = Open{std::move(opened->session), take};
            return true;
        }
    }
    (void)end_session(std::move(opened->session), Cmd::Close);
    (void)spool.remove(spool_id);
    return false;
}

HeardResult dictation_heard(const Finished& finished) {
    using Kind = Heard::Kind;
    // Checked first, so a lost device is reported as such and not as silence or a short take. With
    // audio kept, 3 seconds come back as MicLost with 3.
    if (finished.device_lost)
        return Heard{
            finished.outcome == TakeOutcome::KeptAudio ? Kind::MicLost : Kind::MicLostEmpty,
            finished.seconds};
    if (finished.outcome != TakeOutcome::KeptAudio) {
        // Asked only when no audio was kept: a switched-off microphone explains the empty take
        // better than "silent" or "tooShort".
        if (mic_access::current() == mic_access::MicAccess::Off)
            return fail(BridgeError::voice_mic_off());
        return fail(finished.outcome == TakeOutcome::Silent
                        ? BridgeError::voice_dropped("silent")
                        : BridgeError::voice_dropped("tooShort"));
    }
    if (finished.failed)
        return fail(BridgeError::audio("the microphone stopped before the dictation ended"));
    return Heard{Kind::Clean, finished.seconds};
}

std::optional<VoiceState::Stopped> VoiceState::stop_dictation(voice_spool::VoiceSpool& spool) {
    std::optional<Open> open;
    {
        std::lock_guard lock(mutex_);
        auto* running = std::get_if<Open>(&dictation_);
        if (!running) return std::nullopt;  // Idle or still Claimed: left as it is
        // Move the session out before the slot turns Idle, since that assignment destroys the Open
        // it was in.
        open = std::move(*running);
        dictation_ = Idle{};
    }
    const std::string id = open->session.id;
    auto finished = end_session(std::move(open->session), Cmd::Stop);
    HeardResult heard = finished ? dictation_heard(*finished)
                                 : HeardResult(fail(BridgeError::audio(
                                       "the capture thread stopped without handing back audio")));
    // An error or an empty lost-microphone take leaves nothing to use, so the recording goes.
    // Clean and MicLost keep it, and the caller gets its id.
    if (!heard || heard->kind == Heard::Kind::MicLostEmpty) (void)spool.remove(id);
    return Stopped{open->take, id, std::move(heard)};
}

std::optional<std::uint64_t> VoiceState::cancel_dictation(voice_spool::VoiceSpool& spool) {
    Slot slot = Idle{};
    {
        std::lock_guard lock(mutex_);
        std::swap(slot, dictation_);
    }
    if (std::holds_alternative<Idle>(slot)) return std::nullopt;
    // No session exists yet. Emptying the slot is enough: open_dictation() finds its claim gone,
    // then closes the capture and removes the take.
    if (const auto* claimed = std::get_if<Claimed>(&slot)) return claimed->take;
    auto& open = std::get<Open>(slot);
    const std::string id = open.session.id;
    (void)end_session(std::move(open.session), Cmd::Close);
    (void)spool.remove(id);
    return open.take;
}

bool VoiceState::dictation_failed(std::uint64_t take) {
    std::optional<Open> open;
    {
        std::lock_guard lock(mutex_);
        auto* running = std::get_if<Open>(&dictation_);
        // False when stop or cancel already took the session or another take holds the slot, so a
        // take is ended by one side only.
        if (!running || running->take != take) return false;
        open = std::move(*running);
        dictation_ = Idle{};
    }
    // Called on the capture thread itself: the session is let go without a
    // command or a join.
    if (open->session.thread.joinable()) open->session.thread.detach();
    return true;
}

}  // namespace quorvane::voice
