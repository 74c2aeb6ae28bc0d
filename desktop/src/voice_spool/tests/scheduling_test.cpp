/*
 * Checks which waiting take goes next, when a drain is announced, and how the commands change the
 * rows on disk. The first two tests call the rules directly with fixed times and flags. The Queue
 * tests put row and audio files into a temporary spool, send commands through the dispatcher, then
 * look at the replies, the files or the emitted voice:drain events. The test and the commands
 * share one spool object, so holds and stop flags, which live in memory, carry over from one call
 * to the next and the order of calls matters.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/windows/app.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"
#include "voice/spool_commands.hpp"
#include "voice/voice_state.hpp"
#include "voice_spool/commands.hpp"
#include "voice_spool/table.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice_spool {
namespace {

namespace fs = std::filesystem;
using dispatch::testing::parsed;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

constexpr const char* kA = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
constexpr const char* kB = "1b5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
constexpr const char* kC = "2c5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
// A fixed time in milliseconds that tests pass in themselves, so a limit can be hit to the exact
// millisecond.
constexpr std::int64_t kSchedulingNow = 1'800'000'000'000;

Row row_of(std::string id, std::int64_t started = 0) {
    Row r;
    r.id = std::move(id);
    r.started_at_ms = started;
    return r;
}

// A back-off counts while it lies after now and at most 86'400'000 ms ahead. One that equals now
// has ended, and one a single millisecond beyond the day is ignored, so a time far in the future
// cannot keep a take waiting until then.
TEST(Eligibility, a_back_off_holds_only_within_the_next_day) {
    struct Case {
        std::optional<std::int64_t> not_before;
        bool eligible;
    } cases[] = {
        {std::nullopt, true},       {kSchedulingNow, true},
        {kSchedulingNow - 1, true},           {kSchedulingNow + 1, false},
        {kSchedulingNow + 86'400'000, false}, {kSchedulingNow + 86'400'001, true},
    };
    Owners owners;
    for (const auto& c : cases) {
        Row r = row_of(kA);
        r.not_before_ms = c.not_before;
        EXPECT_EQ(owners.a_drain_could_send(r, kSchedulingNow), c.eligible)
            << (c.not_before ? *c.not_before - kSchedulingNow : -1);
    }
    // Pointers to members let one loop set each mark alone, which shows that any one of the three
    // is enough to keep a take back.
    for (auto mark : {&Row::set_aside, &Row::recording, &Row::blank_waits}) {
        Row r = row_of(kA);
        r.*mark = true;
        EXPECT_FALSE(owners.a_drain_could_send(r, kSchedulingNow));
    }
    // The key alone marks the take as in flight. The flag pointer is null here, so the check must
    // not follow it.
    owners.sending[kA] = nullptr;
    EXPECT_FALSE(owners.a_drain_could_send(row_of(kA), kSchedulingNow));
}

TEST(SendPlan, every_row_of_the_table) {
    using speech::OnDevice;
    using table::Plan;
    using table::Step;
    // An installed model does not draw a signed-in cloud take to the device: without consent it
    // still gives UploadUnasked. Signed out, an installed model gives DecodeOnDevice, while with
    // none installed consent decides between SignInOrModel and UploadUnasked. The plan's first
    // field is true in one case alone, a cloud take with go_device set.
    struct Case {
        bool cloud, go_device, signed_in, consent;
        OnDevice model;
        Plan plan;
    } cases[] = {
        {false, false, true, true, OnDevice::Downloading, {false, Step::ModelDownloading}},
        {true, true, true, true, OnDevice::NotInstalled, {true, Step::ResolveModel}},
        {true, false, true, true, OnDevice::NotInstalled, {false, Step::Upload}},
        {true, false, true, false, OnDevice::Installed, {false, Step::UploadUnasked}},
        {true, false, false, false, OnDevice::Installed, {false, Step::DecodeOnDevice}},
        {true, false, false, true, OnDevice::NotInstalled, {false, Step::SignInOrModel}},
        {true, false, false, false, OnDevice::NotInstalled, {false, Step::UploadUnasked}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table::send_plan(c.cloud, c.go_device, c.signed_in, c.consent, c.model), c.plan)
            << c.cloud << c.go_device << c.signed_in << c.consent << static_cast<int>(c.model);
}

class Queue : public dispatch::testing::DispatchTest {
protected:
    // Must stay above the spool, whose path is built from it, because members are initialised in
    // the order they are declared. For the same reason platform stands above app.
    TempFolder tmp;
    std::shared_ptr<VoiceSpool> spool = std::make_shared<VoiceSpool>(tmp.path() / "voice-spool");
    std::shared_ptr<voice::VoiceState> voice = std::make_shared<voice::VoiceState>();
    shell::headless::HeadlessPlatform platform;
    shell::AppHandle app{platform, states, events, {}};

    void SetUp() override {
        states.manage(spool);
        states.manage(voice);
        ASSERT_TRUE(register_commands(dispatcher));
        ASSERT_TRUE(voice::register_spool_commands(dispatcher));
    }
    // A waiting take on disk, as the spool leaves one after recording.
    void put(const Row& row, bool question = false) {
        // Writes the files directly instead of calling begin, so the take is on disk without being
        // held or marked as recording.
        const fs::path folder = question ? spool->dir() / "ask" : spool->dir();
        fs::create_directories(folder);
        write_file(folder / (row.id + ".json"), serialize_row(row));
        // 32'000 bytes are one second of audio by the spool's own reckoning.
        write_file(folder / (row.id + ".pcm"), std::string(32'000, '\0'));
    }
    // The seen argument is spliced in as raw JSON, so callers pass a whole array, brackets
    // included.
    nlohmann::json next(const std::string& seen = "[]") {
        return parsed(send("voice_spool_next", R"({"seen":)" + seen + "}").reply);
    }
    std::size_t drains() const { return events.named("voice:drain").size(); }
};

TEST_F(Queue, next_hands_out_the_oldest_take_once_and_clears_its_back_off) {
    // kA and kB both start at 10, so their ids decide between them. kC starts earlier, at 3, and
    // would come out first if the ask folder were considered.
    Row b = row_of(kB, 10);
    b.not_before_ms = 5;  // long passed
    put(b);
    put(row_of(kA, 10));
    put(row_of(kC, 3), true);  // a question is never handed out

    const auto first = next(R"([")" + std::string(kA) + R"("])");
    EXPECT_EQ(first["id"], kB) << "seen takes are skipped";
    EXPECT_EQ(first["notBeforeMs"], 5) << "the answer is the row as it was";
    EXPECT_FALSE(spool->row(kB)->not_before_ms) << "the file holds null";
    // Handing kB out also held it, so without this release it could not be handed out again below.
    spool->release(kB);
    EXPECT_EQ(next()["id"], kA) << "equal starts come in id order";
    EXPECT_EQ(next()["id"], kB) << "a held take is not handed out twice";
    EXPECT_TRUE(next().is_null());

    // Settling with release drops the hold and leaves the take on disk, which is why next can find
    // it again.
    EXPECT_TRUE(parsed(send("voice_spool_settle",
                            R"({"id":")" + std::string(kA) + R"(","outcome":"release"})")
                           .reply)
                    .is_null());
    EXPECT_EQ(next()["id"], kA) << "a released take comes back";
}

TEST_F(Queue, while_a_note_records_nothing_is_handed_out_and_the_ticker_is_silent) {
    Row due = row_of(kA);
    due.not_before_ms = kSchedulingNow - 1;
    put(due);
    // Shows first that kA is due and does cause a drain; otherwise the silence during the
    // recording would prove nothing.
    EXPECT_TRUE(drain_if_due(app, kSchedulingNow));
    // From here on a take is being recorded. kA itself has not changed, so the recording alone is
    // what stops both the queue and the ticker.
    ASSERT_TRUE(spool->begin(row_of(kB), false));
    EXPECT_TRUE(next().is_null());
    EXPECT_FALSE(spool->due(kSchedulingNow));
    EXPECT_FALSE(drain_if_due(app, kSchedulingNow));
    EXPECT_EQ(drains(), 1u);
}

TEST_F(Queue, takes_without_a_back_off_never_make_the_ticker_fire) {
    put(row_of(kA));
    Row later = row_of(kB);
    later.not_before_ms = kSchedulingNow + 60'000;
    put(later);
    // kA could be sent at once, but due looks only at back-offs that have run out. It therefore
    // turns true when kB's minute ends, at exactly kSchedulingNow + 60'000.
    EXPECT_FALSE(spool->due(kSchedulingNow));
    EXPECT_TRUE(spool->due(kSchedulingNow + 60'000));
    EXPECT_EQ(next()["id"], kA);
}

TEST_F(Queue, settle_checks_its_words_and_removes_committed_takes) {
    put(row_of(kA));
    struct Case {
        std::string args;
        std::string message;
    } refused[] = {
        {R"({"id":"0a5e6a0c","outcome":"committed"})", "invalid id: \"0a5e6a0c\" is not a UUID"},
        {R"({"id":")" + std::string(kA) + R"(","outcome":"Committed"})",
         "invalid outcome: \"Committed\" is not one of committed, cancelled, release"},
    };
    // The outcome is matched with its case, so "Committed" is refused. Each message repeats the
    // offending value in quotes.
    for (const auto& c : refused) {
        const auto reply = send("voice_spool_settle", c.args).reply;
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(parsed(reply)["kind"], "invalidArgument");
        EXPECT_EQ(parsed(reply)["message"], c.message);
    }
    // A refused settle must leave the take where it was.
    EXPECT_TRUE(spool->row(kA));
    EXPECT_TRUE(
        send("voice_spool_settle", R"({"id":")" + std::string(kA) + R"(","outcome":"cancelled"})")
            .reply.ok);
    EXPECT_FALSE(fs::exists(spool->dir() / (std::string(kA) + ".pcm")));
}

TEST_F(Queue, told_lines_are_added_once_and_forgotten_outside_questions_only) {
    put(row_of(kA));
    put(row_of(kB), true);
    const std::string told_a = R"({"id":")" + std::string(kA) + R"(","line":"setAside"})";
    // The reply says whether the line was new: true the first time, false once the row holds it.
    // An id of the wrong shape also gives false here, where settle answers with an error.
    EXPECT_EQ(parsed(send("voice_spool_told", told_a).reply), true);
    EXPECT_EQ(parsed(send("voice_spool_told", told_a).reply), false);
    EXPECT_EQ(parsed(send("voice_spool_told", R"({"id":"../x","line":"setAside"})").reply), false);
    EXPECT_EQ(
        parsed(send("voice_spool_told", R"({"id":")" + std::string(kB) + R"(","line":"setAside"})")
                   .reply),
        true);
    // This command takes no id and goes through the takes outside the ask folder, so kB, a
    // question, keeps its line.
    send("voice_spool_forget_told", R"({"line":"setAside"})");
    EXPECT_TRUE(spool->row(kA)->told.empty());
    EXPECT_EQ(spool->row(kB)->told, std::vector<std::string>{"setAside"});
}

TEST_F(Queue, a_landed_model_gives_waiting_takes_another_chance) {
    Row blank = row_of(kA);
    blank.route = Route::Cloud;
    blank.blank_waits = true;
    blank.blanks = 1;
    blank.told = {"setAside", "blankKept"};
    put(blank);
    Row aside = row_of(kB);
    aside.route = Route::Cloud;
    aside.set_aside = true;
    aside.attempt = 3;
    put(aside);
    // A take that already has its transcript needs no model, so its row must come back equal in
    // every field, the set_aside mark included.
    Row done = row_of(kC);
    done.set_aside = true;
    done.transcript = "hello";
    put(done);

    send("voice_spool_model_landed");
    const Row a = *spool->row(kA);
    EXPECT_EQ(a.route, Route::Device);
    EXPECT_FALSE(a.blank_waits);
    // Only the waiting ends; the count of earlier blanks is kept.
    EXPECT_EQ(a.blanks, 1u);
    // The setAside line is forgotten, so it can be told again if the take is set aside once more,
    // while blankKept stays.
    EXPECT_EQ(a.told, std::vector<std::string>{"blankKept"});
    EXPECT_EQ(spool->row(kB)->route, Route::Cloud) << "a set-aside take keeps its route";
    EXPECT_FALSE(spool->row(kB)->set_aside);
    EXPECT_EQ(*spool->row(kC), done);
    EXPECT_EQ(next()["id"], kA);
}

TEST_F(Queue, choosing_the_device_moves_takes_stops_uploads_and_lifts_the_cap) {
    Row waiting_device = row_of(kA);
    waiting_device.blank_waits = true;
    put(waiting_device);
    Row waiting_cloud = row_of(kB);
    waiting_cloud.route = Route::Cloud;
    waiting_cloud.blank_waits = true;
    put(waiting_cloud);
    ASSERT_TRUE(spool->begin_send(kB));
    // This is the same shared flag the spool keeps for the upload, so the test can see the command
    // raise it.
    const auto stop = spool->send_stop(kB);

    voice::Session note;
    note.cap = std::make_shared<std::atomic<std::uint64_t>>(115'200'000);
    // Copied before the note is moved away, so the test can still read the cap after the command
    // has set it to 0.
    const auto cap = note.cap;
    voice->store_note(std::move(note));

    send("voice_spool_selected_device");
    EXPECT_TRUE(spool->row(kA)->blank_waits) << "a device take stays waiting for a model";
    EXPECT_EQ(spool->row(kB)->route, Route::Device);
    EXPECT_FALSE(spool->row(kB)->blank_waits);
    EXPECT_TRUE(stop->load());
    EXPECT_EQ(cap->load(), 0u);
    // Raising the flag does not free the id. Its entry stays until end_send, so a second upload of
    // the take cannot start while the first is still winding down.
    EXPECT_FALSE(spool->begin_send(kB)) << "still in flight until it ends";
    spool->end_send(kB);
    EXPECT_TRUE(spool->begin_send(kB));
}

TEST_F(Queue, only_the_main_window_gaining_focus_drains) {
    const shell::WindowEvent gained{shell::WindowEvent::Kind::Focus, true};
    on_window_event(app, "quickcapture", gained);
    on_window_event(app, "dictation", gained);
    // Losing focus is also a Focus event, with its flag false, so the kind of event alone is not
    // enough to go by.
    on_window_event(app, "main", {shell::WindowEvent::Kind::Focus, false});
    EXPECT_EQ(drains(), 0u);
    on_window_event(app, "main", gained);
    EXPECT_EQ(drains(), 1u) << "even with an empty spool";
}

TEST_F(Queue, waiting_now_lists_every_take_on_disk_but_the_recording_one) {
    fs::create_directories(spool->dir());
    // Audio without a row still counts as a waiting take. The build file written below is no take,
    // so it must be neither listed nor removed with them.
    write_file(spool->dir() / (std::string(kB) + ".pcm"), "ab");
    put(row_of(kA));
    put(row_of(kC), true);
    write_file(spool->dir() / "build", "1.0");
    ASSERT_TRUE(spool->begin(row_of("3d5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e"), false));
    auto ids = spool->waiting_now();
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::string>{kA, kB, kC}));

    EXPECT_TRUE(remove_waiting_at_press(app, *ids));
    EXPECT_EQ(*spool->waiting_now(), std::vector<std::string>{});
    EXPECT_FALSE(remove_waiting_at_press(app, {"../build"})) << "a bad id is a failure, never a path";
    EXPECT_TRUE(fs::exists(spool->dir() / "build"));

    // Clearing drops the whole folder, and with it the build file and the take still being
    // recorded.
    EXPECT_TRUE(parsed(send("voice_spool_clear").reply).is_null());
    EXPECT_FALSE(fs::exists(spool->dir()));
}

}  // namespace
}  // namespace quorvane::voice_spool
