// "ask_answer" through the dispatcher, with the real account state against
// the service fake (signed in or out on demand), an open notebook, an ask
// state whose models can be made unavailable, and a scripted pipeline that
// records what the host handed it. The pipeline is scripted here because
// these tests are about the host's own choices; the whole road runs in the
// end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <ask_routes.hpp>
#include <fstream>
#include <quorvane_ask/ask.hpp>
#include <sstream>

#include "ask/answer_command.hpp"
#include "ask/ask_state.hpp"
#include "ask/tests/ask_fixture.hpp"
#include "auth/keyring.hpp"
#include "auth/tests/fake_api_clock.hpp"
#include "auth_routes.hpp"
#include "diag/log.hpp"
#include "service_fake.hpp"
#include "settings_sync/account_digest.hpp"
#include "shell/headless/headless_platform.hpp"
#include "state/notebook_state.hpp"
#include "test_support/dispatch_fixture.hpp"
#include "test_support/temp_folder.hpp"

namespace quorvane::ask::testing {

namespace plan = quorvane_ask::planner::plan;
using quorvane_ask::AskAnswer;
using quorvane_ask::AskLanguage;

// Used both for the session in `sign_in` and for `digest`, so the consent account matches the
// signed-in one. Changing it in one place only would turn consented questions into consent
// requests.
inline const std::string kUser = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// What the fixture's pipeline returns and what it saw. Tests set `plan`, `answer` and `retrieval`
// before asking and read the rest afterwards. The host's functions look at it when they are
// called, so a change takes effect on the next question without a new `set_host`.
struct ScriptedPipeline {
    quorvane_ask::planner::AskPlan plan = plan::Semantic{};
    // When empty, the pipeline replies "answered" on the route of `plan`. A test sets it to return
    // an error, send deltas or call the model.
    std::function<quorvane_ask::AskResult<AskAnswer>(const quorvane_ask::AskSettings&,
                                                     const quorvane_ask::DeltaSink::Callback&)>
        answer;
    quorvane_ask::AskResult<quorvane_ask::orchestrator::Retrieval> retrieval =
        quorvane_ask::orchestrator::Retrieval{};

    // Calls since the last `rescript`; together they show whether a question was composed by the
    // pipeline or only had its notes retrieved.
    int answers = 0;
    int retrievals = 0;
    std::vector<quorvane_storage::domain::Uuid> cited;
    History history;
    std::string zone;
    // Written by the route function, so it means something only once a question has been asked.
    std::chrono::weekday week_start;
    // True only if the settings had both a model pointer and the has_model flag, so a disagreement
    // between the two counts as no model.
    bool had_model = false;
};

class AnswerTest : public dispatch::testing::DispatchTest {
protected:
    quorvane::testing::TempFolder temp;
    shell::headless::HeadlessPlatform platform;
    quorvane::testing::ServiceFake service;
    auth::testing::FakeApiClock fake;
    auth::Budgets budgets;
    std::shared_ptr<auth::AuthState> account;
    std::shared_ptr<state::NotebookState> notebook;
    // Built this way, the store has English active and reports it absent, which the test of a copy
    // without English files asserts before relying on it.
    std::shared_ptr<models::PackStore> packs =
        std::make_shared<models::PackStore>(temp.path(), models::EnglishPackLocation{}, false);
    std::shared_ptr<const quorvane_ml::Embedder> embedder =
        std::make_shared<ScriptedEmbedder>(kEnglishVersion);
    // Atomic because the factory below may read it on a thread other than the test's. It is read
    // at each load, so a test can clear it after SetUp.
    std::atomic<bool> models_available{true};
    // The factory captures `this` and takes the flag and the embedder from the fixture when
    // called, so no model file is read from disk.
    std::shared_ptr<AskState> ask = std::make_shared<AskState>(
        temp.path() / "models", packs,
        [this](models::SearchPack pack, const std::filesystem::path&,
               models::PackStore&) -> ModelsResult {
            if (!models_available.load())
                return quorvane_support::fail(error::BridgeError::ask(
                    "the all-languages search pack is not installed — open Settings ▸ Voice & AI "
                    "and download it, or switch back to English"));
            auto built = std::make_shared<LoadedModels>();
            built->multilingual = pack == models::SearchPack::Multilingual;
            built->embedder = embedder;
            return std::shared_ptr<const LoadedModels>(built);
        });
    ScriptedPipeline script;
    AnswerHost host;

