// quorvane-invoke --data DIR [--window LABEL] [--dialog PATH] COMMAND ['JSON']
// quorvane-invoke --data DIR [--window LABEL] [--dialog PATH] --script FILE
//
// --test-speech FILE decodes every take with the scripted speech engine,
// which answers the file's lines in turn. A script line "pause MS" waits
// that many milliseconds; "await TEXT" waits (at most 30 s, else the run
// fails) until an event line holding TEXT was printed, so a dictation take
// records until it has heard enough. Before it
// ends, the runner waits for every dictation take to finish, so the events
// of the takes it stopped are printed.
//
// --dialog PATH answers every file dialog (export, import) with PATH;
// without it every dialog is cancelled. --api-base http://127.0.0.1:PORT
// (or http://[::1]:PORT) points the service clients at a local server;
// without it none is reached. --test-sign-in (only beside such a base)
// signs in through the test providers the local server plays, with keys on
// the session bus's Secret Service.
// Runs the set-up against DIR, dispatches each command through the
// dispatcher the front end uses and prints each reply on one line of
// standard output, exactly as the page would receive it; every event emitted
// is printed as one JSON line on standard error. Exits 0 when every reply is
// a success, 1 when one is an error, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/test_seams.hpp"
#include "quorvane_support/faults.hpp"
#include "dictation/pipeline/dictation_state.hpp"
#include "dispatch/dispatcher.hpp"
#include "sync/lock_rank.hpp"
#include "wiring.hpp"

namespace {

using namespace quorvane;

int usage() {
    std::fprintf(stderr,
                 "usage: quorvane-invoke --data DIR [--window LABEL] [--dialog PATH] COMMAND ['JSON']\n"
                 "       quorvane-invoke --data DIR [--window LABEL] [--dialog PATH] --script FILE\n");
    return 2;
}

dispatch::Reply run_one(invoke::App& app, const std::string& command, std::string payload,
                        const std::string& window) {
    auto promise = std::make_shared<std::promise<dispatch::Reply>>();
    auto future = promise->get_future();
    dispatch::guarded(app.dispatcher,
                      dispatch::Call{command, dispatch::Payload::json(std::move(payload)), window,
                                     dispatch::Responder([promise](dispatch::Reply r) {
                                         promise->set_value(std::move(r));
                                     })});
    return future.get();
}

bool print(const dispatch::Reply& reply) {
    std::cout << reply.json << '\n' << std::flush;
    return reply.ok;
}

int run_invoke(int argc, char** argv) {
    // The command runner is a test seam: its crash points follow the environment.
    if (!quorvane_support::faults::arm_from_environment()) return usage();
    std::optional<std::string> data, script, window, dialog, api_base, speech;
    std::vector<std::string> rest;
    bool test_sign_in = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--data") {
            if (!value(data)) return usage();
        } else if (a == "--script") {
            if (!value(script)) return usage();
        } else if (a == "--window") {
            if (!value(window)) return usage();
        } else if (a == "--dialog") {
            if (!value(dialog)) return usage();
        } else if (a == "--api-base") {
            if (!value(api_base)) return usage();
        } else if (a == "--test-sign-in") {
            test_sign_in = true;
        } else if (a == "--test-speech") {
            if (!value(speech)) return usage();
        } else {
            rest.push_back(a);
        }
    }
    if (!data) return usage();
    if (script ? !rest.empty() : (rest.empty() || rest.size() > 2)) return usage();
    const std::string label = window.value_or("main");
    if (api_base || test_sign_in) {
        std::vector<std::string> seams{"quorvane-invoke"};
        if (api_base) seams.insert(seams.end(), {"--api-base", *api_base});
        if (test_sign_in) seams.push_back("--test-sign-in");
        if (auto checked = app::read_test_seams(seams, true); !checked) {
            std::fprintf(stderr, "quorvane-invoke: %s\n", checked.error().c_str());
            return 2;
        }
    }

    // The command runner is a test seam: the sync client's lock order is checked.
    sync::lock_rank::arm();
    // Kept alive until the process ends, as the application keeps its own:
    // the set-up starts background work (the re-embed sweep at launch, the
    // reminder thread) that reaches the states and events after the last
    // reply, and nothing here can stop and join all of it. main ends the
    // process without destructors, so the app is never torn down under them.
    invoke::App& app = *new invoke::App;
    struct Heard {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
    };
    auto heard = std::make_shared<Heard>();
    app.events.on_emit([heard](const dispatch::RecordingEventSink::Emitted& e) {
        const std::string line = e.line();
        std::cerr << line << '\n' << std::flush;
        std::lock_guard lock(heard->mutex);
        heard->lines.push_back(line);
        heard->changed.notify_all();
    });
    const auto await = [heard](const std::string& text) {
        std::unique_lock lock(heard->mutex);
        std::size_t seen = 0;
        return heard->changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (; seen < heard->lines.size(); ++seen)
                if (heard->lines[seen].find(text) != std::string::npos) return true;
            return false;
        });
    };
    if (std::string failed = invoke::wire(app, *data, dialog ? std::optional<std::filesystem::path>(*dialog) : std::nullopt,
                                          api_base.value_or(""),
                                          speech ? std::optional<std::filesystem::path>(*speech) : std::nullopt,
                                          test_sign_in);
        !failed.empty()) {
        std::fprintf(stderr, "quorvane-invoke: %s\n", failed.c_str());
        return 2;
    }

    // Takes stopped by the last commands report their end after the reply.
    const auto settled = [&app](bool ok) {
        if (auto dictation = app.states.get<dictation::pipeline::DictationState>()) dictation->wait_finishers();
        return ok ? 0 : 1;
    };
    if (!script) {
        return settled(print(run_one(app, rest[0], rest.size() > 1 ? rest[1] : "{}", label)));
    }

    std::ifstream in(*script);
    if (!in) {
        std::fprintf(stderr, "quorvane-invoke: cannot read %s\n", script->c_str());
        return 2;
    }
    bool all_ok = true;
    std::string line;
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        auto end = line.find_first_of(" \t", start);
        std::string command = line.substr(start, end - start);
        std::string payload = end == std::string::npos ? "" : line.substr(end + 1);
        auto first = payload.find_first_not_of(" \t\r");
        payload = first == std::string::npos ? "{}" : payload.substr(first);
        if (command == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(payload.c_str(), nullptr, 10)));
            continue;
        }
        if (command == "await") {
            if (!await(payload)) {
                std::fprintf(stderr, "quorvane-invoke: no event held %s\n", payload.c_str());
                all_ok = false;
            }
            continue;
        }
        all_ok = print(run_one(app, command, payload, label)) && all_ok;
    }
    return settled(all_ok);
}

}  // namespace

int main(int argc, char** argv) {
    const int code = run_invoke(argc, argv);
    // The reminder thread may be in a pass: end without running static
    // destructors under it, as the application does.
    std::fflush(nullptr);
    std::_Exit(code);
}
