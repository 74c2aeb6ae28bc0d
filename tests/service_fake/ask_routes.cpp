/*
 * Plays the service's ask endpoint: it refuses malformed requests and streams an answer to the
 * rest. A request is checked, logged as a visit and matched with the next scripted reply; with
 * none queued, an answer is composed from the notes found in the prompt and cut into small events.
 * The trusted key, script, visits and release flag share one mutex. Delays and hangs wait on a
 * condition variable, and once release() has been called they all end at once, for good.
 */
#include "ask_routes.hpp"
#include "lower.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace quorvane::testing {

namespace {

// Used when the prompt does not dictate its own wording for an empty result.
constexpr const char* kNothingFound = "I couldn't find anything about that in your notes.";

// Any other mode is refused. Of these, summary, intent and fanout get replies of their own, and
// the rest share the quoting answer.
const std::set<std::string> kModes = {
    "qa",     "qa_list",         "summary",        "intent",
    "fanout", "readall_extract", "readall_answer", "readall_confirm"};

nlohmann::json error_json(const std::string& what) {
    return {{"error", what}};
}

// What makes the request one the service would refuse, or "".
std::string check(const RecordedRequest& r, const std::optional<DeviceKey>& trusted) {
    // The checks run in a fixed order and the first failure is the one named: a request with a
    // wrong accept header and a wrong mode reports "accept".
    const std::string agent = r.header("user-agent");
    if (!agent.starts_with("QuorvaneDesktop/") || !agent.ends_with(" (linux)")) return "user-agent";
    if (r.header("x-quorvane-client") != "desktop") return "x-quorvane-client";
    if (r.header("x-quorvane-platform") != "linux") return "x-quorvane-platform";
    if (r.header("accept") != "text/event-stream") return "accept";
    if (r.header("content-type") != "application/json") return "content-type";
    // "Bearer " is 7 characters long, so a size above 7 means at least one character of token.
    if (!r.header("authorization").starts_with("Bearer ") || r.header("authorization").size() <= 7)
        return "authorization";
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    // Exactly four members: messages, mode, question_id and stream, each tested below. An extra
    // one fails here, as does a body that is not JSON, since its parse result is no object.
    if (!body.is_object() || body.size() != 4) return "body shape";
    if (!body.contains("messages") || !body["messages"].is_array()) return "messages";
    for (const auto& m : body["messages"]) {
        if (!m.is_object() || m.size() != 2 || !m.contains("content") ||
            !m["content"].is_string() || !m.contains("role") || !m["role"].is_string())
            return "message";
        const std::string role = m["role"];
        if (role != "system" && role != "user" && role != "assistant") return "role";
    }
    if (!body.contains("mode") || !body["mode"].is_string() || !kModes.count(body["mode"]))
        return "mode";
    if (!body.contains("question_id") || !body["question_id"].is_string()) return "question_id";
    const std::string id = body["question_id"];
    // The id is 32 hex digits in lower case; upper-case digits are refused.
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
        return "question_id";
    if (body.value("stream", false) != true) return "stream";
    // Compact, keys in byte order: what the client writes exactly.
    if (body.dump() != r.body) return "body form";
    // The proof is judged last, over the method, target and raw body as received. An empty result
    // from it makes the whole request acceptable.
    return proof_problem(trusted, r.header("x-quorvane-device-proof"), r.method, r.target, r.body);
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added space closes the last word, which would otherwise be lost. Bytes with the high bit
    // set count as letters, so "naïve" in UTF-8 stays one word, and "Call Bob!" gives "call" and
    // "bob".
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80)) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(lower(word));
            word.clear();
        }
    }
    return out;
}

struct PromptNote {
    std::string number;
    std::string text;
};

// The prompt's note lines: "[n] (tags) text", the tags optional.
std::vector<PromptNote> prompt_notes(const std::string& system) {
    std::vector<PromptNote> out;
    std::istringstream in(system);
    for (std::string l; std::getline(in, l);) {
        if (!l.starts_with('[')) continue;
        // A position of 1 means empty brackets. Such lines are skipped, as are those whose
        // brackets hold anything but digits, like "[x] done".
        const auto close = l.find("] ");
        if (close == std::string::npos || close == 1) continue;
        const std::string number = l.substr(1, close - 1);
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = l.substr(close + 2);
        if (text.starts_with('(')) {
            // "(work, home) Buy milk" becomes "Buy milk". Without a closing ") " the text is kept
            // whole.
            const auto tags_end = text.find(") ");
            if (tags_end != std::string::npos) text = text.substr(tags_end + 2);
        }
        out.push_back({number, text});
    }
    return out;
}

