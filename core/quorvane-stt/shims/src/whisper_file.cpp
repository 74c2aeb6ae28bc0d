/*
 * Decides whether a legacy ggml whisper model is consistent before the library loads it.
 * check_whisper_file opens a FileWalk and tests the magic number, then walk_problem goes through
 * the hyper-parameters, mel filters, vocabulary and tensors in file order, because each part
 * starts where the last one ended. Bulk data is skipped, not read, but its size is still charged
 * against the file's size. Each helper returns null for no problem or a literal text, and the
 * first problem ends the walk.
 */
#include "whisper_file.hpp"

#include <ggml.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qv_shim {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;

// Bounds far outside every released model, inside which the loader's sizes
// cannot overflow.
constexpr std::int32_t kMaxVocab = 1 << 20;
constexpr std::int32_t kMaxContext = 1 << 16;
constexpr std::int32_t kMaxState = 1 << 14;
constexpr std::int32_t kMaxLayers = 256;
constexpr std::int32_t kMaxMels = 1024;
constexpr std::int32_t kMaxFftBins = 1 << 14;
// Also the length of TensorHead::ne, which is filled straight from the file.
constexpr std::int32_t kMaxDims = 4;
constexpr std::int32_t kMaxNameBytes = 256;
// At most 2^40 elements leaves 24 bits of a 64-bit size for the bytes of a block, so the data size
// in read_tensor cannot wrap.
constexpr std::uint64_t kMaxElements = 1ull << 40;
constexpr std::size_t kMaxTensors = 1 << 16;

// The file read front to back, never past its size at the start.
class FileWalk {
public:
    // Something that opens but is not a regular file keeps size 0, so the first take fails.
    explicit FileWalk(const char* path) : file_(std::fopen(path, "rb")) {
        struct stat info {};
        if (file_ != nullptr && fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode))
            size_ = static_cast<std::uint64_t>(info.st_size);
    }
    ~FileWalk() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // The destructor closes file_, so a copy would close it twice.
    FileWalk(const FileWalk&) = delete;
    FileWalk& operator=(const FileWalk&) = delete;

    bool opened() const { return file_ != nullptr; }
    // Cannot wrap below zero: take and skip compare with it before they move at_.
    std::uint64_t left() const { return size_ - at_; }

    // After a failed read the stream may have moved while at_ has not, so a walk must be abandoned
    // at its first failure, as the callers here do.
    bool take(void* out, std::size_t bytes) {
        if (bytes > left() || std::fread(out, 1, bytes, file_) != bytes) return false;
        at_ += bytes;
        return true;
    }
    // Copies raw bytes over the object, in the host's byte order: T must be trivially copyable and
    // laid out exactly as in the file.
    template <class T>
    bool take(T& out) {
        return take(&out, sizeof out);
    }
    // Seeking past the end of a file succeeds, so it is the comparison with left() that finds data
    // cut short.
    bool skip(std::uint64_t bytes) {
        if (bytes > left() || fseeko(file_, static_cast<off_t>(at_ + bytes), SEEK_SET) != 0)
            return false;
        at_ += bytes;
        return true;
    }

private:
    std::FILE* file_;
    std::uint64_t size_ = 0;
    std::uint64_t at_ = 0;
};

// Read from the file in one piece, so the order of the fields is the file's order and must not
// change.
struct HyperParameters {
    std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer;
    std::int32_t n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype;
};
// Padding would shift every later field and the read position: the file holds 11 fields of 4
// bytes, 44 in all.
static_assert(sizeof(HyperParameters) == 11 * sizeof(std::int32_t));

// The lower bound of 1 matters as much as the upper one, since some of these values are later used
// as divisors.
bool within(std::int32_t value, std::int32_t most) {
    return value >= 1 && value <= most;
}

