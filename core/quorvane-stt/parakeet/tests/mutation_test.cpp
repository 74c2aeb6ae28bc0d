// Damaged model files: every truncation, huge counts and lengths, bad
// dimensions and element types. Each must fail the load with a message;
// built with QUORVANE_SANITIZE the run also shows no crash, no leak and no
// allocation above 64 MiB.
#include <gtest/gtest.h>

#include <cstring>

#include "load_helpers.hpp"
#include "model_writer.hpp"
#include "temp_path.hpp"

namespace pt = parakeet_testing;

namespace {

// Small enough that every byte offset can be tried: a 16-point frame, four
// pieces, one layer of width 4.
pt::ModelRecipe harness_recipe() {
    pt::ModelRecipe recipe;
    pt::Hparams& h = recipe.hparams;
    h.n_vocab = 4;
    h.n_audio_ctx = 8;
    h.n_audio_state = 4;
    h.n_audio_head = 2;
    h.n_mels = 8;
    h.n_fft = 16;
    h.n_subsampling_channels = 1;
    h.n_pred_dim = 2;
    h.n_tdt_durations = 2;
    // The window is shorter than the 16-point frame, as 400 is to 512 in a full-size model.
    recipe.window = pt::symmetric_hann(12);
    return recipe;
}

// Members are initialised in the order declared. fields must stay above bytes, because serialise
// fills it while bytes is being initialised.
struct Harness {
    pt::ModelFile file = pt::generate(harness_recipe());
    std::vector<pt::Field> fields;
    std::vector<uint8_t> bytes = pt::serialise(file, &fields);
};

// Overwrites four bytes in the host's byte order and leaves the length unchanged. The offset must
// come from a recorded field, as there is no bounds check.
void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

void expect_refused(const std::vector<uint8_t>& bytes, const std::string& what) {
    pt::Loaded loaded = pt::load_bytes(bytes);
    EXPECT_FALSE(loaded.ok) << what;
    // A refusal without a logged error also counts as a failure.
    EXPECT_FALSE(loaded.errors().empty()) << what << "\n" << loaded.log->joined();
}

}  // namespace

// The control for the tests below: if the undamaged file were refused, every refusal there would
// pass for the wrong reason.
TEST(ParakeetMutations, the_intact_file_loads) {
    Harness h;
    pt::Loaded loaded = pt::load_bytes(h.bytes);
    EXPECT_TRUE(loaded.ok) << loaded.log->joined();
}

TEST(ParakeetMutations, a_file_cut_at_any_byte_fails) {
    Harness h;
    // Starts with an empty file and stops one byte short of the full length, which has to load.
    for (size_t cut = 0; cut < h.bytes.size(); ++cut) {
        expect_refused(std::vector<uint8_t>(h.bytes.begin(), h.bytes.begin() + cut),
                       "cut at " + std::to_string(cut));
    }
}

TEST(ParakeetMutations, any_count_or_length_raised_to_a_huge_value_fails) {
    Harness h;
    // Read as signed, the second and third values are negative. 0x40000000 stays positive, but
    // times four bytes it wraps to 0 in 32 bits, so a size check made after such a product would
    // miss it.
    const uint32_t huge[] = {0x7fffffffu, 0x80000000u, 0xffffffffu, 0x40000000u, 0x00100001u};
    for (const pt::Field& field : h.fields) {
        for (uint32_t value : huge) {
            std::vector<uint8_t> bytes = h.bytes;
            put_u32(bytes, field.offset, value);
            expect_refused(bytes, field.label + " = " + std::to_string(value));
        }
    }
}

