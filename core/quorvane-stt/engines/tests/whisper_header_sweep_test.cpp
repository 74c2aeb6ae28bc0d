// Every field of the generated whisper model's header set to values at and
// past its extremes, each copy opened through the shim in a child process:
// the file check refuses what the library's loader would abort on, so no
// child dies of a signal. The short form sweeps a few values a field and
// every weight type; QUORVANE_WHISPER_SWEEP=whole sweeps every value below
// against every field (the soak run).
#include <gtest/gtest.h>
#include <qv_whisper.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine_models.hpp"
#include "quorvane_stt/whisper_engine.hpp"

namespace {

std::string sweep_fixture() {
    std::ifstream in(stt_testing::whisper_model(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int32_t read_i32(const std::string& bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// A header field: its name and byte offset in the fixture.
struct Field {
    std::string name;
    std::size_t at;
};

std::vector<Field> header_fields(const std::string& bytes) {
    static const char* const hyper[] = {"n_vocab",     "n_audio_ctx", "n_audio_state", "n_audio_head",
                                        "n_audio_layer", "n_text_ctx", "n_text_state", "n_text_head",
                                        "n_text_layer", "n_mels",      "ftype"};
    std::vector<Field> fields;
    for (std::size_t i = 0; i < std::size(hyper); ++i) fields.push_back({hyper[i], 4 + 4 * i});
    fields.push_back({"filter mels", 48});
    fields.push_back({"filter bins", 52});
    const std::size_t words = 56 + static_cast<std::size_t>(read_i32(bytes, 48)) *
                                       static_cast<std::size_t>(read_i32(bytes, 52)) * 4;
    fields.push_back({"vocabulary size", words});
    fields.push_back({"first word's length", words + 4});
    // The first tensor: dimensions, name length, type, then its extents.
    const std::size_t tensor = bytes.find("encoder.positional_embedding") - 4 * 2 - 12;
    fields.push_back({"first tensor's dimensions", tensor});
    fields.push_back({"first tensor's name length", tensor + 4});
    fields.push_back({"first tensor's type", tensor + 8});
    fields.push_back({"first tensor's first extent", tensor + 12});
    fields.push_back({"first tensor's second extent", tensor + 16});
    return fields;
}

// A child that opens the file through the shim and ends, whatever the shim
// answered; -1 when none could be started.
pid_t open_in_child(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        qv_whisper* handle = qv_whisper_open(path.c_str(), 0);
        ::_exit(handle != nullptr ? 0 : 1);
    }
    return child;
}

// The signal that ended the child, 0 when it exited.
int ending_signal(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Children loading at once: a load takes most of a second, mostly alone.
constexpr std::size_t kChildrenAtOnce = 6;

TEST(WhisperHeaderSweep, no_extreme_header_value_kills_the_loader) {
    quorvane_stt::WhisperEngine::silence_logs();
    const std::string sound = sweep_fixture();
    ASSERT_GT(sound.size(), 1'000'000u);
    const char* mode = std::getenv("QUORVANE_WHISPER_SWEEP");
    const bool whole = mode != nullptr && std::string(mode) == "whole";

    std::vector<std::int32_t> few = {INT_MIN, -1, 0, 1, 3, 1 << 20, INT_MAX};
    std::vector<std::int32_t> many = {INT_MIN, INT_MIN + 1, -65536, -256, -2, -1, 0, 1, 2, 3, 4, 5, 7, 8,
                                      15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 255, 256, 257, 511, 512,
                                      999, 1000, 1001, 1024, 4095, 4096, 1 << 14, (1 << 14) + 1, 1 << 15,
                                      1 << 16, (1 << 16) + 1, 1 << 20, (1 << 20) + 1, 1 << 24, 1 << 30,
                                      INT_MAX - 1, INT_MAX};
    const auto& values = whole ? many : few;

    struct Case {
        std::string what;
        std::size_t at;
        std::int32_t value;
    };
    std::vector<Case> cases;
    for (const Field& field : header_fields(sound)) {
        const std::int32_t original = read_i32(sound, field.at);
        std::vector<std::int32_t> tried(values);
        for (const std::int32_t step : {-1, 1}) tried.push_back(original + step);
        tried.push_back(original * 2);
        for (const std::int32_t value : tried)
            if (value != original) cases.push_back({field.name, field.at, value});
    }
    // Every weight type the format can name, and their quantisation-version
    // forms, in both forms of the sweep.
    for (std::int32_t ftype = 0; ftype <= 40; ++ftype)
        for (const std::int32_t version : {0, 1000, 2000})
            if (ftype + version != 1) cases.push_back({"ftype", 44, ftype + version});

    int refused = 0, opened = 0;
    for (std::size_t first = 0; first < cases.size(); first += kChildrenAtOnce) {
        const std::size_t end = std::min(cases.size(), first + kChildrenAtOnce);
        std::vector<std::pair<pid_t, std::string>> children;
        for (std::size_t i = first; i < end; ++i) {
            std::string bytes = sound;
            std::memcpy(bytes.data() + cases[i].at, &cases[i].value, sizeof cases[i].value);
            const std::string path =
                stt_testing::temp_file("swept-" + std::to_string(i - first) + ".bin", bytes);
            (qv_whisper_check_file(path.c_str(), nullptr) == 0 ? opened : refused) += 1;
            const pid_t child = open_in_child(path);
            ASSERT_GT(child, 0) << "no child could be started";
            children.emplace_back(child, path);
        }
        for (std::size_t i = first; i < end; ++i) {
            const auto& [child, path] = children[i - first];
            const int signal = ending_signal(child);
            EXPECT_EQ(signal, 0) << cases[i].what << " = " << cases[i].value << " killed the loader (signal "
                                 << signal << ")";
            std::remove(path.c_str());
        }
    }
    std::cout << cases.size() << " copies: " << refused << " refused, " << opened << " passed the check\n";
}

}  // namespace