// The type the loader gives the model's weights for a header's `ftype`,
// which it reads after dropping the quantisation version (the thousands);
// none where the library's own mapping would abort instead of answering.
std::optional<ggml_type> weight_type(std::int32_t ftype) {
    // Only the remainder counts: with a factor of 1000, 2002 and 2 name the same weight type.
    switch (static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR)) {
        case GGML_FTYPE_ALL_F32: return GGML_TYPE_F32;
        case GGML_FTYPE_MOSTLY_F16: return GGML_TYPE_F16;
        case GGML_FTYPE_MOSTLY_BF16: return GGML_TYPE_BF16;
        case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
        case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
        case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
        case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
        case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
        case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
        case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
        case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
        case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
        case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
        case GGML_FTYPE_MOSTLY_IQ2_XXS: return GGML_TYPE_IQ2_XXS;
        case GGML_FTYPE_MOSTLY_IQ2_XS: return GGML_TYPE_IQ2_XS;
        case GGML_FTYPE_MOSTLY_IQ3_XXS: return GGML_TYPE_IQ3_XXS;
        case GGML_FTYPE_MOSTLY_IQ1_S: return GGML_TYPE_IQ1_S;
        case GGML_FTYPE_MOSTLY_IQ1_M: return GGML_TYPE_IQ1_M;
        case GGML_FTYPE_MOSTLY_IQ4_NL: return GGML_TYPE_IQ4_NL;
        case GGML_FTYPE_MOSTLY_IQ4_XS: return GGML_TYPE_IQ4_XS;
        case GGML_FTYPE_MOSTLY_IQ3_S: return GGML_TYPE_IQ3_S;
        case GGML_FTYPE_MOSTLY_IQ2_S: return GGML_TYPE_IQ2_S;
        case GGML_FTYPE_MOSTLY_MXFP4: return GGML_TYPE_MXFP4;
        case GGML_FTYPE_MOSTLY_NVFP4: return GGML_TYPE_NVFP4;
        case GGML_FTYPE_MOSTLY_Q1_0: return GGML_TYPE_Q1_0;
        case GGML_FTYPE_MOSTLY_Q2_0: return GGML_TYPE_Q2_0;
        default: return std::nullopt;
    }
}

// The order matters: the range checks come first, so the head counts are non-zero when they divide
// below and ftype is not negative when weight_type takes its remainder.
const char* hyper_parameter_problem(const HyperParameters& h) {
    if (!within(h.n_vocab, kMaxVocab) || !within(h.n_audio_ctx, kMaxContext) ||
        !within(h.n_text_ctx, kMaxContext) || !within(h.n_audio_state, kMaxState) ||
        !within(h.n_text_state, kMaxState) || !within(h.n_audio_layer, kMaxLayers) ||
        !within(h.n_text_layer, kMaxLayers) || !within(h.n_mels, kMaxMels) ||
        !within(h.n_audio_head, h.n_audio_state) || !within(h.n_text_head, h.n_text_state) ||
        h.ftype < 0)
        return "a hyper-parameter is out of range";
    // A width of 384 with 6 heads gives 64 each and passes; with 7 heads it leaves 6 over and is
    // refused.
    if (h.n_audio_state % h.n_audio_head != 0 || h.n_text_state % h.n_text_head != 0)
        return "a state width does not divide among its attention heads";
    const auto weights = weight_type(h.ftype);
    if (!weights) return "the weight type is unknown";
    // The loader makes every weight matrix in that type, rows a state wide:
    // a row that is not whole blocks aborts in the library.
    const std::int64_t block = ggml_blck_size(*weights);
    // For blocks of 32 elements a width of 384 is 12 blocks; for blocks of 256 it leaves 128 over
    // and fails.
    if (block <= 0 || h.n_audio_state % block != 0 || h.n_text_state % block != 0)
        return "a state width is not whole blocks of the weight type";
    return nullptr;
}

// One tensor's header, its data skipped.
struct TensorHead {
    std::int32_t dims = 0;
    // Only the first dims entries belong to the current tensor. walk_problem reuses one
    // TensorHead, so later entries may be left from an earlier tensor.
    std::array<std::int32_t, kMaxDims> ne{1, 1, 1, 1};
    std::string name;
};

