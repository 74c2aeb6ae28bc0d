#include "voice_spool/voice_spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "durable/durable.hpp"
#include "shell/backup_exclusion.hpp"
#include "voice_spool/take_id.hpp"
#include "voice_spool/voice_measure.hpp"

namespace quorvane::voice_spool {

namespace fs = std::filesystem;
using quorvane_support::fail;

namespace {

constexpr std::string_view kAsk = "ask";

fs::path file_of(const fs::path& folder, std::string_view id, std::string_view ext) {
    std::string name(id);
    name += ext;
    return folder / name;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Nothing unless `path` is a regular file read whole (a folder in a row's
// place is no row).
std::optional<std::string> read_whole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    TakeFile closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Creates `folder` 0700 (its parents too); an existing folder is fine.
quorvane_support::Result<void, IoError> make_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    const int err = errno;
    if (err == EEXIST) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) return {};
        return fail(IoError{std::make_error_code(std::errc::not_a_directory),
                            folder.string() + " is not a folder: " +
                                std::error_code(err, std::generic_category()).message()});
    }
    if (err == ENOENT && folder.has_parent_path() && folder.parent_path() != folder) {
        QV_TRY_VOID(make_folder(folder.parent_path()));
        return make_folder(folder);
    }
    return fail(io_error(std::error_code(err, std::generic_category())));
}

// Removes a file; not finding it counts as success.
quorvane_support::Result<void, IoError> delete_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(io_error(std::error_code(errno, std::generic_category())));
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> modified_ms(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                            st.st_mtim.tv_nsec / 1'000'000;
    if (ms <= 0) return std::nullopt;
    return ms;
}

// The voiced frames of a whole take, a trailing partial frame ignored.
std::uint32_t voiced_frames_of(const std::vector<float>& samples) {
    VoiceMeasure m;
    m.add(samples);
    return m.voiced_frames;
}

}  // namespace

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

bool VoiceSpool::accepts(std::string_view id) const noexcept {
    return dictation_ ? is_dictation_take_id(id) : is_uuid_shaped(id);
}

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
    if (this->row(row.id)) return fail(io_error(std::errc::file_exists));

    std::lock_guard guard(shared_->lock);
    const fs::path target = question ? dir_ / kAsk : dir_;
    QV_TRY_VOID(make_folder(target));
    if (dictation_) shell::backup_exclusion::keep_out(target, "the dictation spool's folder");

    const fs::path audio = file_of(target, row.id, ".pcm");
    const int fd = ::open(audio.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(io_error(std::error_code(errno, std::generic_category())));
    TakeFile file(fd);

    Row recording = row;
    recording.recording = true;
    if (auto written = durable::replace_whole(file_of(target, row.id, ".json"), serialize_row(recording));
        !written) {
        file.close();
        ::unlink(audio.c_str());
        return fail(io_error(written.error()));
    }
    shared_->owners.taking = row.id;
    shared_->owners.held.insert(row.id);
    return file;
}

