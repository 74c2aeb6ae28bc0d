// A spool of takes on disk: in its folder each take is an audio file (id +
// ".pcm": 16-bit little-endian mono at 16 kHz, no header) and a row (id +
// ".json"); takes begun as questions live in the subfolder "ask". Two spools
// exist: the voice notes' ("voice-spool", repaired at every launch by
// `recover`) and the dictation's ("dictation-spool", `for_dictation`, kept
// out of backups).
//
// Copies share one `Owners` behind the spool lock. That lock is held for
// each whole read-modify-write of a row (begin, update, remove, clear, the
// rewrites of end_take and recover), which is what makes those atomic with
// respect to each other; readers take no lock and see a row before or after
// a rewrite, never half of one, because rows are only replaced by rename.
// No id reaches a path unchecked: the voice-note spool takes UUID-shaped
// ids, the dictation spool "take-N".
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_support/result.hpp"
#include "voice_spool/io_error.hpp"
#include "voice_spool/row.hpp"
#include "voice_spool/take_file.hpp"

namespace quorvane::voice_spool {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The longest back-off a refused upload sets; a "notBeforeMs" further ahead
// than this cannot be one (the clock moved) and counts as passed.
inline constexpr std::int64_t kLongestBackOffMs = 86'400'000;

// In memory only: after a restart nothing is held, recorded or sent.
struct Owners {
    std::optional<std::string> taking;       // the take being recorded
    std::set<std::string> held;              // takes a holder has; never handed out
    std::map<std::string, StopFlag> sending; // transcriptions in flight

    // Whether a drain may hand `row` out at `now_ms`: not held or in flight,
    // no mark set, and no back-off still running. Called under the spool lock.
    bool a_drain_could_send(const Row& row, std::int64_t now_ms) const;
};

// The row file of `id` in `folder`; nothing when it cannot be read, does not
// parse or names another id.
std::optional<Row> read_row(const std::filesystem::path& folder, std::string_view id);

class VoiceSpool {
public:
    // The voice-note spool over `dir`.
    explicit VoiceSpool(std::filesystem::path dir);
    // The dictation spool: "dictation-spool" under the data folder.
    static VoiceSpool for_dictation(const std::filesystem::path& data);

    const std::filesystem::path& dir() const noexcept { return dir_; }
    bool dictation() const noexcept { return dictation_; }
    // Whether `id` is a take id of this spool.
    bool accepts(std::string_view id) const noexcept;

    // Starts a take: creates its empty audio file and its row (marked
    // recording), holds it and answers the open file.
    quorvane_support::Result<TakeFile, IoError> begin(const Row& row, bool question);
    // Ends the take being recorded with `kept` bytes; 0 removes its files.
    // A kept take stays held unless `release` is set.
    void end_take(std::string_view id, std::uint64_t kept, bool release);
    quorvane_support::Result<void, IoError> remove(std::string_view id);
    // Deletes the folder with every take in it; asks every transcription in
    // flight to stop.
    quorvane_support::Result<void, IoError> clear();
    void release(std::string_view id);

    // The take's samples in [-1, 1]; a last odd byte is dropped.
    std::optional<std::vector<float>> read_samples(std::string_view id) const;
    // The audio's length in seconds (whole samples), 0 when it cannot be measured.
    double seconds(std::string_view id) const;
    std::optional<Row> row(std::string_view id) const;
    // "ask" when the take's row or audio is there, else the spool folder.
    std::filesystem::path home(std::string_view id) const;
    bool is_question(std::string_view id) const;
    // Readable rows of the spool folder, oldest "startedAtMs" first, ties by id.
    std::vector<Row> rows() const;
    // Readable rows of "ask", in directory order.
    std::vector<Row> questions() const;
    // Applies `change` to the row and rewrites it; false when the row is
    // absent or the rewrite failed.
    bool update(std::string_view id, const std::function<void(Row&)>& change);

    // The launch repair of the voice-note spool, before anything else uses
    // it: drops questions, leftovers and rows without audio, gives orphaned
    // audio a fresh row, settles takes cut off mid-recording and, on the
    // first launch of a new `version`, gives every waiting take a fresh chance.
    void recover(std::string_view version, std::int64_t now_ms);

    // Claims `id` for one transcription: false when one is in flight already.
    bool begin_send(std::string_view id);
    void end_send(std::string_view id);
    // The stop flag of the transcription of `id` (made when there is none),
    // set by `remove`, `clear` and `remark_on_device`.
    StopFlag send_stop(std::string_view id);

    // Scheduling of the voice-note queue. Takes begun as questions are
    // never handed out or counted.
    // Whether a take waiting on a back-off has come due; never while a take
    // is being recorded.
    bool due(std::int64_t now_ms) const;
    // Holds and answers the oldest eligible take not in `seen`, as it was
    // before its back-off time was cleared on disk.
    std::optional<Row> next(std::int64_t now_ms, const std::vector<std::string>& seen);
    // The ids of every take on disk, "ask" included, except the one being
    // recorded; distinct, in byte order.
    quorvane_support::Result<std::vector<std::string>, IoError> waiting_now() const;
    // A new on-device model landed: takes set aside or waiting for a model
    // get another chance.
    void model_landed();
    // The user chose on-device transcription: every untranscribed take moves
    // there and every upload in flight is stopped.
    void remark_on_device();

    std::optional<std::string> taking() const;
    bool is_held(std::string_view id) const;

private:
    struct Shared {
        std::mutex lock;
        Owners owners;
    };

    VoiceSpool(std::filesystem::path dir, bool dictation);
    std::vector<Row> rows_in(const std::filesystem::path& folder) const;
    quorvane_support::Result<void, IoError> remove_locked(std::string_view id);
    void rewrite_locked(std::string_view id, const std::function<void(Row&)>& change);

    std::filesystem::path dir_;
    std::shared_ptr<Shared> shared_;
    bool dictation_ = false;
};

}  // namespace quorvane::voice_spool
