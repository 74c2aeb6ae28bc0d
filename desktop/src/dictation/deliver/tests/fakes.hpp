// Recording stand-ins for the desk and the clipboard: each call is kept as
// a line, so a test reads back exactly what delivery asked, in order.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dictation/deliver/desk.hpp"
#include "dictation/deliver/insert.hpp"
#include "shell/board.hpp"

namespace quorvane::dictation::deliver::testing {

// roles() casts each element it is given to this type to log its name, so a FakeDesk must be
// handed no other kind of Element.
struct FakeElement : Element {
    explicit FakeElement(std::string n) : name(std::move(n)) {}
    std::string name;
};

inline std::shared_ptr<FakeElement> element(std::string name) {
    return std::make_shared<FakeElement>(std::move(name));
}

// A text field as an application shows it after a set call.
struct Field {
    // Now changes the visible counts within the set call, Late only at the next wait, and Never
    // not at all. This is independent of the answer, so a call can report CannotComplete and still
    // take.
    enum class Takes { Now, Late, Never };
    Takes takes = Takes::Now;
    SetAnswer answer = SetAnswer::Set;
    bool reports_count = true;
    bool reports_selection = true;
    bool caret_in_code_points = false;  // a faulty caret that counts characters, not UTF-16 units
    // The count and the caret both start at 3, so "hello" taken at once leaves both at 8.
    std::int64_t characters = 3;
    std::int64_t caret = 3;
    std::int64_t owed_characters = 0;  // for Late: shown after the pause
    std::int64_t owed_caret = 0;
};

class FakeDesk final : public Desk {
public:
    std::vector<std::string> calls;
    bool is_trusted = true;
    bool secure_input_on = false;
    std::optional<TargetApp> front = TargetApp{"gedit", "Text Editor", 42};
    // Answers both focused_pid and element_pid, so clearing it also leaves the fallback without a
    // pid.
    std::optional<std::int32_t> pid_now = 42;
    ElementRef focus_now;
    // Keyed by address: an element missing here reads as an ordinary "text" role, while one mapped
    // to nullopt has no readable role.
    std::map<const Element*, std::optional<ElementRoles>> role_of;
    Field field;
    bool copy_refused = false;
    std::string copied;
    std::optional<PasteFailure> paste_fails;
    bool focus_moves_during_paste = false;

    // The comma notes the call first and then yields the value, so even a call whose answer goes
    // unused leaves a line.
    bool trusted() override { return note("trusted"), is_trusted; }
    bool secure_input() override { return note("secure_input"), secure_input_on; }
    ElementRef focused() override { return note("focused"), focus_now; }
    std::optional<std::int32_t> focused_pid() override { return note("focused_pid"), pid_now; }
    std::optional<std::int32_t> element_pid(const Element&) override { return note("element_pid"), pid_now; }
    std::optional<ElementRoles> roles(const Element& e) override {
        note("roles " + static_cast<const FakeElement&>(e).name);
        auto found = role_of.find(&e);
        if (found == role_of.end()) return ElementRoles{"text", std::nullopt};
        return found->second;
    }
    std::optional<TargetApp> frontmost() override { return note("frontmost"), front; }
    std::optional<TargetApp> app_for(std::int32_t pid) override {
        note("app_for " + std::to_string(pid));
        // No process is ever known by pid, so a lookup through this desk ends in a target with a
        // bare pid.
        return std::nullopt;
    }
    // Identity is the address, so two elements with the same name still count as different.
    bool same(const Element& a, const Element& b) override { return &a == &b; }
    SetAnswer set_selected_text(const Element&, std::string_view text) override {
        note("set_selected_text " + std::string(text));
        // These two leave the field untouched and owe nothing for later; the configured answer is
        // returned as it stands, even Set.
        if (field.answer == SetAnswer::Refused || field.takes == Field::Takes::Never) return field.answer;
        const std::int64_t units = utf16_length(text);
        std::int64_t points = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9
        // count as one point and the four bytes of an emoji also as one, against two UTF-16 units.
        for (char c : text) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        const std::int64_t moved = field.caret_in_code_points ? points : units;
        if (field.takes == Field::Takes::Now) {
            field.characters += units;
            field.caret += moved;
        } else {
            // Assigned, not added: a second late set before a wait replaces what the first one
            // owed.
            field.owed_characters = units;
            field.owed_caret = moved;
        }
        return field.answer;
    }
    ReadBack read_back(const Element&) override {
        note("read_back");
        ReadBack r;
        // A value the field does not report stays unset, which a reader can tell apart from a
        // reported zero.
        if (field.reports_count) r.characters = field.characters;
        if (field.reports_selection) r.selection = ReadBack::Range{field.caret, 0};
        return r;
    }
    quorvane_support::Result<void, std::string> copy(std::string_view text) override {
        note("copy " + std::string(text));
        // The line is already noted, so a refused copy still counts as asked for, but copied keeps
        // its old value.
        if (copy_refused) return quorvane_support::fail(std::string("the clipboard refused the text"));
        copied = text;
        return {};
    }
    quorvane_support::Result<void, PasteFailure> paste(std::string_view text, std::int32_t pid,
                                                      const StillFocused& still_focused) override {
        note("paste " + std::string(text) + " " + std::to_string(pid));
        // Moves the focus after the paste has begun but before still_focused runs, so the callback
        // has to read the desk afresh to notice.
        if (focus_moves_during_paste) pid_now = pid + 1;
        // Checked ahead of paste_fails, so a lost focus hides any failure set there.
        if (!still_focused()) return quorvane_support::fail(PasteFailure::refused("the keyboard moved before the paste"));
        if (paste_fails) return quorvane_support::fail(*paste_fails);
        return {};
    }
    void wait(std::chrono::milliseconds pause) override {
        note("wait " + std::to_string(pause.count()));
        // Stands in for time passing without sleeping. The debt is cleared afterwards, so a second
        // wait adds nothing.
        field.characters += field.owed_characters;
        field.caret += field.owed_caret;
        field.owed_characters = field.owed_caret = 0;
    }

