// The libcurl functions the HTTP client calls, found in the system's library
// the first time a request is made rather than when the program starts: the
// window's first page needs no network, and libcurl brings some twenty
// libraries of its own (TLS, Kerberos, LDAP, SSH).
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace quorvane::net {

struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_free) free = nullptr;
};

// The library by that name with every function above, or why not.
std::optional<CurlLibrary> open_curl_library(const char* name, std::string& why);

// The system's libcurl, opened and initialised once per process; null when
// it cannot be, with the reason in `why` when given.
const CurlLibrary* curl_library(std::string* why = nullptr);

}  // namespace quorvane::net
