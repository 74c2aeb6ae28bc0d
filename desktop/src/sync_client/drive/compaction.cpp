/*
 * Decides whether a compaction is worth trying, runs it against the relay and turns the result
 * into the marks kept on disk. There are two ways in: the drive loop's step, which waits out the
 * cooldown, and the call after a seed or bootstrap, which does not. Both load the marks, go
 * through compact_on and settle, and hand the outcome to note_attempt. The marks file is the only
 * memory between tries, so a path that saves nothing leaves the next pass free to try again.
 * compact_on expects the drive gate to be held already.
 */
#include "sync_client/drive/compaction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include <date/date.h>

#include <quorvane_sync/relay.hpp>

#include "auth/auth_state.hpp"
#include "dto/convert.hpp"
#include "state/notebook_state.hpp"
#include "sync/forgets.hpp"
#include "sync/join_stash.hpp"
#include "sync/lock_rank.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/hub/neighbours.hpp"
#include "sync_client/hub/sync_state.hpp"

namespace quorvane::sync_client::compaction {

namespace wire = quorvane_sync::relay;
using sync::lock_rank::Held;
using sync::lock_rank::Rank;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// The notebook's dates end with the year 9999.
const std::int64_t kLastDay = date::sys_days{date::year{10000} / 1 / 1}.time_since_epoch().count();

// Five minutes, handed to client_with_margin when the drive loop's step builds its client.
constexpr std::int64_t kRenewalMarginMs = 300'000;

std::filesystem::path marks_beside(const std::filesystem::path& notebook) {
    return notebook.parent_path() / sync::kCompactionMarker;
}

// Strict on purpose: a token that is not wholly a valid time becomes absent, so a damaged file can
// hold back a compaction only through a date the calendar allows. The "-1" written for an absent
// time comes back as absent through the negative check.
std::optional<Timestamp> time_token(const std::string* token) {
    if (!token) return std::nullopt;
    std::string_view text = *token;
    // from_chars takes no leading plus, so one is removed by hand: "+5" reads as 5, "++5" is
    // refused below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A sign alone, or two of them, is no number.
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // Both checks are needed: ec catches overflow and text without digits, while the end pointer
    // catches trailing characters, as in "12x", where from_chars succeeds after the 2.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Division before comparison keeps the check free of overflow; the last day of 9999 passes,
    // the first of 10000 does not.
    if (ms < 0 || ms / kDayMs >= kLastDay) return std::nullopt;
    return Timestamp(std::chrono::milliseconds(ms));
}

// 0 doubles as "no seed yet", which makes drive_loop_step choose a new one.
std::uint64_t seed_token(const std::string* token) {
    if (!token) return 0;
    std::string_view text = *token;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return 0;
    std::uint64_t seed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return seed;
}

// Rounds down to whole milliseconds, so a time read back can be slightly earlier than the one
// saved: 1,500 microseconds is written as "1".
std::string ms_or_absent(const std::optional<Timestamp>& at) {
    if (!at) return "-1";
    return std::to_string(std::chrono::floor<std::chrono::milliseconds>(*at).time_since_epoch().count());
}

// The seed of a new marks file: the time's nanoseconds within its second,
// odd so that it is never 0.
std::uint64_t fresh_seed(Timestamp now) {
    // The remainder is negative for a clock set before 1970, hence the sign flip. With 123,456
    // microseconds the seed is 123,456,000 | 1 = 123,456,001.
    const auto micros = now.time_since_epoch().count() % 1'000'000;
    return static_cast<std::uint64_t>(micros < 0 ? -micros : micros) * 1000u | 1u;
}

// The fourth token of the marks: a compaction owed after a seed or bootstrap.
constexpr const char* kOwedToken = "owed";

// Picks out the local errors that settle treats as no attempt at all; other local errors, and
// relay errors, count as a failed try.
bool is_engine_refusal(const wire::DriveError& error) {
    const auto* local = error.get_if<wire::DriveError::Local>();
    if (!local) return false;
    using E = quorvane_sync::SyncError;
    return local->error.get_if<E::OutboxNotDrained>() || local->error.get_if<E::DeleteNotPulledBack>() ||
           local->error.get_if<E::RestoreHeld>() || local->error.get_if<E::NotBackupAccount>() ||
           local->error.get_if<E::NotCaughtUp>();
}

}  // namespace

