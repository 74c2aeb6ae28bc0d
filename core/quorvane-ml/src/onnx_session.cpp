/*
 * Loads an ONNX model on the CPU and runs it on two-dimensional batches of 64-bit integers,
 * returning the first output as floats. Opening fixes the session options and then holds the
 * model's declared inputs against the expected list. A run checks sizes and wraps the caller's
 * values as tensors without copying, then takes a lock that lets one inference through at a time.
 * Exceptions from the runtime come back as MlError values that name the model's path or report
 * that there was no usable output.
 */
#include "quorvane_ml/onnx_session.hpp"

#include <algorithm>
#include <mutex>

#include <cpu_provider_factory.h>
#include <onnxruntime_cxx_api.h>

namespace quorvane_ml {

using quorvane_support::fail;

// Lives behind a pointer because a mutex cannot be moved while an OnnxSession can. A moved-from
// session has no State, so its accessors and run must not be called.
struct OnnxSession::State {
    std::string path;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::mutex lock;
    bool poisoned = false;  // guarded by lock
    std::unique_ptr<Ort::Session> session;
};

namespace {

// One runtime environment for the process: ONNX Runtime allows a single one,
// and it outlives every session.
Ort::Env& environment() {
    static Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "quorvane");
    return env;
}

MlError step_error(const std::string& path, const char* step, const std::exception& e) {
    return MlError::onnx(path + ": " + step + ": " + e.what());
}

}  // namespace

std::string format_list(const std::vector<std::size_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

// Quotes make an empty name or a stray space visible in an error message: two inputs print as
// ["input_ids", "attention_mask"].
std::string format_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + values[i] + "\"";
    }
    return out + "]";
}

OnnxSession::OnnxSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because State is complete only in this source file, and destroying it through its
// owning pointer needs the full type.
OnnxSession::OnnxSession(OnnxSession&&) noexcept = default;
OnnxSession& OnnxSession::operator=(OnnxSession&&) noexcept = default;
OnnxSession::~OnnxSession() = default;

const std::string& OnnxSession::path() const { return state_->path; }
const std::vector<std::string>& OnnxSession::input_names() const { return state_->inputs; }
const std::vector<std::string>& OnnxSession::output_names() const { return state_->outputs; }

MlResult<OnnxSession> OnnxSession::open_with_threads(const std::string& path,
                                                     const std::vector<std::string>& expected,
                                                     std::size_t threads) {
    auto state = std::make_unique<State>();
    state->path = path;
    // Names the action under way so that the single handler below can say which one failed; set it
    // before each new call that may throw.
    const char* step = "creating the session builder";
    try {
        Ort::SessionOptions options;
        step = "pinning the CPU execution provider";
        options.DisableCpuMemArena();
        // The 0 turns off the provider's own memory arena, in agreement with the option set just
        // before.
        Ort::ThrowOnError(OrtSessionOptionsAppendExecutionProvider_CPU(options, 0));
        step = "fixing the graph optimisation level";
        options.SetGraphOptimizationLevel(ORT_ENABLE_LAYOUT);
        step = "pinning intra-op threads";
        // ONNX Runtime reads 0 as leave to choose a thread count itself, so 0 is raised to 1 to
        // keep the count fixed.
        options.SetIntraOpNumThreads(static_cast<int>(std::max<std::size_t>(threads, 1)));
        step = "pinning inter-op threads";
        options.SetInterOpNumThreads(1);
        step = "loading the model";
        state->session = std::make_unique<Ort::Session>(environment(), path.c_str(), options);

        step = "reading the model's inputs and outputs";
        Ort::AllocatorWithDefaultOptions allocator;
        for (std::size_t i = 0; i < state->session->GetInputCount(); ++i) {
            // The returned name is freed at the end of the statement, so emplace_back has to copy
            // it into a string here.
            state->inputs.emplace_back(state->session->GetInputNameAllocated(i, allocator).get());
        }
        for (std::size_t i = 0; i < state->session->GetOutputCount(); ++i) {
            state->outputs.emplace_back(state->session->GetOutputNameAllocated(i, allocator).get());
        }
    } catch (const std::exception& e) {
        return fail(step_error(path, step, e));
    }
    // Order counts as well as spelling: the expected names in a different order are refused too.
    if (state->inputs != expected) {
        return fail(MlError::onnx(path + " declares inputs " + format_list(state->inputs) + ", expected " +
                                  format_list(expected) +
                                  "; model inputs are bound by name, so a renamed, missing or extra input "
                                  "means a different model"));
    }
    // run takes the front of this list without looking, so a model without outputs has to be
    // stopped here.
    if (state->outputs.empty()) return fail(MlError::no_output());
    return OnnxSession(std::move(state));
}