// On success the walk stands at the next tensor's header, or at the end of the file. The fixed
// fields come first, then the extents, then the name, then the data.
const char* read_tensor(FileWalk& walk, TensorHead& tensor) {
    std::int32_t name_bytes = 0;
    std::int32_t type_code = 0;
    if (!walk.take(tensor.dims) || !walk.take(name_bytes) || !walk.take(type_code))
        return "the file ends inside a tensor's header";
    if (tensor.dims < 1 || tensor.dims > kMaxDims)
        return "a tensor has an impossible number of dimensions";
    if (!within(name_bytes, kMaxNameBytes)) return "a tensor's name length is out of range";
    // Must come before the cast and the size queries, which look the type up in a table of
    // GGML_TYPE_COUNT entries.
    if (type_code < 0 || type_code >= GGML_TYPE_COUNT) return "a tensor's type is unknown";
    const auto type = static_cast<ggml_type>(type_code);
    const std::int64_t block = ggml_blck_size(type);
    const std::size_t block_bytes = ggml_type_size(type);
    // A code inside the range can still belong to a type ggml has dropped, with no block size;
    // zero would be a divisor below.
    if (block <= 0 || block_bytes == 0) return "a tensor's type is unknown";
    // dims is already known to be 1 to 4, so this writes at most 16 bytes, the size of ne.
    if (!walk.take(tensor.ne.data(), static_cast<std::size_t>(tensor.dims) * sizeof(std::int32_t)))
        return "the file ends inside a tensor's header";
    std::uint64_t elements = 1;
    for (std::int32_t i = 0; i < tensor.dims; ++i) {
        const std::int32_t extent = tensor.ne[static_cast<std::size_t>(i)];
        // Dividing the limit avoids a product that overflows: with 2^39 elements so far and an
        // extent of 4, the quotient is 2^38 and the shape is refused.
        if (extent < 1 || elements > kMaxElements / static_cast<std::uint64_t>(extent))
            return "a tensor's shape is out of range";
        elements *= static_cast<std::uint64_t>(extent);
    }
    // Whole blocks in a row make the total a multiple of block too, so the division below is
    // exact.
    if (tensor.ne[0] % block != 0) return "a tensor's rows do not fill whole blocks";
    tensor.name.assign(static_cast<std::size_t>(name_bytes), '\0');
    if (!walk.take(tensor.name.data(), tensor.name.size()))
        return "the file ends inside a tensor's header";
    // A 64 by 3 tensor with 32-element blocks of 22 bytes has 192 elements, 6 blocks and so 132
    // bytes to skip.
    if (!walk.skip(elements / static_cast<std::uint64_t>(block) * block_bytes))
        return "the file ends inside a tensor's data";
    return nullptr;
}

// The layer number of "<stack>.blocks.<n>.…", or -1.
int block_number(std::string_view name, std::string_view stack) {
    if (!name.starts_with(stack) || !name.substr(stack.size()).starts_with(".blocks.")) return -1;
    // 8 is the length of ".blocks.".
    name.remove_prefix(stack.size() + 8);
    int number = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The number must be followed by a dot: "encoder.blocks.3.x" gives 3, "encoder.blocks.3" gives
    // -1. A number too large for int also gives -1, and one with a minus sign comes out negative,
    // which callers ignore in the same way.
    if (error != std::errc() || end == name.data() + name.size() || *end != '.') return -1;
    return number;
}

// Extents are compared in ggml's order, the row length first. The count is compared before them,
// so entries beyond dims are never looked at.
bool shaped(const TensorHead& tensor, std::initializer_list<std::int32_t> expected) {
    if (static_cast<std::size_t>(tensor.dims) != expected.size()) return false;
    std::size_t i = 0;
    for (const std::int32_t extent : expected)
        if (tensor.ne[i++] != extent) return false;
    return true;
}

