// The headless backend's clipboard: contents held in memory with a change
// count, every call but the hand-over at exit recorded as a line ("board put_transient 5 bytes",
// "board post_paste 42", "board restore 1 items", "board clear_if 3"), never with its bytes.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shell/board.hpp"

namespace quorvane::shell::headless {

class RecordedBoard final : public Board {
public:
    using Record = std::function<void(std::string line)>;
    explicit RecordedBoard(Record record) : record_(std::move(record)) {}

    // What another application put there (a change of owner).
    void set_contents(Snapshot contents);
    Snapshot contents() const;
    // While set, a transient put is refused and changes nothing.
    void refuse_puts(bool refuse);

    std::uint64_t change_count() override;
    quorvane_support::Result<Snapshot, PasteFailure> snapshot() override;
    PlatformValue<std::uint64_t> put_transient(std::string_view text) override;
    PlatformResult copy(std::string_view text) override;
    PlatformResult post_paste(std::int32_t pid) override;
    bool restore(const Snapshot& saved) override;
    void hand_over() override;
    PlatformValue<std::string> served_text() override;
    bool clear_if(std::uint64_t count) override;

private:
    void replace(Snapshot contents);

    Record record_;
    mutable std::mutex mutex_;
    Snapshot contents_;
    std::uint64_t changes_ = 0;
    bool refuse_puts_ = false;
};

// One item of text as the clipboard serves it, optionally marked concealed.
Snapshot text_item(std::string_view text, bool concealed);

}  // namespace quorvane::shell::headless
