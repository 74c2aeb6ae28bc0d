// Reading a model file. The file is untrusted: every count and length is
// checked before anything is sized from it, a short read anywhere fails the
// load, and no tensor is left without the data the file must carry for it.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "parakeet_buffers.hpp"
#include "parakeet_context.hpp"
#include "parakeet_log.hpp"
#include "parakeet_tensors.hpp"

namespace {

// Compared with the first four bytes of the file, read in the machine's byte order.
constexpr uint32_t kMagic = 0x67676d6c;
// Limits on lengths taken from the file, tested before a string is sized: a piece may have 1048576
// bytes, a tensor name 1024.
constexpr uint32_t kMaxPieceBytes = 1u << 20;
constexpr int32_t kMaxTensorNameBytes = 1024;

bool read_bytes(parakeet_model_loader* loader, void* destination, size_t size) {
    // A size of zero succeeds without asking the loader, so an empty window, filter bank or name
    // is no short read. Otherwise the full count must arrive; a partial read fails although some
    // bytes may already be stored.
    return size == 0 || loader->read(loader->context, destination, size) == size;
}

// Copies raw bytes into the value, so T must be a plain type and the file must use the machine's
// byte order. After a failure the value may be partly written.
template <typename T>
bool read_value(parakeet_model_loader* loader, T& value) {
    return read_bytes(loader, &value, sizeof value);
}

// Returns false so that a caller can log and fail in one statement.
bool short_read(const char* func, const char* what) {
    PARAKEET_LOG_ERROR("%s: unexpected end of model file while reading %s\n", func, what);
    return false;
}

// ggml aborts on a file type it has no weight type for, so only the types it
// maps are passed to it.
bool is_known_ftype(int32_t ftype) {
    // Values between the two ranges are refused, as are negative ones.
    return (ftype >= GGML_FTYPE_ALL_F32 && ftype <= GGML_FTYPE_MOSTLY_Q4_1) ||
           (ftype >= GGML_FTYPE_MOSTLY_Q8_0 && ftype <= GGML_FTYPE_MOSTLY_Q2_0);
}

std::string with_layer(const char* pattern, int layer) {
    // A pattern without a conversion comes back unchanged, since printf ignores surplus arguments;
    // tensors that belong to no layer rely on this. Text beyond 127 characters is cut off.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, layer);
    return buffer;
}

// A field the file ends before is missing, which the check reports by name.
bool read_header(parakeet_model_loader* loader, parakeet_hparams& hp) {
    // The flags start out false and the loop stops at the first short read, so the fields after it
    // count as absent. A file that ends after n_audio_head is reported as missing n_audio_layer.
    std::array<bool, parakeet_header_fields> present{};
    const auto layout = parakeet_header_layout();
    for (int i = 0; i < parakeet_header_fields; ++i) {
        if (!read_value(loader, hp.*layout[i])) break;
        present[i] = true;
    }
    return parakeet_validate_hparams(hp, present);
}

bool read_weight_type(parakeet_context& ctx, const char* func) {
    const parakeet_hparams& hp = ctx.model.hparams;
    // The version sits in the thousands: 2007 means type 7 with version 2. A negative value keeps
    // its sign through the remainder and is refused below.
    const int32_t ftype = hp.ftype % 1000;
    if (!is_known_ftype(ftype)) {
        PARAKEET_LOG_ERROR("%s: invalid model (bad ftype value %d)\n", func, ftype);
        return false;
    }
    ctx.wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(ftype));
    if (ctx.wtype == GGML_TYPE_COUNT) {
        PARAKEET_LOG_ERROR("%s: invalid model (bad ftype value %d)\n", func, ftype);
        return false;
    }
    // Matrices of the weight type are cut into rows of whole blocks.
    const int64_t block = ggml_blck_size(ctx.wtype);
    // The standard values give widths of 1024 and 256 * (128 / 8) = 4096. Q8_0 has blocks of 32,
    // which divide both; F32 has a block size of 1 and accepts any width.
    const int64_t widths[] = {
        hp.n_audio_state, int64_t{hp.n_subsampling_channels} * (hp.n_mels / hp.subsampling_factor)};
    const char* names[] = {"n_audio_state", "n_subsampling_channels * n_mels / subsampling_factor"};
    for (int i = 0; i < 2; ++i) {
        if (widths[i] % block != 0) {
            PARAKEET_LOG_ERROR("%s: invalid model: %s = %" PRId64
                               " is not a multiple of the block size %" PRId64 " of %s\n",
                               func, names[i], widths[i], block, ggml_type_name(ctx.wtype));
            return false;
        }
    }

