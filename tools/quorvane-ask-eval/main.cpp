// quorvane-ask-eval: runs Ask end to end over a notebook and scores the
// answers.
//
//   quorvane-ask-eval --notebook EXPORT.json --cases CASES.json [--models DIR]
//
// The notebook is an export document, imported into a temporary data folder
// set up as the application sets up its own. Each case is asked through the
// ask state with its own clock, zone and week start; the formats are in the
// README beside this file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <quorvane_storage/categories.hpp>
#include <sstream>
#include <string>

#include "app/headless.hpp"
#include "ask/answer_command.hpp"
#include "ask/answer_record.hpp"
#include "ask/ask_state.hpp"
#include "ask/keyword_only.hpp"
#include "ask/reembed.hpp"
#include "auth/auth_state.hpp"
#include "auth_routes.hpp"
#include "cases.hpp"
#include "dto/convert.hpp"
#include "error/bridge_error.hpp"
#include "models/search_pack.hpp"
#include "portable/commands.hpp"
#include "service_fake.hpp"
#include "settings_sync/account_digest.hpp"
#include "state/notebook_state.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane_ask_eval::Case;
using quorvane_ask_eval::Cloud;
using quorvane_ask_eval::Json;

// The account the fake's session belongs to.
const std::string kEvalUser = "5B3E0C6A-93D4-4F1B-8E52-0D7A1C9B6E43";

// Ends the run with status 2. As it does not return, callers may use a checked value right after
// the call.
[[noreturn]] void die(const std::string& message) {
    std::cerr << "quorvane-ask-eval: " << message << "\n";
    std::exit(2);
}

// Binary mode keeps the bytes as they are in the file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Options {
    fs::path notebook;
    fs::path cases;
    std::optional<fs::path> models;
};

// Takes the arguments in pairs of name and value, and a repeated option keeps its last value. The
// value is required before the name is looked at, so an unknown option at the very end is reported
// as missing its value.
Options options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) die("missing the value of " + arg);
        const fs::path value = argv[++i];
        if (arg == "--notebook")
            o.notebook = value;
        else if (arg == "--cases")
            o.cases = value;
        else if (arg == "--models")
            o.models = value;
        else
            die("unknown option " + arg);
    }
    if (o.notebook.empty() || o.cases.empty())
        die("usage: quorvane-ask-eval --notebook EXPORT.json --cases CASES.json [--models DIR]");
    return o;
}

