/*
 * Generates small model files in memory, changes one detail where a case calls for it, serialises
 * them and passes the bytes to the loader. Successful loads are compared with the generated data:
 * element types, extents, bytes, buffers, names and log lines. Failing loads must give exactly the
 * expected error lines, so a changed wording or an extra error breaks a test. Because the changes
 * are made after generation, the rest of the file keeps its original, consistent contents. Two
 * tests go round the loader and call the header validation and the buffer candidate list directly,
 * and the last one loads from a file on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "ggml-backend.h"
#include "ggml-cpu.h"
#include "load_helpers.hpp"
#include "temp_path.hpp"
#include "model_writer.hpp"
#include "parakeet_buffers.hpp"
#include "parakeet_tensors.hpp"

namespace pt = parakeet_testing;

namespace {

// Log lines start with the name of the function that reports them. Range and divisibility errors
// of the header carry this prefix; ftype, front-end and tensor errors carry the next.
const char* const kValidate = "parakeet_validate_hparams: ";
const char* const kLoad = "parakeet_model_load: ";

// The default audio width of 16 cannot hold one Q8_0 block, so the type 7 recipe widens it. The
// remainder by 1000 drops the quantisation version that an ftype may carry above its type number:
// 1007 is type 7 too.
pt::ModelRecipe tiny_recipe(int32_t ftype = 0) {
    pt::ModelRecipe recipe;
    recipe.hparams.ftype = ftype;
    if (ftype % 1000 == 7) {
        // Rows of Q8_0 matrices are whole blocks of 32.
        recipe.hparams.n_audio_state = 32;
        recipe.hparams.n_subsampling_channels = 32;
    }
    return recipe;
}

std::vector<uint8_t> bytes_of(const pt::ModelFile& file) {
    return pt::serialise(file);
}

// Answers null for an unknown name, and callers dereference the result directly, so they must ask
// for a tensor the recipe generates. The pointer goes stale as soon as the tensor list grows.
pt::TensorRecord* record(pt::ModelFile& file, const std::string& name) {
    for (pt::TensorRecord& t : file.tensors) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

// The buffer types the CPU offers beside its plain one (repacking layouts).
std::vector<ggml_backend_buffer_type_t> cpu_extra_bufts() {
    std::vector<ggml_backend_buffer_type_t> result;
    ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    // The getter is looked up by name in the CPU backend's registry and may be absent, in which
    // case the result is empty.
    auto get_extra =
        reinterpret_cast<ggml_backend_dev_get_extra_bufts_t>(ggml_backend_reg_get_proc_address(
            ggml_backend_dev_backend_reg(cpu), "ggml_backend_dev_get_extra_bufts"));
    // The getter's array ends with a null entry, which stops the loop.
    for (auto* extra = get_extra != nullptr ? get_extra(cpu) : nullptr; extra && *extra; ++extra) {
        result.push_back(*extra);
    }
    return result;
}

}  // namespace

struct WeightTypeCase {
    const char* name;
    // The value written to the file header.
    int32_t ftype;
    // The ggml type that the loader must derive from ftype.
    ggml_type matrices;
};

class TinyModel : public testing::TestWithParam<WeightTypeCase> {};

// Walks the records of the generated file and finds each in the loaded model by name. One encoder
// layer gives 51 tensors: 29 for the layer and 22 outside the encoder layers.
TEST_P(TinyModel, loads_and_every_tensor_reads_back_the_generated_data) {
    const pt::ModelFile file = pt::generate(tiny_recipe(GetParam().ftype));
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    EXPECT_TRUE(loaded.errors().empty());
    const parakeet_context& ctx = *loaded.ctx;
    // This is the type of the weights in general; single tensors may differ, which is why the loop
    // below compares each with the type in its own record.
    EXPECT_EQ(ctx.wtype, GetParam().matrices);
    ASSERT_EQ(ctx.model.tensors.size(), 51u);
    EXPECT_EQ(ctx.model.n_loaded, 51);

    int repacked = 0;
    for (const pt::TensorRecord& t : file.tensors) {
        SCOPED_TRACE(t.name);
        const auto it = ctx.model.tensors.find(t.name);
        ASSERT_NE(it, ctx.model.tensors.end());
        ggml_tensor* tensor = it->second;
        EXPECT_EQ(int32_t(tensor->type), t.type);
        // A record lists only its own dimensions, so a vector has just its first extent compared
        // here.
        for (size_t i = 0; i < t.extents.size(); ++i) EXPECT_EQ(tensor->ne[i], t.extents[i]);
        // Checked before the read, since the buffer for the bytes is sized from the file's record.
        ASSERT_EQ(ggml_nbytes(tensor), t.data.size());
        if (ggml_backend_buffer_is_host(tensor->buffer)) {
            std::vector<uint8_t> back(t.data.size());
            ggml_backend_tensor_get(tensor, back.data(), 0, back.size());
            EXPECT_TRUE(back == t.data);
        } else {
            // A repacked matrix has no byte image to read back (ggml offers no
            // read of those buffers); it must be one the CPU repacks for.
            const auto extra = cpu_extra_bufts();
            // Being in one of the CPU's extra buffer types is the only reason accepted for a
            // tensor whose bytes cannot be compared.
            EXPECT_NE(
                std::find(extra.begin(), extra.end(), ggml_backend_buffer_get_type(tensor->buffer)),
                extra.end());
            ++repacked;
        }
    }
    // Enough of each type is read back byte for byte.
    EXPECT_LT(repacked, 20);
}

// Goes through the tensor table rather than the file, because the op that decides the buffer
// stands only there. Matrices used by mul_mat or get_rows are passed over, as they may lie in
// another buffer type.
TEST_P(TinyModel, tensors_not_multiplied_stay_in_the_plain_cpu_buffer_with_their_ggml_names) {
    pt::Loaded loaded = pt::load_bytes(bytes_of(pt::generate(tiny_recipe(GetParam().ftype))));
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    const parakeet_model& model = loaded.ctx->model;
    for (const parakeet_tensor_info& info : parakeet_tensor_table()) {
        if (info.op == parakeet_tensor_op::mul_mat || info.op == parakeet_tensor_op::get_rows)
            continue;
        std::string name = info.file_name;
        // The recipe has a single encoder layer, so 0 is the only layer number needed. Names
        // without "%d" stay as they are.
        if (const auto at = name.find("%d"); at != std::string::npos) name.replace(at, 2, "0");
        ggml_tensor* t = model.tensors.at(name);
        EXPECT_EQ(ggml_backend_buffer_get_type(t->buffer), ggml_backend_cpu_buffer_type()) << name;
    }
    // A sample from the different parts of the model. It also shows that the layer number is
    // filled into the ggml name, as in "enc_0_conv_bn_var", and that the slots of the model
    // structure point at the right tensors.
    const std::pair<ggml_tensor*, const char*> names[] = {
        {model.pre_out_w, "enc_pre_out_w"},
        {model.pre_conv_6_b, "enc_pre_conv_6_b"},
        {model.layers[0].ff1_linear1_w, "enc_0_ff1_linear1_w"},
        {model.layers[0].conv_bn_var, "enc_0_conv_bn_var"},
        {model.layers[0].attn_pos_w, "enc_0_attn_pos_w"},
        {model.lstm[0].weight_ih, "pred_0_ih_w"},
        {model.lstm[0].bias_h, "pred_0_b_h"},
        {model.joint_net_w, "net_w"},
        {model.joint_enc_b, "enc_b"}};
    for (const auto& [tensor, name] : names) EXPECT_STREQ(ggml_get_name(tensor), name);
}

INSTANTIATE_TEST_SUITE_P(WeightTypes, TinyModel,
                         testing::Values(WeightTypeCase{"F32", 0, GGML_TYPE_F32},
                                         WeightTypeCase{"F16", 1, GGML_TYPE_F16},
                                         WeightTypeCase{"Q8_0", 7, GGML_TYPE_Q8_0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A width of 8 is not a multiple of the 32-element block, so matrices with rows of that width are
// held as F32. The rows of joint_enc_w have the audio width, 32 in this recipe, and stay Q8_0.
TEST(ParakeetLoader, prediction_matrices_fall_back_to_f32_when_blocks_do_not_divide_their_width) {
    pt::Loaded loaded =
        pt::load_bytes(bytes_of(pt::generate(tiny_recipe(7))));  // P = 8, blocks of 32
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    const parakeet_model& model = loaded.ctx->model;
    EXPECT_EQ(model.pred_embed->type, GGML_TYPE_F32);
    EXPECT_EQ(model.lstm[0].weight_hh->type, GGML_TYPE_F32);
    EXPECT_EQ(model.joint_pred_w->type, GGML_TYPE_F32);
    EXPECT_EQ(model.joint_net_w->type, GGML_TYPE_F32);
    EXPECT_EQ(model.joint_enc_w->type, GGML_TYPE_Q8_0);
}

// One wrong byte in the magic is enough. The read count of 1 shows that the loader gave up before
// asking for the first header field.
TEST(ParakeetLoader, a_file_without_the_magic_fails_and_reads_nothing_more) {
    std::vector<uint8_t> bytes = bytes_of(pt::generate(tiny_recipe()));
    bytes[0] = 'g';
    pt::Loaded loaded = pt::load_bytes(bytes);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.errors(),
              std::vector<std::string>{"parakeet_model_load: invalid model data (bad magic)\n"});
    EXPECT_EQ(loaded.reads, 1u);
}

struct HeaderCase {
    const char* name;
    // Applied to the header after the file was generated, so the tensors keep the extents of the
    // unchanged recipe.
    std::function<void(pt::Hparams&)> change;
    std::string error;
};

class BadHeader : public testing::TestWithParam<HeaderCase> {};

// Exactly one error may appear: the first failed check must end the load. The tensor map is still
// empty, so the header is rejected before any tensor is entered.
TEST_P(BadHeader, fails_the_load_with_its_own_message) {
    pt::ModelFile file = pt::generate(tiny_recipe());
    GetParam().change(file.hparams);
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    EXPECT_FALSE(loaded.ok);
    ASSERT_EQ(loaded.errors().size(), 1u) << loaded.log->joined();
    EXPECT_EQ(loaded.errors()[0], GetParam().error);
    EXPECT_TRUE(loaded.ctx->model.tensors.empty());
}

// Each case breaks one rule and leaves the checks before it satisfied. The two bad ftype values
// pass the range checks and are refused by the loader itself. The value 1007 is a known type,
// Q8_0, but fails later because rows of 16 elements do not fill a block of 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeader,
    testing::Values(
        HeaderCase{"vocab_above_the_standard", [](pt::Hparams& h) { h.n_vocab = 9000; },
                   std::string(kValidate) + "invalid Parakeet metadata: n_vocab = 9000, expected > "
                                            "0 and <= 8192\n. Unsafe parameter loaded. "},
        HeaderCase{"vocab_zero", [](pt::Hparams& h) { h.n_vocab = 0; },
                   std::string(kValidate) + "invalid Parakeet metadata: n_vocab = 0, expected > 0 "
                                            "and <= 8192\n. Unsafe parameter loaded. "},
        HeaderCase{"negative_layers", [](pt::Hparams& h) { h.n_audio_layer = -3; },
                   std::string(kValidate) + "invalid Parakeet metadata: n_audio_layer = -3, "
                                            "expected > 0 and <= 24\n. Unsafe parameter loaded. "},
        HeaderCase{"odd_width",
                   [](pt::Hparams& h) {
                       // An odd width with one head: 15 is a multiple of 1, so only the rule for
                       // even values can fail.
                       h.n_audio_state = 15;
                       h.n_audio_head = 1;
                   },
                   std::string(kValidate) +
                       "invalid Parakeet metadata: n_audio_state = 15, expected an even value\n"},
        HeaderCase{"width_not_whole_heads",
                   [](pt::Hparams& h) {
                       // 18 is even and passes that check, but four heads leave a remainder of 2.
                       h.n_audio_state = 18;
                       h.n_audio_head = 4;
                   },
                   std::string(kValidate) + "invalid Parakeet metadata: n_audio_state = 18, "
                                            "expected a multiple of n_audio_head = 4\n"},
        HeaderCase{"mels_not_a_multiple_of_8", [](pt::Hparams& h) { h.n_mels = 12; },
                   std::string(kValidate) +
                       "invalid Parakeet metadata: n_mels = 12, expected a multiple of 8\n"},
        HeaderCase{"subsampling_unlike_the_pre_encoder",
                   [](pt::Hparams& h) {
                       // 64 mels satisfy the multiple of 8, so the check on the factor is reached:
                       // 64 / 4 is 16, not the 8 the message asks for.
                       h.n_mels = 64;
                       h.subsampling_factor = 4;
                   },
                   std::string(kValidate) + "invalid Parakeet metadata: subsampling_factor = 4, "
                                            "expected n_mels / subsampling_factor = 8\n"},
        HeaderCase{"even_kernel", [](pt::Hparams& h) { h.n_conv_kernel = 4; },
                   std::string(kValidate) +
                       "invalid Parakeet metadata: n_conv_kernel = 4, expected an odd value\n"},
        HeaderCase{"ftype_ggml_has_no_type_for", [](pt::Hparams& h) { h.ftype = 4; },
                   std::string(kLoad) + "invalid model (bad ftype value 4)\n"},
        HeaderCase{"negative_ftype", [](pt::Hparams& h) { h.ftype = -1; },
                   std::string(kLoad) + "invalid model (bad ftype value -1)\n"},
        HeaderCase{"rows_not_whole_blocks", [](pt::Hparams& h) { h.ftype = 1007; },
                   std::string(kLoad) + "invalid model: n_audio_state = 16 is not a multiple of "
                                        "the block size 32 of q8_0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParakeetHparams, the_english_vocabulary_gives_exactly_one_warning_and_the_standard_none) {
    std::array<bool, parakeet_header_fields> all{};
    // Marks each header field as present, so that validation judges the values and reports none as
    // missing.
    all.fill(true);
    parakeet_hparams standard;
    standard.n_audio_ctx = 5000;
    {
        // The inner block ends this capture before the next one starts, so each holds the lines of
        // its own validation call.
        pt::LogCapture log;
        EXPECT_TRUE(parakeet_validate_hparams(standard, all));
        EXPECT_TRUE(log.lines().empty());
    }
    parakeet_hparams english = standard;
    // Within the accepted range of 1 to 8192 but not the standard size, so validation still
    // returns true and only warns.
    english.n_vocab = 1024;
    pt::LogCapture log;
    EXPECT_TRUE(parakeet_validate_hparams(english, all));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, GGML_LOG_LEVEL_WARN);
    EXPECT_EQ(log.lines()[0].text,
              std::string(kValidate) +
                  "non-standard Parakeet metadata: n_vocab = 1024, expected 8192\n. "
                  "Transcription will be affected. ");
}

// Sixteen bytes remain: the magic and three fields of four bytes. Many fields are missing, but
// only the first of them, n_audio_head, is named, and no second error follows.
TEST(ParakeetLoader, a_header_cut_short_names_the_first_missing_parameter) {
    std::vector<uint8_t> bytes = bytes_of(pt::generate(tiny_recipe()));
    bytes.resize(4 + 3 * 4);  // magic, n_vocab, n_audio_ctx, n_audio_state
    pt::Loaded loaded = pt::load_bytes(bytes);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.errors(),
              std::vector<std::string>{std::string(kValidate) +
                                       "missing Parakeet metadata: n_audio_head\n"});
}

// A layer count below 24 is accepted with a warning, and the number of tensors required follows
// the header. The second half removes one tensor from the same file and must fail on the count.
TEST(ParakeetLoader, twelve_layers_load_with_a_warning_and_need_the_tensors_of_twelve_layers) {
    pt::ModelRecipe recipe = tiny_recipe();
    recipe.hparams.n_audio_layer = 12;
    pt::ModelFile file = pt::generate(recipe);
    {
        pt::Loaded loaded = pt::load_bytes(bytes_of(file));
        ASSERT_TRUE(loaded.ok) << loaded.log->joined();
        EXPECT_EQ(
            loaded.log->count("non-standard Parakeet metadata: n_audio_layer = 12, expected 24\n"),
            1u);
        EXPECT_EQ(loaded.ctx->model.layers.size(), 12u);
        // 12 + 348 + 3 + 7 = 370, where only the 29 tensors of an encoder layer are multiplied by
        // the layer count.
        EXPECT_EQ(loaded.ctx->model.tensors.size(), size_t(12 + 29 * 12 + 3 + 7));
    }
    // Layers are numbered from 0, so 11 is the last of twelve. The other 369 tensors stay valid,
    // which leaves the final count as the only check that can notice the gap.
    std::erase_if(file.tensors, [](const pt::TensorRecord& t) {
        return t.name == "encoder.layers.11.norm_out.bias";
    });
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.errors(),
              std::vector<std::string>{
                  std::string(kLoad) +
                  "ERROR not all tensors loaded from model file - expected 370, got 369\n"});
}

struct TensorCase {
    const char* name;
    // Number of encoder layers to generate; the case that adds a layer past the last needs a known
    // last one.
    int layers;
    std::function<void(pt::ModelFile&)> change;
    // In the order they are logged and without the prefix, which the test adds to each. One fault
    // may log more than one line.
    std::vector<std::string> errors;
};

class BadTensor : public testing::TestWithParam<TensorCase> {};

// Compares the whole list of errors, so a second error following from the first would fail the
// case.
TEST_P(BadTensor, fails_the_load_with_its_own_message) {
    pt::ModelRecipe recipe = tiny_recipe();
    recipe.hparams.n_audio_layer = GetParam().layers;
    pt::ModelFile file = pt::generate(recipe);
    GetParam().change(file);
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    EXPECT_FALSE(loaded.ok);
    std::vector<std::string> want;
    for (const std::string& e : GetParam().errors) want.push_back(kLoad + e);
    EXPECT_EQ(loaded.errors(), want);
}

// The joint.enc.weight cases show the order of the checks. Its 16 x 8 extents hold 128 elements;
// an extent of 9 makes 144 and fails the element count before the shape is looked at. Declared as
// F16 the same 128 elements take 256 bytes instead of 512, so count and shape pass and the byte
// size fails. The last case drops the final byte of the last tensor, so the file ends inside its
// data.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTensor,
    testing::Values(
        TensorCase{"layer_past_the_last",
                   24,
                   [](pt::ModelFile& f) {
                       // A copy, so the push below does not depend on a pointer into the list it
                       // grows. With 24 layers the last is number 23, which makes 24 the first
                       // unknown one.
                       pt::TensorRecord extra = *record(f, "encoder.layers.23.norm_out.weight");
                       extra.name = "encoder.layers.24.norm_out.weight";
                       f.tensors.push_back(extra);
                   },
                   {"unknown tensor 'encoder.layers.24.norm_out.weight' in model file\n"}},
        TensorCase{"wrong_shape",
                   1,
                   [](pt::ModelFile& f) {
                       // Swapped extents still multiply to 128, so the element count passes and
                       // the shape check has to answer.
                       std::swap(record(f, "joint.enc.weight")->extents[0],
                                 record(f, "joint.enc.weight")->extents[1]);
                   },
                   {"tensor 'joint.enc.weight' has wrong shape in model file: got [8, 16, 1, 1], "
                    "expected [16, 8, 1, 1]\n"}},
        TensorCase{"wrong_element_count",
                   1,
                   [](pt::ModelFile& f) { record(f, "joint.enc.weight")->extents[1] = 9; },
                   {"tensor 'joint.enc.weight' has wrong size in model file\n",
                    "shape: [16, 9, 1], expected: [16, 8, 1]\n"}},
        TensorCase{
            "wrong_byte_size",
            1,
            [](pt::ModelFile& f) { record(f, "joint.enc.weight")->type = GGML_TYPE_F16; },
            {"tensor 'joint.enc.weight' has wrong size in model file: got 256, expected 512\n"}},
        TensorCase{"element_type_ggml_does_not_have",
                   1,
                   [](pt::ModelFile& f) { record(f, "joint.enc.bias")->type = 4; },
                   {"tensor 'joint.enc.bias' has invalid element type 4 in model file\n"}},
        TensorCase{"extent_not_positive",
                   1,
                   [](pt::ModelFile& f) { record(f, "joint.enc.bias")->extents[0] = 0; },
                   {"tensor 'joint.enc.bias' has invalid extent 0 in model file\n"}},
        TensorCase{"five_dimensions",
                   1,
                   [](pt::ModelFile& f) {
                       // The product is still 8, as before; only the number of dimensions is out
                       // of range.
                       record(f, "joint.enc.bias")->extents = {8, 1, 1, 1, 1};
                   },
                   {"invalid n_dims 5 in model file (expected 0 <= n_dims <= 4)\n"}},
        TensorCase{"a_tensor_twice",
                   1,
                   [](pt::ModelFile& f) { f.tensors.push_back(*record(f, "joint.enc.bias")); },
                   {"tensor 'joint.enc.bias' appears twice in model file\n"}},
        TensorCase{"data_cut_short",
                   1,
                   [](pt::ModelFile& f) { f.tensors.back().data.pop_back(); },
                   {"unexpected end of model file while reading a tensor's data\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParakeetLoader, a_file_ending_after_the_vocabulary_fails_unless_a_test_accepts_it) {
    pt::ModelFile file = pt::generate(tiny_recipe());
    // Header, front-end records and vocabulary stay whole, so the load gets as far as the tensors
    // and meets the end of the file there.
    file.tensors.clear();
    {
        pt::Loaded loaded = pt::load_bytes(bytes_of(file));
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.errors(), std::vector<std::string>{std::string(kLoad) +
                                                            "no tensors loaded from model file\n"});
    }
    // The same bytes load when the caller accepts a model without tensors; the error then becomes
    // a single warning.
    pt::Loaded loaded = pt::load_bytes(bytes_of(file), /*accept_no_tensors=*/true);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.log->count(
                  "WARN no tensors loaded from model file - assuming empty model for testing\n"),
              1u);
}