    bool asked(const std::string& prefix) const {
        // rfind with position 0 can match only at the start, which makes this a prefix test. An
        // empty prefix matches any line, so asked("") tells whether any call was noted.
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

private:
    void note(std::string line) { calls.push_back(std::move(line)); }
};

// A clipboard with a change count; each call is a line.
class FakeBoard final : public shell::Board {
public:
    std::vector<std::string> calls;
    shell::Snapshot contents;
    std::uint64_t changes = 0;
    std::optional<PasteFailure> snapshot_fails;
    int unstable_snapshots = 0;  // snapshots during which another owner takes over
    bool put_refused = false;
    bool post_refused = false;
    bool restore_refused = false;

    // Another application copies.
    void user_copies(const std::string& text) {
        // Replaces everything with one item of one type, as a new clipboard owner would, and moves
        // the count so that the change can be noticed.
        contents = {{{"UTF8_STRING", std::vector<std::uint8_t>(text.begin(), text.end())}}};
        ++changes;
    }
    std::string text() const {
        for (const auto& item : contents)
            for (const auto& [type, bytes] : item)
                if (type == "UTF8_STRING") return std::string(bytes.begin(), bytes.end());
        // An empty result means either no UTF8_STRING entry or one that holds no bytes.
        return {};
    }

    std::uint64_t change_count() override { return changes; }
    quorvane_support::Result<shell::Snapshot, PasteFailure> snapshot() override {
        calls.push_back("snapshot");
        if (snapshot_fails) return quorvane_support::fail(*snapshot_fails);
        // The count moves during the snapshot while the contents stay, so only comparing
        // change_count before and after shows it. With the value 2, two snapshots are disturbed
        // and the third is steady.
        if (unstable_snapshots > 0) {
            --unstable_snapshots;
            ++changes;
        }
        return contents;
    }
    shell::PlatformValue<std::uint64_t> put_transient(std::string_view text) override {
        calls.push_back("put_transient " + std::string(text));
        if (put_refused) return quorvane_support::fail(std::string("the clipboard refused the text"));
        // The text and the concealed marker share one item, so a snapshot taken now carries both.
        contents = {{{"UTF8_STRING", std::vector<std::uint8_t>(text.begin(), text.end())},
                     {shell::kConcealedType, {'s', 'e', 'c', 'r', 'e', 't'}}}};
        // Returns the count after the change, so a later change_count that differs means someone
        // else has written since.
        return ++changes;
    }
    shell::PlatformResult copy(std::string_view text) override {
        calls.push_back("copy " + std::string(text));
        user_copies(std::string(text));
        return {};
    }
    shell::PlatformResult post_paste(std::int32_t pid) override {
        calls.push_back("post_paste " + std::to_string(pid));
        if (post_refused) return quorvane_support::fail(std::string("no keyboard event source"));
        return {};
    }
    bool restore(const shell::Snapshot& saved) override {
        calls.push_back("restore " + std::to_string(saved.size()));
        ++changes;
        // A refused restore still leaves the board empty and the count moved: the earlier contents
        // are gone, not kept.
        contents = restore_refused ? shell::Snapshot{} : saved;
        return !restore_refused;
    }
    void hand_over() override { calls.push_back("hand_over"); }
};

}  // namespace quorvane::dictation::deliver::testing
