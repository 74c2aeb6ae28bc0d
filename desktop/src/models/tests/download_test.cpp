/*
 * Runs downloads against a local server and checks each run by its events, its log records and the
 * files it leaves. A test queues the server's answers with script, one for each request in turn;
 * once the queue is empty the server answers honestly, so a transfer that retries can still
 * succeed. Most tests run the transfer on their own thread and look at the results afterwards.
 * Those that must act in mid-transfer use a second thread and poll the shared ModelState or the
 * log. The tests at the end cover the marker left by a quit, an untrusted certificate and two
 * small functions on their own.
 */
#include "models/download.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "models/model_files.hpp"
#include "models/tests/model_test_support.hpp"
#include "quorvane_stt/catalogue.hpp"
#include "shell/headless/headless_platform.hpp"
#include "stt/stt_state.hpp"
#include "test_support/eventually.hpp"

namespace quorvane::models::testing {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::write_file;
using std::chrono::milliseconds;

const SttModel& base_model() {
    return *quorvane_stt::catalogue::model_for("whisper-base");
}

class Download : public ModelStore {
protected:
    // Returns only when the transfer has ended, with its retries and waits, so the checks after it
    // need no polling.
    FetchResult speech() { return download_speech(app(), state, base_model(), "button"); }
    // One entry per request in the order received; an empty string stands for a request without a
    // range, that is, from the first byte.
    std::vector<std::string> ranges() {
        std::vector<std::string> out;
        for (const auto& r : service.downloads().requests()) out.push_back(r.range);
        return out;
    }
    // What must hold after each success: the whole file under its final name, no partial, no
    // marker, and a store that is free for the next download.
    void expect_installed() {
        EXPECT_EQ(read_file(final_file()), speech_bytes);
        EXPECT_FALSE(fs::exists(partial_file()));
        EXPECT_FALSE(fs::exists(state->dir / kInFlightMarker));
        EXPECT_FALSE(state->busy->load());
        EXPECT_EQ(state->in_flight->get(), std::nullopt);
    }
    // Reads the last event, so it speaks of the latest run only. It expects that run to have
    // failed, and a null message comes back as empty text.
    std::string failure_message() {
        const auto sent = payloads(kSpeechEvent);
        EXPECT_FALSE(sent.empty());
        if (sent.empty()) return {};
        EXPECT_EQ(sent.back()["phase"], "failed");
        return sent.back()["message"].is_string() ? sent.back()["message"].get<std::string>() : "";
    }
};

TEST_F(Download, a_fresh_download_reports_progress_verifies_and_installs_by_rename) {
    auto stt = std::make_shared<stt::SttState>(state->dir);
    states.manage(stt);
    // Slowed so that at least one progress event falls between the first event and the check,
    // giving the four events asked for below.
    service.downloads().script({Kind::Honest, 0, 0, milliseconds(0), milliseconds(40)});
    auto done = speech();
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(*done, Fetched::Installed);
    expect_installed();
    // Exactly one: the engine is told once per installed file, not once per event.
    EXPECT_EQ(stt->invalidations(), 1u);  // the engine reopens its model

    const auto sent = payloads(kSpeechEvent);
    ASSERT_GE(sent.size(), 4u);
    // Compared as text, so the key order and the explicit null are checked too. The total is the
    // pinned size, 614,400 bytes.
    EXPECT_EQ(
        first_sent(kSpeechEvent),
        R"({"key":"whisper-base","phase":"downloading","received":0,"total":614400,"message":null})");
    EXPECT_EQ(sent[1]["phase"], "downloading");
    EXPECT_GT(sent[1]["received"], 0);
    // The event before the last: the digest is checked after the final byte and before "done" is
    // sent.
    EXPECT_EQ(sent[sent.size() - 2]["phase"], "verifying");
    EXPECT_EQ(
        ModelStore::sent(kSpeechEvent),
        R"({"key":"whisper-base","phase":"done","received":614400,"total":614400,"message":null})");
    // One request without a range, since there was no partial to go on from.
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
    EXPECT_EQ(service.downloads().requests()[0].path, "/ggml/v1/ggml-base-q5_1.bin");

    const auto starts = records("download.start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], "key=whisper-base trigger=button resume_from=0 bytes=614400");
    const auto dones = records("download.done");
    ASSERT_EQ(dones.size(), 1u);
    EXPECT_TRUE(has(dones[0], "resumed_from=0")) << dones[0];
    EXPECT_TRUE(has(dones[0], "retries=0")) << dones[0];
}

TEST_F(Download, a_partial_is_resumed_with_a_range_and_the_digest_covers_the_whole_file) {
    // The first 1000 bytes fill positions 0 to 999, so the request must start at 1000. Only a
    // digest over old and new bytes together can match the pin.
    write_partial(speech_bytes.substr(0, 1000));
    ASSERT_TRUE(speech());
    expect_installed();
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=1000-"});
    // The count starts at what is already on disk, so a resumed download does not fall back to
    // zero on the page.
    EXPECT_EQ(payloads(kSpeechEvent).front()["received"], 1000);
    ASSERT_EQ(records("download.done").size(), 1u);
    EXPECT_TRUE(has(records("download.done")[0], "resumed_from=1000"));
}

TEST_F(Download, a_server_ignoring_the_range_replaces_the_partial_without_a_restart) {
    // These bytes would spoil the digest if any of them were kept, so the success shows that the
    // full answer was written from position zero.
    write_partial(std::string(1000, 'x'));  // not even the right prefix
    service.downloads().script({Kind::IgnoreRange});
    ASSERT_TRUE(speech());
    expect_installed();
    // A full answer to a ranged request is simply taken as the whole file; it does not use up the
    // one restart that is allowed.
    EXPECT_TRUE(records("download.restart").empty());
}

TEST_F(Download, a_wrong_start_restarts_once_and_a_second_time_ends_the_transfer) {
    write_partial(speech_bytes.substr(0, 1000));
    // The partial of 1000 bytes is dropped after the wrong start. The next request begins at zero
    // and breaks off after 500 bytes, which gives a new partial, so a third request can ask for a
    // range again and meet the second wrong start.
    service.downloads().script({Kind::WrongStart});
    service.downloads().script({Kind::DropAfter, 0, 500});
    service.downloads().script({Kind::WrongStart});
    auto done = speech();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "network: " + url_for(base_pin().file) +
                  ": the server would not serve a resumable range and the retry did not help");
    EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=1000-", "", "bytes=500-"}));
    const auto restarts = records("download.restart");
    ASSERT_EQ(restarts.size(), 2u);
    EXPECT_EQ(restarts[0], "key=whisper-base count=1");
    EXPECT_EQ(restarts[1], "key=whisper-base count=2");
    // The partial is dropped at the end as well, so the next download begins afresh and does not
    // meet the same answer.
    EXPECT_FALSE(fs::exists(partial_file()));
    EXPECT_EQ(failure_message(), done.error().display());
}

TEST_F(Download, a_complete_partial_answered_416_is_verified_and_installed_without_a_body) {
    write_partial(speech_bytes);
    ASSERT_TRUE(speech());
    expect_installed();
    // The last byte is at 614,399, so a range from 614,400 has nothing to deliver and gets a 416.
    // That answer leads to the digest check, not to a failure.
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=614400-"});
    EXPECT_EQ(phases(kSpeechEvent), (std::vector<std::string>{"downloading", "verifying", "done"}));
}

TEST_F(Download, a_damaged_complete_partial_answered_416_restarts_from_zero) {
    std::string damaged = speech_bytes;
    // The length is still complete, so only the digest shows the damage. Resuming could not mend
    // it, hence the second request from zero.
    damaged[7] ^= 1;
    write_partial(damaged);
    ASSERT_TRUE(speech());
    expect_installed();
    EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=614400-", ""}));
    EXPECT_EQ(records("download.restart").size(), 1u);
}

TEST_F(Download, a_partial_longer_than_the_pin_is_dropped_before_the_request) {
    // Four bytes beyond the pinned size can never become the right file, so no range is asked for.
    write_partial(speech_bytes + "more");
    ASSERT_TRUE(speech());
    expect_installed();
    EXPECT_EQ(ranges(), std::vector<std::string>{""});
}

TEST_F(Download, four_server_errors_back_off_three_times_then_fail) {
    // Four answers for one first try and three retries. The waits of 10, 20 and 40 ms are the
    // fixture's short ones.
    for (int i = 0; i < 4; ++i) service.downloads().script({Kind::Status, 503});
    auto done = speech();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "network: " + url_for(base_pin().file) + ": http status: 503");
    const auto retries = records("download.retry");
    ASSERT_EQ(retries.size(), 3u);
    const char* expected[] = {"attempt=1 wait_ms=10 why=server", "attempt=2 wait_ms=20 why=server",
                              "attempt=3 wait_ms=40 why=server"};
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(retries[i].find(expected[i]), std::string::npos) << retries[i];
    ASSERT_EQ(records("download.failed").size(), 1u);
    // The failed record counts three retries, not four attempts, as the first request is not a
    // retry.
    EXPECT_TRUE(has(records("download.failed")[0], "kind=network"));
    EXPECT_TRUE(has(records("download.failed")[0], "retries=3"));
    EXPECT_EQ(failure_message(), done.error().display());
    EXPECT_FALSE(state->busy->load());
    // A failure must clear the marker too; otherwise the next launch would take it for a download
    // cut short by a quit.
    EXPECT_FALSE(fs::exists(state->dir / kInFlightMarker));
    // The bounds the program runs with.
    const auto limits = default_fetch_limits();
    EXPECT_EQ(limits.backoffs, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000),
                                                          milliseconds(4000)}));
    EXPECT_EQ(limits.stall, milliseconds(30'000));
    EXPECT_EQ(limits.connect_timeout, milliseconds(10'000));
}

TEST_F(Download, a_refusal_is_not_retried) {
    service.downloads().script({Kind::Status, 404});
    auto done = speech();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "network: " + url_for(base_pin().file) + ": http status: 404");
    // A 404 will not change by waiting, so there is one request and no back-off, unlike the 503
    // above.
    EXPECT_EQ(ranges().size(), 1u);
    ASSERT_EQ(records("download.refused").size(), 1u);
    EXPECT_EQ(records("download.refused")[0], "key=whisper-base status=404");
}

TEST_F(Download, a_stall_is_a_time_out_that_keeps_the_partial_for_the_next_attempt) {
    // Sends 1000 bytes and then stays silent for three seconds, longer than the fixture's stall
    // bound.
    service.downloads().script({Kind::Stall, 0, 1000, milliseconds(3000)});
    ASSERT_TRUE(speech());
    expect_installed();
    // The second request starts at 1000, which shows that the bytes from before the stall were
    // kept.
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=1000-"}));
    const auto retries = records("download.retry");
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_TRUE(has(retries[0], "why=stall")) << retries[0];
    EXPECT_TRUE(has(retries[0], "at_bytes=1000")) << retries[0];
}

TEST_F(Download, drops_that_each_make_progress_keep_resuming_past_the_retry_count) {
    // Five drops against three back-offs. Each answer brings 100,000 new bytes, which sets the
    // count back, so the sixth request can fetch the last 114,400.
    for (std::uint64_t at : {100'000u, 100'000u, 100'000u, 100'000u, 100'000u})
        service.downloads().script({Kind::DropAfter, 0, at});
    ASSERT_TRUE(speech());
    expect_installed();
    const auto retries = records("download.retry");
    ASSERT_EQ(retries.size(), 5u);
    // attempt=1 in each record shows the count starting over after progress; without that the
    // fourth drop would have ended the download.
    for (const auto& r : retries) EXPECT_TRUE(has(r, "attempt=1") && has(r, "why=connection")) << r;
}

// A short body can be completed and is retried, while one that is too long or has wrong content is
// thrown away. The cases run in order over one folder, and the checks after the loop rely on the
// corrupted byte being the last.
TEST_F(Download, bodies_of_the_wrong_length_or_content) {
    struct Case {
        const char* name;
        DownloadAnswer answer;
        bool installs;
        std::string message;  // after the file name
    } cases[] = {
        {"no content-length", {Kind::NoLength}, true, ""},
        {"a byte too few, then the last byte by range", {Kind::MissingByte}, true, ""},
        {"a byte too many",
         {Kind::ExtraByte},
         false,
         " is longer than the pin — 614401 bytes against 614400. The file was discarded rather "
         "than installed."},
        {"a corrupted byte",
         {Kind::CorruptByte, 0, 4242},
         false,
         " does not match the pin — sha256 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // An earlier case may have installed the model, so its file is removed before the next
        // case checks whether one appears.
        fs::remove(final_file(), ec);
        // Cleared so that failure_message reads this case's event and not one from the case
        // before.
        events.clear();
        service.downloads().script(c.answer);
        auto done = speech();
        if (c.installs) {
            ASSERT_TRUE(done) << done.error().display();
            expect_installed();
            continue;
        }
        ASSERT_FALSE(done);
        // Only the beginning is compared, because the message for the corrupted byte goes on with
        // two digests; those are checked after the loop.
        EXPECT_EQ(done.error().display().rfind("network: ggml-base-q5_1.bin" + c.message, 0), 0u)
            << done.error().display();
        EXPECT_FALSE(fs::exists(partial_file()));
        EXPECT_FALSE(fs::exists(final_file()));
        EXPECT_EQ(failure_message(), done.error().display());
    }
    std::string corrupted = speech_bytes;
    // Repeats the server's change to the byte at 4242, so that the digest in the message can be
    // worked out here.
    corrupted[4242] = static_cast<char>(corrupted[4242] ^ 0xff);
    const auto last = records("download.sha_mismatch");
    // One record for the four cases: the body that is too long fails on its length and is not
    // logged as a wrong digest.
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], "key=whisper-base bytes=614400");
    EXPECT_NE(
        failure_message().find("sha256 " + sha_hex(corrupted) + ", expected " + base_pin().sha256 +
                               ". The file was discarded rather than installed."),
        std::string::npos);
    // The short body was retried with a range for its last byte.
    bool asked_last_byte = false;
    // Of 614,400 bytes the last has position 614,399, so this range asks for exactly the one
    // missing byte.
    for (const auto& r : ranges()) asked_last_byte = asked_last_byte || r == "bytes=614399-";
    EXPECT_TRUE(asked_last_byte);
}

// Cancels once the transfer has bytes on disk; answers how long the
// download took to end after that.
milliseconds cancel_when_receiving(ModelStore& store, std::shared_ptr<ModelState> state,
                                   const std::function<FetchResult()>& run, FetchResult& result) {
    // Carries the moment of the cancel from the other thread to this one, so that the time before
    // the cancel is not counted.
    std::promise<std::chrono::steady_clock::time_point> raised;
    auto when = raised.get_future();
    std::thread canceller([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits for both signs, bytes received and a busy store. When the bound runs out the
        // cancel is raised all the same, so the thread ends and can be joined.
        while ((state->received->load() == 0 || !state->busy->load()) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(milliseconds(5));
        std::this_thread::sleep_for(milliseconds(50));
        state->cancel->store(true);
        raised.set_value(std::chrono::steady_clock::now());
    });
    result = run();
    // Taken before the join, so waiting for the other thread does not lengthen the measured time.
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    (void)store;
    return std::chrono::duration_cast<milliseconds>(ended - when.get());
}

TEST_F(Download, cancel_during_the_body_or_a_stall_ends_at_once_and_leaves_no_partial) {
    // Paced, the body would take about 28 s; a stall would be silent for
    // 120 s under a stall bound of 300 s. A cancel cuts either short by far
    // more than any load on the machine could add.
    state->limits.stall = milliseconds(300'000);
    const DownloadAnswer answers[] = {{Kind::Honest, 0, 0, milliseconds(0), milliseconds(3000)},
                                      {Kind::Stall, 0, 2000, milliseconds(120'000)}};
    for (const auto& answer : answers) {
        events.clear();
        service.downloads().script(answer);
        // Starts with the other outcome, so a result that was not written cannot pass for a
        // cancelled one.
        FetchResult result = Fetched::Installed;
        const auto took = cancel_when_receiving(
            *this, state, [&] { return speech(); }, result);
        // A cancel is a success with its own value, not an error, so callers have to look at the
        // value as well.
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, Fetched::Cancelled);
        EXPECT_LT(took, milliseconds(10'000));
        EXPECT_EQ(
            ModelStore::sent(kSpeechEvent),
            R"({"key":"whisper-base","phase":"cancelled","received":0,"total":614400,"message":null})");
        EXPECT_FALSE(fs::exists(partial_file()));
        EXPECT_FALSE(fs::exists(final_file()));
        // The counter goes back to zero, so the next status does not show bytes of a download that
        // is gone.
        EXPECT_EQ(state->received->load(), 0u);
    }
    EXPECT_EQ(records("download.cancelled").size(), 2u);
}

TEST_F(Download, a_cancel_during_a_back_off_wait_ends_the_transfer) {
    // A single wait of twenty seconds gives the cancel ample time to arrive while the transfer is
    // between two requests.
    state->limits.backoffs = {milliseconds(20'000)};
    service.downloads().script({Kind::Status, 503});
    std::thread canceller([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The retry record is the sign that the 503 has been handled and the wait is due. The
        // ten-second bound keeps the loop from running on without it.
        while (records("download.retry").empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(milliseconds(5));
        state->cancel->store(true);
    });
    auto done = speech();
    canceller.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, Fetched::Cancelled);
}

TEST_F(Download, a_second_download_is_refused_and_the_first_goes_on) {
    service.downloads().script({Kind::Honest, 0, 0, milliseconds(0), milliseconds(60)});
    // Runs on another thread because the call returns only at the end, and the second download has
    // to be tried before that.
    auto first = std::async(std::launch::async, [&] { return speech(); });
    while (!state->busy->load()) std::this_thread::sleep_for(milliseconds(2));
    EXPECT_TRUE(state->is_downloading());
    // The other kind of model is tried on purpose: speech and clean-up downloads share one busy
    // flag.
    const auto again = download_cleanup(app(), state, "button");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), error::BridgeError::busy("a model download is already running"));
    // A refused call sends no event, so the page does not show a failure for a download that was
    // not begun.
    EXPECT_TRUE(events.named(kCleanupEvent).empty());
    auto done = first.get();
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, Fetched::Installed);
    expect_installed();
}

// Fails the work where the transfer reports that it verifies.
class ThrowingSink : public dispatch::EventSink {
public:
    // Finds the phase in the payload text and drops the other events, so the whole body arrives
    // before the exception is thrown.
    void deliver(std::string_view, const dispatch::EventTarget&, std::string payload) override {
        if (payload.find("\"verifying\"") != std::string::npos)
            throw std::runtime_error("injected");
    }
};

TEST_F(Download, an_exception_in_the_work_still_gives_the_store_back) {
    ThrowingSink throwing;
    // Same states and same store as the other tests, with only the sink exchanged, so what is left
    // behind can be checked on the fixture's state.
    auto failed = download_speech({states, throwing}, state, base_model(), "button");
    ASSERT_FALSE(failed);
    // The exception becomes an ordinary network error. Only the fixed beginning is compared, as
    // the exception's own text follows it.
    EXPECT_EQ(failed.error().display().rfind("network: the download task did not finish: ", 0), 0u)
        << failed.error().display();
    EXPECT_FALSE(state->busy->load());
    EXPECT_EQ(state->in_flight->get(), std::nullopt);
    EXPECT_FALSE(fs::exists(state->dir / kInFlightMarker));
    // A normal download straight afterwards proves that the store was really given back; with busy
    // still set it would be refused.
    ASSERT_TRUE(speech());
    expect_installed();
}

TEST_F(Download, a_models_folder_that_cannot_be_made_fails_with_its_path_and_the_marker_is_logged) {
    // A plain file stands where a folder is needed, so the models folder cannot be created below
    // it.
    write_file(temp.path() / "blocked", "a file where the data folder should be");
    auto blocked =
        std::make_shared<ModelState>(temp.path() / "blocked", state->pins, state->limits);
    auto done = download_speech(app(), blocked, base_model(), "button");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().variant(), error::BridgeError::Variant::Path);
    EXPECT_EQ(done.error().text().rfind(blocked->dir.string() + ": ", 0), 0u)
        << done.error().text();
    // The marker cannot be written either, but that is only logged; the error returned is the one
    // about the folder.
    EXPECT_EQ(records("download.marker_failed").size(), 1u);
    EXPECT_FALSE(blocked->busy->load());
    EXPECT_TRUE(service.downloads().requests().empty());
}

TEST_F(Download, a_clean_up_download_runs_the_smoke_test_and_is_no_speech_download) {
    // Slowed so that the state can be looked at while the body is still coming.
    service.downloads().script({Kind::Honest, 0, 0, milliseconds(0), milliseconds(60)});
    auto done =
        std::async(std::launch::async, [&] { return download_cleanup(app(), state, "button"); });
    // Waits for in_flight as well as busy, so that is_downloading is asked once the store knows
    // which model is running.
    while (!state->busy->load() || !state->in_flight->get())
        std::this_thread::sleep_for(milliseconds(2));
    // False although the store is busy: the question is about speech models only.
    EXPECT_FALSE(state->is_downloading());
    ASSERT_TRUE(done.get());
    EXPECT_EQ(read_file(state->dir / state->pins.cleanup.file), cleanup_bytes);
    const auto seen = phases(kCleanupEvent);
    ASSERT_GE(seen.size(), 4u);
    // Only the last three phases are fixed; how many "downloading" events come before them depends
    // on timing.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"verifying", "preparing", "done"}));
    EXPECT_EQ(payloads(kCleanupEvent).back()["received"], cleanup_bytes.size());
    // Preparing the model fails here, yet the download still ends with "done": the failure is
    // logged and the verified file stays.
    ASSERT_EQ(records("cleanup.prepare_failed").size(), 1u);
    EXPECT_EQ(records("cleanup.prepare_failed")[0], "error=unsupported");
    EXPECT_TRUE(events.named(kSpeechEvent).empty());
}

TEST_F(Download, a_marker_left_by_a_quit_resumes_the_clean_up_model_after_two_seconds) {
    fs::create_directories(state->dir);
    // The marker is plain text holding the model's key; the line end must not keep the key from
    // being recognised.
    write_file(state->dir / kInFlightMarker, "qwen3.5-2b\n");
    // These 5000 bytes are what the resumed download has to build on, as the start record below
    // confirms with resume_from=5000.
    quorvane::testing::write_file(partial_path(state->dir / state->pins.cleanup.file),
                                  cleanup_bytes.substr(0, 5000));
    shell::headless::HeadlessPlatform platform;
    auto handle =
        std::make_shared<shell::AppHandle>(platform, states, events, std::vector<std::string>{});
    // The moment the resumed download says its first word, taken as it is said.
    struct FirstWord {
        std::promise<std::chrono::steady_clock::time_point> at;
        std::once_flag once;
    };
    // Shared with the callback, which copies the pointer, so it stays alive even if an event
    // arrives late.
    auto first_word = std::make_shared<FirstWord>();
    auto first_said = first_word->at.get_future();
    // Later events must not set the promise again, since a second set_value throws; call_once lets
    // only the first through, whichever thread sends it.
    events.on_emit([first_word](const dispatch::RecordingEventSink::Emitted& e) {
        if (e.event == kCleanupEvent)
            std::call_once(first_word->once, [&] { first_word->at.set_value(std::chrono::steady_clock::now()); });
    });
    // Taken before the call, so time spent inside resume_at_launch cannot make the wait look
    // shorter than it was.
    const auto started = std::chrono::steady_clock::now();
    resume_at_launch(handle);
    // Stops on a failure as well, so a broken resume is reported at once by its phase and not
    // after the whole bound.
    const auto ended = [&] {
        const auto sent = payloads(kCleanupEvent);
        return !sent.empty() && (sent.back()["phase"] == "done" || sent.back()["phase"] == "failed");
    };
    ASSERT_TRUE(quorvane::testing::eventually(ended)) << ::testing::PrintToString(phases(kCleanupEvent));
    events.on_emit(nullptr);
    EXPECT_EQ(payloads(kCleanupEvent).back()["phase"], "done") << sent(kCleanupEvent);
    // Never before the two seconds; the bound above says it came at all.
    ASSERT_EQ(first_said.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_GE(first_said.get() - started, milliseconds(2000));
    ASSERT_EQ(records("download.start").size(), 1u);
    EXPECT_EQ(records("download.start")[0],
              "key=qwen3.5-2b trigger=launch_resume resume_from=5000 bytes=307200");
    EXPECT_EQ(read_file(state->dir / state->pins.cleanup.file), cleanup_bytes);
    // Polled because the last event is sent before the store is given back; busy may still be set
    // for a moment after "done".
    EXPECT_TRUE(quorvane::testing::eventually([&] { return !state->busy->load(); }));
    EXPECT_FALSE(fs::exists(state->dir / kInFlightMarker));
    // The resume holds the app until its task ends, after the store is given
    // back: the app must not outlive the platform, states and events it
    // refers to, which this test and its fixture let go.
    EXPECT_TRUE(quorvane::testing::eventually([&] { return handle.use_count() == 1; }));
}

// The marker resumes a download only for a known key, and only if the model is not yet there or
// partial data is. Blanks around the key are ignored, capitals are not.
TEST_F(Download, what_a_marker_left_behind_means) {
    struct Case {
        const char* name;
        std::string marker;
        bool installed;
        bool partial;
        bool resumes;
        const char* speech;  // the model resumed; null for the clean-up model
    } cases[] = {
        {"the clean-up model, with a line end", "qwen3.5-2b\n", false, false, true, nullptr},
        {"a speech model never installed", "whisper-base", false, false, true, "whisper-base"},
        {"an installed model with partial data", " whisper-base ", true, true, true,
         "whisper-base"},
        {"an installed model without partial data", "whisper-base", true, false, false, nullptr},
        {"an unknown key", "whisper-huge", false, false, false, nullptr},
        {"a key in capitals", "WHISPER-BASE", false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that files of the case before cannot change the answer.
        fs::remove_all(state->dir);
        fs::create_directories(state->dir);
        write_file(state->dir / kInFlightMarker, c.marker);
        // One byte is enough: whether the model counts as installed is judged here by the file
        // being there, not by its digest.
        if (c.installed) write_file(final_file(), "x");
        if (c.partial) write_file(partial_file(), "y");
        const auto cut = cut_short_by_quit(state->dir, state->pins);
        ASSERT_EQ(cut.has_value(), c.resumes);
        // A marker that leads to nothing is deleted on the way; one that leads to a resume stays
        // for the download to clear.
        EXPECT_EQ(fs::exists(state->dir / kInFlightMarker), c.resumes);
        if (cut) {
            // For the clean-up model the speech pointer is null, which is compared here as empty
            // text.
            EXPECT_EQ(cut->speech ? cut->speech->key : std::string_view(),
                      c.speech ? c.speech : "");
        }
    }
    // Without a models folder there is no marker to read, and the answer is simply that nothing
    // was cut short.
    fs::remove_all(state->dir);
    EXPECT_FALSE(cut_short_by_quit(state->dir, state->pins));
}

TEST_F(Download, a_host_whose_certificate_is_not_trusted_is_never_downloaded_from) {
    const fs::path cert = temp.path() / "cert.pem";
    const fs::path key = temp.path() / "key.pem";
    // Makes a self-signed certificate for the loopback address, valid for one day. It needs the
    // openssl program on the machine.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    quorvane::testing::DownloadRoutes routes;
    // The server offers the correct file, so the missing trust is the only thing that can stop the
    // download.
    routes.serve(base_pin().file, speech_bytes);
    routes.attach(tls);
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    ::setenv("QUORVANE_STT_MODEL_BASE",
             ("https://127.0.0.1:" + std::to_string(port) + "/ggml/v1").c_str(), 1);

    auto done = speech();
    // The server is stopped and its thread joined before the first assertion: a failed ASSERT
    // returns at once, and destroying a thread still to be joined ends the program.
    tls.stop();
    serving.join();
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().display().find("certificate"), std::string::npos)
        << done.error().display();
    // No request reached the routes, so the connection was given up during the handshake, before a
    // file was asked for.
    EXPECT_TRUE(routes.requests().empty());
    EXPECT_FALSE(fs::exists(final_file()));
}

TEST(DownloadAddress, the_base_comes_from_the_environment_without_trailing_slashes) {
    struct Case {
        const char* base;  // null: unset
        const char* url;
    } cases[] = {
        {nullptr, "https://models.quorvane.app/ggml/v1/f.bin"},
        {"", "https://models.quorvane.app/ggml/v1/f.bin"},
        {"http://127.0.0.1:9/m", "http://127.0.0.1:9/m/f.bin"},
        {"http://127.0.0.1:9/m///", "http://127.0.0.1:9/m/f.bin"},
    };
    // Unset and empty both give the built-in address. Any number of slashes at the end is cut, so
    // the file name is joined with exactly one.
    for (const auto& c : cases) {
        if (c.base)
            ::setenv("QUORVANE_STT_MODEL_BASE", c.base, 1);
        else
            ::unsetenv("QUORVANE_STT_MODEL_BASE");
        EXPECT_EQ(url_for("f.bin"), c.url) << (c.base ? c.base : "unset");
    }
    ::unsetenv("QUORVANE_STT_MODEL_BASE");
}

// The answer's first position decides whether its bytes may be appended at offset 1000. The end
// and the total are not compared, so "bytes 1000/2000" passes. One plus sign is accepted and two
// are not. The longest number is 2^64 + 1000, which would wrap round to exactly 1000 in 64 bits
// and must therefore be refused as too large.
TEST(ContentRange, the_first_position_must_be_the_offset) {
    struct Case {
        const char* value;
        bool resumes;
    } cases[] = {
        {"bytes 1000-1999/2000", true},
        {"  bytes   1000 -1999/2000 ", true},
        {"bytes +1000-1999/2000", true},
        {"bytes 1000/2000", true},
        {"bytes 0-1999/2000", false},
        {"bytes */2000", false},
        {"", false},
        {"items 1000-1999/2000", false},
        {"bytes 1e3-1999/2000", false},
        {"bytes 18446744073709552616-", false},
        {"bytes\t1000-\x01", false},
        {"bytes ++1000-", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_range_starts_at(c.value, 1000), c.resumes) << c.value;
}

}  // namespace
}  // namespace quorvane::models::testing
