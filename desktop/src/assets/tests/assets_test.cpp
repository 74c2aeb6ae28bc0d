/*
 * Checks the embedded file table and the answers that serve builds from it. The table tests cover
 * order, exact lookup and content types; the serve test covers which unknown paths fall back to
 * the index. They run against the table linked into the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "assets/serve.hpp"
#include "assets/table.hpp"

namespace quorvane::assets {
namespace {

TEST(Assets, table_is_sorted_unique_and_holds_the_fixed_files) {
    auto all = table();
    // Strictly less proves order and uniqueness at once. An empty table would pass this loop and
    // fail at the lookups below.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].path, all[i].path);
    ASSERT_NE(find("/index.html"), nullptr);
    ASSERT_NE(find("/window-marker.js"), nullptr);
    EXPECT_EQ(find("/index.htm"), nullptr);
    EXPECT_EQ(find("index.html"), nullptr);  // exact paths only
}

TEST(Assets, content_type_follows_the_extension) {
    struct Case {
        std::string_view extension;
        std::string_view content_type;
    };
    const Case cases[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".svg", "image/svg+xml"},
    };
    for (const auto& asset : table()) {
        for (const auto& c : cases) {
            std::string_view p = asset.path;
            // The size test comes first because the subtraction is unsigned and would wrap for a
            // path shorter than the extension. Files with an extension not in the list are not
            // checked.
            if (p.size() > c.extension.size() && p.substr(p.size() - c.extension.size()) == c.extension) {
                EXPECT_EQ(asset.content_type, c.content_type) << p;
            }
        }
    }
}

TEST(Assets, unknown_routes_get_the_index_but_missing_assets_are_404) {
    // Serves as the reference for the fallback cases, so the test stops if it is missing.
    const Response index = serve("/index.html");
    ASSERT_EQ(index.status, 200);
    EXPECT_TRUE(index.is_html);
    struct Case {
        const char* target;
        int status;
        bool is_index;
    };
    const Case cases[] = {
        {"/", 200, true},
        {"", 200, true},
        {"/settings/sync", 200, true},
        {"/?token=abc&label=main", 200, true},
        {"/index.html#top", 200, true},
        {"/assets/missing.js", 404, false},
        {"/assets/", 404, false},
        {"/assets/index.js?v=1", 404, false},
    };
    for (const auto& c : cases) {
        const Response r = serve(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        // Compares addresses and not text: a fallback must be a view of the same embedded bytes as
        // the index, while the 404 body lies elsewhere.
        EXPECT_EQ(r.body.data() == index.body.data(), c.is_index) << c.target;
    }
    const Response marker = serve("/window-marker.js");
    EXPECT_EQ(marker.status, 200);
    EXPECT_FALSE(marker.is_html);
    EXPECT_EQ(marker.body, find("/window-marker.js")->bytes);
}

}  // namespace
}  // namespace quorvane::assets
