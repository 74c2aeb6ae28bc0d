/*
 * Takes a text through run_named and settle as the pipeline does, and checks the outcome together
 * with the fallback records in the log. The commands that read a choice, measure instructions and
 * unload the model are sent through the dispatcher. Cleaner states are looked up in the registry,
 * so a test must add the one it needs before running; the local engine behind it is a fake steered
 * by a shared script.
 */
#include "cleanup/run.hpp"

#include <gtest/gtest.h>

#include "cleanup/commands.hpp"
#include "cleanup/instructions_size.hpp"
#include "cleanup/local/tests/fake_engine.hpp"
#include "cleanup/local_cleanup.hpp"
#include "cleanup/provider/tests/provider_fixture.hpp"
#include "provider_fake.hpp"

namespace quorvane::cleanup {
namespace {

using dispatch::testing::parsed;
using local::testing::fake_opener;
using local::testing::logged;
using local::testing::Script;
using namespace std::chrono_literals;

// Both the input and the text expected back whenever a cleaning is refused. Its spelled-out number
// is what the guard's number check compares.
constexpr const char* kRules = "so the meeting is at three";

CleanupChoice local_choice(std::optional<std::string> prompt = std::nullopt) {
    return CleanupChoice{CleanupChoice::Kind::Local, std::move(prompt)};
}
const CleanupChoice kByok{CleanupChoice::Kind::Byok, std::nullopt};

// The log is shared by the whole test program, so only the difference between two calls means
// anything. The space in the search text keeps longer event names from matching, and ++at moves
// past each hit, without which find would return the same one forever.
std::size_t fallbacks() {
    const std::string text = local::testing::log_text();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find("cleanup.fallback ", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

// No cleaner state is added in SetUp, so that tests can also show what happens without one.
class CleanupRun : public provider::testing::ProviderTest {
protected:
    // Shared with the opener, so a test can change the answer or error after with_local() and the
    // next run sees it.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    // dir belongs to the base class and is therefore built before this initialiser uses it.
    std::filesystem::path model = dir.path() / "model.gguf";

    // The base goes first because it installs the log that fallbacks() reads. The model file's
    // content does not matter to the fake opener, but the file must exist or local runs answer
    // model_missing.
    void SetUp() override {
        ProviderTest::SetUp();
        quorvane::testing::write_file(model, "weights");
        ASSERT_TRUE(register_commands(dispatcher));
    }

    // An opener set by the test is kept; otherwise the fake one is put in, so no real engine is
    // opened.
    void with_local(LocalCleanup::Options o = {}) {
        if (!o.opener) o.opener = fake_opener(script);
        states.manage(std::make_shared<LocalCleanup>(model, std::move(o)));
    }

    // The pipeline's step for a take: run, name and settle.
    Outcome clean(const CleanupChoice& choice, const std::string& text = kRules) {
        // A local run comes back without a cleaner name, so cleaner_for derives it from the
        // choice, giving qwen3.5-2b.
        auto ran = run_named(states, choice, text, std::string("en"));
        return settle(text, Ran::cleaner_for(ran.cleaner, choice), ran.result, std::string("en"));
    }
    // Joins cleaner, guard, error and text, with - for an absent part. A changed number thus reads
    // qwen3.5-2b|numbers|-|so the meeting is at three.
    static std::string shown(const Outcome& o) {
        return o.cleaner + "|" + o.guard.value_or("-") + "|" + o.error.value_or("-") + "|" + o.text;
    }
};

TEST_F(CleanupRun, ATakeWithoutAChoiceKeepsTheRulesTextAndWritesNoRecord) {
    const auto before = fallbacks();
    EXPECT_EQ(shown(Outcome::rules(kRules)), std::string("rules|-|-|") + kRules);
    EXPECT_EQ(fallbacks(), before);
}

TEST_F(CleanupRun, TheChoiceIsReadStrictlyBeforeAnyWork) {
    // A stand-in handler under a command that takes a choice, reading it as
    // that command does.
    int ran = 0;
    handle("dictation_history_rerun_cleanup",
           [&ran](dispatch::Invocation& call) -> dispatch::Answer {
               // A choice that does not read returns from the handler here, before ran is raised.
               // An absent or null choice does read, as no choice, and is counted.
               auto choice = QV_TRY(call.optional_arg_with<CleanupChoice>("cleanup", read_choice));
               ++ran;
               if (!choice) return nullptr;
               return dispatch::Answer::value(nlohmann::ordered_json{
                   {"kind", choice->kind == CleanupChoice::Kind::Byok ? "byok" : "local"},
                   {"prompt", choice->prompt ? nlohmann::ordered_json(*choice->prompt) : nullptr}});
           });
    struct Case {
        const char* payload;
        const char* answer;  // nullptr: refused
    };
    // A prompt of white space alone becomes null, the same as none given. Refused are an extra
    // member, a missing or unknown kind, a prompt that is no string, a repeated member and a
    // choice that is no object.
    const Case cases[] = {
        {R"({})", "null"},
        {R"({"cleanup":null})", "null"},
        {R"({"cleanup":{"kind":"local"}})", R"({"kind":"local","prompt":null})"},
        {R"({"cleanup":{"kind":"byok","prompt":" \n\t "}})", R"({"kind":"byok","prompt":null})"},
        {R"({"cleanup":{"kind":"local","prompt":"Be brief."}})",
         R"({"kind":"local","prompt":"Be brief."})"},
        {R"({"cleanup":{"kind":"local","extra":1}})", nullptr},
        {R"({"cleanup":{"prompt":"x"}})", nullptr},
        {R"({"cleanup":{"kind":"gpt"}})", nullptr},
        {R"({"cleanup":{"kind":"local","prompt":3}})", nullptr},
        {R"({"cleanup":{"kind":"local","prompt":"a","prompt":"b"}})", nullptr},
        {R"({"cleanup":"local"})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        ran = 0;
        const auto sent = send("dictation_history_rerun_cleanup", c.payload);
        ASSERT_TRUE(sent.answered);
        EXPECT_EQ(sent.reply.ok, c.answer != nullptr) << sent.reply.json;
        if (c.answer) {
            EXPECT_EQ(sent.reply.json, c.answer);
        }
        EXPECT_EQ(ran, c.answer ? 1 : 0);
    }
}

// Nothing is registered, so the lookup gives null and run_named answers a default CleanupError,
// whose word is unsupported. Settling still returns the rules' text.
TEST_F(CleanupRun, ACleanerWithoutItsStateIsUnsupported) {
    for (const auto& choice : {local_choice(), kByok}) {
        SCOPED_TRACE(static_cast<int>(choice.kind));
        const auto o = clean(choice);
        EXPECT_EQ(o.error, "unsupported");
        EXPECT_EQ(o.text, kRules);
    }
}

TEST_F(CleanupRun, LocalRunsAreSettledThroughTheGuard) {
    with_local();
    struct Case {
        const char* name;
        std::optional<CleanupError> error;
        std::string answer;
        std::string shown;
        bool record;
    };
    const std::string kept = std::string("|") + kRules;
    // The columns show where a refusal is reported: too_long starts as a CleanupError but is shown
    // as a guard, while an engine failure stays in the error place. Only the accepted row replaces
    // the text, and only that one writes no record.
    const Case cases[] = {
        {"accepted", std::nullopt, "So the meeting is at three.",
         "qwen3.5-2b|-|-|So the meeting is at three.", false},
        {"a changed number", std::nullopt, "So the meeting is at four.",
         "qwen3.5-2b|numbers|-" + kept, true},
        {"too long for the model", CleanupError::too_long(), "", "qwen3.5-2b|too_long|-" + kept,
         true},
        {"an engine failure", CleanupError::engine_error("decode failed"), "",
         "qwen3.5-2b|-|engine_error" + kept, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clean_error = c.error;
        script->answer = c.answer.empty() ? "unused" : c.answer;
        const auto before = fallbacks();
        // The blank prompt goes in directly, without read_choice turning it into null, so the
        // local cleaner itself must cope with blank instructions.
        EXPECT_EQ(shown(clean(local_choice("  "))), c.shown);
        EXPECT_EQ(fallbacks(), before + (c.record ? 1 : 0));
    }
}

// The file is removed before the state is made. A missing model is an error, not a guard's
// verdict, so the record says guard=none.
TEST_F(CleanupRun, ALocalRunWithoutTheModelRecordsModelMissing) {
    std::filesystem::remove(model);
    with_local();
    EXPECT_EQ(shown(clean(local_choice())), std::string("qwen3.5-2b|-|model_missing|") + kRules);
    EXPECT_TRUE(
        logged("INFO cleanup.fallback", "cleaner=qwen3.5-2b guard=none error=model_missing"));
}

TEST_F(CleanupRun, ALocalRunGivesUpAtItsBudget) {
    // Holds the fake engine so that the 20 ms given below run out. That limit is for the one call;
    // budget() still says five seconds afterwards.
    script->hold();
    with_local();
    auto local = states.get<LocalCleanup>();
    const auto r = local->clean_within(kRules, std::nullopt, 20ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code_word(), "timeout");
    EXPECT_EQ(local->budget(), 5s);
    // Lets the held engine go on, so the state can be torn down.
    script->release();
}

TEST_F(CleanupRun, ARunWhoseTaskFailsSaysTheCleanupStopped) {
    // The processor check runs inside the run's task, so its failure is one
    // the task cannot answer.
    LocalCleanup::Options o;
    o.cpu = []() -> std::optional<std::vector<std::string>> {
        throw std::runtime_error("probe broke");
    };
    with_local(std::move(o));
    // The exception ends the task, off_thread comes back empty, and run_named turns that into an
    // ordinary error. The caller gets an answer and no exception.
    const auto ran = run_named(states, local_choice(), kRules, std::nullopt);
    EXPECT_FALSE(ran.cleaner);
    ASSERT_FALSE(ran.result);
    EXPECT_EQ(ran.result.error().code_word(), "engine_error");
    EXPECT_EQ(ran.result.error().message, "the cleanup stopped");
}

TEST_F(CleanupRun, AProviderRunIsNamedByItsProvider) {
    states.manage(make());
    // The state is registered but no setup file exists yet, so the name has no provider after
    // byok.
    EXPECT_EQ(shown(clean(kByok)), std::string("byok|-|not_set_up|") + kRules);

    quorvane::testing::ProviderFake fake;
    quorvane::testing::write_file(setup_path(), nlohmann::json{{"provider", "custom"},
                                                               {"url", fake.base()},
                                                               {"model", "m"},
                                                               {"noticed", {fake.origin()}}}
                                                    .dump());
    fake.script(quorvane::testing::ProviderReply::chat("So the meeting is at three."));
    EXPECT_EQ(shown(clean(kByok)), "byok:custom|-|-|So the meeting is at three.");
}

// Tokens are counted only while the model file can be read; otherwise the size is in bytes and
// exact is false. The limit is 600 in both cases.
TEST_F(CleanupRun, TheInstructionsSizeCountsTokensWhenTheModelCanBeRead) {
    auto size = [this](const char* text) {
        const auto sent = send("cleanup_instructions_size", nlohmann::json{{"text", text}}.dump());
        EXPECT_TRUE(sent.reply.ok) << sent.reply.json;
        return sent.reply.json;
    };
    // The notebook is closed: bytes of the built-in instructions.
    EXPECT_EQ(size(""), R"({"used":422,"limit":600,"exact":false})");
    LocalCleanup::Options o;
    // Counts words in place of tokens, so "keep it short" measures 3.
    o.counter = local::testing::count_words;
    with_local(o);
    EXPECT_EQ(size("keep it short"), R"({"used":3,"limit":600,"exact":true})");

    // Removed after the state was made: whether the model can be read is judged at each
    // measurement, not once at the start.
    std::filesystem::remove(model);
    const auto absent = states.get<LocalCleanup>();
    struct Case {
        const char* text;
        std::uint64_t bytes;
    };
    // Blank text is measured as the built-in instructions, hence 422. The second case is 2 + 3 + 4
    // = 9 UTF-8 bytes for three characters, which shows that bytes are counted.
    for (const Case& c : {Case{" \n", 422}, Case{"é€😀", 9}, Case{"plain", 5}}) {
        SCOPED_TRACE(c.text);
        const auto measured = instructions_size(c.text, absent.get());
        EXPECT_EQ(measured.used, c.bytes);
        EXPECT_FALSE(measured.exact);
        EXPECT_EQ(measured.limit, 600u);
    }
}

// Without a local state the command is refused; with one it answers null.
TEST_F(CleanupRun, UnloadingAnswersNullAndNeedsTheLocalState) {
    EXPECT_FALSE(send("cleanup_model_unload").reply.ok);
    with_local();
    auto local = states.get<LocalCleanup>();
    // This run opens the engine, so there is something to unload and freed() is false.
    EXPECT_EQ(clean(local_choice()).error, std::nullopt);
    EXPECT_FALSE(local->freed());
    const auto sent = send("cleanup_model_unload");
    ASSERT_TRUE(sent.reply.ok);
    EXPECT_EQ(sent.reply.json, "null");
    // The reply does not say that the engine is closed, so the test waits for that separately, for
    // up to five seconds.
    EXPECT_TRUE(local->wait_closed(std::chrono::steady_clock::now() + 5s));
}

TEST_F(CleanupRun, AWarmUpLoadsOnlyForALocalChoice) {
    with_local();
    warm(states, kByok);
    // A byok choice must leave the local engine unopened, and a state that has opened none counts
    // as freed.
    EXPECT_TRUE(states.get<LocalCleanup>()->freed());
    warm(states, local_choice("Be brief."));
    EXPECT_TRUE(script->reached(script->warms, 1));
}

}  // namespace
}  // namespace quorvane::cleanup
