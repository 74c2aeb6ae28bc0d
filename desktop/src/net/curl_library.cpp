/*
 * Loads libcurl at run time into a table of function pointers that is either complete or not
 * returned. curl_library does this for the system's library, adds libcurl's global initialisation,
 * and keeps the outcome for the life of the process.
 */
#include "net/curl_library.hpp"

#include "quorvane_support/shared_library.hpp"

namespace quorvane::net {

namespace {

// The name carries the ABI version; the bare libcurl.so is often installed only with development
// packages.
constexpr const char* kSystemCurl = "libcurl.so.4";

}  // namespace

std::optional<CurlLibrary> open_curl_library(const char* name, std::string& why) {
    auto opened = quorvane_support::SharedLibrary::open(name);
    if (!opened) {
        why = std::move(opened).error();
        return std::nullopt;
    }
    const quorvane_support::SharedLibrary& lib = *opened;
    CurlLibrary c;
    // The chain stops at the first function that cannot be bound, so no later bind call touches
    // `why`.
    const bool all = lib.bind(c.global_init, "curl_global_init", why) &&
                     lib.bind(c.easy_init, "curl_easy_init", why) &&
                     lib.bind(c.easy_cleanup, "curl_easy_cleanup", why) &&
                     lib.bind(c.easy_setopt, "curl_easy_setopt", why) &&
                     lib.bind(c.easy_getinfo, "curl_easy_getinfo", why) &&
                     lib.bind(c.easy_strerror, "curl_easy_strerror", why) &&
                     lib.bind(c.multi_init, "curl_multi_init", why) &&
                     lib.bind(c.multi_cleanup, "curl_multi_cleanup", why) &&
                     lib.bind(c.multi_add_handle, "curl_multi_add_handle", why) &&
                     lib.bind(c.multi_remove_handle, "curl_multi_remove_handle", why) &&
                     lib.bind(c.multi_perform, "curl_multi_perform", why) &&
                     lib.bind(c.multi_poll, "curl_multi_poll", why) &&
                     lib.bind(c.multi_info_read, "curl_multi_info_read", why) &&
                     lib.bind(c.slist_append, "curl_slist_append", why) &&
                     lib.bind(c.slist_free_all, "curl_slist_free_all", why) &&
                     lib.bind(c.url, "curl_url", why) && lib.bind(c.url_set, "curl_url_set", why) &&
                     lib.bind(c.url_get, "curl_url_get", why) &&
                     lib.bind(c.url_cleanup, "curl_url_cleanup", why) && lib.bind(c.free, "curl_free", why);
    if (!all) return std::nullopt;
    return c;
}

const CurlLibrary* curl_library(std::string* why) {
    // The language runs a local static's initialiser once, with concurrent first callers waiting
    // for it. A failure is stored as well, so later calls do not try again.
    static const quorvane_support::OpenedTable<CurlLibrary> opened = [] {
        quorvane_support::OpenedTable<CurlLibrary> o;
        o.table = open_curl_library(kSystemCurl, o.why);
        // The table is dropped when initialisation fails, because libcurl's other functions must
        // not be used without it.
        if (o.table && o.table->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            o.table.reset();
            o.why = "libcurl did not initialise";
        }
        return o;
    }();
    return opened.get(why);
}

}  // namespace quorvane::net
