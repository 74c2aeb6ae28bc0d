// The relay client on loopback: 10,000 sealed ops (256-byte bodies unless
// given) pushed in batches of 256 and pulled back in pages of 512 through
// RelayHttp against the service fake's relay routes (bearer token, device
// proof and all), beside the same calls on the in-process fake relay the
// routes serve. Each line gives milliseconds, ops per second and sealed
// bytes per second; the last lines give the time the client spends writing
// push bodies and reading pull answers (JSON and base64), and its share of
// the loopback time.
//
//   bench_relay_http [ops=10000] [body_bytes=256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "auth/auth_api.hpp"
#include "auth/device_binding.hpp"
#include "auth/keyring.hpp"
#include "fake_relay.hpp"
#include "relay_routes.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "sync_client/relay/relay_http.hpp"
#include "sync_client/relay/wire_bodies.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = quorvane_sync::relay;
using quorvane::sync_client::relay::RelayHttp;

// The default 10,000 ops need 40 pushes: 39 full batches and a last one of 16.
constexpr std::size_t kBatch = 256;
constexpr std::uint32_t kPage = 512;

std::vector<wire::SealedOp> make_ops(std::size_t count, std::size_t body_bytes) {
    std::vector<wire::SealedOp> ops(count);
    for (std::size_t i = 0; i < count; ++i) {
        ops[i].body.resize(body_bytes);
        // The pattern is repeatable between runs: op 1 has 31 + 14 = 45 at byte 2. It also repeats
        // every 256 ops, so bodies alone do not tell ops apart.
        for (std::size_t b = 0; b < body_bytes; ++b) ops[i].body[b] = static_cast<std::uint8_t>((i * 31 + b * 7) & 0xFF);
        // Writes the eight bytes of i twice, lowest first, each xored with its position. For i =
        // 258 byte 0 is 2, byte 1 is 1 ^ 1 = 0 and byte 8 is 2 ^ 8 = 10. The first eight bytes
        // determine i, so every op has a different idem.
        for (std::size_t b = 0; b < 16; ++b) ops[i].idem[b] = static_cast<std::uint8_t>((i >> (8 * (b % 8))) ^ b);
    }
    return ops;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
    double push_ms = 0;
    double pull_ms = 0;
    std::size_t pulled = 0;
};

// Pushes every op in batches and pulls them all back in pages.
Run exercise(const wire::SyncRelay& relay, const std::vector<wire::SealedOp>& ops) {
    // Both relays go through this same code, so their figures can be compared directly. Any
    // failure ends the process with status 1, so a Run that is returned covers a complete push and
    // pull.
    Run run;
    // Registered before the clock starts; both the pushes and the pulls carry this device.
    auto device = relay.register_device(std::vector<std::uint8_t>{1, 2, 3});
    if (!device) {
        std::fprintf(stderr, "register_device failed: %s\n", device.error().debug().c_str());
        std::exit(1);
    }
    auto start = Clock::now();
    for (std::size_t at = 0; at < ops.size(); at += kBatch) {
        wire::PushRequest request{*device, {}, {}};
        // The min stops the last batch at the end of ops: starting at 9,984 of 10,000, it takes 16
        // instead of running past the vector.
        request.ops.assign(ops.begin() + static_cast<std::ptrdiff_t>(at),
                           ops.begin() + static_cast<std::ptrdiff_t>(std::min(ops.size(), at + kBatch)));
        if (!relay.push(request)) {
            std::fprintf(stderr, "push failed\n");
            std::exit(1);
        }
    }
    // This includes copying ops into each request, a cost that is the same for both relays.
    run.push_ms = ms_since(start);
    start = Clock::now();
    // Starts from a default cursor, then passes back the one each page returns. has_more alone
    // ends the loop, not an empty or short page.
    wire::Cursor cursor{};
    for (;;) {
        auto page = relay.pull(wire::PullRequest{*device, std::nullopt, cursor, kPage});
        if (!page) {
            std::fprintf(stderr, "pull failed: %s\n", page.error().debug().c_str());
            std::exit(1);
        }
        // Only the number of ops is kept; their contents are not compared with what was pushed.
        run.pulled += page->ops.size();
        cursor = page->cursor;
        if (!page->has_more) break;
    }
    run.pull_ms = ms_since(start);
    return run;
}