    PARAKEET_LOG_INFO("%s: arch                   = %s\n", func, "Parakeet TDT");
    PARAKEET_LOG_INFO("%s: n_vocab                = %d\n", func, hp.n_vocab);
    PARAKEET_LOG_INFO("%s: n_audio_ctx            = %d\n", func, hp.n_audio_ctx);
    PARAKEET_LOG_INFO("%s: n_audio_state          = %d\n", func, hp.n_audio_state);
    PARAKEET_LOG_INFO("%s: n_audio_head           = %d\n", func, hp.n_audio_head);
    PARAKEET_LOG_INFO("%s: n_audio_layer          = %d\n", func, hp.n_audio_layer);
    PARAKEET_LOG_INFO("%s: n_mels                 = %d\n", func, hp.n_mels);
    PARAKEET_LOG_INFO("%s: n_fft                  = %d\n", func, hp.n_fft);
    PARAKEET_LOG_INFO("%s: eps                    = %f\n", func, static_cast<double>(hp.eps));
    PARAKEET_LOG_INFO("%s: ftype                  = %d\n", func, ftype);
    PARAKEET_LOG_INFO("%s: qntvr                  = %d\n", func, hp.ftype / 1000);
    PARAKEET_LOG_INFO("%s: subsampling_factor     = %d\n", func, hp.subsampling_factor);
    PARAKEET_LOG_INFO("%s: n_subsampling_channels = %d\n", func, hp.n_subsampling_channels);
    PARAKEET_LOG_INFO("%s: n_conv_kernel          = %d\n", func, hp.n_conv_kernel);
    PARAKEET_LOG_INFO("%s: n_pred_dim             = %d\n", func, hp.n_pred_dim);
    PARAKEET_LOG_INFO("%s: n_pred_layers          = %d\n", func, hp.n_pred_layers);
    PARAKEET_LOG_INFO("%s: n_tdt_durations        = %d\n", func, hp.n_tdt_durations);
    PARAKEET_LOG_INFO("%s: n_max_tokens           = %d\n", func, hp.n_max_tokens);
    return true;
}

bool read_front_end(parakeet_model_loader* loader, parakeet_context& ctx,
                    std::vector<uint32_t>& durations, const char* func) {
    // Relies on validated hyper-parameters, because the sizes in this part of the file are judged
    // against them. The order of the reads is the file's own: filter bank, window, durations.
    const parakeet_hparams& hp = ctx.model.hparams;
    parakeet_filters& filters = ctx.model.filters;
    if (!read_value(loader, filters.n_mel) || !read_value(loader, filters.n_fft)) {
        return short_read(func, "the filter bank's size");
    }
    // The front end reads every row and at most the spectrum's bins.
    const int32_t max_bins = hp.n_fft / 2 + 1;
    if (filters.n_mel != hp.n_mels || filters.n_fft < 0 || filters.n_fft > max_bins) {
        PARAKEET_LOG_ERROR(
            "%s: invalid filter bank of %d x %d, expected %d rows of at most %d bins\n", func,
            filters.n_mel, filters.n_fft, hp.n_mels, max_bins);
        return false;
    }
    filters.data.resize(size_t(filters.n_mel) * size_t(filters.n_fft));
    if (!read_bytes(loader, filters.data.data(), filters.data.size() * sizeof(float))) {
        return short_read(func, "the filter bank");
    }

    int32_t n_window = 0;
    if (!read_value(loader, n_window)) return short_read(func, "the window length");
    // Zero is allowed and makes the front end use its own Hann table. The upper limit keeps the
    // padding around the window, (n_fft - n_window) / 2, from turning negative.
    if (n_window < 0 || n_window > hp.n_fft) {
        PARAKEET_LOG_ERROR("%s: invalid window length %d, expected 0 to n_fft = %d\n", func,
                           n_window, hp.n_fft);
        return false;
    }
    ctx.window.resize(size_t(n_window));
    if (!read_bytes(loader, ctx.window.data(), ctx.window.size() * sizeof(float))) {
        return short_read(func, "the window");
    }
    PARAKEET_LOG_INFO("%s: loaded window function with %d samples\n", func, n_window);

    // The count is at most 5 by the hyper-parameter check, so the file cannot ask for a large
    // buffer here.
    durations.resize(size_t(hp.n_tdt_durations));
    if (!read_bytes(loader, durations.data(), durations.size() * sizeof(uint32_t))) {
        return short_read(func, "the durations");
    }
    std::string line = "loaded tdt_durations: [";
    for (uint32_t duration : durations) line += std::to_string(duration) + " ";
    PARAKEET_LOG_INFO("%s: %s]\n", func, line.c_str());
    return true;
}