// Uses values other than the plain recipe's to show that the records come from the file. The log
// lines are compared to the character, including the space before the closing bracket of the
// durations.
TEST(ParakeetLoader, front_end_records_are_read_and_logged) {
    pt::ModelRecipe recipe = tiny_recipe();
    recipe.durations = std::vector<uint32_t>{0, 1, 2, 4, 8};
    // A window record with no samples is valid and loads as an empty window.
    recipe.window = std::vector<float>{};
    const pt::ModelFile file = pt::generate(recipe);
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    ASSERT_TRUE(loaded.ok) << loaded.log->joined();
    const parakeet_context& ctx = *loaded.ctx;
    EXPECT_TRUE(ctx.window.empty());
    EXPECT_EQ(ctx.durations, (std::vector<uint32_t>{0, 1, 2, 4, 8}));
    EXPECT_EQ(ctx.model.filters.n_mel, 8);
    // An FFT of 512 samples gives 512 / 2 + 1 = 257 bins.
    EXPECT_EQ(ctx.model.filters.n_fft, 257);
    EXPECT_EQ(ctx.model.filters.data, file.filters);
    EXPECT_EQ(ctx.model.hparams.eps, 1e-5f);
    EXPECT_EQ(ctx.model.hparams.arch, 1);
    EXPECT_TRUE(
        loaded.log->contains("parakeet_model_load: loaded window function with 0 samples\n"));
    EXPECT_TRUE(loaded.log->contains("parakeet_model_load: loaded tdt_durations: [0 1 2 4 8 ]\n"));
    // The CPU total equals the model size because no tensor of this load lies in another device's
    // memory. The eps line shows 1e-5 printed with six decimals.
    const char* const lines[] = {"parakeet_model_load: arch                   = Parakeet TDT\n",
                                 "parakeet_model_load: eps                    = 0.000010\n",
                                 "parakeet_model_load: qntvr                  = 0\n",
                                 "parakeet_model_load:          CPU total size =     0.03 MB\n",
                                 "parakeet_model_load: model size    =    0.03 MB\n"};
    for (const char* line : lines) EXPECT_TRUE(loaded.log->contains(line)) << line;
    EXPECT_EQ(loaded.log->lines().front().text, "parakeet_model_load: loading model\n");
}

