/*
 * Keeps the clipboard as an in-memory snapshot with a counter that rises on every replacement.
 * Copy, transient put, restore and clear all go through the same replace step, so a count kept
 * from a put tells later whether anything else has written since. Recorded lines give sizes and
 * counts, never the text, and are written before the lock is taken because the recorder may take a
 * lock of its own.
 */
#include "shell/headless/recorded_board.hpp"

#include <algorithm>

namespace quorvane::shell::headless {

Snapshot text_item(std::string_view text, bool concealed) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ClipItem item{{"UTF8_STRING", bytes}, {"text/plain;charset=utf-8", bytes}};
    if (concealed) item.emplace_back(kConcealedType, std::vector<std::uint8_t>{'s', 'e', 'c', 'r', 'e', 't'});
    return {item};
}

// Expects the caller to hold mutex_. Identical contents still count as a change.
void RecordedBoard::replace(Snapshot contents) {
    contents_ = std::move(contents);
    ++changes_;
}

void RecordedBoard::set_contents(Snapshot contents) {
    std::lock_guard lock(mutex_);
    replace(std::move(contents));
}

Snapshot RecordedBoard::contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
}

std::uint64_t RecordedBoard::change_count() {
    std::lock_guard lock(mutex_);
    return changes_;
}

quorvane_support::Result<Snapshot, PasteFailure> RecordedBoard::snapshot() {
    record_("board snapshot");
    std::lock_guard lock(mutex_);
    for (const ClipItem& item : contents_) {
        const bool concealed = std::any_of(item.begin(), item.end(),
                                           [](const auto& pair) { return pair.first == kConcealedType; });
        if (!concealed) continue;
        // One concealed item decides the whole answer: only its type names come back, with empty
        // bytes, and the other items are left out.
        ClipItem types;
        for (const auto& pair : item) types.emplace_back(pair.first, std::vector<std::uint8_t>{});
        return Snapshot{types};
    }
    return contents_;
}

void RecordedBoard::refuse_puts(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_puts_ = refuse;
}

PlatformValue<std::uint64_t> RecordedBoard::put_transient(std::string_view text) {
    record_("board put_transient " + std::to_string(text.size()) + " bytes");
    std::lock_guard lock(mutex_);
    // Returns before replacing, so a refused put leaves both contents and count as they were.
    if (refuse_puts_) return quorvane_support::fail(std::string("the clipboard refused the text"));
    replace(text_item(text, true));
    // Read under the same lock as the replacement, so the number belongs to this text.
    return changes_;
}

PlatformResult RecordedBoard::copy(std::string_view text) {
    record_("board copy " + std::to_string(text.size()) + " bytes");
    std::lock_guard lock(mutex_);
    replace(text_item(text, false));
    return {};
}

PlatformResult RecordedBoard::post_paste(std::int32_t pid) {
    record_("board post_paste " + std::to_string(pid));
    return {};
}

bool RecordedBoard::restore(const Snapshot& saved) {
    record_("board restore " + std::to_string(saved.size()) + " items");
    std::lock_guard lock(mutex_);
    replace(saved);
    return true;
}

PlatformValue<std::string> RecordedBoard::served_text() {
    record_("board served_text");
    std::lock_guard lock(mutex_);
    // Guards front(), which is undefined on an empty vector. Only the first item is searched.
    if (contents_.empty()) return std::string();
    for (const auto& pair : contents_.front())
        if (pair.first == "UTF8_STRING") return std::string(pair.second.begin(), pair.second.end());
    return std::string();
}

bool RecordedBoard::clear_if(std::uint64_t count) {
    record_("board clear_if " + std::to_string(count));
    std::lock_guard lock(mutex_);
    // If a put returned 5 and a copy then made it 6, clear_if(5) leaves the copy alone. A
    // successful clear raises the count too, so repeating it with the same number returns false.
    if (changes_ != count) return false;
    replace({});
    return true;
}

// Nothing outlives the process here; not recorded, so every exit reads the
// same whatever was dictated.
void RecordedBoard::hand_over() {}

}  // namespace quorvane::shell::headless
