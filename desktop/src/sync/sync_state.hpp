// The sync client's state: no sync threads run until the sync client is built.
#pragma once

namespace quorvane::sync {

struct SyncState {};

}  // namespace quorvane::sync
