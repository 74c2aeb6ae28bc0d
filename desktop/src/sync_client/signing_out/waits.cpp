/*
 * Runs a cycle or a relay call on a detached thread and waits for it no longer than the limit. The
 * thread shares ownership of the promise, so it can finish after the caller has moved on.
 */
#include "sync_client/signing_out/waits.hpp"

#include <future>
#include <thread>

#include "sync_client/drive/commands.hpp"
#include "sync_client/drive/cycle.hpp"
#include "sync_client/relay/relay_http.hpp"

namespace quorvane::sync_client::signing_out {

CycleRun sync_now_cycle() {
    return [](const States& three) {
        (void)sync_now_answer(three, three.sync->api_base());
    };
}

// Returns the same way for a finished cycle and a timeout, so the caller has to read the notebook
// again.
void one_cycle_within(const States& three, const CycleRun& cycle, Millis limit) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([three, cycle, done] {
        cycle(three);
        done->set_value();
    }).detach();
    (void)ended.wait_for(limit);
}

bool take_row_within(const std::shared_ptr<auth::AuthState>& auth, const std::string& api_base,
                     const std::string& row, Millis limit) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> taken = answer->get_future();
    std::thread([auth, api_base, row, answer] {
        auto made = relay::client_with_margin(*auth, api_base, 0);
        if (!made) return answer->set_value(false);
        const relay::RelayHttp prompt = std::move(*made).without_retries();
        answer->set_value(static_cast<bool>(prompt.remove_device(relay::wire::RelayDeviceId{row})));
    }).detach();
    // False also stands for a missing client or a timeout, after which the request may still reach
    // the relay. `get` runs only once the answer is ready, so it does not block.
    return taken.wait_for(limit) == std::future_status::ready && taken.get();
}

}  // namespace quorvane::sync_client::signing_out
