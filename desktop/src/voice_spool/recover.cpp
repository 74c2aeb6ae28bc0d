// The launch repair of the voice-note spool.
#include <unistd.h>

#include <filesystem>

#include "durable/durable.hpp"
#include "voice_spool/spool_files.hpp"
#include "voice_spool/take_id.hpp"
#include "voice_spool/voice_measure.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice_spool {

namespace fs = std::filesystem;
using files::file_of;
using files::modified_ms;
using files::read_whole;
using files::size_of;

namespace {

// The voiced frames of a whole take, a trailing partial frame ignored.
std::uint32_t voiced_frames_of(const std::vector<float>& samples) {
    // This is the measure TakeWriter runs while recording, fed here with the samples read back
    // from the file.
    VoiceMeasure m;
    m.add(samples);
    return m.voiced_frames;
}

}  // namespace

void VoiceSpool::recover(std::string_view version, std::int64_t now_ms) {
    std::error_code ec;
    // The error is ignored, since having no "ask" folder is the ordinary case.
    fs::remove_all(dir_ / "ask", ec);

    // The names are collected before anything is changed, because the loop below deletes and
    // creates files in this same folder, and a directory read while it changes may or may not show
    // those entries.
    std::vector<fs::path> entries;
    fs::directory_iterator it(dir_, ec), end;
    // A spool folder that is missing or can't be opened ends the repair here, before the build
    // marker could be written.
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
        // A 36-character id plus ".json" makes 41 and plus ".pcm" makes 40; a name of another
        // length is not a take's and stays.
        if (name.size() != 41 && name.size() != 40) continue;
        const std::string stem = name.substr(0, 36);
        if (!is_uuid_shaped(stem)) continue;
        const std::string_view ext = std::string_view(name).substr(36);
        if (ext == ".json") {
            // A row without audio is dropped.
            if (!size_of(file_of(dir_, stem, ".pcm"))) ::unlink(path.c_str());
        } else if (ext == ".pcm" && !read_row(dir_, stem)) {
            const auto size = size_of(path);
            // Less than 2 bytes can't hold one 16-bit sample, so there is nothing to transcribe.
            if (size && *size < 2) {
                ::unlink(path.c_str());
                ::unlink(file_of(dir_, stem, ".json").c_str());
                continue;
            }
            // Apart from id and time the defaults stand: device route, not recording, nothing
            // holding the take back.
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
        // A voiced frame counts 20 ms: 10 frames give 200 and pass, 9 give 180 and the take is
        // removed.
        if (voiced_frames_of(*samples) * 20 > 199 && seconds(r.id) >= 1.0) {
            std::lock_guard guard(shared_->lock);
            rewrite_locked(r.id, [](Row& row) { row.recording = false; });
        } else {
            (void)remove(r.id);
        }
    }

    // A new build gives every waiting take a fresh chance.
    const fs::path marker = dir_ / "build";
    // The marker is written after the rows, so a launch interrupted during the resets runs them
    // again next time; repeating them does no harm.
    if (const auto built = read_whole(marker); built && *built == version) return;
    for (const Row& r : rows()) {
        std::lock_guard guard(shared_->lock);
        // Unlike clear_set_aside, this leaves blank_waits as it is.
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

}  // namespace quorvane::voice_spool
