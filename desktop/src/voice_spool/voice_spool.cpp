/*
 * Keeps each take on disk as two files, a JSON row and raw 16-bit audio, with questions in a
 * subfolder of their own. begin creates both files and marks the take as recording and held;
 * end_take clears the recording mark, or deletes the take if nothing was kept. Lookups go through
 * home, which finds the folder a take lives in. Which takes are held, in flight or being recorded
 * is known only in memory, in shared_, and methods that change files or these owners do so under
 * its lock.
 */
#include "voice_spool/voice_spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "durable/durable.hpp"
#include "shell/services/backup_exclusion.hpp"
#include "voice_spool/spool_files.hpp"
#include "voice_spool/take_id.hpp"
#include "voice_spool/voice_measure.hpp"

namespace quorvane::voice_spool {

namespace fs = std::filesystem;
using quorvane_support::fail;
using files::delete_file;
using files::file_of;
using files::make_folder;
using files::present;
using files::read_whole;
using files::size_of;

namespace {

constexpr std::string_view kAsk = "ask";

}  // namespace

// A row counts only if the id inside it matches its file name. To the caller a missing, malformed
// or misnamed row all look the same: nullopt.
std::optional<Row> read_row(const fs::path& folder, std::string_view id) {
    const auto text = read_whole(file_of(folder, id, ".json"));
    if (!text) return std::nullopt;
    auto row = parse_row(*text);
    if (!row || row->id != id) return std::nullopt;
    return row;
}

VoiceSpool::VoiceSpool(fs::path dir) : VoiceSpool(std::move(dir), false) {}

VoiceSpool::VoiceSpool(fs::path dir, bool dictation)
    : dir_(std::move(dir)), shared_(std::make_shared<Shared>()), dictation_(dictation) {}

VoiceSpool VoiceSpool::for_dictation(const fs::path& data) {
    return VoiceSpool(data / "dictation-spool", true);
}

// An id goes straight into a file name, so callers check it here before they use a path built from
// it. One such as "../x" would otherwise lead out of the folder.
bool VoiceSpool::accepts(std::string_view id) const noexcept {
    return dictation_ ? is_dictation_take_id(id) : is_uuid_shaped(id);
}

// Looks on disk at each call. Either file in the ask folder is enough, so a question without a row
// is still found by its audio. A refused or unknown id gives dir_, so the answer does not prove
// that the take exists.
fs::path VoiceSpool::home(std::string_view id) const {
    const fs::path ask = dir_ / kAsk;
    if (accepts(id) && (present(file_of(ask, id, ".json")) || present(file_of(ask, id, ".pcm")))) return ask;
    return dir_;
}

bool VoiceSpool::is_question(std::string_view id) const {
    return home(id) != dir_;
}

std::optional<Row> VoiceSpool::row(std::string_view id) const {
    if (!accepts(id)) return std::nullopt;
    return read_row(home(id), id);
}

quorvane_support::Result<TakeFile, IoError> VoiceSpool::begin(const Row& row, bool question) {
    if (!accepts(row.id))
        return fail(IoError{std::make_error_code(std::errc::invalid_argument), "not a take id of this spool"});
    // This looks through home and so finds a take in the other folder too, while O_EXCL below sees
    // only the target folder.
    if (this->row(row.id)) return fail(io_error(std::errc::file_exists));

    std::lock_guard guard(shared_->lock);
    const fs::path target = question ? dir_ / kAsk : dir_;
    QV_TRY_VOID(make_folder(target));
    if (dictation_) shell::backup_exclusion::keep_out(target, "the dictation spool's folder");

    const fs::path audio = file_of(target, row.id, ".pcm");
    // O_EXCL makes this fail if the audio exists, even without a row, so an earlier recording is
    // never overwritten. 0600 keeps the file to its user.
    const int fd = ::open(audio.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(io_error(std::error_code(errno, std::generic_category())));
    TakeFile file(fd);

    Row recording = row;
    recording.recording = true;
    if (auto written = durable::replace_whole(file_of(target, row.id, ".json"), serialize_row(recording));
        !written) {
        // Audio left behind without its row would block the id, because the next begin would stop
        // at O_EXCL.
        file.close();
        ::unlink(audio.c_str());
        return fail(io_error(written.error()));
    }
    // Set only after both files exist, so a failed begin leaves no take marked as recording or
    // held.
    shared_->owners.taking = row.id;
    shared_->owners.held.insert(row.id);
    return file;
}

// With kept at 0 the hold goes whatever release says, and the files are deleted. Otherwise the
// files stay, and so does the hold unless release is set.
void VoiceSpool::end_take(std::string_view id, std::uint64_t kept, bool release) {
    {
        // The lock covers only this block, because remove below takes it again itself.
        std::lock_guard guard(shared_->lock);
        auto& owners = shared_->owners;
        // Cleared only if it still names this take, so a late call cannot end the recording of a
        // newer one.
        if (owners.taking == id) owners.taking.reset();
        if (release || kept == 0) owners.held.erase(std::string(id));
    }
    if (kept == 0) {
        (void)remove(id);
        return;
    }
    std::lock_guard guard(shared_->lock);
    rewrite_locked(id, [](Row& r) { r.recording = false; });
}

// The caller must hold the lock. Nothing is returned, so a missing row or a failed write passes
// silently; update is the variant that reports it.
void VoiceSpool::rewrite_locked(std::string_view id, const std::function<void(Row&)>& change) {
    if (!accepts(id)) return;
    const fs::path folder = home(id);
    auto current = read_row(folder, id);
    if (!current) return;
    change(*current);
    (void)durable::replace_whole(file_of(folder, id, ".json"), serialize_row(*current));
}

// Reading, changing and replacing happen under one lock, so two updates cannot overwrite each
// other's change. The callback runs with that lock held and should stay away from the spool's
// other methods. False means a refused id, no readable row or a failed write.
bool VoiceSpool::update(std::string_view id, const std::function<void(Row&)>& change) {
    if (!accepts(id)) return false;
    std::lock_guard guard(shared_->lock);
    const fs::path folder = home(id);
    auto current = read_row(folder, id);
    if (!current) return false;
    change(*current);
    return static_cast<bool>(durable::replace_whole(file_of(folder, id, ".json"), serialize_row(*current)));
}

quorvane_support::Result<void, IoError> VoiceSpool::remove(std::string_view id) {
    std::lock_guard guard(shared_->lock);
    return remove_locked(id);
}

// The caller must hold the lock. A transcription in flight is told to stop before the files go,
// but its entry stays in sending until end_send.
quorvane_support::Result<void, IoError> VoiceSpool::remove_locked(std::string_view id) {
    auto& owners = shared_->owners;
    owners.held.erase(std::string(id));
    if (auto it = owners.sending.find(std::string(id)); it != owners.sending.end())
        it->second->store(true, std::memory_order_release);
    if (!accepts(id))
        return fail(IoError{std::make_error_code(std::errc::invalid_argument), "not a take id of this spool"});
    const fs::path folder = home(id);
    // The audio goes first: if that fails, the row is still there, so the take stays visible and
    // can be removed again later.
    QV_TRY_VOID(delete_file(file_of(folder, id, ".pcm")));
    return delete_file(file_of(folder, id, ".json"));
}

quorvane_support::Result<void, IoError> VoiceSpool::clear() {
    std::lock_guard guard(shared_->lock);
    auto& owners = shared_->owners;
    owners.held.clear();
    // The flags are raised but the entries stay, as each sender still ends with its own end_send.
    for (auto& [id, flag] : owners.sending) flag->store(true, std::memory_order_release);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    // A folder that was never made counts as cleared.
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(io_error(ec));
    return {};
}

void VoiceSpool::release(std::string_view id) {
    std::lock_guard guard(shared_->lock);
    shared_->owners.held.erase(std::string(id));
}

std::optional<std::vector<float>> VoiceSpool::read_samples(std::string_view id) const {
    if (!accepts(id)) return std::nullopt;
    const fs::path path = file_of(home(id), id, ".pcm");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    TakeFile file(fd);  // closes it on every way out
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(st.st_size) / 2);
    // A chunk of odd length: a sample may straddle two reads.
    std::vector<unsigned char> chunk(65537);
    // Holds the low byte of a sample until its high byte arrives, perhaps with the next read; -1
    // means none is waiting. Bytes 0x00 and 0x40 give 16384, which becomes 16384 / 32767. A byte
    // still waiting at the end of the file is dropped.
    int carried = -1;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            // An interrupted read is tried again. Any other error gives up the whole take, so the
            // caller never gets part of it as if it were complete.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (carried < 0) {
                carried = chunk[static_cast<std::size_t>(i)];
                continue;
            }
            const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(carried) |
                                                     static_cast<std::uint16_t>(chunk[static_cast<std::size_t>(i)] << 8));
            samples.push_back(static_cast<float>(s) / 32767.0f);
            carried = -1;
        }
    }
    return samples;
}