bool read_vocab(parakeet_model_loader* loader, parakeet_context& ctx, const char* func) {
    const int32_t n_vocab = ctx.model.hparams.n_vocab;
    int32_t n_pieces = 0;
    if (!read_value(loader, n_pieces)) return short_read(func, "the piece count");
    // The blank takes the id after the last piece, where the joint expects it.
    if (n_pieces != n_vocab) {
        PARAKEET_LOG_ERROR(
            "%s: invalid vocabulary: %d pieces in model file, expected n_vocab = %d\n", func,
            n_pieces, n_vocab);
        return false;
    }
    // The count now equals n_vocab, which lies between 1 and 8192, so the cast and the allocation
    // are bounded.
    std::vector<std::string> pieces(static_cast<size_t>(n_pieces));
    for (int32_t i = 0; i < n_pieces; ++i) {
        uint32_t length = 0;
        if (!read_value(loader, length)) return short_read(func, "a piece's length");
        // Must come before the resize: a length of 0xFFFFFFFF would otherwise ask for about 4 GB.
        if (length > kMaxPieceBytes) {
            PARAKEET_LOG_ERROR(
                "%s: invalid vocabulary: piece %d is %u bytes long, at most %u allowed\n", func, i,
                length, kMaxPieceBytes);
            return false;
        }
        pieces[i].resize(length);
        if (!read_bytes(loader, pieces[i].data(), length)) return short_read(func, "a piece");
        // An empty piece gets a warning but keeps its place in the list; dropping it would shift
        // the index of the pieces after it.
        if (length == 0)
            PARAKEET_LOG_WARN("%s: warning: empty-string token in vocab, i = %d\n", func, i);
    }
    parakeet_vocab_build(ctx.vocab, std::move(pieces), n_vocab);
    const parakeet_vocab& v = ctx.vocab;
    PARAKEET_LOG_INFO("%s: loaded vocab with %d tokens (blank_id=%d, unk=%d, bos=%d, eos=%d)\n",
                      func, n_pieces, v.token_blank, v.token_unk, v.token_bos, v.token_eos);
    return true;
}