// A data folder that is removed when the run ends.
struct TempData {
    fs::path path;
    TempData() {
        // `mkdtemp` replaces the X's inside this string, so it has to be a writable copy, and
        // `path` is set only after the call.
        std::string pattern = (fs::temp_directory_path() / "quorvane-ask-eval-XXXXXX").string();
        if (!mkdtemp(pattern.data())) die("cannot make a temporary data folder");
        path = pattern;
    }
    ~TempData() {
        // The overload taking an error code is used because a throwing removal inside a destructor
        // would end the process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Without a models folder every pack is answered by keywords alone, as a
// question is when its pack's model cannot be opened.
std::shared_ptr<quorvane::ask::AskState> ask_state(const fs::path& data,
                                                   const std::optional<fs::path>& models) {
    using namespace quorvane;
    if (!models) {
        auto packs =
            std::make_shared<models::PackStore>(data, models::EnglishPackLocation{}, false);
        // The loader ignores the folder and the store it is handed and opens no file. It records
        // which pack was asked for, because both the loaded models and `KeywordOnly` take the
        // multilingual flag.
        return std::make_shared<ask::AskState>(
            data / "models", packs,
            [](models::SearchPack pack, const fs::path&, models::PackStore&) -> ask::ModelsResult {
                auto built = std::make_shared<ask::LoadedModels>();
                built->multilingual = pack == models::SearchPack::Multilingual;
                built->embedder = std::make_shared<ask::KeywordOnly>(built->multilingual);
                return std::shared_ptr<const ask::LoadedModels>(built);
            });
    }
    // Both English files are looked for directly in the models folder under their `kEnglishFiles`
    // names. The multilingual pack depends on whether `kE5Model` is there as a regular file.
    models::EnglishPackLocation english{*models / models::kEnglishFiles[0].name,
                                        *models / models::kEnglishFiles[1].name};
    auto packs = std::make_shared<models::PackStore>(data, english,
                                                     fs::is_regular_file(*models / ask::kE5Model));
    return std::make_shared<ask::AskState>(*models, packs);
}

// Issues tokens from the fake and routes them through the account state as a finished login. The
// session must carry `kEvalUser`, since `answered` checks consent against the digest of that same
// id.
void sign_in(quorvane::testing::ServiceFake& service, quorvane::auth::AuthState& account) {
    using namespace quorvane::auth;
    const auto pair = service.auth().issue();
    const LoginOutcome outcome{LoginOutcome::Session{SessionResponse{
        TokenPair{pair.access_token, pair.refresh_token, pair.session_id, 3600, kEvalUser},
        "eval@example.com", "google"}}};
    if (auto routed = account.route(outcome, {Proof::Identity{"google", "id-token", std::nullopt}});
        !routed)
        die("the fake's session was not adopted");
}

// Asks one case and returns the answer record as JSON. A failed call becomes an object with
// `errorKind` and `error`, so a case can expect a particular failure just as it expects an answer.
// A case with the cloud off leaves the permission, session and binding of the request at their
// defaults.
Json answered(quorvane::ask::AskState& ask, quorvane::state::NotebookState& notebook,
              quorvane::auth::AuthState& account, const Case& c) {
    using namespace quorvane;
    ask::AnswerRequest request;
    if (c.cloud == Cloud::Fake) {
        // The consent check and the session use this one bearer, not two reads that could differ.
        const auto bearer = account.current_bearer_with_margin(0);
        request.cloud_permitted = account.consent_belongs_at(
            bearer.first, settings_sync::store::account_digest(kEvalUser));
        request.session = ask::session_for_ask(account, bearer);
        request.binding = account.binding();
    }
    request.question = c.question;
    request.history = c.history;
    // The request is moved into the call, so the lambda can run only once, and the question is
    // passed separately from the case.
    auto reply =
        ask::answering(c.question, [&] { return ask.answer(notebook, std::move(request)); });
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    if (!reply)
        return {{"errorKind", std::string(reply.error().kind())},
                {"error", reply.error().display()}};
    // Going through text gives the `Json` type `compare` takes, holding the values as they are
    // serialized.
    return Json::parse(ask::to_json(*reply).dump());
}

// The expected route wins over the actual one, so a question that should go to "due" but is
// answered as "semantic" lowers the score of "due". Without an expected route the reply's own is
// used, and a failed call, which has none, counts under "error".
std::string route_of(const Case& c, const Json& reply) {
    if (c.expect.contains("route") && c.expect["route"].is_string()) return c.expect["route"];
    return reply.value("route", "error");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvane;
    const Options o = options(argc, argv);
    // With exceptions off, bad JSON parses to a discarded value. That is neither object nor array,
    // so `read_cases` reports it as a fault.
    auto cases = quorvane_ask_eval::read_cases(Json::parse(read_file(o.cases), nullptr, false));
    if (!cases) die(o.cases.string() + ": " + cases.error());
    // Both input files are read before the temporary folder is made, so an unreadable path stops
    // the run before any set-up.
    const std::string export_text = read_file(o.notebook);

    bool needs_fake = false;
    // One cloud case is enough to start the fake, and all cases then share it.
    for (const auto& c : *cases) needs_fake |= c.cloud == Cloud::Fake;
    std::unique_ptr<quorvane::testing::ServiceFake> service;
    if (needs_fake) service = std::make_unique<quorvane::testing::ServiceFake>();

    // Declared before the registry and the ask state, so it is destroyed after them and the folder
    // outlasts these users of it.
    TempData data;
    dispatch::StateRegistry states;
    dispatch::NullEventSink events;
    dispatch::Dispatcher dispatcher{dispatch::Services{states, events}};
    // Registered ahead of the set-up, whose own ask state then stands aside.
    auto ask = ask_state(data.path, o.models);
    states.manage(ask);
    if (auto ready = app::set_up_headless(data.path, states, events, dispatcher, {"quorvane"},
                                          service ? service->base() : std::string());
        !ready)
        die("set-up failed: " + ready.error());
    auto notebook = states.get<state::NotebookState>();
    auto account = states.get<auth::AuthState>();
    if (!notebook || !account) die("the set-up opened no notebook");

    // The import comes before the category read and the sweep, which both work on what the
    // notebook then holds.
    auto imported = portable::import_text(*notebook, export_text, true);
    if (!imported) die(o.notebook.string() + ": " + imported.error().display());
    auto categories = notebook->with_reader(
        [](quorvane_storage::Connection& c) { return quorvane_storage::categories::all(c); });
    if (!categories) die("cannot read the categories: " + categories.error().to_string());
    std::vector<dto::CategoryDto> category_records;
    for (const auto& category : *categories) category_records.push_back(dto::from_core(category));
    if (auto set = ask->set_categories(category_records); !set) die(set.error().display());
    // Skipped without a models folder, where answers come from keywords alone.
    if (o.models)
        ask::run_sweep(*ask, *notebook, ask->packs->active() == models::SearchPack::Multilingual,
                       {});
    // Signs in once for the run. Cases with the cloud off stay signed in too, but their requests
    // carry no session.
    if (service) sign_in(*service, *account);

    quorvane_ask_eval::Tally tally;
    for (const auto& c : *cases) {
        // Starts from the current host and replaces the same four settings for every case, so none
        // of them carries over from the case before.
        ask::AnswerHost host = ask->host();
        // The clock and the zone capture copies, so the host does not depend on the loop's case,
        // and time stands still while a case is answered.
        host.clock = [at = c.now] { return dto::Converted<dto::Timestamp>(at); };
        host.zone_name = [zone = c.zone] { return zone; };
        host.week_start = c.first_weekday;
        host.clients.base = service ? service->base() : std::string();
        ask->set_host(std::move(host));

        const Json reply = answered(*ask, *notebook, *account, c);
        const auto mismatches = quorvane_ask_eval::compare(c.expect, reply);
        for (const auto& m : mismatches)
            std::cout << "mismatch \"" << c.id << "\" " << m.field << ": expected "
                      << m.expected.dump() << " got " << m.got.dump() << "\n";
        // A case passes only when every expected field matched; there is no partial credit.
        tally.add(route_of(c, reply), mismatches.empty());
    }
    tally.print(std::cout);
    // Mismatches do not change the exit status: the score is read from the output, and status 2 is
    // kept for a run that could not be carried out.
    return 0;
}
