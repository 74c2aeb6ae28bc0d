/*
 * Answers POST /v1/stt: the handler takes the next scripted reply, rebuilds the multipart body
 * from its parsed parts, checks the request, records it and then sends a 400 or the reply. The
 * script, the trusted key and the visits sit behind one mutex, which is let go while the body is
 * read, while the checks run and during the record callback. A reply with stop_reading parks its
 * handler on the condition variable until release(), which the destructor calls too.
 */
#include "stt_routes.hpp"
#include "lower.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace quorvane::testing {

namespace {

constexpr std::string_view kBoundary = "quorvanedesktopboundary";

// Dashes must stand at 8, 13, 18 and 23 with hex digits of either case elsewhere; the version and
// variant digits are not looked at.
bool uuid_shaped(const std::string& id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

// Returns the name of the first check that fails, so a request with several faults reports the
// earliest; the handler takes an empty string as a pass.
std::string check(const SttVisit& v, const std::optional<DeviceKey>& trusted) {
    const RecordedRequest& r = v.request;
    const std::string agent = r.header("user-agent");
    if (!agent.starts_with("QuorvaneDesktop/") || !agent.ends_with(" (linux)")) return "user-agent";
    if (r.header("x-quorvane-client") != "desktop") return "x-quorvane-client";
    if (r.header("x-quorvane-platform") != "linux") return "x-quorvane-platform";
    if (r.header("accept") != "application/json") return "accept";
    if (r.header("content-type") != "multipart/form-data; boundary=" + std::string(kBoundary))
        return "content-type";
    // The scheme and its space are 7 characters, so a header of that length carries no token.
    if (!r.header("authorization").starts_with("Bearer ") || r.header("authorization").size() <= 7)
        return "authorization";
    if (!uuid_shaped(r.header("x-quorvane-recording-id"))) return "x-quorvane-recording-id";
    // The body here was rebuilt by body_of() from the parsed parts, so its length differs from the
    // sent one when, say, the client wrote an extra part header that the parts do not keep.
    if (r.header("content-length") != std::to_string(r.body.size())) return "body layout";
    if (v.parts.empty() || v.parts.back().name != "file" || !v.parts.back().filename)
        return "file part";
    for (std::size_t i = 0; i + 1 < v.parts.size(); ++i)
        if (v.parts[i].filename || !v.parts[i].content_type.empty())
            return "text field " + v.parts[i].name;
    return proof_problem(trusted, r.header("x-quorvane-device-proof"), r.method, r.target, r.body);
}

}  // namespace

// Each part is an opening delimiter, its headers, a blank line and its content. Parts after the
// first one with a filename are left out, so their bytes are missing when the length is compared.
std::string SttRoutes::body_of(const std::vector<SttPart>& parts) {
    std::string out;
    const std::string open = "--" + std::string(kBoundary) + "\r\n";
    for (const SttPart& p : parts) {
        out += open;
        out += "Content-Disposition: form-data; name=\"" + p.name + "\"";
        if (p.filename) out += "; filename=\"" + *p.filename + "\"";
        out += "\r\n";
        if (!p.content_type.empty()) out += "Content-Type: " + p.content_type + "\r\n";
        out += "\r\n" + p.content;
        // A text field ends its own line; the file's line end opens the close.
        if (p.filename) break;
        out += "\r\n";
    }
    return out + "\r\n--" + std::string(kBoundary) + "--\r\n";
}

SttRoutes::SttRoutes(httplib::Server& server, std::function<void(RecordedRequest)> record)
    : record_(std::move(record)) {
    server.Post("/v1/stt", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
        SttReply reply;
        {
            // The reply is taken before the body is read, since stop_reading decides whether it is
            // read at all; a request later refused with 400 has used up its reply too.
            std::lock_guard lock(mutex_);
            if (!scripted_.empty()) {
                reply = std::move(scripted_.front());
                scripted_.pop_front();
            }
        }
        SttVisit visit;
        visit.request = {req.method, req.path, {}, {}, req.target};
        for (const auto& [k, v] : req.headers) visit.request.headers.emplace_back(lower(k), v);
        if (reply.stop_reading) {
            {
                // Listed before the wait, so visits() shows the held request while it hangs, with
                // no parts; record_ is not called for it.
                std::lock_guard lock(mutex_);
                visits_.push_back(visit);
            }
            std::unique_lock lock(mutex_);
            // released_ is not set back, so a request that comes after release() passes straight
            // through to the 503.
            released_cv_.wait(lock, [this] { return released_; });
            res.status = 503;
            return;
        }
        // With another content type the parts stay empty and check() refuses the request, at the
        // content-type header at the latest.
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& file) {
                    visit.parts.push_back(
                        {file.name,
                         file.filename.empty() ? std::nullopt : std::optional(file.filename),
                         file.content_type,
                         {}});
                    return true;
                },
                [&](const char* data, std::size_t n) {
                    visit.parts.back().content.append(data, n);
                    return true;
                });
        }
        visit.request.body = body_of(visit.parts);
        std::optional<DeviceKey> trusted;
        {
            std::lock_guard lock(mutex_);
            trusted = trusted_;
        }
        visit.problem = check(visit, trusted);
        record_(visit.request);
        {
            std::lock_guard lock(mutex_);
            // Stored before the answer is filled in, so a client that has its response finds the
            // visit in visits().
            visits_.push_back(visit);
        }
        if (!visit.problem.empty()) {
            res.status = 400;
            res.set_content(nlohmann::json{{"error", visit.problem}}.dump(), "application/json");
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(reply.body, "application/json");
    });
}

SttRoutes::~SttRoutes() {
    release();
}

void SttRoutes::trust(DeviceKey key) {
    std::lock_guard lock(mutex_);
    trusted_ = key;
}

void SttRoutes::script(SttReply reply) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(reply));
}

std::vector<SttVisit> SttRoutes::visits() const {
    std::lock_guard lock(mutex_);
    return visits_;
}

void SttRoutes::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

}  // namespace quorvane::testing
