#include "quorvane_storage/wide_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_db.hpp"

namespace quorvane_storage {
namespace {

using testing::exec;
using testing::scalar;

// A narrower cache is widened while the scope lives and comes back after
// it, a move handing the duty on; one as wide or wider, or one counted in
// pages, is left as it is.
TEST(WideCache, widens_a_narrower_cache_for_its_scope_only) {
    struct Case {
        const char* own;
        const char* inside;
    };
    for (const Case& c : {Case{"-2000", "-32768"}, Case{"-32768", "-32768"}, Case{"-65536", "-65536"},
                          Case{"500", "500"}}) {
        SCOPED_TRACE(c.own);
        auto conn = testing::memory_notebook();
        exec(conn, std::string("PRAGMA cache_size = ") + c.own);
        {
            auto opened = WideCache::open(conn);
            ASSERT_TRUE(opened) << opened.error().to_string();
            const WideCache moved = std::move(*opened);
            EXPECT_EQ(scalar(conn, "PRAGMA cache_size"), c.inside);
        }
        EXPECT_EQ(scalar(conn, "PRAGMA cache_size"), c.own);
    }
}

}  // namespace
}  // namespace quorvane_storage