TEST(ParakeetMutations, bad_dimension_counts_and_element_types_fail) {
    Harness h;
    // ggml tensors have at most four dimensions, so 5 is the first count too large.
    const uint32_t dims[] = {5, uint32_t(-1)};
    // GGML_TYPE_COUNT is one past the last type number, the nearest value above the valid range.
    const uint32_t types[] = {4, 5, 31, GGML_TYPE_COUNT, 99};
    for (const pt::Field& field : h.fields) {
        const bool is_dims = field.label.ends_with(" n_dims");
        const bool is_type = field.label.ends_with(" type");
        // The end of the label selects the values to try. Any other field gets an empty span, so
        // its loop body never runs.
        for (uint32_t value : is_dims   ? std::span<const uint32_t>(dims)
                              : is_type ? std::span<const uint32_t>(types)
                                        : std::span<const uint32_t>()) {
            std::vector<uint8_t> bytes = h.bytes;
            put_u32(bytes, field.offset, value);
            expect_refused(bytes, field.label + " = " + std::to_string(int32_t(value)));
        }
    }
}

TEST(ParakeetMutations, a_piece_count_off_by_one_fails) {
    Harness h;
    for (const pt::Field& field : h.fields) {
        if (field.label != "piece count") continue;
        // The recipe has four pieces. Unlike the huge values, 3 and 5 would pass a plain size
        // limit, so they have to be caught by their disagreement with the rest of the file.
        for (int32_t count : {3, 5}) {
            std::vector<uint8_t> bytes = h.bytes;
            put_u32(bytes, field.offset, uint32_t(count));
            expect_refused(bytes, "piece count " + std::to_string(count));
        }
    }
}

// Through the file path a loaded context also makes its state, which builds
// both graphs: no damaged file may abort the process there either, and a
// context that loads runs.
TEST(ParakeetMutations, the_file_path_makes_a_state_or_answers_null) {
    Harness h;
    pt::LogCapture log;
    const std::string path = pt::temp_path("parakeet_mutated.bin");
    // A failed ASSERT inside the lambda returns from that attempt only, and the test goes on to
    // the next file and to the removal at the end.
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // An empty vector may have a null data pointer, so the cut at 0 skips the write and leaves
        // an empty file.
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        // Closing flushes the buffered bytes, so the loader sees the whole file.
        std::fclose(file);
        parakeet_context* ctx =
            parakeet_init_from_file_with_params(path.c_str(), parakeet_context_default_params());
        if (ctx != nullptr) {
            const std::vector<float> samples(1600, 0.1f);
            parakeet_full_params params = parakeet_full_default_params(0);
            params.n_threads = 1;
            const int result = parakeet_full(ctx, params, samples.data(), int(samples.size()));
            // Damage that still loads may stop the run from succeeding, so two error codes are
            // accepted besides 0.
            EXPECT_TRUE(result == 0 || result == -6 || result == -7) << result;
        }
        parakeet_free(ctx);
    };
    attempt(h.bytes);
    // This must come before the damaged attempts, whose load failures go into the same log.
    EXPECT_FALSE(log.contains("failed to load model")) << log.joined();
    // The step is odd, so the cuts fall at every alignment within a four-byte value while far
    // fewer files are written.
    for (size_t cut = 0; cut < h.bytes.size(); cut += 17) {
        attempt(std::vector<uint8_t>(h.bytes.begin(), h.bytes.begin() + cut));
    }
    for (const pt::Field& field : h.fields) {
        // 0, 1 and 2 may give a file that loads, so nothing here demands a refusal.
        for (uint32_t value : {0u, 1u, 2u, 0x7fffffffu, 0xffffffffu}) {
            std::vector<uint8_t> bytes = h.bytes;
            put_u32(bytes, field.offset, value);
            attempt(bytes);
        }
    }
    // Flipped bytes anywhere, the weights included.
    uint32_t seed = 7;
    for (int i = 0; i < 80; ++i) {
        std::vector<uint8_t> bytes = h.bytes;
        // Unsigned arithmetic wraps by definition and the start is fixed, so every run flips the
        // same bits.
        seed = seed * 1103515245u + 12345u;
        // The low three bits choose the bit and the bits from 8 up choose the byte. The first seed
        // is 3429651764, which leaves 4 modulo 8, so the mask is 0x10.
        bytes[(seed >> 8) % bytes.size()] ^= uint8_t(1u << (seed % 8));
        attempt(bytes);
    }
    std::remove(path.c_str());
}
