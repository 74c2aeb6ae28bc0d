#include "cleanup/provider/transport.hpp"

#include <curl/curl.h>

#include "net/header_line.hpp"

namespace quorvane::cleanup::provider {

namespace {

struct Sink {
    CURL* easy = nullptr;
    std::string body;
};

bool success(long status) {
    return status >= 200 && status <= 299;
}

// Keeps a 2xx body up to the limit. Any other status is decided by its code
// alone, so its body is not read at all; a body past the limit ends the
// transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!success(status) || n > kReplyLimit - sink.body.size()) return 0;
    sink.body.append(data, n);
    return n;
}

}  // namespace

Exchange post(const std::string& url, const std::vector<std::string>& headers,
              const std::string& body, std::chrono::milliseconds limit, bool loopback) {
    Exchange out;
    net::CurlHandle handle;
    if (!handle.curl) return out;
    // curl would otherwise wait for a "100 Continue" before a larger body.
    std::vector<std::string> lines = headers;
    lines.emplace_back("Expect:");
    for (const std::string& line : lines) {
        curl_slist* next = curl_slist_append(handle.headers, line.c_str());
        if (!next) return out;
        handle.headers = next;
    }

    Sink sink{handle.curl, {}};
    CURL* h = handle.curl;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // Certificates are checked against libcurl's default, the system store.
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvane");
    // Proxies come from the environment as libcurl reads it; a server on this
    // computer is always reached directly.
    if (loopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle.headers);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
    if (code == CURLE_OK) {
        out.ending = Exchange::Ending::Complete;
        out.body = std::move(sink.body);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        out.ending = Exchange::Ending::TimedOut;
    }
    return out;
}

}  // namespace quorvane::cleanup::provider
