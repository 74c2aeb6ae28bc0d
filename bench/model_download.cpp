// The model download pipeline on loopback: one file (1 GiB unless given)
// served by the service fake's download host, fetched fresh and resumed
// from half its size through the store's own transfer, beside `curl -o`
// against the same server; then the same file hashed through the digest
// memo beside `sha256sum`. Each line gives milliseconds and kB/s.
//
//   bench_model_download [bytes=1073741824]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dispatch/events.hpp"
#include "dispatch/state_registry.hpp"
#include "models/digest.hpp"
#include "models/download.hpp"
#include "models/hash_memo.hpp"
#include "models/model_files.hpp"
#include "quorvane_stt/catalogue.hpp"
#include "service_fake.hpp"

// Serves a generated file from a local fake service and times several ways of fetching and hashing
// it. The main function makes the file, enters its size and digest in the pins, points the store
// at the fake through an environment variable, and then downloads, resumes, runs curl and hashes
// in turn. The order matters: the resumed download leaves the installed file that the hashing
// steps read. External programs go through run, which passes them this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a program with its output discarded; true when it exited 0.
bool run(std::vector<std::string> argv) {
    // Holds pointers into the strings of argv, which must stay in place until the spawn call
    // returns. The closing null marks the end of the list.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects output and error in the child only; the benchmark's own output stays as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned =
        ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code is meaningful only after a normal exit, so a program killed by a signal counts
    // as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of `bytes` made of one random MiB repeated, written in MiB pieces.
void make_file(const fs::path& path, std::uint64_t bytes) {
    std::mt19937_64 random(7);
    std::string block(1 << 20, '\0');
    for (auto& b : block) b = static_cast<char>(random() & 0xff);
    FILE* out = std::fopen(path.c_str(), "wb");
    for (std::uint64_t left = bytes; left > 0;) {
        // The last piece may be shorter: 2,621,440 bytes are written as two full MiB and one half.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        std::fwrite(block.data(), 1, n, out);
        left -= n;
    }
    std::fclose(out);
}

// Prepares the partial file for the resume test. It copies at most the given number of bytes and
// stops early if the source ends first.
void copy_prefix(const fs::path& from, const fs::path& to, std::uint64_t bytes) {
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t left = bytes; left > 0;) {
        const auto n =
            std::fread(buffer.data(), 1, std::min<std::uint64_t>(left, buffer.size()), in);
        // Without this exit a short source would loop forever, since left would no longer shrink.
        if (n == 0) break;
        std::fwrite(buffer.data(), 1, n, out);
        left -= n;
    }
    std::fclose(in);
    std::fclose(out);
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Bytes per millisecond equal kB per second with 1,000 bytes to the kB: 1,073,741,824 bytes in
// 2,000 ms print as 536871. A time of zero prints a rate of 0 instead of dividing by it.
void report(const char* what, double ms, std::uint64_t bytes, bool ok) {
    std::printf("%-34s %10.1f ms %10.0f kB/s%s\n", what, ms,
                ms > 0 ? static_cast<double>(bytes) / ms : 0.0, ok ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : (1ULL << 30);
    std::string pattern = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so it needs the writable string and not
    // a constant.
    const fs::path dir = ::mkdtemp(pattern.data());
    const fs::path source = dir / "served.bin";
    make_file(source, bytes);

    const auto& model = *quorvane_stt::catalogue::model_for("whisper-base");
    auto pins = quorvane::models::Pins::built_in();
    // Replaces the built-in size and digest with those of the generated file. Entry 0 has to
    // belong to the model picked above for these values to apply to its download.
    pins.speech[0].bytes = bytes;
    pins.speech[0].sha256 = *quorvane::models::sha256_of(source);

    quorvane::testing::ServiceFake service;
    service.downloads().serve_file(std::string(model.file), source);
    const std::string base = service.base() + "/ggml/v1";
    ::setenv("QUORVANE_STT_MODEL_BASE", base.c_str(), 1);

    quorvane::dispatch::StateRegistry states;
    quorvane::dispatch::NullEventSink events;
    auto state = std::make_shared<quorvane::models::ModelState>(dir / "data", pins);
    states.manage(state);
    const fs::path installed = state->dir / std::string(model.file);
    std::printf("%llu bytes from %s\n", static_cast<unsigned long long>(bytes), base.c_str());

    auto start = Clock::now();
    auto fresh = quorvane::models::download_speech({states, events}, state, model, "button");
    report("store transfer, fresh", ms_since(start), bytes, static_cast<bool>(fresh));

    // Removes the finished file so the second transfer has something to do, then puts the first
    // half where a partial download is kept.
    fs::remove(installed);
    copy_prefix(source, quorvane::models::partial_path(installed), bytes / 2);
    start = Clock::now();
    auto resumed = quorvane::models::download_speech({states, events}, state, model, "button");
    // Counts only the bytes still to fetch, so the rate is not inflated by the half already there.
    // Subtracting also suits odd sizes: of 5 bytes, 2 are copied and 3 fetched.
    report("store transfer, resumed from 50%", ms_since(start), bytes - bytes / 2,
           static_cast<bool>(resumed));

    const fs::path by_curl = dir / "curl.bin";
    start = Clock::now();
    // With -f curl exits with an error on an HTTP failure; otherwise a saved error page would pass
    // as a good download. The time includes starting the process.
    const bool curled =
        run({"curl", "-s", "-f", "-o", by_curl.string(), base + "/" + std::string(model.file)});
    report("curl -o", ms_since(start), bytes, curled);

    quorvane::models::HashMemo memo;
    start = Clock::now();
    auto hashed = memo.sha256(installed);
    report("HashMemo, first read", ms_since(start), bytes, static_cast<bool>(hashed));
    start = Clock::now();
    // Same memo and same unchanged file as before, so this shows the cost of a repeated question.
    // The rate is still worked out from the full size and is not a reading speed.
    auto again = memo.sha256(installed);
    report("HashMemo, memoised", ms_since(start), bytes, static_cast<bool>(again));
    start = Clock::now();
    const bool summed = run({"sha256sum", installed.string()});
    report("sha256sum", ms_since(start), bytes, summed);

    std::error_code ec;
    fs::remove_all(dir, ec);
    // Failures of curl or sha256sum show up in their own lines but do not change the exit code.
    return fresh && resumed && hashed ? 0 : 1;
}