// Splits on any whitespace and joins with single spaces; a text with fewer words comes back in
// full.
std::string first_words(const std::string& text, std::size_t count) {
    std::istringstream in(text);
    std::string out;
    std::string w;
    for (std::size_t i = 0; i < count && in >> w; ++i) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string nothing_found_of(const std::string& system) {
    const std::string lead = "your whole reply is exactly \"";
    // A prompt with the lead followed by `Nothing here."` yields "Nothing here." as the reply. If
    // the lead or the closing quote is missing, the default is used.
    const auto start = system.find(lead);
    if (start == std::string::npos) return kNothingFound;
    const auto from = start + lead.size();
    const auto end = system.find('"', from);
    return end == std::string::npos ? kNothingFound : system.substr(from, end - from);
}

std::string intent_of(const std::string& question) {
    // The first matching row wins, so order matters: "overdue" contains "due" and "unfinished"
    // contains "finished", and each longer cue must stand first. Position in the question plays no
    // part: "what is done and due" gives "due". "summar" is cut short to match both "summary" and
    // "summarize".
    const struct {
        const char* cue;
        const char* intent;
    } table[] = {{"overdue", "overdue"},       {"due", "due"},           {"open", "open_items"},
                 {"unfinished", "open_items"}, {"done", "completed"},    {"finished", "completed"},
                 {"recap", "summary"},         {"summar", "summary"},    {"plate", "briefing"},
                 {"agenda", "briefing"},       {"reminder", "reminders"}};
    const std::string q = lower(question);
    for (const auto& row : table) {
        if (q.find(row.cue) != std::string::npos) return row.intent;
    }
    return "none";
}

}  // namespace

// Builds one server-sent event, ended by its blank line. dump() throws on broken UTF-8, so the
// text must not stop inside a character.
std::string delta_event(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump() +
           "\n\n";
}

// Expects a body that has passed check(): members are read without testing that they exist or have
// the right type.
std::string AskRoutes::respond(const nlohmann::json& body) {
    std::string system;
    std::string question;
    std::string numbered;  // every message's numbered note lines
    for (const auto& m : body["messages"]) {
        const std::string content = m["content"];
        if (m["role"] == "system") system += content + "\n";
        if (m["role"] == "user") {
            // The answer prompt sends "Question: …" then the notes; a bare
            // question is the whole message.
            question = content;
            if (question.starts_with("Question: ")) {
                const auto end = question.find('\n');
                // Ten is the length of "Question: ". When no newline follows, npos as the count
                // takes the rest of the message.
                question = question.substr(10, end == std::string::npos ? end : end - 10);
            }
        }
        // Notes may stand in a message of any role, so all contents are searched for them, not
        // just the system prompt.
        numbered += content + "\n";
    }
    const std::string mode = body["mode"];
    const auto notes = prompt_notes(numbered);
    if (mode == "summary") {
        std::string out;
        std::string cited;
        // Notes 1 and 3 give two bullets and "CITATIONS: 1, 3"; without notes the reply is only
        // "CITATIONS: none".
        for (const auto& note : notes) {
            out += "- " + note.text + "\n";
            cited += (cited.empty() ? "" : ", ") + note.number;
        }
        return out + "CITATIONS: " + (cited.empty() ? "none" : cited);
    }
    if (mode == "intent") {
        return nlohmann::json{{"intent", intent_of(question)},
                              {"rewritten_query", question},
                              {"exclude_terms", nlohmann::json::array()}}
            .dump();
    }
    if (mode == "fanout") {
        // Only the first six words of the question are used, giving three search phrases of
        // different breadth.
        const std::string core = first_words(question, 6);
        return nlohmann::json::array({"notes about " + core, core + " details", core}).dump();
    }
    // qa, qa_list and the rest: quote the first note sharing a word of four
    // or more letters with the question.
    std::set<std::string> asked;
    for (const auto& w : words_of(question)) {
        // Dropping words under four bytes keeps "the" or "is" from matching almost any note.
        if (w.size() >= 4) asked.insert(w);
    }
    // Notes are tried in prompt order and the first shared word ends the search. For "When is the
    // rent due?", note 2 "Rent is due on Friday at noon" matches on "rent": the quote is "Rent is
    // due on Friday at", and the citation is 2.
    for (const auto& note : notes) {
        for (const auto& w : words_of(note.text)) {
            if (!asked.count(w)) continue;
            const std::string quote = first_words(note.text, 6);
            const std::string answer =
                mode == "qa_list" ? "- " + quote : "Your note says: " + quote + ".";
            return "EVIDENCE: [" + note.number + "] \"" + quote + "\" \u2014 from note " +
                   note.number + "\n" + answer + "\nCITATIONS: " + note.number +
                   "\nFOLLOW-UPS: What else did I note about " + w + "?";
        }
    }
    return nothing_found_of(system);
}