    void SetUp() override {
        // The process keeps its first log, so its folder outlives every test.
        static quorvane::testing::TempFolder log_folder;
        // Installed by the first test alone and shared by the later ones, so a log check has to
        // compare the text before and after its own action.
        if (!diag::installed())
            diag::install(diag::Log::start(log_folder.path() / "logs", std::nullopt, {}));
        auto opened = state::NotebookState::open(temp.path() / "quorvane.db");
        ASSERT_TRUE(opened) << opened.error().display();
        notebook = std::shared_ptr<state::NotebookState>(std::move(*opened));
        auth::AuthSources sources{
            auth::AuthApi(auth::Endpoint{service.base(), "linux"}, fake.clock(), budgets),
            std::make_unique<auth::Keyring>(auth::Keyring::for_api_base(platform, service.base())),
            auth::Owed::beside(temp.path() / "quorvane.db")};
        account = std::make_shared<auth::AuthState>(std::move(sources));
        states.manage(account);
        states.manage(notebook);
        states.manage(ask);
        auto registered = register_answer_command(dispatcher);
        ASSERT_TRUE(registered) << registered.error();

        // With no retries a failed request counts as one visit, and a sleep that does nothing
        // keeps waits out of the tests. Visit counts such as the two in the refused-token test
        // depend on this.
        host.clients.base = service.base();
        host.clients.max_retries = 0;
        host.clients.timing.sleep = [](std::chrono::milliseconds) {};
        // Notes the settings and history and returns the scripted plan whatever the question says.
        // The wording of a question therefore does not choose the plan in tests that keep this
        // function.
        host.pipeline.route = [this](const quorvane_ask::AskSettings& s, std::string_view,
                                     const History& h) {
            script.zone = s.now.zone;
            script.week_start = s.week_start;
            script.history = h;
            return PlannedRoute{std::nullopt, AskLanguage::En, script.plan};
        };
        host.pipeline.answer =
            [this](
                const quorvane_ask::AskSettings& s, std::string_view, const History&,
                const std::vector<quorvane_storage::domain::Uuid>& cited,
                quorvane_ask::DeltaSink::Callback on_delta) -> quorvane_ask::AskResult<AskAnswer> {
            // Counted before a scripted `answer` runs, so calls that end in an error are included.
            ++script.answers;
            script.cited = cited;
            script.had_model = s.model != nullptr && s.has_model;
            if (script.answer) return script.answer(s, on_delta);
            AskAnswer a = AskAnswer::make("answered");
            // Relies on RouteName listing its values in the order of the AskPlan alternatives. If
            // one is reordered without the other, the reply names another route and the starter
            // chip checks fail.
            a.route_name = static_cast<quorvane_ask::RouteName>(script.plan.index());
            return a;
        };
        host.pipeline.retrieval = [this](const quorvane_ask::AskSettings&, std::string_view,
                                         const History&) {
            ++script.retrievals;
            return script.retrieval;
        };
        ask->set_host(host);
    }

    void TearDown() override { notebook.reset(); }

    // Needed after a change to `host`, such as its clock, zone or pipeline. Changes to `script` do
    // not need it, since the host's functions read that through the fixture.
    void rehost() { ask->set_host(host); }

    // Replaces the whole script, so counters return to zero and any earlier `answer` or
    // `retrieval` is dropped. Set those after this call, not before.
    void rescript(quorvane_ask::planner::AskPlan plan) {
        script = ScriptedPipeline{};
        script.plan = std::move(plan);
    }

    // Takes the token pair from the service fake, so that the fake knows the token later requests
    // carry, and routes it through the account like a finished login. A failed assertion leaves
    // only this helper.
    void sign_in() {
        const auto pair = service.auth().issue();
        const auth::LoginOutcome outcome{auth::LoginOutcome::Session{auth::SessionResponse{
            auth::TokenPair{pair.access_token, pair.refresh_token, pair.session_id, 3600, kUser},
            "ada@example.com", "google"}}};
        ASSERT_TRUE(
            account->route(outcome, {auth::Proof::Identity{"google", "id-token", std::nullopt}}));
    }

    static std::string digest() { return settings_sync::store::account_digest(kUser); }

    // Builds the full argument object; no consent becomes JSON null rather than an absent key, and
    // tests that need it absent erase it. The fixed request id "r-1" is what the delta checks look
    // for.
    nlohmann::json args(std::string question, bool cloud, std::optional<std::string> consent,
                        nlohmann::json history = nlohmann::json::array(),
                        nlohmann::json cited = nlohmann::json::array()) const {
        return {{"question", std::move(question)},
                {"history", std::move(history)},
                {"cloudAllowed", cloud},
                {"previousCited", std::move(cited)},
                {"requestId", "r-1"},
                {"consentAccount", consent ? nlohmann::json(*consent) : nlohmann::json(nullptr)}};
    }

    // The reply, parsed; `ok` false for an error reply.
    std::pair<bool, nlohmann::json> ask_with(const nlohmann::json& a) {
        const auto sent = send("ask_answer", a.dump());
        // An error reply may be a plain JSON string, as for a missing argument, or an object with
        // a `kind`. A caller has to know which to expect before reading it.
        return {sent.reply.ok, nlohmann::json::parse(sent.reply.json)};
    }

    // Reads the whole file at each call. Tests keep the earlier text and look only at what follows
    // its length. A file that cannot be opened gives an empty string.
    std::string log() const {
        std::ifstream in(diag::installed()->folder() / "diagnostic.log");
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Entries id(1) to id(notes) with the texts "note 1", "note 2" and so on, all at the same
    // time. Zero gives no entries but does not mark the notebook empty; a test that wants that
    // sets the flag itself.
    static quorvane_ask::orchestrator::Retrieval retrieved(int notes) {
        quorvane_ask::orchestrator::Retrieval r;
        for (int n = 1; n <= notes; ++n) {
            using namespace std::chrono;
            r.entries.push_back(quorvane_ask::Entry::make(
                id(n), "note " + std::to_string(n),
                quorvane_storage::domain::Timestamp(microseconds(1'783'762'205'000'000LL))));
        }
        r.corpus_count = notes;
        return r;
    }
};

}  // namespace quorvane::ask::testing