// Creates every tensor of the table in the context of its buffer type and
// allocates one buffer per type.
bool create_tensors(parakeet_context& ctx, const char* func) {
    parakeet_model& model = ctx.model;
    const parakeet_hparams& hp = model.hparams;
    // Room for the tensor descriptions, 24 * 29 + 27 = 723 or more with 24 encoder layers. Each
    // context gets the full room, since one buffer type may end up with all the tensors.
    const size_t room = size_t(std::max(hp.n_audio_layer * 29 + 27, parakeet_tensor_count(hp)));
    const parakeet_buft_list candidates = parakeet_make_buft_list(ctx.params);

    // The last argument turns data allocation off: this context holds descriptions only. It serves
    // to try out placements and is freed when the function returns.
    ggml_init_params meta_params = {room * ggml_tensor_overhead(), nullptr, true};
    ggml_context_ptr meta(ggml_init(meta_params));
    if (!meta) throw std::runtime_error("failed to create ggml context");

    std::vector<std::pair<ggml_backend_buffer_type_t, ggml_context*>> contexts;
    // Finds the context of a buffer type or makes it on first use, so tensors of one type share a
    // context and later a single buffer.
    auto context_for = [&](ggml_backend_buffer_type_t buft) {
        for (auto& [type, c] : contexts) {
            if (type == buft) return c;
        }
        ggml_init_params params = {room * ggml_tensor_overhead(), nullptr, true};
        ggml_context* c = ggml_init(params);
        if (c == nullptr) throw std::runtime_error("failed to create ggml context");
        // The model takes ownership at once, so a throw later in the loop does not leak the
        // context. `contexts` keeps plain pointers for the lookup.
        model.ctxs.emplace_back(c);
        contexts.emplace_back(buft, c);
        return c;
    };

    // Sized before the loop, because the layer slots are filled by index.
    model.layers.assign(size_t(hp.n_audio_layer), {});
    model.lstm.assign(size_t(hp.n_pred_layers), {});
    // A table row with a layer scope is expanded once for each layer; any other row is made once,
    // as layer 0.
    for (const parakeet_tensor_info& info : parakeet_tensor_table()) {
        const int layers = info.scope == parakeet_tensor_scope::encoder_layer ? hp.n_audio_layer
                           : info.scope == parakeet_tensor_scope::lstm_layer  ? hp.n_pred_layers
                                                                              : 1;
        for (int layer = 0; layer < layers; ++layer) {
            int64_t ne[4];
            for (int i = 0; i < 4; ++i) ne[i] = parakeet_dim_value(info.extents[i], hp);
            const ggml_type type = parakeet_tensor_ggml_type(info.type, ctx.wtype, hp);
            // A first description of the tensor, needed because the choice of a buffer type takes
            // its shape and type into account, while the context it finally lives in depends on
            // that choice.
            ggml_tensor* t = ggml_new_tensor(meta.get(), type, info.n_dims, ne);

            ggml_backend_buffer_type_t buft =
                parakeet_select_buft(candidates, info.op, t, hp.n_audio_ctx);
            if (buft == nullptr) {
                throw std::runtime_error(
                    std::string("failed to find a compatible buffer type for parakeet tensor ") +
                    info.file_name);
            }
            // Copies type and shape into the chosen context. There is no data behind it until the
            // buffers are allocated below.
            ggml_tensor* placed = ggml_dup_tensor(context_for(buft), t);
            if (info.ggml_name != nullptr)
                ggml_set_name(placed, with_layer(info.ggml_name, layer).c_str());

            const std::string file_name = with_layer(info.file_name, layer);
            // The key is the name the file uses, by which the records are matched later. The slots
            // set next point to the same tensor, so data loaded through the map is what the graphs
            // see.
            model.tensors[file_name] = placed;
            if (info.model_slot != nullptr) model.*info.model_slot = placed;
            if (info.encoder_slot != nullptr) model.layers[layer].*info.encoder_slot = placed;
            if (info.lstm_slot != nullptr) model.lstm[layer].*info.lstm_slot = placed;
        }
    }

    for (auto& [buft, c] : contexts) {
        // Comes after the table loop because one call sizes the buffer for the whole context; a
        // tensor added afterwards would have no memory.
        ggml_backend_buffer_t buffer = ggml_backend_alloc_ctx_tensors_from_buft(c, buft);
        if (buffer == nullptr) {
            PARAKEET_LOG_ERROR("%s: failed to allocate the weights of buffer type %s\n", func,
                               ggml_backend_buft_name(buft));
            return false;
        }
        model.buffers.emplace_back(buffer);
        PARAKEET_LOG_INFO("%s: %12s total size = %8.2f MB\n", func,
                          ggml_backend_buffer_name(buffer),
                          double(ggml_backend_buffer_get_size(buffer)) / 1e6);
    }
    return true;
}

// Elements of a record's extents; false when the product leaves int64.
bool element_count(const int32_t (&ne)[4], int64_t& count) {
    // Expects extents of at least 1, which the caller has checked. Two extents near 2^31 still
    // fit, at about 2^62; a third can overflow and yields false.
    count = 1;
    for (int32_t extent : ne) {
        if (__builtin_mul_overflow(count, int64_t{extent}, &count)) return false;
    }
    return true;
}