std::optional<AskReply> AskRoutes::reply_of(const nlohmann::json& doc) {
    if (!doc.is_object()) return std::nullopt;
    AskReply reply;
    try {
        // A member of the wrong type throws inside this block and yields nullopt, which the script
        // route turns into a 400. A partly read reply is never queued.
        reply.status = doc.value("status", 200);
        reply.body = doc.value("body", std::string());
        if (doc.contains("headers")) {
            for (const auto& [name, value] : doc["headers"].items())
                reply.headers.emplace_back(name, value.get<std::string>());
        }
        if (doc.contains("events")) {
            // An event is a pair of delay in milliseconds and raw text. The text is sent as it
            // stands, so the script must supply "data: " and the blank line itself.
            for (const auto& event : doc["events"])
                reply.events.emplace_back(milliseconds(event.at(0).get<long long>()),
                                          event.at(1).get<std::string>());
        }
        if (doc.contains("resetAfter")) reply.reset_after = doc["resetAfter"].get<std::size_t>();
        if (doc.contains("hangBeforeHeadersMs"))
            reply.hang_before_headers = milliseconds(doc["hangBeforeHeadersMs"].get<long long>());
        if (doc.contains("hangMidBodyMs"))
            reply.hang_mid_body = milliseconds(doc["hangMidBodyMs"].get<long long>());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return reply;
}

AskRoutes::AskRoutes(httplib::Server& server, std::function<void(RecordedRequest)> record,
                     bool control_routes)
    : record_(std::move(record)) {
    // The handlers hold `this`, so the object has to outlive the server's use of its routes.
    server.Post("/v1/ask",
                [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    if (!control_routes) return;
    server.Post("/__fake/ask/script", [this](const httplib::Request& req, httplib::Response& res) {
        auto reply = reply_of(nlohmann::json::parse(req.body, nullptr, false));
        if (!reply) {
            res.status = 400;
            return;
        }
        script(std::move(*reply));
        res.status = 204;
    });
    server.Get("/__fake/ask/visits", [this](const httplib::Request&, httplib::Response& res) {
        // Steady-clock times have no fixed starting point, so only differences between them mean
        // anything.
        const auto since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
        };
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : visits())
            out.push_back({{"body", v.request.body},
                           {"problem", v.problem},
                           {"arrivedMs", since(v.arrived)},
                           {"completedMs", since(v.completed)}});
        res.set_content(out.dump(), "application/json");
    });
}

// Frees handlers that are still waiting, so that stopping the server does not have to sit out
// their delays.
AskRoutes::~AskRoutes() {
    release();
}

void AskRoutes::trust(DeviceKey key) {
    std::lock_guard lock(mutex_);
    trusted_ = key;
}

void AskRoutes::script(AskReply reply) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(reply));
}

std::vector<AskVisit> AskRoutes::visits() const {
    std::lock_guard lock(mutex_);
    return visits_;
}

void AskRoutes::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

bool AskRoutes::hang(milliseconds how_long) {
    std::unique_lock lock(mutex_);
    // True when the full time passed, false when released. Callers take false as the order to
    // abandon the reply.
    return !released_cv_.wait_for(lock, how_long, [this] { return released_; });
}

void AskRoutes::completed(std::size_t visit) {
    std::lock_guard lock(mutex_);
    // Visits are only ever appended, so an index handed out earlier still names the same visit.
    visits_[visit].completed = std::chrono::steady_clock::now();
}