void line(const char* what, double ms, std::size_t ops, std::size_t bytes) {
    std::printf("%-34s %9.1f ms %11.0f ops/s %9.1f MB/s\n", what, ms, ops / (ms / 1000.0), bytes / (ms / 1000.0) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
    const std::size_t body_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    const auto ops = make_ops(count, body_bytes);
    // Counts 16 bytes per op on top of the body: 256 becomes 272, or 2,720,000 for the default
    // 10,000 ops.
    const std::size_t sealed_bytes = count * (body_bytes + 16);

    quorvane::testing::ServiceFake service;
    quorvane::shell::headless::HeadlessPlatform platform;
    quorvane::auth::Keyring keychain(platform, "app.quorvane.desktop@bench");
    auto binding = quorvane::auth::DeviceBinding::load_or_create(keychain);
    quorvane::auth::AuthApi api{quorvane::auth::Endpoint{service.base(), "linux"}};
    auto signed_in = api.login("google", "t", std::nullopt, false, false,
                               quorvane::auth::DeviceBlock{"Bench", "linux", "desktop", binding->public_key()});
    if (!binding || !signed_in) {
        std::fprintf(stderr, "cannot sign in to the service fake\n");
        return 1;
    }
    // std::get throws std::bad_variant_access if the login ended in anything other than a Session.
    const std::string token =
        std::get<quorvane::auth::LoginOutcome::Session>(signed_in->value).response.tokens.access_token;
    RelayHttp http(service.base(), "linux", *binding, token, nullptr);

    std::printf("%zu ops of %zu sealed bytes, batches of %zu, pages of %u\n", count, body_bytes, kBatch, kPage);
    const Run over_http = exercise(http, ops);

    // A relay object of its own, separate from the service's, so the in-process run does not pull
    // back the ops pushed over HTTP.
    quorvane::testing::FakeRelay memory([] { return std::int64_t{1'750'000'000'000}; });
    const auto view = memory.account("bench");
    const Run in_process = exercise(view, ops);

    line("push, RelayHttp on loopback", over_http.push_ms, count, sealed_bytes);
    line("push, in-process fake relay", in_process.push_ms, count, sealed_bytes);
    // The op rate uses the number pulled, but the byte rate uses the total pushed, so the two
    // agree only when everything came back.
    line("pull, RelayHttp on loopback", over_http.pull_ms, over_http.pulled, sealed_bytes);
    line("pull, in-process fake relay", in_process.pull_ms, in_process.pulled, sealed_bytes);

    // The client's own JSON and base64 work on the same ops, timed alone.
    std::vector<std::string> pages;
    {
        // Pulls everything a second time, untimed, to keep the raw answers. Decoding can then be
        // measured below without any network time.
        wire::Cursor cursor{};
        for (;;) {
            // The device id is written out because exercise() does not return the one it
            // registered.
            const std::string query = "device=fake-device-1&cursor=" + cursor.to_token() + "&limit=" + std::to_string(kPage);
            auto got = http.send_within(quorvane::sync_client::relay::RelayMethod::Get, "/v1/sync/pull", query,
                                        std::nullopt, std::nullopt, std::chrono::seconds(30),
                                        quorvane::sync_client::relay::kLargeCap);
            if (!got) return 1;
            auto page = quorvane::sync_client::relay::read_pull_answer(got->body);
            if (!page) return 1;
            // The body is moved only after read_pull_answer has parsed it; the loop still needs
            // that page for its cursor and has_more.
            pages.push_back(std::move(got->body));
            cursor = page->cursor;
            if (!page->has_more) break;
        }
    }
    auto start = Clock::now();
    // Adding up the sizes gives the printed JSON total and keeps the result of each push_body call
    // in use.
    std::size_t written = 0;
    for (std::size_t at = 0; at < ops.size(); at += kBatch) {
        // Batches are cut as in exercise(), so the bodies match the timed pushes in number and op
        // count. The copying into request is again inside the measured time.
        wire::PushRequest request{{"fake-device-1"}, {}, {}};
        request.ops.assign(ops.begin() + static_cast<std::ptrdiff_t>(at),
                           ops.begin() + static_cast<std::ptrdiff_t>(std::min(ops.size(), at + kBatch)));
        written += quorvane::sync_client::relay::push_body(request).size();
    }
    const double encode_ms = ms_since(start);
    start = Clock::now();
    std::size_t read_ops = 0;
    // Each body was already parsed successfully when it was collected, so the result is used here
    // without another check.
    for (const auto& page : pages) read_ops += quorvane::sync_client::relay::read_pull_answer(page)->ops.size();
    const double decode_ms = ms_since(start);
    // The share compares this separate timing with the whole loopback push: 5 ms of writing beside
    // a 50 ms push prints 10%.
    std::printf("%-34s %9.1f ms (%zu bytes of JSON), %4.1f%% of the loopback push\n", "client: push bodies written",
                encode_ms, written, 100.0 * encode_ms / over_http.push_ms);
    std::printf("%-34s %9.1f ms (%zu ops), %4.1f%% of the loopback pull\n", "client: pull answers read", decode_ms,
                read_ops, 100.0 * decode_ms / over_http.pull_ms);
    // The exit status is 0 only if both relays returned as many ops as were pushed, so a script
    // can notice a short or overlong pull.
    return over_http.pulled == count && in_process.pulled == count ? 0 : 1;
}