bool read_tensors(parakeet_model_loader* loader, parakeet_context& ctx, size_t& total_bytes,
                  const char* func) {
    parakeet_model& model = ctx.model;
    std::set<std::string> seen;
    std::vector<uint8_t> scratch;
    while (true) {
        int32_t n_dims = 0;
        const size_t got = loader->read(loader->context, &n_dims, sizeof n_dims);
        // The file has no tensor count, so it may end just between two records: no bytes and end
        // of file. One to three bytes of the next record, or no bytes without end of file, is a
        // short read.
        if (got == 0 && loader->eof(loader->context)) break;
        if (got != sizeof n_dims) return short_read(func, "a tensor record");
        int32_t name_length = 0;
        int32_t ttype = 0;
        if (!read_value(loader, name_length) || !read_value(loader, ttype)) {
            return short_read(func, "a tensor record");
        }
        // Must precede the loop over the extents, which writes into an array of four.
        if (n_dims < 0 || n_dims > 4) {
            PARAKEET_LOG_ERROR("%s: invalid n_dims %d in model file (expected 0 <= n_dims <= 4)\n",
                               func, n_dims);
            return false;
        }
        if (name_length < 0 || name_length > kMaxTensorNameBytes) {
            PARAKEET_LOG_ERROR(
                "%s: invalid tensor name length %d in model file (expected 0 to %d)\n", func,
                name_length, kMaxTensorNameBytes);
            return false;
        }
        // Dimensions the record leaves out count as 1, as in ggml: a record of [640, 8] is
        // compared as [640, 8, 1, 1]. With n_dims = 0 it describes a single element.
        int32_t ne[4] = {1, 1, 1, 1};
        for (int i = 0; i < n_dims; ++i) {
            if (!read_value(loader, ne[i])) return short_read(func, "a tensor's extents");
        }
        std::string name(static_cast<size_t>(name_length), '\0');
        if (!read_bytes(loader, name.data(), name.size()))
            return short_read(func, "a tensor's name");

        // The range is tested first, because the size lookup indexes a table by type. A type of
        // size zero can hold no data and is refused too.
        if (ttype < 0 || ttype >= GGML_TYPE_COUNT || ggml_type_size(ggml_type(ttype)) == 0) {
            PARAKEET_LOG_ERROR("%s: tensor '%s' has invalid element type %d in model file\n", func,
                               name.c_str(), ttype);
            return false;
        }
        for (int32_t extent : ne) {
            if (extent < 1) {
                PARAKEET_LOG_ERROR("%s: tensor '%s' has invalid extent %d in model file\n", func,
                                   name.c_str(), extent);
                return false;
            }
        }
        const auto it = model.tensors.find(name);
        if (it == model.tensors.end()) {
            PARAKEET_LOG_ERROR("%s: unknown tensor '%s' in model file\n", func, name.c_str());
            return false;
        }
        ggml_tensor* tensor = it->second;
        int64_t n_elements = 0;
        // An overflowing product ends the test before the comparison, so a wrapped count cannot
        // match by chance.
        if (!element_count(ne, n_elements) || n_elements != ggml_nelements(tensor)) {
            PARAKEET_LOG_ERROR("%s: tensor '%s' has wrong size in model file\n", func,
                               name.c_str());
            PARAKEET_LOG_ERROR("%s: shape: [%d, %d, %d], expected: [%d, %d, %d]\n", func, ne[0],
                               ne[1], ne[2], int(tensor->ne[0]), int(tensor->ne[1]),
                               int(tensor->ne[2]));
            return false;
        }
        // Equal counts can hide a different layout: [512, 1024] and [1024, 512] both have 524288
        // elements.
        for (int i = 0; i < 4; ++i) {
            if (ne[i] != tensor->ne[i]) {
                PARAKEET_LOG_ERROR(
                    "%s: tensor '%s' has wrong shape in model file: got [%d, %d, %d, %d], expected "
                    "[%d, %d, %d, %d]\n",
                    func, name.c_str(), ne[0], ne[1], ne[2], ne[3], int(tensor->ne[0]),
                    int(tensor->ne[1]), int(tensor->ne[2]), int(tensor->ne[3]));
                return false;
            }
        }
        // The element count matches a tensor sized from checked
        // hyper-parameters, so this product cannot overflow.
        const size_t bytes = size_t(n_elements) * ggml_type_size(ggml_type(ttype)) /
                             size_t(ggml_blck_size(tensor->type));
        // The data step below stores exactly this many bytes, so they must equal the tensor's own
        // size. 1024 elements marked F32 come to 4096 bytes and are refused for an F16 tensor of
        // 2048.
        if (bytes != ggml_nbytes(tensor)) {
            PARAKEET_LOG_ERROR(
                "%s: tensor '%s' has wrong size in model file: got %zu, expected %zu\n", func,
                name.c_str(), bytes, ggml_nbytes(tensor));
            return false;
        }
        // With repeats refused, the number of records loaded equals the number of distinct tensors
        // filled. The completeness check at the end of the load depends on this.
        if (!seen.insert(name).second) {
            PARAKEET_LOG_ERROR("%s: tensor '%s' appears twice in model file\n", func, name.c_str());
            return false;
        }
        // Host memory is read into directly. Other buffers cannot be written through a pointer, so
        // the data passes through `scratch`, which is reused from record to record.
        if (ggml_backend_buffer_is_host(tensor->buffer)) {
            if (!read_bytes(loader, tensor->data, bytes))
                return short_read(func, "a tensor's data");
        } else {
            scratch.resize(bytes);
            if (!read_bytes(loader, scratch.data(), bytes))
                return short_read(func, "a tensor's data");
            ggml_backend_tensor_set(tensor, scratch.data(), 0, bytes);
        }
        total_bytes += bytes;
        ++model.n_loaded;
    }
    return true;
}

}  // namespace

