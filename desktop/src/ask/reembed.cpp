#include "ask/reembed.hpp"

#include <atomic>

namespace quorvane::ask {

namespace {
std::atomic<std::uint64_t> started{0};
}

void start_reembed(dispatch::Services, models::SearchPack) { started.fetch_add(1); }

std::uint64_t reembeds_started() { return started.load(); }

}  // namespace quorvane::ask