MlResult<SessionOutput> OnnxSession::run(const std::vector<SessionInput>& inputs, std::size_t rows,
                                         std::size_t length) const {
    State& s = *state_;
    const std::size_t expected = rows * length;
    for (const SessionInput& input : inputs) {
        // With 3 rows of length 128, each input must hold exactly 384 values.
        if (input.values.size() != expected) {
            return fail(MlError::onnx(s.path + ": input `" + input.name + "` has " +
                                      std::to_string(input.values.size()) + " elements, expected " +
                                      std::to_string(expected) + " (" + std::to_string(rows) + " \u00d7 " +
                                      std::to_string(length) + ")"));
        }
    }

    std::vector<Ort::Value> tensors;
    // These pointers borrow from the strings in `inputs`, which stay in place until the call
    // returns.
    std::vector<const char*> names;
    try {
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
        const std::int64_t shape[2] = {static_cast<std::int64_t>(rows), static_cast<std::int64_t>(length)};
        for (const SessionInput& input : inputs) {
            // The tensor borrows the caller's values, which outlive the run.
            tensors.push_back(Ort::Value::CreateTensor<std::int64_t>(
                memory, const_cast<std::int64_t*>(input.values.data()), input.values.size(), shape, 2));
            names.push_back(input.name.c_str());
        }
    } catch (const std::exception& e) {
        return fail(MlError::onnx(s.path + ": building an input tensor: " + e.what()));
    }

    // Taken after the tensors are built, so threads wait only for the inference itself and the
    // copying of its output. It is held until the function returns.
    std::lock_guard guard(s.lock);
    if (s.poisoned) {
        return fail(MlError::onnx(s.path + ": the session mutex is poisoned \u2014 an earlier run panicked"));
    }
    std::vector<Ort::Value> outputs;
    const char* first_output = s.outputs.front().c_str();
    try {
        outputs = s.session->Run(Ort::RunOptions{nullptr}, names.data(), tensors.data(), tensors.size(),
                                 &first_output, 1);
    } catch (const Ort::Exception& e) {
        // An error the runtime reports itself leaves the session usable. This handler must stay
        // ahead of the next one: Ort::Exception derives from std::exception and would otherwise
        // poison the session.
        return fail(MlError::onnx(s.path + ": running inference: " + e.what()));
    } catch (const std::exception& e) {
        // After any other exception the session's condition is unknown, so later runs are refused;
        // nothing clears the flag.
        s.poisoned = true;
        return fail(MlError::onnx(s.path + ": running inference: " + e.what()));
    } catch (...) {
        s.poisoned = true;
        return fail(MlError::onnx(s.path + ": running inference: an unknown failure"));
    }

    try {
        if (outputs.empty() || !outputs.front().IsTensor()) return fail(MlError::no_output());
        const Ort::Value& out = outputs.front();
        const auto info = out.GetTensorTypeAndShapeInfo();
        // The values are read below as plain floats through a direct pointer, so another element
        // type or memory on another device cannot be accepted.
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return fail(MlError::no_output());
        if (out.GetTensorMemoryInfo().GetDeviceType() != OrtMemoryInfoDeviceType_CPU) {
            return fail(MlError::no_output());
        }
        SessionOutput result;
        // A negative dimension becomes 0, since a cast to an unsigned type would make it enormous.
        for (std::int64_t d : info.GetShape()) result.shape.push_back(d < 0 ? 0 : static_cast<std::size_t>(d));
        const std::size_t count = info.GetElementCount();
        const float* data = out.GetTensorData<float>();
        // A null pointer is acceptable for an output with no elements, where nothing is read.
        if (data == nullptr && count > 0) return fail(MlError::no_output());
        // The copy is needed because `outputs` releases the tensor's memory on return.
        result.values.assign(data, data + count);
        return result;
    } catch (const std::exception&) {
        return fail(MlError::no_output());
    }
}

}  // namespace quorvane_ml
