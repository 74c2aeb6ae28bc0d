/*
 * Runs uploads against a fake service whose replies are scripted and whose received requests are
 * read back as visits. The fixture supplies a bound device, one second of sound and a ready upload
 * that the tests then alter. A scripted reply answers one post; with none waiting, the fake
 * answers with its own transcript. The body layout, the header order and the parsing of
 * Retry-After are checked by plain tests that need no service.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "auth/keyring.hpp"
#include "service_fake.hpp"
#include "shell/headless/headless_platform.hpp"
#include "stt_cloud/client.hpp"
#include "stt_cloud/multipart.hpp"
#include "stt_cloud/renew.hpp"
#include "stt_routes.hpp"

namespace quorvane::stt_cloud {
namespace {

using quorvane::testing::SttReply;
using quorvane::testing::SttVisit;
using Clock = std::chrono::steady_clock;

constexpr const char* kId = "0a5e6a0c-8d1f-4b7e-9c9e-1f2a3b4c5d6e";

// A sine of height 0.3, well inside [-1, 1]; 0.05 radians a sample is about 127 Hz at 16 kHz.
std::vector<float> speech(std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return out;
}

// Members are built in the order they are declared, and that order matters: the keyring needs the
// platform and the service's address, the binding needs the keyring, and the transport needs the
// stop flag.
class CloudClient : public ::testing::Test {
protected:
    quorvane::testing::ServiceFake service;
    shell::headless::HeadlessPlatform platform;
    auth::Keyring keyring = auth::Keyring::for_api_base(platform, service.base());
    auth::DeviceBinding binding = *auth::DeviceBinding::load_or_create(keyring);
    std::vector<float> samples = speech(16'000);
    // Shared with the transport, so a test can stop a post that is already under way.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    HttpCloudTransport transport{stop};

    // Gives the fake the public half of the key behind the proofs that `upload` attaches.
    void SetUp() override { service.stt().trust(binding.public_key()); }

    // The samples are a span over the fixture's vector, so the upload must not outlive the
    // fixture. No renewer is set, so a 401 is final unless the test adds one.
    CloudUpload upload() {
        CloudUpload u;
        u.recording_id = kId;
        u.base = service.base();
        u.samples = samples;
        u.vocabulary = "alpha, beta\tgamma";
        u.language = "en";
        u.bearer = "token-1";
        u.proof = proof_by(binding);
        u.consent = Consent::Allowed;
        return u;
    }
    std::vector<SttVisit> visits() { return service.stt().visits(); }
};

TEST_F(CloudClient, the_request_is_what_the_service_reads) {
    auto u = upload();
    // Extra slashes at the end of the base must not show up in the request's target, which is
    // checked below.
    u.base += "//";
    auto answer = transcribe_cloud(transport, u);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->text, "hello from the fake");
    EXPECT_EQ(answer->language, "en");
    EXPECT_EQ(answer->model, "cloud");
    EXPECT_FALSE(answer->notebook_reset);

    const auto seen = visits();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].problem, "");
    EXPECT_EQ(seen[0].request.target, "/v1/stt");
    EXPECT_EQ(seen[0].request.header("authorization"), "Bearer token-1");
    EXPECT_EQ(seen[0].request.header("x-quorvane-recording-id"), kId);
    ASSERT_EQ(seen[0].parts.size(), 4u);
    // The comma and the tab in the vocabulary have each collapsed into a single space, and 16,000
    // samples at 16 kHz are written as 1.000 seconds. The order of the fields is checked as well.
    const std::pair<std::string, std::string> fields[] = {
        {"prompt", "alpha beta gamma"}, {"language", "en"}, {"client_duration_seconds", "1.000"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[0].parts[i].name, fields[i].first);
        EXPECT_EQ(seen[0].parts[i].content, fields[i].second);
    }
    // This needs a system where libopus and libogg can be opened; when encoding fails, the
    // recording goes out as audio.wav instead.
    EXPECT_EQ(seen[0].parts[3].filename, "audio.ogg");
    EXPECT_EQ(seen[0].parts[3].content_type, "audio/ogg");
    EXPECT_TRUE(seen[0].parts[3].content.starts_with("OggS"));
}

TEST(Multipart, the_body_is_laid_out_byte_for_byte) {
    const std::uint8_t audio[] = {'R', 'I', 'F', 'F'};
    // A blank language and a zero duration are left out rather than sent empty, so the file is the
    // only part.
    auto request = quorvane_stt::CloudRequest::build(
        audio, "", quorvane_stt::CloudHints::from_settings("", " ", 0.0));
    request.file_content_type = "audio/wav";
    auto form = multipart(request, kBoundary);
    EXPECT_EQ(form.content_type, "multipart/form-data; boundary=quorvanedesktopboundary");
    EXPECT_EQ(form.body,
              "--quorvanedesktopboundary\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"audio\"\r\n"
              "Content-Type: audio/wav\r\n\r\n"
              "RIFF\r\n--quorvanedesktopboundary--\r\n");

    // With two hints there are two text parts ahead of the file, the prompt before the duration,
    // and 2.5 is written with three decimals.
    request = quorvane_stt::CloudRequest::build(
        audio, "audio.wav", quorvane_stt::CloudHints::from_settings("x", "", 2.5));
    request.file_content_type = "audio/wav";
    EXPECT_TRUE(
        multipart(request, kBoundary)
            .body.starts_with(
                "--quorvanedesktopboundary\r\nContent-Disposition: form-data; "
                "name=\"prompt\"\r\n\r\nx\r\n--quorvanedesktopboundary\r\nContent-"
                "Disposition: form-data; name=\"client_duration_seconds\"\r\n\r\n2.500\r\n"));
}

TEST(RequestHeaders, go_in_their_order_with_the_proof_last) {
    const std::string body = "0123";
    // The request points to `body` instead of holding a copy, so the string has to stay alive
    // while the headers are made.
    PostRequest r{
        "u", "tok", kId, &body, "multipart/form-data; boundary=b", "v=1 ts=1 jti=j sig=s"};
    // Comparing whole vectors makes the order count and lets an extra header fail the test. The
    // content length is the size of the four-byte body.
    EXPECT_EQ(request_headers(r), (std::vector<std::string>{
                                      "authorization: Bearer tok",
                                      "user-agent: QuorvaneDesktop/" QUORVANE_VERSION " (linux)",
                                      "x-quorvane-client: desktop",
                                      "x-quorvane-platform: linux",
                                      "accept: application/json",
                                      "content-type: multipart/form-data; boundary=b",
                                      std::string("x-quorvane-recording-id: ") + kId,
                                      "content-length: 4",
                                      "x-quorvane-device-proof: v=1 ts=1 jti=j sig=s",
                                  }));
}

TEST(RetryAfter, only_plain_seconds_count) {
    // One leading plus and blanks around the digits are accepted; a sign, letters, a control
    // character or an HTTP date give no value. 18446744073709551616 is 2^64, one more than 64 bits
    // hold, and must be refused rather than wrap to 0.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"+120", 120},
        {" 7\t", 7},
        {"12a", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"3\x7f", std::nullopt},
    };
    for (const auto& [value, seconds] : cases)
        EXPECT_EQ(retry_after_seconds(value), seconds) << value;
}

TEST_F(CloudClient, each_refusal_says_what_to_do) {
    const std::string busy = R"({"code":"upstream_rate_limited","retry_after":30})";
    const std::string busy_no_wait = R"({"code":"upstream_rate_limited","retry_after":0})";
    const std::string busy_bare = R"({"code":"upstream_rate_limited"})";
    // Each row holds a scripted reply, the upload's limit and the error expected. For a 429 the
    // wait comes from the body (30 s), or else from the header ("+120" gives 120 s); a zero or
    // unreadable wait becomes "shortly". For a 413 the lower of the upload's limit and the
    // service's is named: 9000 is shown as 4765, while 3600 stays. The last row is one byte over
    // the reply cap.
    struct Case {
        SttReply reply;
        std::uint32_t limit;
        std::string kind;
        std::string message;
        bool bad_audio = false;
    } cases[] = {
        {{429, busy, {}},
         3600,
         "voiceBusy",
         "voiceBusy: the transcription service is busy — try again in 30 s"},
        {{429, busy_no_wait, {}},
         3600,
         "voiceBusy",
         "voiceBusy: the transcription service is busy — try again shortly"},
        {{429, busy_bare, {{"Retry-After", "+120"}}},
         3600,
         "voiceBusy",
         "voiceBusy: the transcription service is busy — try again in 120 s"},
        {{429, busy_bare, {{"Retry-After", "12a"}}},
         3600,
         "voiceBusy",
         "voiceBusy: the transcription service is busy — try again shortly"},
        {{413, "{}", {}},
         9000,
         "voiceTooLong",
         "voiceTooLong: the server would not take that recording — cloud transcription takes up to "
         "4765 seconds "
         "here, and on-device transcription has no limit"},
        {{413, "{}", {}},
         3600,
         "voiceTooLong",
         "voiceTooLong: the server would not take that recording — cloud transcription takes up to "
         "3600 seconds "
         "here, and on-device transcription has no limit"},
        {{422, R"({"code":"bad_audio"})", {}},
         3600,
         "stt",
         "speech: cloud transcription was refused (422)",
         true},
        {{422, R"({"code":"other"})", {}},
         3600,
         "stt",
         "speech: cloud transcription was refused (422)"},
        {{408, "", {}}, 3600, "stt", "speech: cloud transcription was refused (408)"},
        {{403, "", {}},
         3600,
         "auth",
         "auth: the server would not accept this device for cloud transcription — on-device "
         "transcription still "
         "works"},
        {{401, "", {}},
         3600,
         "auth",
         "auth: your session expired — sign in again to keep transcribing in the cloud"},
        {{503, "", {}},
         3600,
         "stt",
         "speech: cloud transcription: cloud transcription failed (retryable)"},
        {{200, "not json", {}},
         3600,
         "stt",
         "speech: cloud transcription: cloud transcription failed"},
        {{200, R"({"words":"x"})", {}},
         3600,
         "stt",
         "speech: cloud transcription: cloud transcription failed"},
        {{200, std::string(kReplyCap + 1, ' '), {}},
         3600,
         "network",
         "network: the reply was larger than 1 MiB"},
    };
    for (auto& c : cases) {
        service.stt().script(c.reply);
        auto u = upload();
        u.cloud_limit_seconds = c.limit;
        auto answer = transcribe_cloud(transport, u);
        ASSERT_FALSE(answer) << c.message;
        EXPECT_EQ(answer.error().kind(), c.kind) << c.message;
        EXPECT_EQ(answer.error().display(), c.message);
        // This flag is all that tells the two 422 rows apart, since their messages are the same.
        EXPECT_EQ(answer.error().bad_audio(), c.bad_audio) << c.message;
    }
    for (const auto& v : visits()) EXPECT_EQ(v.problem, "");
}

TEST_F(CloudClient, one_renewal_after_a_401_and_both_posts_carry_a_proof) {
    std::vector<std::string> stale;
    auto u = upload();
    // Records the bearer it is handed, so the test can count renewals and see that the refused
    // token was passed.
    u.renew = [&](const std::string& bearer) -> RenewOutcome {
        stale.push_back(bearer);
        return Renewed{"token-2"};
    };
    // Only the first post is refused; the second finds no script and gets the fake's transcript.
    service.stt().script({401, "{}", {}});
    auto answer = transcribe_cloud(transport, u);
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(answer->text, "hello from the fake");
    EXPECT_EQ(stale, std::vector<std::string>{"token-1"});
    auto seen = visits();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].problem, "");
    EXPECT_EQ(seen[1].problem, "");
    EXPECT_EQ(seen[1].request.header("authorization"), "Bearer token-2");
    // The body is the same in both posts, so differing proofs show that a new one is made for
    // each.
    EXPECT_NE(seen[0].request.header("x-quorvane-device-proof"),
              seen[1].request.header("x-quorvane-device-proof"));

    // Two refusals in a row: the first leads to a renewal, the second ends the upload.
    service.stt().script({401, "{}", {}});
    service.stt().script({401, "{}", {}});
    answer = transcribe_cloud(transport, u);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(),
              "auth: your session expired — sign in again to keep transcribing in the cloud");
    // `u` still holds token-1, so this upload renewed once as well: one call from the first upload
    // and one from this one.
    EXPECT_EQ(stale.size(), 2u) << "the second 401 is not renewed again";

    // When the renewal itself fails, its own error reaches the user in place of the expired
    // session message.
    u.renew = [](const std::string&) -> RenewOutcome {
        return error::BridgeError::offline("could not reach the server");
    };
    service.stt().script({401, "{}", {}});
    answer = transcribe_cloud(transport, u);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), "offline");
}

TEST_F(CloudClient, nothing_is_sent_without_permission_or_a_session) {
    auto declined = upload();
    declined.consent = Consent::Declined;
    auto answer = transcribe_cloud(transport, declined);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), "voiceConsent");

    // Consent is given here, so the absent bearer alone must stop the upload.
    auto signed_out = upload();
    signed_out.bearer.reset();
    answer = transcribe_cloud(transport, signed_out);
    ASSERT_FALSE(answer);
    EXPECT_EQ(
        answer.error().display(),
        "auth: sign in to transcribe in the cloud — on-device transcription needs no account");
    // Checked once for both uploads: neither may have reached the service.
    EXPECT_TRUE(visits().empty());
}

TEST_F(CloudClient, wav_carries_the_recording_when_opus_cannot) {
    auto failing =
        [](std::span<const float>) -> quorvane_support::Result<std::string, std::string> {
        return quorvane_support::fail(std::string("no encoder"));
    };
    ASSERT_TRUE(transcribe_encoded_by(transport, upload(), failing));
    const auto sent = visits().back().parts.back();
    EXPECT_EQ(sent.filename, "audio.wav");
    EXPECT_EQ(sent.content_type, "audio/wav");
    // A 44-byte WAV header, then 16,000 samples of two bytes each.
    EXPECT_EQ(sent.content.size(), 44u + 32'000u);

    // Past the WAV ceiling nothing is sent.
    std::vector<float> long_take(kMostWavSamples + 1);
    auto u = upload();
    u.samples = long_take;
    // The encoder succeeds but its result is one byte over the ceiling, so it cannot be sent. The
    // WAV form is no way out: the limit of 10,484,714 samples gives 44 + 20,969,428 = 20,969,472
    // bytes, exactly the ceiling, and this take has one sample more. The size named in the error
    // is the encoder's, 20,969,473.
    auto oversized =
        [](std::span<const float>) -> quorvane_support::Result<std::string, std::string> {
        return std::string(kMostUploadBytes + 1, 'x');
    };
    auto answer = transcribe_encoded_by(transport, u, oversized);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(),
              "speech: the recording could not be prepared to send: 20969473 bytes won't go in one "
              "upload");
    // The one visit is the WAV upload from the first half of the test.
    EXPECT_EQ(visits().size(), 1u);
}

// A reply that makes the fake stop reading the request's body.
SttReply held() {
    SttReply r;
    r.stop_reading = true;
    return r;
}

// A peer that stops reading leaves the body's send blocked: the stall limit
// and the stop flag each end it.
TEST_F(CloudClient, a_stalled_or_stopped_upload_ends_as_a_network_failure) {
    // 48 MiB, to be more than the socket buffers take in; a small body could be sent whole and
    // would never block. It is over the upload ceiling, but the test posts straight through the
    // transport, where `transcribe_cloud` does not come into play.
    const std::string body(48 << 20, 'x');
    PostRequest post{service.base() + "/v1/stt",        "token-1", kId, &body,
                     "multipart/form-data; boundary=b", {}};

    service.stt().script(held());
    TransportTiming quick;
    quick.stall = std::chrono::milliseconds(300);
    HttpCloudTransport stalling(stop, quick);
    const auto began = Clock::now();
    auto reply = stalling.post(post);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "the transfer made no progress for 300 ms");
    // A loose bound that leaves room for a slow machine and still shows that the short stall limit
    // ended the post.
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));

    service.stt().script(held());
    // `post` blocks this thread, so the flag has to be set from another one, after a delay that
    // lets the upload begin.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop->store(true);
    });
    // Uses the fixture's transport with its default timing, so that the stop flag ends this post
    // and not the 300 ms limit.
    reply = transport.post(post);
    // Joined before the assertions, since a failed ASSERT returns at once and destroying a thread
    // that is still joinable ends the program.
    stopper.join();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "the upload was stopped");

    // The flag is still set from above, so the very first read fails and hands over no bytes.
    StoppableBody reader(body, stop);
    char chunk[16];
    EXPECT_EQ(reader.read(chunk, sizeof chunk).error(), "the upload was stopped");
}

}  // namespace
}  // namespace quorvane::stt_cloud
