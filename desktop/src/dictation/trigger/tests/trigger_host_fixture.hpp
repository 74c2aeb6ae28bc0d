// A trigger over the headless desktop, its event loop running on a thread
// of its own, and every emit kept.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "diag/log.hpp"
#include "dictation/trigger/host.hpp"
#include "shell/headless/headless_platform.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::dictation::trigger {

struct Emitted {
    std::string event;
    std::string target;
    std::string payload;
};

class TriggerHostTest : public ::testing::Test {
protected:
    template <class F>
    auto on_loop(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto answer = task.get_future();
        platform.post([&task] { task(); });
        return answer.get();
    }
    void SetUp() override {
        static quorvane::testing::TempFolder folder;
        if (!diag::installed())
            diag::install(diag::Log::start(folder.path() / "logs", std::nullopt, {}));
        platform.observe_emits([this](const std::string& event, const shell::Target& target,
                                      const std::string& payload) {
            std::lock_guard lock(mutex);
            emitted.push_back(
                {event, target.kind == shell::Target::Kind::Window ? target.label : "*", payload});
            changed.notify_all();
        });
        loop = std::thread([this] { platform.run(shell::Hooks{}); });
        while (!platform.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host = TriggerHost::create(platform, shell_state);
    }
    void TearDown() override {
        on_loop([this] { host->stop_listening(); });
        host.reset();
        platform.request_exit(0);
        loop.join();
    }

    std::vector<Emitted> events(std::string_view prefix) {
        std::lock_guard lock(mutex);
        std::vector<Emitted> out;
        for (const Emitted& e : emitted)
            if (e.event.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    bool wait_for(std::function<bool()> done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, quorvane::testing::kWaitLimit, [&] {
            lock.unlock();
            const bool ok = done();
            lock.lock();
            return ok;
        });
    }
    std::string log() {
        std::ifstream in(diag::installed()->folder() / "diagnostic.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    shell::headless::HeadlessPlatform platform;
    std::shared_ptr<shell::ShellState> shell_state = std::make_shared<shell::ShellState>();
    std::thread loop;
    std::shared_ptr<TriggerHost> host;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Emitted> emitted;
};

}  // namespace quorvane::dictation::trigger
