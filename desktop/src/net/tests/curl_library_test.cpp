/*
 * Checks that the system's libcurl loads with its functions and that a failed load names its
 * cause.
 */
#include "net/curl_library.hpp"

#include <gtest/gtest.h>

namespace quorvane::net {
namespace {

TEST(CurlLibrary, the_systems_library_has_every_function_the_client_calls) {
    std::string why;
    const CurlLibrary* curl = curl_library(&why);
    ASSERT_NE(curl, nullptr) << why;
    CURL* easy = curl->easy_init();
    ASSERT_NE(easy, nullptr);
    // Setting the address sends nothing, so no server is needed on port 1.
    EXPECT_EQ(curl->easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    curl->easy_cleanup(easy);
}

TEST(CurlLibrary, a_library_that_cannot_be_opened_is_refused_with_its_reason) {
    std::string why;
    EXPECT_FALSE(open_curl_library("libquorvane-no-curl.so.4", why));
    EXPECT_NE(why.find("libquorvane-no-curl.so.4"), std::string::npos) << why;
    // A library without libcurl's functions is refused by the first missing.
    why.clear();
    // libc itself opens, so this reaches the function lookup that the first case never gets to.
    EXPECT_FALSE(open_curl_library("libc.so.6", why));
    EXPECT_EQ(why, "libc.so.6 has no curl_global_init");
}

}  // namespace
}  // namespace quorvane::net
