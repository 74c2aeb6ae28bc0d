/*
 * Drives KeyDetector with scripted instants and hand-made probes, so no test waits or reads a
 * clock. The run helper plays a list of steps and returns the reports as text tagged with the
 * step's index, which the table of streams compares. The remaining tests call the detector
 * directly where the exact probe matters: lost releases, snapping and the wish for ticks.
 */
#include "dictation/single_key/detector.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::dictation::single_key {
namespace {

using std::chrono::milliseconds;
using Kind = KeyReport::Kind;

// An hour past the clock's zero, so no scripted instant is equal to a default Instant{}.
const Instant kStart = Instant{} + std::chrono::hours(1);
Instant at(int ms) {
    return kStart + milliseconds(ms);
}

// One step of a scripted stream, at a millisecond after the start. The probe
// says the desktop saw the change itself and whether the key is still down;
// other input, when given, happened at that millisecond.
struct Step {
    enum class What { Down, Up, Tick, OtherModifier };
    // The defaults keep plain steps short. Other input is the fourth argument, so a step that
    // gives it must write the extra flags too, as in {W::Tick, 500, 0, 500}.
    Step(What w, int at_ms, std::uint64_t extra = 0, std::optional<int> other = std::nullopt)
        : what(w), ms(at_ms), extra_flags(extra), other_input_ms(other) {}
    What what;
    int ms;
    std::uint64_t extra_flags;
    std::optional<int> other_input_ms;
};

// A report as "press@0", "release@150", "chord", at the step that gave it.
std::vector<std::string> run(SingleKey key, const std::vector<Step>& steps) {
    KeyDetector detector(key);
    const KeyBits bits = bits_of(key);
    // Kept from step to step like a record of the latest input: an arrow at 500 ms is still in the
    // probe of the tick at 520.
    std::optional<Instant> other;
    bool down = false;
    std::vector<std::string> out;
    for (const Step& step : steps) {
        if (step.other_input_ms) other = at(*step.other_input_ms);
        Reports reports;
        // This is the probe a tick gets, without a recorded change. Down and Up replace it with
        // one recorded at the step's own instant, so snapping changes nothing in these streams.
        KeyProbe probe{other, std::nullopt, down};
        switch (step.what) {
            case Step::What::Down:
                down = true;
                probe = {other, at(step.ms), true};
                reports =
                    detector.on_flags(bits.code, bits.flag | step.extra_flags, at(step.ms), probe);
                break;
            case Step::What::Up:
                down = false;
                probe = {other, at(step.ms), false};
                reports = detector.on_flags(bits.code, step.extra_flags, at(step.ms), probe);
                break;
            case Step::What::Tick:
                reports = detector.on_tick(at(step.ms), probe);
                break;
            case Step::What::OtherModifier:
                // The flags still show the watched key as down; only the differing key code tells
                // the detector that another modifier changed.
                reports = detector.on_flags(shell::kOtherModifierCode,
                                            shell::kFlagShift | bits.flag, at(step.ms), KeyProbe{});
                break;
        }
        for (const KeyReport& r : reports) {
            // A chord carries no instant, so the text made for it here is meaningless and its case
            // leaves it out.
            const std::string time = "@" + std::to_string((r.at - kStart) / milliseconds(1));
            switch (r.kind) {
                case Kind::Press:
                    out.push_back("press" + time);
                    break;
                case Kind::Release:
                    out.push_back("release" + time);
                    break;
                case Kind::Chord:
                    out.push_back("chord");
                    break;
            }
        }
        // Written for silent steps too, so that counting the bars gives the step's index.
        out.push_back("|");
    }
    // Only the steps that reported something, with the step's index.
    std::vector<std::string> compact;
    // For example "|", "press@0", "|" becomes the single entry "1:press@0".
    int index = 0;
    for (const std::string& word : out) {
        if (word == "|") {
            ++index;
            continue;
        }
        compact.push_back(std::to_string(index) + ":" + word);
    }
    return compact;
}

// The down is step 0, so the tick at a given time has index ms / 20. With ticks until 280 the one
// at 200 ms is step 10 and the up is step 15.
std::vector<Step> held_with_ticks(int until_ms, int release_ms) {
    std::vector<Step> steps{{Step::What::Down, 0}};
    for (int ms = 20; ms <= until_ms; ms += 20) steps.push_back({Step::What::Tick, ms});
    steps.push_back({Step::What::Up, release_ms});
    return steps;
}

TEST(KeyDetector, scripted_streams_give_their_reports) {
    using W = Step::What;
    struct Case {
        const char* name;
        SingleKey key;
        std::vector<Step> steps;
        std::vector<std::string> reports;
    };
    // Ticks until 480 take steps 1 to 24, so the inserted tick at 500 is step 25. The arrow lies
    // within the first second and turns the hold into a chord; the tick at 520 and the up then
    // report nothing.
    std::vector<Step> arrow_late = held_with_ticks(480, 800);
    arrow_late.insert(arrow_late.end() - 1, {{W::Tick, 500, 0, 500}, {W::Tick, 520}});
    // The arrow comes before 200 ms, so the press is spoiled unreported. The tick at 220 shows
    // that passing the threshold afterwards does not bring it back.
    std::vector<Step> arrow_early = held_with_ticks(80, 400);
    arrow_early.insert(arrow_early.end() - 1,
                       {{W::Tick, 100, 0, 100}, {W::Tick, 120}, {W::Tick, 220}});
    // The click at 5000 ms is outside the window that ends at 1000, both for the tick that sees it
    // and for the up, so the hold ends in a normal release.
    std::vector<Step> click_after_window{
        {W::Down, 0}, {W::Tick, 200}, {W::Tick, 5000, 0, 5000}, {W::Up, 5100}};
    // Extra flags on a down stand for modifiers already held. For the right Alt key the left-Alt
    // bit spoils the press while the either-Alt bit does not, so the two Alt cases differ in their
    // result. The second down at 50 ms must not move the press, which is still reported at 0.
    const Case cases[] = {
        {"tap of 150 ms", SingleKey::Fn, held_with_ticks(140, 150), {"8:press@0", "8:release@150"}},
        {"hold of 300 ms",
         SingleKey::Fn,
         held_with_ticks(280, 300),
         {"10:press@0", "15:release@300"}},
        {"arrow 500 ms into a hold", SingleKey::Fn, arrow_late, {"10:press@0", "25:chord"}},
        {"arrow 100 ms into a press", SingleKey::Fn, arrow_early, {}},
        {"click 5 s into a hold",
         SingleKey::Fn,
         click_after_window,
         {"1:press@0", "3:release@5100"}},
        {"Shift held at the press",
         SingleKey::Fn,
         {{W::Down, 0, shell::kFlagShift}, {W::Tick, 300}, {W::Up, 400}},
         {}},
        {"left Alt held at a right Alt press",
         SingleKey::RightOption,
         {{W::Down, 0, shell::kFlagLeftAlt | shell::kFlagAlt}, {W::Tick, 300}, {W::Up, 400}},
         {}},
        {"right Alt carries the either-Alt bit",
         SingleKey::RightOption,
         {{W::Down, 0, shell::kFlagAlt}, {W::Tick, 200}, {W::Up, 300}},
         {"1:press@0", "2:release@300"}},
        {"another modifier within a second of a hold",
         SingleKey::Fn,
         {{W::Down, 0}, {W::Tick, 200}, {W::OtherModifier, 600}, {W::Up, 700}},
         {"1:press@0", "2:chord"}},
        {"another modifier before the hold",
         SingleKey::Fn,
         {{W::Down, 0}, {W::OtherModifier, 100}, {W::Tick, 220}, {W::Up, 300}},
         {}},
        {"a second down while down",
         SingleKey::Fn,
         {{W::Down, 0}, {W::Down, 50}, {W::Tick, 200}, {W::Up, 300}},
         {"2:press@0", "3:release@300"}},
        {"an up while idle", SingleKey::Fn, {{W::Up, 0}}, {}},
    };
    // EXPECT lets the remaining streams run after a failure, and the name tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(run(c.key, c.steps), c.reports) << c.name;
}

TEST(KeyDetector, a_lost_release_is_found_by_the_tick) {
    const KeyBits bits = bits_of(SingleKey::Fn);
    {  // held: the release is stamped when the tick notices it
        KeyDetector detector(SingleKey::Fn);
        detector.on_flags(bits.code, bits.flag, at(0), {std::nullopt, at(0), true});
        EXPECT_EQ(detector.on_tick(at(200), {std::nullopt, at(0), true}),
                  (Reports{{Kind::Press, at(0)}}));
        // No up change is ever sent; the probe alone says the key is no longer down. The recorded
        // change at 0 plays no part, because ticks do not snap.
        EXPECT_EQ(detector.on_tick(at(1500), {std::nullopt, at(0), false}),
                  (Reports{{Kind::Release, at(1500)}}));
        EXPECT_EQ(detector.state(), KeyDetector::State::Idle);
    }
    {  // undecided: a press and a release together
        KeyDetector detector(SingleKey::Fn);
        detector.on_flags(bits.code, bits.flag, at(0), {std::nullopt, at(0), true});
        // At 60 ms the hold is below the threshold, so the tap is reported whole, as an up change
        // would have done.
        EXPECT_EQ(detector.on_tick(at(60), {std::nullopt, at(0), false}),
                  (Reports{{Kind::Press, at(0)}, {Kind::Release, at(60)}}));
    }
}

TEST(KeyDetector, the_press_instant_snaps_to_the_desktops_record_within_50_ms) {
    const KeyBits bits = bits_of(SingleKey::Fn);
    struct Case {
        int recorded_ms;
        int press_ms;
    };
    // The change arrives at 100 ms; the desktop recorded it at `recorded_ms`.
    const Case cases[] = {{60, 60}, {50, 50}, {49, 100}, {101, 100}};
    for (const Case& c : cases) {
        KeyDetector detector(SingleKey::Fn);
        detector.on_flags(bits.code, bits.flag, at(100), {std::nullopt, at(c.recorded_ms), true});
        // By 400 ms the hold is long enough from any of the expected press instants, so this tick
        // reports the press and shows its stamp.
        const Reports reports = detector.on_tick(at(400), {std::nullopt, std::nullopt, true});
        // ASSERT stops here on a wrong count, since the next line reads the first report.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].at, at(c.press_ms)) << c.recorded_ms;
    }
}

TEST(KeyDetector, ticks_are_wanted_only_while_the_key_is_down_or_held) {
    const KeyBits bits = bits_of(SingleKey::RightOption);
    KeyDetector detector(SingleKey::RightOption);
    EXPECT_FALSE(detector.wants_ticks());
    detector.on_flags(bits.code, bits.flag, at(0), {});
    EXPECT_TRUE(detector.wants_ticks());
    // At 250 ms the press becomes a hold, so the next check covers Held where the one before
    // covered Down.
    detector.on_tick(at(250), {std::nullopt, std::nullopt, true});
    EXPECT_TRUE(detector.wants_ticks());
    // At 300 ms the hold is still inside the one-second window, so the other modifier spoils it.
    detector.on_flags(shell::kOtherModifierCode, 0, at(300), {});
    EXPECT_FALSE(detector.wants_ticks());  // spoiled until the key goes up
}

}  // namespace
}  // namespace quorvane::dictation::single_key
