// The three states a sync flow starts from, declared without their headers:
// a flow's header names them by reference and leaves the definitions to its
// source (sync_state.hpp defines SyncState and the States bundle).
#pragma once

namespace quorvane::auth {
class AuthState;
}
namespace quorvane::state {
class NotebookState;
}
namespace quorvane::sync_client {
class SyncState;
struct States;
}  // namespace quorvane::sync_client
