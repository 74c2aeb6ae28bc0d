/*
 * Opens the C library at run time, binds a function by name and checks that a missing library or
 * function is reported by its name. It needs a system whose C library is called libc.so.6.
 */
#include "quorvane_support/shared_library.hpp"

#include <cstring>

#include <gtest/gtest.h>

namespace quorvane_support {
namespace {

TEST(SharedLibrary, a_library_opens_and_its_functions_are_found_by_name) {
    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc) << libc.error();
    // The type is taken from the real declaration, since the name "strlen" says nothing about the
    // signature the pointer must have.
    decltype(&std::strlen) length = nullptr;
    std::string why;
    ASSERT_TRUE(libc->bind(length, "strlen", why)) << why;
    EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibrary, a_missing_library_or_function_is_refused_by_its_name) {
    auto none = SharedLibrary::open("libquorvane-not-here.so.0");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("libquorvane-not-here.so.0"), std::string::npos) << none.error();

    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc) << libc.error();
    int (*missing)() = nullptr;
    std::string why;
    EXPECT_FALSE(libc->bind(missing, "quorvane_no_such_function", why));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(why, "libc.so.6 has no quorvane_no_such_function");
}

}  // namespace
}  // namespace quorvane_support