void AskRoutes::serve(const httplib::Request& req, httplib::Response& res) {
    const auto arrived = std::chrono::steady_clock::now();
    RecordedRequest recorded{req.method, req.path, req.body, {}, req.target};
    for (const auto& [k, v] : req.headers) recorded.headers.emplace_back(lower(k), v);
    std::optional<DeviceKey> trusted;
    {
        // The key is copied out so that the check runs without holding the mutex.
        std::lock_guard lock(mutex_);
        trusted = trusted_;
    }
    const std::string problem = check(recorded, trusted);
    // This runs for refused requests too, whose header may be shorter than 7 characters; substr
    // throws when it starts past the end, hence the min.
    const std::string bearer =
        recorded.header("authorization")
            .substr(std::min<std::size_t>(7, recorded.header("authorization").size()));
    std::size_t visit = 0;
    std::optional<AskReply> reply;
    {
        std::lock_guard lock(mutex_);
        // The index is read under the same lock as the append, or two requests at once could share
        // it. `completed` starts out equal to `arrived`, and stays so for a visit that is cut off.
        visit = visits_.size();
        visits_.push_back({recorded, arrived, arrived, problem});
        // Refused requests and the "stale" token leave the queue untouched, so a scripted reply
        // waits for the next request that passes.
        if (problem.empty() && bearer != "stale" && !scripted_.empty()) {
            reply = std::move(scripted_.front());
            scripted_.pop_front();
        }
    }
    record_(recorded);
    if (!problem.empty() || bearer == "stale") {
        // A malformed request gets 400 with the name of the failed check; a well-formed one with
        // the token "stale" gets 401, which lets a client's token renewal be exercised.
        res.status = problem.empty() ? 401 : 400;
        res.set_content(error_json(problem.empty() ? "token expired" : problem).dump(),
                        "application/json");
        completed(visit);
        return;
    }
    if (!reply) {
        // The responder streams its reply in chunks of 1 to 7 characters.
        reply.emplace();
        const std::string text = respond(nlohmann::json::parse(recorded.body));
        std::size_t at = 0;
        // The size runs 1, 2, up to 7 and then starts again at 1, so that event borders fall at
        // varied places in the text.
        for (std::size_t size = 1; at < text.size(); size = size % 7 + 1) {
            std::size_t end = std::min(text.size(), at + size);
            // Bytes of the form 10xxxxxx continue a UTF-8 character. The piece grows past them,
            // because half a character would make delta_event throw.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            reply->events.emplace_back(milliseconds(0), delta_event(text.substr(at, end - at)));
            at = end;
        }
        reply->events.emplace_back(milliseconds(0), "data: [DONE]\n\n");
    }
    // If released during the wait, the handler returns without marking the visit completed.
    if (reply->hang_before_headers && !hang(*reply->hang_before_headers)) return;
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers) res.set_header(name, value);
    // With no events the body goes out in one piece. A mid-body hang needs the streaming path even
    // when there is nothing to stream.
    if (reply->events.empty() && !reply->hang_mid_body) {
        if (!reply->body.empty())
            res.set_content(reply->body, reply->status >= 200 && reply->status < 300
                                             ? "text/event-stream"
                                             : "application/json");
        completed(visit);
        return;
    }
    // The provider runs after serve() has returned, so the reply moves to shared ownership and
    // lives as long as the callback.
    auto shared = std::make_shared<AskReply>(std::move(*reply));
    res.set_chunked_content_provider(
        "text/event-stream", [this, shared, visit](std::size_t, httplib::DataSink& sink) {
            std::size_t sent = 0;
            for (const auto& [delay, raw] : shared->events) {
                if (delay.count() > 0 && !hang(delay)) return false;
                std::string_view part(raw);
                // The limit counts bytes across events. With a limit of 10 and parts of 6 and 8
                // bytes, the second part is cut to 4. If the stream is shorter than the limit, it
                // ends normally.
                if (shared->reset_after && sent + part.size() >= *shared->reset_after) {
                    part = part.substr(0, *shared->reset_after - sent);
                    sink.write(part.data(), part.size());
                    return false;  // the connection closes mid-body
                }
                if (!sink.write(part.data(), part.size())) return false;
                sent += part.size();
            }
            // Comes after all the events: the stream stalls for this long and then ends normally,
            // unless released.
            if (shared->hang_mid_body && !hang(*shared->hang_mid_body)) return false;
            // Marked before the stream is closed, so a client that has seen the end finds the
            // visit already completed.
            completed(visit);
            sink.done();
            return true;
        });
}

}  // namespace quorvane::testing
