/*
 * Exercises the spool against real files in a temporary folder: which ids it takes, what is left
 * on disk after a failure, and how samples pass from floats to bytes and back. Many tests start
 * with begin, which creates the audio and row files and holds the take, and then look at the
 * folder as well as at the spool's answers. The writer tests move the file that begin returned
 * into a TakeWriter and compare its totals with the size on disk. Replacing a descriptor with
 * /dev/full ties one of them to systems that have that device.
 */
#include "voice_spool/voice_spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_folder.hpp"
#include "voice_spool/take_writer.hpp"

namespace quorvane::voice_spool {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::read_file;
using quorvane::testing::TempFolder;
using quorvane::testing::write_file;

constexpr const char* kSpoolA = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";
constexpr const char* kSpoolB = "1b5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";

Row spooled_row(std::string id, std::int64_t started = 0) {
    Row r;
    r.id = std::move(id);
    r.started_at_ms = started;
    return r;
}

// Keeps the nine permission bits, so the result compares directly with octal values such as 0600.
// A path that cannot be examined leaves the struct zeroed and gives 0, which matches no expected
// mode.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// temp stands first because the spool's path is built from it. The spool folder does not exist yet
// when a test starts; begin makes it.
struct Spool : ::testing::Test {
    TempFolder temp;
    VoiceSpool spool{temp.path() / "voice-spool"};
    fs::path dir() const { return spool.dir(); }
};

TEST_F(Spool, begin_creates_private_files_and_holds_the_take) {
    auto file = spool.begin(spooled_row(kSpoolA, 5), false);
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(mode_of(dir()), 0700u);
    EXPECT_EQ(mode_of(dir() / (std::string(kSpoolA) + ".pcm")), 0600u);
    EXPECT_EQ(mode_of(dir() / (std::string(kSpoolA) + ".json")), 0600u);
    ASSERT_TRUE(spool.row(kSpoolA));
    // begin turned this on itself, as the row passed in had it off.
    EXPECT_TRUE(spool.row(kSpoolA)->recording);
    EXPECT_EQ(spool.taking(), kSpoolA);
    EXPECT_TRUE(spool.is_held(kSpoolA));

    // Any kept count above zero would do here; zero would delete the take instead.
    spool.end_take(kSpoolA, 64, false);
    EXPECT_FALSE(spool.row(kSpoolA)->recording);
    EXPECT_FALSE(spool.taking());
    EXPECT_TRUE(spool.is_held(kSpoolA)) << "a kept take stays held until released";
    spool.release(kSpoolA);
    EXPECT_FALSE(spool.is_held(kSpoolA));
}

TEST_F(Spool, begin_twice_with_one_id_fails_wherever_the_first_lives) {
    // The first take lives in one folder and then the other, and each second begin tries both, so
    // all four pairings must meet file_exists. Exclusive creation of the audio file would catch
    // only the two pairings within one folder.
    for (const bool first_is_question : {false, true}) {
        const std::string id = first_is_question ? kSpoolB : kSpoolA;
        ASSERT_TRUE(spool.begin(spooled_row(id), first_is_question));
        EXPECT_EQ(spool.is_question(id), first_is_question);
        for (const bool again : {false, true}) {
            auto second = spool.begin(spooled_row(id), again);
            ASSERT_FALSE(second);
            EXPECT_EQ(second.error().code, std::errc::file_exists);
        }
    }
    EXPECT_EQ(spool.questions().size(), 1u);
    EXPECT_EQ(spool.rows().size(), 1u);
}

TEST_F(Spool, ids_are_checked_before_any_path_is_built) {
    // This file lies exactly where "../x" leads from the spool folder and names that same id, so
    // an unchecked id would find it and remove would delete it.
    write_file(temp.path() / "x.json", R"({"id":"../x"})");
    for (const char* bad : {"../x", "", "take-1", "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6", "/etc/passwd"}) {
        EXPECT_FALSE(spool.begin(spooled_row(bad), false)) << bad;
        EXPECT_FALSE(spool.row(bad)) << bad;
        EXPECT_FALSE(spool.update(bad, [](Row&) {})) << bad;
        EXPECT_FALSE(spool.remove(bad)) << bad;
        EXPECT_FALSE(spool.read_samples(bad)) << bad;
    }
    EXPECT_TRUE(fs::exists(temp.path() / "x.json"));

    // The two kinds of spool accept different ids: take-7 belongs to dictation, and a UUID is
    // refused there. The prefix with no number after it is refused too.
    auto dictation = VoiceSpool::for_dictation(temp.path());
    EXPECT_EQ(dictation.dir(), temp.path() / "dictation-spool");
    EXPECT_TRUE(dictation.begin(spooled_row("take-7"), false));
    EXPECT_FALSE(dictation.begin(spooled_row(kSpoolA), false));
    EXPECT_FALSE(dictation.begin(spooled_row("take-"), false));
    EXPECT_TRUE(fs::exists(dictation.dir() / "CACHEDIR.TAG"));
}

TEST_F(Spool, a_file_where_the_folder_belongs_is_not_a_directory) {
    write_file(dir(), "");
    auto file = spool.begin(spooled_row(kSpoolA), false);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, std::errc::not_a_directory);
}

