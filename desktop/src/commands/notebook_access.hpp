// Notebook access for every notebook command: finding the open notebook (and
// the question pipeline's hooks), reading on its reader, the door admission
// that travels with the blocking work, and the conversions of ids and storage
// failures into the bridge's error.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include <quorvane_storage/domain.hpp>
#include <quorvane_storage/error.hpp>

#include "ask/embedding.hpp"
#include "dto/read.hpp"
#include "dispatch/invocation.hpp"
#include "error/bridge_error.hpp"
#include "error/conversions.hpp"
#include "offload/off_thread.hpp"
#include "quorvane_support/result.hpp"
#include "state/notebook_state.hpp"

namespace quorvane::commands {

using dispatch::Answer;
using dispatch::Invocation;
using error::BridgeError;
using quorvane_storage::domain::Uuid;
using state::NotebookState;
template <class T>
using BridgeResult = quorvane_support::Result<T, BridgeError>;

// The registered notebook. When the notebook did not open at start-up only
// the closed-notebook state exists: the command answers Panicked, as a
// command whose state is missing does, but as a typed failure that is logged
// as a warning "app"/"state_missing", never as a panic.
BridgeResult<std::shared_ptr<NotebookState>> notebook_of(const Invocation& call);

// The question pipeline's hooks, or process-wide ones that do nothing when
// none are registered (a set-up without the pipeline, as some tests are).
std::shared_ptr<ask::AskState> ask_of(const Invocation& call);

// An "id" argument: InvalidArgument "id" with the quoted text followed by
// " is not a hyphenated UUID".
BridgeResult<Uuid> parse_id(std::string_view text);

inline BridgeError storage(const quorvane_storage::StorageError& e) { return error::from_storage(e); }

// Runs a storage read on the notebook's reader; its failure becomes Storage.
template <class Read>
auto on_reader(NotebookState& notebook, Read&& read) {
    return notebook.with_reader(std::forward<Read>(read)).map_error(storage);
}

// Host clock in milliseconds since 1970, as the trash takes it.
std::int64_t millis(quorvane_storage::domain::Timestamp at);

// Adapts a record reader of the dto module to the dispatcher's argument
// reading, whose failure is the reader's message.
template <class Reader>
auto record(Reader reader) {
    return [reader](const nlohmann::json& value) {
        auto read = reader(value);
        using T = std::decay_t<decltype(*read)>;
        using R = quorvane_support::Result<T, std::string>;
        if (!read) return R(quorvane_support::fail(read.error().message));
        return R(std::move(read).value());
    };
}

// Runs a door command's blocking work on the blocking pool; the admission
// token ends with the work, whatever it returned, so the door counts the
// write as landed only once everything of it is done.
template <class Work>
auto writing(state::WriteInFlight token, Work&& work) {
    return offload::off_thread([token = std::make_shared<state::WriteInFlight>(std::move(token)),
                                work = std::forward<Work>(work)]() mutable {
        auto result = work();
        token.reset();
        return result;
    });
}

}  // namespace quorvane::commands
