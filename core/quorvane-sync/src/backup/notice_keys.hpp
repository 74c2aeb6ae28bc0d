// The notices module's reading of a stored key or pairing session, shared by
// its sources.
#pragma once

#include "quorvane_storage/sqlite.hpp"
#include "quorvane_sync/backup/notices.hpp"

namespace quorvane_sync::backup::notices::detail {

// A blob of exactly 16 bytes; anything else is the corrupt-data error "an
// account notice key is not 16 bytes".
SyncResult<NoticeKey> notice_key_of(const quorvane_storage::Value& stored);

}  // namespace quorvane_sync::backup::notices::detail