TEST_F(Spool, a_row_that_cannot_be_written_takes_its_new_audio_with_it) {
    // A file cannot replace a folder, so the row fails to be written after the audio has been
    // created, which is the moment this test is about.
    fs::create_directories(dir() / (std::string(kSpoolA) + ".json"));  // a folder where the row belongs
    auto file = spool.begin(spooled_row(kSpoolA), false);
    ASSERT_FALSE(file);
    EXPECT_FALSE(fs::exists(dir() / (std::string(kSpoolA) + ".pcm")));
    EXPECT_FALSE(spool.taking());
    EXPECT_FALSE(spool.is_held(kSpoolA));
}

TEST_F(Spool, a_row_naming_another_id_is_invisible) {
    ASSERT_TRUE(spool.begin(spooled_row(kSpoolA), false));
    // The text is valid, but kSpoolA's file now names kSpoolB. Such a row is treated as missing:
    // it is not read, listed or updated.
    write_file(dir() / (std::string(kSpoolA) + ".json"),
               std::string(R"({"id":")") + kSpoolB + "\"}");
    EXPECT_FALSE(spool.row(kSpoolA));
    EXPECT_TRUE(spool.rows().empty());
    EXPECT_FALSE(spool.update(kSpoolA, [](Row& r) { r.blanks = 1; }));
}

TEST_F(Spool, rows_are_ordered_by_start_then_id_and_update_rewrites_one) {
    // kSpoolB is begun before kSpoolA with the same start, and the earliest take comes last, so
    // the order of creation cannot produce the expected list.
    ASSERT_TRUE(spool.begin(spooled_row(kSpoolB, 10), false));
    ASSERT_TRUE(spool.begin(spooled_row(kSpoolA, 10), false));
    ASSERT_TRUE(spool.begin(spooled_row("2b5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e", 3), false));
    std::vector<std::string> ids;
    for (const auto& r : spool.rows()) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"2b5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e", kSpoolA, kSpoolB}));

    EXPECT_TRUE(spool.update(kSpoolA, [](Row& r) { r.transcript = "hello"; }));
    EXPECT_EQ(spool.row(kSpoolA)->transcript, "hello");
    // Replacing the row must not leave a temporary file beside it.
    EXPECT_FALSE(fs::exists(dir() / (std::string(kSpoolA) + ".tmp")));
}

TEST_F(Spool, remove_and_clear_stop_transcriptions_in_flight) {
    ASSERT_TRUE(spool.begin(spooled_row(kSpoolA), false));
    ASSERT_TRUE(spool.begin(spooled_row(kSpoolB), false));
    ASSERT_TRUE(spool.begin_send(kSpoolA));
    ASSERT_TRUE(spool.begin_send(kSpoolB));
    // The flags are fetched before anything is removed. They are shared pointers, so they can be
    // read afterwards whatever happens to the takes.
    const auto a = spool.send_stop(kSpoolA);
    const auto b = spool.send_stop(kSpoolB);
    ASSERT_TRUE(spool.remove(kSpoolA));
    EXPECT_TRUE(a->load());
    // Removing one take must not stop the transcription of another.
    EXPECT_FALSE(b->load());
    EXPECT_FALSE(fs::exists(dir() / (std::string(kSpoolA) + ".pcm")));
    EXPECT_FALSE(fs::exists(dir() / (std::string(kSpoolA) + ".json")));
    EXPECT_TRUE(spool.remove(kSpoolA)) << "removing a take twice is fine";

    ASSERT_TRUE(spool.clear());
    EXPECT_TRUE(b->load());
    EXPECT_FALSE(spool.is_held(kSpoolB));
    EXPECT_FALSE(fs::exists(dir()));
    EXPECT_TRUE(spool.clear()) << "a spool without its folder clears";
    EXPECT_TRUE(spool.begin(spooled_row(kSpoolA), false)) << "the next take makes the folder again";
}