double VoiceSpool::seconds(std::string_view id) const {
    if (!accepts(id)) return 0.0;
    const auto size = size_of(file_of(home(id), id, ".pcm"));
    if (!size) return 0.0;
    // Clearing the lowest bit leaves out half a sample: 80001 bytes count as 80000, which is 2.5
    // seconds at 16000 samples of two bytes.
    return static_cast<double>(*size & ~std::uint64_t{1}) / 32000.0;
}

std::vector<Row> VoiceSpool::rows_in(const fs::path& folder) const {
    std::vector<Row> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // A missing folder gives an empty list, not an error.
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // 36 characters of id and the 5 of ".json" make 41, so audio and other files are passed
        // over before anything is read.
        if (name.size() != 41 || !name.ends_with(".json")) continue;
        const std::string_view stem = std::string_view(name).substr(0, 36);
        if (!is_uuid_shaped(stem)) continue;
        if (auto r = read_row(folder, stem)) out.push_back(std::move(*r));
    }
    return out;
}

std::vector<Row> VoiceSpool::rows() const {
    auto out = rows_in(dir_);
    // Equal starts are ordered by id, so the result does not depend on the order in which the
    // folder lists its files.
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        if (a.started_at_ms != b.started_at_ms) return a.started_at_ms < b.started_at_ms;
        return a.id < b.id;
    });
    return out;
}