void VoiceSpool::end_take(std::string_view id, std::uint64_t kept, bool release) {
    {
        std::lock_guard guard(shared_->lock);
        auto& owners = shared_->owners;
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

void VoiceSpool::rewrite_locked(std::string_view id, const std::function<void(Row&)>& change) {
    if (!accepts(id)) return;
    const fs::path folder = home(id);
    auto current = read_row(folder, id);
    if (!current) return;
    change(*current);
    (void)durable::replace_whole(file_of(folder, id, ".json"), serialize_row(*current));
}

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

quorvane_support::Result<void, IoError> VoiceSpool::remove_locked(std::string_view id) {
    auto& owners = shared_->owners;
    owners.held.erase(std::string(id));
    if (auto it = owners.sending.find(std::string(id)); it != owners.sending.end())
        it->second->store(true, std::memory_order_release);
    if (!accepts(id))
        return fail(IoError{std::make_error_code(std::errc::invalid_argument), "not a take id of this spool"});
    const fs::path folder = home(id);
    QV_TRY_VOID(delete_file(file_of(folder, id, ".pcm")));
    return delete_file(file_of(folder, id, ".json"));
}

quorvane_support::Result<void, IoError> VoiceSpool::clear() {
    std::lock_guard guard(shared_->lock);
    auto& owners = shared_->owners;
    owners.held.clear();
    for (auto& [id, flag] : owners.sending) flag->store(true, std::memory_order_release);
    std::error_code ec;
    fs::remove_all(dir_, ec);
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
    int carried = -1;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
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
    return static_cast<double>(*size & ~std::uint64_t{1}) / 32000.0;
}

std::vector<Row> VoiceSpool::rows_in(const fs::path& folder) const {
    std::vector<Row> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() != 41 || !name.ends_with(".json")) continue;
        const std::string_view stem = std::string_view(name).substr(0, 36);
        if (!is_uuid_shaped(stem)) continue;
        if (auto r = read_row(folder, stem)) out.push_back(std::move(*r));
    }
    return out;
}

std::vector<Row> VoiceSpool::rows() const {
    auto out = rows_in(dir_);
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        if (a.started_at_ms != b.started_at_ms) return a.started_at_ms < b.started_at_ms;
        return a.id < b.id;
    });
    return out;
}

std::vector<Row> VoiceSpool::questions() const {
    return rows_in(dir_ / kAsk);
}

void VoiceSpool::recover(std::string_view version, std::int64_t now_ms) {
    std::error_code ec;
    fs::remove_all(dir_ / kAsk, ec);

    std::vector<fs::path> entries;
    fs::directory_iterator it(dir_, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        if (name.size() > 3 && name.ends_with(".tmp")) {
            ::unlink(path.c_str());
            continue;
        }
        if (name.size() != 41 && name.size() != 40) continue;
        const std::string stem = name.substr(0, 36);
        if (!is_uuid_shaped(stem)) continue;
        const std::string_view ext = std::string_view(name).substr(36);
        if (ext == ".json") {
            // A row without audio is dropped.
            if (!size_of(file_of(dir_, stem, ".pcm"))) ::unlink(path.c_str());
        } else if (ext == ".pcm" && !read_row(dir_, stem)) {
            const auto size = size_of(path);
            if (size && *size < 2) {
                ::unlink(path.c_str());
                ::unlink(file_of(dir_, stem, ".json").c_str());
                continue;
            }
            Row fresh;
            fresh.id = stem;
            fresh.started_at_ms = modified_ms(path).value_or(now_ms);
            (void)durable::replace_whole(file_of(dir_, stem, ".json"), serialize_row(fresh));
        }
    }

    // Takes cut off mid-recording: kept when they hold at least 200 ms of
    // voice in at least a second of audio.
    for (const Row& r : rows()) {
        if (!r.recording) continue;
        const auto samples = read_samples(r.id);
        if (!samples) continue;
        if (voiced_frames_of(*samples) * 20 > 199 && seconds(r.id) >= 1.0) {
            std::lock_guard guard(shared_->lock);
            rewrite_locked(r.id, [](Row& row) { row.recording = false; });
        } else {
            (void)remove(r.id);
        }
    }

    // A new build gives every waiting take a fresh chance.
    const fs::path marker = dir_ / "build";
    if (const auto built = read_whole(marker); built && *built == version) return;
    for (const Row& r : rows()) {
        std::lock_guard guard(shared_->lock);
        rewrite_locked(r.id, [](Row& row) {
            row.set_aside = false;
            row.decode_starts = 0;
            row.attempt = 0;
            row.refusals = 0;
            row.not_before_ms.reset();
            std::erase(row.told, "setAside");
        });
    }
    (void)durable::replace_whole(marker, version);
}

StopFlag VoiceSpool::begin_send(std::string_view id) {
    std::lock_guard guard(shared_->lock);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    shared_->owners.sending[std::string(id)] = flag;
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
