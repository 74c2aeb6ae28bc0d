/*
 * Checks how the place that will receive dictated text is worked out. The first tests let
 * capture_with question a fake desk about trust, focus, process and secure input; the last ones
 * hand ready-made readings to target_from, which decides the application and the two flags without
 * a desk.
 */
#include "dictation/deliver/target.hpp"

#include <gtest/gtest.h>

#include "dictation/deliver/tests/fakes.hpp"

namespace quorvane::dictation::deliver {
namespace {

// Differs from the pids 42, 43 and 44 used below, so a target is this process's own only where a
// test says so.
constexpr std::int32_t kOwnPid = 500;

TEST(CaptureTarget, RecordsTheFocusedElementAndItsApplication) {
    testing::FakeDesk desk;
    auto field = testing::element("field");
    desk.focus_now = field;
    const FocusTarget target = capture_with(desk, kOwnPid);
    EXPECT_EQ(target.element, field);
    EXPECT_EQ(target.app, desk.front);
    EXPECT_FALSE(target.own_app);
    EXPECT_FALSE(target.secure);
}

TEST(CaptureTarget, APasswordFieldOrSecureInputMarksTheTargetSecure) {
    testing::FakeDesk desk;
    auto password = testing::element("password");
    desk.focus_now = password;
    // Roles are keyed by the element's raw pointer, so the element has to stay alive while the
    // desk is used.
    desk.role_of[password.get()] = ElementRoles{"entry", std::string(shell::kSecureRole)};
    EXPECT_TRUE(capture_with(desk, kOwnPid).secure);

    // This desk has no focused element set: secure input is enough by itself to mark the target.
    testing::FakeDesk secure_input;
    secure_input.secure_input_on = true;
    EXPECT_TRUE(capture_with(secure_input, kOwnPid).secure);
}

TEST(CaptureTarget, UntrustedRecordsNoElement) {
    testing::FakeDesk desk;
    desk.is_trusted = false;
    desk.focus_now = testing::element("field");
    const FocusTarget target = capture_with(desk, kOwnPid);
    EXPECT_EQ(target.element, nullptr);
    EXPECT_EQ(target.app, desk.front);
    // The element must not even be asked for without trust; asking and dropping the answer would
    // fail here.
    EXPECT_FALSE(desk.asked("focused"));
}

TEST(CaptureTarget, AnElementWithoutAProcessIsDropped) {
    testing::FakeDesk desk;
    desk.focus_now = testing::element("field");
    // The desk still reports the element, but without its pid it can't be tied to an application.
    desk.pid_now.reset();
    EXPECT_EQ(capture_with(desk, kOwnPid).element, nullptr);
}

TEST(TargetFrom, PicksTheApplicationOfTheElementsProcess) {
    const TargetApp front{"gedit", "Text Editor", 42};
    const TargetApp other{"xterm", "XTerm", 43};
    // Knows pid 43 alone. A needless lookup of 42 would find nothing and lose the names, so the
    // first case also proves that the frontmost application was used as it stood.
    auto lookup = [&](std::int32_t pid) -> std::optional<TargetApp> {
        if (pid == other.pid) return other;
        return std::nullopt;
    };
    struct Case {
        const char* name;
        bool with_element;
        std::int32_t pid;
        std::optional<TargetApp> frontmost;
        std::optional<TargetApp> expected;
    };
    // The element's process wins over the frontmost application: with pid 43 and gedit (42) in
    // front, the answer is xterm. A pid the lookup doesn't know, 44, still gives a target, without
    // names.
    const Case cases[] = {
        {"matching_pid_keeps_the_frontmost", true, 42, front, front},
        {"other_pid_is_looked_up", true, 43, front, other},
        {"unknown_pid_is_a_bare_pid", true, 44, front, TargetApp{std::nullopt, std::nullopt, 44}},
        {"no_frontmost_is_looked_up", true, 43, std::nullopt, other},
        {"no_element_keeps_the_frontmost", false, 0, front, front},
        {"nothing_known", false, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Seen seen;
        // Without an element the pid of 0 in the last two cases carries no meaning, and the
        // frontmost reading decides.
        if (c.with_element) seen.element = testing::element("field");
        seen.pid = c.pid;
        seen.frontmost = c.frontmost;
        EXPECT_EQ(target_from(seen, kOwnPid, lookup).app, c.expected) << c.name;
    }
}

TEST(TargetFrom, OwnAppIsThisProcess) {
    Seen seen;
    seen.frontmost = TargetApp{"quorvane", "Quorvane", kOwnPid};
    seen.secure = true;
    // A null lookup is enough here, since with no element there is no process to look up.
    const FocusTarget target = target_from(seen, kOwnPid, nullptr);
    EXPECT_TRUE(target.own_app);
    EXPECT_TRUE(target.secure);
}

}  // namespace
}  // namespace quorvane::dictation::deliver