bool parakeet_model_load(parakeet_model_loader* loader, parakeet_context* ctx_ptr) {
    const char* func = __func__;
    // Stages follow the file and build on one another: the hyper-parameters size what comes next,
    // the weight type is needed to create the tensors, and these must exist before records are
    // matched to them by name. A false return leaves the context partly filled. Failed allocations
    // and missing buffer types can throw, and nothing here catches them, so the caller has to.
    parakeet_context& ctx = *ctx_ptr;
    PARAKEET_LOG_INFO("%s: loading model\n", func);
    const int64_t t_start_us = ggml_time_us();
    ctx.t_start_us = t_start_us;

    uint32_t magic = 0;
    if (!read_value(loader, magic) || magic != kMagic) {
        PARAKEET_LOG_ERROR("%s: invalid model data (bad magic)\n", func);
        return false;
    }
    parakeet_hparams& hp = ctx.model.hparams;
    if (!read_header(loader, hp)) return false;
    if (!read_weight_type(ctx, func)) return false;

    std::vector<uint32_t> durations;
    if (!read_front_end(loader, ctx, durations, func)) return false;
    ctx.durations = std::move(durations);
    if (!read_vocab(loader, ctx, func)) return false;
    if (!create_tensors(ctx, func)) return false;

    size_t total_bytes = 0;
    if (!read_tensors(loader, ctx, total_bytes, func)) return false;
    PARAKEET_LOG_INFO("%s: model size    = %7.2f MB\n", func, double(total_bytes) / 1e6);

    // No tensors at all is accepted only if the loader allows it, and the tensors then exist
    // without data from the file. Some but not all is refused in either case.
    if (ctx.model.n_loaded == 0) {
        if (!loader->accept_no_tensors) {
            PARAKEET_LOG_ERROR("%s: no tensors loaded from model file\n", func);
            return false;
        }
        PARAKEET_LOG_WARN(
            "%s: WARN no tensors loaded from model file - assuming empty model for testing\n",
            func);
    } else if (size_t(ctx.model.n_loaded) != ctx.model.tensors.size()) {
        PARAKEET_LOG_ERROR(
            "%s: ERROR not all tensors loaded from model file - expected %zu, got %d\n", func,
            ctx.model.tensors.size(), ctx.model.n_loaded);
        return false;
    }
    // Marks the buffers as weights, which the ggml scheduler uses to prefer running an operation
    // on the backend that holds its weights.
    for (auto& buffer : ctx.model.buffers) {
        ggml_backend_buffer_set_usage(buffer.get(), GGML_BACKEND_BUFFER_USAGE_WEIGHTS);
    }
    ctx.t_load_us = ggml_time_us() - t_start_us;
    return true;
}
