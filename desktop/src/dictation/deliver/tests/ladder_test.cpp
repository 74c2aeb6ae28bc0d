/*
 * Runs deliver_with over a table of desk states and checks the resulting JSON together with the
 * calls the desk received. Each case gets a fresh Scene in which insertion would succeed, and its
 * setup changes only what should send the text another way: pasted, copied, refused or failed.
 * Because the fake desk records calls rather than acting on a real system, a case can also prove
 * that a step was not tried.
 */
#include "dictation/deliver/ladder.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "dictation/deliver/tests/fakes.hpp"

namespace quorvane::dictation::deliver {
namespace {

using testing::FakeDesk;
using testing::Field;

// The starting point is a trusted desk with an ordinary field focused, and a target whose pid 42
// equals the desk's pid_now. Focus checks therefore pass until a setup changes one side.
struct Scene {
    FakeDesk desk;
    std::shared_ptr<testing::FakeElement> field = testing::element("field");
    std::shared_ptr<testing::FakeElement> password = testing::element("password");
    FocusTarget target;
    Scene() {
        desk.focus_now = field;
        // The password element is registered but not focused; a case brings it in as the focus or
        // as the target.
        desk.role_of[password.get()] = ElementRoles{shell::kSecureRole, std::nullopt};
        target.element = field;
        target.app = TargetApp{"gedit", "Text Editor", 42};
    }
};

struct Case {
    const char* name;
    std::string text;
    std::function<void(Scene&)> setup;
    // Compared as exact text with the dumped delivery, so spacing, key order and any extra key
    // matter.
    const char* json;
    // Matched as prefixes and without regard to order: "copy" covers a copy of any text, "copy
    // hello" only that one.
    std::vector<std::string> asked;      // prefixes of calls that must be made
    std::vector<std::string> not_asked;  // prefixes of calls that must not
};

void none(Scene&) {}

// The first case forbids the empty prefix, which matches every line, so the desk must not have
// noted a single call.
const Case kCases[] = {
    {"empty_text_touches_nothing", "", none, R"({"kind":"failed","reason":"nothing_to_deliver"})", {}, {""}},
    {"take_started_in_a_password_field_is_refused_after_the_focus_moved", "hello",
     [](Scene& s) { s.target.secure = true; },
     R"({"kind":"refused_secure"})", {}, {"set_selected_text", "paste", "copy"}},
    {"secure_input_at_delivery_is_refused", "hello", [](Scene& s) { s.desk.secure_input_on = true; },
     R"({"kind":"refused_secure"})", {}, {"set_selected_text", "paste", "copy"}},
    {"password_field_focused_now_is_refused", "hello", [](Scene& s) { s.desk.focus_now = s.password; },
     R"({"kind":"refused_secure"})", {}, {"set_selected_text", "paste", "copy"}},
    {"own_app_delivers_nothing", "hello", [](Scene& s) { s.target.own_app = true; }, R"({"kind":"own_app"})", {},
     {"set_selected_text", "paste", "copy"}},
    {"own_app_with_a_password_field_is_refused", "hello",
     [](Scene& s) {
         // target.secure stays false and the focus stays on the plain field, so the refusal has to
         // come from the roles of the captured element, and it must win over own_app.
         s.target.own_app = true;
         s.target.element = s.password;
     },
     R"({"kind":"refused_secure"})", {}, {"set_selected_text", "paste", "copy"}},
    {"untrusted_copies", "hello", [](Scene& s) { s.desk.is_trusted = false; }, R"({"kind":"copied"})",
     {"copy hello"}, {"set_selected_text", "paste", "roles"}},
    {"element_without_a_role_copies", "hello", [](Scene& s) { s.desk.role_of[s.field.get()] = std::nullopt; },
     R"({"kind":"copied"})", {"copy hello"}, {"set_selected_text", "paste"}},
    {"target_without_an_application_copies", "hello", [](Scene& s) { s.target.app.reset(); },
     R"({"kind":"copied"})", {"copy hello"}, {"set_selected_text", "paste"}},
    {"confirmed_insertion_is_inserted_without_the_pause", "hello", none, R"({"kind":"inserted"})",
     {"set_selected_text hello"}, {"wait", "paste", "copy"}},
    {"emoji_moves_the_caret_two_units", "hi \xF0\x9F\x91\x8B",
     [](Scene& s) { s.desk.field.reports_count = false; }, R"({"kind":"inserted"})", {"set_selected_text"},
     {"paste", "copy"}},
    {"caret_short_of_the_utf16_length_is_no_insertion", "hi \xF0\x9F\x91\x8B",
     [](Scene& s) {
         // With the count hidden only the caret can confirm. The text is 5 UTF-16 units but 4 code
         // points, so the caret goes from 3 to 7 where 8 is expected, and the insertion is not
         // believed.
         s.desk.field.reports_count = false;
         s.desk.field.caret_in_code_points = true;
     },
     R"({"kind":"pasted"})", {"set_selected_text", "paste"}, {"copy"}},
    {"late_insertion_is_seen_after_the_pause", "hello", [](Scene& s) { s.desk.field.takes = Field::Takes::Late; },
     R"({"kind":"inserted"})", {"wait 100"}, {"paste", "copy"}},
    {"set_without_visible_change_is_pasted_after_the_pause", "hello",
     [](Scene& s) { s.desk.field.takes = Field::Takes::Never; }, R"({"kind":"pasted"})", {"wait 100", "paste hello 42"},
     {"copy"}},
    {"cannot_complete_without_change_is_copied_never_pasted", "hello",
     [](Scene& s) {
         // An unfinished set may still arrive later, and pasting as well could then enter the text
         // twice, so the copy is the expected end.
         s.desk.field.takes = Field::Takes::Never;
         s.desk.field.answer = SetAnswer::CannotComplete;
     },
     R"({"kind":"copied"})", {"wait 100", "copy hello"}, {"paste"}},
    {"cannot_complete_that_took_late_is_inserted", "hello",
     [](Scene& s) {
         // The call reports no success, yet after the wait the field shows 8 characters instead of
         // 3, and what the field shows decides.
         s.desk.field.takes = Field::Takes::Late;
         s.desk.field.answer = SetAnswer::CannotComplete;
     },
     R"({"kind":"inserted"})", {"wait 100"}, {"paste", "copy"}},
    {"refused_set_is_pasted_at_once", "hello", [](Scene& s) { s.desk.field.answer = SetAnswer::Refused; },
     R"({"kind":"pasted"})", {"paste hello 42"}, {"wait", "copy"}},
    {"element_without_read_back_is_pasted_at_once", "hello",
     [](Scene& s) {
         // With neither value reported there is nothing a pause could reveal, hence no wait is
         // expected although the set answered Set.
         s.desk.field.reports_count = false;
         s.desk.field.reports_selection = false;
     },
     R"({"kind":"pasted"})", {"set_selected_text", "paste hello 42"}, {"wait", "copy"}},
    {"no_element_is_pasted_while_nothing_is_focused", "hello",
     [](Scene& s) {
         // Both sides have no element, and pid_now is still 42, so the target's application
         // remains the one to paste into.
         s.target.element.reset();
         s.desk.focus_now.reset();
     },
     R"({"kind":"pasted"})", {"paste hello 42"}, {"set_selected_text", "copy"}},
    {"focus_in_another_application_before_the_paste_copies", "hello",
     [](Scene& s) {
         // A refused set takes the insertion out of play at once, so the case turns on the focus
         // check: pid 7 is focused while the target holds 42.
         s.desk.field.answer = SetAnswer::Refused;
         s.desk.pid_now = 7;
     },
     R"({"kind":"copied"})", {"copy hello"}, {"paste"}},
    {"focus_on_another_element_before_the_paste_copies", "hello",
     [](Scene& s) {
         // The new element has no entry in role_of and so reads as plain text. The pid is still
         // 42, which leaves the element's identity as the only difference.
         s.desk.field.answer = SetAnswer::Refused;
         s.desk.focus_now = testing::element("other");
     },
     R"({"kind":"copied"})", {"copy hello"}, {"paste"}},
    {"focus_moving_during_the_paste_copies", "hello",
     [](Scene& s) {
         // The focus is right when the paste is called and wrong when its callback runs, so both
         // the paste and the copy are recorded.
         s.desk.field.answer = SetAnswer::Refused;
         s.desk.focus_moves_during_paste = true;
     },
     R"({"kind":"copied"})", {"paste hello 42", "copy hello"}, {}},
    {"unsaved_clipboard_fails_without_a_copy", "hello",
     [](Scene& s) {
         // Here a copy would overwrite clipboard contents that could not be saved, so delivery
         // must fail and leave them alone.
         s.desk.field.answer = SetAnswer::Refused;
         s.desk.paste_fails = PasteFailure::not_saved();
     },
     R"({"kind":"failed","reason":"clipboard_not_saved"})", {"paste"}, {"copy"}},
    {"unreadable_clipboard_copies", "hello",
     [](Scene& s) {
         // Unlike the case above, this failure does allow the copy, so the two kinds of
         // PasteFailure must stay distinct.
         s.desk.field.answer = SetAnswer::Refused;
         s.desk.paste_fails = PasteFailure::unreadable();
     },
     R"({"kind":"copied"})", {"paste", "copy hello"}, {}},
    {"refused_copy_fails", "hello",
     [](Scene& s) {
         // Without trust the copy is the only way left, and its refusal has nothing to fall back
         // on.
         s.desk.is_trusted = false;
         s.desk.copy_refused = true;
     },
     R"({"kind":"failed","reason":"clipboard"})", {"copy hello"}, {}},
};

class Ladder : public ::testing::TestWithParam<Case> {};

TEST_P(Ladder, Delivers) {
    const Case& c = GetParam();
    Scene scene;
    // The setup must run before the delivery, and it works on this case's own Scene, so no change
    // leaks into the next case.
    c.setup(scene);
    const Delivery delivery = deliver_with(c.text, scene.target, scene.desk);
    EXPECT_EQ(delivery.to_json().dump(), c.json);
    for (const std::string& call : c.asked) EXPECT_TRUE(scene.desk.asked(call)) << "expected a call " << call;
    for (const std::string& call : c.not_asked) EXPECT_FALSE(scene.desk.asked(call)) << "unexpected call " << call;
}

// The case name becomes part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Ladder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The table sees only that a copy was asked for; this checks that the desk accepted it and holds
// the whole text.
TEST(Ladder, CopyRungLeavesTheTextOnTheClipboard) {
    Scene scene;
    scene.desk.field.answer = SetAnswer::Refused;
    scene.desk.pid_now = 7;
    ASSERT_EQ(deliver_with("dictated", scene.target, scene.desk), Delivery::of(Delivery::Kind::Copied));
    EXPECT_EQ(scene.desk.copied, "dictated");
}

TEST(DeliveryJson, EveryKindAndReasonHasItsWord) {
    // The exact dump also shows that a delivery which did not fail carries no reason key.
    EXPECT_EQ(Delivery::of(Delivery::Kind::Inserted).to_json().dump(), R"({"kind":"inserted"})");
    EXPECT_EQ(Delivery::of(Delivery::Kind::Pasted).to_json().dump(), R"({"kind":"pasted"})");
    const std::pair<FailReason, const char*> reasons[] = {
        {FailReason::NothingToDeliver, "nothing_to_deliver"}, {FailReason::Unsupported, "unsupported"},
        {FailReason::Clipboard, "clipboard"},                 {FailReason::ClipboardNotSaved, "clipboard_not_saved"},
        {FailReason::MicDisconnected, "mic_disconnected"},    {FailReason::MicLost, "mic_lost"},
    };
    // Only the reason is compared here; the table above covers the full JSON of some failures.
    for (const auto& [reason, text] : reasons)
        EXPECT_EQ(Delivery::failed(reason).to_json()["reason"], text);
}

}  // namespace
}  // namespace quorvane::dictation::deliver
