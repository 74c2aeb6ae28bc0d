// Reading and owning what the service clients share on libcurl: a reply
// header line by name, and an easy handle with its header list.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string_view>

namespace quorvane::net {

// The value of the header line "Name: value" when its name is `lower_name`
// (ASCII case ignored), without the line end; the value keeps its spaces.
std::optional<std::string_view> header_value(std::string_view line, std::string_view lower_name);

// One transfer's handle and request headers, freed together.
struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

}  // namespace quorvane::net
