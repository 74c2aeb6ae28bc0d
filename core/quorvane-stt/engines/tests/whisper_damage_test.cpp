// Damaged copies of the generated whisper model: each is refused as damaged
// before whisper.cpp reads it, and this process lives on to say so (the
// library's loader asserts, divides by zero or reads past its buffers on
// most of them).
#include <gtest/gtest.h>
#include <qv_whisper.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine_models.hpp"
#include "quorvane_stt/whisper_engine.hpp"

namespace {

using namespace quorvane_stt;

// Each entry of a damage table is applied to a fresh in-memory copy of the model, written to a
// file and put through the file check, the shim's open and the engine's open in turn. The check's
// answer and reason lead: 0 is sound, 1 is not this format, 2 is damaged, and the reason must turn
// up word for word in the engine's error. The edits rely on fixed header offsets, or on finding
// the first tensor by its name. The undamaged bytes go through the same steps at the end, so a
// check that refused everything would fail too.
std::string fixture_bytes() {
    std::ifstream in(stt_testing::whisper_model(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites four bytes in place and never grows the string, so the caller must keep at + 4 within
// its size. The copy goes through memcpy because an offset into the file need not be aligned for
// an int32.
void put_i32(std::string& bytes, std::size_t at, std::int32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

std::int32_t get_i32(const std::string& bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The hyper-parameters follow the four-byte magic number, in this order.
enum HyperParameter : std::size_t {
    // The position in this list is the position in the file, counted from 0, so reordering or
    // inserting a name would silently damage a different field.
    kVocab, kAudioCtx, kAudioState, kAudioHead, kAudioLayer,
    kTextCtx, kTextState, kTextHead, kTextLayer, kMels, kFtype,
};
// kVocab is 0 and lands at byte 4; kFtype is 10 and lands at byte 44, the last four bytes before
// the mel filters' own header at 48.
std::size_t at_parameter(HyperParameter which) {
    return 4 + 4 * static_cast<std::size_t>(which);
}

// The first tensor's header: dimensions, name length, type, its extents and
// then its name, which the generator makes the audio positions.
std::size_t first_tensor(const std::string& bytes) {
    // Steps back over two four-byte extents and three four-byte header fields, 20 bytes in all.
    // From the result, +0 is the dimension count, +4 the name length, +8 the type and +12 the
    // first extent.
    return bytes.find("encoder.positional_embedding") - 4 * 2 - 12;
}

struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
};

TEST(WhisperDamage, every_damaged_copy_is_refused_before_the_library_reads_it) {
    WhisperEngine::silence_logs();
    const std::string sound = fixture_bytes();
    // A fixture that could not be opened reads as an empty string, so this stops the test before
    // any edit writes past the end. It also makes the cut to 1,000 bytes a real cut.
    ASSERT_GT(sound.size(), 1'000'000u);
    const auto set = [](HyperParameter which, std::int32_t value) {
        return [which, value](std::string& b) { put_i32(b, at_parameter(which), value); };
    };
    // Steps from the value already in the copy, so the result differs from the sound one whatever
    // the generator wrote there.
    const auto add = [](HyperParameter which, std::int32_t step) {
        return [which, step](std::string& b) {
            put_i32(b, at_parameter(which), get_i32(b, at_parameter(which)) + step);
        };
    };
    // The filters start at byte 56 and take 80 * 201 * 4 = 64,320 bytes, so a cut at 1,000 falls
    // inside them. The vocabulary count follows at 64,376 and the first word's length at 64,380,
    // which is the offset the vocabulary word case writes to.
    const Damage damages[] = {
        {"cut to 16 bytes", [](std::string& b) { b.resize(16); }},
        {"cut inside the mel filters", [](std::string& b) { b.resize(1'000); }},
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"one byte short", [](std::string& b) { b.pop_back(); }},
        {"one byte over", [](std::string& b) { b.push_back('\0'); }},
        {"no audio heads", set(kAudioHead, 0)},
        {"audio heads that do not divide the width", set(kAudioHead, 3)},
        {"no text heads", set(kTextHead, 0)},
        {"a wider audio state", add(kAudioState, 2)},
        {"a narrower text state", add(kTextState, -2)},
        {"a longer audio context", add(kAudioCtx, 1)},
        {"a huge text context", set(kTextCtx, 1 << 30)},
        {"a larger vocabulary", add(kVocab, 1)},
        {"a negative vocabulary", set(kVocab, -5)},
        {"an extra audio layer", add(kAudioLayer, 1)},
        {"no text layers", set(kTextLayer, 0)},
        {"an extra text layer", add(kTextLayer, 1)},
        {"more mel bands", add(kMels, 1)},
        {"a negative weight type", set(kFtype, -1)},
        {"a weight type the library does not map", set(kFtype, 4)},
        {"a weight type past the last the library maps", set(kFtype, 29)},
        {"the largest weight type", set(kFtype, 0x7fffffff)},
        {"an unmapped weight type behind a quantisation version", set(kFtype, 2006)},
        {"a weight type whose blocks are wider than the state", set(kFtype, 12)},
        {"a weight type of 128-wide blocks over a 64-wide state", set(kFtype, 27)},
        {"a vocabulary word longer than the file",
         [](std::string& b) { put_i32(b, 48 + 8 + 80 * 201 * 4 + 4, 0x7fffffff); }},
        {"a tensor of nine dimensions", [](std::string& b) { put_i32(b, first_tensor(b), 9); }},
        {"a tensor of an unknown type", [](std::string& b) { put_i32(b, first_tensor(b) + 8, 99); }},
        {"a tensor name longer than the file",
         [](std::string& b) { put_i32(b, first_tensor(b) + 4, 1 << 30); }},
        {"a tensor with a negative extent",
         [](std::string& b) { put_i32(b, first_tensor(b) + 12, -64); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // Starts again from the sound bytes, so damages do not pile up and a refusal belongs to
        // one entry alone.
        std::string bytes = sound;
        damage.apply(bytes);
        const std::string path = stt_testing::temp_file("damaged.bin", bytes);

        const char* why = nullptr;
        EXPECT_EQ(qv_whisper_check_file(path.c_str(), &why), 2);
        // The reason is joined into a string below, which a null pointer would break. A failure
        // here or at the next ASSERT ends the whole test, leaving the later damages untried.
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(qv_whisper_open(path.c_str(), 0), nullptr);
        const auto opened = WhisperEngine::open(path, 1, false);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), SttError::engine(path + " is damaged (" + why +
                                                   ") — remove the model and download it again"));
    }

    // The file the damages started from is sound, and still opens.
    const std::string path = stt_testing::temp_file("sound.bin", sound);
    // The reason pointer may be null when the caller wants only the answer.
    EXPECT_EQ(qv_whisper_check_file(path.c_str(), nullptr), 0);
    const auto opened = WhisperEngine::open(path, 1, false);
    EXPECT_TRUE(opened) << opened.error().display();
}

TEST(WhisperDamage, files_of_other_formats_are_told_apart_from_damaged_ones) {
    const char* why = nullptr;
    EXPECT_EQ(qv_whisper_check_file(stt_testing::not_a_model().c_str(), &why), 1);
    EXPECT_STREQ(why, "the file is not in the legacy ggml layout");
    // A missing file and a null path share answer 1 with foreign formats; 2 is kept for files
    // recognised as this format but broken.
    EXPECT_EQ(qv_whisper_check_file("/nonexistent/model.bin", &why), 1);
    EXPECT_EQ(qv_whisper_check_file(nullptr, &why), 1);
}

}  // namespace
