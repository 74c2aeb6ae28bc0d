/*
 * Runs the launch repair on folders laid out by hand and checks what is left on disk and in the
 * rows. The first test goes through a table of leftovers, each in its own folder with a build
 * marker that matches, so the repair is seen without the new-build resets. The second leaves the
 * marker out to see those resets happen once, and the third starts without a folder. Takes are
 * made from synthetic tone and quiet, with lengths chosen on either side of the repair's limits.
 */
#include <sys/stat.h>
#include <sys/time.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "voice_spool/take_writer.hpp"
#include "voice_spool/voice_spool.hpp"

namespace quorvane::voice_spool {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

constexpr const char* kId = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
// Later than the file times set below, so a row dated by the fallback clock instead of its audio
// would fail the comparison.
constexpr std::int64_t kNow = 1'800'000'000'000;

std::string name(const char* ext) { return std::string(kId) + ext; }

// `voiced_ms` of loud tone, then quiet, `seconds` long in all.
std::string audio(double seconds, int voiced_ms) {
    const auto n = static_cast<std::size_t>(seconds * 16000);
    // At 16,000 samples a second one millisecond is 16 samples, so 200 ms of voice is 3,200 loud
    // samples.
    const std::size_t loud = static_cast<std::size_t>(voiced_ms) * 16;
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        // The quiet part peaks at about 33 of 32,767 steps; the cases rely on it not counting as
        // voice.
        const float x = (i < loud ? 0.5f : 0.001f) * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
        const auto s = static_cast<std::uint16_t>(encode_sample(x));
        bytes.push_back(static_cast<char>(s & 0xff));
        bytes.push_back(static_cast<char>(s >> 8));
    }
    return bytes;
}

std::string row_json(bool recording, std::string extra = "") {
    Row r;
    r.id = kId;
    // An arbitrary small time that no file date here matches, which tells a kept row from a fresh
    // one.
    r.started_at_ms = 42;
    r.recording = recording;
    std::string text = serialize_row(r);
    if (!extra.empty()) text = "{" + extra + "," + text.substr(1);
    return text;
}

void set_mtime_ms(const fs::path& p, std::int64_t ms) {
    // utimes takes the access time and the modification time; both are set alike.
    struct timeval tv[2];
    tv[0].tv_sec = tv[1].tv_sec = ms / 1000;
    // The remainder is turned into microseconds: 1,600,000,000,250 ms becomes 1,600,000,000 s and
    // 250,000 µs.
    tv[0].tv_usec = tv[1].tv_usec = (ms % 1000) * 1000;
    ::utimes(p.c_str(), tv);
}

// lay_out fills the folder before the spool is opened on it, and check looks at the result after
// the repair.
struct Case {
    const char* what;
    std::function<void(const fs::path&)> lay_out;
    std::function<void(const VoiceSpool&, const fs::path&)> check;
};

