/*
 * Drives ProviderCleanup through saving, removing and reading back, over a real folder and an
 * in-memory keychain. Tests compare the answer's JSON and then look at the setup file and the key
 * item themselves, since a refusal must leave both as they were. A second make() over the same
 * paths and platform acts as a restart, so what it reports was stored and not just held in memory.
 */
#include "cleanup/provider/tests/provider_fixture.hpp"

namespace quorvane::cleanup::provider::testing {
namespace {

using ProviderSave = ProviderTest;
using quorvane::testing::read_file;
using quorvane::testing::write_file;

// An origin, so without the /v1 of the base. This exact text is what a save takes as agreement,
// what the setup file lists under noticed and what the key item carries.
const char* const kOpenAi = "https://api.openai.com";

// Three saves in order: without agreement nothing is stored, with the origin handed back both
// setup and key are written, and a later save from a fresh state needs neither again.
TEST_F(ProviderSave, AHostedOriginIsAgreedToOnceAndItsKeyIsKeptForLaterSaves) {
    auto state = make();
    // The url of a provider whose base is fixed is ignored.
    const auto typed =
        form(ProviderId::OpenAi, "https://elsewhere.example/v1", "gpt-4o-mini", "sk-first");
    EXPECT_EQ(
        json_of(state->save(typed, std::nullopt)),
        (nlohmann::json{{"kind", "noticeNeeded"}, {"provider", "OpenAI"}, {"origin", kOpenAi}}));
    // Asking for agreement must leave no trace, so the typed key is not in the keychain yet.
    EXPECT_FALSE(fs::exists(setup_path()));
    EXPECT_FALSE(item());

    const auto done = json_of(state->save(typed, std::string(kOpenAi)));
    ASSERT_EQ(done["kind"], "done") << done;
    // Comparing the whole object means an added member fails the test too, so the key's text
    // cannot slip into the status. The url is the preset's base, not the elsewhere.example one
    // that was typed.
    EXPECT_EQ(done["status"]["saved"], (nlohmann::json{{"provider", "openai"},
                                                       {"name", "OpenAI"},
                                                       {"url", "https://api.openai.com/v1"},
                                                       {"model", "gpt-4o-mini"},
                                                       {"hasKey", true},
                                                       {"keyUnreadable", false},
                                                       {"local", false},
                                                       {"keyNeeded", true}}));
    EXPECT_EQ(done["status"]["presets"].size(), 10u);
    // Compared byte for byte: member order, two-space indent and no newline at the end. The key is
    // not part of this file.
    EXPECT_EQ(read_file(setup_path()),
              "{\n  \"provider\": \"openai\",\n  \"url\": \"https://api.openai.com/v1\",\n"
              "  \"model\": \"gpt-4o-mini\",\n  \"noticed\": [\n    \"" +
                  std::string(kOpenAi) + "\"\n  ]\n}");
    // Only the owner may read or write the file (0600). The mask leaves out bits beyond the
    // ordinary permissions.
    EXPECT_EQ(fs::status(setup_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(item(), R"({"origin":"https://api.openai.com","key":"sk-first"})");

    // Neither agreement nor key again, and a fresh start reads the same.
    EXPECT_EQ(json_of(make()->save(form(ProviderId::OpenAi, std::nullopt, "gpt-4.1"),
                                   std::nullopt))["kind"],
              "done");
    EXPECT_EQ(saved(*make())["model"], "gpt-4.1");
    EXPECT_EQ(saved(*make())["hasKey"], true);
    EXPECT_EQ(item(), R"({"origin":"https://api.openai.com","key":"sk-first"})");
}

// The stored origin decides whether a key may be reused, not the provider or the fact that a key
// exists.
TEST_F(ProviderSave, AKeyBelongsToItsOrigin) {
    auto state = make();
    ASSERT_EQ(json_of(state->save(form(ProviderId::OpenAi, std::nullopt, "m", "sk-1"),
                                  std::string(kOpenAi)))["kind"],
              "done");
    // The key in store belongs to the OpenAI origin, so it does not count here. No agreement was
    // given either, yet the answer is the key problem: the key is checked before the notice is
    // asked for.
    EXPECT_EQ(
        json_of(state->save(form(ProviderId::Anthropic, std::nullopt, "claude"), std::nullopt)),
        problem("key", "missing"));

    // A custom endpoint needs no key: moving it drops the key of the old origin.
    ASSERT_EQ(json_of(state->save(form(ProviderId::Custom, "http://localhost:8080/v1", "m", "sk-2"),
                                  std::nullopt))["kind"],
              "done");
    EXPECT_EQ(saved(*state)["hasKey"], true);
    const auto moved = json_of(
        state->save(form(ProviderId::Custom, "http://127.0.0.1:9090/v1", "m"), std::nullopt));
    ASSERT_EQ(moved["kind"], "done") << moved;
    EXPECT_EQ(moved["status"]["saved"]["hasKey"], false);
    EXPECT_EQ(moved["status"]["saved"]["name"], "127.0.0.1");
    // The old key is deleted from the keychain, not merely left unused.
    EXPECT_FALSE(item());
}

TEST_F(ProviderSave, EachBadInputIsAProblemOfItsFieldAndChangesNothing) {
    struct Case {
        Form form;
        nlohmann::json answer;
    };
    // Each row is valid up to the one field it tests. The Ollama rows leave out the url because
    // that preset has a default base, which lets them reach the model and key checks; a custom
    // provider has none, so an absent or blank url is missing. A key with an inner space or
    // non-ASCII bytes is invalid, while a blank key counts as no key and matters only where one is
    // needed.
    const Case cases[] = {
        {form(ProviderId::Custom, std::nullopt, "m"), problem("url", "missing")},
        {form(ProviderId::Custom, "  ", "m"), problem("url", "missing")},
        {form(ProviderId::Custom, "http://example.com/v1", "m"), problem("url", "https_needed")},
        {form(ProviderId::Custom, "https://h/v1?", "m"), problem("url", "secret_parts")},
        {form(ProviderId::Custom, "https://user@h/v1", "m"), problem("url", "secret_parts")},
        {form(ProviderId::Custom, "file:///v1", "m"), problem("url", "not_a_url")},
        {form(ProviderId::Custom, "https://api.quorvane.app/v1", "m"), problem("url", "quorvane")},
        {form(ProviderId::Ollama, std::nullopt, " \t "), problem("model", "missing")},
        {form(ProviderId::Ollama, std::nullopt, "m", "sk one"), problem("key", "invalid")},
        {form(ProviderId::Ollama, std::nullopt, "m", "sk-\xC3\xA9t\xC3\xA9"),
         problem("key", "invalid")},
        {form(ProviderId::Anthropic, std::nullopt, "m", "   "), problem("key", "missing")},
    };
    auto state = make();
    for (const Case& c : cases) {
        EXPECT_EQ(json_of(state->save(c.form, std::nullopt)), c.answer) << c.answer;
        EXPECT_FALSE(fs::exists(setup_path()));
        EXPECT_FALSE(item());
    }
}

// A loopback address goes through without agreement, so no origin is added to noticed. Url, model
// and key are all cleaned before they are stored.
TEST_F(ProviderSave, ALocalServerNeedsNoAgreementAndItsKeyIsStoredTrimmed) {
    auto state = make();
    const auto done =
        json_of(state->save(form(ProviderId::Custom, "HTTP://LocalHost:8080/v1/chat/completions/",
                                 " llama3 ", "  sk-local  "),
                            std::nullopt));
    ASSERT_EQ(done["kind"], "done") << done;
    EXPECT_EQ(done["status"]["saved"]["url"], "http://localhost:8080/v1");
    EXPECT_EQ(done["status"]["saved"]["model"], "llama3");
    EXPECT_EQ(done["status"]["saved"]["local"], true);
    // With nothing agreed to, the member is written as an empty list, not left out.
    EXPECT_EQ(nlohmann::json::parse(read_file(setup_path()))["noticed"], nlohmann::json::array());
    EXPECT_EQ(item(), R"({"origin":"http://localhost:8080","key":"sk-local"})");
    // The default base of a local server stands in for a blank url.
    const auto ollama = json_of(state->save(form(ProviderId::Ollama, "", "llama3"), std::nullopt));
    EXPECT_EQ(ollama["status"]["saved"]["url"], "http://localhost:11434/v1");
    EXPECT_EQ(ollama["status"]["saved"]["name"], "Ollama");
}

// An unreadable key is a third state beside having one and having none: hasKey is false, but
// keyUnreadable says why. A save without a new key is then refused, even for Ollama, which needs
// no key.
TEST_F(ProviderSave, AKeychainThatCannotBeReadIsShownAndStopsASave) {
    ASSERT_TRUE(make()->save(form(ProviderId::Ollama, std::nullopt, "m", "k"), std::nullopt));
    // Set before the new state is made, so no earlier successful read can hide the failure.
    refuse(KeychainOp::Get);
    auto state = make();
    const auto shown = saved(*state);
    EXPECT_EQ(shown["keyUnreadable"], true);
    EXPECT_EQ(shown["hasKey"], false);
    EXPECT_EQ(json_of(state->save(form(ProviderId::Ollama, std::nullopt, "n"), std::nullopt)),
              problem("key", "keychain"));
    // A failed read is not remembered: the next look asks the keychain again.
    keychain().clear_failures();
    EXPECT_EQ(saved(*state)["hasKey"], true);
    // Still m: the refused save of model n did not reach the setup file.
    EXPECT_EQ(saved(*state)["model"], "m");
}

// Removing twice or with nothing stored is no error, so a caller need not look first.
TEST_F(ProviderSave, RemovingDeletesKeyAndSetupAndWithNothingSetUpIsDone) {
    auto state = make();
    const auto empty = json_of(state->remove());
    EXPECT_EQ(empty["kind"], "done");
    EXPECT_EQ(empty["status"]["saved"], nullptr);
    ASSERT_EQ(json_of(state->save(form(ProviderId::Ollama, std::nullopt, "m", "k"),
                                  std::nullopt))["kind"],
              "done");
    EXPECT_EQ(json_of(state->remove())["status"]["saved"], nullptr);
    EXPECT_FALSE(fs::exists(setup_path()));
    EXPECT_FALSE(item());
}

// A setup file that fails to read behaves like no file at all: setup() is empty, saved is null and
// a run answers not_set_up. Reading is strict on duplicates, missing members and wrong types, but
// an unknown member is let through and noticed may be absent.
TEST_F(ProviderSave, ASetupFileThatDoesNotReadIsNoProvider) {
    // Left without its closing brace so that a row can append members and close the object itself.
    const std::string good =
        R"({"provider":"ollama","url":"http://localhost:11434/v1","model":"m")";
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: a folder stands in its place
        bool reads;
    };
    const Case cases[] = {
        {"unreadable", std::nullopt, false},
        {"not JSON", "{\"provider\":", false},
        {"a key twice", good + R"(,"model":"n"})", false},
        {"without url", R"({"provider":"ollama","model":"m"})", false},
        {"unknown provider", R"({"provider":"other","url":"http://localhost/v1","model":"m"})",
         false},
        {"noticed not a list", good + R"(,"noticed":"x"})", false},
        {"an extra member", good + R"(,"colour":"blue"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row leaves a folder at this path, which would block writing the next row's
        // file.
        fs::remove_all(setup_path());
        if (c.text)
            write_file(setup_path(), *c.text);
        else
            fs::create_directories(setup_path());
        // A state of its own for each row, so nothing read for an earlier one is reused.
        auto state = make();
        EXPECT_EQ(state->setup().has_value(), c.reads);
        EXPECT_EQ(saved(*state).is_null(), !c.reads);
        if (!c.reads) {
            // With no readable provider to name, the cleaner is the bare byok.
            const auto run = state->clean("hello", std::nullopt);
            EXPECT_EQ(run.cleaner, "byok");
            ASSERT_FALSE(run.result);
            EXPECT_EQ(run.result.error().code_word(), "not_set_up");
        }
    }
    fs::remove_all(setup_path());
    EXPECT_EQ(saved(*make()), nullptr);
}

}  // namespace
}  // namespace quorvane::cleanup::provider::testing
