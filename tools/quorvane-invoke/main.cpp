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

// What the command line asked for.
struct Invocation {
    std::optional<std::string> data, script, window, dialog, api_base, speech;
    std::vector<std::string> rest;
    bool test_sign_in = false;
};

// None on a usage error.
std::optional<Invocation> parse_arguments(int argc, char** argv) {
    Invocation args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (a == "--data") {
            if (!value(args.data)) return std::nullopt;
        } else if (a == "--script") {
            if (!value(args.script)) return std::nullopt;
        } else if (a == "--window") {
            if (!value(args.window)) return std::nullopt;
        } else if (a == "--dialog") {
            if (!value(args.dialog)) return std::nullopt;
        } else if (a == "--api-base") {
            if (!value(args.api_base)) return std::nullopt;
        } else if (a == "--test-sign-in") {
            args.test_sign_in = true;
        } else if (a == "--test-speech") {
            if (!value(args.speech)) return std::nullopt;
        } else {
            args.rest.push_back(a);
        }
    }
    if (!args.data) return std::nullopt;
    if (args.script ? !args.rest.empty() : (args.rest.empty() || args.rest.size() > 2)) return std::nullopt;
    return args;
}

// The local server's base and the test sign-in pass the test seams' own
// check; false, said on standard error, when they do not.
bool seams_pass(const Invocation& args) {
    if (!args.api_base && !args.test_sign_in) return true;
    std::vector<std::string> seams{"quorvane-invoke"};
    if (args.api_base) seams.insert(seams.end(), {"--api-base", *args.api_base});
    if (args.test_sign_in) seams.push_back("--test-sign-in");
    if (auto checked = app::read_test_seams(seams, true); !checked) {
        std::fprintf(stderr, "quorvane-invoke: %s\n", checked.error().c_str());
        return false;
    }
    return true;
}

// Every event line emitted, printed on standard error and kept, so a script
// can wait for one.
class Heard {
public:
    void hear(std::string line) {
        std::cerr << line << '\n' << std::flush;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }

    // Whether a line holding `text` was printed within 30 s.
    bool await(const std::string& text) {
        std::unique_lock lock(mutex_);
        std::size_t seen = 0;
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (; seen < lines_.size(); ++seen)
                if (lines_[seen].find(text) != std::string::npos) return true;
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Kept alive by the app's sink: an event may come after the last reply.
std::shared_ptr<Heard> hear_events(invoke::App& app) {
    auto heard = std::make_shared<Heard>();
    app.events.on_emit([heard](const dispatch::RecordingEventSink::Emitted& e) { heard->hear(e.line()); });
    return heard;
}

// The set-up against the data folder; false, said on standard error, when
// it fails.
bool wired(invoke::App& app, const Invocation& args) {
    std::string failed = invoke::wire(app, *args.data,
                                      args.dialog ? std::optional<std::filesystem::path>(*args.dialog) : std::nullopt,
                                      args.api_base.value_or(""),
                                      args.speech ? std::optional<std::filesystem::path>(*args.speech) : std::nullopt,
                                      args.test_sign_in);
    if (failed.empty()) return true;
    std::fprintf(stderr, "quorvane-invoke: %s\n", failed.c_str());
    return false;
}

// Takes stopped by the last commands report their end after the reply.
int settled(invoke::App& app, bool ok) {
    if (auto dictation = app.states.get<dictation::pipeline::DictationState>()) dictation->wait_finishers();
    return ok ? 0 : 1;
}

// A script line: its first word and the rest ("{}" when empty); none for a
// blank line or a comment.
struct ScriptLine {
    std::string command;
    std::string payload;
};

std::optional<ScriptLine> script_line(const std::string& line) {
    auto start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') return std::nullopt;
    auto end = line.find_first_of(" \t", start);
    std::string command = line.substr(start, end - start);
    std::string payload = end == std::string::npos ? "" : line.substr(end + 1);
    auto first = payload.find_first_not_of(" \t\r");
    payload = first == std::string::npos ? "{}" : payload.substr(first);
    return ScriptLine{std::move(command), std::move(payload)};
}

// Runs each line of the script in turn; whether every reply and every
// awaited event came.
bool run_script(invoke::App& app, std::istream& in, const std::string& label, Heard& heard) {
    bool all_ok = true;
    std::string text;
    while (std::getline(in, text)) {
        auto line = script_line(text);
        if (!line) continue;
        if (line->command == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(line->payload.c_str(), nullptr, 10)));
            continue;
        }
        if (line->command == "await") {
            if (!heard.await(line->payload)) {
                std::fprintf(stderr, "quorvane-invoke: no event held %s\n", line->payload.c_str());
                all_ok = false;
            }
            continue;
        }
        all_ok = print(run_one(app, line->command, line->payload, label)) && all_ok;
    }
    return all_ok;
}

int run_invoke(int argc, char** argv) {
    // The command runner is a test seam: its crash points follow the environment.
    if (!quorvane_support::faults::arm_from_environment()) return usage();
    const auto args = parse_arguments(argc, argv);
    if (!args) return usage();
    const std::string label = args->window.value_or("main");
    if (!seams_pass(*args)) return 2;

    // The command runner is a test seam: the sync client's lock order is checked.
    sync::lock_rank::arm();
    // Kept alive until the process ends, as the application keeps its own:
    // the set-up starts background work (the re-embed sweep at launch, the
    // reminder thread) that reaches the states and events after the last
    // reply, and nothing here can stop and join all of it. main ends the
    // process without destructors, so the app is never torn down under them.
    invoke::App& app = *new invoke::App;
    const auto heard = hear_events(app);
    if (!wired(app, *args)) return 2;

    if (!args->script) {
        const auto& rest = args->rest;
        return settled(app, print(run_one(app, rest[0], rest.size() > 1 ? rest[1] : "{}", label)));
    }
    std::ifstream in(*args->script);
    if (!in) {
        std::fprintf(stderr, "quorvane-invoke: cannot read %s\n", args->script->c_str());
        return 2;
    }
    return settled(app, run_script(app, in, label, *heard));
}

}  // namespace

int main(int argc, char** argv) {
    const int code = run_invoke(argc, argv);
    // The reminder thread may be in a pass: end without running static
    // destructors under it, as the application does.
    std::fflush(nullptr);
    std::_Exit(code);
}
