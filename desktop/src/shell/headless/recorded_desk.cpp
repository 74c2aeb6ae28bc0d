/*
 * Plays a desktop with a single focused application and, at most, a single text field in it. The
 * script sets the status and focus, and the overridden calls then answer from that state under one
 * mutex. Text set through the focused element goes into a buffer, from which the read-back and
 * field_text are answered. An element counts as the field by its address alone, so callers must
 * pass the object that focused() gave them.
 */
#include "shell/headless/recorded_desk.hpp"

namespace quorvane::shell::headless {

namespace {

// Counts lead bytes only: continuation bytes (10xxxxxx) add nothing, and a lead byte of 0xF0 or
// above starts a character that needs a surrogate pair. "é" (C3 A9) gives 1, a four-byte emoji
// gives 2. Input is taken to be valid UTF-8.
std::int64_t utf16_units(std::string_view utf8) {
    std::int64_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

void RecordedDesk::set_status(AccessStatus status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void RecordedDesk::set_focus(std::optional<TargetApp> app, std::optional<std::string> field_role) {
    std::lock_guard lock(mutex_);
    app_ = std::move(app);
    // Each focus change starts over with empty text and a new Field, so an element kept from the
    // earlier focus no longer matches. A role without an application makes no field.
    field_.reset();
    text_.clear();
    caret_ = 0;
    if (app_ && field_role) {
        field_ = std::make_shared<Field>();
        field_->role = std::move(*field_role);
        field_->pid = app_->pid;
    }
}

std::string RecordedDesk::field_text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

AccessStatus RecordedDesk::access_status() {
    std::lock_guard lock(mutex_);
    return status_;
}

AccessStatus RecordedDesk::request_access() {
    // Recorded before the lock is taken, so the callback may call back into this desk.
    record_("desk request_access");
    std::lock_guard lock(mutex_);
    if (status_ == AccessStatus::NotGranted) status_ = AccessStatus::Granted;
    return status_;
}

PlatformResult RecordedDesk::open_accessibility_settings() {
    record_("desk open_accessibility_settings");
    return quorvane_support::fail(std::string("not available on this system"));
}

std::optional<std::int32_t> RecordedDesk::focused_pid() {
    std::lock_guard lock(mutex_);
    if (!app_) return std::nullopt;
    return app_->pid;
}

std::optional<TargetApp> RecordedDesk::frontmost() {
    std::lock_guard lock(mutex_);
    return app_;
}

std::optional<TargetApp> RecordedDesk::app_for(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    if (app_ && app_->pid == pid) return app_;
    return std::nullopt;
}

ElementRef RecordedDesk::focused() {
    std::lock_guard lock(mutex_);
    return field_;
}

std::optional<std::int32_t> RecordedDesk::element_pid(const Element& element) {
    std::lock_guard lock(mutex_);
    if (!is_field(element)) return std::nullopt;
    return field_->pid;
}

std::optional<ElementRoles> RecordedDesk::roles(const Element& element) {
    std::lock_guard lock(mutex_);
    if (!is_field(element)) return std::nullopt;
    return ElementRoles{field_->role, std::nullopt};
}

SetAnswer RecordedDesk::set_selected_text(const Element& element, std::string_view text) {
    record_("desk set_selected_text " + std::to_string(text.size()) + " bytes");
    std::lock_guard lock(mutex_);
    if (!is_field(element)) return SetAnswer::Refused;
    text_.append(text);
    // Text is only ever appended, so the caret stays at the end: "é" and then "ab" leave it at 1 +
    // 2 = 3.
    caret_ += utf16_units(text);
    return SetAnswer::Set;
}

ReadBack RecordedDesk::read_back(const Element& element) {
    std::lock_guard lock(mutex_);
    if (!is_field(element)) return {};
    return ReadBack{utf16_units(text_), ReadBack::Range{caret_, 0}};
}

}  // namespace quorvane::shell::headless