TEST_F(Spool, end_take_with_nothing_kept_removes_the_take) {
    ASSERT_TRUE(spool.begin(spooled_row(kSpoolA), false));
    spool.end_take(kSpoolA, 0, false);
    EXPECT_FALSE(spool.is_held(kSpoolA));
    // Only the two files go; the folder itself stays.
    EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(Spool, samples_and_seconds_read_whole_samples_only) {
    // There is no begin here, because read_samples and seconds need only the audio file, not a
    // row.
    ASSERT_TRUE(fs::create_directories(dir()));
    const fs::path audio = dir() / (std::string(kSpoolA) + ".pcm");
    // Longer than one read chunk of an odd length, so a sample straddles two.
    std::string bytes;
    // 40000 samples make 80000 bytes, more than the 65537 that read_samples asks for at a time.
    // Byte 65536, the last of a full first chunk, is the low half of sample 32768, whose high half
    // arrives with the next read.
    for (int i = 0; i < 40000; ++i) {
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 2 ? -32767 : 16384));
        bytes.push_back(static_cast<char>(s & 0xff));
        bytes.push_back(static_cast<char>(s >> 8));
    }
    // Half a sample at the end, which must be dropped and not turned into a 40001st sample.
    bytes.push_back('\x7f');
    write_file(audio, bytes);
    const auto samples = spool.read_samples(kSpoolA);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 40000u);
    for (std::size_t i = 0; i < samples->size(); ++i)
        ASSERT_EQ((*samples)[i], i % 2 ? -1.0f : 16384.0f / 32767.0f) << i;
    EXPECT_DOUBLE_EQ(spool.seconds(kSpoolA), 2.5);

    // 32001 bytes are rounded down to 32000, exactly one second.
    write_file(audio, std::string(32001, '\0'));
    EXPECT_DOUBLE_EQ(spool.seconds(kSpoolA), 1.0);
    EXPECT_DOUBLE_EQ(spool.seconds(kSpoolB), 0.0);
    EXPECT_FALSE(spool.read_samples(kSpoolB));
}

// A sine of amplitude 0.5 has an RMS of about 0.35, far above the 0.01 threshold, so full frames
// of it count as voiced.
std::vector<float> tone(std::size_t n, float amplitude) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = amplitude * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
    return s;
}

TEST_F(Spool, the_writer_stops_at_the_cap_without_failing) {
    auto file = spool.begin(spooled_row(kSpoolA), false);
    ASSERT_TRUE(file);
    // The cap is in bytes: 64000 is 32000 samples, or two seconds. The first push fills 32000
    // bytes of it. The second would add 48000, so only its first 16000 samples fit.
    auto cap = std::make_shared<std::atomic<std::uint64_t>>(64000);
    TakeWriter writer(std::move(*file), 16000, cap, TakeWriter::Clock::now());
    writer.push(tone(16000, 0.5f));
    ASSERT_TRUE(writer.write_out());
    EXPECT_FALSE(writer.capped());
    writer.push(tone(24000, 0.5f));
    ASSERT_TRUE(writer.write_out());
    EXPECT_TRUE(writer.capped());
    EXPECT_EQ(writer.total(), 64000u);
    const auto end = std::move(writer).finish();
    EXPECT_EQ(end.total, 64000u);
    // 32000 written samples are 100 frames of 20 ms. The 8000 samples beyond the cap are not
    // measured.
    EXPECT_EQ(end.voiced_ms, 2000u);
    EXPECT_EQ(fs::file_size(dir() / (std::string(kSpoolA) + ".pcm")), 64000u);
}

TEST_F(Spool, after_one_failed_write_every_later_write_fails_and_earlier_bytes_stay) {
    auto file = spool.begin(spooled_row(kSpoolA), false);
    ASSERT_TRUE(file);
    // The number is read now because the file is moved into the writer below.
    const int fd = file->fd();
    // A second descriptor for the same file, so it can be put back once /dev/full has taken its
    // place.
    const int saved = ::dup(fd);
    TakeWriter writer(std::move(*file), 16000, nullptr, TakeWriter::Clock::now());
    writer.push(tone(1000, 0.5f));
    ASSERT_TRUE(writer.write_out());

    // The real device answering "no space left" in place of the file.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Changes what the number fd refers to while the writer goes on using that number, so its next
    // write meets a full device.
    ASSERT_GE(::dup2(full, fd), 0);
    writer.push(tone(1000, 0.5f));
    auto failed = writer.write_out();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, std::errc::no_space_on_device);

    ASSERT_GE(::dup2(saved, fd), 0);  // the disk works again
    // Writing would succeed again, but it would join this audio straight onto the first 1000
    // samples and hide the gap between them. The writer must therefore keep refusing.
    writer.push(tone(1000, 0.5f));
    auto later = writer.write_out();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), "an earlier write to this recording failed");
    // Only the first 1000 samples count, at two bytes each.
    EXPECT_EQ(std::move(writer).finish().total, 2000u);
    ::close(full);
    ::close(saved);
    EXPECT_EQ(fs::file_size(dir() / (std::string(kSpoolA) + ".pcm")), 2000u);
}

// 0.5 times 32767 is 16383.5, which rounds to 16384, and its negative to -16384. The scale is
// 32767 on both sides, so even -7 is clamped to -32767 and not to -32768.
TEST(SampleEncoding, clamps_scales_and_rounds_half_away_from_zero) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {{0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {2.0f, 32767}, {-7.0f, -32767},
                          {0.5f, 16384}, {-0.5f, -16384}, {1.0f / 32767.0f, 1}};
    for (const auto& c : cases) EXPECT_EQ(encode_sample(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quorvane::voice_spool
