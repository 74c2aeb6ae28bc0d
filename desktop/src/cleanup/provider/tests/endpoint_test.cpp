/*
 * Runs typed base URLs through endpoint() and compares either the problem's word or the four parts
 * of the accepted result. A second test feeds accepted endpoints to notice_name, to fix when a
 * preset's own name is shown and when the host is. Both tests work on strings alone and need no
 * fixture.
 */
#include "cleanup/provider/endpoint.hpp"

#include <gtest/gtest.h>

#include "cleanup/provider/answers.hpp"

namespace quorvane::cleanup::provider {
namespace {

// When problem is set the later fields are not compared, so their defaults let a refused row be
// just two strings.
struct Case {
    const char* text;
    const char* problem;  // null: accepted as below
    const char* base = "";
    const char* origin = "";
    const char* host = "";
    bool loopback = false;
};

const Case kCases[] = {
    {"HTTP://LocalHost:8080/v1/chat/completions/", nullptr, "http://localhost:8080/v1",
     "http://localhost:8080", "localhost", true},
    {"  https://api.example.com:443/v1//  ", nullptr, "https://api.example.com/v1",
     "https://api.example.com", "api.example.com"},
    {"https://api.example.com:8443", nullptr, "https://api.example.com:8443",
     "https://api.example.com:8443", "api.example.com"},
    {"https://B\xC3\xBC"
     "cher.Example/v1",
     nullptr, "https://xn--bcher-kva.example/v1", "https://xn--bcher-kva.example",
     "xn--bcher-kva.example"},
    {"http://127.9.8.7:5/x", nullptr, "http://127.9.8.7:5/x", "http://127.9.8.7:5", "127.9.8.7",
     true},
    {"http://[::1]:11434/v1", nullptr, "http://[::1]:11434/v1", "http://[::1]:11434", "[::1]",
     true},
    {"http://localhost./v1", nullptr, "http://localhost./v1", "http://localhost.", "localhost",
     true},
    {"https://[::ffff:127.0.0.1]/", nullptr, "https://[::ffff:7f00:1]", "https://[::ffff:7f00:1]",
     "[::ffff:7f00:1]"},
    {"https://notquorvane.app/v1", nullptr, "https://notquorvane.app/v1", "https://notquorvane.app",
     "notquorvane.app"},
    {"", "missing"},
    {" \t\n", "missing"},
    {"ftp://h/v1", "not_a_url"},
    {"api.example.com/v1", "not_a_url"},
    {"https://", "not_a_url"},
    {"https://h/v1?", "secret_parts"},
    {"https://h/v1?a=1", "secret_parts"},
    {"https://h/v1#", "secret_parts"},
    {"https://user@h/v1", "secret_parts"},
    {"https://:pw@h/v1", "secret_parts"},
    {"http://example.com/v1", "https_needed"},
    {"http://[::ffff:127.0.0.1]/", "https_needed"},
    {"http://128.0.0.1/v1", "https_needed"},
    {"https://quorvane.app/v1", "quorvane"},
    {"https://API.Quorvane.app./v1", "quorvane"},
    {"http://sub.quorvane.app/v1", "quorvane"},
};

TEST(Endpoint, ChecksAndNormalisesEveryBase) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const auto checked = endpoint(c.text);
        if (c.problem) {
            ASSERT_TRUE(std::holds_alternative<EndpointProblem>(checked));
            EXPECT_EQ(problem_word(std::get<EndpointProblem>(checked)), c.problem);
            continue;
        }
        // The std::get in the message runs only when the assertion fails; with an Endpoint held it
        // would throw.
        ASSERT_TRUE(std::holds_alternative<Endpoint>(checked))
            << problem_word(std::get<EndpointProblem>(checked));
        const auto& at = std::get<Endpoint>(checked);
        EXPECT_EQ(at.base, c.base);
        EXPECT_EQ(at.origin, c.origin);
        EXPECT_EQ(at.host, c.host);
        EXPECT_EQ(at.loopback, c.loopback);
    }
}

// A local preset keeps its name only while the address is loopback. A custom provider has no name
// of its own, so even localhost shows as the host.
TEST(Endpoint, ALocalServerKeepsItsNameOnAnyLoopbackPortAndOthersShowTheirHost) {
    const auto name = [](ProviderId id, const char* base) {
        return notice_name(preset_of(presets(), id), std::get<Endpoint>(endpoint(base)));
    };
    EXPECT_EQ(name(ProviderId::Ollama, "http://127.0.0.1:9999/v1"), "Ollama");
    EXPECT_EQ(name(ProviderId::OpenAi, "https://api.openai.com/v1/"), "OpenAI");
    EXPECT_EQ(name(ProviderId::Ollama, "https://ollama.example.org/v1"), "ollama.example.org");
    EXPECT_EQ(name(ProviderId::Custom, "http://localhost:8080/v1"), "localhost");
}

}  // namespace
}  // namespace quorvane::cleanup::provider
