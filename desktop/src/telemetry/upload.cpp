/*
 * Turns a snapshot of counted days into a JSON request, and the service's answer into one of four
 * outcomes. On the way out, payload filters and caps the cells and body serializes them;
 * HttpUpload::post sends the finished string and hands the status and text to reply_of_status,
 * which reads the text only for a 2xx. No function here keeps state between calls.
 */
#include "telemetry/upload.hpp"

#include <nlohmann/json.hpp>

#include "net/exchange.hpp"
#include "quorvane_support/strict_json.hpp"

namespace quorvane::telemetry {

namespace {

// Wants three runs of digits with single dots between them: "1.2.3" passes, while "1.2", "1..3"
// and "1.2.3." do not. Leading zeros pass.
bool plain_version(std::string_view v) {
    if (v.empty() || v.size() > 16) return false;
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        if (i == start) return false;
        ++parts;
        if (i == v.size()) break;
        if (v[i] != '.') return false;
        ++i;
    }
    return parts == 3;
}

// A missing key gives an empty list and leaves ok as it was; a wrong type clears it. Nothing here
// sets ok to true, so the caller must start it as true and can gather failures from several checks
// in it.
std::vector<std::string> texts_of(const nlohmann::json& doc, const char* key, bool& ok) {
    std::vector<std::string> out;
    auto it = doc.find(key);
    if (it == doc.end()) return out;
    if (!it->is_array()) {
        ok = false;
        return out;
    }
    for (const auto& v : *it) {
        if (!v.is_string()) {
            ok = false;
            return out;
        }
        out.push_back(v.get<std::string>());
    }
    return out;
}

}  // namespace

std::vector<PayloadDay> payload(const std::vector<std::string>& batch, const Days& snapshot) {
    std::vector<PayloadDay> out;
    for (const std::string& day : batch) {
        const auto found = snapshot.find(day);
        // A batch day that the snapshot lacks is left out without an error, so the result can be
        // shorter than the batch.
        if (found == snapshot.end()) continue;
        PayloadDay pd{day, {}};
        for (const auto& [metric, buckets] : found->second) {
            for (const auto& [bucket, count] : buckets) {
                // The cap counts cells kept, not cells seen, so skipped ones take no room. The
                // break leaves only the current metric, but the size stays at the cap, so later
                // metrics stop at their first bucket.
                if (pd.counters.size() == kCellsPerDay) break;
                if (count == 0 || !allowed(metric, bucket)) continue;
                pd.counters.push_back(PayloadCell{metric, bucket, std::min(count, kCountPerCell)});
            }
        }
        if (!pd.counters.empty()) out.push_back(std::move(pd));
    }
    return out;
}

std::string body(std::string_view app_version, std::string_view device_class,
                 const std::vector<PayloadDay>& days) {
    // The ordered variant keeps keys as inserted, so the order of these assignments is the order
    // on the wire.
    nlohmann::ordered_json doc;
    doc["schema"] = kSchema;
    doc["platform"] = "desktop";
    doc["app_version"] = plain_version(app_version) ? std::string(app_version) : std::string("0");
    doc["device_class"] = std::string(device_class);
    doc["days"] = nlohmann::ordered_json::array();
    for (const auto& d : days) {
        nlohmann::ordered_json day;
        day["day"] = d.day;
        day["counters"] = nlohmann::ordered_json::array();
        for (const auto& c : d.counters) {
            nlohmann::ordered_json cell;
            cell["metric"] = c.metric;
            cell["bucket"] = c.bucket;
            cell["count"] = c.count;
            day["counters"].push_back(std::move(cell));
        }
        doc["days"].push_back(std::move(day));
    }
    // With replace, invalid UTF-8 becomes U+FFFD; the default handler would throw instead.
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UploadReply reply_of_body(std::string_view text) {
    auto parsed = quorvane_support::json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return UploadReply{UploadReply::Kind::Accepted, {}};
    const nlohmann::json& doc = *parsed;
    bool ok = true;
    DayVerdicts v;
    v.accepted = texts_of(doc, "accepted", ok);
    if (auto it = doc.find("rejected"); it != doc.end()) {
        if (!it->is_array())
            ok = false;
        else
            for (const auto& r : *it) {
                if (!r.is_object()) {
                    ok = false;
                    break;
                }
                auto day = r.find("day");
                if (day != r.end() && !day->is_string()) ok = false;
                auto reason = r.find("reason");
                if (reason != r.end() && !reason->is_string()) ok = false;
                // An entry without a day still adds an empty string, so the list keeps one element
                // per entry read.
                v.rejected.push_back(day != r.end() && day->is_string() ? day->get<std::string>()
                                                                        : std::string());
            }
    }
    if (auto it = doc.find("dropped"); it != doc.end()) {
        if (!it->is_array())
            ok = false;
        else
            for (const auto& d : *it) {
                if (!d.is_object()) ok = false;
                ++v.dropped;
            }
    }
    // One misshapen part discards all the verdicts gathered above. An empty object has no such
    // part, so it gives Verdicts with empty lists, not Accepted.
    if (!ok) return UploadReply{UploadReply::Kind::Accepted, {}};
    return UploadReply{UploadReply::Kind::Verdicts, std::move(v)};
}

UploadReply reply_of_status(long status, std::string_view body_text) {
    if (status >= 200 && status <= 299) return reply_of_body(body_text);
    if (status == 400 || status == 413 || status == 422)
        return UploadReply{UploadReply::Kind::Refused, {}};
    // A 302, a 404 and a 500 all end here.
    return UploadReply{UploadReply::Kind::RetryLater, {}};
}

// "a//" gives "a/telemetry", and an empty base gives just "/telemetry".
std::string endpoint(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + "/telemetry";
}

UploadReply HttpUpload::post(const std::string& request) {
    net::Request r;
    r.method = net::Method::Post;
    r.url = url_;
    // The only header of the program's own on the wire.
    r.headers = {"content-type: application/json"};
    r.body = request;
    r.limits.connect = std::chrono::milliseconds(10'000);
    r.limits.total = std::chrono::milliseconds(30'000);
    const net::Response got = net::exchange(r);
    // Tested before the status, so an exchange that broke off is retried even if a 200 had
    // arrived.
    if (!got.complete) return UploadReply{UploadReply::Kind::RetryLater, {}};
    return reply_of_status(got.head.status, got.body);
}

}  // namespace quorvane::telemetry
