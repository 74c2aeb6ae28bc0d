// One ONNX Runtime session on the CPU, as the text models run: the CPU
// provider alone with no memory arena, graph optimisation level 3 (basic,
// extended and layout; not "all"), the given intra-op threads and one
// inter-op thread.
//
// The model's input names are checked at open against the expected list,
// same names in the same order: inputs are bound by name, so a renamed,
// missing or extra input means a different model. Runs are serialised by the
// session's lock; inputs are checked and built before it is taken. A run
// that fails in an unforeseen way while holding the lock poisons the
// session: every later run fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_ml/error.hpp"

namespace quorvane_ml {

struct SessionInput {
    std::string name;
    std::vector<std::int64_t> values;  // rows × length, row after row
};

struct SessionOutput {
    std::vector<std::size_t> shape;
    std::vector<float> values;
};

class OnnxSession {
public:
    static MlResult<OnnxSession> open_with_threads(const std::string& path,
                                                   const std::vector<std::string>& expected_inputs,
                                                   std::size_t intra_op_threads);

    // Runs the model on i64 inputs of shape [rows, length]; the first output,
    // which must be a CPU tensor of f32.
    MlResult<SessionOutput> run(const std::vector<SessionInput>& inputs, std::size_t rows,
                                std::size_t length) const;

    const std::string& path() const;
    const std::vector<std::string>& input_names() const;
    const std::vector<std::string>& output_names() const;

    OnnxSession(OnnxSession&&) noexcept;
    OnnxSession& operator=(OnnxSession&&) noexcept;
    ~OnnxSession();

    struct State;

private:
    explicit OnnxSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// "[1, 256, 384]": how shapes and name lists appear in messages.
std::string format_list(const std::vector<std::size_t>& values);
std::string format_list(const std::vector<std::string>& values);

}  // namespace quorvane_ml