Marks parse_marks(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> tokens{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    // Null for a token the line lacks, so a short or empty file needs no special case.
    auto token = [&](std::size_t i) { return i < tokens.size() ? &tokens[i] : nullptr; };
    Marks marks;
    marks.attempt_a = time_token(token(0));
    marks.attempt_b = time_token(token(1));
    marks.seed = seed_token(token(2));
    marks.first_owed = token(3) && *token(3) == kOwedToken;
    return marks;
}

std::string format_marks(const Marks& marks) {
    // The first three tokens are written even when absent, because parse_marks goes by position: a
    // first, owed compaction gives "-1 -1 123456001 owed".
    return ms_or_absent(marks.attempt_a) + " " + ms_or_absent(marks.attempt_b) + " " + std::to_string(marks.seed) +
           (marks.first_owed ? std::string(" ") + kOwedToken : std::string()) + "\n";
}

Marks load_marks(const std::filesystem::path& notebook) {
    std::ifstream in(marks_beside(notebook), std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return parse_marks(text);
}

void save_marks(const std::filesystem::path& notebook, const Marks& marks) {
    const std::string line = format_marks(marks);
    const int fd = ::open(marks_beside(notebook).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

Try settle(const quorvane_support::Result<wire::Compacted, wire::DriveError>& ran, Marks marks, Timestamp now) {
    Try attempt;
    if (ran) {
        attempt.form = Try::Form::Tried;
        attempt.compacted = ran->is<wire::Compacted::Committed>();
        (attempt.compacted ? marks.attempt_a : marks.attempt_b) = now;
        attempt.marks = marks;
        return attempt;
    }
    // Returns the default NoAttempt with empty marks, which callers must not save; the file stays
    // as it is and no cooldown starts.
    if (is_engine_refusal(ran.error())) return attempt;
    marks.attempt_b = now;
    attempt.marks = marks;
    const auto* relay = ran.error().get_if<wire::DriveError::Relay>();
    // Too large is still a miss, with attempt_b already set, but it also carries the relay's limit
    // for note_attempt to pass on.
    if (relay && relay->error.kind == wire::RelayError::Kind::TooLarge) {
        attempt.form = Try::Form::TooLarge;
        attempt.limit_bytes = relay->error.value;
        return attempt;
    }
    attempt.form = Try::Form::Tried;
    return attempt;
}

Try compact_on(state::NotebookState& notebook, const wire::SyncRelay& relay, const quorvane_sync::AccountKey& key,
               const Marks& marks, bool after_seed_or_bootstrap, Timestamp now) {
    if (sync::join_stash::is_pending(sync::join_stash::folder_beside(notebook.path()))) return {};
    auto relay_state = relay.state();
    if (!relay_state) return {};
    // The decision is made in a writer turn of its own, after the relay's state was fetched, so no
    // lock is held during that call. Inputs that cannot be read count as a decision against.
    auto decided = notebook.with_sync_drive([&](quorvane_sync::engine::Engine&, state::Connection& conn) {
        Held writer(Rank::NotebookWriter);
        auto inputs = quorvane_sync::compaction::inputs_from_local(conn, *relay_state, after_seed_or_bootstrap, marks, now);
        return inputs && quorvane_sync::compaction::decide(*inputs).is(quorvane_sync::compaction::CompactDecision::Kind::Compact);
    });
    if (!decided || !*decided) return {};
    // The writer in short turns (a glance at the engine, then the record in
    // slices); the refusals and the build read on the reader, and the chunks
    // travel with no lock held, so a note saved meanwhile never waits long.
    bool installed = true;
    const wire::WriterTurn writer = [&](const wire::WriterStep& step) {
        const bool ran = notebook
                             .with_sync_drive([&](quorvane_sync::engine::Engine& engine, state::Connection& conn) {
                                 Held held(Rank::NotebookWriter);
                                 step(engine, conn);
                                 return true;
                             })
                             .has_value();
        // Latches: once a turn finds no engine, installed stays false even if a later turn
        // succeeds.
        installed = installed && ran;
        return ran;
    };
    const wire::ReaderTurn reader = [&](const wire::ReaderStep& step) {
        notebook.with_reader([&](state::Connection& conn) {
            Held held(Rank::NotebookReader);
            step(conn);
        });
        return true;
    };
    auto ran = wire::compact_once(writer, relay, key, &reader);
    // The engine went away during the run, so whatever compact_once returned is dropped and the
    // marks stay untouched.
    if (!installed) return {};
    return settle(ran, marks, now);
}

// Saves the marks exactly as given, so callers clear first_owed beforehand. A try that neither
// committed nor was too large leaves an earlier size limit standing.
void note_attempt(SyncState& sync, state::NotebookState& notebook, const Try& attempt) {
    if (attempt.form == Try::Form::NoAttempt) return;
    save_marks(notebook.path(), attempt.marks);
    if (attempt.form == Try::Form::TooLarge) {
        sync.note_compaction_size(attempt.limit_bytes);
    } else if (attempt.compacted) {
        sync.note_compaction_size(std::nullopt);
    }
}

void after_seed_or_bootstrap(SyncState& sync, state::NotebookState& notebook, const wire::SyncRelay& relay,
                             const quorvane_sync::AccountKey& key, bool should) {
    if (!should || !sync.neighbours()->has_consent(notebook.path())) return;
    auto now = dto::host_now();
    if (!now) return;
    Marks marks = load_marks(notebook.path());
    Try attempt = compact_on(notebook, relay, key, marks, true, *now);
    if (attempt.form == Try::Form::NoAttempt) {
        // Not now (most often the outbox of a large notebook still going
        // up): the next caught-up pass owes it, as right after the seed.
        marks.first_owed = true;
        save_marks(notebook.path(), marks);
        return;
    }
    // One real try pays the debt even if it failed; from then on the cooldown governs.
    attempt.marks.first_owed = false;
    note_attempt(sync, notebook, attempt);
}

void owe_after_seed(SyncState& sync, state::NotebookState& notebook) {
    if (!sync.neighbours()->has_consent(notebook.path())) return;
    Marks marks = load_marks(notebook.path());
    // Already owed, so the file need not be written again.
    if (marks.first_owed) return;
    marks.first_owed = true;
    save_marks(notebook.path(), marks);
}

void drive_loop_step(const States& three) {
    auth::AuthState& auth = *three.auth;
    SyncState& sync = *three.sync;
    state::NotebookState& notebook = *three.notebook;
    auto now = dto::host_now();
    if (!now) return;
    Marks marks = load_marks(notebook.path());
    // Saved before the cooldown is looked at, so later steps compute the delay from the same seed;
    // a new seed at each step would keep moving the moment the cooldown ends.
    if (marks.seed == 0) {
        marks.seed = fresh_seed(*now);
        save_marks(notebook.path(), marks);
    }
    // An owed compaction skips the cooldown, and so does a device with no recorded attempt.
    if (auto last = marks.last_attempt_at();
        !marks.first_owed && last && *now < quorvane_sync::compaction::cooldown_ready_at(*last, marks.seed))
        return;
    auto key = sync.keys().account_key(auth);
    if (!key || !*key) return;
    auto made = relay::client_with_margin(auth, sync.api_base(), kRenewalMarginMs);
    if (!made) return;
    relay::RelayHttp client = std::move(*made).without_retries();
    // Taken here because compact_on needs it and held until the step returns, covering the save of
    // the marks too. after_seed_or_bootstrap takes no gate, as cycle calls it while holding one.
    auto gate = sync.hold_drive_gate();
    Try attempt = compact_on(notebook, client, **key, marks, marks.first_owed, *now);
    // Leaves the file alone, so a debt stays owed and the next step tries again.
    if (attempt.form == Try::Form::NoAttempt) return;
    attempt.marks.first_owed = false;
    note_attempt(sync, notebook, attempt);
}

}  // namespace quorvane::sync_client::compaction