struct FrontEndCase {
    const char* name;
    // Takes the whole file, unlike the header cases, because filters, window and pieces lie
    // outside the hyper-parameters.
    std::function<void(pt::ModelFile&)> change;
    std::string error;
};

class BadFrontEnd : public testing::TestWithParam<FrontEndCase> {};

// The expected text has no prefix; the loader's is added here, and it must be the only error
// logged.
TEST_P(BadFrontEnd, fails_the_load_with_its_own_message) {
    pt::ModelFile file = pt::generate(tiny_recipe());
    GetParam().change(file);
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.errors(), std::vector<std::string>{kLoad + GetParam().error});
}

// The limits are tried one step past the last good value: 9 rows for 8 mels, 258 bins for 257, 513
// window samples for 512, and 7 pieces for a vocabulary of 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFrontEnd,
    testing::Values(
        FrontEndCase{"filter_rows_unlike_the_mels",
                     [](pt::ModelFile& f) {
                         // The data is resized along with the declared row count, so the file
                         // stays readable and only the mismatch with n_mels is wrong.
                         f.filter_rows = 9;
                         f.filters.resize(9 * 257);
                     },
                     "invalid filter bank of 9 x 257, expected 8 rows of at most 257 bins\n"},
        FrontEndCase{"filter_bins_past_the_spectrum",
                     [](pt::ModelFile& f) {
                         // Resized to match here too, so the bin count is refused for its size and
                         // not for a lack of data.
                         f.filter_bins = 258;
                         f.filters.resize(8 * 258);
                     },
                     "invalid filter bank of 8 x 258, expected 8 rows of at most 257 bins\n"},
        FrontEndCase{"window_longer_than_the_frame",
                     [](pt::ModelFile& f) { f.window.assign(513, 1.0f); },
                     "invalid window length 513, expected 0 to n_fft = 512\n"},
        FrontEndCase{"piece_count_unlike_the_vocabulary",
                     [](pt::ModelFile& f) { f.pieces.pop_back(); },
                     "invalid vocabulary: 7 pieces in model file, expected n_vocab = 8\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The long name is put into the error text, and the expected string holds all 1024 characters, so
// a message cut at a fixed buffer size would fail the comparison.
TEST(ParakeetLoader, a_message_longer_than_the_log_buffer_arrives_whole) {
    pt::ModelFile file = pt::generate(tiny_recipe());
    // Replaces the name of an existing tensor. The loader stops at the unknown name, so the error
    // about a missing tensor never comes up.
    record(file, "joint.enc.bias")->name = std::string(1024, 'x');
    pt::Loaded loaded = pt::load_bytes(bytes_of(file));
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.errors(),
              std::vector<std::string>{std::string(kLoad) + "unknown tensor '" +
                                       std::string(1024, 'x') + "' in model file\n"});
}

// Needs a machine without a GPU backend, since one more candidate would break the size check. The
// three parameter sets must all give the same list, and its order matters: the extra types in the
// order the CPU offers them, with the plain type last.
TEST(ParakeetBuffers, without_a_gpu_the_candidates_are_the_cpu_extras_then_the_plain_cpu_type) {
    for (const parakeet_context_params params :
         {parakeet_context_params{true, 0}, parakeet_context_params{true, 5},
          parakeet_context_params{false, 0}}) {
        const parakeet_buft_list list = parakeet_make_buft_list(params);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().second, ggml_backend_cpu_buffer_type());
        const auto extra = cpu_extra_bufts();
        ASSERT_EQ(list.size(), extra.size() + 1);
        for (size_t i = 0; i < extra.size(); ++i) EXPECT_EQ(list[i].second, extra[i]);
    }
}

// Covers the path through a real file: the writer must produce the same bytes as serialising the
// generated model in memory, and the loader must read them through a file reader.
TEST(ParakeetLoader, a_model_streamed_to_disk_loads_through_a_file_reader) {
    const pt::ModelRecipe recipe = tiny_recipe(1);
    const std::string path = pt::temp_path("parakeet-tiny-f16.bin");
    ASSERT_TRUE(pt::write_model_file(path, recipe));
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> written;
    // The character is kept as an int until it has been compared with EOF; narrowed earlier, a
    // 0xFF byte in the weights could be taken for the end.
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) written.push_back(uint8_t(c));
    std::fclose(in);
    EXPECT_TRUE(written == bytes_of(pt::generate(recipe)));

    pt::LogCapture log;
    pt::FileLoader file(path);
    parakeet_model_loader loader = file.loader();
    parakeet_context ctx;
    EXPECT_TRUE(parakeet_model_load(&loader, &ctx)) << log.joined();
    EXPECT_EQ(ctx.model.n_loaded, 51);
    // The test closes the reader itself once the load is done, and does so before removing the
    // file.
    loader.close(loader.context);
    std::remove(path.c_str());
}