// Everything after the magic number.
const char* walk_problem(FileWalk& walk) {
    HyperParameters h{};
    if (!walk.take(h)) return "the file ends inside its hyper-parameters";
    if (const char* problem = hyper_parameter_problem(h)) return problem;

    std::int32_t filter_mels = 0;
    std::int32_t filter_bins = 0;
    if (!walk.take(filter_mels) || !walk.take(filter_bins))
        return "the file ends inside its mel filters";
    if (filter_mels != h.n_mels || !within(filter_bins, kMaxFftBins))
        return "the mel filters do not match the hyper-parameters";
    if (!walk.skip(static_cast<std::uint64_t>(filter_mels) * static_cast<std::uint64_t>(filter_bins) *
                   sizeof(float)))
        return "the file ends inside its mel filters";

    std::int32_t words = 0;
    if (!walk.take(words)) return "the file ends inside its vocabulary";
    // The file may list fewer words than n_vocab, but not more and not none.
    if (!within(words, h.n_vocab)) return "the vocabulary's size is out of range";
    for (std::int32_t i = 0; i < words; ++i) {
        std::uint32_t length = 0;
        // An empty word is allowed; a length beyond the rest of the file is caught by skip.
        if (!walk.take(length) || !walk.skip(length)) return "the file ends inside its vocabulary";
    }

    // The tensors whose shapes carry the hyper-parameters, and the layers.
    bool conv = false, audio_positions = false, text_positions = false, tokens = false;
    int audio_layers = 0, text_layers = 0;
    std::size_t tensors = 0;
    TensorHead tensor;
    // Tensors run to the very end of the file, so stray bytes after the last one are taken as
    // another header and have to pass as one.
    while (walk.left() > 0) {
        if (++tensors > kMaxTensors) return "the file holds too many tensors";
        if (const char* problem = read_tensor(walk, tensor)) return problem;
        // A view into tensor.name, valid only until the next read_tensor reuses the string.
        const std::string_view name = tensor.name;
        bool fits = true;
        // Each branch records both that the tensor was seen and that it fits. Names not listed
        // here leave fits true and are not checked for shape.
        if (name == "encoder.conv1.weight")
            fits = conv = shaped(tensor, {3, h.n_mels, h.n_audio_state});
        else if (name == "encoder.positional_embedding")
            fits = audio_positions = shaped(tensor, {h.n_audio_state, h.n_audio_ctx});
        else if (name == "decoder.positional_embedding")
            fits = text_positions = shaped(tensor, {h.n_text_state, h.n_text_ctx});
        else if (name == "decoder.token_embedding.weight")
            fits = tokens = shaped(tensor, {h.n_text_state, h.n_vocab});
        if (!fits) return "a tensor's shape does not match the hyper-parameters";
        if (const int n = block_number(name, "encoder"); n >= 0) {
            if (n >= h.n_audio_layer) return "a tensor's layer does not match the hyper-parameters";
            // Keeps the highest layer number plus one: with 4 layers, reaching encoder.blocks.3
            // gives 4, the value compared after the loop.
            audio_layers = std::max(audio_layers, n + 1);
        }
        if (const int n = block_number(name, "decoder"); n >= 0) {
            if (n >= h.n_text_layer) return "a tensor's layer does not match the hyper-parameters";
            text_layers = std::max(text_layers, n + 1);
        }
    }
    if (!conv || !audio_positions || !text_positions || !tokens)
        return "a tensor the model needs is missing";
    if (audio_layers != h.n_audio_layer || text_layers != h.n_text_layer)
        return "a layer the hyper-parameters name is missing";
    return nullptr;
}

}  // namespace

WhisperFileCheck check_whisper_file(const char* path) noexcept {
    if (path == nullptr) return {WhisperFileCheck::NotGgml, "no file"};
    try {
        FileWalk walk(path);
        if (!walk.opened()) return {WhisperFileCheck::NotGgml, "the file cannot be read"};
        std::uint32_t magic = 0;
        // A file shorter than the magic number gets the same answer as one with a different magic
        // number.
        if (!walk.take(magic) || magic != kGgmlMagic)
            return {WhisperFileCheck::NotGgml, "the file is not in the legacy ggml layout"};
        // From here on the file has begun as a ggml model, so a problem found by the walk counts
        // as Damaged.
        if (const char* problem = walk_problem(walk)) return {WhisperFileCheck::Damaged, problem};
        return {};
    } catch (...) {
        // Reached, for example, when memory for a tensor's name runs out; without the catch,
        // noexcept would end the process.
        return {WhisperFileCheck::NotGgml, "the file cannot be read"};
    }
}

}  // namespace qv_shim
