// A shared stop or cancel flag: raised from any thread, read without locks.
#pragma once

#include <atomic>
#include <memory>

namespace quorvane::sync_client {

using Flag = std::shared_ptr<std::atomic<bool>>;

inline Flag fresh_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace quorvane::sync_client
