// What the model-store tests share: a store over small generated files
// whose pins are computed here, the fake's download host behind the
// download base, bounds scaled down, and the log records written since the
// fixture began.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "app/model_hooks.hpp"
#include "diag/log.hpp"
#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "models/digest.hpp"
#include "models/model_state.hpp"
#include "service_fake.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::models::testing {

using quorvane::testing::DownloadAnswer;
using quorvane::testing::ServiceFake;
using quorvane::testing::TempFolder;
using Kind = DownloadAnswer::Kind;

// The sequence std::mt19937 yields for a seed is fixed by the standard, so the same size and seed
// give the same bytes on each run. A digest taken from one call therefore stays valid for the
// whole test.
inline std::string generated(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
    return bytes;
}

inline std::string sha_hex(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex_final();
}

// The store pointer stays null until SetUp has worked out the pins, so final_file(), base_pin()
// and the other helpers that go through it can be used only from the test body on.
class ModelStore : public ::testing::Test {
protected:
    static constexpr std::size_t kSize = 600 * 1024;

    TempFolder temp;
    ServiceFake service;
    dispatch::StateRegistry states;
    dispatch::RecordingEventSink events;
    std::string speech_bytes = generated(kSize, 1);
    std::string cleanup_bytes = generated(kSize / 2, 2);
    std::shared_ptr<ModelState> state;
    // Byte offset in the shared log file at which this test's own records begin.
    std::uint64_t log_from = 0;

    void SetUp() override {
        // One log per process, in a folder that outlives every test.
        static TempFolder logs;
        if (!diag::installed()) diag::install(diag::Log::start(logs.path(), std::nullopt, {}));
        // A suite's tests share the process, and so the log's allowance of
        // records of one kind a minute.
        diag::installed()->forget_counts_for_tests();
        // Read after the install above, since log_file() asks the installed log for its folder.
        log_from = quorvane::testing::read_file(log_file()).size();
        Pins pins = Pins::built_in();
        pins.speech[0].bytes = speech_bytes.size();  // whisper-base
        pins.speech[0].sha256 = sha_hex(speech_bytes);
        pins.cleanup.bytes = cleanup_bytes.size();
        pins.cleanup.sha256 = sha_hex(cleanup_bytes);
        using std::chrono::milliseconds;
        // Three short waits, so a transfer fails on its fourth attempt in a row that adds nothing
        // to the partial file.
        FetchLimits limits{{milliseconds(10), milliseconds(20), milliseconds(40)},
                           milliseconds(2000),
                           milliseconds(1000)};
        state = std::make_shared<ModelState>(temp.path(), pins, limits);
        states.manage(state);
        // The speech engine and local clean-up hear of the store's files as
        // in the application.
        app::connect_model_hooks(states);
        service.downloads().serve(pins.speech[0].file, speech_bytes);
        service.downloads().serve(pins.cleanup.file, cleanup_bytes);
        ::setenv("QUORVANE_STT_MODEL_BASE", (service.base() + "/ggml/v1//").c_str(), 1);
    }
    // The environment belongs to the whole process: a base left set would send later tests to this
    // fixture's download host.
    void TearDown() override { ::unsetenv("QUORVANE_STT_MODEL_BASE"); }

    dispatch::Services app() { return {states, events}; }
    const Pinned& base_pin() const { return state->pins.speech[0]; }
    std::filesystem::path final_file() const { return state->dir / base_pin().file; }
    // The suffix is appended to the full name, so "model.bin" becomes "model.bin.partial"; using
    // "/" would make it a child path instead.
    std::filesystem::path partial_file() const {
        auto p = final_file();
        p += ".partial";
        return p;
    }
    // Lays down the start of a file before a fetch, so that the fetch has something to resume. The
    // folder is made first because the store may not have created it yet.
    void write_partial(const std::string& bytes) {
        std::filesystem::create_directories(state->dir);
        quorvane::testing::write_file(partial_file(), bytes);
    }
    static std::filesystem::path log_file() {
        return diag::installed()->folder() / "diagnostic.log";
    }

    // The records "AREA.NAME" written since the fixture began, each as its
    // fields ("key=whisper-base ms=3 ...").
    std::vector<std::string> records(const std::string& area_name) const {
        // The log may only grow during a test: substr throws if the file is now shorter than
        // log_from.
        const auto text = quorvane::testing::read_file(log_file()).substr(log_from);
        std::vector<std::string> out;
        std::size_t at = 0;
        while (at < text.size()) {
            auto end = text.find('\n', at);
            // A last line without a newline is still read; the step to end + 1 then ends the loop.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            const auto found = line.find(" " + area_name);
            // The name must end the line or be followed by a space, so "download.done" does not
            // match a record named "download.done2".
            if (found != std::string::npos && (found + 1 + area_name.size() == line.size() ||
                                               line[found + 1 + area_name.size()] == ' ')) {
                // The 2 skips the spaces before and after the name. When the name ends the line
                // that lands one past the end, and the clamp turns it into an empty field list.
                std::string fields =
                    line.substr(std::min(line.size(), found + 2 + area_name.size()));
                // Drops a leading run field, so "run=7 key=a" is returned as "key=a" and tests can
                // compare the rest.
                if (fields.rfind("run=", 0) == 0)
                    fields = fields.substr(std::min(fields.size(), fields.find(' ') + 1));
                out.push_back(fields);
            }
            at = end + 1;
        }
        return out;
    }
    // Padding both sides with spaces makes this a whole-field match: "ms=3" is found in "key=a
    // ms=3" but not in "key=a ms=30".
    static bool has(const std::string& record, const std::string& field) {
        return (" " + record + " ").find(" " + field + " ") != std::string::npos;
    }

    std::vector<nlohmann::json> payloads(std::string_view event) const {
        std::vector<nlohmann::json> out;
        for (const auto& e : events.named(event)) out.push_back(e.payload());
        return out;
    }
    // The payload as sent, keys in their order.
    std::string sent(std::string_view event, std::size_t from_end = 0) const {
        const auto all = events.named(event);
        // With three events, from_end 0 gives the last and 2 the first; 3 gives an empty string
        // rather than a read out of range.
        if (all.size() <= from_end) return {};
        return all[all.size() - 1 - from_end].payload_json;
    }
    std::string first_sent(std::string_view event) const {
        const auto all = events.named(event);
        return all.empty() ? std::string() : all.front().payload_json;
    }
    // Each payload of the event must hold a string under "phase"; this has no fallback for one
    // that lacks it.
    std::vector<std::string> phases(std::string_view event) const {
        std::vector<std::string> out;
        for (const auto& p : payloads(event)) out.push_back(p["phase"]);
        return out;
    }
};

}  // namespace quorvane::models::testing
