// The headless backend's focused application: a scripted desk with at most
// one focused text field, kept as its text and caret (in UTF-16 units), so
// an insertion shows in its read-back. Calls are recorded as lines ("desk
// set_selected_text 5 bytes"), never with the text itself.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shell/desk.hpp"

namespace quorvane::shell::headless {

class RecordedDesk final : public Desk {
public:
    using Record = std::function<void(std::string line)>;
    explicit RecordedDesk(Record record) : record_(std::move(record)) {}

    // The script: the status, the focused application, and its focused
    // field with its role (none when the application exposes no element).
    void set_status(AccessStatus status);
    void set_focus(std::optional<TargetApp> app, std::optional<std::string> field_role);
    // The focused field's text so far.
    std::string field_text() const;

    AccessStatus access_status() override;
    AccessStatus request_access() override;
    PlatformResult open_accessibility_settings() override;
    bool secure_input() override { return false; }
    std::optional<std::int32_t> focused_pid() override;
    std::optional<TargetApp> frontmost() override;
    std::optional<TargetApp> app_for(std::int32_t pid) override;
    ElementRef focused() override;
    std::optional<std::int32_t> element_pid(const Element& element) override;
    std::optional<ElementRoles> roles(const Element& element) override;
    bool same(const Element& a, const Element& b) override { return &a == &b; }
    SetAnswer set_selected_text(const Element& element, std::string_view text) override;
    ReadBack read_back(const Element& element) override;

private:
    struct Field : Element {
        std::string role;
        std::int32_t pid = 0;
    };
    bool is_field(const Element& element) const { return field_ && &element == field_.get(); }

    Record record_;
    mutable std::mutex mutex_;
    AccessStatus status_ = AccessStatus::NotGranted;
    std::optional<TargetApp> app_;
    std::shared_ptr<Field> field_;
    std::string text_;
    std::int64_t caret_ = 0;
};

}  // namespace quorvane::shell::headless