TEST(SpoolRecovery, each_leftover_is_repaired_or_removed) {
    const Case cases[] = {
        {"an unreadable row gets a fresh row dated by its audio",
         [](const fs::path& d) {
             write_file(d / name(".pcm"), audio(0.5, 0));
             // The id is right, but "phone" is no known route, and that alone makes the row
             // unreadable.
             write_file(d / name(".json"), R"({"id":")" + std::string(kId) + R"(","route":"phone"})");
             // Set after the file is written, since writing would move the time again.
             set_mtime_ms(d / name(".pcm"), 1'600'000'000'250);
         },
         [](const VoiceSpool& s, const fs::path&) {
             const auto r = s.row(kId);
             ASSERT_TRUE(r);
             // Everything but id and time stays at its default, so comparing whole rows also shows
             // that nothing else was filled in.
             Row expected;
             expected.id = kId;
             expected.started_at_ms = 1'600'000'000'250;
             EXPECT_EQ(*r, expected);
         }},
        {"a row naming another id is replaced by a fresh one",
         [](const fs::path& d) {
             write_file(d / name(".pcm"), audio(0.5, 0));
             // This text is a readable row on its own; only its id differs from the file name. Its
             // transcript must not pass to the take.
             write_file(d / name(".json"), R"({"id":"1b5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e","transcript":"x"})");
             set_mtime_ms(d / name(".pcm"), 1'600'000'000'000);
         },
         [](const VoiceSpool& s, const fs::path&) {
             ASSERT_TRUE(s.row(kId));
             EXPECT_EQ(s.row(kId)->started_at_ms, 1'600'000'000'000);
             EXPECT_FALSE(s.row(kId)->transcript);
         }},
        {"audio of 0 bytes without a row goes",
         [](const fs::path& d) { write_file(d / name(".pcm"), ""); },
         [](const VoiceSpool&, const fs::path& d) { EXPECT_TRUE(fs::is_empty(d)); }},
        {"audio of 1 byte goes with its unreadable row",
         [](const fs::path& d) {
             // One byte is half a sample, so both files go instead of a fresh row being made.
             write_file(d / name(".pcm"), "x");
             write_file(d / name(".json"), "{not json");
         },
         [](const VoiceSpool&, const fs::path& d) { EXPECT_TRUE(fs::is_empty(d)); }},
        {"a row without audio and a leftover .tmp go",
         [](const fs::path& d) {
             write_file(d / name(".json"), row_json(false));
             // Neither name has the length of a .json or .pcm take file, so this also holds the
             // .tmp check to its place before the length check.
             write_file(d / name(".tmp"), "half");
             write_file(d / "build.tmp", "1");
         },
         [](const VoiceSpool&, const fs::path& d) {
             EXPECT_FALSE(fs::exists(d / name(".json")));
             EXPECT_FALSE(fs::exists(d / name(".tmp")));
             EXPECT_FALSE(fs::exists(d / "build.tmp"));
         }},
        {"a cut-off take of 1.5 s with 200 ms of voice is kept",
         [](const fs::path& d) {
             // 200 ms is 10 voiced frames, the least that is kept.
             write_file(d / name(".pcm"), audio(1.5, 200));
             write_file(d / name(".json"), row_json(true));
         },
         [](const VoiceSpool& s, const fs::path&) {
             ASSERT_TRUE(s.row(kId));
             EXPECT_FALSE(s.row(kId)->recording);
             // The old start time shows that the row was rewritten in place, not replaced by a
             // fresh one.
             EXPECT_EQ(s.row(kId)->started_at_ms, 42);
         }},
        {"a cut-off take of 0.9 s goes",
         [](const fs::path& d) {
             // Loud from start to end, so the length alone decides.
             write_file(d / name(".pcm"), audio(0.9, 900));
             write_file(d / name(".json"), row_json(true));
         },
         [](const VoiceSpool&, const fs::path& d) { EXPECT_TRUE(fs::is_empty(d)); }},
        {"a cut-off take of 3 s with 180 ms of voice goes",
         [](const fs::path& d) {
             // Long enough, but 180 ms is only 9 voiced frames, so the voice alone decides.
             write_file(d / name(".pcm"), audio(3.0, 180));
             write_file(d / name(".json"), row_json(true));
         },
         [](const VoiceSpool&, const fs::path& d) { EXPECT_TRUE(fs::is_empty(d)); }},
        {"questions do not survive a restart",
         [](const fs::path& d) {
             fs::create_directories(d / "ask");
             write_file(d / "ask" / name(".pcm"), audio(1.0, 1000));
             write_file(d / "ask" / name(".json"), row_json(false));
         },
         [](const VoiceSpool& s, const fs::path& d) {
             EXPECT_FALSE(fs::exists(d / "ask"));
             EXPECT_TRUE(s.questions().empty());
         }},
        {"other names are left alone",
         [](const fs::path& d) {
             // Both names are too short for a take's file. The second is empty audio, which would
             // be deleted if it were taken for one.
             write_file(d / "notes.txt", "x");
             write_file(d / "take-3.pcm", "");
         },
         [](const VoiceSpool&, const fs::path& d) {
             EXPECT_TRUE(fs::exists(d / "notes.txt"));
             EXPECT_TRUE(fs::exists(d / "take-3.pcm"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path d = temp.path() / "voice-spool";
        fs::create_directories(d);
        // Equal to the version passed to recover, so the repair returns before it resets the rows.
        write_file(d / "build", "1.0.0");
        c.lay_out(d);
        VoiceSpool spool(d);
        spool.recover("1.0.0", kNow);
        // Removed so that the checks for an empty folder see only what the case left behind.
        fs::remove(d / "build");
        c.check(spool, d);
    }
}

TEST(SpoolRecovery, a_new_version_gives_every_waiting_take_a_fresh_chance_once) {
    TempFolder temp;
    const fs::path d = temp.path() / "voice-spool";
    fs::create_directories(d);
    // The row needs audio beside it or the repair would drop it. Quiet audio is enough, as only
    // rows marked as recording are tested for voice.
    write_file(d / name(".pcm"), audio(1.0, 0));
    Row r;
    r.id = kId;
    r.set_aside = true;
    r.attempt = 2;
    r.refusals = 3;
    r.decode_starts = 4;
    r.not_before_ms = 99;
    // "setAside" stands twice to show that each copy is removed while the other notice stays.
    r.told = {"setAside", "modelMissing", "setAside"};
    // From here on the values are ones the resets must leave alone, blank_waits among them.
    r.blanks = 1;
    r.blank_waits = true;
    r.route = Route::Cloud;
    r.transcript = "kept";
    write_file(d / name(".json"), serialize_row(r));

    VoiceSpool spool(d);
    // There is no marker yet, which counts as a new build.
    spool.recover("1.0.0", kNow);
    EXPECT_EQ(read_file(d / "build"), "1.0.0");
    // Starts as a copy and changes only what is reset, so a change to another field would fail the
    // comparison.
    Row expected = r;
    expected.set_aside = false;
    expected.attempt = 0;
    expected.refusals = 0;
    expected.decode_starts = 0;
    expected.not_before_ms.reset();
    expected.told = {"modelMissing"};
    ASSERT_TRUE(spool.row(kId));
    EXPECT_EQ(*spool.row(kId), expected);

    // The same version again changes no row.
    ASSERT_TRUE(spool.update(kId, [](Row& row) { row.set_aside = true; }));
    // The file's text is compared rather than the parsed row, so a change in how it is written
    // would show as well.
    const std::string before = read_file(d / name(".json"));
    spool.recover("1.0.0", kNow);
    EXPECT_EQ(read_file(d / name(".json")), before);
}

TEST(SpoolRecovery, a_missing_folder_is_left_missing) {
    TempFolder temp;
    VoiceSpool spool(temp.path() / "voice-spool");
    spool.recover("1.0.0", kNow);
    // The repair stops when the folder can't be listed; writing the marker is not reached, so
    // nothing is created.
    EXPECT_FALSE(fs::exists(spool.dir()));
}

}  // namespace
}  // namespace quorvane::voice_spool
