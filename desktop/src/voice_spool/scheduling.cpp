// Which voice-note take is handed out next, and the resets that give held
// back takes another chance.
#include <algorithm>
#include <vector>

#include "durable/durable.hpp"
#include "voice_spool/spool_files.hpp"
#include "voice_spool/take_id.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice_spool {

namespace fs = std::filesystem;
using files::file_of;
using files::read_whole;
using quorvane_support::fail;

bool Owners::a_drain_could_send(const Row& row, std::int64_t now_ms) const {
    if (held.contains(row.id) || sending.contains(row.id)) return false;
    if (row.set_aside || row.recording || row.blank_waits) return false;
    if (!row.not_before_ms) return true;
    // Wrapping arithmetic: a time that has passed and one more than a day
    // ahead both land above the window.
    const auto ahead =
        static_cast<std::uint64_t>(*row.not_before_ms) - static_cast<std::uint64_t>(now_ms) - 1;
    return ahead > static_cast<std::uint64_t>(kLongestBackOffMs - 1);
}

bool VoiceSpool::due(std::int64_t now_ms) const {
    const auto waiting = rows();
    std::lock_guard guard(shared_->lock);
    const auto& owners = shared_->owners;
    if (owners.taking) return false;
    return std::any_of(waiting.begin(), waiting.end(), [&](const Row& r) {
        return r.not_before_ms && owners.a_drain_could_send(r, now_ms);
    });
}

std::optional<Row> VoiceSpool::next(std::int64_t now_ms, const std::vector<std::string>& seen) {
    const auto waiting = rows();
    std::optional<Row> chosen;
    {
        std::lock_guard guard(shared_->lock);
        auto& owners = shared_->owners;
        if (owners.taking) return std::nullopt;
        for (const Row& r : waiting) {
            if (std::find(seen.begin(), seen.end(), r.id) != seen.end()) continue;
            if (!owners.a_drain_could_send(r, now_ms)) continue;
            chosen = r;
            break;
        }
        if (!chosen) return std::nullopt;
        owners.held.insert(chosen->id);
    }
    // Held since the first lock, so no other drain can pick it meanwhile.
    std::lock_guard guard(shared_->lock);
    rewrite_locked(chosen->id, [](Row& r) { r.not_before_ms.reset(); });
    return chosen;
}

quorvane_support::Result<std::vector<std::string>, IoError> VoiceSpool::waiting_now() const {
    std::lock_guard guard(shared_->lock);
    std::set<std::string> stems;
    for (const fs::path& folder : {dir_, dir_ / "ask"}) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec == std::errc::no_such_file_or_directory) continue;
        if (ec) return fail(io_error(ec));
        for (; it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() < 36) continue;
            const std::string_view stem = std::string_view(name).substr(0, 36);
            const std::string_view ext = std::string_view(name).substr(36);
            if ((ext == ".json" || ext == ".pcm") && is_uuid_shaped(stem) &&
                shared_->owners.taking != stem)
                stems.emplace(stem);
        }
        if (ec) return fail(io_error(ec));
    }
    return std::vector<std::string>(stems.begin(), stems.end());
}

void VoiceSpool::model_landed() {
    const auto waiting = rows();
    std::lock_guard guard(shared_->lock);
    // Every waiting take's row rewritten behind one flush to the device.
    std::vector<durable::Replacement> batch;
    for (const Row& r : waiting) {
        if (r.transcript || !accepts(r.id)) continue;
        const fs::path folder = home(r.id);
        auto current = read_row(folder, r.id);
        if (!current) continue;
        if (current->blank_waits) {
            current->move_to_device();
        } else if (current->set_aside) {
            current->clear_set_aside();
        } else {
            current->decode_starts = 0;
            current->forget_set_aside_told();
        }
        batch.push_back({file_of(folder, r.id, ".json"), serialize_row(*current)});
    }
    if (durable::replace_all(batch)) return;
    // The batch stopped partway: the rows it did not reach are written one
    // by one, and those it did are left as they are.
    for (const auto& file : batch) {
        if (read_whole(file.path) != file.bytes) (void)durable::replace_whole(file.path, file.bytes);
    }
}

void VoiceSpool::remark_on_device() {
    auto waiting = rows();
    auto asked = questions();
    waiting.insert(waiting.end(), asked.begin(), asked.end());
    for (const Row& r : waiting) {
        if (r.transcript || (r.blank_waits && r.route == Route::Device)) continue;
        (void)update(r.id, [](Row& row) { row.move_to_device(); });
    }
    std::lock_guard guard(shared_->lock);
    for (auto& [id, flag] : shared_->owners.sending) flag->store(true, std::memory_order_release);
}

}  // namespace quorvane::voice_spool