// Unlike rows, these come in whatever order the folder gives them.
std::vector<Row> VoiceSpool::questions() const {
    return rows_in(dir_ / kAsk);
}

bool VoiceSpool::begin_send(std::string_view id) {
    std::lock_guard guard(shared_->lock);
    // emplace changes nothing if the id is already there, so a second sender gets false and the
    // first one's flag is left alone.
    return shared_->owners.sending.emplace(std::string(id), std::make_shared<std::atomic<bool>>(false)).second;
}

StopFlag VoiceSpool::send_stop(std::string_view id) {
    std::lock_guard guard(shared_->lock);
    // An id without an entry gets one here, so begin_send answers false for it until end_send. The
    // returned pointer shares the flag and stays usable after the entry is erased.
    auto& flag = shared_->owners.sending[std::string(id)];
    if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

void VoiceSpool::end_send(std::string_view id) {
    std::lock_guard guard(shared_->lock);
    shared_->owners.sending.erase(std::string(id));
}

std::optional<std::string> VoiceSpool::taking() const {
    std::lock_guard guard(shared_->lock);
    return shared_->owners.taking;
}

bool VoiceSpool::is_held(std::string_view id) const {
    std::lock_guard guard(shared_->lock);
    return shared_->owners.held.count(std::string(id)) > 0;
}

}  // namespace quorvane::voice_spool
